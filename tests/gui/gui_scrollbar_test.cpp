// The scroll bars: functions 138 to 199 with real argument blocks (both axes from one
// table, 31 numbers apart), the position kept as a float ratio and read back in
// units, the derived CG names, and the record both bars share; then the view on the
// parts engine: its four children laid out along either axis, and the children's
// events turned into the bar's messages, listener calls and position changes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/messages.h"
#include "common/string_wrapper.h"
#include "gui/base/view_base.h"
#include "gui/controls/scrollbar_model.h"
#include "gui/controls/scrollbar_view.h"
#include "gui/gui_engine.h"
#include "gui/gui_engine_library.h"
#include "gui/message_texts.h"
#include "tests/gui/gui_button_label_support.h"
#include "tests/gui/gui_model_test_support.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"

namespace guiengine {
namespace gui_scrollbar_test {
namespace {

// Drives the scroll bars at two levels. The model tests send function numbers through the engine's
// dispatcher as a script would, adding an offset within a group to the first number of the
// vertical or horizontal bar, then look at the model behind the number. The view tests join a bar
// to the parts world, update it, and feed child events straight into its view, comparing posted
// messages, listener calls and child geometry. Both kinds lean on the model's changed flag and on
// a clean start: the flag is cleared before a step is judged, and messages are taken before the
// next event.
constexpr uint32_t kVFirst = 138;
constexpr uint32_t kHFirst = 169;

// The group's offsets (the same for both bars).
enum : uint32_t {
  // An offset is added to kVFirst or kHFirst, so kSetScrollPos is function 138 + 21 = 159 for the
  // vertical bar and 169 + 21 = 190 for the horizontal one. The last offset, 30, ends the groups
  // at 168 and 199.
  kSetPos = 0,
  kSetZ = 1,
  kGetX = 2,
  kGetY = 3,
  kGetZ = 4,
  kSetShow = 5,
  kIsShow = 6,
  kSetCursorSound = 7,
  kSetClickSound = 8,
  kGetCursorSound = 9,
  kGetClickSound = 10,
  kSetWidth = 11,
  kSetHeight = 12,
  // First and second stand for up and down on the vertical bar, left and right on the horizontal
  // one; the values are the sizes of these buttons along the bar's axis.
  kSetFirst = 13,
  kSetSecond = 14,
  kGetWidth = 15,
  kGetHeight = 16,
  kGetFirst = 17,
  kGetSecond = 18,
  kSetTotal = 19,
  kSetView = 20,
  kSetScrollPos = 21,
  kSetMoveByButton = 22,
  kSetMoveByClick = 23,
  kGetTotal = 24,
  kGetView = 25,
  kGetScrollPos = 26,
  kGetMoveByButton = 27,
  kGetMoveByClick = 28,
  kSetCGName = 29,
  kGetCGName = 30,
};

using guimodeltest::W;

class ScrollbarModelTest : public ::testing::Test {
 protected:
  // A fresh engine for each test lets the tests reuse the same bar numbers without seeing one
  // another's models. The fatal assertion skips the test body when there is no engine to dispatch
  // to.
  void SetUp() override { ASSERT_TRUE(CreateGUIEngine()); }
  void TearDown() override { DestroyGUIEngine(); }

