// The single-line text box: its Shift-JIS string operations, functions 200 to 224
// through the dispatcher, its record, and its view: the four parts and their steps,
// the forced font size, the caret's blink, typed text from the IME, editing keys,
// the clipboard, the selection and the scroll.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/string_wrapper.h"
#include "common/window_interfaces.h"
#include "gui/base/bridge.h"
#include "gui/base/text.h"
#include "gui/controls/textbox_view.h"
#include "libs/clipboard_library.h"
#include "libs/input_string_library.h"
#include "parts/contents/text_sprite.h"
#include "tests/gui/gui_button_label_support.h"
#include "tests/gui/gui_text_input_support.h"

namespace gui_textbox_test {
namespace {

using guibuttonlabel::Call;
using guibuttonlabel::CallInt;
using guibuttonlabel::W;
using guiengine::CGUITextBoxModel;
using guiengine::CGUITextBoxView;
using Lines = std::vector<std::string>;

// The numbers the dispatcher goes by, so they must agree with its table. Functions without a name
// here are called by bare number, such as 201 for Z and 217 to 222 for the selection colour.
enum : uint32_t {
  kJoin = 4,
  kLeave = 5,
  kUpdateView = 7,
  kSetFocus = 8,
  kSetPos = 200,
  kGetX = 202,
  kGetY = 203,
  kSetWidth = 205,
  kSetHeight = 206,
  kSetShow = 209,
  kSetFont = 211,
  kGetFont = 212,
  kSetText = 213,
  kGetText = 214,
  kSetMaxLength = 215,
  kGetMaxLength = 216,
  kSetCGName = 223,
  kGetCGName = 224,
};

// ORDER: virtual-key codes.
enum : int32_t {
  kBackspace = 8,
  kShift = 16,
  kControl = 17,
  kLeft = 37,
  kRight = 39,
  kDelete = 46,
  // Letter keys have the code of the capital letter, with or without Shift.
  kA = 65,
  kC = 67,
  kV = 86,
  kX = 88,
};

// Texts of one character in two bytes, used to tell counts of characters from counts of bytes. kA2
// is a text, not to be confused with the key code kA.
const std::string kA2 = "\x82\xA0";  // あ
const std::string kI2 = "\x82\xA2";  // い

TEST(TextBoxStrings, CharacterOperations) {
  // Such a half character can come from a script's text; the operations treat the single byte as a
  // character of its own.
  const std::string lone = "a\x82";  // a lead byte with nothing after it
  const struct {
    std::string text;
    std::string first, restAfterFirst, last, restAfterLast;
  } kCases[] = {
      {"", "", "", "", ""},
      {"ab", "a", "b", "b", "a"},
      {kA2 + "b", kA2, "b", "b", kA2},
      {"b" + kA2, "b", kA2, kA2, "b"},
      // A trail byte that looks like a lead byte: 0x82 0x82 is one character.
      {"\x82\x82"
       "A",
       "\x82\x82", "A", "A", "\x82\x82"},
      {lone, "a", "\x82", "\x82", "a"},
      {"\x82", "\x82", "", "\x82", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    EXPECT_EQ(guiengine::PopFirstChar(text), c.first);
    EXPECT_EQ(text, c.restAfterFirst);
    // The pops shorten the text in place, so it is put back before the other end is tried. Seen
    // from the end alone, a byte 0x82 could be either half of a character.
    text = c.text;
    EXPECT_EQ(guiengine::PopLastChar(text), c.last);
    EXPECT_EQ(text, c.restAfterLast);
  }
  // Four bytes with boundaries at 0, 1, 3 and 4. Offset 2 lies inside the wide character and falls
  // back to 1; offset 9 is past the end and gives 4.
  const std::string mixed = "a" + kA2 + "b";
  for (const auto& [at, boundary] : {std::pair{0u, 0u}, {1u, 1u}, {2u, 1u}, {3u, 3u}, {9u, 4u}})
    EXPECT_EQ(guiengine::CharBoundaryAtOrBefore(mixed, at), boundary) << at;
  // The count is in characters: 2 keeps three bytes. A count of 0 or below empties the text, and
  // one past the length changes nothing.
  for (const auto& [n, kept] :
       {std::pair{-1, std::string()}, {0, std::string()}, {2, "a" + kA2}, {3, mixed}, {4, mixed}}) {
    std::string text = mixed;
    guiengine::TruncateToChars(text, n);
    EXPECT_EQ(text, kept) << n;
  }
}

TEST(TextBoxStrings, ClipboardForms) {
  // A line feed that already follows a carriage return stays as it is, so no carriage return is
  // doubled.
  EXPECT_EQ(guiengine::ToClipboardLineEnds("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
  // A lead byte takes the byte after it, a line feed too.
  EXPECT_EQ(guiengine::ToClipboardLineEnds(kA2 + "\n\x82\n"), kA2 + "\r\n\x82\n");
  // The carriage return and the control bytes go in both forms and the tab becomes a blank; the
  // second argument decides whether line feeds stay.
  const std::string pasted = std::string("a\r\n\tb\x7F\x01") + kA2 + "\n";
  EXPECT_EQ(guiengine::CleanPastedText(pasted, true), "a\n b" + kA2 + "\n");
  EXPECT_EQ(guiengine::CleanPastedText(pasted, false), "a b" + kA2);
}

class TextBoxTest : public guibuttonlabel::ButtonLabelTest {
 protected:
  void SetUp() override {
    ButtonLabelTest::SetUp();
    // The host is in place before the input object is created, because FindHost hands out whatever
    // g_host holds at the moment it is asked.
    guitextinput::g_host = &host_;
    ASSERT_TRUE(libs::CreateInputString(&guitextinput::FindHost));
  }
  void TearDown() override {
    // The base is torn down while the input object still exists, so a box dropped there while it
    // has the typing can still end it. The host pointer is cleared last.
    ButtonLabelTest::TearDown();
    libs::DestroyInputString();
    guitextinput::g_host = nullptr;
  }

  // The very object the view talks to, so a test can put typed text into it and read back the
  // calls made on it.
  guitextinput::FakeInput& Ime() { return host_.input; }

  static void SetText(int32_t number, const std::string& text) {
    const common::CStringWrapper value(text);
    Call(kSetText, {W(number), W(&value)});
  }
  static std::string GetText(uint32_t getter, int32_t number) {
    // The starting text tells a getter that wrote an empty string from one that wrote nothing at
    // all.
    common::CStringWrapper out("untouched");
    Call(getter, {W(number), W(&out)});
    return out.Text();
  }
  static CGUITextBoxModel* Model(int32_t number) {
    return dynamic_cast<CGUITextBoxModel*>(Typed(number));
  }
  static CGUITextBoxView* Box(int32_t number) {
    return dynamic_cast<CGUITextBoxView*>(View(number));
  }
  // The box must be joined, since the view is used unchecked; index is one of the view's part
  // constants.
  static int32_t PartOf(int32_t number, int index) { return Box(number)->Parts()[index]; }
  static void Update(int32_t elapsed = 16) { Call(kUpdateView, {W(elapsed)}); }
  // A joined box after its first update; the realising message taken.
  static CGUITextBoxView* Realised(int32_t number) {
    CallInt(kGetX, {W(number)});
    Call(kJoin, {W(number)});
    Update();
    EXPECT_EQ(TakeMessages(), Lines{common::FormatString("20 %d -1:", number)});
    return Box(number);
  }
  // A realised box with the focus and `text` typed into it.
  CGUITextBoxView* Focused(int32_t number, const std::string& text) {
    CGUITextBoxView* box = Realised(number);
    Call(kSetFocus, {W(number)});
    Ime().result = text;
    Update();
    TakeMessages();
    return box;
  }
  // Keys go straight to the view as if pressed on its background part. Key does the editing, while
  // Hold and Release set and end the state of Shift and Control that Key then goes by.
  static void Key(int32_t number, int32_t key) {
    Box(number)->OnKeyRepeat(PartOf(number, CGUITextBoxView::kBackground), key);
  }
  static void Hold(int32_t number, int32_t key) {
    Box(number)->OnKeyHold(PartOf(number, CGUITextBoxView::kBackground), key);
  }
  static void Release(int32_t number, int32_t key) {
    Box(number)->OnKeyUp(PartOf(number, CGUITextBoxView::kBackground), key);
  }
  // The content's type is checked before the cast; null stands for a text part that has no text
  // content.
  static partsengine::CTextSprite* TextSprite(int32_t number) {
    partsengine::CSprite* content = Part(PartOf(number, CGUITextBoxView::kText)).GetContent(1);
    return content != nullptr && content->GetType() == partsengine::kContentText
               ? static_cast<partsengine::CTextSprite*>(content)
               : nullptr;
  }
  // Measured at size 24, the size forced on a box of the default height 30, so it holds for boxes
  // of that height with the default face.
  static int32_t Width(const std::string& text) {
    partsengine::TextFont font = guiengine::BlackGUIFont();
    font.size = 24;
    return guiengine::MeasureGUIText(text, font).width;
  }

  guitextinput::TextInputHost<guitextinput::FakeInput> host_;
};

// A row gives the setter, the getter, the value a fresh box has and another one to store. Odd
// values such as height -3 and blue 300 must be kept as given by the model.
TEST_F(TextBoxTest, IntAndBoolFunctionsStoreAsGivenAndMarkOnlyRealChanges) {
  CheckProperties({{"Z", 201, 204, 0, -7},
                   {"Width", 205, 207, 200, 64},
                   {"Height", 206, 208, 30, -3},
                   {"MaxTextLength", 215, 216, 2000, 0},
                   {"SelectR", 217, 220, 200, 10},
                   {"SelectG", 218, 221, 200, 20},
                   {"SelectB", 219, 222, 200, 300}},
                  false, 10);
  CheckProperties({{"Show", kSetShow, 210, 1, 0}}, true, 30);
  // The three are set before one is read, so a setter that wrote to a neighbour's field would be
  // found.
  Call(217, {W(40), W(10)});
  Call(218, {W(40), W(20)});
  Call(219, {W(40), W(30)});
  EXPECT_EQ(CallInt(220, {W(40)}), 10);
  EXPECT_EQ(CallInt(221, {W(40)}), 20);
  EXPECT_EQ(CallInt(222, {W(40)}), 30);
}

TEST_F(TextBoxTest, PositionFontTextAndCGName) {
  // A fresh box already stands at 0, 0, so this call changes nothing and must not mark the model.
  Call(kSetPos, {W(1), W(0), W(0)});
  EXPECT_FALSE(Changed(1));
  Call(kSetPos, {W(1), W(5), W(-6)});
  EXPECT_TRUE(Changed(1));
  EXPECT_EQ(CallInt(kGetX, {W(1)}), 5);
  EXPECT_EQ(CallInt(kGetY, {W(1)}), -6);

  int32_t v[8] = {};
  float bold = -1, edge = -1;
  // Reads back in the order type, size, red, green, blue, bold, edge colour, edge weight, into
  // variables that are shared by the calls.
  const auto read = [&](int32_t number) {
    Call(kGetFont, {W(number), W(&v[0]), W(&v[1]), W(&v[2]), W(&v[3]), W(&v[4]), W(&bold), W(&v[5]),
                    W(&v[6]), W(&v[7]), W(&edge)});
    return common::FormatString("%d %d %d,%d,%d %g %d,%d,%d %g", v[0], v[1], v[2], v[3], v[4],
                                static_cast<double>(bold), v[5], v[6], v[7],
                                static_cast<double>(edge));
  };
  EXPECT_EQ(read(2), "0 16 0,0,0 0 0,0,0 0");  // black text
  // The colours are clamped to a byte as they are set: -1 becomes 0, 256 and 300 become 255. Size
  // 20 stands because the box is not joined and no layout has run.
  Call(kSetFont, {W(2), W(1), W(20), W(-1), W(256), W(9), W(0.5f), W(300), W(2), W(3), W(1.0f)});
  EXPECT_EQ(read(2), "1 20 0,255,9 0.5 255,2,3 1");

  // The base name alone: no derived names.
  const common::CStringWrapper name("\x83\x7B\x83\x62\x83\x4E\x83\x58");
  Call(kSetCGName, {W(3), W(&name)});
  EXPECT_EQ(GetText(kGetCGName, 3), name.Text());
  // Number 0 has no control, yet the getter still writes: an empty text replaces the helper's
  // "untouched".
  EXPECT_EQ(GetText(kGetCGName, 0), "");
  EXPECT_EQ(GetText(kGetText, 0), "");

  // Null pointers and number 0 must not make a holder as a side effect, so the number of holders
  // is compared before and after.
  const size_t holders = GUI().Models().size();
  Call(kSetText, {W(7), W(nullptr)});
  Call(kGetText, {W(7), W(nullptr)});
  SetText(0, "x");
  EXPECT_EQ(GUI().Models().size(), holders);
}

TEST_F(TextBoxTest, TextLimitCountsCharacters) {
  std::string fiveWide;
  for (int i = 0; i < 5; ++i) fiveWide += kA2;
  // A marker for leaving the limit alone; 0 cannot serve, being one of the limits tested.
  constexpr int32_t kKeep = INT32_MIN;
  std::string wide2000;
  for (int i = 0; i < 2000; ++i) wide2000 += kI2;
  const struct {
    const char* name;
    std::string text;
    int32_t limit;  // kKeep: the default limit
    std::string kept;
  } kCases[] = {
      {"five two-byte characters, limit 3", fiveWide, 3, kA2 + kA2 + kA2},
      {"six one-byte characters, limit 3", "abcdef", 3, "abc"},
      {"limit 0 empties", "abc", 0, ""},
      {"2500 one-byte characters keep 2000", std::string(2500, 'x'), kKeep, std::string(2000, 'x')},
      {"2000 two-byte characters stay whole", wide2000, kKeep, wide2000},
      {"a lone lead byte at the end is one character", "ab\x82", 3, "ab\x82"},
  };
  int32_t number = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetText(number, c.text);
    // The limit is lowered after the text is in place, so it has to cut the stored text at once. A
    // number per case keeps the default limit of 2000 for those that leave it alone.
    if (c.limit != kKeep) Call(kSetMaxLength, {W(number), W(c.limit)});
    EXPECT_EQ(GetText(kGetText, number), c.kept);
    ++number;
  }
  // The limit applies to a text set later too, and the same text marks nothing.
  Call(kSetMaxLength, {W(number), W(2)});
  SetText(number, "xyz");
  EXPECT_EQ(GetText(kGetText, number), "xy");
  Typed(number)->SetChanged(false);
  SetText(number, "xy");
  EXPECT_FALSE(Changed(number));
  EXPECT_EQ(CallInt(kGetMaxLength, {W(number)}), 2);
}

TEST_F(TextBoxTest, RecordRoundTripAndCutRecords) {
  CGUITextBoxModel model(7);
  model.SetDelegateIndex(3);
  model.SetPos(-1, 2);
  model.z = 3;
  model.width = 40;
  model.height = 20;
  model.show = false;
  model.font = guiengine::MakeGUIFont(1, 22, 10, 20, 30, 0.5f, 40, 50, 60, 1.5f);
  model.text = kA2 + "z";
  model.maxLength = 5;
  model.selectR = 1;
  model.cgName = "cg";
  fileimage::CFileImageMaker maker;
  guiengine::SaveTextBoxModel(model, maker);
  const std::vector<uint8_t> bytes = maker.bytes;
  // delegate, x, y, z, w, h, show byte, type, size, B, G, R, bold, edge, B, G, R, text, max.
  ASSERT_EQ(bytes.size(), 6 * 4 + 1 + 2 * 4 + 3 * 4 + 2 * 4 + 3 * 4 + 4 + 4u);
  const auto intAt = [&](size_t at) {
    // The top byte is shifted as unsigned, as a set high bit would not fit a signed int.
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                static_cast<uint32_t>(bytes[at + 3]) << 24);
  };
  EXPECT_EQ(bytes[24], 0);   // show
  EXPECT_EQ(intAt(33), 30);  // blue first
  EXPECT_EQ(intAt(41), 10);
  EXPECT_EQ(intAt(53), 60);  // the edge's blue
  EXPECT_EQ(std::string(bytes.begin() + 65, bytes.begin() + 69), kA2 + "z" + '\0');
  EXPECT_EQ(intAt(69), 5);

  CGUITextBoxModel loaded(8);
  // Neither field is in the record, so both must come through the load as they were. The number 8
  // stays too: it belongs to the holder's model and not to the record.
  loaded.selectR = 9;
  loaded.cgName = "kept";
  auto cursor = common::FileImageCursor::Over(bytes);
  ASSERT_TRUE(guiengine::LoadTextBoxModel(loaded, cursor));
  EXPECT_TRUE(loaded.IsChanged());
  EXPECT_EQ(loaded.GetDelegateIndex(), 3);
  EXPECT_EQ(loaded.GetGUINumber(), 8);
  EXPECT_EQ((std::vector{loaded.x, loaded.y, loaded.z, loaded.width, loaded.height}),
            (std::vector{-1, 2, 3, 40, 20}));
  EXPECT_FALSE(loaded.show);
  EXPECT_TRUE(partsengine::TextFontEquals(loaded.font, model.font));
  EXPECT_EQ(loaded.text, model.text);
  EXPECT_EQ(loaded.maxLength, 5);
  EXPECT_EQ(loaded.selectR, 9);
  EXPECT_EQ(loaded.cgName, "kept");
  fileimage::CFileImageMaker again;
  loaded.Save(again);
  EXPECT_EQ(again.bytes, bytes) << "the members are the same pair";

  // A record cut anywhere fails.
  for (size_t size = 0; size < bytes.size(); ++size) {
    CGUITextBoxModel cut(9);
    // The cursor is given a shorter size over the same bytes, from nothing at all up to one byte
    // short of the end.
    auto part = common::FileImageCursor::Over(bytes.data(), size);
    EXPECT_FALSE(guiengine::LoadTextBoxModel(cut, part)) << size;
    EXPECT_FALSE(cut.IsChanged()) << size;
  }

  // Colours out of range come back clamped with alphas 255; the text is cut to the limit.
  fileimage::CFileImageMaker odd;
  for (int32_t value : {0, 0, 0, 0, 10, 10}) odd.WriteInt32(value);
  odd.WriteBool(true);
  // Type and size, then blue 999, green -5 and red 7. In memory red comes first, so the loaded
  // colour reads 7, 0, 255.
  for (int32_t value : {0, 16, 999, -5, 7}) odd.WriteInt32(value);
  odd.WriteFloat(0);
  odd.WriteFloat(0);
  for (int32_t value : {-1, 256, 3}) odd.WriteInt32(value);
  // The limit of 2 stands behind the text in the record, so six characters are read and then cut
  // to "ab".
  odd.WriteCString("abcdef");
  odd.WriteInt32(2);
  CGUITextBoxModel clamped(10);
  auto oddCursor = common::FileImageCursor::Over(odd.bytes);
  ASSERT_TRUE(guiengine::LoadTextBoxModel(clamped, oddCursor));
  EXPECT_EQ((std::vector{clamped.font.color[0], clamped.font.color[1], clamped.font.color[2],
                         clamped.font.color[3]}),
            (std::vector{7, 0, 255, 255}));
  EXPECT_EQ((std::vector{clamped.font.edgeColor[0], clamped.font.edgeColor[1],
                         clamped.font.edgeColor[2], clamped.font.edgeColor[3]}),
            (std::vector{3, 255, 0, 255}));
  EXPECT_EQ(clamped.text, "ab");
}

TEST_F(TextBoxTest, FreshBoxDrawsItsPartsAtTheForcedFontSize) {
  Call(kSetPos, {W(1), W(10), W(20)});
  Call(201, {W(1), W(5)});
  Call(217, {W(1), W(1)});
  CGUITextBoxView* box = Realised(1);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->Parts().size(), 4u);
  using V = CGUITextBoxView;
  // The box has its default 200 by 30: a white ground, a frame one pixel in, 198 by 28, and the
  // outer frame.
  EXPECT_EQ(Steps(PartOf(1, V::kBackground)),
            (Lines{"Create 200 30", "FillAlphaColor 0 0 200 30 255,255,255,255",
                   "Rect 1 1 198 28 150,150,150", "Rect 0 0 200 30 100,100,100"}));
  // The inner height is 30 less three pixels above and below, so caret and selection are 24 high.
  EXPECT_EQ(Steps(PartOf(1, V::kCaret)),
            (Lines{"Create 1 24", "FillWithAlpha 0 0 1 24 0,0,0,255"}));
  EXPECT_EQ(Steps(PartOf(1, V::kSelection)),
            (Lines{"Create 200 24", "FillWithAlpha 0 0 200 24 1,200,200,255"}));
  // The depths build on the box's Z of 5: background 5, selection 6, text 7, caret 8, so that the
  // selection lies behind the letters. The text starts three pixels inside the box; the hidden
  // parts have not been moved to the box's place.
  const struct {
    int index;
    int32_t x, y, z;
    bool shown;
  } kParts[] = {
      {V::kBackground, 10, 20, 5, true},
      {V::kText, 13, 23, 7, true},
      {V::kSelection, 0, 0, 6, false},
      {V::kCaret, 0, 0, 8, false},  // no focus: hidden
  };
  for (const auto& p : kParts) {
    SCOPED_TRACE(p.index);
    partsengine::CParts& part = Part(PartOf(1, p.index));
    EXPECT_EQ(part.GetX(), p.x);
    EXPECT_EQ(part.GetY(), p.y);
    EXPECT_EQ(part.GetZ(), p.z);
    EXPECT_EQ(part.GetShow(), p.shown);
  }
  // The font follows the box's inner height, in the model too.
  EXPECT_EQ(Model(1)->font.size, 24);
  // 40 - 6 = 34 is the new font size, and the caret is made again to match.
  Call(kSetHeight, {W(1), W(40)});
  Update();
  EXPECT_EQ(Model(1)->font.size, 34);
  EXPECT_EQ(Steps(PartOf(1, V::kCaret))[0], "Create 1 34");
  // The realising message was taken by the helper; drawing the box again must not post a second
  // one.
  EXPECT_EQ(TakeMessages(), Lines{});

  // A background CG: the surface is at least the box, the CG copied at its size.
  const common::CStringWrapper cg("a");
  Call(kSetCGName, {W(1), W(&cg)});
  Update();
  EXPECT_EQ(Steps(PartOf(1, V::kBackground)),
            (Lines{"Create 200 40", "CopyCutCG a 0 0 5 7 0 0 5 7 1"}));
}

// Height 6 leaves 6 - 6 = 0 inside and height 1 leaves -5. The font size stops at 1, and no
// surface is created for the caret or the selection, as it would have no height.
TEST_F(TextBoxTest, LowBoxesMakeNoEmptySurfaces) {
  for (const int32_t height : {6, 1}) {
    SCOPED_TRACE(height);
    const int32_t number = height;
    Call(kSetHeight, {W(number), W(height)});
    Realised(number);
    EXPECT_EQ(Model(number)->font.size, 1);
    EXPECT_EQ(Steps(PartOf(number, CGUITextBoxView::kBackground))[0],
              common::FormatString("Create 200 %d", height));
    EXPECT_EQ(Steps(PartOf(number, CGUITextBoxView::kCaret)), Lines{});
    EXPECT_EQ(Steps(PartOf(number, CGUITextBoxView::kSelection)), Lines{});
  }
  // Nothing at all without a width; the layout still runs.
  Call(kSetWidth, {W(3), W(0)});
  Realised(3);
  EXPECT_EQ(Steps(PartOf(3, CGUITextBoxView::kBackground)), Lines{});
  // The height is still the default, so the font size is 24 even though nothing could be drawn.
  EXPECT_EQ(Model(3)->font.size, 24);
}

TEST_F(TextBoxTest, TypedTextGoesInAtTheCaretWhileTheBoxHasTheFocus) {
  CGUITextBoxView* box = Realised(1);
  Ime().result = "abc";
  Update();
  EXPECT_EQ(GetText(kGetText, 1), "") << "no focus, no typing";

  Call(kSetFocus, {W(1)});
  EXPECT_EQ(TakeMessages(), Lines{"17 1 -1:"});
  EXPECT_EQ(Ime().calls, (Lines{"Begin", "Open"}));
  // Set a second time because taking the focus calls Begin, which clears what was waiting.
  Ime().result = "abc";
  Update();
  EXPECT_EQ(GetText(kGetText, 1), "abc");
  EXPECT_EQ(box->Caret(), 3);
  EXPECT_EQ(Ime().result, "") << "taken once";
  EXPECT_EQ(Ime().fonts.back(), "24 \x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E 0");
  // The composition's face follows the font type.
  const std::string ms = "\x82\x6C\x82\x72 ";
  for (const auto& [type, face] :
       {std::pair{1, ms + "\x96\xBE\x92\xA9"},
        {256, std::string("\x8A\x4F\x95\x94\x83\x74\x83\x48\x83\x93\x83\x67")},
        {7, ms + "\x83\x53\x83\x56\x83\x62\x83\x4E"},
        {0, ms + "\x83\x53\x83\x56\x83\x62\x83\x4E"}}) {
    Call(kSetFont, {W(1), W(type), W(24), W(0), W(0), W(0), W(0.0f), W(0), W(0), W(0), W(0.0f)});
    // No time passes in these updates, so the blink checked further down still counts from the
    // moment the text was typed.
    Update(0);
    EXPECT_EQ(Ime().fonts.back(), "24 " + face + " 0") << type;
  }
  // The caret stands after the text, and the composition window with it.
  const int32_t caretX = 3 + Width("abc");
  EXPECT_EQ(Part(PartOf(1, CGUITextBoxView::kCaret)).GetX(), caretX);
  EXPECT_EQ(Part(PartOf(1, CGUITextBoxView::kCaret)).GetY(), 3);
  EXPECT_EQ(Ime().position, std::pair(caretX, 3));

  // Shown for the first 500 ms of every 1000 of update time since the last caret move.
  const struct {
    int32_t elapsed;
    bool shown;
  } kBlink[] = {{0, true}, {483, true}, {1, false}, {499, false}, {1, true}, {500, false}};
  for (const auto& b : kBlink) {
    Update(b.elapsed);
    EXPECT_EQ(Part(PartOf(1, CGUITextBoxView::kCaret)).GetShow(), b.shown) << b.elapsed;
  }
  Key(1, kLeft);  // a caret move starts the blink anew
  Update(0);
  EXPECT_TRUE(Part(PartOf(1, CGUITextBoxView::kCaret)).GetShow());
}

TEST_F(TextBoxTest, KeysMoveSelectAndDelete) {
  Focused(1, "ab" + kA2);
  CGUITextBoxView* box = Box(1);
  Key(1, kBackspace);  // one Backspace removes the two-byte character
  EXPECT_EQ(box->ViewText(), "ab");
  // The edit is in the model straight after the key, without an update in between.
  EXPECT_EQ(GetText(kGetText, 1), "ab");
  Key(1, kLeft);
  EXPECT_EQ(box->Caret(), 1);
  // An anchor of -1 means there is no selection; otherwise the selection runs between anchor and
  // caret, whichever comes first.
  EXPECT_EQ(box->Anchor(), -1);
  // Shift held for an update: the anchor stays where the caret was.
  Hold(1, kShift);
  Key(1, kLeft);
  EXPECT_EQ(box->Caret(), 0);
  EXPECT_EQ(box->Anchor(), 1);
  Key(1, kLeft);  // at the start: nothing
  EXPECT_EQ(box->Caret(), 0);
  Update();
  EXPECT_TRUE(Part(PartOf(1, CGUITextBoxView::kSelection)).GetShow());
  EXPECT_EQ(Part(PartOf(1, CGUITextBoxView::kSelection)).GetX(), 3);
  // The selection's surface stays as wide as the box; the area drawn from it is narrowed to the
  // selected text, here one letter.
  const partsengine::SurfaceArea& area =
      Construction(PartOf(1, CGUITextBoxView::kSelection))->Area();
  EXPECT_EQ(std::vector({area.x, area.y, area.width, area.height}),
            std::vector({0, 0, Width("a"), 24}));
  // With a selection Delete removes the selected text instead of the character after the caret:
  // "a" goes and "b" stays.
  Key(1, kDelete);  // the selection goes
  EXPECT_EQ(box->ViewText(), "b");
  EXPECT_EQ(box->Anchor(), -1);
  Release(1, kShift);
  Key(1, kBackspace);  // at 0: nothing
  EXPECT_EQ(box->ViewText(), "b");
  Key(1, kRight);
  Key(1, kRight);
  EXPECT_EQ(box->Caret(), 1);
  Key(1, kDelete);  // at the end: nothing
  Key(1, kBackspace);
  EXPECT_EQ(box->ViewText(), "");
  Update();
  EXPECT_EQ(GetText(kGetText, 1), "");
  EXPECT_FALSE(Part(PartOf(1, CGUITextBoxView::kSelection)).GetShow());

  // A lone lead byte at the end is one character: Left passes it, Backspace removes it.
  SetText(1, "a\x82");
  Update();
  // Setting the text from outside puts the caret at 0, so two steps to the right are needed to
  // reach the end.
  Key(1, kRight);
  Key(1, kRight);
  EXPECT_EQ(box->Caret(), 2);
  Key(1, kLeft);
  EXPECT_EQ(box->Caret(), 1);
  Key(1, kRight);
  Key(1, kBackspace);
  EXPECT_EQ(box->ViewText(), "a");
}

TEST_F(TextBoxTest, TypingPastTheLimitIsDroppedWhole) {
  const struct {
    int32_t present;
    std::string typed;
    bool fits;
  } kCases[] = {{2000, "a", false}, {1999, "abc", false}, {1999, kA2, true}, {1997, "abc", true}};
  // The limit is the default 2000. 1999 and three more would be 2002, and none of the three goes
  // in; one wide character makes exactly 2000 and fits, though it is two bytes.
  int32_t number = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.present);
    const std::string present(static_cast<size_t>(c.present), 'x');
    SetText(number, present);
    Focused(number, c.typed);
    // The typed text stands in front because a text set by the script leaves the caret at the
    // start.
    EXPECT_EQ(GetText(kGetText, number), c.fits ? c.typed + present : present);
    ++number;
  }
}

