/*
 * Keeps timed changes of a part's values as lists of records and, as a clock advances, writes the
 * values for the current time into the part; sounds are started from a similar list. The calls
 * follow one order: add records, Begin to sort them and reset the clock, advance step by step, End
 * to drop them. Evaluation walks a list from the front and stops at the first record that settles
 * the time, so it depends on the sorting done by Begin. Progress inside a record is linear or
 * follows a named curve, which CurveReader reads once and shapes into Bezier segments.
 */
#include "parts/parts_motion.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "common/main_system.h"
#include "common/string_wrapper.h"
#include "formats/definition/ex_file.h"
#include "parts/base/parts_host.h"
#include "parts/contents/cg_sprite.h"
#include "parts/contents/gauge_sprite.h"
#include "parts/contents/numeral_sprite.h"
#include "parts/parts.h"
#include "parts/parts_vibration.h"

namespace partsengine {

// Keeps the low 32 bits, so 2147483648 becomes -2147483648. Sums are made in 64 bits and wrapped
// here because signed 32-bit overflow would be undefined.
int32_t WrapInt32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// The rate multiplies the step, not the clock: clock 100, step 16 and rate 4 give 164.
int32_t AdvanceClock(int32_t clock, int32_t step, int32_t rate) {
  return WrapInt32(int64_t{clock} + int64_t{step} * rate);
}

namespace {

// A curve may overshoot without bound: the integer value saturates (NaN gives 0).
int32_t SaturatingTrunc(float value) {
  if (!(value == value)) return 0;
  // 2147483520 is the largest float below 2^31. Catching it and all above, and the low end below,
  // keeps the cast within the range of int32_t; outside it the result would be undefined.
  if (value >= 2147483520.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

// Each row is one point, with x in column 0 and y in column 1; a missing cell leaves the default
// of CurvePoint. On false, points is unchanged. A table without rows still answers true, and
// ShapeMotionCurve then supplies the points.
bool ReadMotionCurve(IEXFile* definitions, const std::string& name,
                     std::vector<CurvePoint>& points) {
  if (definitions == nullptr) return false;
  common::CStringWrapper key(name);
  const int32_t handle = definitions->Handle(&key);
  if (!definitions->Exists(handle)) return false;
  points.clear();
  const int32_t rows = definitions->Row(handle);
  for (int32_t row = 0; row < rows; ++row) {
    CurvePoint point;
    if (definitions->A2Exists(handle, row, 0)) point.x = definitions->A2Float(handle, row, 0);
    if (definitions->A2Exists(handle, row, 1)) point.y = definitions->A2Float(handle, row, 1);
    points.push_back(point);
  }
  return true;
}

// Cubic segments share their end points, so n segments need 3n + 1 points. Missing ones are filled
// with (1, 1): 2 points become 4, and 5 become 7, which is two segments.
void ShapeMotionCurve(std::vector<CurvePoint>& points, std::vector<float>& shares) {
  if (points.size() <= 3) {
    points.resize(4, CurvePoint{1.0f, 1.0f});
  } else {
    while ((points.size() - 1) % 3 != 0) points.push_back(CurvePoint{1.0f, 1.0f});
  }
  // The ends are overwritten whatever the table held, so a curve starts at progress 0 and finishes
  // at 1.
  points.front() = CurvePoint{0, 0};
  points.back() = CurvePoint{1.0f, 1.0f};
  const size_t segments = (points.size() - 1) / 3;
  shares.assign(segments, 0);
  float total = 0;
  for (size_t i = 0; i < segments; ++i) {
    const CurvePoint& a = points[3 * i];
    const CurvePoint& b = points[3 * i + 3];
    // A segment's share of the time is the straight distance between its ends over the sum of all:
    // ends at (0, 0), (0.5, 0.5) and (1, 1) give 0.5 and 0.5.
    shares[i] = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    total += shares[i];
  }
  // The ends are pinned apart, so the straight lengths never sum to 0.
  for (float& share : shares) share /= total;
}

// Reads four points from p on. The weights sum to 1: u = 0 gives p[0], u = 1 gives p[3], and u =
// 0.5 weighs them 0.125, 0.375, 0.375, 0.125.
CurvePoint CubicBezierPoint(const CurvePoint* p, float u) {
  const float v = 1.0f - u;
  const float a = v * v * v, b = 3 * u * v * v, c = 3 * u * u * v, d = u * u * u;
  return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
          a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

// Finds the segment by taking shares off the elapsed fraction. From 0 to 1000 with shares 0.5 and
// 0.5, t = 750 gives 0.75, which is past the first segment; 0.25 is left, so step 250 of 500 puts
// u at 0.5 in the second. Only y is returned: x counts for the shares alone.
float CurveProgress(const std::vector<CurvePoint>& points, const std::vector<float>& shares,
                    int32_t beginTime, int32_t endTime, int32_t t) {
  // Must not be 0, as it divides below. The evaluators in this file ask for progress only while
  // beginTime <= t < endTime.
  const auto duration = static_cast<float>(int64_t{endTime} - beginTime);
  float p = static_cast<float>(int64_t{t} - beginTime) / duration;
  for (size_t i = 0; i < shares.size() && 3 * i + 3 < points.size(); ++i) {
    if (p >= 0 && p < shares[i]) {
      const int32_t step = SaturatingTrunc(p * duration);
      const int32_t steps = SaturatingTrunc(duration * shares[i]);
      // A segment shorter than 1 ms has no steps: it starts at its beginning.
      const float u = steps != 0 ? static_cast<float>(step) / static_cast<float>(steps) : 0.0f;
      return CubicBezierPoint(&points[3 * i], u).y;
    }
    p -= shares[i];
  }
  // Reached past the last share, also when rounding leaves the sum of the shares slightly below 1.
  return 1.0f;
}

std::shared_ptr<const ShapedCurve> CurveReader::Get(const std::string& name) {
  const auto found = curves_.find(name);
  if (found != curves_.end()) return found->second;
  std::shared_ptr<ShapedCurve> curve = std::make_shared<ShapedCurve>();
  if (ReadMotionCurve(definitions_, name, curve->points)) {
    ShapeMotionCurve(curve->points, curve->shares);
  } else {
    curve = nullptr;
  }
  // A failed read is stored too, as null, so a missing curve is not looked up again by this
  // reader.
  curves_.emplace(name, curve);
  return curve;
}

template <typename T>
float MotionProgress(MotionRecord<T>& record, int32_t t, CurveReader& curves) {
  if (record.curveName.empty()) {
    return static_cast<float>(static_cast<double>(int64_t{t} - record.beginTime) /
                              static_cast<double>(int64_t{record.endTime} - record.beginTime));
  }
  // When the reader has no such curve, one already held by the record stays in use. With neither,
  // progress is 1 and the record shows its end value from its beginning.
  if (auto curve = curves.Get(record.curveName)) record.curve = std::move(curve);
  if (record.curve == nullptr) return 1.0f;
  return CurveProgress(record.curve->points, record.curve->shares, record.beginTime, record.endTime,
                       t);
}
// The template's body is in this file, so the record types that other files may use are
// instantiated here.
template float MotionProgress(MotionRecord<int32_t>&, int32_t, CurveReader&);
template float MotionProgress(MotionRecord<float>&, int32_t, CurveReader&);

namespace {

// The walk every list shares: the earlier record's end value holds until the next
// record begins.
template <typename R, typename T, typename Interpolate>
R Evaluate(std::vector<MotionRecord<T>>& list, int32_t t, CurveReader& curves,
           Interpolate interpolate) {
  if (list.empty()) return R{};
  // Before the first record begins, its begin value already holds.
  R previous = static_cast<R>(list.front().beginValue);
  for (MotionRecord<T>& record : list) {
    if (t < record.beginTime) return previous;
    // Tested before the interpolation, so a record of zero length gives its end value and never
    // divides by 0. Where one record ends at 100 and the next begins at 100, t = 100 still belongs
    // to the earlier one.
    if (t == record.endTime) return static_cast<R>(record.endValue);
    if (t < record.endTime) return interpolate(record, MotionProgress(record, t, curves));
    previous = static_cast<R>(record.endValue);
  }
  return previous;
}

}  // namespace

int32_t EvaluateIntList(IntMotionList& list, int32_t t, CurveReader& curves) {
  return Evaluate<int32_t>(list, t, curves, [](const auto& r, float progress) {
    const auto span = static_cast<float>(int64_t{r.endValue} - r.beginValue);
    // The change is cut toward zero, not rounded: 10 to 20 at 0.55 gives 15, and 0 to -5 at 0.5
    // gives -2.
    return WrapInt32(int64_t{r.beginValue} + SaturatingTrunc(span * progress));
  });
}

float EvaluateFloatList(FloatMotionList& list, int32_t t, CurveReader& curves) {
  return Evaluate<float>(list, t, curves, [](const auto& r, float progress) {
    return r.beginValue + (r.endValue - r.beginValue) * progress;
  });
}

// Integer records evaluated without cutting the fraction: 0 to 5 at 0.5 gives 2.5 here and 2 from
// EvaluateIntList.
float EvaluateSizeList(IntMotionList& list, int32_t t, CurveReader& curves) {
  return Evaluate<float>(list, t, curves, [](const auto& r, float progress) {
    const auto begin = static_cast<float>(r.beginValue);
    return begin + (static_cast<float>(r.endValue) - begin) * progress;
  });
}

// The end value is one past the last frame. A record from 10 to 13 over 300 ms shows 10, 11 and 12
// for 100 ms each and then holds 12. At the end time itself the walk goes on, so a following
// record that begins then takes over at once, unlike in Evaluate.
CGFrame EvaluateCGList(IntMotionList& list, int32_t t, CurveReader& curves) {
  if (list.empty()) return {};
  CGFrame previous{list.front().beginValue, {}};
  for (MotionRecord<int32_t>& record : list) {
    if (t < record.beginTime) return previous;
    if (t < record.endTime) {
      const auto begin = static_cast<float>(record.beginValue);
      const float progress = MotionProgress(record, t, curves);
      return {SaturatingTrunc(begin + (static_cast<float>(record.endValue) - begin) * progress),
              record.cgPattern};
    }
    previous = {WrapInt32(int64_t{record.endValue} - 1), record.cgPattern};
  }
  return previous;
}

// Fills the first integer conversion with the number: "cg%03d" and 7 give "cg007". "%%" becomes a
// single percent sign, and any other conversion is copied as text, since snprintf gets one
// argument and would read missing ones.
std::string FormatCGFrame(const std::string& pattern, int32_t number) {
  std::string out;
  bool filled = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Flags, width and precision, then the conversion letter.
    size_t end = i + 1;
    while (end < pattern.size() &&
           std::string_view("-+ #0123456789.").find(pattern[end]) != std::string_view::npos) {
      ++end;
    }
    // Neither a star nor a length modifier is accepted, so "%ld" stays as text. The limit keeps
    // the directive to 13 characters, percent sign and letter included.
    const bool integer = end < pattern.size() && end - i <= 12 &&
                         std::string_view("dixXou").find(pattern[end]) != std::string_view::npos;
    if (filled || !integer) {
      // Copies the percent sign alone; the characters after it follow as plain text on the next
      // turns.
      out += pattern[i];
      continue;
    }
    const std::string directive = pattern.substr(i, end - i + 1);
    char buffer[64];
    // The conversion was checked above to be one integer with flags and width only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int written = std::snprintf(buffer, sizeof buffer, directive.c_str(), number);
#pragma GCC diagnostic pop
    // snprintf returns the full length even when it had to cut: a width of 100 returns 100 while
    // the buffer holds 63 characters.
    if (written > 0) out.append(buffer, std::min<size_t>(written, sizeof buffer - 1));
    filled = true;
    // Stands on the conversion letter, which the loop's own increment then passes.
    i = end;
  }
  return out;
}

// The sort is stable, so records that begin at the same time keep the order in which they were
// added.
template <typename T>
void SortByBeginTime(std::vector<MotionRecord<T>>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.beginTime < b.beginTime; });
}
template void SortByBeginTime(IntMotionList&);
template void SortByBeginTime(FloatMotionList&);

// The result is never below floor, so PartMotion::Begin can pass the end time from list to list
// and finish with the latest of all.
template <typename T>
int32_t LatestEndTime(const std::vector<MotionRecord<T>>& list, int32_t floor) {
  for (const auto& record : list) floor = std::max(floor, record.endTime);
  return floor;
}
template int32_t LatestEndTime(const IntMotionList&, int32_t);
template int32_t LatestEndTime(const FloatMotionList&, int32_t);

HeldDefinitions::HeldDefinitions() : file_(QueryMainSystem<IEXFile>(common::kEXFileGuid)) {}

// Gives back the reference held since construction; file_ may be null.
HeldDefinitions::~HeldDefinitions() {
  if (file_ != nullptr) file_->Release();
}

namespace {

template <typename Kind>
CSprite* MakeKind(const SpriteHandleContext& context, const PartsProjection* projection) {
  return new Kind(context, projection);
}

// Takes the projection just to fit the same maker signature as MakeKind; the numeral sprite is
// built from the context alone.
CSprite* MakeNumeral(const SpriteHandleContext& context, const PartsProjection*) {
  return new CNumeralSprite(context);
}

template <typename T>
MotionRecord<T> Record(T begin, T end, int32_t beginTime, int32_t endTime,
                       const std::string& curve) {
  MotionRecord<T> record;
  record.beginValue = begin;
  record.endValue = end;
  record.beginTime = beginTime;
  record.endTime = endTime;
  record.curveName = curve;
  return record;
}

}  // namespace

void PartMotion::AddPos(int32_t beginX, int32_t beginY, int32_t endX, int32_t endY,
                        int32_t beginTime, int32_t endTime, const std::string& curve) {
  // Both lists get the same times and curve, so x and y move together although they are evaluated
  // apart.
  x_.push_back(Record(beginX, endX, beginTime, endTime, curve));
  y_.push_back(Record(beginY, endY, beginTime, endTime, curve));
}

void PartMotion::AddAlpha(int32_t begin, int32_t end, int32_t beginTime, int32_t endTime,
                          const std::string& curve) {
  alpha_.push_back(Record(begin, end, beginTime, endTime, curve));
}

void PartMotion::AddCG(const std::string& pattern, int32_t first, int32_t count, int32_t beginTime,
                       int32_t endTime, const std::string& curve) {
  // Stores one past the last frame: first 10 and count 3 give 10 to 13. EvaluateCGList takes the
  // one off again when it holds the last frame.
  cg_.push_back(Record(first, WrapInt32(int64_t{first} + count), beginTime, endTime, curve));
  cg_.back().cgPattern = pattern;
}

void PartMotion::AddHGaugeRate(float beginValue, float beginMax, float endValue, float endMax,
                               int32_t beginTime, int32_t endTime, const std::string& curve) {
  // Value and maximum go in as a pair; Update skips the gauge when either list is empty.
  hGaugeValue_.push_back(Record(beginValue, endValue, beginTime, endTime, curve));
  hGaugeMax_.push_back(Record(beginMax, endMax, beginTime, endTime, curve));
}

void PartMotion::AddVGaugeRate(float beginValue, float beginMax, float endValue, float endMax,
                               int32_t beginTime, int32_t endTime, const std::string& curve) {
  vGaugeValue_.push_back(Record(beginValue, endValue, beginTime, endTime, curve));
  vGaugeMax_.push_back(Record(beginMax, endMax, beginTime, endTime, curve));
}

void PartMotion::AddNumeral(int32_t begin, int32_t end, int32_t beginTime, int32_t endTime,
                            const std::string& curve) {
  numeral_.push_back(Record(begin, end, beginTime, endTime, curve));
}

void PartMotion::AddFloat(FloatTarget target, float begin, float end, int32_t beginTime,
                          int32_t endTime, const std::string& curve) {
  // The target is used as an array index, so one out of range is dropped without a record.
  if (target < 0 || target >= kFloatTargetCount) return;
  floats_[target].push_back(Record(begin, end, beginTime, endTime, curve));
}

void PartMotion::AddVibrationSize(int32_t xSize, int32_t ySize, int32_t beginTime,
                                  int32_t endTime) {
  // The size runs from the given value to 0 at endTime, so the shaking dies away.
  vibrationX_.push_back(Record(xSize, 0, beginTime, endTime, {}));
  vibrationY_.push_back(Record(ySize, 0, beginTime, endTime, {}));
}

// Begin and End reach the lists through this walk. A list added to the class must be named here,
// or it would be neither sorted nor cleared.
template <typename Visit>
void PartMotion::ForEachList(Visit visit) {
  for (IntMotionList* list : {&x_, &y_, &alpha_, &cg_, &numeral_, &vibrationX_, &vibrationY_}) {
    visit(*list);
  }
  for (FloatMotionList* list : {&hGaugeValue_, &hGaugeMax_, &vGaugeValue_, &vGaugeMax_}) {
    visit(*list);
  }
  for (FloatMotionList& list : floats_) visit(list);
}

// Call it after the last Add. Records added later would stay unsorted and would not count in
// endTime_.
void PartMotion::Begin() {
  clock_ = 0;
  endTime_ = 0;
  ForEachList([this](auto& list) {
    SortByBeginTime(list);
    endTime_ = LatestEndTime(list, endTime_);
  });
}

// The motion offset goes back to 0, but position, alpha, magnification and rotation are not reset
// here.
void PartMotion::End(CParts& part) {
  ForEachList([](auto& list) { list.clear(); });
  part.SetMotionOffset(0, 0);
  clock_ = 0;
  endTime_ = 0;
}

// Advances the clock first, so the values written are those for the end of the step. A target
// without records is left alone, so other code may set that field while the motion runs.
void PartMotion::Update(CParts& part, int32_t step, bool messageSkip, CurveReader& curves) {
  clock_ = AdvanceClock(clock_, step, messageSkip ? part.speedupRate_ : 1);
  const int32_t t = clock_;
  // Flags the part on each call, even when the value is the same as before.
  const auto write = [&part](auto& field, auto value) {
    field = value;
    part.MarkChanged();
  };
  if (!x_.empty()) write(part.x_, EvaluateIntList(x_, t, curves));
  if (!y_.empty()) write(part.y_, EvaluateIntList(y_, t, curves));
  if (!alpha_.empty()) write(part.alpha_, EvaluateIntList(alpha_, t, curves));
  if (!cg_.empty()) {
    const CGFrame frame = EvaluateCGList(cg_, t, curves);
    if (CCGSprite* cg = part.GetCGSprite(part.GetInputState())) {
      // The sprite belongs to the part's current input state, and its own draw type is passed back
      // so that just the picture changes.
      cg->SetCG(FormatCGFrame(frame.pattern, frame.number), cg->DrawType());
    }
    part.MarkChanged();
  }
  const int32_t state = part.GetInputState();
  const auto gauge = [&](FloatMotionList& values, FloatMotionList& maxima, int32_t kind,
                         CParts::ContentMaker make) {
    if (values.empty() || maxima.empty()) return;
    const float value = EvaluateFloatList(values, t, curves);
    const float maximum = EvaluateFloatList(maxima, t, curves);
    // The cast relies on GetContentOfKind answering with content of the kind asked for, or null.
    if (auto* content = static_cast<CGaugeSprite*>(part.GetContentOfKind(state, kind, make))) {
      content->SetRate(value, maximum);
    }
    part.MarkChanged();
  };
  gauge(hGaugeValue_, hGaugeMax_, kContentHGauge, &MakeKind<CHGaugeSprite>);
  gauge(vGaugeValue_, vGaugeMax_, kContentVGauge, &MakeKind<CVGaugeSprite>);
  if (!numeral_.empty()) {
    const int32_t number = EvaluateIntList(numeral_, t, curves);
    if (auto* content = static_cast<CNumeralSprite*>(
            part.GetContentOfKind(state, kContentNumeral, &MakeNumeral))) {
      content->SetNumber(number);  // rebuilds the digits, also for the same number
    }
    part.MarkChanged();
  }
  // Indexed by FloatTarget, so the order here must match the values of that enum.
  const std::array<float*, kFloatTargetCount> floatFields{&part.magX_, &part.magY_, &part.rotX_,
                                                          &part.rotY_, &part.rotZ_};
  for (int32_t i = 0; i < kFloatTargetCount; ++i) {
    if (!floats_[i].empty()) write(*floatFields[i], EvaluateFloatList(floats_[i], t, curves));
  }
  // With no offset for this time, motionX_ keeps its value and the part is not flagged.
  if (const auto x = VibrationOffset(vibrationX_, VibrationNoiseX(), t)) {
    write(part.motionX_, *x);
  }
  if (const auto y = VibrationOffset(vibrationY_, VibrationNoiseY(), t)) {
    write(part.motionY_, *y);
  }
}

void MotionSoundList::Add(int32_t sound, int32_t time) {
  // A sound is a record of zero length whose begin and end value are both the sound number, so the
  // sorting and end time helpers serve it unchanged.
  records_.push_back(Record(sound, sound, time, time, {}));
}

void MotionSoundList::Begin() {
  SortByBeginTime(records_);
  endTime_ = LatestEndTime(records_, 0);
  // Entries are built anew from the records, which stay until End, so a second Begin starts the
  // list over with nothing played.
  entries_.clear();
  for (const MotionRecord<int32_t>& record : records_) {
    PartsSoundHandlePtr handle = pool_.NewHandle();
    if (handle == nullptr) continue;
    // Done ahead of time for each sound, so PlayDue has just to start it. A sound that gets no
    // handle is left out.
    pool_.Prepare(*handle, record.beginValue);
    entries_.push_back(Entry{record.beginValue, record.beginTime, std::move(handle), false});
  }
  clock_ = 0;
}

void MotionSoundList::Advance(int32_t step, bool messageSkip) {
  // Message skip uses the fixed kSpeedupRate here, while PartMotion uses the part's own rate.
  clock_ = AdvanceClock(clock_, step, messageSkip ? kSpeedupRate : 1);
}

void MotionSoundList::PlayDue() {
  for (Entry& entry : entries_) {
    // A long step may pass several times at once, and each of those sounds is started. The flag
    // takes the answer of Play, so a sound whose start answered false is tried again on the next
    // call.
    if (!entry.played && entry.time <= clock_) entry.played = pool_.Play(*entry.handle);
  }
}

void MotionSoundList::End() {
  entries_.clear();
  records_.clear();
  clock_ = 0;
  endTime_ = 0;
}

}  // namespace partsengine
