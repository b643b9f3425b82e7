// The multi-line text box: its model's setters, text limit, derived CG names and
// record; then the view on the parts engine with an IME of the test's own: typing,
// the editing keys, the clipboard, the layout of its parts and scroll bars, the
// caret's blink, the cursor's messages and who ends IME input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "common/window_interfaces.h"
#include "gui/base/bridge.h"
#include "gui/base/text.h"
#include "gui/controls/multitextbox_model.h"
#include "gui/controls/multitextbox_view.h"
#include "libs/clipboard_library.h"
#include "libs/input_string_library.h"
#include "parts/contents/text_sprite.h"
#include "platform/text.h"
#include "platform/window/clipboard.h"
#include "tests/gui/gui_control_test_support.h"
#include "tests/gui/gui_input_support.h"
#include "tests/gui/gui_model_test_support.h"
#include "tests/gui/gui_text_input_support.h"

namespace guiengine {
namespace gui_multitextbox_test {
namespace {

// The check inside does not stop the caller: a failed conversion is reported with the UTF-8 text,
// and whatever was converted so far is still returned.
std::string ToSjis(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToSjis(utf8, out)) << utf8;
  return out;
}

// Released at the end of the scope.
struct Held {
  // The model starts with the reference that Release() in the destructor gives back, so a Held
  // must not be copied: two destructors would release the same model. The default number 7 serves
  // where a test does not care about it.
  explicit Held(int32_t number = 7) : model(new CGUIMultiTextBoxModel(number)) {}
  ~Held() { model->Release(); }
  CGUIMultiTextBoxModel* operator->() const { return model; }
  CGUIMultiTextBoxModel& operator*() const { return *model; }
  CGUIMultiTextBoxModel* model;
};

// A setter has to return true and mark the model only when the value differs from the stored one.
// The first half pins the defaults on which the "same" steps below rely.
TEST(GUIMultiTextBoxModelTest, DefaultsAndSettersMarkOnlyARealChange) {
  Held m;
  EXPECT_EQ(m->GetType(), 9);
  EXPECT_EQ(m->GetDelegateIndex(), -1);
  EXPECT_EQ(m->width, 200);
  EXPECT_EQ(m->height, 30);
  EXPECT_TRUE(m->show);
  EXPECT_EQ(m->maxLength, 2000);
  // The three channels are added up so that one check covers them; 200 each gives 600.
  EXPECT_EQ(m->selectR + m->selectG + m->selectB, 600);
  EXPECT_EQ(m->font.size, 16);
  EXPECT_EQ(m->font.color[0] + m->font.color[1] + m->font.color[2], 0) << "black text";
  EXPECT_EQ(m->font.color[3], 255);
  EXPECT_FALSE(m->IsChanged());

  // `changes` is expected twice for each step: as the setter's return value and as the model's
  // changed flag afterwards. The lambdas capture nothing, which lets them convert to plain
  // function pointers.
  struct Step {
    const char* what;
    bool (*apply)(CGUIMultiTextBoxModel&);
    bool changes;
  };
  // The order of the rows matters, since they all run on the one model: each "same" row repeats
  // the value of the row before it, or a default, as with the black font and the limit of 2000.
  // The limit of 5 leaves "a\nb" whole, because it has three characters.
  const Step kSteps[] = {
      {"pos", [](CGUIMultiTextBoxModel& x) { return x.SetPos(3, 4); }, true},
      {"same pos", [](CGUIMultiTextBoxModel& x) { return x.SetPos(3, 4); }, false},
      {"y only", [](CGUIMultiTextBoxModel& x) { return x.SetPos(3, 5); }, true},
      {"same font", [](CGUIMultiTextBoxModel& x) { return x.SetFont(BlackGUIFont()); }, false},
      {"font", [](CGUIMultiTextBoxModel& x) { return x.SetFont(WhiteGUIFont()); }, true},
      {"text", [](CGUIMultiTextBoxModel& x) { return x.SetText("a\nb"); }, true},
      {"same text", [](CGUIMultiTextBoxModel& x) { return x.SetText("a\nb"); }, false},
      {"same limit", [](CGUIMultiTextBoxModel& x) { return x.SetMaxTextLength(2000); }, false},
      {"limit", [](CGUIMultiTextBoxModel& x) { return x.SetMaxTextLength(5); }, true},
      {"select R", [](CGUIMultiTextBoxModel& x) { return x.Change(x.selectR, 10); }, true},
      {"same select R", [](CGUIMultiTextBoxModel& x) { return x.Change(x.selectR, 10); }, false},
      {"CG name", [](CGUIMultiTextBoxModel& x) { return x.SetCGName("n"); }, true},
      {"same CG name", [](CGUIMultiTextBoxModel& x) { return x.SetCGName("n"); }, false},
  };
  for (const Step& step : kSteps) {
    // Cleared before each step, or the flag of an earlier change would hide a setter that fails to
    // leave the model unmarked.
    m->SetChanged(false);
    EXPECT_EQ(step.apply(*m), step.changes) << step.what;
    EXPECT_EQ(m->IsChanged(), step.changes) << step.what;
  }
}

// The limit counts characters, not bytes: a two-byte character counts once and so does a line
// break. A limit of zero or below empties the text.
TEST(GUIMultiTextBoxModelTest, TheTextKeepsToTheLimitInCharacters) {
  const std::string a = ToSjis("あ");
  // Ten bytes but five characters. A limit of 3 must leave six bytes; a cut by bytes would end in
  // the middle of the second character.
  const std::string five = a + a + a + a + a;
  const struct {
    std::string text;
    int32_t limit;  // set after the text
    std::string kept;
  } kCases[] = {
      {"abcdef", 3, "abc"},
      {five, 3, a + a + a},
      {"a\nb\nc", 3, "a\nb"},
      {"abc", 0, ""},
      {"abc", -4, ""},
      {"ab\x82", 3, "ab\x82"},  // a lone trailing lead byte is one character
      {std::string(2500, 'x'), 2000, std::string(2000, 'x')},
  };
  // A fresh model for each case puts the limit back to 2000, so SetText stores the text under the
  // default and SetMaxTextLength then has to cut what is already there. The 2500 letters are cut
  // by SetText itself, and setting 2000 again changes nothing.
  for (const auto& c : kCases) {
    Held m;
    m->SetText(c.text);
    m->SetMaxTextLength(c.limit);
    EXPECT_EQ(m->text, c.kept) << c.limit;
  }
  // The setter cuts against the limit in force; 2000 two-byte characters fit whole.
  Held m;
  m->SetText(std::string(2500, 'y'));
  EXPECT_EQ(m->text.size(), 2000u);
  std::string wide;
  // 4000 bytes in 2000 characters, exactly at the limit; a limit in bytes would keep only half.
  for (int i = 0; i < 2000; ++i) wide += a;
  m->SetText(wide);
  EXPECT_EQ(m->text, wide);
  // The model form cuts without marking the model changed.
  m->SetChanged(false);
  // The limit is passed in and the flag stays clear, so a caller that wants the cut noticed has to
  // mark the model itself.
  TruncateToMaxLength(*m, 1);
  EXPECT_EQ(m->text, a);
  EXPECT_FALSE(m->IsChanged());
}

// SetCGName builds three further names by adding a fixed suffix, starting with a full-width slash,
// to the name given. The derived names are Shift-JIS, hence the conversion of the expected
// suffixes.
TEST(GUIMultiTextBoxModelTest, TheCGNameDerivesTheScrollBarsAndTheBackground) {
  const std::string h = ToSjis("／横スクロール"), v = ToSjis("／縦スクロール"),
                    bg = ToSjis("／背景");
  Held m;
  EXPECT_EQ(m->hScrollCGName, "") << "nothing is derived before a name is set";
  m->SetCGName("box");
  EXPECT_EQ(m->cgName, "box");
  EXPECT_EQ(m->hScrollCGName, "box" + h);
  EXPECT_EQ(m->vScrollCGName, "box" + v);
  EXPECT_EQ(m->backgroundCGName, "box" + bg);
  // Setting an empty name is not the same as never setting one: the fresh model's derived names
  // are empty, while here they become the bare suffixes.
  m->SetCGName("");
  EXPECT_EQ(m->cgName, "");
  EXPECT_EQ(m->hScrollCGName, h);
  EXPECT_EQ(m->vScrollCGName, v);
  EXPECT_EQ(m->backgroundCGName, bg);
}

using guimodeltest::Record;

// Saves a model with values away from the defaults, loads the bytes into a second one and saves
// that again. Then it tries each shorter length, and last a record written by hand with values
// that the setters would not have let through.
TEST(GUIMultiTextBoxModelTest, TheRecordRoundTripsAndAShortOneFails) {
  // The number is not part of the record, so the loading model gets its own from its constructor.
  Held saved(3);
  saved->SetDelegateIndex(12);
  saved->SetPos(-1, 2);
  saved->z = 3, saved->width = 4, saved->height = 5, saved->show = false;
  saved->SetFont(MakeGUIFont(1, 20, 1, 2, 3, 0.5f, 4, 5, 6, 1.5f));
  saved->SetText("ab\ncd");
  saved->SetMaxTextLength(10);
  saved->selectR = 7, saved->selectG = 8, saved->selectB = 9;
  saved->SetCGName("box");
  const std::vector<uint8_t> bytes = Record(*saved);
  // delegate + 5 ints + show + font (10 words) + "ab\ncd" + limit and colour + "box".
  ASSERT_EQ(bytes.size(), 4 + 20 + 1 + 40 + 6 + 16 + 4u);
  // The font's colours go out blue first: type, size, B, G, R.
  EXPECT_EQ(bytes[25 + 8], 3);
  // Red is the fifth word of the font: 4 bytes each for type, size, blue and green come before it.
  // Looking at one byte is enough because the low byte is stored first.
  EXPECT_EQ(bytes[25 + 16], 1);

  Held loaded(3);
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  ASSERT_TRUE(loaded->Load(cursor));
  EXPECT_EQ(cursor.Remaining(), 0u);
  // A loaded model counts as changed, even though no setter was called on it by the test.
  EXPECT_TRUE(loaded->IsChanged());
  // Saving the loaded model again compares all the stored fields at once; the checks after it
  // cover single fields and what the record does not hold.
  EXPECT_EQ(Record(*loaded), bytes);
  EXPECT_EQ(loaded->GetDelegateIndex(), 12);
  EXPECT_EQ(loaded->text, "ab\ncd");
  // Only "box" is in the record, so Load has to go through the same derivation as SetCGName.
  EXPECT_EQ(loaded->vScrollCGName, saved->vScrollCGName) << "names derived again";
  // The record has three words for each colour and none for alpha, so loading must fill in 255 by
  // itself.
  EXPECT_EQ(loaded->font.color[3], 255);
  EXPECT_EQ(loaded->font.edgeColor[3], 255);
  // Runs from the empty record up to one byte short. The last cut takes away only the closing zero
  // of "box", so a text without its end must fail as well.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Held partial;
    common::FileImageCursor shortCursor = common::FileImageCursor::Over(bytes.data(), cut);
    EXPECT_FALSE(partial->Load(shortCursor)) << "cut at " << cut;
  }

