// The combo box: functions 256 to 276 with real argument blocks, its record in the
// GUI state image, and its view's three inner controls, their layout and the
// messages the combo box posts for them.
#include <bit>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/string_wrapper.h"
#include "gui/controls/combobox_model.h"
#include "gui/controls/combobox_view.h"
#include "gui/gui_engine.h"
#include "gui/gui_engine_library.h"
#include "tests/gui/gui_control_test_support.h"
#include "tests/gui/gui_model_test_support.h"

namespace guiengine {
namespace gui_combobox_test {
namespace {

using guimodeltest::W;

// Drives the model through numbered script functions; `Call`, `Model` and `Changed` come from the
// shared group fixture. `W` turns each argument, including the address of an output object, into
// an argument word.
class ComboBoxModelTest : public guimodeltest::GroupTest<CGUIComboBoxModel> {
 protected:
  static std::string Text(uint32_t getter, int32_t number) {
    // The placeholder shows whether the getter wrote at all: a getter that left its output alone
    // would return "untouched", so the check for "" on number 0 proves that an empty text was
    // really written.
    common::CStringWrapper out("untouched");
    Call(getter, {W(number), W(&out)});
    return out.Text();
  }
};

TEST_F(ComboBoxModelTest, IntAndBoolProperties) {
  // The view tests below lean on these defaults: width 200, height 16 and margins 8 and 2 give the
  // inner controls' expected places.
  CheckProperties({
      {"Z", 257, 260, 0, -7},
      {"Width", 261, 263, 200, -7},
      {"Height", 262, 264, 16, -7},
      {"TextWidthMargin", 265, 267, 8, -7},
      {"TextHeightMargin", 266, 268, 2, -7},
      {"Show", 269, 270, 1, 0, true},
  });
}

TEST_F(ComboBoxModelTest, PositionTextsAndFont) {
  Call(256, {W(1), W(7), W(8)});
  EXPECT_EQ(Call(258, {W(1)}), 7);
  EXPECT_EQ(Call(259, {W(1)}), 8);

  // The text has no length limit; the CG name derives nothing; both compare first.
  const std::string longText(2500, 'a');
  common::CStringWrapper text(longText.c_str()), name("face");
  // Each row is a setter, its getter and the text to pass. The flag is cleared before each call,
  // so the first must mark the model itself and the second, with an equal text, must leave it
  // unmarked.
  for (auto [set, get, value] : {std::tuple{273u, 274u, &text}, std::tuple{271u, 272u, &name}}) {
    Model(1)->SetChanged(false);
    Call(set, {W(1), W(value)});
    EXPECT_TRUE(Changed(1));
    EXPECT_EQ(Text(get, 1), value->Text());
    Model(1)->SetChanged(false);
    Call(set, {W(1), W(value)});
    EXPECT_FALSE(Changed(1));
    EXPECT_EQ(Text(get, 0), "") << "a number below 1";
  }
  EXPECT_EQ(Model(1)->text.size(), 2500u);

  // Function 276 takes the number and then ten output addresses, so `refs` is built once and both
  // calls write into the same ten slots.
  int32_t v[10] = {};
  std::vector<uintptr_t> refs = {W(1)};
  for (int32_t& slot : v) refs.push_back(W(&slot));
  Call(276, refs);
  EXPECT_EQ(std::vector<int32_t>(v, v + 6), (std::vector<int32_t>{0, 16, 0, 0, 0, 0}));
  // The ten values after the number come back in the same order. Colour parts are held to 0..255
  // on the way: 999 reads back as 255 in `v[4]` and -1 as 0 in `v[6]`.
  Call(275, {W(1), W(3), W(12), W(1), W(2), W(999), W(2.0f), W(-1), W(5), W(6), W(0.25f)});
  Call(276, refs);
  EXPECT_EQ((std::vector<int32_t>{v[0], v[1], v[2], v[3], v[4], v[6], v[7], v[8]}),
            (std::vector<int32_t>{3, 12, 1, 2, 255, 0, 5, 6}));
  // A float comes back as its bit pattern in an int slot, so it has to be cast back before
  // comparing.
  EXPECT_EQ(std::bit_cast<float>(v[9]), 0.25f);
}

TEST_F(ComboBoxModelTest, RecordRoundTripAndEveryCutFails) {
  // The seven ints set below all differ from each other and from the defaults, so a field that is
  // skipped or read into another's place shows up in the comparison of bytes.
  auto* saved = new CGUIComboBoxModel(2);
  saved->SetDelegateIndex(4);
  saved->SetPos(1, -2);
  saved->z = 3;
  saved->width = 150;
  saved->height = 20;
  saved->textWidthMargin = 5;
  saved->textHeightMargin = 6;
  saved->show = false;
  saved->cgName = "face";
  saved->text = "now";
  saved->font = MakeGUIFont(2, 14, 1, 2, 3, 0.5f, 4, 5, 6, 1.0f);
  fileimage::CFileImageMaker maker;
  saved->Save(maker);
  // This is a reference into `maker`, not a copy, so `maker` must stay alive and unchanged until
  // the last use of `bytes`.
  const std::vector<uint8_t>& bytes = maker.bytes;
  // delegate, 7 ints, show, "face", "now", the font's 8 ints and 2 floats.
  EXPECT_EQ(bytes.size(), 4u + 28u + 1u + 5u + 4u + 40u);

  auto* loaded = new CGUIComboBoxModel(2);
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  ASSERT_TRUE(loaded->Load(cursor));
  EXPECT_TRUE(loaded->IsChanged());
  fileimage::CFileImageMaker again;
  loaded->Save(again);
  EXPECT_EQ(again.bytes, bytes);
  EXPECT_EQ(loaded->GetDelegateIndex(), 4);
  EXPECT_EQ(loaded->text, "now");
  // The record holds just the ten font values given to `MakeGUIFont`, and this fourth edge value
  // is not among them; a loaded font must still have it at 255.
  EXPECT_EQ(loaded->font.edgeColor[3], 255);

  guimodeltest::ExpectEveryCutFails<CGUIComboBoxModel>(bytes, 2);
  saved->Release();
  loaded->Release();
}

// The view on the parts tests' world; the inner views' events are raised on them as
// the parts engine raises them.
class ComboBoxViewTest : public guicontroltest::ControlTest {
 protected:
  static constexpr int32_t kCombo = 9;

