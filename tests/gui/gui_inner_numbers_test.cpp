// GUI numbers belong to the script: whatever part of a control the player points at,
// clicks, drags or turns the wheel over, every message the control posts carries its
// own number and delegate index, never the private number of one of its inner parts
// (a list box's lines, arrows and bar, a combo box's face, a scroll bar's buttons).
// Driven through the input layers and the views as a script's frames drive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/controls/button_model.h"
#include "gui/controls/cgbox_model.h"
#include "gui/controls/checkbox_model.h"
#include "gui/controls/combobox_model.h"
#include "gui/controls/label_model.h"
#include "gui/controls/listbox_model.h"
#include "gui/controls/multitextbox_model.h"
#include "gui/controls/scrollbar_model.h"
#include "gui/controls/textbox_model.h"
#include "tests/gui/gui_control_test_support.h"
#include "tests/gui/gui_input_support.h"

namespace guiengine {
namespace gui_inner_numbers_test {
namespace {

using guicontroltest::Sjis;

class InnerNumbersTest : public guicontroltest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    input_.Install();
    Engine().Controllers().BeginInput();
  }
  void TearDown() override {
    GUI().Init();
    ControlTest::TearDown();
  }

  // Every message queued since the last call, the queue emptied.
  static std::vector<GUIMessage> Take() {
    std::vector<GUIMessage> messages = GUI().Messages().Messages();
    GUI().Messages().Release();
    return messages;
  }
  // The messages' "type:number" pairs, for a failure's report.
  static std::string Shown(const std::vector<GUIMessage>& messages) {
    std::string line;
    for (const GUIMessage& m : messages)
      line += std::to_string(m.type) + ":" + std::to_string(m.number) + " ";
    return line;
  }
  static bool HasType(const std::vector<GUIMessage>& messages, int32_t type, int32_t number) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const GUIMessage& m) { return m.type == type && m.number == number; });
  }

  guiinput::ScriptedInput input_;
};

// The sample's own controls: its End button is number 7, its list box number 4, and
// the list's inner parts once posted under 1, 2 and line n under n + 3.
class SampleListTest : public InnerNumbersTest {
 protected:
  static constexpr int32_t kEnd = 7, kList = 4;
  static constexpr int32_t kBarX = 488 + 104 - 8;  // the middle of the list's scroll bar

  void SetUp() override {
    InnerNumbersTest::SetUp();
    auto* end = GUI().TypedModel<CGUIButtonModel>(kEnd);
    end->SetPos(568, 8);
    end->width = 64;
    end->height = 24;
    end->text = "End";
    GUI().Join(kEnd);
    auto* list = GUI().TypedModel<CGUIListBoxModel>(kList);
    list->SetPos(488, 292);
    list->width = 104;
    list->height = 68;
    for (const char* item : {"りんご", "みかん", "ぶどう", "もも", "メロン", "いちご"})
      list->AddItem(Sjis(item));
    GUI().Join(kList);
    input_.MoveTo(0, 0);
    Take();
  }
  static CGUIListBoxModel& List() { return *GUI().TypedModel<CGUIListBoxModel>(kList); }
  // The click's messages; each one is the list box's.
  std::vector<GUIMessage> ClickOnList(int32_t x, int32_t y, const char* what) {
    SCOPED_TRACE(what);
    input_.Click(x, y);
    // The cursor rests there one more frame, as a player's does.
    input_.MoveTo(x, y);
    std::vector<GUIMessage> messages = Take();
    EXPECT_TRUE(HasType(messages, kMsgClick, kList)) << Shown(messages);
    EXPECT_TRUE(std::all_of(messages.begin(), messages.end(), [](const GUIMessage& m) {
      return m.number == kList;
    })) << Shown(messages);
    return messages;
  }
};

TEST_F(SampleListTest, ArrowsBarAndLinesPostUnderTheListOnly) {
  // Four lines of six items: the bar moves the first line from 0 to 2, half a range a
  // press of its arrows.
  ClickOnList(kBarX, 352, "down arrow");
  ClickOnList(kBarX, 352, "down arrow again");
  ClickOnList(kBarX, 300, "up arrow");
  ClickOnList(kBarX, 320, "thumb");
  for (int32_t line = 0; line < 4; ++line) {
    const std::vector<GUIMessage> messages =
        ClickOnList(520, 292 + 16 * line + 8, ("line " + std::to_string(line)).c_str());
    EXPECT_TRUE(HasType(messages, kMsgSelectChanged, kList)) << line;
  }
  EXPECT_EQ(List().selectIndex, 1 + 3) << "the list stood one line down";
}

TEST_F(SampleListTest, ScrolledDownAClickOnMelonSelectsItAndTheGameRunsOn) {
  ClickOnList(kBarX, 352, "down arrow");
  ClickOnList(kBarX, 352, "down arrow again");
  // The third line shown is now item 4, "メロン".
  const std::vector<GUIMessage> messages = ClickOnList(520, 292 + 16 * 2 + 8, "melon");
  EXPECT_EQ(List().selectIndex, 4);
  EXPECT_EQ(List().GetItem(List().selectIndex), Sjis("メロン"));
  const auto select = std::find_if(messages.begin(), messages.end(),
                                   [](const GUIMessage& m) { return m.type == kMsgSelectChanged; });
  ASSERT_NE(select, messages.end()) << Shown(messages);
  ASSERT_EQ(select->variables.size(), 1u);
  EXPECT_EQ(select->variables[0].intValue, 4);
  EXPECT_FALSE(HasType(messages, kMsgClick, kEnd)) << "no click of the End button";
}