TEST_F(TextBoxTest, ClipboardKeysWithControlHeld) {
  Focused(1, "ab");
  CGUITextBoxView* box = Box(1);
  SetText(1, "a\nb");  // a script's text may hold a line feed
  Update();
  Key(1, kA);  // without Ctrl: nothing
  EXPECT_EQ(box->Anchor(), -1);
  Hold(1, kControl);
  Key(1, kA);
  EXPECT_EQ(box->Anchor(), 0);
  // Three bytes, the line feed being one character of the text like the others.
  EXPECT_EQ(box->Caret(), 3);
  Key(1, kC);
  EXPECT_EQ(libs::PasteTextFromClipboard(), "a\r\nb");
  // Cutting empties the box and leaves the clipboard with the same text as the copy, its line end
  // again in two bytes.
  Key(1, kX);
  EXPECT_EQ(box->ViewText(), "");
  EXPECT_EQ(libs::PasteTextFromClipboard(), "a\r\nb");
  // Pasted text loses its line breaks and control bytes; a tab becomes a blank.
  libs::CopyTextToClipboard("x\r\n\ty" + kA2);
  Key(1, kV);
  Key(1, kV);
  EXPECT_EQ(box->ViewText(), "x y" + kA2 + "x y" + kA2);
  // One paste comes to "x y" and a wide character, five bytes, and the caret counts bytes: twice
  // five is 10.
  EXPECT_EQ(box->Caret(), 10);
  Release(1, kControl);
  Key(1, kV);
  Update();
  EXPECT_EQ(GetText(kGetText, 1), "x y" + kA2 + "x y" + kA2);
  // A paste replaces the selection; one that does not fit is dropped.
  Call(kSetMaxLength, {W(1), W(9)});
  Hold(1, kControl);
  Key(1, kA);
  libs::CopyTextToClipboard("0123456789");
  Key(1, kV);
  EXPECT_EQ(box->ViewText(), "");
}