  // Joins the combo box but runs no update, so a test can still change the model before the first
  // `UpdateView` lays out the inner controls.
  static CGUIComboBoxModel& Make() {
    auto* model = GUI().TypedModel<CGUIComboBoxModel>(kCombo);
    model->SetPos(30, 40);
    model->SetText("choice");
    Join(kCombo);
    return *model;
  }
  // Dereferences without a check: `ViewOf` gives null for a number that is not joined, so `Make`
  // has to come first.
  static CGUIComboBoxView& View() { return *ViewOf<CGUIComboBoxView>(kCombo); }
  template <class Model>
  static Model& Inner(int32_t number) {
    return *View().InnerControl(number)->Get<Model>();
  }
  static IGUIView* InnerView(int32_t number) {
    return View().InnerControl(number)->View()->Typed();
  }
};

TEST_F(ComboBoxViewTest, AFreshComboBoxIsAFaceATextAndAnArrowButton) {
  CGUIComboBoxModel& model = Make();
  UpdateView();
  // The inner controls are built first but speak only through the combo box: their
  // private numbers are no GUI numbers of the script's.
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"20:9:-1"}));

  const CGUICGBoxModel& face = Inner<CGUICGBoxModel>(CGUIComboBoxView::kBackground);
  // The face leaves the rightmost 16 of the default width to the arrow: 200 - 16 = 184.
  EXPECT_EQ((std::vector<int32_t>{face.x, face.y, face.z, face.width, face.height, face.mulR,
                                  face.mulG, face.mulB}),
            (std::vector<int32_t>{30, 40, 0, 184, 16, 255, 255, 255}));
  EXPECT_EQ(face.cgName, "") << "a white box";
  const CGUILabelModel& text = Inner<CGUILabelModel>(CGUIComboBoxView::kText);
  // The margins move the text in from the corner, 30 + 8 = 38 and 40 + 2 = 42, and the height
  // loses its margin twice, 16 - 2 * 2 = 12. Its z is one above the face's.
  EXPECT_EQ((std::vector<int32_t>{text.x, text.y, text.z, text.width, text.height}),
            (std::vector<int32_t>{38, 42, 1, 184, 12}));
  EXPECT_EQ(text.text, "choice");
  EXPECT_TRUE(text.clip);
  EXPECT_TRUE(partsengine::TextFontEquals(text.font, model.font));
  const CGUIButtonModel& arrow = Inner<CGUIButtonModel>(CGUIComboBoxView::kArrow);
  // The arrow ends at the combo box's right edge, 30 + 200 - 16 = 214, and lies above both face
  // and text.
  EXPECT_EQ((std::vector<int32_t>{arrow.x, arrow.y, arrow.z, arrow.width, arrow.height}),
            (std::vector<int32_t>{214, 40, 2, 16, 16}));
  EXPECT_EQ(arrow.text, "");
  // A fatal check, because the casts below dereference these looks.
  for (int32_t i = 0; i < 3; ++i) ASSERT_NE(arrow.looks[i], nullptr) << i;
  EXPECT_EQ(arrow.looks[3], nullptr) << "never disabled";
  EXPECT_EQ(static_cast<CGUIPlainCG*>(arrow.looks[0])->DrawRoutine(), &PlainDownButtonNormal);
  EXPECT_EQ(static_cast<CGUIPlainCG*>(arrow.looks[2])->DrawRoutine(), &PlainDownButtonPressed);

  // Full and light updates alternate: a light one leaves the model marked again.
  EXPECT_FALSE(model.IsChanged());
  UpdateView();
  EXPECT_TRUE(model.IsChanged());
  UpdateView();
  EXPECT_FALSE(model.IsChanged());
  // The model is unmarked at this point, so it is `SetText` that must bring the new text to the
  // label in the very next update.
  model.SetText("other");
  UpdateView();
  EXPECT_EQ(Inner<CGUILabelModel>(CGUIComboBoxView::kText).text, "other");
}

