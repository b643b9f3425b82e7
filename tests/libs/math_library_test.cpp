// The "Math" library: its generator against a table worked out by hand from the
// generator's definition, and each function through the dispatcher.
#include "libs/math_library.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "libs/builtin_libraries.h"
#include "platform/clock.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace {

using libs::MathRandomState;

// The words NextRandom521 returns after SeedRandom521(0): calls 1 to 12, 520 to
// 523 (the 522nd regenerates the table) and 1043 to 1045 (the third table).
constexpr uint32_t kSeed0First[] = {0x273A199B, 0x475E3D06, 0x72090046, 0x3F091D65,
                                    0x247F7C89, 0xB33D48B6, 0x5BD30FDF, 0x1BC66F6D,
                                    0xC4E8B214, 0x880579BF, 0x7DBC553A, 0x85842D78};
// The middle two are calls 521 and 522: the last word of the first table and the first word of the
// second.
constexpr uint32_t kSeed0Calls520To523[] = {0xAF5AF6A9, 0x3568A34C, 0x2F07F4A6, 0x4E27E112};
// A table serves 521 calls, and 2 * 521 + 1 = 1043, so the first of these words opens the third
// table.
constexpr uint32_t kSeed0Calls1043To1045[] = {0x20DB61DA, 0xCB6E5AC1, 0x4E2FA451};
// After SeedRandom521(12345): calls 1 to 4.
constexpr uint32_t kSeed12345First[] = {0x31216073, 0xDA0432D7, 0xA4C4FEF3, 0xB3DAFB61};

// Advances the caller's state, so a second call continues the sequence instead of repeating it.
std::vector<uint32_t> Words(MathRandomState& state, int count) {
  std::vector<uint32_t> words;
  for (int i = 0; i < count; ++i) words.push_back(libs::NextRandom521(state));
  return words;
}

TEST(Random521Test, GoldenSequenceOfSeedZero) {
  MathRandomState state;
  libs::SeedRandom521(0, state);
  // 520 is the last position of the table. Seeding leaves the index there, which makes the first
  // call regenerate the table and return word 0.
  EXPECT_EQ(state.index, 520);
  // 1045 is 2 * 521 + 3, just enough to reach three words into the third table.
  const std::vector<uint32_t> words = Words(state, 1045);
  EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 12),
            std::vector<uint32_t>(std::begin(kSeed0First), std::end(kSeed0First)));
  // Call n is at words[n - 1], so calls 520 to 523 are the range from 519 up to, but not
  // including, 523.
  EXPECT_EQ(std::vector<uint32_t>(words.begin() + 519, words.begin() + 523),
            std::vector<uint32_t>(std::begin(kSeed0Calls520To523), std::end(kSeed0Calls520To523)));
  EXPECT_EQ(
      std::vector<uint32_t>(words.begin() + 1042, words.end()),
      std::vector<uint32_t>(std::begin(kSeed0Calls1043To1045), std::end(kSeed0Calls1043To1045)));

  MathRandomState other;
  libs::SeedRandom521(12345, other);
  EXPECT_EQ(Words(other, 4),
            std::vector<uint32_t>(std::begin(kSeed12345First), std::end(kSeed12345First)));
}

TEST(Random521Test, OneTablePerPassThenRegenerated) {
  MathRandomState state;
  libs::SeedRandom521(7, state);
  const MathRandomState seeded = state;
  MathRandomState table = seeded;
  // Both copies start from the same seeded words. Regenerating this one by hand gives the table
  // that the first NextRandom521 call must produce in state.
  libs::RegenerateRandom521(table);
  for (size_t i = 0; i < 521; ++i) ASSERT_EQ(libs::NextRandom521(state), table.words[i]) << i;
  // After 521 calls the index is at the end again and the words are still the same table; only the
  // next call regenerates.
  EXPECT_EQ(state.index, 520);
  EXPECT_EQ(state.words, table.words);
  // The new table is made from the previous one, not from the seed, so table has to be carried on
  // from its present words.
  libs::RegenerateRandom521(table);
  EXPECT_EQ(libs::NextRandom521(state), table.words[0]);
  EXPECT_EQ(state.index, 0);
}