  // One function of the bar whose group starts at `first`; the result word.
  static int32_t Call(uint32_t first, uint32_t offset, std::vector<uintptr_t> words) {
    // Arguments are copied to the front of the block in script order. The count is not compared
    // with the block's capacity, so a caller must keep the list within it.
    trov3vm::HLLArgumentBlock block;
    for (size_t i = 0; i < words.size(); ++i) block.words[i] = words[i];
    uintptr_t result = 0;
    const uint32_t number = first + offset;
    EXPECT_TRUE(DispatchGUIEngine(number, &block, &result)) << number;
    // The result comes back in a pointer-sized word. Narrowing to 32 unsigned bits first and then
    // reading them as signed restores negative answers such as -7.
    return static_cast<int32_t>(static_cast<uint32_t>(result));
  }
  static std::string Name(uint32_t first, int32_t number) {
    // The text starts as "untouched" so that a getter writing an empty name can be told from one
    // that writes nothing.
    common::CStringWrapper out("untouched");
    Call(first, kGetCGName, {W(number), W(&out)});
    return out.Text();
  }
  // Looks at a number without going through a bar function, and answers null when the engine has
  // no holder for it. The caller must have made the bar before using the result.
  static IGUIModel* Typed(int32_t number) {
    CGUIModel* holder = GetGUIEngine()->PeekModel(number);
    return holder != nullptr ? holder->Typed() : nullptr;
  }
  // A number without a model also reads as unchanged, so a false here does not prove that the bar
  // exists.
  static bool Changed(int32_t number) {
    return Typed(number) != nullptr && Typed(number)->IsChanged();
  }
};

TEST_F(ScrollbarModelTest, IntAndBoolPropertiesOfBothBars) {
  struct Row {
    // Used in the trace only; a slash separates the vertical bar's term from the horizontal one's.
    const char* name;
    uint32_t set, get;
    int32_t vertical, horizontal;  // the defaults
  };
  const Row kRows[] = {
      {"Z", kSetZ, kGetZ, 0, 0},
      {"Show", kSetShow, kIsShow, 1, 1},
      {"OnCursorSound", kSetCursorSound, kGetCursorSound, 0, 0},
      {"ClickSound", kSetClickSound, kGetClickSound, 0, 0},
      {"Width", kSetWidth, kGetWidth, 24, 256},
      {"Height", kSetHeight, kGetHeight, 256, 24},
      {"Up/LeftButton", kSetFirst, kGetFirst, 24, 24},
      {"Down/RightButton", kSetSecond, kGetSecond, 24, 24},
      {"TotalSize", kSetTotal, kGetTotal, 100, 100},
      {"ViewSize", kSetView, kGetView, 1, 1},
      {"MoveSizeByButton", kSetMoveByButton, kGetMoveByButton, 1, 1},
      {"MoveSizeByClick", kSetMoveByClick, kGetMoveByClick, 5, 5},
  };
  // Every row takes a number of its own, in both passes. With a shared bar, the changed flag left
  // by one property would spoil the equal-value check of the next.
  int32_t number = 10;
  for (uint32_t first : {kVFirst, kHFirst}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(row.name) + (first == kVFirst ? " vertical" : " horizontal"));
      // Show is the one property here that is read back as 0 or 1, so it needs its own second
      // value and an extra check.
      const bool isBool = row.set == kSetShow;
      const int32_t initial = first == kVFirst ? row.vertical : row.horizontal;
      // The getter is the first call for this number: it makes the bar with its defaults, which is
      // why Typed can be used right after it.
      EXPECT_EQ(Call(first, row.get, {W(number)}), initial);
      EXPECT_EQ(Typed(number)->GetType(), first == kVFirst ? kVScrollbar : kHScrollbar);
      Call(first, row.set, {W(number), W(initial)});
      EXPECT_FALSE(Changed(number)) << "an equal value";
      // Nothing is clamped; a bool's true may be any non-zero word.
      const int32_t other = isBool ? 0 : -7;
      Call(first, row.set, {W(number), W(other)});
      EXPECT_TRUE(Changed(number));
      EXPECT_EQ(Call(first, row.get, {W(number)}), other);
      if (isBool) {
        // The word 2 must read back as 1: the setter keeps the truth of the word and not the word.
        Call(first, row.set, {W(number), W(2)});
        EXPECT_EQ(Call(first, row.get, {W(number)}), 1);
      }
      // Numbers 0 and below keep nothing and answer 0.
      const size_t holders = GetGUIEngine()->Models().size();
      Call(first, row.set, {W(0), W(other)});
      Call(first, row.set, {W(-3), W(other)});
      EXPECT_EQ(Call(first, row.get, {W(0)}), 0);
      EXPECT_EQ(GetGUIEngine()->Models().size(), holders);
      ++number;
    }
  }
}

TEST_F(ScrollbarModelTest, PositionIsStoredWhenEitherValueDiffersAndTheOtherBarIsReplaced) {
  for (uint32_t first : {kVFirst, kHFirst}) {
    SCOPED_TRACE(first);
    // Zero for both coordinates equals a new bar's position and must not mark it. In the second
    // pass this also proves the replacement: had the vertical bar's y of -9 been kept, the call
    // would count as a change.
    Call(first, kSetPos, {W(3), W(0), W(0)});
    EXPECT_FALSE(Changed(3));
    // Only y differs now, so a setter that compared x alone would miss it.
    Call(first, kSetPos, {W(3), W(0), W(-9)});
    EXPECT_TRUE(Changed(3));
    EXPECT_EQ(Call(first, kGetX, {W(3)}), 0);
    EXPECT_EQ(Call(first, kGetY, {W(3)}), -9);
  }
  // The horizontal calls replaced the vertical bar by a fresh one; back again, too.
  EXPECT_EQ(Call(kVFirst, kGetY, {W(3)}), 0);
  EXPECT_EQ(Typed(3)->GetType(), kVScrollbar);
}

TEST_F(ScrollbarModelTest, ScrollPositionIsAFloatRatioReadBackInUnits) {
  struct Step {
    uint32_t offset;
    // The argument of the step's function, which may be a scroll position, a total size or a view
    // size.
    int32_t value;
    // For the default total 100 and view 1 the range is 99. Setting 50 stores 50 / 99 as a float,
    // whose product with 99 falls just below 50 and is truncated to 49; 7 reads back as 6 in the
    // same way, while 33 survives. A stored third gives 66 once the total is 199, as the range is
    // then 198.
    int32_t readBack;  // the units after the step
    // The flag follows the stored ratio and not the units read. With total and view both 100 the
    // range is 0 and the units stay 0, yet setting 0 moves the ratio to 1 and marks the model; a
    // later total of 150 makes that end visible as 50.
    bool changed;      // whether the step marked the model
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } kCases[] = {
      {"range 99",
       {{kSetScrollPos, 50, 49, true},
        {kSetScrollPos, 150, 99, true},
        {kSetScrollPos, -5, 0, true},
        {kSetScrollPos, 33, 33, true},
        {kSetScrollPos, 33, 33, false},
        {kSetScrollPos, 7, 6, true}}},
      {"the ratio stays when the range grows",
       {{kSetScrollPos, 33, 33, true}, {kSetTotal, 199, 66, true}}},
      {"no range: 0 or more is the end",
       {{kSetTotal, 100, 0, false},
        {kSetView, 100, 0, true},
        {kSetScrollPos, 0, 0, true},
        {kSetTotal, 150, 50, true}}},
      {"no range: below 0 is the start",
       {{kSetView, 100, 0, true},
        {kSetScrollPos, 5, 0, true},
        {kSetScrollPos, -1, 0, true},
        {kSetTotal, 150, 0, true}}},
      {"view above total", {{kSetView, 300, 0, true}, {kSetScrollPos, 40, 0, true}}},
      {"extremes do not overflow",
       {{kSetTotal, INT32_MAX, 0, true},
        {kSetView, INT32_MIN, 0, true},
        {kSetScrollPos, INT32_MAX, INT32_MAX, true}}},
  };
  // Each case gets a new bar, as its first step counts on the default sizes and a ratio of 0. The
  // steps inside a case build on one another and cannot be reordered.
  int32_t number = 1;
  for (uint32_t first : {kVFirst, kHFirst}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (first == kVFirst ? " vertical" : " horizontal"));
      int at = 0;
      for (const Step& step : c.steps) {
        SCOPED_TRACE(at++);
        // Read for its side effect: on the first step it makes the bar, without which Typed would
        // answer null on the next line.
        Call(first, kGetScrollPos, {W(number)});
        // Cleared before each step, so the flag checked below comes from that step alone.
        Typed(number)->SetChanged(false);
        Call(first, step.offset, {W(number), W(step.value)});
        EXPECT_EQ(Changed(number), step.changed);
        EXPECT_EQ(Call(first, kGetScrollPos, {W(number)}), step.readBack);
      }
      ++number;
    }
  }
  EXPECT_EQ(Call(kVFirst, kGetScrollPos, {W(0)}), 0);
}