TEST_F(ComboBoxViewTest, ExtremeSettingsStayWithinTheIntRange) {
  CGUIComboBoxModel& model = Make();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  model.SetPos(kMax, kMin);
  model.z = kMax;
  model.width = kMin;
  model.textHeightMargin = kMax;
  UpdateView();
  const CGUILabelModel& text = Inner<CGUILabelModel>(CGUIComboBoxView::kText);
  // Sums past the range stop at its end: x is kMax + 8, z is kMax + 1, width is kMin - 16 and
  // height is 16 - 2 * kMax. Only y fits, with kMin + kMax = -1.
  EXPECT_EQ((std::vector<int32_t>{text.x, text.y, text.z, text.width, text.height}),
            (std::vector<int32_t>{kMax, kMin + kMax, kMax, kMin, kMin}));
  // The expected value is -17. Limiting width - 16 to kMin before adding x would give -1 instead,
  // so only the complete sum may be limited.
  EXPECT_EQ(Inner<CGUIButtonModel>(CGUIComboBoxView::kArrow).x, kMax + kMin - 16);
}

TEST_F(ComboBoxViewTest, AClickOnTheArrowIsTheComboBoxsClick) {
  CGUIComboBoxModel& model = Make();
  model.SetDelegateIndex(6);
  UpdateView();
  // Drops the message of the first update, so that the lists below hold just what the raised
  // events post.
  TakeMessages();
  auto* arrow = dynamic_cast<IEvent*>(InnerView(CGUIComboBoxView::kArrow));
  ASSERT_NE(arrow, nullptr);
  // The point lies inside the arrow (214..229, 40..55) and reaches the message unchanged, behind
  // the combo box's number 9 and delegate 6.
  arrow->OnClick(0, 220, 45);
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"5:9:6:220:45"}));
  // Moves, wheel and keys of any inner control speak for the combo box too.
  auto* face = dynamic_cast<IEvent*>(InnerView(CGUIComboBoxView::kBackground));
  face->OnCursorMove(0, 31, 41);
  face->OnWheel(0, 1, 0);
  face->OnKeyDown(0, 13);
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"2:9:6:31:41", "4:9:6:1:0", "7:9:6:13"}));
}

TEST_F(ComboBoxViewTest, RestingOnTheInnerControlsIsOneHover) {
  Make();
  UpdateView();
  TakeMessages();
  // Both rests come before one update, which joins them: a single enter message (type 1), then one
  // stay message (type 6) with 20 + 5 = 25.
  View().OnCursorStay(CGUIComboBoxView::kText, 0, 0, 20);
  View().OnCursorStay(CGUIComboBoxView::kArrow, 0, 0, 5);
  UpdateView();
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"1:9:-1:0:0", "6:9:-1:0:0:25"}));
  // The arrow is still rested on, so no leave message follows and the total stays 25, with the
  // text's 20 still counted.
  View().OnCursorOut(CGUIComboBoxView::kText, 0, 0);
  UpdateView();
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"6:9:-1:0:0:25"}));
  // With the last inner control left, the leave message (type 3) is posted and no further stay.
  View().OnCursorOut(CGUIComboBoxView::kArrow, 0, 0);
  UpdateView();
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"3:9:-1:0:0"}));
}

// Rests that sum past the int range stay at its end instead of wrapping.
TEST_F(ComboBoxViewTest, LongRestsStopAtTheIntLimit) {
  Make();
  UpdateView();
  TakeMessages();
  View().OnCursorStay(CGUIComboBoxView::kText, 0, 0, INT32_MAX);
  View().OnCursorStay(CGUIComboBoxView::kArrow, 0, 0, INT32_MAX);
  UpdateView();
  EXPECT_EQ(TakeMessages(),
            (std::vector<std::string>{"1:9:-1:0:0", "6:9:-1:0:0:" + std::to_string(INT32_MAX)}));
  // The limited total also survives leaving one control; it is not reduced by that control's
  // share.
  View().OnCursorOut(CGUIComboBoxView::kText, 0, 0);
  UpdateView();
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"6:9:-1:0:0:" + std::to_string(INT32_MAX)}));
}

TEST_F(ComboBoxViewTest, TheFocusTintsTheFaceBlue) {
  Make();
  UpdateView();
  EXPECT_FALSE(GUI().IsFocus(kCombo));
  TakeMessages();
  GUI().SetFocus(kCombo);
  // The focus changes at once, before any update; the message and the tint are checked after the
  // next one.
  EXPECT_TRUE(GUI().IsFocus(kCombo));
  UpdateView();
  // The face's focus is the combo box's.
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"17:9:-1"}));
  const CGUICGBoxModel& face = Inner<CGUICGBoxModel>(CGUIComboBoxView::kBackground);
  // Red and green drop from 255 to 200 while blue stays full, which turns the white face light
  // blue.
  EXPECT_EQ((std::vector<int32_t>{face.mulR, face.mulG, face.mulB}),
            (std::vector<int32_t>{200, 200, 255}));
}

}  // namespace
}  // namespace gui_combobox_test
}  // namespace guiengine
