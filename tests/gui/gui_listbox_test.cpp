// The list box: functions 225 to 255 with real argument blocks (its properties, the
// items and the kept selection), its record in the GUI state image, and its view's
// inner controls, line layout, scrolling, selection and messages.
#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/string_wrapper.h"
#include "gui/gui_engine.h"
#include "gui/gui_engine_library_internal.h"
#include "gui/gui_listbox_model.h"

namespace guiengine {
namespace {

uintptr_t W(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}
uintptr_t W(float value) {
  return static_cast<uintptr_t>(std::bit_cast<uint32_t>(value));
}
uintptr_t W(const void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

class ListBoxModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateGUIEngine()); }
  void TearDown() override { DestroyGUIEngine(); }

  // One list-box function; the result word.
  static int32_t Call(uint32_t number, std::vector<uintptr_t> words) {
    trov3vm::HLLArgumentBlock block;
    for (size_t i = 0; i < words.size(); ++i) block.words[i] = words[i];
    uintptr_t result = 0;
    EXPECT_TRUE(library::CallListBox(number, block, &result)) << number;
    return static_cast<int32_t>(static_cast<uint32_t>(result));
  }
  // GetListBoxItem; the written text.
  static std::string Item(int32_t number, int32_t index) {
    common::CStringWrapper out("untouched");
    Call(249, {W(number), W(index), W(&out)});
    return out.Text();
  }
  static CGUIListBoxModel* Model(int32_t number) {
    CGUIModel* holder = GetGUIEngine()->PeekModel(number);
    return holder != nullptr ? dynamic_cast<CGUIListBoxModel*>(holder->Typed()) : nullptr;
  }
  static bool Changed(int32_t number) {
    return Model(number) != nullptr && Model(number)->IsChanged();
  }
  static void Clear(int32_t number) { Model(number)->SetChanged(false); }
  static void Add(int32_t number, const char* text) {
    common::CStringWrapper item(text);
    Call(246, {W(number), W(&item)});
  }
};

TEST_F(ListBoxModelTest, IntAndBoolProperties) {
  struct Row {
    const char* name;
    uint32_t set, get;
    int32_t initial;
  };
  const Row kRows[] = {
      {"Z", 226, 229, 0},        {"Width", 230, 233, 200},     {"LineHeight", 231, 234, 16},
      {"Height", 232, 235, 150}, {"WidthMargin", 236, 238, 8}, {"HeightMargin", 237, 239, 2},
      {"Show", 240, 241, 1},     {"ScrollPos", 244, 245, 0},   {"SelectIndex", 254, 255, -1},
  };
  int32_t number = 10;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Call(row.get, {W(number)}), row.initial);
    ASSERT_NE(Model(number), nullptr);
    Call(row.set, {W(number), W(row.initial)});
    EXPECT_FALSE(Changed(number)) << "an equal value";
    if (row.set == 254) {
      ++number;
      continue;  // kept within the items: below
    }
    const bool isBool = row.set == 240;
    // Nothing is clamped, a scroll position past the items neither.
    const int32_t other = isBool ? 0 : (row.set == 244 ? 5000 : -7);
    Call(row.set, {W(number), W(other)});
    EXPECT_TRUE(Changed(number));
    EXPECT_EQ(Call(row.get, {W(number)}), other);
    if (isBool) {
      Call(row.set, {W(number), W(2)});
      EXPECT_EQ(Call(row.get, {W(number)}), 1);
    }
    const size_t holders = GetGUIEngine()->Models().size();
    Call(row.set, {W(0), W(other)});
    Call(row.set, {W(-3), W(other)});
    EXPECT_EQ(Call(row.get, {W(0)}), 0);
    EXPECT_EQ(GetGUIEngine()->Models().size(), holders);
    ++number;
  }
}

