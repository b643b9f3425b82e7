// The check box: its view on the parts tests' world (the plain or CG box left of the
// text, the toggle on a left-button release, hover and focus of the control as a
// whole, the text part's drag) and its functions 86 to 116 through the "GUIEngine"
// dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/base/bridge.h"
#include "gui/base/plain_look.h"
#include "gui/controls/checkbox_view.h"
#include "parts/contents/cg_sprite.h"
#include "tests/gui/gui_control_test_support.h"

namespace gui_checkbox_test {
namespace {

using guicontroltest::Arg;
using guicontroltest::Sjis;
using guicontroltest::Solid;
using guiengine::CGUICheckBoxModel;
using guiengine::CGUICheckBoxView;
using guiengine::PlainDrawRoutine;

enum : uint32_t {
  kSetPos = 86,
  kSetWidth = 91,
  kGetWidth = 93,
  kGetHeight = 94,
  kSetDrag = 97,
  kChecked = 99,
  kIsChecked = 100,
  kSetFont = 107,
  kSetCursorSound = 109,
  kSetClickSound = 110,
  kGetFont = 108,
  kSetCGName = 113,
  kGetCGName = 114,
  kSetText = 115,
  kGetText = 116,
};

constexpr int32_t kScratchPart = 900;

// What the model's listeners hear, one line each.
class Listener final : public partsengine::IEvent {
 public:
  void OnCursorIn(int32_t n, int32_t, int32_t) override { Log("in", n); }
  void OnCursorMove(int32_t n, int32_t, int32_t) override { Log("move", n); }
  void OnCursorOut(int32_t n, int32_t, int32_t) override { Log("out", n); }
  void OnWheel(int32_t n, int32_t, int32_t) override { Log("wheel", n); }
  void OnClick(int32_t n, int32_t x, int32_t y) override {
    Log("click", n, " " + std::to_string(x) + " " + std::to_string(y));
  }
  void OnCursorStay(int32_t n, int32_t, int32_t, int32_t) override { Log("stay", n); }
  void OnDragBegin(int32_t n) override { Log("dragbegin", n); }
  void OnDrag(int32_t n, int32_t, int32_t) override { Log("drag", n); }
  void OnDragEnd(int32_t n) override { Log("dragend", n); }
  void OnDragEnter(int32_t n, int32_t) override { Log("enter", n); }
  void OnDrop(int32_t n, int32_t) override { Log("drop", n); }
  void OnDragLeave(int32_t n, int32_t) override { Log("leave", n); }
  void OnKeyDown(int32_t n, int32_t k) override { Log("keydown", n, " " + std::to_string(k)); }
  void OnKeyHold(int32_t n, int32_t k) override { Log("hold", n, " " + std::to_string(k)); }
  void OnKeyRepeat(int32_t n, int32_t k) override { Log("repeat", n, " " + std::to_string(k)); }
  void OnKeyUp(int32_t n, int32_t k) override { Log("keyup", n, " " + std::to_string(k)); }
  void OnFocusIn(int32_t n) override { Log("focusin", n); }
  void OnFocusOut(int32_t n) override { Log("focusout", n); }
  void OnReserved(int32_t n, int32_t) override { Log("reserved", n); }

  std::vector<std::string> Take() { return std::exchange(log_, {}); }