  // A record whose text is over its own limit comes back cut, and colours out of
  // range come back clamped.
  fileimage::CFileImageMaker maker;
  // The fields follow in the order of the saved record: delegate, x, y, Z, width, height, show,
  // font, text, limit, selection colour, CG name.
  maker.WriteInt32(-1);
  for (int32_t value : {0, 0, 0, 200, 30}) maker.WriteInt32(value);
  maker.WriteBool(true);
  // Type 0, size 16, then blue 300, green -5 and red 0. Blue must come back as 255 and green as 0.
  for (int32_t value : {0, 16, 300, -5, 0}) maker.WriteInt32(value);
  maker.WriteFloat(0);
  maker.WriteFloat(0);
  for (int32_t value : {0, 0, 0}) maker.WriteInt32(value);
  maker.WriteCString("abcdef");
  // The limit of 2 comes after the text it applies to, so the text can be cut only once both have
  // been read.
  for (int32_t value : {2, 200, 200, 200}) maker.WriteInt32(value);
  maker.WriteCString("");
  Held odd;
  common::FileImageCursor oddCursor = common::FileImageCursor::Over(maker.bytes);
  ASSERT_TRUE(odd->Load(oddCursor));
  EXPECT_EQ(odd->text, "ab");
  // In memory the order is red, green, blue, so index 2 is the blue that was written first of the
  // three, as 300.
  EXPECT_EQ(odd->font.color[2], 255);  // red was written third (B, G, R)
  EXPECT_EQ(odd->font.color[1], 0);
  EXPECT_EQ(odd->cgName, "");
}

// ORDER: virtual-key codes.
enum : int32_t {
  kBack = 8,
  kEnter = 13,
  kShift = 16,
  kCtrl = 17,
  kLeft = 37,
  kUp = 38,
  kRight = 39,
  kDown = 40,
  kDel = 46,
  // Letter keys have the ASCII code of the capital letter: 'A' is 65 and 'V' is 86.
  kA = 65,
  kC = 67,
  kV = 86,
  kX = 88,
};

// Runs real views on the parts engine with a fake IME behind the input-string library. Tests
// change the model through Box, let UpdateView carry the change to the view, feed keys with Press
// and IME results with Type, and read back messages and parts.
class MultiTextBoxViewTest : public guicontroltest::ControlTest {
 protected:
  // The host pointer is set before the input library is created with FindHost, and TearDown clears
  // it only after that library is gone. A failed ASSERT here skips the test's body, but TearDown
  // still runs.
  void SetUp() override {
    ControlTest::SetUp();
    guitextinput::g_host = &host_;
    ASSERT_TRUE(libs::CreateInputString(&guitextinput::FindHost));
    ASSERT_TRUE(libs::CreateClipboardLibrary());
  }
  void TearDown() override {
    // The views end their typing while the IME is still there.
    GUI().Init();
    // The libraries go in the reverse order of their creation, and only after Init has dealt with
    // the views, which still call them while ending their typing.
    libs::DestroyClipboardLibrary();
    libs::DestroyInputString();
    guitextinput::g_host = nullptr;
    ControlTest::TearDown();
  }
  guitextinput::FakeInput& IME() { return host_.input; }