TEST_F(ListBoxModelTest, PositionCGNameAndFont) {
  Call(225, {W(1), W(30), W(-40)});
  EXPECT_EQ(Call(227, {W(1)}), 30);
  EXPECT_EQ(Call(228, {W(1)}), -40);
  Clear(1);
  Call(225, {W(1), W(30), W(-40)});
  EXPECT_FALSE(Changed(1));

  common::CStringWrapper name("frame");
  Call(242, {W(1), W(&name)});
  EXPECT_TRUE(Changed(1));
  common::CStringWrapper out;
  Call(243, {W(1), W(&out)});
  EXPECT_EQ(out.Text(), "frame");

  // The font: colours clamped, alphas 255; black text by default.
  int32_t v[10] = {};
  std::vector<uintptr_t> refs = {W(1)};
  for (int32_t& slot : v) refs.push_back(W(&slot));
  Call(253, refs);
  EXPECT_EQ(std::vector<int32_t>(v, v + 6), (std::vector<int32_t>{0, 16, 0, 0, 0, 0}));
  Call(252, {W(1), W(2), W(20), W(300), W(-5), W(40), W(1.5f), W(1), W(2), W(3), W(0.5f)});
  Call(253, refs);
  EXPECT_EQ((std::vector<int32_t>{v[0], v[1], v[2], v[3], v[4], v[6], v[7], v[8]}),
            (std::vector<int32_t>{2, 20, 255, 0, 40, 1, 2, 3}));
  EXPECT_EQ(std::bit_cast<float>(v[5]), 1.5f);
  EXPECT_EQ(std::bit_cast<float>(v[9]), 0.5f);
  EXPECT_EQ(Model(1)->font.color[3], 255);
}

TEST_F(ListBoxModelTest, ItemsAreAddedReplacedErasedAndCleared) {
  for (const char* text : {"A", "B", "C"}) Add(1, text);
  EXPECT_EQ(Call(248, {W(1)}), 3);
  Call(250, {W(1), W(1)});
  EXPECT_EQ(Call(248, {W(1)}), 2);
  EXPECT_EQ(Item(1, 0), "A");
  EXPECT_EQ(Item(1, 1), "C");
  for (int32_t outside : {2, -1}) EXPECT_EQ(Item(1, outside), "") << outside;

  // Out of range nothing, within range always a change (the same text too).
  Clear(1);
  common::CStringWrapper x("X"), c("C");
  Call(247, {W(1), W(5), W(&x)});
  Call(247, {W(1), W(-1), W(&x)});
  Call(250, {W(1), W(2)});
  EXPECT_FALSE(Changed(1));
  Call(247, {W(1), W(1), W(&c)});
  EXPECT_TRUE(Changed(1));
  Call(247, {W(1), W(0), W(&x)});
  EXPECT_EQ(Item(1, 0), "X");
  Clear(1);
  Add(1, "C");
  EXPECT_TRUE(Changed(1)) << "equal texts are appended too";
  EXPECT_EQ(Call(248, {W(1)}), 3);
  Clear(1);
  Call(251, {W(1)});
  EXPECT_TRUE(Changed(1));
  EXPECT_EQ(Call(248, {W(1)}), 0);

  // A null text adds nothing; a null target is not written; numbers below 1 answer
  // the empty text and make no holder.
  Call(246, {W(1), W(nullptr)});
  EXPECT_EQ(Call(248, {W(1)}), 0);
  Call(249, {W(1), W(0), W(nullptr)});
  EXPECT_EQ(Item(0, 0), "");
  EXPECT_EQ(Call(248, {W(-2)}), 0);
  EXPECT_EQ(GetGUIEngine()->PeekModel(0), nullptr);
}

