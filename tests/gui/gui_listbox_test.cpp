// The list box: functions 225 to 255 with real argument blocks (its properties, the
// items and the kept selection), its record in the GUI state image, and its view's
// inner controls, line layout, scrolling, selection and messages.
#include <algorithm>
#include <bit>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/string_wrapper.h"
#include "gui/controls/listbox_model.h"
#include "gui/controls/listbox_view.h"
#include "gui/controls/scrollbar_model.h"
#include "gui/gui_engine.h"
#include "gui/gui_engine_library.h"
#include "tests/gui/gui_control_test_support.h"
#include "tests/gui/gui_input_support.h"
#include "tests/gui/gui_model_test_support.h"

namespace guiengine {
namespace gui_listbox_test {
namespace {

using guimodeltest::W;

class ListBoxModelTest : public guimodeltest::GroupTest<CGUIListBoxModel> {
 protected:
  // GetListBoxItem; the written text.
  static std::string Item(int32_t number, int32_t index) {
    common::CStringWrapper out("untouched");
    Call(249, {W(number), W(index), W(&out)});
    return out.Text();
  }
  static void Clear(int32_t number) { Model(number)->SetChanged(false); }
  static void Add(int32_t number, const char* text) {
    common::CStringWrapper item(text);
    Call(246, {W(number), W(&item)});
  }
};

TEST_F(ListBoxModelTest, IntAndBoolProperties) {
  // Nothing is clamped, a scroll position past the items neither; the selection is
  // kept within the items: below.
  CheckProperties({
      {"Z", 226, 229, 0, -7},
      {"Width", 230, 233, 200, -7},
      {"LineHeight", 231, 234, 16, -7},
      {"Height", 232, 235, 150, -7},
      {"WidthMargin", 236, 238, 8, -7},
      {"HeightMargin", 237, 239, 2, -7},
      {"Show", 240, 241, 1, 0, true},
      {"ScrollPos", 244, 245, 0, 5000},
      {"SelectIndex", 254, 255, -1, std::nullopt},
  });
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
  ASSERT_TRUE(DispatchGUIEngine(134, &block, nullptr));
  EXPECT_EQ(GetGUIEngine()->PeekModel(4)->Typed()->GetType(), kLabel);
  EXPECT_EQ(Call(248, {W(4)}), 0);
  ASSERT_NE(Model(4), nullptr);
  EXPECT_EQ(Model(4)->GetType(), kListBox);
}

TEST_F(ListBoxModelTest, ManagerHelpersOfBothTypes) {
  CGUIEngine& engine = *GetGUIEngine();
  engine.SetListBoxCGName(1, "back");
  EXPECT_EQ(Model(1)->cgName, "back");
  EXPECT_TRUE(Changed(1));
  Clear(1);
  engine.SetListBoxCGName(1, "back");
  EXPECT_FALSE(Changed(1));
  Add(1, "A");
  Add(1, "B");
  EXPECT_EQ(engine.GetListBoxItem(1, 1), "B");
  EXPECT_EQ(engine.GetListBoxItem(1, 2), "");
  engine.EraseListBoxItem(1, 0);
  EXPECT_EQ(engine.GetListBoxItem(1, 0), "B");
  EXPECT_EQ(engine.GetListBoxFont(1).color[0], 0) << "black text";

  engine.SetComboBoxText(2, "now");
  engine.SetComboBoxCGName(2, "face");
  CGUIModel* combo = engine.PeekModel(2);
  ASSERT_EQ(combo->Typed()->GetType(), kComboBox);
  EXPECT_EQ(combo->Get<CGUIComboBoxModel>()->text, "now");
  EXPECT_EQ(combo->Get<CGUIComboBoxModel>()->cgName, "face");
  combo->Typed()->SetChanged(false);
  engine.SetComboBoxText(2, "now");
  EXPECT_FALSE(combo->Typed()->IsChanged());
  EXPECT_EQ(engine.GetComboBoxFont(2).size, 16);

  // Numbers below 1: the manager's default text and (white) font, no holder.
  EXPECT_EQ(&engine.GetListBoxItem(0, 0), &engine.DefaultText());
  EXPECT_EQ(&engine.GetComboBoxFont(-1), &engine.DefaultFont());
  EXPECT_EQ(engine.GetListBoxFont(0).color[0], 255);
  engine.EraseListBoxItem(0, 0);
  engine.SetComboBoxText(-2, "x");
  EXPECT_EQ(engine.PeekModel(0), nullptr);
  EXPECT_EQ(engine.PeekModel(-2), nullptr);
}

// Both groups run through the dispatcher, each on its own type.
TEST_F(ListBoxModelTest, BothGroupsRunThroughTheDispatcher) {
  common::CStringWrapper item("A"), out;
  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 0;
  const struct {
    uint32_t number;
    std::vector<uintptr_t> words;
  } kCalls[] = {
      {246, {W(1), W(&item)}},  // AddListBoxItem
      {273, {W(2), W(&item)}},  // SetComboBoxText
      {248, {W(1)}},            // GetListBoxItemCount
  };
  for (const auto& call : kCalls) {
    for (size_t i = 0; i < call.words.size(); ++i) block.words[i] = call.words[i];
    EXPECT_TRUE(DispatchGUIEngine(call.number, &block, &result)) << call.number;
  }
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(GetGUIEngine()->PeekModel(2)->Typed()->GetType(), kComboBox);
  block.words[0] = W(2);
  block.words[1] = W(&out);
  EXPECT_TRUE(DispatchGUIEngine(274, &block, &result));
  EXPECT_EQ(out.Text(), "A");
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

  guimodeltest::ExpectEveryCutFails<CGUIListBoxModel>(bytes, 3);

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

// The view on the parts tests' world. The headless input has no cursor, so the
// mouse stands at (0, 0); the inner views' events are raised as their forwarding
// raises them, with the inner control's private number first.
class ListBoxViewTest : public guicontroltest::ControlTest {
 protected:
  static constexpr int32_t kList = 7;

  // A joined list box of `items` items "item 0" ... at (x, y); no update yet.
  static CGUIListBoxModel& Make(int32_t items, int32_t height, int32_t x = 10, int32_t y = 20) {
    auto* model = GUI().TypedModel<CGUIListBoxModel>(kList);
    model->SetPos(x, y);
    model->height = height;
    for (int32_t i = 0; i < items; ++i) model->AddItem("item " + std::to_string(i));
    Join(kList);
    return *model;
  }
  static CGUIListBoxView& View() { return *ViewOf<CGUIListBoxView>(kList); }
  template <class Model>
  static Model& Inner(int32_t number) {
    return *View().InnerControl(number)->Get<Model>();
  }
  static CGUIVScrollbarModel& Bar() {
    return Inner<CGUIVScrollbarModel>(CGUIListBoxView::kScrollbar);
  }
  // The texts of the line labels.
  static std::vector<std::string> Lines() {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < View().LineCount(); ++i)
      texts.push_back(Inner<CGUILabelModel>(CGUIListBoxView::kFirstLine + i).text);
    return texts;
  }
  static std::vector<std::string> Items(int32_t first, int32_t count) {
    std::vector<std::string> texts;
    for (int32_t i = first; i < first + count; ++i) texts.push_back("item " + std::to_string(i));
    return texts;
  }
  // The messages of the list box itself.
  static std::vector<std::string> OwnMessages() {
    std::vector<std::string> own;
    const std::string number = ":" + std::to_string(kList) + ":";
    for (const std::string& line : TakeMessages())
      if (line.rfind("20:", 0) != 0 && line.find(number) == line.find(':')) own.push_back(line);
    return own;
  }
};

TEST_F(ListBoxViewTest, InnerControlsAndLinesAreLaidOutFromTheModel) {
  CGUIListBoxModel& model = Make(20, 150);
  model.z = 4;
  UpdateView();
  // Every inner control is built, then the list box itself.
  const std::vector<std::string> first = TakeMessages();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), "20:7:-1");
  EXPECT_FALSE(model.IsChanged());