TEST_F(TextBoxTest, ScriptTextMovesTheCaretToTheStartAndKeepsTheAnchorOnTheText) {
  Focused(1, "abcd");
  CGUITextBoxView* box = Box(1);
  // Shift and Left leave the caret at 3 and the anchor at 4, the byte offset the cases start from.
  Hold(1, kShift);
  Key(1, kLeft);
  EXPECT_EQ(box->Anchor(), 4);
  const struct {
    std::string text;
    int32_t anchor;
  } kCases[] = {
      {"abcdef", 4},     // stays
      {"abc" + kA2, 3},  // inside a character: its start
      {"a", 1},          // past the end: the end
  };
  // The cases build on one another: 4 stays in the first text, becomes 3 in the second, where byte
  // 4 is the second half of a character, and that 3 is cut to 1 by the last text.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    SetText(1, c.text);
    Update();
    EXPECT_EQ(box->Caret(), 0);
    EXPECT_EQ(box->Anchor(), c.anchor);
  }
  // The selection can be deleted whole.
  Key(1, kBackspace);
  EXPECT_EQ(box->ViewText(), "");
}

TEST_F(TextBoxTest, LongTextScrollsToKeepTheCaretInSight) {
  Call(kSetWidth, {W(1), W(60)});
  Focused(1, std::string(30, 'W'));
  CGUITextBoxView* box = Box(1);
  const int32_t full = Width(std::string(30, 'W'));
  ASSERT_GT(full, 60);
  // 60 - 6 = 54 pixels show the text, and the last of them is kept for the caret, one pixel wide.
  // The scroll is 53 less the text's width: negative, as the text moves to the left.
  EXPECT_EQ(box->Scroll(), 60 - 6 - full - 1);
  const auto caretOffset = [&] { return Part(PartOf(1, CGUITextBoxView::kCaret)).GetX() - 3; };
  EXPECT_EQ(caretOffset(), 60 - 6 - 1);
  ASSERT_NE(TextSprite(1), nullptr);
  // The sprite is not moved; the part of the text it shows begins further to the right by the
  // scrolled amount.
  EXPECT_EQ(TextSprite(1)->Area().x, -box->Scroll());
  // Going back to the start, the scroll may not rise above 0, which would open a gap before the
  // text, and the caret has to stay between 0 and 53.
  for (int i = 0; i < 30; ++i) {
    Key(1, kLeft);
    Update();
    EXPECT_LE(box->Scroll(), 0);
    EXPECT_GE(caretOffset(), 0);
    EXPECT_LE(caretOffset(), 60 - 6 - 1);
  }
  EXPECT_EQ(box->Caret(), 0);
}