  static CGUIMultiTextBoxModel& Box(int32_t number) {
    // The pointer is used without a check, so the number has to be one that a box can have; the
    // tests use 1 and up.
    return *GUI().TypedModel<CGUIMultiTextBoxModel>(number);
  }
  static CGUIMultiTextBoxView& View(int32_t number) {
    return *ViewOf<CGUIMultiTextBoxView>(number);
  }
  // A joined, shown and focused box at (10, 20), 200 x 100, with the text.
  static CGUIMultiTextBoxView& Focused(int32_t number, const std::string& text = "") {
    // The height is written straight into the field, which sets no changed flag; that is fine here
    // because the box has not been joined yet. The width stays at its default of 200.
    Box(number).SetPos(10, 20);
    Box(number).height = 100;
    Box(number).SetText(text);
    Join(number);
    // The first update builds the view and its parts before the focus is asked for. The second
    // lets the view notice the focus and start the IME, so that a test begins with typing already
    // open.
    UpdateView();
    GUI().SetFocus(number);
    UpdateView();
    return View(number);
  }
  // A key as the input layer sends it, with Shift or Ctrl held around it.
  static void Press(int32_t number, int32_t key, bool shift = false, bool ctrl = false) {
    // Shift and Ctrl go down before the key and come up after it, so the view sees them held when
    // the key arrives. The key is sent both as a hold and as a repeat, yet one Press makes one
    // edit.
    CGUIMultiTextBoxView& view = View(number);
    const int32_t part = view.Parts()[0];
    if (shift) view.OnKeyHold(part, kShift);
    if (ctrl) view.OnKeyHold(part, kCtrl);
    view.OnKeyHold(part, key);
    view.OnKeyRepeat(part, key);
    view.OnKeyUp(part, key);
    if (ctrl) view.OnKeyUp(part, kCtrl);
    if (shift) view.OnKeyUp(part, kShift);
  }
  void Type(const std::string& text) {
    // The view takes the result during its update, so the box must have the focus for the text to
    // arrive.
    IME().result = text;
    UpdateView();
  }
  // The types of the number's queued messages; the queue is emptied.
  static std::vector<int32_t> TypesOf(int32_t number) {
    std::vector<int32_t> types;
    for (const GUIMessage& m : GUI().Messages().Messages())
      if (m.number == number) types.push_back(m.type);
    // Empties the whole queue, including the messages of other boxes. A later call therefore sees
    // only what was posted since this one.
    GUI().Messages().Release();
    return types;
  }
  static partsengine::CTextSprite* TextContent(int32_t number) {
    // Looks at the text part's content for state 1. The type is checked before the downcast, and
    // anything but a text content gives null.
    partsengine::CSprite* content =
        Part(View(number).Parts()[CGUIMultiTextBoxView::kText]).GetContent(1);
    return content != nullptr && content->GetType() == partsengine::kContentText
               ? static_cast<partsengine::CTextSprite*>(content)
               : nullptr;
  }