 private:
  void Log(const char* kind, int32_t n, const std::string& more = "") {
    log_.push_back(kind + (" " + std::to_string(n)) + more);
  }
  std::vector<std::string> log_;
};

class CheckBoxTest : public guicontroltest::ControlTest {
 protected:
  // The number as a joined check box, its view after an update; its messages are
  // dropped.
  static CGUICheckBoxView& Shown(int32_t number) {
    Call(kGetWidth, {number});
    Join(number);
    UpdateView();
    TakeMessages();
    CGUICheckBoxView* view = ViewOf<CGUICheckBoxView>(number);
    EXPECT_NE(view, nullptr);
    return *view;
  }
  static CGUICheckBoxModel& Model(int32_t number) {
    return *static_cast<CGUICheckBoxModel*>(ModelOf(number));
  }
  // The steps of a state drawn anew with the routine at the size, on a scratch part.
  static std::vector<std::string> PlainSteps(PlainDrawRoutine routine, int32_t state, int32_t w,
                                             int32_t h) {
    List().ReleaseParts(kScratchPart);
    guiengine::GUIBridge::GetConstructionSprite(kScratchPart, state)->AddCreate(w, h);
    routine(kScratchPart, w, h, state);
    return Steps(kScratchPart, state);
  }
  // The box's three states are the plain looks at the size.
  static void ExpectPlainBox(int32_t box, bool checked, int32_t w, int32_t h) {
    const PlainDrawRoutine looks[2][3] = {
        {&guiengine::PlainBoxNormal, &guiengine::PlainBoxOnCursor, &guiengine::PlainBoxPressed},
        {&guiengine::PlainCheckedBoxNormal, &guiengine::PlainCheckedBoxOnCursor,
         &guiengine::PlainCheckedBoxPressed}};
    for (int32_t state = 1; state <= 3; ++state) {
      SCOPED_TRACE(testing::Message() << "state " << state << (checked ? " checked" : ""));
      EXPECT_EQ(Steps(box, state), PlainSteps(looks[checked ? 1 : 0][state - 1], state, w, h));
    }
  }
};

TEST_F(CheckBoxTest, AFreshCheckBoxIsAPlainBoxCentredLeftOfItsWhiteText) {
  Call(kSetPos, {1, 30, 40});
  Call(kSetText, {1, std::string("ab")});
  Join(1);
  UpdateView();
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"20:1:-1"}));
  CGUICheckBoxView& view = *ViewOf<CGUICheckBoxView>(1);
  const int32_t box = view.BoxPart(), text = view.TextPart();
  ASSERT_GT(box, 0);
  ASSERT_GT(text, 0);

  // The box's left edge, its middle on the middle of the 16-pixel text line.
  EXPECT_EQ(Part(box).GetX(), 30);
  EXPECT_EQ(Part(box).GetY(), 48);
  EXPECT_EQ(Part(box).GetOriginMode(), 4);
  EXPECT_TRUE(Part(box).GetClickable());
  ExpectPlainBox(box, false, 12, 12);
  EXPECT_TRUE(Steps(box, 1).size() > 2 && Steps(box, 1)[1].rfind("Gradation", 0) == 0);

  // The text 10 pixels right of the 12-pixel box, on a transparent surface of its size.
  EXPECT_EQ(Part(text).GetX(), 30 + 10 + 12);
  EXPECT_EQ(Part(text).GetY(), 40);
  EXPECT_TRUE(Part(text).GetClickable());
  EXPECT_TRUE(Part(text).GetShow());
  const guiengine::GUITextSize size = guiengine::MeasureGUIText("ab", guiengine::WhiteGUIFont());
  EXPECT_GT(size.width, 0);
  EXPECT_EQ(size.height, 16);
  const std::string w = std::to_string(size.width);
  EXPECT_EQ(Steps(text), (std::vector<std::string>{
                             "Create " + w + " 16", "FillAMap 0 0 " + w + " 16 0",
                             "CopyText 0 0 'ab' 0 0 font 0 16 255,255,255,255 0 0 0,0,0,255"}));

  // Checked: the three states show the check mark.
  Call(kChecked, {1, 1});
  UpdateView();
  ExpectPlainBox(box, true, 12, 12);
  // No size, no plain states: they keep what they had.
  Call(kSetWidth, {1, 0});
  Call(kChecked, {1, 0});
  UpdateView();
  ExpectPlainBox(box, true, 12, 12);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(CheckBoxTest, ALeftButtonReleaseOverBoxOrTextToggles) {
  enum Over { kBox, kText, kNone };
  const struct {
    Over upOn, restingOn;
    int32_t key;
    bool toggles;
  } kCases[] = {
      {kBox, kBox, 1, true},  {kText, kText, 1, true}, {kText, kBox, 1, true},
      {kBox, kBox, 2, false}, {kBox, kNone, 1, false},
  };
  int32_t number = 0;
  for (const auto& c : kCases) {
    ++number;
    SCOPED_TRACE(testing::Message()
                 << "up on " << c.upOn << ", resting on " << c.restingOn << ", key " << c.key);
    Call(kSetPos, {number, 30, 40});
    CGUICheckBoxView& view = Shown(number);
    Listener listener;
    Model(number).AddListener(&listener);
    const int32_t parts[] = {view.BoxPart(), view.TextPart(), -1};
    if (c.restingOn != kNone) view.AsEvent()->OnCursorStay(parts[c.restingOn], 0, 0, 5);
    view.AsEvent()->OnKeyUp(parts[c.upOn], c.key);

    const std::string n = std::to_string(number);
    std::vector<std::string> messages{"10:" + n + ":-1:" + std::to_string(c.key)};
    std::vector<std::string> heard{"keyup " + n + " " + std::to_string(c.key)};
    if (c.toggles) {
      // The click's position is the cursor's (0, 0 here) less the model's.
      messages.insert(messages.end(), {"22:" + n + ":-1", "5:" + n + ":-1:-30:-40"});
      heard.push_back("click " + n + " 0 0");
    }
    EXPECT_EQ(TakeMessages(), messages);
    EXPECT_EQ(listener.Take(), heard);
    EXPECT_EQ(Call(kIsChecked, {number}), c.toggles ? 1 : 0);
    EXPECT_EQ(Model(number).IsChanged(), c.toggles);
    Model(number).RemoveListener(&listener);
  }
  // The toggled box is drawn checked at the next update.
  UpdateView();
  ExpectPlainBox(ViewOf<CGUICheckBoxView>(1)->BoxPart(), true, 12, 12);
}