TEST_F(ScrollbarModelTest, ScrollbarSetPositionKeepsTheRatioWithinZeroToOne) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  const struct {
    // NaN is stored as the end, 1, and negative zero as positive zero.
    float in, stored;
  } kCases[] = {{0.25f, 0.25f}, {2.0f, 1.0f},  {-1.0f, 0.0f}, {kNaN, 1.0f},
                {kInf, 1.0f},   {-kInf, 0.0f}, {1.0f, 1.0f},  {-0.0f, 0.0f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    auto* model = new CGUIHScrollbarModel(1);
    // A start of 0.5 is none of the stored values in the table, so the first call has to report a
    // change in every case.
    model->position = 0.5f;
    EXPECT_TRUE(ScrollbarSetPosition(*model, c.in));
    // Compared by bits, because -0.0f == 0.0f holds and would hide a kept negative zero.
    EXPECT_EQ(std::bit_cast<uint32_t>(model->position), std::bit_cast<uint32_t>(c.stored));
    EXPECT_TRUE(model->IsChanged());
    model->SetChanged(false);
    // Setting the value already stored must neither report a change nor mark the model, or views
    // would lay themselves out again for nothing.
    EXPECT_FALSE(ScrollbarSetPosition(*model, c.stored));
    EXPECT_FALSE(model->IsChanged());
    model->Release();
  }
}

TEST_F(ScrollbarModelTest, TruncationOfTheFloatProducts) {
  const struct {
    // The fraction is dropped toward zero, so -2.7 gives -2 and not -3. Values beyond int32 stop
    // at its limits and NaN gives 0, since a plain cast of these is undefined in C++. 2147483648
    // is the first float above INT32_MAX and must already stop there.
    float in;
    int32_t out;
  } kCases[] = {{49.99999f, 49},
                {-2.7f, -2},
                {3e9f, INT32_MAX},
                {-3e9f, INT32_MIN},
                {2147483648.0f, INT32_MAX},
                {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : kCases) EXPECT_EQ(TruncToInt32(c.in), c.out) << c.in;
}

// The views scroll by whole units: every unit of every range up to 2000 (and the
// ranges of long lists) reads back as itself, where the plain ratio reads one less
// for 7 of 23; the ratio stays within 0 to 1 and out-of-range units stop at the ends.
TEST(ScrollbarScrollToUnits, EveryUnitReadsBackAsItself) {
  CGUIVScrollbarModel& bar = *new CGUIVScrollbarModel(1);
  // Total 27 less view 4 leaves the range of 23 in which 7 is read back as 6.
  bar.totalSize = 23 + 4;
  bar.viewSize = 4;
  bar.SetScrollPosUnits(7);
  EXPECT_EQ(bar.GetScrollPosUnits(), 6) << "the script's setter keeps the plain ratio";
  std::vector<int64_t> ranges;
  for (int64_t r = 0; r <= 2000; ++r) ranges.push_back(r);
  // The last two ranges pass 16 bits or come close to it; they are the ones sampled by the wider
  // step below.
  for (int64_t r : {9991, 9999, 10000, 65535, 1 << 20}) ranges.push_back(r);
  int64_t misses = 0;
  for (const int64_t range : ranges) {
    // The view stays at 9 and the total is 9 more than wanted, so the difference is exactly the
    // range under test, down to a range of 0.
    bar.totalSize = static_cast<int32_t>(range + 9);
    bar.viewSize = 9;
    // Ranges above 20000 are sampled at every 97th unit, the shorter ones unit by unit. Sampling
    // skips the last unit of both long ranges, but the call with range + 5 below still checks that
    // end.
    const int64_t step = range > 20000 ? 97 : 1;
    for (int64_t unit = 0; unit <= range; unit += step) {
      bar.ScrollToUnits(unit);
      // The comparison adds 0 or 1 to the count. One check at the end stands for some two million
      // units, where a failure line for each would drown the output.
      misses += bar.GetScrollPosUnits() != unit || bar.position < 0.0f || bar.position > 1.0f;
    }
    // Five past the end must land on the range itself, which for a range of 0 is unit 0.
    bar.ScrollToUnits(range + 5);
    misses += bar.GetScrollPosUnits() != range;
    bar.ScrollToUnits(-5);
    misses += bar.GetScrollPosUnits() != 0;
  }
  EXPECT_EQ(misses, 0);
  bar.Release();
}

TEST_F(ScrollbarModelTest, CGNamesDeriveTheFourChildNames) {
  namespace m = messages::gui;
  const struct {
    uint32_t first;
    // In the order of the model's cgChildren: first button, second button, bar, background. The
    // comparison is by position, so the order matters.
    std::vector<const char*> suffixes;
  } kCases[] = {
      {kVFirst, {m::kSuffixUpButton, m::kSuffixDownButton, m::kSuffixBar, m::kSuffixBackground}},
      {kHFirst, {m::kSuffixLeftButton, m::kSuffixRightButton, m::kSuffixBar, m::kSuffixBackground}},
  };
  const common::CStringWrapper empty(""), name("sb");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.first);
    // The group's first function number doubles as the bar number, which keeps the two passes on
    // separate bars.
    const int32_t number = static_cast<int32_t>(c.first);
    // Reads the names afresh at each use and copies them out, so both model types end up in one
    // comparable vector. It can run only after a call has made the bar, since Typed is not
    // checked.
    const auto children = [&]() {
      std::vector<std::string> names;
      if (c.first == kVFirst)
        for (const std::string& n : static_cast<CGUIVScrollbarModel*>(Typed(number))->cgChildren)
          names.push_back(n);
      else
        for (const std::string& n : static_cast<CGUIHScrollbarModel*>(Typed(number))->cgChildren)
          names.push_back(n);
      return names;
    };
    // A new bar's name is already empty, so nothing is derived and the four child names stay empty
    // too.
    Call(c.first, kSetCGName, {W(number), W(&empty)});
    EXPECT_FALSE(Changed(number)) << "the empty name on a new bar";
    EXPECT_EQ(children(), std::vector<std::string>(4));
    Call(c.first, kSetCGName, {W(number), W(&name)});
    EXPECT_TRUE(Changed(number));
    std::vector<std::string> want, bare;
    for (const char* suffix : c.suffixes) {
      want.push_back(std::string("sb") + suffix);
      // The names expected later from an empty base name: the suffix alone.
      bare.push_back(suffix);
    }
    EXPECT_EQ(children(), want);
    EXPECT_EQ(Name(c.first, number), "sb");
    Typed(number)->SetChanged(false);
    Call(c.first, kSetCGName, {W(number), W(&name)});
    EXPECT_FALSE(Changed(number)) << "the same name again";
    // Unlike on the new bar, the empty text now differs from "sb", so the derivation runs and
    // leaves the bare suffixes. An empty name can thus go with two different sets of child names,
    // depending on what was set before.
    Call(c.first, kSetCGName, {W(number), W(&empty)});
    EXPECT_EQ(children(), bare);
    EXPECT_EQ(Name(c.first, number), "");
    // Number 0 writes the empty text; a null string does nothing and makes nothing.
    EXPECT_EQ(Name(c.first, 0), "");
    const size_t holders = GetGUIEngine()->Models().size();
    // The next number is used because it has no bar yet; a call that made one before looking at
    // the null string would raise the holder count.
    Call(c.first, kSetCGName, {W(number + 1), W(nullptr)});
    Call(c.first, kGetCGName, {W(number + 1), W(nullptr)});
    EXPECT_EQ(GetGUIEngine()->Models().size(), holders);
  }
}

