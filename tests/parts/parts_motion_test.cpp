// Part motions: list evaluation, curves read from a definition file made at test
// time, shakes, motion sounds against a recording pool, the engine's motion state,
// and the library rows called through CALLHLL.
#include "parts/parts_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "formats/definition/ex_file.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "parts/contents/cg_sprite.h"
#include "parts/contents/gauge_sprite.h"
#include "parts/contents/numeral_sprite.h"
#include "parts/parts_engine_library.h"
#include "parts/parts_vibration.h"
#include "tests/parts/parts_test_support.h"
#include "tests/vm/instruction_fixture.h"
#include "tests/vm/named_library_binder.h"

namespace {

using partsengine::CurvePoint;
using partsengine::FloatMotionList;
using partsengine::IntMotionList;
using partsengine::MotionRecord;

// Builds one record for a motion list. An empty curve name means the value runs straight from
// begin to end; times are in milliseconds.
template <typename T>
MotionRecord<T> Rec(T begin, T end, int32_t beginTime, int32_t endTime, std::string curve = {}) {
  MotionRecord<T> record;
  record.beginValue = begin;
  record.endValue = end;
  record.beginTime = beginTime;
  record.endTime = endTime;
  record.curveName = std::move(curve);
  return record;
}

// The Bernstein form written out by hand.
float Bezier(float y0, float y1, float y2, float y3, float u) {
  // At u = 0 only y0 is left and at u = 1 only y3, so a segment starts and ends exactly on its
  // outer points.
  const float v = 1 - u;
  return v * v * v * y0 + 3 * u * v * v * y1 + 3 * u * u * v * y2 + u * u * u * y3;
}

// A list holds its first begin value before the first record, and the last reached end value in a
// gap or after the end: `two` gives 10 at 250 ms, between 200 and 300. Values in between are cut
// to whole numbers, so 99.9 at 999 ms reads 99.
TEST(MotionListTest, IntListsHoldBetweenRecordsAndReachTheirEnds) {
  // No file is needed here: these records name no curve.
  partsengine::CurveReader linear(nullptr);
  IntMotionList one{Rec(0, 100, 0, 1000)};
  IntMotionList two{Rec(0, 10, 100, 200), Rec(50, 60, 300, 400)};
  const struct {
    IntMotionList* list;
    int32_t t, value;
  } kCases[] = {{&one, 0, 0},      {&one, 250, 25}, {&one, 999, 99}, {&one, 1000, 100},
                {&one, 7000, 100}, {&two, 50, 0},   {&two, 150, 5},  {&two, 250, 10},
                {&two, 350, 55},   {&two, 400, 60}, {&two, 900, 60}};
  for (const auto& c : kCases) {
    EXPECT_EQ(partsengine::EvaluateIntList(*c.list, c.t, linear), c.value) << c.t;
  }
  IntMotionList empty;
  EXPECT_EQ(partsengine::EvaluateIntList(empty, 5, linear), 0);
  // (300 - 200) / (600 - 200) = 0.25 of the way from 1 to 2. The size below is a quarter of the
  // way from 8 down to 0, which is 6.
  FloatMotionList mag{Rec(1.0f, 2.0f, 200, 600)};
  EXPECT_FLOAT_EQ(partsengine::EvaluateFloatList(mag, 300, linear), 1.25f);
  IntMotionList size{Rec(8, 0, 0, 500)};
  EXPECT_FLOAT_EQ(partsengine::EvaluateSizeList(size, 125, linear), 6.0f);
}

// Scripts may pass any 32-bit value, and signed overflow is undefined in C++, so the arithmetic
// has to wrap or saturate in a defined way.
TEST(MotionListTest, ExtremeScriptValuesWrapAndNeverTrap) {
  partsengine::CurveReader linear(nullptr);
  IntMotionList wide{Rec(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX)};
  // About half the time has passed. Half the value range is about 2^31, held at INT32_MAX, and
  // INT32_MIN + INT32_MAX = -1.
  EXPECT_EQ(partsengine::EvaluateIntList(wide, -1, linear), -1);  // half of 2^32, saturated
  IntMotionList frames{Rec(INT32_MIN, INT32_MIN, 0, 10)};
  // At its end time a CG record shows the number before its end value; INT32_MIN - 1 wraps to
  // INT32_MAX.
  EXPECT_EQ(partsengine::EvaluateCGList(frames, 10, linear).number, INT32_MAX);
  EXPECT_EQ(partsengine::AdvanceClock(INT32_MAX, 1, 1), INT32_MIN);
  // The step is multiplied by the rate: 3 * (2^31 - 1) modulo 2^32 is 2^31 - 3.
  EXPECT_EQ(partsengine::AdvanceClock(0, INT32_MAX, 3), INT32_MAX - 2);
}

// The end number is exclusive: 0 to 10 over 1000 ms gives ten frames of 100 ms, and from 1000 ms
// on frame 9 stays. Unlike the integer lists, a record that has not begun yields no name instead
// of its first value.
TEST(MotionListTest, CGFramesStopBeforeTheEndNumberAndAreNamelessBeforeTheirBegin) {
  partsengine::CurveReader linear(nullptr);
  IntMotionList frames{Rec(0, 10, 0, 1000)};
  frames[0].cgPattern = "cg%02d";
  IntMotionList later{Rec(3, 5, 500, 700)};
  later[0].cgPattern = "x%d";
  const struct {
    IntMotionList* list;
    int32_t t;
    const char* name;
  } kCases[] = {{&frames, 0, "cg00"},    {&frames, 99, "cg00"},  {&frames, 100, "cg01"},
                {&frames, 950, "cg09"},  {&frames, 999, "cg09"}, {&frames, 1000, "cg09"},
                {&frames, 5000, "cg09"}, {&later, 499, ""},      {&later, 500, "x3"},
                {&later, 700, "x4"}};
  for (const auto& c : kCases) {
    const partsengine::CGFrame frame = partsengine::EvaluateCGList(*c.list, c.t, linear);
    EXPECT_EQ(partsengine::FormatCGFrame(frame.pattern, frame.number), c.name) << c.t;
  }
}

// The first integer conversion takes the number. Later ones and other kinds such as %s or %n stay
// as plain text, since there is no argument for them, while %% still becomes a single percent
// sign.
TEST(MotionListTest, CGPatternsFillOnlyOneIntegerConversion) {
  const struct {
    const char* pattern;
    const char* name;
  } kCases[] = {{"cg%03d", "cg007"},    {"%x", "7"},        {"%s%d", "%s7"},  {"%d_%d", "7_%d"},
                {"100%%_%d", "100%_7"}, {"plain", "plain"}, {"end%", "end%"}, {"%n", "%n"}};
  for (const auto& c : kCases) EXPECT_EQ(partsengine::FormatCGFrame(c.pattern, 7), c.name);
}

// Curves in a definition file loaded from text.
class MotionCurveTest : public ::testing::Test {
 protected:
  // The curves differ in their point count: four and seven points form whole cubic segments as
  // they are, two and five have to be padded first.
  void SetUp() override {
    const std::string text =
        "One(float x, float y) { 0.0, 0.0; 0.2, 0.6; 0.8, 0.4; 1.0, 1.0; }\n"
        "Two(float x, float y) { 0.0, 0.0; 0.0, 0.5; 0.5, 0.5; 0.5, 0.5; 1.0, 0.5; 1.0, 1.0; "
        "1.0, 1.0; }\n"
        "Short(float x, float y) { 0.3, 0.3; 0.9, 0.9; }\n"
        "Five(float x, float y) { 0.0, 0.0; 0.0, 0.5; 0.5, 0.5; 0.5, 0.5; 0.9, 0.9; }\n"
        "Wild(float x, float y) { 0.0, 0.0; 0.5, 100000000000000000000000000000.0; 0.5, "
        "-100000000000000000000000000000.0; 1.0, 1.0; }\n";
    ASSERT_TRUE(file_->LoadTextMemory(text.data(), static_cast<int32_t>(text.size())));
  }
  // The file is reference counted, so the fixture gives up its reference instead of deleting it.
  void TearDown() override { file_->Release(); }