TEST_F(CheckBoxTest, HoverIsTrackedForBoxAndTextAsOne) {
  CGUICheckBoxView& view = Shown(1);
  Listener listener;
  Model(1).AddListener(&listener);
  const int32_t box = view.BoxPart(), text = view.TextPart();
  partsengine::IEvent& events = *view.AsEvent();

  // Entering posts nothing by itself; the update speaks for the control.
  events.OnCursorIn(box, 0, 0);
  events.OnCursorStay(box, 0, 0, 5);
  EXPECT_EQ(Part(box).GetInputState(), 2);
  EXPECT_TRUE(TakeMessages().empty());
  UpdateView();
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"1:1:-1:0:0", "6:1:-1:0:0:5"}));

  // Over to the text: no new entry; the time over the box is kept.
  events.OnCursorOut(box, 0, 0);
  events.OnCursorStay(text, 0, 0, 3);
  UpdateView();
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"6:1:-1:0:0:8"}));

  // The left button held while resting: both parts look pressed.
  events.OnKeyHold(text, 1);
  EXPECT_EQ(Part(box).GetInputState(), 3);
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"8:1:-1:1"}));
  events.OnClick(text, 0, 0);  // clicks come from the release alone
  EXPECT_TRUE(TakeMessages().empty());

  events.OnCursorOut(text, 0, 0);
  UpdateView();
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"3:1:-1:0:0"}));
  EXPECT_EQ(Part(box).GetInputState(), 1);
  UpdateView();
  EXPECT_TRUE(TakeMessages().empty()) << "left once";
  // The control's own hover messages are not forwarded.
  EXPECT_EQ(listener.Take(), (std::vector<std::string>{"hold 1 1"}));
  Model(1).RemoveListener(&listener);
}

TEST_F(CheckBoxTest, FocusOnEitherPartIsTheControlsFocus) {
  CGUICheckBoxView& view = Shown(1);
  Listener listener;
  Model(1).AddListener(&listener);
  partsengine::CGUIController& top = *Engine().Controllers().EnsureTop();

  top.SetFocusPartsNumber(view.TextPart());
  EXPECT_TRUE(GUI().IsFocus(1));
  UpdateView();
  top.SetFocusPartsNumber(view.BoxPart());
  UpdateView();
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"17:1:-1"})) << "got once";
  top.SetFocusPartsNumber(0);
  UpdateView();
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"18:1:-1"}));
  EXPECT_EQ(listener.Take(), (std::vector<std::string>{"focusin 1", "focusout 1"}));

  // SetFocus gives the box the focus and draws the control again.
  GUI().SetFocus(1);
  EXPECT_EQ(top.FocusPart(), view.BoxPart());
  EXPECT_TRUE(Model(1).IsChanged());
  UpdateView();
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"17:1:-1"}));
  Model(1).RemoveListener(&listener);
}