  // A member of the fixture, so each test starts with an IME that has no recorded calls and no
  // pending result.
  guitextinput::TextInputHost<guitextinput::FakeInput> host_;
};

// Follows text from the IME's result into the view and on to the model, then around the limit,
// over a selection and during composition. Text that does not fit is dropped as a whole and never
// in part.
TEST_F(MultiTextBoxViewTest, TypingCountsCharactersAndDropsWhatDoesNotFit) {
  using guicontroltest::Sjis;
  constexpr int32_t kBox = 7;
  CGUIMultiTextBoxView& view = Focused(kBox);
  EXPECT_EQ(IME().calls, (std::vector<std::string>{"Begin", "Open"}));
  // Type 20 comes first, as it does again when a box is joined a second time.
  EXPECT_EQ(TypesOf(kBox), (std::vector<int32_t>{20, 17}));
  const std::string a = Sjis("あ");
  Type("ab" + a);
  EXPECT_EQ(view.ViewText(), "ab" + a);
  EXPECT_EQ(view.Caret(), 3) << "the caret counts characters";
  // The view writes what was typed back into the model, where a script reads it.
  EXPECT_EQ(Box(kBox).text, "ab" + a);
  EXPECT_EQ(IME().result, "") << "the result is taken once";
  // The IME is given the size of the box's font, 16 by default.
  EXPECT_EQ(IME().fontSize, 16);

  // 1999 characters of 2000: one more fits, two at once are dropped whole.
  Box(kBox).SetText(std::string(1999, 'x'));
  UpdateView();
  EXPECT_EQ(view.Caret(), 0) << "a script's text puts the caret at the start";
  // 1999 + 2 is over 2000, so neither character goes in, although one of them would have fitted.
  Type(a + a);
  EXPECT_EQ(Box(kBox).text, std::string(1999, 'x'));
  Type(a);
  // The caret is at 0, so the character lands in front. The text now has 2000 characters in 2001
  // bytes.
  EXPECT_EQ(Box(kBox).text, a + std::string(1999, 'x'));
  Type("z");
  EXPECT_EQ(CountChars(Box(kBox).text), 2000);

  // Select all, then typing replaces the whole text.
  Press(kBox, kA, false, true);
  // The box is full, yet the letter fits, because the selected 2000 characters no longer count
  // once they are replaced.
  Type("q");
  EXPECT_EQ(Box(kBox).text, "q");
  // An anchor of -1 means that there is no selection.
  EXPECT_EQ(view.Anchor(), -1);

  // While the IME composes keys edit nothing, and the key that ends it is its own.
  IME().composing = true;
  // Three Backspaces follow: one during composition, one right after it and one later. The second
  // is still taken as the key that closed the composition, so only the third deletes "q".
  Press(kBox, kBack);
  IME().composing = false;
  Press(kBox, kBack);
  EXPECT_EQ(Box(kBox).text, "q");
  Press(kBox, kBack);
  EXPECT_EQ(Box(kBox).text, "");
}

// Caret and anchor are counted in characters, while Up and Down keep the column in bytes, so that
// a two-byte character is as wide as two letters. Each case runs in a box of its own.
TEST_F(MultiTextBoxViewTest, EditingKeysCountCharactersAndMoveByByteColumns) {
  using guicontroltest::Sjis;
  const std::string a = Sjis("あ"), i = Sjis("い");
  // With the defaults, {kBack} is a plain key, {kLeft, true} has Shift held and {kA, false, true}
  // has Ctrl held.
  struct Key {
    int32_t code;
    bool shift = false, ctrl = false;
  };
  // Each text starts with the caret at 0, so `rights` presses of Right bring it to the start
  // position. The case of Up into a two-byte character starts at 11, which is byte column 4 of the
  // second line; in the first line that column falls inside the character at bytes 3 and 4, and
  // the caret goes past it, to character 4. Down from column 5 onto "abc" stops at the line's end,
  // 11 + 3 = 14.
  const struct Case {
    const char* what;
    std::string text;
    int32_t rights;  // caret moves to the right first
    std::vector<Key> keys;
    std::string expected;
    int32_t caret, anchor;
  } kCases[] = {
      {"Backspace takes a two-byte character whole", "x" + a, 2, {{kBack}}, "x", 1, -1},
      {"Backspace at the start", "ab", 0, {{kBack}}, "ab", 0, -1},
      {"a lone trailing lead byte", "ab\x82", 3, {{kBack}}, "ab", 2, -1},
      {"Delete at the end", "ab", 2, {{kDel}}, "ab", 2, -1},
      {"Delete", a + i, 0, {{kDel}}, i, 0, -1},
      {"Right over a two-byte character", a + i, 1, {}, a + i, 1, -1},
      {"Left at the start", "ab", 0, {{kLeft}}, "ab", 0, -1},
      {"Enter", "ab", 1, {{kEnter}}, "a\nb", 2, -1},
      {"down from column 5 onto a shorter line",
       "0123456789\nabc",
       5,
       {{kDown}},
       "0123456789\nabc",
       14,
       -1},
      {"down keeps the column", "ab\ncdef", 1, {{kDown}}, "ab\ncdef", 4, -1},
      {"down on the last line", "ab\ncd", 4, {{kDown}}, "ab\ncd", 4, -1},
      {"up on the first line", "ab\ncd", 1, {{kUp}}, "ab\ncd", 1, -1},
      {"up into a two-byte character goes past it",
       "abc" + a + "de\nwxyz12",
       11,
       {{kUp}},
       "abc" + a + "de\nwxyz12",
       4,
       -1},
      {"up onto a shorter line", "ab\nwxyz", 6, {{kUp}}, "ab\nwxyz", 2, -1},
      {"Shift+Left selects", "abc", 3, {{kLeft, true}, {kLeft, true}}, "abc", 1, 3},
      {"a move without Shift drops the anchor", "abc", 3, {{kLeft, true}, {kLeft}}, "abc", 1, -1},
      {"Backspace takes the selection",
       "abc",
       3,
       {{kLeft, true}, {kLeft, true}, {kBack}},
       "a",
       1,
       -1},
      {"Ctrl+A then Delete", "ab\ncd", 0, {{kA, false, true}, {kDel}}, "", 0, -1},
      {"A without Ctrl", "ab", 0, {{kA}}, "ab", 0, -1},
  };
  int32_t number = 0;
  for (const Case& c : kCases) {
    // Numbers start at 1, and each box is released after its case, so no earlier box is left to
    // take part in the next update.
    ++number;
    CGUIMultiTextBoxView& view = Focused(number, c.text);
    for (int32_t n = 0; n < c.rights; ++n) Press(number, kRight);
    for (const Key& key : c.keys) Press(number, key.code, key.shift, key.ctrl);
    // All the keys of a case arrive between two updates, so each must act on the result of the one
    // before it without waiting for a frame.
    UpdateView();
    EXPECT_EQ(Box(number).text, c.expected) << c.what;
    EXPECT_EQ(view.Caret(), c.caret) << c.what;
    EXPECT_EQ(view.Anchor(), c.anchor) << c.what;
    GUI().Release(number);
  }
}

// Line breaks are a single "\n" in the box and "\r\n" on the clipboard, converted in both
// directions.
TEST_F(MultiTextBoxViewTest, CopyCutAndPasteWithCarriageReturns) {
  CGUIMultiTextBoxView& view = Focused(1, "a\nb");
  // A known text goes in first, so that a copy or cut that wrongly wrote an empty selection would
  // show.
  ASSERT_TRUE(platform::SetClipboardText("before"));
  Press(1, kC, false, true);
  Press(1, kX, false, true);
  std::string clip;
  platform::GetClipboardText(clip);
  EXPECT_EQ(clip, "before") << "nothing is copied or cut without a selection";
  EXPECT_EQ(Box(1).text, "a\nb");
  Press(1, kA, false, true);
  Press(1, kC, false, true);
  platform::GetClipboardText(clip);
  EXPECT_EQ(clip, "a\r\nb");
  Press(1, kX, false, true);
  EXPECT_EQ(Box(1).text, "");
  platform::GetClipboardText(clip);
  EXPECT_EQ(clip, "a\r\nb");

  // The paste turns "\r\n" into "\n" and the tab into a space, and drops the control characters
  // 0x7f and 0x01. Four characters remain, which is where the caret ends up.
  ASSERT_TRUE(platform::SetClipboardText("a\r\n\tb\x7f\x01"));
  Press(1, kV, false, true);
  EXPECT_EQ(Box(1).text, "a\n b");
  EXPECT_EQ(view.Caret(), 4);
  // Pasting over a selection replaces it; a paste past the limit is dropped whole.
  Press(1, kLeft, true);
  // Shift+Left has selected "b", and the four pasted characters take its place: 3 + 4 = 7.
  Press(1, kV, false, true);
  EXPECT_EQ(Box(1).text, "a\n a\n b");
  Box(1).SetMaxTextLength(8);
  // 7 + 4 is over the new limit of 8, so the text stays as it was, without even the one character
  // that would fit.
  Press(1, kV, false, true);
  EXPECT_EQ(Box(1).text, "a\n a\n b");
}

TEST_F(MultiTextBoxViewTest, TheSelectionIsHighlightedInItsColour) {
  CGUIMultiTextBoxView& view = Focused(1, "abcd");
  Box(1).selectR = 10, Box(1).selectG = 20, Box(1).selectB = 30;
  // The colours were written straight into the fields, so the model has to be marked by hand for
  // the view to pick them up.
  Box(1).SetChanged(true);
  UpdateView();
  Press(1, kRight);
  Press(1, kRight, true);
  Press(1, kRight, true);
  UpdateView();
  // The pointer is kept for the rest of the test, so the text content must stay the same object
  // while highlights come and go.
  partsengine::CTextSprite* text = TextContent(1);
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->Highlights().size(), 1u);
  const partsengine::TextHighlight& h = text->Highlights()[0];
  EXPECT_EQ(h.first, 1);
  EXPECT_EQ(h.length, 2);
  EXPECT_EQ(h.r + h.g + h.b, 60);
  // Losing the selection removes it; selecting all twice draws it again each time.
  Press(1, kLeft);
  UpdateView();
  EXPECT_TRUE(text->Highlights().empty());
  // The second round would fail if the view still took a removed highlight for the one on show and
  // skipped drawing it.
  for (int n = 0; n < 2; ++n) {
    Press(1, kA, false, true);
    UpdateView();
    ASSERT_EQ(text->Highlights().size(), 1u) << n;
    EXPECT_EQ(text->Highlights()[0].length, 4) << n;
    Press(1, kRight);
    UpdateView();
    EXPECT_TRUE(text->Highlights().empty()) << n;
  }
  // A script's shorter text keeps the anchor within it.
  Press(1, kLeft, true);
  // Before this the caret is at 3 and the anchor at 4. The shorter text moves the caret to 0 and
  // pulls the anchor back to 2, its end, so a selection of the whole text remains and Delete
  // empties the box.
  Box(1).SetText("ab");
  UpdateView();
  EXPECT_EQ(view.Anchor(), 2);
  EXPECT_EQ(view.Caret(), 0);
  Press(1, kDel);
  EXPECT_EQ(Box(1).text, "");
}

