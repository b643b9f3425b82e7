// Timed motions of a part: records queued in sixteen lists (position, alpha, CG
// frame, gauges, numeral, magnification, rotation, shake), run together on the
// part's motion clock, linearly or along a curve of the definition file made of
// cubic Bezier segments; and the sounds played at given motion times.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "parts/base/sound_pool.h"

class IEXFile;

namespace partsengine {

class CParts;

struct CurvePoint {
  float x = 0;
  float y = 0;
  bool operator==(const CurvePoint&) const = default;
};

// A curve's points padded and pinned, and each Bezier segment's share of the time.
struct ShapedCurve {
  std::vector<CurvePoint> points;
  std::vector<float> shares;
};

template <typename T>
struct MotionRecord {
  T beginValue{};
  T endValue{};
  int32_t beginTime = 0;
  int32_t endTime = 0;
  std::string cgPattern;  // the CG list's printf pattern
  std::string curveName;  // empty: linear
  // The curve as last read; kept when the definition file stops holding the name.
  std::shared_ptr<const ShapedCurve> curve;
};
using IntMotionList = std::vector<MotionRecord<int32_t>>;
using FloatMotionList = std::vector<MotionRecord<float>>;

// Script values wrap as int32 arithmetic on the machine does, never trapping.
int32_t WrapInt32(int64_t value);
// clock + step x rate, wrapped.
int32_t AdvanceClock(int32_t clock, int32_t step, int32_t rate);

// The named two-column table's rows as points (a missing cell reads 0); false, the
// points untouched, when the definition file does not hold the name.
bool ReadMotionCurve(IEXFile* definitions, const std::string& name,
                     std::vector<CurvePoint>& points);
// Pads the points to 3s + 1 with (1, 1), pins the ends to (0, 0) and (1, 1) and gives
// each segment its share of the whole straight length.
void ShapeMotionCurve(std::vector<CurvePoint>& points, std::vector<float>& shares);
CurvePoint CubicBezierPoint(const CurvePoint* p, float u);
// Progress along shaped points at `t`, with begin <= t < end; 1.0 when no segment
// holds it (also without any segment).
float CurveProgress(const std::vector<CurvePoint>& points, const std::vector<float>& shares,
                    int32_t beginTime, int32_t endTime, int32_t t);

// The definition file's curves as one walk over the parts reads them: each name is
// read and shaped once per reader, and the file cannot change during a walk, so
// every record sees what a read of its own would give.
class CurveReader {
 public:
  explicit CurveReader(IEXFile* definitions) : definitions_(definitions) {}
  // Null when the file (or the reader) has no such curve.
  std::shared_ptr<const ShapedCurve> Get(const std::string& name);

 private:
  IEXFile* definitions_;
  std::map<std::string, std::shared_ptr<const ShapedCurve>, std::less<>> curves_;
};

// Progress of the record at `t` (begin <= t < end): linear without a curve name; a
// curve the definition file lacks keeps the one last read (none: 1.0).
template <typename T>
float MotionProgress(MotionRecord<T>& record, int32_t t, CurveReader& curves);

// The value of a list sorted by begin time at `t`; 0 for an empty list.
int32_t EvaluateIntList(IntMotionList& list, int32_t t, CurveReader& curves);
float EvaluateFloatList(FloatMotionList& list, int32_t t, CurveReader& curves);
// The shake size, interpolated in floating point.
float EvaluateSizeList(IntMotionList& list, int32_t t, CurveReader& curves);
struct CGFrame {
  int32_t number = 0;
  std::string pattern;
};
// A record ends at its end time on the last frame before its end number; before the
// first record the pattern is empty.
CGFrame EvaluateCGList(IntMotionList& list, int32_t t, CurveReader& curves);
// The pattern with its one integer conversion filled in; any other conversion is
// copied as it stands, so a script's pattern can never read beyond the number.
std::string FormatCGFrame(const std::string& pattern, int32_t number);

template <typename T>
void SortByBeginTime(std::vector<MotionRecord<T>>& list);
template <typename T>
int32_t LatestEndTime(const std::vector<MotionRecord<T>>& list, int32_t floor);

// The definition file as the main system gives it, released on leaving.
class HeldDefinitions {
 public:
  HeldDefinitions();
  ~HeldDefinitions();
  HeldDefinitions(const HeldDefinitions&) = delete;
  HeldDefinitions& operator=(const HeldDefinitions&) = delete;
  IEXFile* get() const { return file_; }