using guimodeltest::Record;

// Runs the same checks on either model type, relying on the two sharing field names and record
// layout. It returns void because the fatal assertions inside require that.
template <class Model>
void CheckRecordRoundTrip() {
  // The numbers 5 and 6 differ on purpose for the check: both models must give the same bytes, so
  // the number is no part of the record.
  auto* saved = new Model(5);
  saved->SetDelegateIndex(3);
  // From here the fields get values that differ from one another wherever a swapped pair would
  // otherwise go unnoticed; total and view keep their defaults so that 33 reads back exactly.
  saved->SetPos(-4, 9);
  saved->z = 2;
  saved->show = false;
  saved->cursorSoundNumber = 11;
  saved->clickSoundNumber = 12;
  saved->width = 30;
  saved->height = 300;
  saved->firstButtonSize = 20;
  saved->secondButtonSize = 21;
  saved->totalSize = 100;
  saved->viewSize = 1;
  saved->SetScrollPosUnits(33);  // a ratio that is no short decimal
  saved->moveSizeByButton = 7;
  saved->moveSizeByClick = 8;
  saved->SetCGName("bar");
  // With the sizes below this is 16 + 1 + 32 + 4 + 8 + 4 = 65 bytes.
  const std::vector<uint8_t> bytes = Record(*saved);
  // 4 ints, the show byte, 8 ints, the float, 2 ints, "bar" and its 0.
  EXPECT_EQ(bytes.size(), 4u * 4 + 1 + 8 * 4 + 4 + 2 * 4 + 4);

  auto* loaded = new Model(6);
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  ASSERT_TRUE(loaded->Load(cursor));
  // A load that stopped early would leave bytes here and shift whatever follows the record in a
  // longer image.
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_TRUE(loaded->IsChanged());
  // Saving the loaded model again compares every recorded field at once, including those not
  // checked by name.
  EXPECT_EQ(Record(*loaded), bytes);
  EXPECT_EQ(std::bit_cast<uint32_t>(loaded->position), std::bit_cast<uint32_t>(saved->position));
  EXPECT_EQ(loaded->GetScrollPosUnits(), 33);
  EXPECT_EQ(loaded->GetDelegateIndex(), 3);
  // The record's size leaves room for the base name only, so these names must be derived again
  // while loading.
  for (int i = 0; i < Model::kChildCount; ++i)
    EXPECT_EQ(loaded->cgChildren[i], saved->cgChildren[i]);

  // A record cut anywhere fails.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    auto* partial = new Model(7);
    common::FileImageCursor shortCursor = common::FileImageCursor::Over(bytes.data(), cut);
    EXPECT_FALSE(partial->Load(shortCursor)) << cut;
    partial->Release();
  }

  // A ratio from elsewhere is clamped as a scrolled one; NaN is the end.
  const size_t ratioAt = 4 * 4 + 1 + 8 * 4;
  const struct {
    float written, read;
  } kRatios[] = {{std::numeric_limits<float>::quiet_NaN(), 1.0f}, {7.5f, 1.0f}, {-0.5f, 0.0f}};
  for (const auto& r : kRatios) {
    std::vector<uint8_t> odd = bytes;
    const uint32_t bits = std::bit_cast<uint32_t>(r.written);
    // Writes the float's bits lowest byte first, in place, leaving the rest of the record valid so
    // that only the ratio is odd.
    for (int i = 0; i < 4; ++i) odd[ratioAt + i] = static_cast<uint8_t>(bits >> (8 * i));
    common::FileImageCursor oddCursor = common::FileImageCursor::Over(odd);
    ASSERT_TRUE(loaded->Load(oddCursor));
    EXPECT_EQ(loaded->position, r.read) << r.written;
  }
  saved->Release();
  loaded->Release();
}

TEST_F(ScrollbarModelTest, RecordRoundTripOfBothBars) {
  CheckRecordRoundTrip<CGUIVScrollbarModel>();
  CheckRecordRoundTrip<CGUIHScrollbarModel>();
}