// Checks positions, Z order and drawing steps, first for the plain look and then with CGs. The box
// is at 10, 20 and 200 x 100; the text is inset by 3 pixels on each side, and the bars take their
// thickness from the right and bottom.
TEST_F(MultiTextBoxViewTest, PartsAndScrollBarsAreLaidOutFromTheModel) {
  using guicontroltest::Sjis;
  CGUIMultiTextBoxView& view = Focused(7, "ab\ncd\nefgh");
  Box(7).Change(Box(7).z, 5);
  UpdateView();
  const std::vector<int32_t>& parts = view.Parts();
  const auto at = [&](int32_t index) -> partsengine::CParts& { return Part(parts[index]); };
  EXPECT_EQ(at(0).GetX(), 10);
  EXPECT_EQ(at(0).GetY(), 20);
  EXPECT_EQ(at(0).GetZ(), 5);
  EXPECT_FALSE(at(1).GetShow()) << "the reserved part is never shown";
  // The layers count up from the box's Z of 5: the reserved part 6, the text 7, the caret 8 and
  // both bars 9.
  EXPECT_EQ(at(1).GetZ(), 6);
  EXPECT_EQ(at(2).GetZ(), 8);
  EXPECT_EQ(at(3).GetX(), 13);
  EXPECT_EQ(at(3).GetY(), 23);
  EXPECT_EQ(at(3).GetZ(), 7);
  EXPECT_EQ(Steps(parts[0]), (std::vector<std::string>{
                                 "Create 200 100", "FillAlphaColor 0 0 200 100 255,255,255,255",
                                 "Rect 1 1 198 98 150,150,150", "Rect 0 0 200 100 100,100,100"}));
  // The caret is one pixel wide and one 16-pixel line high, in the font's black.
  EXPECT_EQ(Steps(parts[2]),
            (std::vector<std::string>{"Create 1 16", "FillWithAlpha 0 0 1 16 0,0,0,255"}));
  partsengine::CTextSprite* text = TextContent(7);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Area().width, 200 - 6 - 16);
  EXPECT_EQ(text->Area().height, 100 - 6 - 16);

  const int32_t widest = MeasureGUIText("efgh", Box(7).font).width;
  // References to the bars' models, so the checks further down read the values after later
  // updates.
  const CGUIVScrollbarModel& v = *view.VerticalBar();
  const CGUIHScrollbarModel& h = *view.HorizontalBar();
  // x, y, Z, width, height, both buttons, total, view.
  EXPECT_EQ((std::vector<int32_t>{v.x, v.y, v.z, v.width, v.height, v.firstButtonSize,
                                  v.secondButtonSize, v.totalSize, v.viewSize}),
            (std::vector<int32_t>{194, 20, 9, 16, 84, 16, 16, 3, 4}));
  EXPECT_EQ((std::vector<int32_t>{h.x, h.y, h.z, h.width, h.height, h.firstButtonSize,
                                  h.secondButtonSize, h.totalSize, h.viewSize}),
            (std::vector<int32_t>{10, 104, 9, 184, 16, 16, 16, (widest + 15) / 16, 11}));

  // The CGs: the background's CG is cut whole into a box at least the control's size,
  // and the bars are as thick as their backgrounds' CGs.
  AddCGs({{"box／背景", guicontroltest::Solid(250, 50, 1, 2, 3)},
          {"box／縦スクロール／背景", guicontroltest::Solid(20, 10, 1, 2, 3)},
          {"box／横スクロール／背景", guicontroltest::Solid(10, 12, 1, 2, 3)}});
  Box(7).SetCGName("box");
  UpdateView();
  const std::string background = Sjis("box／背景");
  // The surface takes the larger side each way: 250 from the CG and 100 from the box. The CG is
  // copied at its own size of 250 x 50.
  EXPECT_EQ(Steps(parts[0]),
            (std::vector<std::string>{"Create 250 100",
                                      "DrawCutCG " + background + " 0 0 250 50 0 0 250 50 1"}));
  // The bar is now 20 wide and the other 12 high: x = 210 - 20, height = 100 - 12, and (100 - 6 -
  // 12) / 16 = 5 lines in view.
  EXPECT_EQ((std::vector<int32_t>{v.x, v.width, v.height, v.viewSize}),
            (std::vector<int32_t>{190, 20, 88, 5}));
  // y = 120 - 12, width = 200 - 20, and (200 - 6 - 20) / 16 = 10 units in view.
  EXPECT_EQ((std::vector<int32_t>{h.y, h.width, h.height, h.viewSize}),
            (std::vector<int32_t>{108, 180, 12, 10}));
  EXPECT_EQ(text->Area().width, 200 - 6 - 20);
  EXPECT_EQ(text->Area().height, 100 - 6 - 12);

  // A hidden box hides its bars too.
  Box(7).Change(Box(7).show, false);
  UpdateView();
  EXPECT_FALSE(v.show);
  EXPECT_FALSE(h.show);
  EXPECT_FALSE(at(3).GetShow());
}