TEST_F(TextBoxTest, ComposingSwallowsKeysAndLosingTheFocusEndsInput) {
  Focused(1, "ab");
  CGUITextBoxView* box = Box(1);
  Ime().composing = true;
  Key(1, kBackspace);
  EXPECT_EQ(box->ViewText(), "ab");
  Ime().composing = false;
  // This key still belongs to the composition, so it is swallowed although the composition is
  // over; the next one edits again.
  Key(1, kBackspace);  // the key that ended the composition
  EXPECT_EQ(box->ViewText(), "ab");
  Key(1, kBackspace);
  EXPECT_EQ(box->ViewText(), "a");

  // Focus moves to another box: the first ends its input before the second begins.
  Hold(1, kShift);
  Key(1, kLeft);
  // The queue has to be empty here, since Realised expects the new box's message and no other.
  TakeMessages();
  Realised(2);
  Ime().calls.clear();
  Call(kSetFocus, {W(2)});
  EXPECT_EQ(TakeMessages(), (Lines{"18 1 -1:", "17 2 -1:"}));
  EXPECT_EQ(Ime().calls, (Lines{"Close", "End", "Begin", "Open"}));
  // The selection made with Shift just before is dropped along with the focus.
  EXPECT_EQ(box->Anchor(), -1);
  Update();
  EXPECT_FALSE(Part(PartOf(1, CGUITextBoxView::kCaret)).GetShow());

  // Told the other way round, the box that lost the focus leaves the new one typing.
  Ime().calls.clear();
  // Box 2 has the typing at this point. Box 1 takes it over first, so the late focus-out of box 2
  // must not close the input box 1 has just opened.
  Box(1)->OnFocusIn(PartOf(1, CGUITextBoxView::kBackground));
  Box(2)->OnFocusOut(PartOf(2, CGUITextBoxView::kBackground));
  EXPECT_EQ(Ime().calls, (Lines{"Begin", "Open"}));
  // A box that goes while typing into it ends the typing.
  Call(kLeave, {W(2)});
  EXPECT_EQ(Ime().calls, (Lines{"Begin", "Open"}));
  Call(kLeave, {W(1)});
  EXPECT_EQ(Ime().calls, (Lines{"Begin", "Open", "Close", "End"}));
}

TEST_F(TextBoxTest, JoinedAgainAfterLeaveTheBoxIsDrawnAndRealisedAgain) {
  Realised(1);
  Call(kLeave, {W(1)});
  // Leaving drops the view but not the model, so the second join makes a new view with new parts,
  // which posts message 20 once more.
  EXPECT_EQ(View(1), nullptr);
  Call(kJoin, {W(1)});
  Update();
  EXPECT_EQ(TakeMessages(), Lines{"20 1 -1:"});
  EXPECT_EQ(Steps(PartOf(1, CGUITextBoxView::kBackground)).size(), 4u);
  // An unchanged box is not drawn again.
  Construction(PartOf(1, CGUITextBoxView::kBackground))->ClearSteps();
  Update();
  EXPECT_EQ(Steps(PartOf(1, CGUITextBoxView::kBackground)), Lines{});
}

}  // namespace
}  // namespace gui_textbox_test