  EXPECT_EQ(View().LineCount(), 9) << "150 / 16 lines";
  EXPECT_EQ(Lines(), Items(0, 9));
  // Lines of 16 hold the size-16 text but not its margins as well: the text takes
  // the whole line, so the clip cuts no glyph.
  const CGUILabelModel& line3 = Inner<CGUILabelModel>(CGUIListBoxView::kFirstLine + 3);
  EXPECT_EQ((std::vector<int32_t>{line3.x, line3.y, line3.z, line3.width, line3.height}),
            (std::vector<int32_t>{18, 20 + 48, 7, 184, 16}));
  EXPECT_TRUE(line3.clip);
  EXPECT_TRUE(partsengine::TextFontEquals(line3.font, model.font));

  const CGUIVScrollbarModel& bar = Bar();
  EXPECT_EQ((std::vector<int32_t>{bar.x, bar.y, bar.z, bar.width, bar.height, bar.firstButtonSize,
                                  bar.secondButtonSize, bar.totalSize, bar.viewSize}),
            (std::vector<int32_t>{194, 20, 7, 16, 150, 16, 16, 20, 9}));
  const CGUICGBoxModel& back = Inner<CGUICGBoxModel>(CGUIListBoxView::kBackground);
  EXPECT_EQ((std::vector<int32_t>{back.x, back.y, back.z, back.width, back.height}),
            (std::vector<int32_t>{10, 20, 4, 184, 150}));
  EXPECT_FALSE(Inner<CGUICGBoxModel>(CGUIListBoxView::kSelection).show) << "nothing selected";