// Every call a listener of the bar's model hears, as "Slot number args".
class Recorder final : public IEvent {
 public:
  // The overrides add no logic: each notes its slot's name, the number it was given and its
  // arguments in order, so a test sees which number the bar passes on.
  void OnCursorIn(int32_t n, int32_t x, int32_t y) override { Add("CursorIn", n, {x, y}); }
  void OnCursorMove(int32_t n, int32_t x, int32_t y) override { Add("CursorMove", n, {x, y}); }
  void OnCursorOut(int32_t n, int32_t x, int32_t y) override { Add("CursorOut", n, {x, y}); }
  void OnWheel(int32_t n, int32_t f, int32_t b) override { Add("Wheel", n, {f, b}); }
  void OnClick(int32_t n, int32_t x, int32_t y) override { Add("Click", n, {x, y}); }
  void OnCursorStay(int32_t n, int32_t x, int32_t y, int32_t ms) override {
    Add("CursorStay", n, {x, y, ms});
  }
  void OnDragBegin(int32_t n) override { Add("DragBegin", n, {}); }
  void OnDrag(int32_t n, int32_t x, int32_t y) override { Add("Drag", n, {x, y}); }
  void OnDragEnd(int32_t n) override { Add("DragEnd", n, {}); }
  void OnDragEnter(int32_t n, int32_t d) override { Add("DragEnter", n, {d}); }
  void OnDrop(int32_t n, int32_t d) override { Add("Drop", n, {d}); }
  void OnDragLeave(int32_t n, int32_t d) override { Add("DragLeave", n, {d}); }
  void OnKeyDown(int32_t n, int32_t k) override { Add("KeyDown", n, {k}); }
  void OnKeyHold(int32_t n, int32_t k) override { Add("KeyHold", n, {k}); }
  void OnKeyRepeat(int32_t n, int32_t k) override { Add("KeyRepeat", n, {k}); }
  void OnKeyUp(int32_t n, int32_t k) override { Add("KeyUp", n, {k}); }
  void OnFocusIn(int32_t n) override { Add("FocusIn", n, {}); }
  void OnFocusOut(int32_t n) override { Add("FocusOut", n, {}); }
  void OnReserved(int32_t n, int32_t v) override { Add("Reserved", n, {v}); }

  // Hands over the calls so far and leaves the list empty, so each comparison covers only what
  // came since the last one.
  std::vector<std::string> Take() { return std::exchange(calls_, {}); }

 private:
  // Joins the parts with single spaces: slot CursorStay, number 9 and arguments 0, 0, 150 become
  // "CursorStay 9 0 0 150". Slots without arguments end after the number.
  void Add(const char* slot, int32_t number, std::initializer_list<int32_t> args) {
    std::string line = common::FormatString("%s %d", slot, number);
    for (int32_t a : args) line += common::FormatString(" %d", a);
    calls_.push_back(line);
  }
  std::vector<std::string> calls_;
};

using Lines = std::vector<std::string>;

// The view on the parts tests' world, which has no input device: the cursor reads
// (0, 0) there.
class ScrollbarViewTest : public guibuttonlabel::ButtonLabelTest {
 protected:
  // Gives the bar of this number, making it on first use; the tests set up its fields through the
  // reference before showing it.
  template <class Model>
  static Model& Bar(int32_t number) {
    return *GUI().TypedModel<Model>(number);
  }
  // The cast checks that the number's view is the scroll bar view for this axis. The tests call it
  // only once the bar has been joined and updated.
  template <class Model>
  static CGUIScrollbarView<Model::kType>& ViewOf(int32_t number) {
    auto* view = dynamic_cast<CGUIScrollbarView<Model::kType>*>(View(number));
    EXPECT_NE(view, nullptr);
    return *view;
  }
  // Joins the bar and updates it once; the messages of that update are dropped.
  template <class Model>
  static CGUIScrollbarView<Model::kType>& Show(int32_t number) {
    // The order matters: joining puts the bar into the engine's view, the update builds and lays
    // out its children, and only then are the start messages there to be dropped.
    GUI().Join(number);
    GUI().UpdateView(16);
    TakeMessages();
    return ViewOf<Model>(number);
  }
  // A child's model in short: "x y wxh z<Z> show enable drag" for the buttons,
  // "x y wxh z<Z> show mul<R>" for the background.
  template <int32_t Type>
  static Lines Children(const CGUIScrollbarView<Type>& view) {
    using M = CGUIScrollbarModel<Type>;
    Lines lines;
    // Counts from the first button to the bar, relying on the enum keeping those three together in
    // that order. Index 2 of the result is therefore the movable bar, which later tests read
    // directly.
    for (int i = M::kFirstButton; i <= M::kBar; ++i) {
      const auto* b = static_cast<CGUIButtonModel*>(
          view.ChildModel(static_cast<typename M::Child>(i))->Typed());
      lines.push_back(common::FormatString("%d %d %dx%d z%d %d %d %d", b->x, b->y, b->width,
                                           b->height, b->z, b->show, b->enable, b->drag));
    }
    // The background is a CG box and no button, so it has its own cast and its own line, the
    // fourth.
    const auto* g = static_cast<CGUICGBoxModel*>(view.ChildModel(M::kBackground)->Typed());
    lines.push_back(common::FormatString("%d %d %dx%d z%d %d mul%d", g->x, g->y, g->width,
                                         g->height, g->z, g->show, g->mulR));
    return lines;
  }
};