TEST_F(ListBoxModelTest, SelectionIsKeptWithinTheItemsButNotAfterErasing) {
  struct Case {
    int32_t items, index, selected;
  };
  const Case kCases[] = {
      {2, 10, 1}, {2, -5, -1}, {2, 0, 0}, {2, 1, 1}, {0, 0, -1}, {0, 5, -1}, {0, -1, -1},
  };
  int32_t number = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.items << " items, select " << c.index);
    EXPECT_EQ(Call(248, {W(number)}), 0);
    for (int32_t i = 0; i < c.items; ++i) Add(number, "item");
    Clear(number);
    Call(254, {W(number), W(c.index)});
    EXPECT_EQ(Call(255, {W(number)}), c.selected);
    EXPECT_EQ(Changed(number), c.selected != -1);
    ++number;
  }
  // Erasing the selected last item, or clearing, leaves the old index.
  Add(number, "A");
  Add(number, "B");
  Call(254, {W(number), W(1)});
  Call(250, {W(number), W(1)});
  EXPECT_EQ(Call(255, {W(number)}), 1);
  Call(251, {W(number)});
  EXPECT_EQ(Call(255, {W(number)}), 1);
}

TEST_F(ListBoxModelTest, AnotherTypeIsReplacedByAnEmptyList) {
  common::CStringWrapper text("label");
  trov3vm::HLLArgumentBlock block;
  block.words[0] = W(4);
  block.words[1] = W(&text);
  ASSERT_TRUE(library::CallLabel(134, block, nullptr));
  EXPECT_EQ(GetGUIEngine()->PeekModel(4)->Typed()->GetType(), kLabel);
  EXPECT_EQ(Call(248, {W(4)}), 0);
  ASSERT_NE(Model(4), nullptr);
  EXPECT_EQ(Model(4)->GetType(), kListBox);
}

// A record with every field off its default.
CGUIListBoxModel* Filled() {
  auto* model = new CGUIListBoxModel(3);
  model->SetDelegateIndex(9);
  model->SetPos(-4, 5);
  model->z = 6;
  model->width = 170;
  model->lineHeight = 20;
  model->height = 99;
  model->widthMargin = 3;
  model->heightMargin = 1;
  model->show = false;
  model->cgName = "back";
  model->scrollPos = 12;
  model->font = MakeGUIFont(1, 18, 10, 20, 30, 0.5f, 40, 50, 60, 1.5f);
  for (const char* item : {"one", "", "three"}) model->AddItem(item);
  model->selectIndex = 7;
  return model;
}

TEST_F(ListBoxModelTest, RecordRoundTripAndEveryCutFails) {
  CGUIListBoxModel* saved = Filled();
  fileimage::CFileImageMaker maker;
  saved->Save(maker);
  const std::vector<uint8_t>& bytes = maker.bytes;

  auto* loaded = new CGUIListBoxModel(3);
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  ASSERT_TRUE(loaded->Load(cursor));
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_TRUE(loaded->IsChanged());
  fileimage::CFileImageMaker again;
  loaded->Save(again);
  EXPECT_EQ(again.bytes, bytes);
  EXPECT_EQ(loaded->GetDelegateIndex(), 9);
  EXPECT_EQ(loaded->items, (std::vector<std::string>{"one", "", "three"}));
  EXPECT_EQ(loaded->selectIndex, 7);
  EXPECT_FALSE(loaded->show);
  EXPECT_TRUE(partsengine::TextFontEquals(loaded->font, saved->font));

  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    auto* partial = new CGUIListBoxModel(3);
    common::FileImageCursor shortCursor = common::FileImageCursor::Over(bytes.data(), cut);
    EXPECT_FALSE(partial->Load(shortCursor)) << cut;
    EXPECT_FALSE(partial->IsChanged()) << cut;
    partial->Release();
  }

  // A negative item count is no record.
  std::vector<uint8_t> negative = bytes;
  const size_t countAt = bytes.size() - 4 - (4 + 1 + 6) - 4;
  for (size_t i = 0; i < 4; ++i) negative[countAt + i] = 0xFF;
  auto* refused = new CGUIListBoxModel(3);
  common::FileImageCursor negativeCursor = common::FileImageCursor::Over(negative);
  EXPECT_FALSE(refused->Load(negativeCursor));
  refused->Release();
  saved->Release();
  loaded->Release();
}

}  // namespace
}  // namespace guiengine