TEST_F(CheckBoxTest, TheUncheckedCGSizesTheBox) {
  AddCGs({{"chk／通常", Solid(20, 16, 1, 2, 3)}, {"chk／オン", Solid(20, 16, 4, 5, 6)}});
  Call(kSetPos, {1, 30, 40});
  Call(kSetCGName, {1, std::string("chk")});
  Call(kSetCursorSound, {1, 3});
  Call(kSetClickSound, {1, 4});
  CGUICheckBoxView& view = Shown(1);
  // The sounds belong to the box alone.
  EXPECT_EQ(Part(view.BoxPart()).GetSoundNumber(2), 3);
  EXPECT_EQ(Part(view.BoxPart()).GetSoundNumber(3), 4);
  EXPECT_EQ(Part(view.TextPart()).GetSoundNumber(2), 0);
  EXPECT_EQ(Call(kGetWidth, {1}), 20);
  EXPECT_EQ(Call(kGetHeight, {1}), 16);
  EXPECT_FALSE(Model(1).IsChanged());
  const int32_t box = view.BoxPart();
  EXPECT_EQ(List().GetCGSprite(box, 1)->CGName(), Sjis("chk／通常"));
  EXPECT_EQ(List().GetCGSprite(box, 2)->CGName(), Sjis("chk／オン"));
  EXPECT_EQ(Steps(box, 3), PlainSteps(&guiengine::PlainBoxPressed, 3, 20, 16));
  EXPECT_EQ(Part(view.TextPart()).GetX(), 30 + 10 + 20);

  // Without checked CGs a checked box is plain, at the size the CG gave.
  Call(kChecked, {1, 1});
  UpdateView();
  ExpectPlainBox(box, true, 20, 16);
}

TEST_F(CheckBoxTest, DraggingTheTextMovesTheControl) {
  Call(kSetPos, {1, 30, 40});
  Call(kSetText, {1, std::string("ab")});
  Call(kSetDrag, {1, 1});
  CGUICheckBoxView& view = Shown(1);
  const int32_t box = view.BoxPart(), text = view.TextPart();
  EXPECT_TRUE(Part(box).GetDrag());
  partsengine::IEvent& events = *view.AsEvent();

  // Drags of the box part are not the control's.
  events.OnDragBegin(box);
  events.OnDrag(box, 1, 2);
  events.OnDragEnd(box);
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_FALSE(Model(1).IsChanged());

  // The input layer has moved the text part by (5, 7).
  events.OnDragBegin(text);
  Part(text).SetPos(52 + 5, 40 + 7);
  events.OnDrag(text, 1, 2);
  events.OnDragEnd(text);
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"11:1:-1", "12:1:-1:1:2", "13:1:-1"}));
  UpdateView();
  EXPECT_EQ(Part(box).GetX(), 35);
  EXPECT_EQ(Part(box).GetY(), 47 + 8);
  EXPECT_EQ(Part(text).GetX(), 57);

  // An emptied text is not left on the screen.
  Call(kSetText, {1, std::string("")});
  UpdateView();
  EXPECT_FALSE(Part(text).GetShow());
  EXPECT_TRUE(Part(box).GetShow());
}