// One control of every kind, clicked on a grid of points over it and around its edge,
// dragged across and wheeled: every message is its own, in the order posted.
struct Kind {
  const char* name;
  int32_t width, height;
  std::function<void(int32_t number)> make;  // the control at (16, 16), w x h
  bool composite;  // made of inner controls, whose clicks reach it as message 5
};

template <class Model>
Model& Placed(int32_t number, int32_t width, int32_t height) {
  auto* model = guiengine::GetGUIEngine()->TypedModel<Model>(number);
  model->SetPos(16, 16);
  model->width = width;
  model->height = height;
  return *model;
}

// Arrows of 16 and a bar that can move: 10 steps, 3 in view.
template <class Bar>
void PlacedBar(int32_t number, int32_t width, int32_t height) {
  Bar& bar = Placed<Bar>(number, width, height);
  bar.firstButtonSize = bar.secondButtonSize = 16;
  bar.totalSize = 10;
  bar.viewSize = 3;
}

TEST_F(InnerNumbersTest, EveryKindPostsUnderItsOwnNumberOnly) {
  constexpr int32_t kNumber = 5, kDelegate = 31;
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + " of a long text\n";
  const Kind kinds[] = {
      {"button", 60, 24, [](int32_t n) { Placed<CGUIButtonModel>(n, 60, 24); }, false},
      {"CG box", 40, 30, [](int32_t n) { Placed<CGUICGBoxModel>(n, 40, 30); }, false},
      {"check box", 12, 12, [](int32_t n) { Placed<CGUICheckBoxModel>(n, 12, 12); }, false},
      {"label", 60, 20, [](int32_t n) { Placed<CGUILabelModel>(n, 60, 20).text = "label"; }, false},
      {"vertical scroll bar", 16, 90, [](int32_t n) { PlacedBar<CGUIVScrollbarModel>(n, 16, 90); },
       true},
      {"horizontal scroll bar", 90, 16,
       [](int32_t n) { PlacedBar<CGUIHScrollbarModel>(n, 90, 16); }, true},
      {"text box", 80, 30, [](int32_t n) { Placed<CGUITextBoxModel>(n, 80, 30).SetText("text"); },
       false},
      {"list box", 80, 68,
       [](int32_t n) {
         auto& list = Placed<CGUIListBoxModel>(n, 80, 68);
         for (int item = 0; item < 12; ++item) list.AddItem("item " + std::to_string(item));
       },
       true},
      {"combo box", 80, 16, [](int32_t n) { Placed<CGUIComboBoxModel>(n, 80, 16).SetText("now"); },
       true},
      {"multi-line text box", 100, 70,
       [&](int32_t n) { Placed<CGUIMultiTextBoxModel>(n, 100, 70).SetText(lines); }, true},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    GUI().Init();
    input_.ClearCount();
    // The number is one a composite's inner parts also use among themselves.
    kind.make(kNumber);
    GUI().SetDelegateIndex(kNumber, kDelegate);
    GUI().Join(kNumber);
    input_.MoveTo(0, 0);
    std::vector<GUIMessage> seen = Take();
    for (int32_t y = 16 - 3; y <= 16 + kind.height + 3; y += 5)
      for (int32_t x = 16 - 3; x <= 16 + kind.width + 3; x += 7) input_.Click(x, y);
    // A drag from the middle over the whole control, and the wheel both ways.
    const int32_t cx = 16 + kind.width / 2, cy = 16 + kind.height / 2;
    input_.MoveTo(cx, cy);
    input_.keys.insert(1);
    input_.Frame();
    for (int32_t step = 0; step <= 8; ++step)
      input_.MoveTo(16 + kind.width * step / 8, 16 + kind.height * (8 - step) / 8);
    input_.keys.erase(1);
    input_.Frame();
    input_.MoveTo(cx, cy);
    input_.Wheel(2);
    input_.Wheel(-1);
    const std::vector<GUIMessage> rest = Take();
    seen.insert(seen.end(), rest.begin(), rest.end());

    ASSERT_FALSE(seen.empty());
    for (const GUIMessage& m : seen) {
      ASSERT_EQ(m.number, kNumber) << "type " << m.type << "; " << Shown(seen);
      ASSERT_EQ(m.delegateIndex, kDelegate) << "type " << m.type;
    }
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const GUIMessage& m) { return m.type == kMsgRealised; }),
              1)
        << "built once, as one control";
    if (kind.composite) {
      EXPECT_TRUE(HasType(seen, kMsgClick, kNumber)) << Shown(seen);
    }
  }
}

}  // namespace
}  // namespace gui_inner_numbers_test
}  // namespace guiengine
