// The input method's composition in the text boxes: while a box has the focus, the
// pre-edit text stands in its text at the caret (in place of a selection), in the
// box's font, on a light ground with its segment being converted in the selection
// colour, and the caret follows the composition's cursor; a commit or a cancel takes
// it away. Whatever the input method hands over (bytes that are no UTF-8, characters
// Shift-JIS lacks, any length) is drawn inside the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/base/bridge.h"
#include "gui/base/text.h"
#include "gui/controls/multitextbox_model.h"
#include "gui/controls/multitextbox_view.h"
#include "gui/controls/textbox_model.h"
#include "gui/controls/textbox_view.h"
#include "libs/input_string_library.h"
#include "parts/contents/text_sprite.h"
#include "parts/parts.h"
#include "platform/window/text_input.h"
#include "tests/gui/gui_control_test_support.h"
#include "tests/gui/gui_text_input_support.h"

namespace guiengine {
namespace gui_composition_test {
namespace {

using guicontroltest::Sjis;
using partsengine::TextHighlight;

constexpr int32_t kBox = 1;
constexpr int32_t kShift = 16, kLeft = 37;

// A highlight as "first+length r,g,b".
std::vector<std::string> Marks(const partsengine::CTextSprite& text) {
  std::vector<std::string> marks;
  for (const TextHighlight& h : text.Highlights())
    marks.push_back(std::to_string(h.first) + "+" + std::to_string(h.length) + " " +
                    std::to_string(h.r) + "," + std::to_string(h.g) + "," + std::to_string(h.b));
  return marks;
}
std::string Ground(int32_t first, int32_t length) {
  const int32_t* g = kGUICompositionGround;
  return std::to_string(first) + "+" + std::to_string(length) + " " + std::to_string(g[0]) + "," +
         std::to_string(g[1]) + "," + std::to_string(g[2]);
}

class CompositionTest : public guicontroltest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    guitextinput::g_host = &host_;
    ASSERT_TRUE(libs::CreateInputString(&guitextinput::FindHost));
  }
  void TearDown() override {
    platform::CancelComposition(nullptr);
    GUI().Init();
    libs::DestroyInputString();
    guitextinput::g_host = nullptr;
    ControlTest::TearDown();
  }
  // The input method's event; no window takes its messages here.
  static void Edit(std::string_view utf8, int32_t start = -1, int32_t length = -1) {
    platform::TextEditing(nullptr, utf8, start, length);
  }
  // A commit as the window delivers it: the result's characters, then the end.
  void Commit(const std::string& sjis) {
    host_.input.result = sjis;
    platform::CancelComposition(nullptr);
  }
  static partsengine::CTextSprite& TextOf(const CGUIViewBase& view, size_t part) {
    partsengine::CSprite* content = Part(view.Parts()[part]).GetContent(1);
    EXPECT_TRUE(content != nullptr && content->GetType() == partsengine::kContentText);
    return *static_cast<partsengine::CTextSprite*>(content);
  }

  // A joined text box at (10, 20), 200 x 30, focused, with `text` typed into it.
  CGUITextBoxView& TextBox(const std::string& text, int32_t width = 200) {
    auto* model = GUI().TypedModel<CGUITextBoxModel>(kBox);
    model->SetPos(10, 20);
    model->width = width;
    Join(kBox);
    UpdateView();
    GUI().SetFocus(kBox);
    host_.input.result = text;
    UpdateView();
    TakeMessages();
    return *ViewOf<CGUITextBoxView>(kBox);
  }
  static int32_t TextWidth(const std::string& text) {
    return MeasureGUIText(text, GUI().TypedModel<CGUITextBoxModel>(kBox)->font).width;
  }
  static int32_t CaretX(const CGUITextBoxView& view) {
    return Part(view.Parts()[CGUITextBoxView::kCaret]).GetX();
  }