// Functions 86 to 116: a fresh model answers the default; a setter stores and marks
// the model changed only when the value differs; number 0 answers the absent value.
TEST_F(CheckBoxTest, FunctionsStoreTheirFieldsAndMarkOnlyRealChanges) {
  CheckFields({
      {87, 90, 0, 5, 5},          // Z
      {91, 93, 12, -3, -3},       // width
      {92, 94, 12, 40, 40},       // height
      {95, 96, 1, 0, 0},          // show
      {97, 98, 0, 1, 1},          // drag
      {99, 100, 0, 2, 1},         // checked: any non-zero word is true
      {101, 104, 200, 300, 300},  // R, never clamped
      {102, 105, 200, -1, -1},    // G
      {103, 106, 200, 7, 7},      // B
      {109, 111, 0, 12, 12},      // on-cursor sound
      {110, 112, 0, 13, 13},      // click sound
  });

  // The position: both stored when either differs.
  Call(kSetPos, {1, 0, 0});
  EXPECT_FALSE(Model(1).IsChanged());
  Call(kSetPos, {1, 4, 0});
  EXPECT_TRUE(Model(1).IsChanged());
  EXPECT_EQ(Call(88, {1}), 4);
  EXPECT_EQ(Call(89, {1}), 0);

  // Texts compare whole.
  Call(kSetText, {2, std::string("")});
  EXPECT_FALSE(Model(2).IsChanged());
  Call(kSetText, {2, std::string("on")});
  EXPECT_EQ(CallText(kGetText, 2), "on");
  Model(2).SetChanged(false);
  Call(kSetText, {2, std::string("on")});
  EXPECT_FALSE(Model(2).IsChanged());

  // The CG base name gives six state names; the getter answers the base name.
  Call(kSetCGName, {3, Sjis("box")});
  EXPECT_EQ(CallText(kGetCGName, 3), Sjis("box"));
  const char* kSuffixes[] = {"／通常",           "／オン",           "／ダウン",
                             "／チェック／通常", "／チェック／オン", "／チェック／ダウン"};
  for (int i = 0; i < CGUICheckBoxModel::kLookCount; ++i)
    EXPECT_EQ(Model(3).cgStates[i], Sjis(std::string("box") + kSuffixes[i]));

  // The font: white by default, colours clamped, alphas 255.
  int32_t v[8] = {};
  float weights[2] = {-1, -1};
  auto refs = [&](int32_t gui) {
    return std::vector<Arg>{gui,         &v[0], &v[1], &v[2], &v[3],      &v[4],
                            &weights[0], &v[5], &v[6], &v[7], &weights[1]};
  };
  Call(kGetFont, refs(4));
  EXPECT_EQ(std::vector<int32_t>(v, v + 8), (std::vector<int32_t>{0, 16, 255, 255, 255, 0, 0, 0}));
  Call(kSetFont, {4, 1, 20, 300, -5, 128, 1.5f, 1, 2, 3, 2.5f});
  Call(kGetFont, refs(4));
  EXPECT_EQ(std::vector<int32_t>(v, v + 8), (std::vector<int32_t>{1, 20, 255, 0, 128, 1, 2, 3}));
  EXPECT_EQ(weights[0], 1.5f);
  EXPECT_EQ(weights[1], 2.5f);
  EXPECT_EQ(Model(4).font.color[3], 255);
  Model(4).SetChanged(false);
  Call(kSetFont, {4, 1, 20, 255, 0, 128, 1.5f, 1, 2, 3, 2.5f});
  EXPECT_FALSE(Model(4).IsChanged()) << "clamped to the same record";
  // Number 0 answers the manager's font.
  Call(kGetFont, refs(0));
  EXPECT_EQ(std::vector<int32_t>(v, v + 8), (std::vector<int32_t>{0, 16, 255, 255, 255, 0, 0, 0}));
  EXPECT_EQ(GUI().PeekModel(0), nullptr);
}

TEST_F(CheckBoxTest, BadNumbersAndMissingTextsOrRefsMakeNothing) {
  common::CStringWrapper text("x");
  void* slot = static_cast<IString*>(&text);
  int32_t ref = 77;
  for (uint32_t f = 86; f <= 116; ++f) {
    for (int32_t number : {0, -1, -2147483647 - 1}) {
      SCOPED_TRACE(testing::Message() << f << " on " << number);
      const bool isText = f == kSetCGName || f == kGetCGName || f == kSetText || f == kGetText;
      // The text slot is put in afterwards: GCC 12 -O3 misreads a variant copied from a
      // choice of two as uninitialised.
      std::vector<Arg> args{number, 5, 6, 7, 8, 9, 1.0f, 1, 2, 3, 1.0f};
      if (isText) args[1] = slot;
      if (f == kGetFont)
        args = {number, &ref, &ref, &ref, &ref, &ref, &ref, &ref, &ref, &ref, &ref};
      EXPECT_EQ(Call(f, args), 0);
    }
  }
  EXPECT_EQ(text.Text(), "") << "the text getters of number 0 write the empty text";
  // A null text or a missing ref: nothing at all, no holder made.
  Call(kSetText, {7, std::monostate{}});
  Call(kGetText, {7, std::monostate{}});
  Call(kSetCGName, {7, std::monostate{}});
  Call(kGetCGName, {7, std::monostate{}});
  ref = 77;
  Call(kGetFont, {7, &ref, &ref, &ref, &ref, &ref, &ref, &ref, &ref, &ref, std::monostate{}});
  EXPECT_EQ(ref, 77);
  EXPECT_TRUE(GUI().Models().empty());
}

}  // namespace
}  // namespace gui_checkbox_test