// The division rounds to the nearest float. 0xFFFFFFF0 is so close to the largest word that it
// gives 1.0, while 0xFFFFFF00 is about 1 - 255 / 2^32, nearest to the float just below 1. The
// upper end 1.0 can therefore be reached.
TEST(Random521Test, FloatIsTheWordOverTheLargestWord) {
  const struct {
    uint32_t word;
    float expected;
  } kCases[] = {{0, 0.0f},
                {0xFFFFFFFFu, 1.0f},
                {0x80000000u, 0.5f},
                {0xFFFFFFF0u, 1.0f},
                {0xFFFFFF00u, std::nextafter(1.0f, 0.0f)}};
  for (const auto& c : kCases) {
    MathRandomState state;
    // The index is that of the word returned last, so with 0 the next call reads words[1] and does
    // not regenerate the table.
    state.index = 0;
    state.words[1] = c.word;
    EXPECT_EQ(libs::NextRandom521Float(state), c.expected) << c.word;
  }
}

// A one-dimensional int array in memory, as CALLHLL hands it to a library.
class FakeIntArray final : public IVMArray2 {
 public:
  explicit FakeIntArray(std::vector<int32_t> values) : values_(std::move(values)) {}
  int32_t GetType() override { return 10; }
  const char* GetStructName() override { return nullptr; }
  int32_t GetNumof() override { return static_cast<int32_t>(values_.size()); }
  int32_t GetRank() override { return 1; }
  // Answers a pointer into values_, which is never resized, so it stays valid as long as the
  // array. An index outside the array or equal to missing gives null.
  void* GetAt(int32_t index) override {
    if (index < 0 || index >= GetNumof() || index == missing) return nullptr;
    return &values_[static_cast<size_t>(index)];
  }
  // From here to Load, the calls that would set, resize, free, save or load the array refuse and
  // leave the values alone.
  bool SetAt(int32_t, const void*) override { return false; }
  bool Alloc(const int32_t*, int32_t) override { return false; }
  bool Realloc(const int32_t*, int32_t) override { return false; }
  bool Free() override { return false; }
  IMemory* Save() override { return nullptr; }
  bool Load(const void*, int32_t) override { return false; }
  // Index that GetAt treats as absent while GetNumof still counts it. -1 means none, since
  // negative indices are refused anyway.
  int32_t missing = -1;

 private:
  std::vector<int32_t> values_;
};