TEST_F(ScrollbarViewTest, ChildrenAreLaidOutAlongEitherAxis) {
  const struct {
    const char* name;
    bool vertical;
    // Gets both bars, though a case fills in only the one it shows, so that a single table serves
    // both axes.
    void (*setup)(CGUIVScrollbarModel&, CGUIHScrollbarModel&);
    // With length 256 and buttons of 24 the track is 208. A view of 1 in 100 would give a bar of
    // 2, so the minimum 16 applies and 192 are left to travel: the end is at 24 + 192 = 216. For a
    // view of 20 the bar is 41 of 41.6 and the travel 167; half of it, cut to 83, puts the bar at
    // 107. The bar's z is one above the control's.
    Lines children;  // up/left, down/right, bar, background
    // Differs from the length set only in the last case: 40 grows to 24 + 24 + 16 = 64, which is
    // written back to the model.
    int32_t length;  // the bar's height or width after the layout
  } kCases[] = {
      {"vertical defaults at 5, 7",
       true,
       [](CGUIVScrollbarModel& v, CGUIHScrollbarModel&) {
         v.SetPos(5, 7);
         v.z = 2;
       },
       {"5 7 24x24 z2 1 1 0", "5 239 24x24 z2 1 1 0", "5 31 24x16 z3 1 1 1",
        "5 31 24x208 z2 1 mul200"},
       256},
      {"vertical at the end: the bar 216 below the top",
       true,
       [](CGUIVScrollbarModel& v, CGUIHScrollbarModel&) { v.SetScrollPosUnits(99); },
       {"0 0 24x24 z0 1 1 0", "0 232 24x24 z0 1 1 0", "0 216 24x16 z1 1 1 1",
        "0 24 24x208 z0 1 mul200"},
       256},
      {"horizontal, total 100, view 20, ratio 0.5: thumb 41 at x + 107",
       false,
       [](CGUIVScrollbarModel&, CGUIHScrollbarModel& h) {
         h.SetPos(0, 3);
         h.viewSize = 20;
         h.SetScrollPosUnits(40);
       },
       {"0 3 24x24 z0 1 1 0", "232 3 24x24 z0 1 1 0", "107 3 41x24 z1 1 1 1",
        "24 3 208x24 z0 1 mul200"},
       256},
      {"no range: no bar, arrows disabled",
       true,
       [](CGUIVScrollbarModel& v, CGUIHScrollbarModel&) { v.viewSize = 100; },
       {"0 0 24x24 z0 1 0 0", "0 232 24x24 z0 1 0 0", "0 24 24x0 z1 0 1 1",
        "0 24 24x208 z0 1 mul200"},
       256},
      {"a total of 0 with a range: no bar and no division by 0",
       false,
       [](CGUIVScrollbarModel&, CGUIHScrollbarModel& h) {
         h.totalSize = 0;
         h.viewSize = -5;
       },
       {"0 0 24x24 z0 1 1 0", "232 0 24x24 z0 1 1 0", "24 0 0x24 z1 1 1 1",
        "24 0 208x24 z0 1 mul200"},
       256},
      {"a hidden control hides its bar too",
       true,
       [](CGUIVScrollbarModel& v, CGUIHScrollbarModel&) { v.show = false; },
       {"0 0 24x24 z0 0 1 0", "0 232 24x24 z0 0 1 0", "0 24 24x16 z1 0 1 1",
        "0 24 24x208 z0 0 mul200"},
       256},
      {"too short: grows to both buttons and the bar",
       true,
       [](CGUIVScrollbarModel& v, CGUIHScrollbarModel&) { v.height = 40; },
       {"0 0 24x24 z0 1 1 0", "0 40 24x24 z0 1 1 0", "0 24 24x16 z1 1 1 1",
        "0 24 24x16 z0 1 mul200"},
       64},
  };
  int32_t number = 100;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ++number;
    auto& v = Bar<CGUIVScrollbarModel>(number);
    // Both bars exist in each case, 1000 apart so that their numbers never meet.
    auto& h = Bar<CGUIHScrollbarModel>(number + 1000);
    c.setup(v, h);
    if (c.vertical) {
      auto& view = Show<CGUIVScrollbarModel>(number);
      EXPECT_EQ(Children(view), c.children);
      EXPECT_EQ(v.height, c.length);
      // The layout may write a grown length into the model; that must not leave it marked, or the
      // next update would lay it out again.
      EXPECT_FALSE(v.IsChanged());
    } else {
      auto& view = Show<CGUIHScrollbarModel>(number + 1000);
      EXPECT_EQ(Children(view), c.children);
      EXPECT_EQ(h.width, c.length);
    }
  }
}

TEST_F(ScrollbarViewTest, BarAndBackgroundCGsReplaceTheDrawnOnes) {
  namespace m = messages::gui;
  const std::string bar = std::string("sb") + m::kSuffixBar;
  const std::string background = std::string("sb") + m::kSuffixBackground;
  // Made 6 wide and 5 high so that the two axes give different lengths. The CGs must be in the
  // archive before the bars are shown, as the layout takes the bar's length from them.
  ArchiveCGs({bar + m::kSuffixNormal, background}, 6, 5);
  auto& v = Bar<CGUIVScrollbarModel>(1);
  auto& h = Bar<CGUIHScrollbarModel>(2);
  v.SetCGName("sb");
  h.SetCGName("sb");
  auto& vView = Show<CGUIVScrollbarModel>(1);
  auto& hView = Show<CGUIHScrollbarModel>(2);
  // The CG's height or width, below the drawn bar's minimum.
  EXPECT_EQ(vView.BarLength(), 5);
  EXPECT_EQ(hView.BarLength(), 6);
  // Only the length along the axis comes from the CG; across it the bar keeps the control's width
  // of 24.
  EXPECT_EQ(Children(vView)[2], "0 24 24x5 z1 1 1 1");
  const auto* up =
      static_cast<CGUIButtonModel*>(vView.ChildModel(CGUIVScrollbarModel::kFirstButton)->Typed());
  // The button gets its derived name even though the archive was given no CG for it.
  EXPECT_EQ(up->cgName, std::string("sb") + m::kSuffixUpButton);
  const auto* box =
      static_cast<CGUICGBoxModel*>(vView.ChildModel(CGUIVScrollbarModel::kBackground)->Typed());
  EXPECT_EQ(box->cgName, background);
  // The drawn background is dimmed to 200, as in the layout test; one with a CG keeps its full
  // colour.
  EXPECT_EQ(box->mulR, 255);
}

TEST_F(ScrollbarViewTest, FirstUpdateRealisesTheChildrenThenTheBarAndLeaveTakesTheirParts) {
  Bar<CGUIVScrollbarModel>(7);
  // A delegate other than the default shows up in the message, whose text is type, bar number,
  // delegate, then the arguments after the colon.
  GUI().SetDelegateIndex(7, 3);
  GUI().Join(7);
  GUI().UpdateView(16);
  // The children are built too, but only the bar speaks: their numbers are private.
  EXPECT_EQ(TakeMessages(), Lines{"20 7 3:"});
  // Building is reported once; an update with nothing changed stays silent.
  GUI().UpdateView(16);
  EXPECT_EQ(TakeMessages(), Lines{});

  auto& view = ViewOf<CGUIVScrollbarModel>(7);
  std::vector<int32_t> parts;
  for (int i = CGUIVScrollbarModel::kFirstButton; i <= CGUIVScrollbarModel::kBar; ++i) {
    auto* child =
        dynamic_cast<CGUIViewBase*>(view.ChildView(CGUIVScrollbarModel::Child(i))->Typed());
    ASSERT_NE(child, nullptr);
    const auto& listeners = child->Model()->Listeners();
    // The bar's view must be registered with every button child, since that is the way their
    // events reach it.
    EXPECT_NE(std::find(listeners.begin(), listeners.end(), view.AsEvent()), listeners.end());
    // The part numbers are noted while the children still exist, as they are needed after Leave to
    // show that the parts are gone.
    parts.push_back(child->Parts()[0]);
    EXPECT_TRUE(List().IsExistParts(parts.back()));
  }
  // The up button's plain looks are drawn.
  EXPECT_EQ(
      static_cast<CGUIButtonModel*>(view.ChildModel(CGUIVScrollbarModel::kFirstButton)->Typed())
          ->looks[0]
          ->IsChanged(),
      false);
  GUI().Leave(7);
  for (int32_t part : parts) EXPECT_FALSE(List().IsExistParts(part)) << part;
}