  guitextinput::TextInputHost<guitextinput::FakeInput> host_;
};

TEST_F(CompositionTest, TheTextBoxShowsTheCompositionAtItsCaretUntilCommitted) {
  CGUITextBoxView& view = TextBox("ab");
  const int32_t before = CaretX(view);
  EXPECT_EQ(before, 10 + 3 + TextWidth("ab"));
  const std::string nihongo = Sjis("にほんご");

  // Typing: the cursor at the composition's end.
  Edit("にほんご", 4);
  UpdateView();
  EXPECT_EQ(view.ShownText(), "ab" + nihongo);
  EXPECT_EQ(view.ViewText(), "ab") << "nothing is typed until the commit";
  EXPECT_EQ(GUI().TypedModel<CGUITextBoxModel>(kBox)->text, "ab");
  EXPECT_EQ(CaretX(view), before + TextWidth(nihongo));
  EXPECT_EQ(host_.input.position.first, CaretX(view)) << "the candidates open at the caret";
  partsengine::CTextSprite& text = TextOf(view, CGUITextBoxView::kText);
  EXPECT_EQ(Marks(text), std::vector<std::string>{Ground(2, 4)});

  // Converting: the segment "日本" in the box's selection colour, the caret after it.
  Edit("日本語", 0, 2);
  UpdateView();
  EXPECT_EQ(view.ShownText(), "ab" + Sjis("日本語"));
  EXPECT_EQ(Marks(text), (std::vector<std::string>{Ground(2, 3), "2+2 200,200,200"}));
  EXPECT_EQ(CaretX(view), before + TextWidth(Sjis("日本")));

  // The commit: the result is typed, the composition gone.
  Commit(Sjis("日本語"));
  UpdateView();
  EXPECT_EQ(view.ViewText(), "ab" + Sjis("日本語"));
  EXPECT_EQ(view.ShownText(), view.ViewText());
  EXPECT_EQ(Marks(text), std::vector<std::string>{});
  EXPECT_EQ(CaretX(view), 10 + 3 + TextWidth("ab" + Sjis("日本語")));
}

TEST_F(CompositionTest, ACancelLeavesTheTextAsItWasAndASelectionIsReplaced) {
  CGUITextBoxView& view = TextBox("abc");
  view.OnKeyHold(view.Parts()[0], kShift);
  view.OnKeyRepeat(view.Parts()[0], kLeft);
  view.OnKeyUp(view.Parts()[0], kShift);
  UpdateView();
  ASSERT_EQ(view.Anchor(), 3);
  ASSERT_EQ(view.Caret(), 2);
  Edit("x");
  UpdateView();
  EXPECT_EQ(view.ShownText(), "abx") << "in place of the selected c";
  EXPECT_FALSE(Part(view.Parts()[CGUITextBoxView::kSelection]).GetShow());
  platform::CancelComposition(nullptr);
  UpdateView();
  EXPECT_EQ(view.ShownText(), "abc");
  EXPECT_EQ(view.ViewText(), "abc");
  EXPECT_TRUE(Part(view.Parts()[CGUITextBoxView::kSelection]).GetShow());
  EXPECT_EQ(Marks(TextOf(view, CGUITextBoxView::kText)), std::vector<std::string>{});
}

TEST_F(CompositionTest, OnlyTheFocusedBoxShowsIt) {
  CGUITextBoxView& view = TextBox("ab");
  Edit("あ");
  Engine().Controllers().EnsureTop()->SetFocusPartsNumber(0);
  UpdateView();
  EXPECT_EQ(view.ShownText(), "ab");
  GUI().SetFocus(kBox);
  UpdateView();
  EXPECT_EQ(view.ShownText(), "ab" + Sjis("あ"));
}

// Whatever the input method hands over is drawn as characters of the box's own,
// inside the box: each character Shift-JIS lacks and each byte that starts no UTF-8
// character is one "?", and a composition longer than the box scrolls the text so
// that its cursor stays in the box.
TEST_F(CompositionTest, AnyCompositionTextIsDrawnInsideTheBox) {
  std::string longText;
  for (int i = 0; i < 3000; ++i) longText += "あ";
  const struct {
    const char* name;
    std::string utf8;
    std::string shown;  // Shift-JIS; empty: not checked
  } kCases[] = {
      {"stray bytes",
       "\xFF\x80"
       "a\xC3",
       "??a?"},
      {"overlong and surrogate", "\xC0\xAF\xED\xA0\x80", "?????"},
      {"lacking Shift-JIS", "\xF0\x9F\x98\x80\xE2\x98\x83", "??"},
      {"controls", "a\nb\tc\x7F\xC2\x85", "a?b?c??"},
      {"long", longText, ""},
  };
  CGUITextBoxView& view = TextBox("ab", 120);
  const CGUITextBoxModel& model = *GUI().TypedModel<CGUITextBoxModel>(kBox);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Edit(c.utf8);
    UpdateView();
    const std::string shown = view.ShownText();
    ASSERT_EQ(shown.substr(0, 2), "ab");
    if (!c.shown.empty()) {
      EXPECT_EQ(shown.substr(2), c.shown);
    }
    EXPECT_LE(CountChars(shown), 2 + platform::Composition::kMaxCharacters);
    // The caret, at the composition's end, stays in the box; the text is cut to it.
    EXPECT_GE(CaretX(view), model.x + 3);
    EXPECT_LE(CaretX(view), model.x + model.width - 3);
    const partsengine::SurfaceArea& area = TextOf(view, CGUITextBoxView::kText).Area();
    EXPECT_LE(area.width, model.width - 6);
    if (!c.shown.empty()) {
      EXPECT_EQ(area.x, 0) << "a short composition fits";
    }
    EXPECT_EQ(view.ViewText(), "ab");
    EXPECT_EQ(view.Scroll(), 0) << "the box's own scroll stays";
  }
  platform::CancelComposition(nullptr);
  UpdateView();
  EXPECT_EQ(view.ShownText(), "ab");
  EXPECT_EQ(CaretX(view), model.x + 3 + TextWidth("ab")) << "as before the composition";
  EXPECT_EQ(TextOf(view, CGUITextBoxView::kText).Area().x, 0);
}