  // An unchanged model lays out nothing again; a cleared one empties its lines.
  UpdateView();
  EXPECT_EQ(Lines(), Items(0, 9));
  model.ClearItems();
  UpdateView();
  EXPECT_EQ(View().LineCount(), 0);
  EXPECT_EQ(Bar().totalSize, 0);
}

TEST_F(ListBoxViewTest, ALineHeightOrFontSizeOfZeroLaysOutNoLine) {
  CGUIListBoxModel& model = Make(5, 150);
  UpdateView();
  ASSERT_EQ(View().LineCount(), 5);
  for (auto zero : {&CGUIListBoxModel::lineHeight, &CGUIListBoxModel::height}) {
    model.Change(model.*zero, 0);
    UpdateView();
    EXPECT_EQ(View().LineCount(), 0);
    model.Change(model.*zero, 16);
    model.Change(model.height, 150);
    UpdateView();
    EXPECT_EQ(View().LineCount(), 5);
  }
  TextFont font = model.font;
  font.size = 0;
  model.SetFont(font);
  model.SetSelectIndex(2);
  UpdateView();
  EXPECT_EQ(View().LineCount(), 0);
  EXPECT_FALSE(Inner<CGUICGBoxModel>(CGUIListBoxView::kSelection).show);
  // A click anywhere selects nothing and divides by nothing.
  View().OnClick(CGUIListBoxView::kBackground, 20, 30);
  EXPECT_EQ(model.selectIndex, 2);
  model.Change(model.lineHeight, -16);
  View().OnClick(CGUIListBoxView::kBackground, 20, 30);
  UpdateView();
  EXPECT_EQ(View().LineCount(), 0);
}

TEST_F(ListBoxViewTest, SelectingOutOfSightScrollsToTheLineOrTheLastPage) {
  CGUIListBoxModel& model = Make(20, 160);
  UpdateView();
  EXPECT_EQ(Lines(), Items(0, 10));
  struct Case {
    int32_t select, first;
  };
  // 10 and 15 both show the last page (10 to 19); a line in sight scrolls nothing.
  for (const Case c : {Case{10, 10}, Case{3, 3}, Case{15, 10}, Case{12, 10}, Case{0, 0}}) {
    SCOPED_TRACE(c.select);
    model.SetSelectIndex(c.select);
    UpdateView();
    EXPECT_EQ(View().FirstVisible(), c.first);
    EXPECT_EQ(Lines(), Items(c.first, 10));
    const CGUICGBoxModel& mark = Inner<CGUICGBoxModel>(CGUIListBoxView::kSelection);
    EXPECT_TRUE(mark.show);
    EXPECT_EQ(
        (std::vector<int32_t>{mark.x, mark.y, mark.z, mark.width, mark.height, mark.mulR, mark.mulG,
                              mark.mulB}),
        (std::vector<int32_t>{10, 20 + (c.select - c.first) * 16, 2, 184, 16, 255, 100, 100}));
  }
}

TEST_F(ListBoxViewTest, AClickOnALineSelectsItBeforeTheClickMessage) {
  CGUIListBoxModel& model = Make(20, 160);
  model.SetDelegateIndex(3);
  UpdateView();
  Bar().SetScrollPosUnits(3);
  View().OnReserved(CGUIListBoxView::kScrollbar, 3);
  UpdateView();
  ASSERT_EQ(Lines(), Items(3, 10));
  TakeMessages();
  // The middle of the fourth line.
  View().OnClick(CGUIListBoxView::kFirstLine + 3, 50, 20 + 3 * 16 + 8);
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"21:7:3:6", "5:7:3:50:76"}));
  EXPECT_EQ(model.selectIndex, 6);
  EXPECT_TRUE(model.IsChanged());
  // Below the last line, right of the lines or above the list: a click only.
  for (auto [x, y] : {std::pair{50, 20 + 10 * 16 + 1}, std::pair{195, 30}, std::pair{50, 19}}) {
    View().OnClick(CGUIListBoxView::kBackground, x, y);
    EXPECT_EQ(TakeTypes(), (std::vector<int32_t>{5})) << x << "," << y;
  }
  EXPECT_EQ(model.selectIndex, 6);
}