TEST_F(ScrollbarViewTest, ChildEventsBecomeTheBarsMessagesAndListenerCalls) {
  Bar<CGUIHScrollbarModel>(5);
  auto& view = Show<CGUIHScrollbarModel>(5);
  Recorder recorder;
  Bar<CGUIHScrollbarModel>(5).AddListener(&recorder);
  const struct {
    // A function pointer, so the lambdas capture nothing and each call names its child itself: 1
    // and 2 are the arrows, 3 the bar, 4 the background.
    void (*event)(IEvent&);
    // In both lists the child's number has been replaced by the bar's own, 5. A position change
    // adds message 19 and a Reserved call, both carrying the new units and both after the key
    // event that caused them.
    Lines messages, heard;
  } kCases[] = {
      {[](IEvent& e) { e.OnCursorMove(1, 3, 4); }, {"2 5 -1: 3 4"}, {"CursorMove 5 3 4"}},
      {[](IEvent& e) { e.OnWheel(4, 1, 0); }, {"4 5 -1: 1 0"}, {"Wheel 5 1 0"}},
      {[](IEvent& e) { e.OnClick(2, 5, 6); }, {"5 5 -1: 5 6"}, {"Click 5 5 6"}},
      {[](IEvent& e) { e.OnDragEnter(4, 9); }, {"14 5 -1: 9"}, {"DragEnter 5 9"}},
      {[](IEvent& e) { e.OnDrop(4, 9); }, {"15 5 -1: 9"}, {"Drop 5 9"}},
      {[](IEvent& e) { e.OnDragLeave(4, 9); }, {"16 5 -1: 9"}, {"DragLeave 5 9"}},
      {[](IEvent& e) { e.OnKeyDown(1, 1); }, {"7 5 -1: 1"}, {"KeyDown 5 1"}},
      {[](IEvent& e) { e.OnKeyHold(1, 1); }, {"8 5 -1: 1"}, {"KeyHold 5 1"}},
      {[](IEvent& e) { e.OnKeyUp(2, 1); }, {"10 5 -1: 1"}, {"KeyUp 5 1"}},
      // The arrows step by the move size over the range; key 2 and the bar do not.
      {[](IEvent& e) { e.OnKeyRepeat(2, 1); },
       {"9 5 -1: 1", "19 5 -1: 1"},
       {"KeyRepeat 5 1", "Reserved 5 1"}},
      {[](IEvent& e) { e.OnKeyRepeat(2, 2); }, {"9 5 -1: 2"}, {"KeyRepeat 5 2"}},
      {[](IEvent& e) { e.OnKeyRepeat(3, 1); }, {"9 5 -1: 1"}, {"KeyRepeat 5 1"}},
      {[](IEvent& e) { e.OnKeyRepeat(1, 1); },
       {"9 5 -1: 1", "19 5 -1: 0"},
       {"KeyRepeat 5 1", "Reserved 5 0"}},
      {[](IEvent& e) { e.OnKeyRepeat(1, 1); }, {"9 5 -1: 1"}, {"KeyRepeat 5 1"}},
      // Silent slots: the tracking speaks for them at the next update.
      {[](IEvent& e) {
         e.OnCursorIn(1, 1, 1);
         e.OnDragBegin(3);
         e.OnDragEnd(3);
         e.OnFocusIn(1);
         e.OnFocusOut(1);
         e.OnReserved(1, 1);
       },
       {},
       {}},
  };
  int at = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(at++);
    // The cases share one bar, so their order counts: the down step takes it from 0 to 1, the up
    // step back to 0, and the second up step finds it at the start and reports no position. No
    // update runs in between, which is what keeps the tracked slots silent.
    c.event(*view.AsEvent());
    EXPECT_EQ(TakeMessages(), c.messages);
    EXPECT_EQ(recorder.Take(), c.heard);
  }
  // The recorder lives on the stack while the model outlasts this scope, so it has to be taken off
  // the listener list first.
  Bar<CGUIHScrollbarModel>(5).RemoveListener(&recorder);
}

TEST_F(ScrollbarViewTest, HeldArrowStopsAtTheEndAndScriptChangesPostNothing) {
  auto& model = Bar<CGUIVScrollbarModel>(6);
  model.SetScrollPosUnits(97);
  auto& view = Show<CGUIVScrollbarModel>(6);
  Lines positions;
  // Four repeats for two free units: the last two find the ratio at 1 and must add no position
  // line.
  for (int i = 0; i < 4; ++i) {
    view.OnKeyRepeat(2, 1);
    // Each repeat also posts its own key message, so only lines of type 19 are kept.
    for (const std::string& line : TakeMessages())
      if (line.rfind("19 ", 0) == 0) positions.push_back(line);
  }
  EXPECT_EQ(positions, (Lines{"19 6 -1: 98", "19 6 -1: 99"}));
  EXPECT_EQ(model.position, 1.0f);
  // The step marked the model: the next update puts the bar at the end.
  GUI().UpdateView(16);
  EXPECT_EQ(Children(view)[2], "0 216 24x16 z1 1 1 1");
  // A change made on the model directly, as a script's call does, moves the bar at the next update
  // without telling the script about it.
  model.SetScrollPosUnits(0);
  GUI().UpdateView(16);
  EXPECT_EQ(Children(view)[2], "0 24 24x16 z1 1 1 1");
  EXPECT_EQ(TakeMessages(), Lines{});
}

