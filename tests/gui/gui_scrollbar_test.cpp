// The scroll bars: functions 138 to 199 with real argument blocks (both axes from one
// table, 31 numbers apart), the position kept as a float ratio and read back in
// units, the derived CG names, and the record both bars share.
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/string_wrapper.h"
#include "gui/gui_engine.h"
#include "gui/gui_engine_library_internal.h"
#include "gui/gui_scrollbar_model.h"
#include "gui/message_texts.h"

namespace guiengine {
namespace {

constexpr uint32_t kVFirst = 138;
constexpr uint32_t kHFirst = 169;

// The group's offsets (the same for both bars).
enum : uint32_t {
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

uintptr_t W(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}
uintptr_t W(const void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

class ScrollbarModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateGUIEngine()); }
  void TearDown() override { DestroyGUIEngine(); }

  // One function of the bar whose group starts at `first`; the result word.
  static int32_t Call(uint32_t first, uint32_t offset, std::vector<uintptr_t> words) {
    trov3vm::HLLArgumentBlock block;
    for (size_t i = 0; i < words.size(); ++i) block.words[i] = words[i];
    uintptr_t result = 0;
    const uint32_t number = first + offset;
    const bool known = first == kVFirst ? library::CallVScrollbar(number, block, &result)
                                        : library::CallHScrollbar(number, block, &result);
    EXPECT_TRUE(known) << number;
    return static_cast<int32_t>(static_cast<uint32_t>(result));
  }
  static std::string Name(uint32_t first, int32_t number) {
    common::CStringWrapper out("untouched");
    Call(first, kGetCGName, {W(number), W(&out)});
    return out.Text();
  }
  static IGUIModel* Typed(int32_t number) {
    CGUIModel* holder = GetGUIEngine()->PeekModel(number);
    return holder != nullptr ? holder->Typed() : nullptr;
  }
  static bool Changed(int32_t number) {
    return Typed(number) != nullptr && Typed(number)->IsChanged();
  }
};

TEST_F(ScrollbarModelTest, IntAndBoolPropertiesOfBothBars) {
  struct Row {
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
  int32_t number = 10;
  for (uint32_t first : {kVFirst, kHFirst}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(row.name) + (first == kVFirst ? " vertical" : " horizontal"));
      const bool isBool = row.set == kSetShow;
      const int32_t initial = first == kVFirst ? row.vertical : row.horizontal;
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
    Call(first, kSetPos, {W(3), W(0), W(0)});
    EXPECT_FALSE(Changed(3));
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
    int32_t value;
    int32_t readBack;  // the units after the step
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
  int32_t number = 1;
  for (uint32_t first : {kVFirst, kHFirst}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (first == kVFirst ? " vertical" : " horizontal"));
      int at = 0;
      for (const Step& step : c.steps) {
        SCOPED_TRACE(at++);
        Call(first, kGetScrollPos, {W(number)});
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
    float in, stored;
  } kCases[] = {{0.25f, 0.25f}, {2.0f, 1.0f},  {-1.0f, 0.0f}, {kNaN, 1.0f},
                {kInf, 1.0f},   {-kInf, 0.0f}, {1.0f, 1.0f},  {-0.0f, 0.0f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    auto* model = new CGUIHScrollbarModel(1);
    model->position = 0.5f;
    EXPECT_TRUE(ScrollbarSetPosition(*model, c.in));
    EXPECT_EQ(std::bit_cast<uint32_t>(model->position), std::bit_cast<uint32_t>(c.stored));
    EXPECT_TRUE(model->IsChanged());
    model->SetChanged(false);
    EXPECT_FALSE(ScrollbarSetPosition(*model, c.stored));
    EXPECT_FALSE(model->IsChanged());
    model->Release();
  }
}

TEST_F(ScrollbarModelTest, TruncationOfTheFloatProducts) {
  const struct {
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

TEST_F(ScrollbarModelTest, CGNamesDeriveTheFourChildNames) {
  namespace m = messages::gui;
  const struct {
    uint32_t first;
    std::vector<const char*> suffixes;
  } kCases[] = {
      {kVFirst, {m::kSuffixUpButton, m::kSuffixDownButton, m::kSuffixBar, m::kSuffixBackground}},
      {kHFirst, {m::kSuffixLeftButton, m::kSuffixRightButton, m::kSuffixBar, m::kSuffixBackground}},
  };
  const common::CStringWrapper empty(""), name("sb");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.first);
    const int32_t number = static_cast<int32_t>(c.first);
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
    Call(c.first, kSetCGName, {W(number), W(&empty)});
    EXPECT_FALSE(Changed(number)) << "the empty name on a new bar";
    EXPECT_EQ(children(), std::vector<std::string>(4));
    Call(c.first, kSetCGName, {W(number), W(&name)});
    EXPECT_TRUE(Changed(number));
    std::vector<std::string> want, bare;
    for (const char* suffix : c.suffixes) {
      want.push_back(std::string("sb") + suffix);
      bare.push_back(suffix);
    }
    EXPECT_EQ(children(), want);
    EXPECT_EQ(Name(c.first, number), "sb");
    Typed(number)->SetChanged(false);
    Call(c.first, kSetCGName, {W(number), W(&name)});
    EXPECT_FALSE(Changed(number)) << "the same name again";
    Call(c.first, kSetCGName, {W(number), W(&empty)});
    EXPECT_EQ(children(), bare);
    EXPECT_EQ(Name(c.first, number), "");
    // Number 0 writes the empty text; a null string does nothing and makes nothing.
    EXPECT_EQ(Name(c.first, 0), "");
    const size_t holders = GetGUIEngine()->Models().size();
    Call(c.first, kSetCGName, {W(number + 1), W(nullptr)});
    Call(c.first, kGetCGName, {W(number + 1), W(nullptr)});
    EXPECT_EQ(GetGUIEngine()->Models().size(), holders);
  }
}

// The record of one bar as bytes.
template <class Model>
std::vector<uint8_t> Record(const Model& model) {
  fileimage::CFileImageMaker maker;
  model.Save(maker);
  return maker.bytes;
}

template <class Model>
void CheckRecordRoundTrip() {
  auto* saved = new Model(5);
  saved->SetDelegateIndex(3);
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
  const std::vector<uint8_t> bytes = Record(*saved);
  // 4 ints, the show byte, 8 ints, the float, 2 ints, "bar" and its 0.
  EXPECT_EQ(bytes.size(), 4u * 4 + 1 + 8 * 4 + 4 + 2 * 4 + 4);

  auto* loaded = new Model(6);
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  ASSERT_TRUE(loaded->Load(cursor));
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_TRUE(loaded->IsChanged());
  EXPECT_EQ(Record(*loaded), bytes);
  EXPECT_EQ(std::bit_cast<uint32_t>(loaded->position), std::bit_cast<uint32_t>(saved->position));
  EXPECT_EQ(loaded->GetScrollPosUnits(), 33);
  EXPECT_EQ(loaded->GetDelegateIndex(), 3);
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

}  // namespace
}  // namespace guiengine