TEST_F(MultiTextBoxViewTest, TheCaretBlinksWhileFocusedAndIsScrolledIntoSight) {
  std::string text;
  // Ten short lines and a last one of 40 letters: too many lines and too long a line for the box,
  // so both bars have something to scroll.
  for (int n = 0; n < 10; ++n) text += "line\n";
  CGUIMultiTextBoxView& view = Focused(7, text + std::string(40, 'x'));
  partsengine::CParts& caret = Part(view.Parts()[CGUIMultiTextBoxView::kCaret]);
  Press(7, kDown);
  Press(7, kRight);
  const int32_t l = MeasureGUIText("l", Box(7).font).width;
  const struct {
    int32_t elapsed;
    bool shown;
  } kFrames[] = {{16, true}, {480, true}, {8, false}, {495, false}, {1, true}};
  // The elapsed times add up to 16, 496, 504, 999 and 1000: the caret is on, goes off around 500
  // and is back at 1000. Its position must not change while it blinks.
  for (const auto& f : kFrames) {
    UpdateView(f.elapsed);
    EXPECT_EQ(caret.GetShow(), f.shown) << f.elapsed;
    EXPECT_EQ(caret.GetX(), 13 + l);
    EXPECT_EQ(caret.GetY(), 23 + 16);
  }
  // The IME is told the caret's place, so that its window can follow it.
  EXPECT_EQ(IME().position, std::pair(13 + l, 39));

  // Down to the last line: the text scrolls so that the caret's line is the last
  // one shown (total 11 lines of 16, 4 in view).
  for (int n = 0; n < 9; ++n) Press(7, kDown);
  // Zero elapsed time, so the scrolling is checked without moving the blink on.
  UpdateView(0);
  EXPECT_EQ(view.VerticalBar()->GetScrollPosUnits(), 7);
  EXPECT_EQ(TextContent(7)->Area().y, 7 * 16);
  EXPECT_EQ(caret.GetY(), 23 + 10 * 16 - 7 * 16);
  // The end of the long line: the text scrolls sideways by half font sizes rounded up.
  Press(7, kA, false, true);
  UpdateView(0);
  const int32_t hs = view.HorizontalBar()->GetScrollPosUnits();
  EXPECT_GT(hs, 0);
  EXPECT_EQ(TextContent(7)->Area().x, hs * 16);
  // 178 is the width of the text area, so the caret has to be inside it after the scroll.
  EXPECT_LT(caret.GetX(), 13 + 178);
  EXPECT_GE(caret.GetX(), 13);
  // Three steps a notch of the wheel while the cursor rests on the box, focused or
  // not. The layer's wheel event, which carries the window's totals at every update,
  // only posts.
  guiinput::ScriptedInput input;
  input.Install();
  // Lets the view take in the input's totals before any notch is added.
  UpdateView(0);
  view.OnCursorStay(view.Parts()[0], 20, 30, 10);
  input.forward = 1;
  UpdateView(0);
  // One notch forward is three steps up, 7 - 3 = 4.
  EXPECT_EQ(view.VerticalBar()->GetScrollPosUnits(), 4);
  UpdateView(0);
  EXPECT_EQ(view.VerticalBar()->GetScrollPosUnits(), 4) << "a total is no new notch";
  view.OnWheel(view.Parts()[0], 1, 0);
  EXPECT_EQ(TypesOf(7).back(), 4);
  EXPECT_EQ(view.VerticalBar()->GetScrollPosUnits(), 4);
  input.backward = 2;
  UpdateView(0);
  // Two notches back would lead to 4 + 6 = 10, but the position stops at 11 - 4 = 7.
  EXPECT_EQ(view.VerticalBar()->GetScrollPosUnits(), 7) << "the last line's page";
  view.OnCursorOut(view.Parts()[0], 20, 30);
  input.forward = 3;
  UpdateView(0);
  EXPECT_EQ(view.VerticalBar()->GetScrollPosUnits(), 7) << "the cursor has left";
  EXPECT_EQ(TypesOf(7), (std::vector<int32_t>{6, 3})) << "rested, then left";

  // Without the focus there is no caret.
  Engine().Controllers().EnsureTop()->SetFocusPartsNumber(0);
  UpdateView(0);
  EXPECT_FALSE(caret.GetShow());
  EXPECT_EQ(TypesOf(7), (std::vector<int32_t>{18}));
  // Losing the focus closes and ends the IME, in the reverse order of its start.
  EXPECT_EQ(IME().calls, (std::vector<std::string>{"Begin", "Open", "Close", "End"}));
}