TEST_F(ScrollbarViewTest, DragAndBackgroundHoldMoveTheBar) {
  // The cursor reads (0, 0): a key down on the bar at 24 leaves the offset -24.
  auto& v = Bar<CGUIVScrollbarModel>(8);
  auto& view = Show<CGUIVScrollbarModel>(8);
  // The offset is the cursor less the bar's place, 0 - 24. It is taken at key down and kept
  // through the drags below, so the bar does not jump under the cursor.
  view.OnKeyDown(3, 1);
  TakeMessages();
  view.OnDrag(3, 50, 96);  // (96 - 24 + 24) / 192
  // Half of the range 99 is 49.5, truncated to 49. The x of 50 plays no part on the vertical axis.
  EXPECT_EQ(TakeMessages(), Lines{"19 8 -1: 49"});
  EXPECT_EQ(v.position, 0.5f);
  EXPECT_TRUE(v.IsChanged());
  // A drag changes only the ratio; the child moves here, to 24 + 192 / 2 = 120.
  GUI().UpdateView(16);
  EXPECT_EQ(Children(view)[2], "0 120 24x16 z1 1 1 1");
  // Past the end, then the same place again: one message.
  view.OnDrag(3, 0, 500);
  // Both places lie beyond the end and clamp to 1, so the second drag changes nothing and posts
  // nothing.
  view.OnDrag(3, 0, 600);
  EXPECT_EQ(TakeMessages(), Lines{"19 8 -1: 99"});
  // Only the bar drags; a hold on the background centres the bar on the cursor.
  view.OnDrag(2, 0, 0);
  EXPECT_EQ(TakeMessages(), Lines{});
  // Key 2 is passed on but moves nothing; only key 1 scrolls.
  view.OnKeyHold(4, 2);
  EXPECT_EQ(TakeMessages(), Lines{"8 8 -1: 2"});
  // Centring the bar on a cursor at 0 would put it above the track, so the ratio stops at 0.
  view.OnKeyHold(4, 1);
  EXPECT_EQ(TakeMessages(), (Lines{"8 8 -1: 1", "19 8 -1: 0"}));

  // Nowhere to move: a bar as long as its track, or no range at all.
  const struct {
    const char* name;
    // A height of 40 grows to 64, leaving a track of 16 for a bar of 16: there is a range of 99
    // but no travel. With a view of 100 the travel is there and the range is 0. Either one would
    // make a division by 0 if it were not caught.
    int32_t height, view;
    bool arrowsStep;
  } kStuck[] = {{"bar fills the track", 40, 1, true}, {"no range", 256, 100, false}};
  int32_t number = 20;
  for (const auto& c : kStuck) {
    SCOPED_TRACE(c.name);
    auto& stuck = Bar<CGUIVScrollbarModel>(++number);
    stuck.height = c.height;
    stuck.viewSize = c.view;
    auto& stuckView = Show<CGUIVScrollbarModel>(number);
    const float before = stuck.position;
    stuckView.OnKeyDown(3, 1);
    stuckView.OnDrag(3, 0, 30);
    stuckView.OnKeyHold(4, 1);
    // The key messages still arrive; what must be missing is a position message.
    for (const std::string& line : TakeMessages()) EXPECT_NE(line.rfind("19 ", 0), 0u) << line;
    EXPECT_EQ(stuck.position, before);
    // The arrows step over the range, whatever the bar's length.
    stuckView.OnKeyRepeat(2, 1);
    // A step needs the range and not the travel, so the bar that fills its track moves by 1 of 99
    // while the one without a range stays put.
    EXPECT_EQ(stuck.position > before, c.arrowsStep);
  }
}

TEST_F(ScrollbarViewTest, HoverAndFocusSpeakForTheWholeControl) {
  Bar<CGUIVScrollbarModel>(9);
  auto& view = Show<CGUIVScrollbarModel>(9);
  Recorder recorder;
  Bar<CGUIVScrollbarModel>(9).AddListener(&recorder);
  // The stay is reported to the view alone, without a cursor-in event; the update must supply the
  // entering message before the resting one.
  view.OnCursorStay(1, 0, 0, 100);
  GUI().UpdateView(16);
  EXPECT_EQ(TakeMessages(), (Lines{"1 9 -1: 0 0", "6 9 -1: 0 0 100"}));
  // Moving from one child to the next keeps the time rested on the first.
  view.OnCursorOut(1, 0, 0);
  // Out of child 1 and onto child 2 fall between two updates, so the control counts as never left:
  // no leaving message, and 100 + 50 = 150 as the time.
  view.OnCursorStay(2, 0, 0, 50);
  GUI().UpdateView(16);
  EXPECT_EQ(TakeMessages(), Lines{"6 9 -1: 0 0 150"});
  // This time no other child takes over before the update, so the cursor has left the whole
  // control.
  view.OnCursorOut(2, 0, 0);
  GUI().UpdateView(16);
  EXPECT_EQ(TakeMessages(), Lines{"3 9 -1: 0 0"});
  EXPECT_EQ(recorder.Take(), (Lines{"CursorIn 9 0 0", "CursorStay 9 0 0 100",
                                    "CursorStay 9 0 0 150", "CursorOut 9 0 0"}));

  // The focus on any child is the control's.
  EXPECT_FALSE(GUI().IsFocus(9));
  view.ChildView(CGUIVScrollbarModel::kSecondButton)->SetFocus();
  // The query answers at once, while the message about it waits for the next update.
  EXPECT_TRUE(GUI().IsFocus(9));
  GUI().UpdateView(16);
  EXPECT_EQ(TakeMessages(), (Lines{"17 9 -1:"}));
  // Part number 0 takes the focus away from the child, which the next update reports as the
  // control losing it.
  Engine().Controllers().EnsureTop()->SetFocusPartsNumber(0);
  GUI().UpdateView(16);
  EXPECT_EQ(TakeMessages(), (Lines{"18 9 -1:"}));
  EXPECT_EQ(recorder.Take(), (Lines{"FocusIn 9", "FocusOut 9"}));
  // As above, the listener must go before the recorder on the stack does.
  Bar<CGUIVScrollbarModel>(9).RemoveListener(&recorder);
}

}  // namespace
}  // namespace gui_scrollbar_test
}  // namespace guiengine