// A notch of the wheel moves the list under the cursor by one line, whether or not
// it has the focus. The window counts notches until the script clears them, and the
// layer hands those totals to the focused part at every update: only what they grew
// by counts.
TEST_F(ListBoxViewTest, TheWheelOverTheListScrollsALineANotch) {
  guiinput::ScriptedInput input;
  input.Install();
  CGUIListBoxModel& model = Make(20, 150);
  UpdateView();
  TakeMessages();
  input.backward = 1;
  UpdateView();
  EXPECT_EQ(View().FirstVisible(), 0) << "the cursor is elsewhere";

  View().OnCursorStay(CGUIListBoxView::kFirstLine + 2, 50, 60, 10);
  const struct {
    int32_t forward, backward;
    int32_t first;
    const char* what;
  } kSteps[] = {
      {0, 2, 1, "one notch down"},
      {0, 2, 1, "the same totals: no new notch"},
      {1, 2, 0, "one notch up"},
      {1, 60, 11, "many at once stop at the last page"},
      {2, 60, 10, "one up from the end"},
      {0, 0, 10, "the counts cleared"},
      {0, 1, 11, "counted again from 0"},
      {INT32_MAX, 1, 0, "the largest count"},
      {INT32_MAX, INT32_MAX, 11, "both at once, the difference"},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.what);
    input.forward = step.forward;
    input.backward = step.backward;
    UpdateView();
    EXPECT_EQ(View().FirstVisible(), step.first);
    EXPECT_EQ(Lines(), Items(step.first, 9));
  }
  for (const std::string& line : TakeMessages())
    EXPECT_NE(line.rfind("4:", 0), 0u) << "the wheel posts only for the focused part: " << line;

  // The layer's wheel event posts and forwards; the totals it carries scroll nothing.
  View().OnWheel(CGUIListBoxView::kFirstLine, 0, 1);
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"4:7:-1:0:1"}));
  UpdateView();
  EXPECT_EQ(View().FirstVisible(), 11);
  View().OnCursorOut(CGUIListBoxView::kFirstLine + 2, 50, 60);
  input.forward = 0;
  UpdateView();
  EXPECT_EQ(View().FirstVisible(), 11) << "the cursor has left";
  EXPECT_FALSE(model.IsChanged());
}