// Registers the real names and dispatcher for one test and calls the functions by number, passing
// raw argument words as a script call would.
class MathLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const libs::BuiltinLibrary* math = libs::FindBuiltinLibrary("Math");
    ASSERT_NE(math, nullptr);
    savedNames_ = math->functionNames;
    savedDispatcher_ = math->dispatcher;
    ASSERT_TRUE(
        libs::RegisterBuiltinLibrary("Math", libs::MathFunctionNames(), &libs::DispatchMath));
    dispatch_ = math->dispatcher;
    // Starts the shared generator from seed 0 again, so no test depends on how many numbers an
    // earlier one drew.
    ASSERT_TRUE(libs::CreateMathLibrary());
  }
  void TearDown() override {
    // The clock test installs a clock that lives in its own body and is gone by now, so the
    // pointer to it must not remain set.
    platform::SetClock(nullptr);
    libs::RegisterBuiltinLibrary("Math", savedNames_, savedDispatcher_);
  }

  // Calls function `number` with the words given; answers the result word.
  uintptr_t Call(uint32_t number, std::initializer_list<uintptr_t> words = {}) {
    // The words fill the block from its first slot in the order of the function's parameters.
    // There is no bounds check, so a test must not pass more words than the block holds.
    trov3vm::HLLArgumentBlock block;
    size_t i = 0;
    for (uintptr_t w : words) block.words[i++] = w;
    // A function without a result leaves this value in place, which is how the Swap test
    // recognises one.
    uintptr_t result = 0xDEAD;
    EXPECT_TRUE(dispatch_(number, &block, &result));
    return result;
  }
  // Going through uint32_t stops sign extension where uintptr_t has 64 bits: -1 becomes 0xFFFFFFFF
  // and not a word with all 64 bits set.
  static uintptr_t Int(int32_t v) { return static_cast<uint32_t>(v); }
  // Passes the float's bit pattern, not its value converted to an integer.
  static uintptr_t Float(float v) { return std::bit_cast<uint32_t>(v); }
  static uintptr_t Ref(void* at) { return reinterpret_cast<uintptr_t>(at); }
  // The cast to the interface comes first, so that the word holds the address of the IVMArray2
  // part, the type under which the receiver uses it.
  static uintptr_t Array(FakeIntArray& a) {
    return reinterpret_cast<uintptr_t>(static_cast<IVMArray2*>(&a));
  }
  // Keeps the low 32 bits and reads them as signed, so 0xFFFFFFFB becomes -5.
  static int32_t AsInt(uintptr_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }
  static float AsFloat(uintptr_t word) { return std::bit_cast<float>(static_cast<uint32_t>(word)); }

  std::vector<int32_t> Rands(int count) {
    std::vector<int32_t> values;
    // 13 is Rand's position in the name list. Each call advances the generator shared by the whole
    // library.
    for (int i = 0; i < count; ++i) values.push_back(AsInt(Call(13)));
    return values;
  }

  std::span<const char* const> savedNames_;
  trov3vm::HLLDispatchFunction savedDispatcher_ = nullptr;
  trov3vm::HLLDispatchFunction dispatch_ = nullptr;
};

TEST_F(MathLibraryTest, FunctionNamesInDispatcherOrder) {
  const char* const kNames[] = {"Cos",
                                "Sin",
                                "Tan",
                                "Sqrt",
                                "Asin",
                                "Acos",
                                "Atan",
                                "Atan2",
                                "Abs",
                                "AbsF",
                                "Pow",
                                "SetSeed",
                                "SetSeedByCurrentTime",
                                "Rand",
                                "RandF",
                                "Min",
                                "MinF",
                                "Max",
                                "MaxF",
                                "Swap",
                                "SwapF",
                                "Log",
                                "Log10",
                                "Ceil",
                                "BezierCurve"};
  const auto names = libs::FindBuiltinLibrary("Math")->functionNames;
  // An ASSERT, because the loop below indexes names up to the size of kNames.
  ASSERT_EQ(names.size(), std::size(kNames));
  for (size_t i = 0; i < std::size(kNames); ++i) EXPECT_STREQ(names[i], kNames[i]);
  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 77;
  // The 25 names have the numbers 0 to 24, so 25 is the first one refused.
  EXPECT_FALSE(dispatch_(25, &block, &result));
  EXPECT_FALSE(dispatch_(0xFFFFFFFFu, &block, &result));
  EXPECT_EQ(result, 77u);
}

TEST_F(MathLibraryTest, RandFollowsTheSeedAndIsNeverNegative) {
  Call(11, {Int(0)});  // SetSeed(0)
  // 2000 draws reach into the fourth table of 521 words, so the sign check also covers words made
  // by later regenerations.
  const std::vector<int32_t> first = Rands(2000);
  // Rand clears the top bit of the generator's word: the sixth word, 0xB33D48B6, comes out as
  // 0x333D48B6.
  for (size_t i = 0; i < std::size(kSeed0First); ++i)
    EXPECT_EQ(first[i], static_cast<int32_t>(kSeed0First[i] & 0x7FFFFFFF)) << i;
  for (int32_t value : first) ASSERT_GE(value, 0);
  Call(11, {Int(0)});
  EXPECT_EQ(Rands(2000), first);
  // The component starts seeded with 0, as SetSeed(0) does.
  ASSERT_TRUE(libs::CreateMathLibrary());
  EXPECT_EQ(Rands(12), std::vector<int32_t>(first.begin(), first.begin() + 12));
  // A negative seed is taken by its bits, so -1 seeds the generator with 0xFFFFFFFF.
  Call(11, {Int(-1)});
  MathRandomState expected;
  libs::SeedRandom521(0xFFFFFFFFu, expected);
  // Compares the whole result word, so a wider uintptr_t must have its upper half clear.
  EXPECT_EQ(Call(13), libs::NextRandom521(expected) & 0x7FFFFFFF);
}