// With no usable line height the view hides text and caret and leaves the scroll bars as they
// were, rather than divide by zero, while keys and typing still reach the text.
TEST_F(MultiTextBoxViewTest, AFontSizeOrLineHeightOfZeroLaysOutNothing) {
  CGUIMultiTextBoxView& view = Focused(7, "ab\ncd");
  partsengine::CParts& text = Part(view.Parts()[CGUIMultiTextBoxView::kText]);
  const int32_t total = view.VerticalBar()->totalSize;
  // Size 0, and size -1, whose line height is 0.
  for (int32_t size : {0, -1}) {
    Box(7).SetFont(MakeGUIFont(0, size, 0, 0, 0, 0, 0, 0, 0, 0));
    UpdateView();
    EXPECT_FALSE(text.GetShow()) << size;
    EXPECT_FALSE(Part(view.Parts()[CGUIMultiTextBoxView::kCaret]).GetShow()) << size;
    EXPECT_EQ(view.VerticalBar()->totalSize, total) << size;
    Press(7, kDown);
    Type("z");
    // The rounds build on each other: Down leads to the start of "cd" and "z" goes in there. In
    // the second round Down has no further line, so the next "z" lands right after the first.
    EXPECT_EQ(Box(7).text, size == 0 ? "ab\nzcd" : "ab\nzzcd") << "editing goes on";
  }
  Box(7).SetFont(BlackGUIFont());
  UpdateView();
  EXPECT_TRUE(text.GetShow());
}