  exfile::CEXFile* file_ = new exfile::CEXFile();
};

// The share of time goes into the Bezier form directly as its parameter; the inner x values of
// "One" (0.2 and 0.8) do not bend it. At 900 ms in a record from 100 to 1100 the parameter is (900
// - 100) / 1000 = 0.8.
TEST_F(MotionCurveTest, ValuesFollowTheBezierSegmentsOfTheNamedCurve) {
  const struct {
    const char* curve;
    int32_t beginTime, endTime, t;
    float progress;
  } kCases[] = {
      {"One", 0, 1000, 250, Bezier(0, 0.6f, 0.4f, 1, 0.25f)},
      {"One", 100, 1100, 900, Bezier(0, 0.6f, 0.4f, 1, 0.8f)},
      // Two segments of equal length: 750 ms is halfway along the second.
      {"Two", 0, 1000, 250, Bezier(0, 0.5f, 0.5f, 0.5f, 0.5f)},
      {"Two", 0, 1000, 750, Bezier(0.5f, 0.5f, 1, 1, 0.5f)},
      // Two points are padded with (1, 1) to four, the first pinned to (0, 0).
      {"Short", 0, 1000, 500, Bezier(0, 0.9f, 1, 1, 0.5f)},
      // Five points become seven: the second segment runs (0.5, 0.5) .. (1, 1).
      {"Five", 0, 1000, 0, 0.0f},
      // A curve the file lacks jumps to the end at once.
      {"Missing", 0, 1000, 0, 1.0f},
      {"Missing", 0, 1000, 999, 1.0f},
  };
  for (const auto& c : kCases) {
    // Each case gets a new list, because evaluating it leaves the curve stored in the record.
    FloatMotionList list{Rec(0.0f, 1.0f, c.beginTime, c.endTime, c.curve)};
    partsengine::CurveReader curves(file_);
    EXPECT_NEAR(partsengine::EvaluateFloatList(list, c.t, curves), c.progress, 1e-6f)
        << c.curve << " " << c.t;
    // A file that stops holding the name leaves the record on the curve it read.
    partsengine::CurveReader none(nullptr);
    // The null reader can supply nothing, so a matching value shows that the record kept its curve
    // from the first evaluation. That holds for the missing curve too, which stays at its end.
    EXPECT_NEAR(partsengine::EvaluateFloatList(list, c.t, none), c.progress, 1e-6f)
        << c.curve << " " << c.t;
  }
  std::vector<CurvePoint> points;
  // Reading gives the points as the file has them; shaping then changes them in place. Five points
  // are filled up with (1, 1) to seven, because n segments sharing their joints need 3n + 1
  // points.
  ASSERT_TRUE(partsengine::ReadMotionCurve(file_, "Five", points));
  std::vector<float> shares;
  partsengine::ShapeMotionCurve(points, shares);
  EXPECT_EQ(points.size(), 7u);
  EXPECT_EQ(points.back(), (CurvePoint{1, 1}));
  // One share of the duration for each segment.
  EXPECT_EQ(shares.size(), 2u);
  EXPECT_FALSE(partsengine::ReadMotionCurve(file_, "Missing", points));
  EXPECT_EQ(points.size(), 7u);  // untouched
}

// At a quarter the large positive point outweighs the negative one (factors 0.42 and 0.14), at
// three quarters it is the other way round. The result is far beyond 32 bits, and converting such
// a float to an integer is undefined unless it is clamped first.
TEST_F(MotionCurveTest, AnIntegerOnAWildCurveSaturates) {
  IntMotionList list{Rec(0, 10, 0, 1000, "Wild")};
  partsengine::CurveReader curves(file_);
  EXPECT_EQ(partsengine::EvaluateIntList(list, 250, curves), INT32_MAX);
  EXPECT_EQ(partsengine::EvaluateIntList(list, 750, curves), INT32_MIN);
}

TEST_F(MotionCurveTest, ASegmentShorterThanAMillisecondStartsAtItsBeginning) {
  // Over 1 ms each half has trunc(0.5) = 0 steps: parameter 0, not 0 / 0.
  FloatMotionList list{Rec(0.0f, 1.0f, 0, 1, "Two")};
  partsengine::CurveReader curves(file_);
  const float progress = partsengine::EvaluateFloatList(list, 0, curves);
  EXPECT_FALSE(std::isnan(progress));
  EXPECT_EQ(progress, 0.0f);
}

// Both tables come from one run of the generator: the X table takes the first 1024 words and the Y
// table goes on from there. Filling them in another order or drawing a word in between would
// change the shakes.
TEST(VibrationTest, NoiseTablesComeFromTheMathGeneratorSeededWithZero) {
  // Words 0, 1, 1023 (the X table) and 1024, 1025, 2047 (the Y table) of the Math
  // library's generator seeded with 0.
  const struct {
    size_t at;
    uint32_t x, y;
  } kWords[] = {{0, 658119067u, 4192129393u},
                {1, 1197358342u, 3149102493u},
                {1023, 4079094363u, 2006586768u}};
  // Dividing by 2^32 in double is exact, so the cast to float is the only rounding and the tables
  // can be compared for equality. The word 658119067 becomes about 0.1532.
  const auto scaled = [](uint32_t word) {
    return static_cast<float>(static_cast<double>(word) / 4294967296.0);
  };
  for (const auto& w : kWords) {
    EXPECT_EQ(partsengine::VibrationNoiseX()[w.at], scaled(w.x)) << w.at;
    EXPECT_EQ(partsengine::VibrationNoiseY()[w.at], scaled(w.y)) << w.at;
  }
}

// A table value of 0.5 means no displacement, so with every other entry at 0.5 only entry 2 can
// show. At 33 ms it comes into play: (1.0 - 0.5) * 20 = 10. Negative times give 0 as well.
TEST(VibrationTest, TheNoiseMovesOnEvery33Milliseconds) {
  partsengine::VibrationNoiseTable table{};
  table.fill(0.5f);
  table[2] = 1.0f;
  // Entries 0 and 1 (both 0.5) give no shake at all before 33 ms; then 1 and 2.
  for (int32_t t = -5; t <= 32; ++t) EXPECT_EQ(partsengine::VibrationNoise(table, t, 20), 0) << t;
  EXPECT_EQ(partsengine::VibrationNoise(table, 33, 20), 10);
  EXPECT_EQ(partsengine::VibrationNoise(table, 1023 * 33, 20), 0);  // wraps to entry 0
}

// The offset stays within half the size to either side, and the size itself shrinks to 0 over the
// second.
TEST(VibrationTest, ASizeOf20StaysWithinTenAndEndsAtZero) {
  IntMotionList sizes{Rec(20, 0, 0, 1000)};
  int32_t moved = 0;
  for (int32_t t = 0; t < 1000; ++t) {
    const auto offset = partsengine::VibrationOffset(sizes, partsengine::VibrationNoiseX(), t);
    // Must hold before the offset is dereferenced below.
    ASSERT_TRUE(offset.has_value());
    EXPECT_GE(*offset, -10) << t;
    EXPECT_LE(*offset, 10) << t;
    moved += *offset != 0;
  }
  // Guards against a shake that keeps within the limits only because it is 0 throughout.
  EXPECT_GT(moved, 0);
  // An empty optional does not equal 0, so this also proves that a finished shake still reports an
  // offset. Before its begin, as below, a list reports none at all.
  EXPECT_EQ(partsengine::VibrationOffset(sizes, partsengine::VibrationNoiseX(), 1000), 0);
  IntMotionList later{Rec(20, 0, 500, 1000)};
  EXPECT_FALSE(partsengine::VibrationOffset(later, partsengine::VibrationNoiseX(), 499));
}

// Stands in for the sound device: prepare, play and unprepare are written to `calls` in order,
// while the remaining methods just return a fixed answer.
class RecordingOutput final : public partsengine::IPartsSoundOutput {
 public:
  bool IsAvailable() override { return true; }
  bool Prepare(int32_t number, int32_t data) override {
    return Record("prepare " + std::to_string(number) + " " + std::to_string(data));
  }
  bool PrepareFromMemory(int32_t, const uint8_t*, int32_t) override { return false; }
  bool Play(int32_t number) override {
    Record("play " + std::to_string(number));
    // Set to n, the counter makes the next n plays fail. It goes on falling below 0 afterwards, so
    // it has to be set again for another failure. A failed play is recorded like any other.
    return playsFail-- <= 0;
  }
  bool Unprepare(int32_t number) override { return Record("unprepare " + std::to_string(number)); }
  bool Stop(int32_t) override { return true; }
  bool IsPlaying(int32_t) override { return false; }
  // Returns true so that a method can log its call and report success in one expression.
  bool Record(const std::string& call) {
    calls.push_back(call);
    return true;
  }
  std::vector<std::string> calls;
  int32_t playsFail = 0;
};

// Begin prepares the sounds ahead of time, Advance moves the clock and PlayDue starts what has
// come due. The clock runs 99, 100, 150, 249, 300, 800: the sound at 100 ms fails once and is
// played at 150, the one at 300 ms plays on the exact millisecond.
TEST(MotionSoundTest, EachSoundPlaysOnceWhenItsTimeComes) {
  using Calls = std::vector<std::string>;
  RecordingOutput output;
  partsengine::PartsSoundPool pool(output);
  partsengine::MotionSoundList sounds(pool);
  // Added in the wrong order on purpose, so that the sorting shows in the slot numbers.
  sounds.Add(7, 300);
  sounds.Add(9, 100);
  sounds.Begin();
  // Sorted by time: the sound at 100 ms takes the first slot.
  EXPECT_EQ(output.calls, (Calls{"prepare 1000 9", "prepare 1001 7"}));
  output.calls.clear();
  output.playsFail = 1;  // the first play fails and is tried again
  const struct {
    int32_t step;
    bool skip;
    Calls played;
  } kSteps[] = {{99, false, {}},
                {1, false, {"play 1000"}},
                {50, false, {"play 1000"}},
                {33, true, {}},  // 150 + 99 = 249 ms
                {51, false, {"play 1001"}},
                {500, false, {}}};
  for (const auto& s : kSteps) {
    // The skip flag triples the step here: 33 becomes 99. PlayDue goes by the clock, so it has to
    // follow Advance.
    sounds.Advance(s.step, s.skip);
    sounds.PlayDue();
    EXPECT_EQ(output.calls, s.played) << sounds.Clock();
    // The sounds count as running until the clock reaches the latest start time, 300 ms.
    EXPECT_EQ(sounds.IsRunning(), sounds.Clock() < 300) << sounds.Clock();
    output.calls.clear();
  }
  sounds.End();
  // Pool slots 0 and 1 are the output's sounds 1000 and 1001.
  EXPECT_EQ(pool.StateOf(0), partsengine::PartsSoundPool::kFree);
  EXPECT_EQ(pool.StateOf(1), partsengine::PartsSoundPool::kFree);
  output.calls.clear();
  sounds.Begin();
  EXPECT_EQ(output.calls, Calls{});  // the records went with End
}

// The engine's motion state on parts; the definition file answers through the main
// system as the shell's does.
class MotionEngineTest : public partstest::PartsTest {
 protected:
  // The finder is set after the base set-up, so that this one is in force during the test.
  void SetUp() override {
    PartsTest::SetUp();
    g_definitions = definitions_;
    partsengine::SetMainSystemFinder(&FindWithDefinitions);
  }
  // The base tear-down runs while the definitions can still be found; only then is the pointer
  // cleared and the fixture's reference dropped.
  void TearDown() override {
    PartsTest::TearDown();
    g_definitions = nullptr;
    definitions_->Release();
  }
  class WithDefinitions final : public IMainSystem {
   public:
    void* QueryInterface(const common::GUID* guid) override {
      if (*guid == common::kEXFileGuid) {
        // The caller receives a reference of its own, separate from the one the fixture releases.
        g_definitions->AddRef();
        // The result travels as void*, so it must be converted to the interface pointer first: the
        // base class need not lie at the start of the object.
        return static_cast<IEXFile*>(g_definitions);
      }
      return partstest::g_services->QueryInterface(guid);
    }
  };
  // The finder is a plain function without access to the fixture, which is why the definitions are
  // reached through a static pointer.
  static IMainSystem* FindWithDefinitions() {
    static WithDefinitions main;
    return &main;
  }
  static void Step(int32_t times) {
    // The elapsed time passed is 0 on purpose: motions move by the step stored with
    // UpdateMotionTime, not by this argument.
    for (int32_t i = 0; i < times; ++i) Engine().Update(0, false, true);
  }