TEST_F(MathLibraryTest, RandFIsTheWordTimesTwoToTheMinus32) {
  Call(11, {Int(0)});
  // A double holds every 32-bit word exactly, so the expected value is rounded only once, when it
  // is narrowed to float.
  EXPECT_EQ(AsFloat(Call(14)), static_cast<float>(std::ldexp(double{kSeed0First[0]}, -32)));
  // This is the state the dispatcher draws from, so words planted here come out of the next calls:
  // words[1] first, then words[2].
  MathRandomState& state = libs::MathRandom();
  state.index = 0;
  state.words[1] = 0xFFFFFFFFu;  // within 2^7 of 2^32: rounds to 1.0
  EXPECT_EQ(AsFloat(Call(14)), 1.0f);
  state.words[2] = 0;
  EXPECT_EQ(AsFloat(Call(14)), 0.0f);
}

TEST_F(MathLibraryTest, SetSeedByCurrentTimeReadsTheProcessClock) {
  // The low 32 bits of 2^32 + 12345 are 12345, so the numbers drawn must be those of that seed,
  // cut to 31 bits.
  platform::VirtualClock clock((uint64_t{1} << 32) + 12345);  // a tick count wraps
  platform::SetClock(&clock);
  Call(12);
  std::vector<int32_t> expected;
  for (uint32_t word : kSeed12345First) expected.push_back(static_cast<int32_t>(word & 0x7FFFFFFF));
  EXPECT_EQ(Rands(4), expected);
  libs::SetSeedByCurrentTime();  // the shell's call
  // The clock has not moved, so seeding again repeats the four numbers; without the reseed, calls
  // 5 to 8 would follow.
  EXPECT_EQ(Rands(4), expected);
}

// Degrees to radians with the single-precision pi; the product is single.
double Radians(float degrees) {
  // The inner cast matters: the product is rounded to float before the division is done in double.
  // Leaving it out can change the last bit of an expected value, and the table is compared
  // exactly.
  return static_cast<double>(static_cast<float>(degrees * 3.1415927410125732)) / 180.0;
}