// Through the input layers: the list under the cursor (over a line or over its bar)
// scrolls by each notch without the focus, also when the script clears the window's
// counts between the layers' update and the views'; a list elsewhere stays.
TEST_F(ListBoxViewTest, TheWheelReachesTheListUnderTheCursorBeforeAScriptClearsIt) {
  guiinput::ScriptedInput input;
  input.Install();
  Engine().Controllers().BeginInput();
  Make(20, 150);
  auto* other = GUI().TypedModel<CGUIListBoxModel>(8);
  other->SetPos(300, 20);
  for (int i = 0; i < 20; ++i) other->AddItem("other " + std::to_string(i));
  Join(8);
  input.MoveTo(50, 60);
  input.MoveTo(50, 60);
  const struct {
    int32_t x, y;
    int32_t forward, backward;
    bool cleared;  // by the script, after the layers' update
    int32_t first;
  } kSteps[] = {
      {50, 60, 0, 1, false, 1},  {50, 60, 0, 1, true, 2},  {50, 60, 0, 0, true, 2},
      {200, 40, 0, 1, true, 3},   // over the bar's track
      {200, 25, 0, 1, false, 4},  // over its up arrow
      {50, 60, 1, 0, true, 3},   {50, 60, 2, 0, false, 1}, {50, 60, 0, 5, true, 6},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(testing::Message()
                 << step.x << "," << step.y << " " << step.forward << " " << step.backward);
    input.MoveTo(step.x, step.y);
    input.MoveTo(step.x, step.y);
    input.forward += step.forward;
    input.backward += step.backward;
    Engine().Controllers().Update(16);
    if (step.cleared) input.ClearCount();
    UpdateView();
    EXPECT_EQ(View().FirstVisible(), step.first);
  }
  EXPECT_FALSE(View().IsFocus());
  EXPECT_EQ(ViewOf<CGUIListBoxView>(8)->FirstVisible(), 0);
}

// Every notch moves one line, at either end and in the middle of a long list, where
// the bar's float ratio of 10,000 lines reads the line before for most of them; an
// empty list has nothing to move.
TEST_F(ListBoxViewTest, OneLineANotchInAnyListLength) {
  guiinput::ScriptedInput input;
  input.Install();
  for (const int32_t items : {0, 1, 9, 10, 23 + 9, 10000}) {
    SCOPED_TRACE(items);
    GUI().Init();
    Make(items, 150);
    UpdateView();
    const int32_t range = std::max(items - 9, 0);
    View().OnCursorStay(CGUIListBoxView::kBackground, 20, 30, 10);
    std::vector<int32_t> starts = {0, range / 3, range / 2, range - 1};
    for (const int32_t start : starts) {
      if (start < 0) continue;
      // Selected out of sight, a line becomes the first one shown.
      CGUIListBoxModel& model = *GUI().TypedModel<CGUIListBoxModel>(kList);
      model.SetSelectIndex(items - 1);
      UpdateView();
      model.SetSelectIndex(start);
      UpdateView();
      ASSERT_EQ(View().FirstVisible(), std::min(start, range));
      for (int32_t notch = 1; notch <= 3; ++notch) {
        ++input.backward;
        UpdateView();
        EXPECT_EQ(View().FirstVisible(), std::min(start + notch, range)) << start;
      }
      input.forward += 2;
      UpdateView();
      EXPECT_EQ(View().FirstVisible(), std::max(std::min(start + 3, range) - 2, 0)) << start;
    }
    EXPECT_EQ(View().LineCount(), std::min(items, 9));
  }
}

TEST_F(ListBoxViewTest, TheCursorOverTheListIsFollowedAsAWhole) {
  // At the origin the still mouse stands on the first line.
  CGUIListBoxModel& model = Make(20, 150, 0, 0);
  UpdateView();
  EXPECT_EQ(View().HoverIndex(), 0);
  const CGUICGBoxModel& hover = Inner<CGUICGBoxModel>(CGUIListBoxView::kHover);
  EXPECT_TRUE(hover.show);
  EXPECT_EQ((std::vector<int32_t>{hover.y, hover.z, hover.mulG, hover.mulB}),
            (std::vector<int32_t>{0, 1, 200, 200}));
  TakeMessages();

  View().OnCursorStay(CGUIListBoxView::kFirstLine, 0, 0, 30);
  View().OnCursorStay(CGUIListBoxView::kBackground, 0, 0, 40);
  UpdateView();
  EXPECT_EQ(OwnMessages(), (std::vector<std::string>{"1:7:-1:0:0", "6:7:-1:0:0:70"}));
  UpdateView();
  EXPECT_EQ(OwnMessages(), (std::vector<std::string>{"6:7:-1:0:0:70"}));
  // Time over controls already left keeps counting.
  View().OnCursorOut(CGUIListBoxView::kFirstLine, 0, 0);
  UpdateView();
  EXPECT_EQ(OwnMessages(), (std::vector<std::string>{"6:7:-1:0:0:70"}));
  View().OnCursorOut(CGUIListBoxView::kBackground, 0, 0);
  UpdateView();
  EXPECT_EQ(OwnMessages(), (std::vector<std::string>{"3:7:-1:0:0"}));
  UpdateView();
  EXPECT_EQ(OwnMessages(), (std::vector<std::string>{}));

  // Moved away, the cursor highlight goes.
  model.SetPos(50, 50);
  UpdateView();
  EXPECT_EQ(View().HoverIndex(), -1);
  EXPECT_FALSE(Inner<CGUICGBoxModel>(CGUIListBoxView::kHover).show);
}