  static inline exfile::CEXFile* g_definitions = nullptr;
  exfile::CEXFile* definitions_ = new exfile::CEXFile();
};

// The position runs 1000 pixels in 1000 ms, so X equals the clock. Two updates of 16 ms give 32;
// with skip each step is multiplied by the part's speedup rate, 2 * 16 * 3 = 96. Without skip the
// rate has no effect.
TEST_F(MotionEngineTest, TheStoredStepMovesEveryUpdateAndBeginActsOnce) {
  const struct {
    bool skip;
    int32_t speedup, clock;
  } kCases[] = {{false, 3, 32}, {true, 3, 96}, {true, 2, 64}};
  for (const auto& c : kCases) {
    Part(1).SetSpeedupRate(c.speedup);
    Part(1).Motion().AddPos(0, 0, 1000, 500, 0, 1000, "");
    Engine().BeginMotion();
    Engine().UpdateMotionTime(16, c.skip);
    Step(2);
    EXPECT_EQ(Part(1).Motion().Clock(), c.clock);
    EXPECT_EQ(Part(1).GetX(), c.clock);
    Engine().BeginMotion();  // already running: nothing starts again
    EXPECT_EQ(Part(1).Motion().Clock(), c.clock);
    EXPECT_TRUE(Engine().IsMotion());
    Engine().EndMotion();
    EXPECT_FALSE(Engine().IsMotion());
    EXPECT_EQ(Engine().State(), partsengine::kPartsEngineNormal);
  }
  // In the normal state nothing moves and EndMotion does nothing.
  Part(1).Motion().AddPos(0, 0, 1000, 500, 0, 1000, "");
  Engine().UpdateMotionTime(16, false);
  Step(3);
  Engine().EndMotion();
  EXPECT_EQ(Part(1).Motion().Clock(), 0);
  EXPECT_FALSE(Engine().IsMotion());
}

// Seeking to the end stops the motion with its end values applied, but the records remain until
// EndMotion, after which the end time reads 0. The values must outlast both calls and later
// updates.
TEST_F(MotionEngineTest, SeekEndLeavesEndValuesThatStayAfterEndMotion) {
  const std::string text = "Ease(float x, float y) { 0.0, 0.0; 0.0, 1.0; 1.0, 0.0; 1.0, 1.0; }\n";
  ASSERT_TRUE(definitions_->LoadTextMemory(text.data(), static_cast<int32_t>(text.size())));
  partsengine::PartMotion& motion = Part(3).Motion();
  motion.AddPos(0, 0, 100, 40, 0, 1000, "Ease");
  Engine().AddMotionAlpha(3, 255, 300, 200, 500, "");  // stored as it comes: not clamped
  motion.AddFloat(partsengine::PartMotion::kMagX, 1.0f, 2.0f, 200, 800, "");
  motion.AddFloat(partsengine::PartMotion::kRotateZ, 0.0f, 90.0f, 0, 1200, "Missing");
  motion.AddVibrationSize(10, 10, 0, 300);
  Engine().AddMotionAlpha(0, 1, 2, 0, 10, "");  // reported, nothing made
  EXPECT_EQ(ErrorTexts().size(), 1u);
  Engine().BeginMotion();
  // The end time is that of the longest record, here the rotation.
  EXPECT_EQ(motion.EndTime(), 1200);
  Engine().UpdateMotionTime(250, false);
  Step(1);
  // The curve's y values 0, 1, 0, 1 give 0.421875 + 0.015625 = 0.4375 at a quarter, so X is 43.75
  // cut to 43.
  EXPECT_EQ(Part(3).GetX(), static_cast<int32_t>(100 * Bezier(0, 1, 0, 1, 0.25f)));
  EXPECT_EQ(Part(3).GetRotateZ(), 90.0f);  // the missing curve is at its end at once
  Engine().SeekEndMotion();
  EXPECT_FALSE(Engine().IsMotion());
  const auto check = [](const char* when) {
    EXPECT_EQ(Part(3).GetX(), 100) << when;
    EXPECT_EQ(Part(3).GetY(), 40) << when;
    EXPECT_EQ(Part(3).GetAlpha(), 300) << when;
    EXPECT_EQ(Part(3).GetMagX(), 2.0f) << when;
    EXPECT_EQ(Part(3).GetMotionOffsetX(), 0) << when;
  };
  check("seek");
  Engine().EndMotion();
  check("end");
  EXPECT_EQ(motion.EndTime(), 0);
  Step(2);
  check("normal");
}

// Each gauge motion moves a value and a maximum together. After 250 of 1000 ms the first has 50 /
// 4 = 12.5 of 100 + 100 / 4 = 125; the second is halfway, at 15 of 20. The numeral goes to state
// 2, the one part 7 is in.
TEST_F(MotionEngineTest, GaugeAndNumeralMotionsMakeTheirContentsInTheEffectiveState) {
  Part(5).Motion().AddHGaugeRate(0, 100, 50, 200, 0, 1000, "");
  Part(6).Motion().AddVGaugeRate(10, 10, 20, 30, 0, 500, "");
  ASSERT_TRUE(Part(7).GetCGSprite(2)->SetCG("a", 0));  // replaced by the numeral below
  Part(7).SetInputState(2);
  Engine().AddMotionNumeralNumber(7, 0, 1000, 0, 1000, "");
  Engine().BeginMotion();
  Engine().UpdateMotionTime(250, false);
  Step(1);
  const struct {
    int32_t part, state, kind;
    float value, maximum;
  } kCases[] = {{5, 1, partsengine::kContentHGauge, 12.5f, 125},
                {6, 1, partsengine::kContentVGauge, 15, 20},
                {7, 2, partsengine::kContentNumeral, 250, 0}};
  for (const auto& c : kCases) {
    partsengine::CSprite* content = Part(c.part).GetContent(c.state);
    // The casts below rely on this check, so a wrong kind has to end the test.
    ASSERT_EQ(content->GetType(), c.kind) << c.part;
    if (c.kind == partsengine::kContentNumeral) {
      EXPECT_EQ(static_cast<partsengine::CNumeralSprite*>(content)->Number(), c.value);
      continue;
    }
    const auto* gauge = static_cast<partsengine::CGaugeSprite*>(content);
    EXPECT_EQ(gauge->Value(), c.value) << c.part;
    EXPECT_EQ(gauge->Maximum(), c.maximum) << c.part;
  }
}

// The parts have the same sizes and clock and read the same noise, so they move together, within
// half their sizes: 10 across and 3 down. The screen has only a horizontal size, so its Y stays 0.
TEST_F(MotionEngineTest, PartsShakeAlikeAndTheScreenShakesOnlyWhereItHasSize) {
  for (const int32_t part : {1, 2}) Part(part).Motion().AddVibrationSize(20, 6, 0, 1000);
  Engine().AddWholeMotionVibrationSize(30, 0, 0, 1000);
  Engine().BeginMotion();
  Engine().UpdateMotionTime(16, false);
  int32_t screenMoved = 0;
  // The clock follows the 16 ms steps up to 1008, one step past the end, to reach the update where
  // the shaking stops.
  for (int32_t clock = 16; clock <= 1008; clock += 16) {
    Step(1);
    EXPECT_EQ(Part(1).GetMotionOffsetX(), Part(2).GetMotionOffsetX()) << clock;
    EXPECT_EQ(Part(1).GetMotionOffsetY(), Part(2).GetMotionOffsetY()) << clock;
    EXPECT_LE(std::abs(Part(1).GetMotionOffsetX()), 10) << clock;
    EXPECT_LE(std::abs(Part(1).GetMotionOffsetY()), 3) << clock;
    IntMotionList size{Rec(30, 0, 0, 1000)};
    const int32_t x =
        clock < 1000 ? *partsengine::VibrationOffset(size, partsengine::VibrationNoiseX(), clock)
                     : 0;
    EXPECT_EQ(View().viewX, x) << clock;
    EXPECT_EQ(View().viewY, 0) << clock;
    screenMoved += x != 0;
  }
  EXPECT_GT(screenMoved, 0);
  EXPECT_EQ(Part(1).GetMotionOffsetX(), 0);  // past the end the size is 0
  // A value planted by hand, so that the reset by EndMotion is visible even though the shake
  // already ended at 0.
  View().viewX = 5;
  Engine().EndMotion();
  EXPECT_EQ(View().viewX, 0);
  EXPECT_EQ(View().viewY, 0);
}

class MotionLibraryTest : public vmtest::InstructionTest {
 protected:
  // Builds the engine's surroundings step by step: surfaces, graph, archive factory and services
  // have to be there before CreatePartsEngine is called.
  void SetUp() override {
    InstructionTest::SetUp();
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(graph::CreateGraph());
    // The flat files engine starts on the archive factory and the start-up file.
    ASSERT_TRUE(uzofactory::CreateUZOFactory(nullptr));
    partstest::g_services = &services_;
    partsengine::SetMainSystemFinder(&partstest::FindServices);
    // The movies' archive factory: the engine's Init needs it.
    ASSERT_TRUE(uzofactory::CreateUZOFactory(&host_));
    ASSERT_TRUE(partsengine::CreatePartsEngine());
  }
  // The engine goes first, while the services and factories it was created on still exist. The
  // services pointer refers to a member of this fixture and must not outlive it. Each of the two
  // factory creations has its own destroy.
  void TearDown() override {
    partsengine::DestroyPartsEngine();
    uzofactory::DestroyUZOFactory();
    partsengine::SetMainSystemFinder(nullptr);
    partstest::g_services = nullptr;
    uzofactory::DestroyUZOFactory();
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
    InstructionTest::TearDown();
  }
  partstest::Services services_;
  vmtest::NamedLibraryBinder binder_{"PartsEngine", partsengine::PartsEngineFunctionNames(),
                                     &partsengine::DispatchPartsEngine};
};

// Runs the library from script code, with eight results stored in slots 0 to 7. A quarter of the
// way to (200, 80) is (50, 20), and X stays 50 after EndMotion. A sound number that was not set,
// here for state 5, reads 0.
TEST_F(MotionLibraryTest, AQuarterOfTheTimeMovesAQuarterOfTheWay) {
  const std::string declarations = R"(
.library PartsEngine
.libfunc Init bool ()
.libfunc Update void (int, bool, bool)
.libfunc GetPartsX int (int)
.libfunc GetPartsY int (int)
.libfunc AddMotionPos void (int, int, int, int, int, int, int, string)
.libfunc BeginMotion void ()
.libfunc UpdateMotionTime void (int, bool)
.libfunc IsMotion bool ()
.libfunc EndMotion void ()
.libfunc SetSoundNumber void (int, int, int)
.libfunc GetSoundNumber int (int, int)
.libfunc SetClickMissSoundNumber void (int)
.libfunc GetClickMissSoundNumber int ()
)";
  // Arguments are pushed in declaration order before the call. AddMotionPos is written out in the
  // body because its last argument is a string, pushed after the integers.
  const auto call = [](const std::string& function, const std::vector<int32_t>& words = {}) {
    return PushWords(words) + "  CALLHLL PartsEngine " + function + "\n";
  };
  const std::string body =
      call("Init") + "  POP\n" + PushWords({4, 0, 0, 200, 80, 0, 1000}) + PushText("") +
      "  CALLHLL PartsEngine AddMotionPos\n" + call("BeginMotion") +
      call("UpdateMotionTime", {250, 0}) + call("Update", {16, 0, 0}) + call("GetPartsX", {4}) +
      StoreTop(0) + call("GetPartsY", {4}) + StoreTop(1) + call("IsMotion") + StoreTop(2) +
      call("EndMotion") + call("IsMotion") + StoreTop(3) + call("GetPartsX", {4}) + StoreTop(4) +
      call("SetSoundNumber", {4, 12, 1}) + call("GetSoundNumber", {4, 1}) + StoreTop(5) +
      call("GetSoundNumber", {4, 5}) + StoreTop(6) + call("SetClickMissSoundNumber", {21}) +
      call("GetClickMissSoundNumber") + StoreTop(7);
  RunWithLibrary(declarations, body, 8, &binder_);
  const int32_t expected[] = {50, 20, 1, 0, 50, 12, 0, 21};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Result(k), expected[k]) << "r" << k;
  // The input layer on the stack has the click-miss sound too.
  EXPECT_EQ(partsengine::GetPartsEngine()->Controllers().At(0)->ClickMissSoundNumber(), 21);
}

}  // namespace