 private:
  IEXFile* file_ = nullptr;
};

// A part's sixteen lists and its motion clock.
class PartMotion {
 public:
  enum FloatTarget : int32_t { kMagX, kMagY, kRotateX, kRotateY, kRotateZ, kFloatTargetCount };

  void AddPos(int32_t beginX, int32_t beginY, int32_t endX, int32_t endY, int32_t beginTime,
              int32_t endTime, const std::string& curve);
  void AddAlpha(int32_t begin, int32_t end, int32_t beginTime, int32_t endTime,
                const std::string& curve);
  // Frames first to first + count; the end number itself is never shown.
  void AddCG(const std::string& pattern, int32_t first, int32_t count, int32_t beginTime,
             int32_t endTime, const std::string& curve);
  void AddHGaugeRate(float beginValue, float beginMax, float endValue, float endMax,
                     int32_t beginTime, int32_t endTime, const std::string& curve);
  void AddVGaugeRate(float beginValue, float beginMax, float endValue, float endMax,
                     int32_t beginTime, int32_t endTime, const std::string& curve);
  void AddNumeral(int32_t begin, int32_t end, int32_t beginTime, int32_t endTime,
                  const std::string& curve);
  void AddFloat(FloatTarget target, float begin, float end, int32_t beginTime, int32_t endTime,
                const std::string& curve);
  // {x size -> 0} and {y size -> 0}, linear.
  void AddVibrationSize(int32_t xSize, int32_t ySize, int32_t beginTime, int32_t endTime);

  // Clock 0, every list sorted, the end time fixed (at least 0).
  void Begin();
  // Lists emptied, clock and end time 0, the part's shake offsets 0; the values the
  // motions wrote stay.
  void End(CParts& part);
  // Advances the clock (x the part's speed-up rate while messages are skipped) and
  // writes every non-empty list's value into the part.
  void Update(CParts& part, int32_t step, bool messageSkip, CurveReader& curves);

  bool IsRunning() const { return clock_ < endTime_; }
  int32_t Clock() const { return clock_; }
  int32_t EndTime() const { return endTime_; }

 private:
  friend class PartsStateImage;
  template <typename Visit>
  void ForEachList(Visit visit);

  IntMotionList x_, y_, alpha_, cg_, numeral_, vibrationX_, vibrationY_;
  FloatMotionList hGaugeValue_, hGaugeMax_, vGaugeValue_, vGaugeMax_;
  std::array<FloatMotionList, kFloatTargetCount> floats_;
  int32_t clock_ = 0;
  int32_t endTime_ = 0;
};

// The sounds of a motion run, each played once when the motion-sound clock reaches
// its time. A sound that cannot have a pool slot is skipped.
class MotionSoundList {
 public:
  static constexpr int32_t kSpeedupRate = 3;

  explicit MotionSoundList(PartsSoundPool& pool) : pool_(pool) {}

  void Add(int32_t sound, int32_t time);
  // Sorts, fixes the end time, takes a slot per sound and prepares it; clock 0.
  void Begin();
  void Advance(int32_t step, bool messageSkip);
  // Plays every due sound not played yet; a failed play is tried again next time.
  void PlayDue();
  // Slots released, records erased, clock and end time 0.
  void End();
  bool IsRunning() const { return clock_ < endTime_; }
  int32_t Clock() const { return clock_; }

 private:
  struct Entry {
    int32_t sound = 0;
    int32_t time = 0;
    PartsSoundHandlePtr handle;
    bool played = false;
  };
  PartsSoundPool& pool_;
  IntMotionList records_;
  std::vector<Entry> entries_;
  int32_t clock_ = 0;
  int32_t endTime_ = 0;
};

}  // namespace partsengine