TEST_F(MathLibraryTest, FloatFunctions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each row is passed as two words; for functions with one argument b is just an unused 0.
  // Expected values are computed in double and then narrowed, so a function that calculated in
  // float throughout could miss them by a rounding step.
  const struct {
    uint32_t number;
    float a, b;
    float expected;
  } kCases[] = {
      {0, 0.0f, 0, 1.0f},                                        // Cos
      {0, 90.0f, 0, static_cast<float>(std::cos(Radians(90)))},  // Cos: single pi
      {0, 60.0f, 0, static_cast<float>(std::cos(Radians(60)))},
      {1, 90.0f, 0, 1.0f},  // Sin
      {1, -30.0f, 0, static_cast<float>(std::sin(Radians(-30)))},
      {2, 45.0f, 0, static_cast<float>(std::tan(Radians(45)))},     // Tan
      {3, 2.0f, 0, static_cast<float>(std::sqrt(2.0))},             // Sqrt
      {4, 1.0f, 0, static_cast<float>(std::asin(1.0))},             // Asin
      {5, -1.0f, 0, static_cast<float>(std::acos(-1.0))},           // Acos
      {6, 1.0f, 0, static_cast<float>(std::atan(1.0))},             // Atan
      {7, 1.0f, -1.0f, static_cast<float>(std::atan2(1.0, -1.0))},  // Atan2(y, x)
      {9, -2.5f, 0, 2.5f},                                          // AbsF
      {9, 3.0f, 0, 3.0f},
      {10, 2.0f, 10.0f, 1024.0f},  // Pow
      {10, 2.0f, 0.5f, static_cast<float>(std::sqrt(2.0))},
      {16, 1.0f, 2.0f, 1.0f},  // MinF
      {16, 2.0f, 1.0f, 1.0f},
      {18, 1.0f, 2.0f, 2.0f},  // MaxF
      {18, 2.0f, 1.0f, 2.0f},
      {16, nan, 5.0f, 5.0f},  // MinF, MaxF: b when either is NaN
      {18, nan, 5.0f, 5.0f},
      {21, 1.0f, 0, 0.0f},  // Log
      {21, 8.0f, 0, static_cast<float>(std::log(8.0))},
      {21, 0.0f, 0, -inf},
      {22, 1000.0f, 0, 3.0f},  // Log10
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "function " << c.number << " (" << c.a << ", " << c.b << ")");
    EXPECT_EQ(AsFloat(Call(c.number, {Float(c.a), Float(c.b)})), c.expected);
  }
  // Cos(90) is not exactly 0: pi is single precision.
  EXPECT_NE(AsFloat(Call(0, {Float(90.0f)})), 0.0f);
  // What remains comes from rounding pi and the product to float; it must stay below 1e-7.
  EXPECT_LT(std::fabs(AsFloat(Call(0, {Float(90.0f)}))), 1e-7f);
  // NaN compares unequal to itself, so these cases cannot be rows of the table. Together with the
  // NaN rows above they fix the rule that b is the answer whenever the comparison fails: (NaN, 5)
  // gives 5, but (5, NaN) gives NaN.
  EXPECT_TRUE(std::isnan(AsFloat(Call(16, {Float(5.0f), Float(nan)}))));
  EXPECT_TRUE(std::isnan(AsFloat(Call(18, {Float(5.0f), Float(nan)}))));
  // The square root of a negative number is NaN, not an error.
  EXPECT_TRUE(std::isnan(AsFloat(Call(3, {Float(-1.0f)}))));
}