TEST_F(MultiTextBoxViewTest, OnlyTheBoxThatBeganTypingEndsIt) {
  // The views update in ascending number: focus moving to a lower number begins
  // there before the old box lets go, which then leaves it typing.
  const struct {
    int32_t from, to;
    std::vector<std::string> calls;
  } kCases[] = {
      {7, 6, {"Begin", "Open"}},
      {6, 8, {"Close", "End", "Begin", "Open"}},
  };
  for (const auto& c : kCases) {
    Focused(c.from);
    Focused(c.to);
    IME().calls.clear();
    GUI().SetFocus(c.to);
    GUI().SetFocus(c.from);
    // Gives the typing to the `from` box. The calls made up to here are dropped, so only those of
    // the move itself are compared.
    UpdateView();
    IME().calls.clear();
    GUI().SetFocus(c.to);
    UpdateView();
    EXPECT_EQ(IME().calls, c.calls) << c.from << " to " << c.to;
    // Removes the boxes of this case, so that box 6 starts the next one afresh.
    GUI().Init();
  }
}

// The box's parts and its scroll bars count as one area: moving between them posts neither a leave
// nor a second entry, and the resting time goes on adding up.
TEST_F(MultiTextBoxViewTest, TheCursorOverPartsOrBarsIsOneStay) {
  CGUIMultiTextBoxView& view = Focused(7);
  TypesOf(7);
  const int32_t part = view.Parts()[0], bar = view.VerticalBarNumber();
  std::vector<std::string> seen;
  // Runs one update and notes the box's messages. For type 6 the third variable is noted too,
  // which holds the resting time.
  const auto frame = [&] {
    UpdateView();
    for (const GUIMessage& m : GUI().Messages().Messages()) {
      if (m.number != 7) continue;
      std::string line = std::to_string(m.type);
      if (m.type == 6) line += ":" + std::to_string(m.variables[2].intValue);
      seen.push_back(line);
    }
    GUI().Messages().Release();
  };
  // 100 on the part and 50 on the bar make 150. Leaving the part changes nothing while the cursor
  // is still on the bar; only leaving the bar as well posts 3, and only once.
  view.OnCursorIn(part, 1, 1);
  view.OnCursorStay(part, 1, 1, 100);
  frame();
  view.OnCursorStay(bar, 1, 1, 50);
  frame();
  view.OnCursorOut(part, 1, 1);
  frame();
  view.OnCursorOut(bar, 1, 1);
  frame();
  frame();
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "6:100", "6:150", "6:150", "3"}));
}

TEST_F(MultiTextBoxViewTest, ABoxJoinedAgainBuildsAndPostsAgain) {
  Focused(7, "ab");
  TypesOf(7);
  GUI().Leave(7);
  Join(7);
  UpdateView();
  EXPECT_EQ(TypesOf(7).front(), 20);
  // Four steps, as after the first build: the drawing was made anew and not added to the old
  // steps.
  EXPECT_EQ(Steps(View(7).Parts()[0]).size(), 4u);
  EXPECT_EQ(View(7).ViewText(), "ab");
}

// Calls the script functions by number: each value is stored by one and answered by another. All
// but the last checks use box 5.
TEST_F(MultiTextBoxViewTest, FunctionsStoreAndAnswerTheFields) {
  using guicontroltest::Arg;
  const struct {
    uint32_t set, get;
    int32_t value;
  } kInts[] = {{278, 281, -3}, {282, 284, 7},  {283, 285, 8},  {286, 287, 0},
               {292, 293, 5},  {294, 297, 10}, {295, 298, 20}, {296, 299, 30}};
  // The values stay in box 5 after the loop; the limit of 5 from this table is what cuts the text
  // set below.
  for (const auto& f : kInts) {
    Call(f.set, {5, f.value});
    EXPECT_EQ(Call(f.get, {5}), f.value) << f.set;
  }
  Call(277, {5, 11, -12});
  EXPECT_EQ(Call(279, {5}), 11);
  EXPECT_EQ(Call(280, {5}), -12);
  Call(290, {5, std::string("abcdefgh")});
  EXPECT_EQ(CallText(291, 5), "abcde") << "cut to the limit of 5";
  Call(292, {5, 3});
  EXPECT_EQ(CallText(291, 5), "abc");
  Call(300, {5, std::string("n")});
  EXPECT_EQ(CallText(301, 5), "n");
  EXPECT_EQ(Box(5).vScrollCGName, "n" + guicontroltest::Sjis("／縦スクロール"));
  Call(288, {5, 1, 20, 300, 2, 3, 0.5f, 4, 5, -6, 1.5f});
  int32_t f[10] = {};
  std::vector<Arg> refs = {5};
  // The function answers through references, so each slot is passed as an address and must outlive
  // the call.
  for (int32_t& slot : f) refs.push_back(static_cast<void*>(&slot));
  Call(289, refs);
  // Red 300 is held at 255. The slots are integers, so a float arrives as its bits: 0x3F000000 is
  // 0.5 and, in the next check, 0x3FC00000 is 1.5.
  EXPECT_EQ((std::vector<int32_t>(f, f + 6)), (std::vector<int32_t>{1, 20, 255, 2, 3, 0x3F000000}));
  EXPECT_EQ((std::vector<int32_t>(f + 6, f + 10)), (std::vector<int32_t>{4, 5, 0, 0x3FC00000}));
  // A number below 1 stores nothing and answers nothing.
  Call(282, {0, 9});
  EXPECT_EQ(Call(284, {0}), 0);
  EXPECT_EQ(CallText(291, 0), "");
  EXPECT_EQ(Call(284, {6}), 200) << "a new box answers its defaults";
}

}  // namespace
}  // namespace gui_multitextbox_test
}  // namespace guiengine