// A line's text sits inside the margins where the line holds them and the font's
// text; otherwise it takes the line's height, centred, and no more than the line.
TEST_F(ListBoxViewTest, LineTextsAreNeverLowerThanTheirFont) {
  const struct {
    int32_t lineHeight, margin, size;
    float edge;
    int32_t top, height;  // of the text inside its line
  } cases[] = {
      {16, 2, 16, 0.0f, 0, 16},  // the defaults
      {20, 2, 16, 0.0f, 2, 16}, {24, 2, 16, 0.0f, 2, 20},
      {18, 2, 16, 0.0f, 1, 16}, {12, 2, 16, 0.0f, 0, 12},  // a font larger than the line: the line
      {16, 2, 12, 1.0f, 1, 14},                            // the edge's rows count
      {16, 0, 16, 0.0f, 0, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lineHeight << " " << c.margin << " " << c.size);
    GUI().Release(kList);
    CGUIListBoxModel& model = Make(3, 100);
    model.lineHeight = c.lineHeight;
    model.heightMargin = c.margin;
    model.font = MakeGUIFont(0, c.size, 0, 0, 0, 0.0f, 0, 0, 0, c.edge);
    UpdateView();
    const CGUILabelModel& line = Inner<CGUILabelModel>(CGUIListBoxView::kFirstLine + 1);
    EXPECT_EQ(line.y - 20 - c.lineHeight, c.top);
    EXPECT_EQ(line.height, c.height);
  }
}

TEST_F(ListBoxViewTest, ExtremeSettingsStayWithinTheIntRange) {
  CGUIListBoxModel& model = Make(3, 150);
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  model.SetPos(kMax, kMax);
  model.z = kMax;
  model.width = kMin;
  model.heightMargin = kMin;
  model.selectIndex = kMin;  // as a loaded record may hold it
  UpdateView();
  EXPECT_EQ(Bar().x, kMin + kMax - 16);
  EXPECT_EQ(Bar().z, kMax);
  const CGUILabelModel& line = Inner<CGUILabelModel>(CGUIListBoxView::kFirstLine + 1);
  EXPECT_EQ((std::vector<int32_t>{line.y, line.width, line.height}),
            (std::vector<int32_t>{kMin + kMax + 16, kMin, kMax}));
  EXPECT_FALSE(Inner<CGUICGBoxModel>(CGUIListBoxView::kSelection).show);
}

TEST_F(ListBoxViewTest, ANewFontReachesOnlyLinesMadeAfterIt) {
  CGUIListBoxModel& model = Make(3, 150);
  UpdateView();
  TextFont font = model.font;
  font.size = 20;
  model.SetFont(font);
  model.AddItem("late");
  UpdateView();
  ASSERT_EQ(View().LineCount(), 4);
  EXPECT_EQ(Inner<CGUILabelModel>(CGUIListBoxView::kFirstLine).font.size, 16);
  EXPECT_EQ(Inner<CGUILabelModel>(CGUIListBoxView::kFirstLine + 3).font.size, 20);
  EXPECT_EQ(Inner<CGUILabelModel>(CGUIListBoxView::kFirstLine + 3).text, "late");
}

TEST_F(ListBoxViewTest, FocusOnTheBackgroundIsTheList) {
  CGUIListBoxModel& model = Make(3, 150);
  UpdateView();
  TakeMessages();
  EXPECT_FALSE(View().IsFocus());
  GUI().SetFocus(kList);
  EXPECT_TRUE(model.IsChanged());
  EXPECT_TRUE(GUI().IsFocus(kList));
  UpdateView();
  EXPECT_EQ(OwnMessages(), (std::vector<std::string>{"17:7:-1"}));
  UpdateView();
  EXPECT_EQ(OwnMessages(), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace gui_listbox_test
}  // namespace guiengine