TEST_F(CompositionTest, TheMultiLineBoxShowsItAtItsCaretLine) {
  auto* model = GUI().TypedModel<CGUIMultiTextBoxModel>(kBox);
  model->SetPos(10, 20);
  model->height = 100;
  Join(kBox);
  UpdateView();
  GUI().SetFocus(kBox);
  host_.input.result = "ab\ncd";
  UpdateView();
  CGUIMultiTextBoxView& view = *ViewOf<CGUIMultiTextBoxView>(kBox);
  partsengine::CParts& caret = Part(view.Parts()[CGUIMultiTextBoxView::kCaret]);
  const int32_t x = caret.GetX(), y = caret.GetY();
  EXPECT_EQ(y, 20 + 3 + 16);

  Edit("かな", 1);
  UpdateView();
  EXPECT_EQ(view.ShownText(), "ab\ncd" + Sjis("かな"));
  EXPECT_EQ(view.ViewText(), "ab\ncd");
  EXPECT_EQ(caret.GetY(), y);
  EXPECT_EQ(caret.GetX(), x + MeasureGUIText(Sjis("か"), model->font).width);
  partsengine::CTextSprite& text = TextOf(view, CGUIMultiTextBoxView::kText);
  EXPECT_EQ(Marks(text), std::vector<std::string>{Ground(5, 2)});
  Edit("仮名", 1, 1);
  UpdateView();
  EXPECT_EQ(Marks(text), (std::vector<std::string>{Ground(5, 2), "6+1 200,200,200"}));

  Commit(Sjis("仮名"));
  UpdateView();
  EXPECT_EQ(view.ViewText(), "ab\ncd" + Sjis("仮名"));
  EXPECT_EQ(Marks(text), std::vector<std::string>{});
  EXPECT_EQ(caret.GetX(), x + MeasureGUIText(Sjis("仮名"), model->font).width);
}

}  // namespace
}  // namespace gui_composition_test
}  // namespace guiengine