TEST_F(MathLibraryTest, IntFunctions) {
  // Abs leaves INT32_MIN as it is because its positive counterpart, 2147483648, does not fit in 32
  // bits. Min and Max are tried with the arguments in both orders.
  const struct {
    uint32_t number;
    int32_t a, b, expected;
  } kCases[] = {
      {8, -5, 0, 5},                                  // Abs
      {8, 7, 0, 7},    {8, INT32_MIN, 0, INT32_MIN},  // unchanged
      {15, 3, -4, -4},                                // Min
      {15, -4, 3, -4}, {17, 3, -4, 3},                // Max
      {17, -4, 3, 3},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(AsInt(Call(c.number, {Int(c.a), Int(c.b)})), c.expected) << c.number << " " << c.a;
}

TEST_F(MathLibraryTest, CeilConvertsToInt) {
  // Negative values round up toward zero, so -1.5 gives -1 and -0.5 gives 0. Converting a float
  // outside the int range is undefined in plain C++, so the last three rows pin INT32_MIN as the
  // result.
  const struct {
    float value;
    int32_t expected;
  } kCases[] = {
      {-1.5f, -1},
      {2.0f, 2},
      {2.1f, 3},
      {-0.5f, 0},
      {-3.0f, -3},
      // Outside the int range and NaN: the processor's conversion result.
      {3e9f, INT32_MIN},
      {-3e9f, INT32_MIN},
      {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
  };
  for (const auto& c : kCases) EXPECT_EQ(AsInt(Call(23, {Float(c.value)})), c.expected) << c.value;
}

TEST_F(MathLibraryTest, SwapExchangesTheVariables) {
  int32_t a = 1, b = -2;
  // The variables are passed by address and changed in place.
  EXPECT_EQ(Call(19, {Ref(&a), Ref(&b)}), 0xDEADu);  // no result word
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 1);
  float fa = 1.5f, fb = -0.25f;
  Call(20, {Ref(&fa), Ref(&fb)});
  EXPECT_EQ(fa, -0.25f);
  EXPECT_EQ(fb, 1.5f);
}

TEST_F(MathLibraryTest, BezierCurve) {
  // Both arrays have four points. The negative y makes truncation toward zero differ from rounding
  // down.
  FakeIntArray xs({10, 20, 40, 100}), ys({-10, 7, 0, 3});
  FakeIntArray shortXs({10}), emptyXs({});
  // result is the function's answer as a word: 1 when the point was written, 0 when the arrays
  // cannot supply count points. With t = 0 the curve gives its first point and with t = 1 its
  // last, so four points at 1 give (100, 3).
  const struct {
    FakeIntArray* xs;
    int32_t count;
    float t;
    uintptr_t result;
    int32_t x, y;  // 111: untouched
  } kCases[] = {
      {&xs, 0, 0.5f, 1, 0, 0},       // no points: 0, 0
      {&emptyXs, 0, 0.5f, 1, 0, 0},  // also with empty arrays
      {&xs, 1, 0.7f, 1, 10, -10},    // the first point
      {&xs, 2, 0.5f, 1, 15, -1},     // the midpoint, truncated toward zero (-1.5)
      {&xs, 2, 0.0f, 1, 10, -10},
      {&xs, 2, 1.0f, 1, 20, 7},
      {&xs, 3, 0.5f, 1, 22, 1},  // 10/4 + 20/2 + 40/4, -10/4 + 7/2 + 0
      {&xs, 4, 1.0f, 1, 100, 3},
      {&shortXs, 2, 0.5f, 0, 111, 111},  // shorter than count: false, untouched
      {&xs, 5, 0.5f, 0, 111, 111},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " t " << c.t);
    // Preset to a value that no successful row expects, so a write to the outputs on failure would
    // show.
    int32_t x = 111, y = 111;
    EXPECT_EQ(Call(24, {Array(*c.xs), Array(ys), Int(c.count), Float(c.t), Ref(&x), Ref(&y)}),
              c.result);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  // A missing element: false, untouched.
  xs.missing = 1;
  int32_t x = 111, y = 111;
  // xs still reports four elements, so the length is sufficient for three points; the failure
  // comes from GetAt(1) answering null.
  EXPECT_EQ(Call(24, {Array(xs), Array(ys), Int(3), Float(0.5f), Ref(&x), Ref(&y)}), 0u);
  EXPECT_EQ(x, 111);
}

TEST_F(MathLibraryTest, BezierCurveAboveThirteenPoints) {
  // 32-bit factorials overflow from 13! on; with the coefficient in double, 30
  // points on a line stay on it: the curve of xs = 0, 10, ... 290 at t is 290 t.
  std::vector<int32_t> line, flat(30, 5);
  // Points at equal steps on a line give a curve that is linear in t: 29 steps of 10 make 290 t.
  // The constant ys must stay at 5 for any t.
  for (int32_t i = 0; i < 30; ++i) line.push_back(10 * i);
  FakeIntArray xs(line), ys(flat);
  for (const float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    int32_t x = 111, y = 111;
    EXPECT_EQ(Call(24, {Array(xs), Array(ys), Int(30), Float(t), Ref(&x), Ref(&y)}), 1u);
    // The tolerance of 1 covers truncation and float rounding: at t = 0.25 the exact value is
    // 72.5, which truncates to 72.
    EXPECT_NEAR(x, 290 * t, 1) << t;
    EXPECT_NEAR(y, 5, 1) << t;
  }
  // The weights of one degree add up to 1 for every t. Degree 29 belongs to the 30 points used
  // above.
  float sum = 0;
  for (int32_t i = 0; i < 30; ++i) sum += libs::BernsteinWeight(29, i, 0.3f);
  EXPECT_NEAR(sum, 1.0f, 1e-5f);
  // The weight is 20 over 10, which is 184756, times 0.5^20, which is 1 / 1048576: about 0.176.
  EXPECT_FLOAT_EQ(libs::BernsteinWeight(20, 10, 0.5f), 184756.0f / 1048576.0f);
  // Degree 0 is the curve with a single point, whose weight must be exactly 1 whatever t is.
  EXPECT_EQ(libs::BernsteinWeight(0, 0, 0.3f), 1.0f);
}

}  // namespace
