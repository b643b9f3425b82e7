// The button: its functions 22 to 54 through the dispatcher, and its view on the
// parts engine: three input states drawn plainly or from CGs, rebuilt only when the
// model changed, and the part's events as messages (no click while disabled).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/string_wrapper.h"
#include "gui/base/bridge.h"
#include "gui/base/view_base.h"
#include "gui/message_texts.h"
#include "tests/gui/gui_button_label_support.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"

namespace gui_button_test {
namespace {

using guibuttonlabel::Call;
using guibuttonlabel::CallInt;
using guibuttonlabel::W;
using guilooktest::DescribeFont;
using guilooktest::Grey;
using Lines = std::vector<std::string>;

// Function numbers of the dispatcher, which the tests must match exactly. A few more are written
// as bare numbers where they are used, such as 23 for Z.
enum : uint32_t {
  kSetPos = 22,
  kGetX = 24,
  kGetY = 25,
  kSetWidth = 27,
  kSetEnable = 35,
  kSetDrag = 33,
  kSetR = 39,
  kSetFont = 45,
  kGetFont = 46,
  kSetCGName = 51,
  kGetCGName = 52,
  kSetText = 53,
  kGetText = 54,
  kGetLabelText = 135,
  kJoin = 4,
  kLeave = 5,
  kUpdateView = 7,
  kSetFocus = 8,
  kIsFocus = 9,
};

// Adds access to a button's realised side, its part and its event interface, and wraps the string
// functions, whose arguments travel as addresses of string wrappers.
class ButtonTest : public guibuttonlabel::ButtonLabelTest {
 protected:
  // The view's only part; -1 before the first UpdateView.
  static int32_t PartOf(int32_t number) {
    // The cast of a null view gives null, so a number that has not been joined or updated ends at
    // -1 as well.
    auto* view = dynamic_cast<guiengine::CGUIViewBase*>(View(number));
    return view != nullptr && !view->Parts().empty() ? view->Parts()[0] : -1;
  }
  static partsengine::IEvent* EventsOf(int32_t number) {
    // Null until the view exists, so tests call this only after an UpdateView.
    return dynamic_cast<partsengine::IEvent*>(View(number));
  }
  static void SetText(int32_t number, const std::string& text) {
    const common::CStringWrapper value(text);
    Call(kSetText, {W(number), W(&value)});
  }
  static std::string Text(uint32_t getter, int32_t number) {
    // Preset to a word that no button holds, so that a getter which writes nothing is told apart
    // from one that writes an empty text.
    common::CStringWrapper out("untouched");
    Call(getter, {W(number), W(&out)});
    return out.Text();
  }
};

// Each row uses a number of its own, counted up from the last argument: 10 to 17 for the integers
// and 30 to 33 for the flags, so the two lists never meet on one model. Values such as 300, -20
// and -3 must come back unclamped.
TEST_F(ButtonTest, IntAndBoolFunctionsStoreAsGivenAndMarkOnlyRealChanges) {
  CheckProperties({{"Z", 23, 26, 0, 7},
                   {"Width", 27, 29, 200, 64},
                   {"Height", 28, 30, 30, -3},
                   {"R", 39, 42, 200, 300},
                   {"G", 40, 43, 200, -20},
                   {"B", 41, 44, 200, 0},
                   {"OnCursorSoundNumber", 47, 49, 0, 5},
                   {"ClickSoundNumber", 48, 50, 0, 6}},
                  false, 10);
  CheckProperties({{"Show", 31, 32, 1, 0},
                   {"Drag", 33, 34, 0, 1},
                   {"Enable", 35, 36, 1, 0},
                   {"PixelDecide", 37, 38, 0, 1}},
                  true, 30);
}

TEST_F(ButtonTest, PositionIsStoredWhenEitherValueDiffers) {
  Call(kSetPos, {W(3), W(0), W(0)});
  EXPECT_FALSE(Changed(3));
  // Only y differs from the default here, which is enough to count as a change.
  Call(kSetPos, {W(3), W(0), W(-9)});
  EXPECT_TRUE(Changed(3));
  EXPECT_EQ(CallInt(kGetX, {W(3)}), 0);
  EXPECT_EQ(CallInt(kGetY, {W(3)}), -9);
  Typed(3)->SetChanged(false);
  Call(kSetPos, {W(3), W(0), W(-9)});
  EXPECT_FALSE(Changed(3));
  Call(kSetPos, {W(0), W(1), W(1)});
  EXPECT_EQ(CallInt(kGetX, {W(0)}), 0);
  // Number 3 is the only model: position calls for number 0 make none.
  EXPECT_EQ(GUI().Models().size(), 1u);
}

TEST_F(ButtonTest, NamesAndTexts) {
  const std::string base = "btn";
  const common::CStringWrapper empty(""), name(base);
  // An empty name on a new button is no change: the state names stay empty.
  Call(kSetCGName, {W(1), W(&empty)});
  EXPECT_FALSE(Changed(1));
  // The cast holds because the button functions gave number 1 its type.
  auto* model = static_cast<guiengine::CGUIButtonModel*>(Typed(1));
  EXPECT_EQ(model->cgStates[0], "");
  Call(kSetCGName, {W(1), W(&name)});
  EXPECT_TRUE(Changed(1));
  namespace m = messages::gui;
  // Setting the name derives four names at once, in the order normal, on cursor, pressed,
  // disabled, while the getter still returns the bare base name.
  EXPECT_EQ(model->cgStates[0], base + m::kSuffixNormal);
  EXPECT_EQ(model->cgStates[1], base + m::kSuffixOnCursor);
  EXPECT_EQ(model->cgStates[2], base + m::kSuffixPressed);
  EXPECT_EQ(model->cgStates[3], base + m::kSuffixDisabled);
  EXPECT_EQ(Text(kGetCGName, 1), base);
  // After a name, the empty one leaves the bare suffixes.
  Call(kSetCGName, {W(1), W(&empty)});
  EXPECT_EQ(model->cgStates[0], m::kSuffixNormal);

  SetText(2, "OK");
  EXPECT_TRUE(Changed(2));
  Typed(2)->SetChanged(false);
  SetText(2, "OK");
  EXPECT_FALSE(Changed(2));
  EXPECT_EQ(Text(kGetText, 2), "OK");

  // Number 0 writes the empty text; null strings do nothing and make nothing.
  EXPECT_EQ(Text(kGetText, 0), "");
  // Counted before the calls on 7, 8 and 9, which have no model yet, so any model made by a
  // refused call would raise it.
  const size_t holders = GUI().Models().size();
  Call(kSetText, {W(7), W(nullptr)});
  Call(kGetText, {W(8), W(nullptr)});
  Call(kSetCGName, {W(9), W(nullptr)});
  Call(kGetCGName, {W(9), W(nullptr)});
  SetText(0, "x");
  EXPECT_EQ(GUI().Models().size(), holders);
}

// Colours are limited to 0 to 255 when stored, while type, size and weights are kept as given.
// Whether the font changed is decided on the limited values.
TEST_F(ButtonTest, FontIsClampedAndReadBackWhole) {
  struct Font {
    // The -1 in every field shows whether the getter wrote to it, since no value read below is
    // negative.
    int32_t type = -1, size = -1, r = -1, g = -1, b = -1;
    float bold = -1;
    int32_t er = -1, eg = -1, eb = -1;
    float edge = -1;
    std::string Describe() const {
      return common::FormatString("%d %d %d,%d,%d %g %d,%d,%d %g", type, size, r, g, b,
                                  static_cast<double>(bold), er, eg, eb, static_cast<double>(edge));
    }
  };
  const auto read = [](int32_t number) {
    Font f;
    Call(kGetFont, {W(number), W(&f.type), W(&f.size), W(&f.r), W(&f.g), W(&f.b), W(&f.bold),
                    W(&f.er), W(&f.eg), W(&f.eb), W(&f.edge)});
    return f.Describe();
  };
  EXPECT_EQ(read(1), "0 16 0,0,0 0 0,0,0 0");        // a button's text is black
  EXPECT_EQ(read(0), "0 16 255,255,255 0 0,0,0 0");  // the manager's default is white
  Typed(1)->SetChanged(false);
  // 300 becomes 255 and -5 becomes 0; in the edge colour, -1 becomes 0 and 999 becomes 255.
  Call(kSetFont, {W(1), W(3), W(20), W(300), W(-5), W(128), W(1.5f), W(7), W(-1), W(999), W(2.0f)});
  EXPECT_TRUE(Changed(1));
  EXPECT_EQ(read(1), "3 20 255,0,128 1.5 7,0,255 2");
  EXPECT_EQ(static_cast<guiengine::CGUIButtonModel*>(Typed(1))->font.color[3], 255);
  Typed(1)->SetChanged(false);
  // The arguments differ from the first call, but 256 and -8 are limited to the same 255 and 0, so
  // nothing has changed.
  Call(kSetFont, {W(1), W(3), W(20), W(256), W(0), W(128), W(1.5f), W(7), W(-8), W(255), W(2.0f)});
  EXPECT_FALSE(Changed(1));

  // A missing reference: nothing written, nothing made.
  Font f;
  // Only the last reference is null, yet the first output keeps its -1: all references must be
  // checked before any is written.
  Call(kGetFont, {W(5), W(&f.type), W(&f.size), W(&f.r), W(&f.g), W(&f.b), W(&f.bold), W(&f.er),
                  W(&f.eg), W(&f.eb), W(nullptr)});
  EXPECT_EQ(f.type, -1);
  EXPECT_EQ(GUI().PeekModel(5), nullptr);
}

// What the three plain states of a w x h button in grey g start with.
Lines PlainStart(int32_t w, int32_t h, int32_t g) {
  // The gradation runs from the given grey to one 40 darker: 200 at the start means 160 at the
  // end.
  return {common::FormatString("Create %d %d", w, h),
          common::FormatString("Gradation 0 0 %d %d ", w, h) + Grey(g) + ">" + Grey(g - 40)};
}
// Takes at most n lines. A shorter list comes back whole, so a missing step shows as a failed
// comparison and not as a read past the end.
Lines Head(const Lines& lines, size_t n) {
  return Lines(lines.begin(),
               lines.begin() + static_cast<std::ptrdiff_t>(std::min(n, lines.size())));
}
// The state's DrawText line.
std::string TextStep(const Lines& lines) {
  // rfind with position 0 can match only at the start, so this is a prefix test.
  for (const std::string& line : lines)
    if (line.rfind("DrawText", 0) == 0) return line;
  return "";
}

// Follows a button through its whole life: the model is filled, joined, realised by UpdateView,
// left alone by a second update, and finally taken off the screen.
TEST_F(ButtonTest, FirstUpdateRealisesThreePlainStatesAndTheLeaveTakesThemAway) {
  Call(kSetPos, {W(5), W(3), W(4)});
  Call(23, {W(5), W(2)});  // Z
  SetText(5, "OK");
  Call(kJoin, {W(5)});
  // Joining only registers the number; the view and its part come with the next UpdateView.
  EXPECT_EQ(PartOf(5), -1);
  Call(kUpdateView, {W(16)});
  // Type 20, number 5, no delegate and no variables: the one message queued when the view is made.
  EXPECT_EQ(TakeMessages(), Lines{"20 5 -1:"});
  const int32_t part = PartOf(5);
  ASSERT_GT(part, 0);
  EXPECT_EQ(Part(part).GetX(), 3);
  EXPECT_EQ(Part(part).GetY(), 4);
  EXPECT_EQ(Part(part).GetZ(), 2);
  EXPECT_TRUE(Part(part).GetClickable());
  EXPECT_TRUE(Part(part).GetShow());
  // The base grey is 200; the cursor state is 20 lighter and the pressed state 20 darker.
  EXPECT_EQ(Head(Steps(part, 1), 2), PlainStart(200, 30, 200));
  EXPECT_EQ(Head(Steps(part, 2), 2), PlainStart(200, 30, 220));
  EXPECT_EQ(Head(Steps(part, 3), 2), PlainStart(200, 30, 180));
  // Black 16-point text, centred; pressed one pixel right and down.
  const guiengine::GUITextOffset at =
      guiengine::GetCenteredTextOffset("OK", guiengine::BlackGUIFont(), 200, 30);
  const std::string font = DescribeFont(guiengine::BlackGUIFont());
  EXPECT_EQ(TextStep(Steps(part, 1)),
            common::FormatString("DrawText %d %d 'OK' 0 0 ", at.x, at.y) + font);
  EXPECT_EQ(TextStep(Steps(part, 3)),
            common::FormatString("DrawText %d %d 'OK' 0 0 ", at.x + 1, at.y + 1) + font);
  EXPECT_FALSE(Changed(5));

  Call(kUpdateView, {W(16)});
  EXPECT_EQ(TakeMessages(), Lines{});
  Call(kLeave, {W(5)});
  // The part goes at once, without another UpdateView.
  EXPECT_FALSE(List().IsExistParts(part));
  EXPECT_EQ(CallInt(kGetX, {W(5)}), 3);  // the model stays
}

TEST_F(ButtonTest, PartTakesTheFlagsAndSoundsOfTheModel) {
  const struct {
    uint32_t set;
    int32_t value;
  } kSettings[] = {{31, 0}, {33, 1}, {37, 1}, {47, 7}, {48, 8}};  // show, drag, pixel, sounds
  // All settings are made before the join, so the part must pick them up from the model when it is
  // first realised.
  for (const auto& s : kSettings) Call(s.set, {W(8), W(s.value)});
  Call(kJoin, {W(8)});
  Call(kUpdateView, {W(16)});
  // The reference is used again after the second update, which works because a changed model
  // updates the same part and does not replace it.
  partsengine::CParts& part = Part(PartOf(8));
  EXPECT_FALSE(part.GetShow());
  EXPECT_TRUE(part.GetDrag());
  EXPECT_TRUE(part.GetPixelDecide());
  EXPECT_EQ(part.GetSoundNumber(2), 7);  // cursor in
  EXPECT_EQ(part.GetSoundNumber(3), 8);  // click
  // Back to 0 must reach the part too, and the click sound must stay as it was.
  Call(47, {W(8), W(0)});
  Call(kUpdateView, {W(16)});
  EXPECT_EQ(part.GetSoundNumber(2), 0);
  EXPECT_EQ(part.GetSoundNumber(3), 8);
}

TEST_F(ButtonTest, StateColoursAtTheIntLimitsStopThere) {
  // Colours are stored as given; the state shifts must not wrap.
  Call(kSetR, {W(9), W(INT32_MAX)});
  Call(40, {W(9), W(INT32_MIN)});  // G
  Call(kJoin, {W(9)});
  Call(kUpdateView, {W(16)});
  const int32_t part = PartOf(9);
  const std::string max = std::to_string(INT32_MAX), min = std::to_string(INT32_MIN);
  // Cursor state: red stays at the maximum instead of wrapping when 20 is added, and green rises
  // to the minimum plus 20. The lower end is 40 less, which stops green at the minimum. Blue is
  // the plain 200, giving 220 and 180.
  EXPECT_EQ(Steps(part, 2)[1], "Gradation 0 0 200 30 " + max + "," +
                                   std::to_string(INT32_MIN + 20) + ",220>" +
                                   std::to_string(INT32_MAX - 40) + "," + min + ",180");
  // Pressed state: red drops by 20 and then by 40 more, while green is already at the minimum and
  // stays there through both steps.
  EXPECT_EQ(Steps(part, 3)[1], "Gradation 0 0 200 30 " + std::to_string(INT32_MAX - 20) + "," +
                                   min + ",180>" + std::to_string(INT32_MAX - 60) + "," + min +
                                   ",140");
}

TEST_F(ButtonTest, DisabledButtonIsPaleInEveryStateAndTakesNoClick) {
  Call(kSetR, {W(1), W(100)});
  Call(kSetEnable, {W(1), W(0)});
  SetText(1, "No");
  Call(kJoin, {W(1)});
  Call(kUpdateView, {W(16)});
  const int32_t part = PartOf(1);
  const std::string text = TextStep(Steps(part, 1));
  for (int32_t state = 1; state <= 3; ++state) {
    SCOPED_TRACE(state);
    // Disabled adds 50 to each channel in place of the state's shift: 100, 200, 200 becomes 150,
    // 250, 250, and the lower end is again 40 darker.
    EXPECT_EQ(Steps(part, state)[1], "Gradation 0 0 200 30 150,250,250>110,210,210");
    EXPECT_EQ(TextStep(Steps(part, state)), text);  // no pressed shift
  }
  // Drops the message from the view's creation, so that whatever is queued next can come only from
  // the click.
  TakeMessages();
  EventsOf(1)->OnClick(part, 9, 9);
  EXPECT_EQ(TakeMessages(), Lines{});
  Call(kSetEnable, {W(1), W(1)});
  Call(kUpdateView, {W(16)});
  // Enabled again, the usual cursor shift of 20 is back: red 100 gives 120, and 80 at the lower
  // end.
  EXPECT_EQ(Steps(part, 2)[1], "Gradation 0 0 200 30 120,220,220>80,180,180");
  EventsOf(1)->OnClick(part, 9, 8);
  // The message carries the click position as its variables.
  EXPECT_EQ(TakeMessages(), Lines{"5 1 -1: 9 8"});
}

TEST_F(ButtonTest, PartsAreSetAgainOnlyForAChangedModelOrAFocusRequest) {
  Call(kJoin, {W(2)});
  Call(kSetWidth, {W(2), W(40)});
  Call(kUpdateView, {W(16)});
  const int32_t part = PartOf(2);
  // Moves the part behind the model's back. The model still says x = 0, so the 50 survives only as
  // long as no update writes the part again.
  Part(part).SetPos(50, 50);
  Call(kSetWidth, {W(2), W(40)});
  Call(kUpdateView, {W(16)});
  EXPECT_EQ(Part(part).GetX(), 50);
  EXPECT_FALSE(CallInt(kIsFocus, {W(2)}));
  Call(kSetFocus, {W(2)});
  EXPECT_TRUE(CallInt(kIsFocus, {W(2)}));
  // Asking for focus marks the model as changed, and that makes the next update set the part again
  // and put x back to 0.
  EXPECT_TRUE(Changed(2));
  Call(kUpdateView, {W(16)});
  EXPECT_EQ(Part(part).GetX(), 0);
  EXPECT_EQ(Head(Steps(part, 1), 1), Lines{"Create 40 30"});
}

TEST_F(ButtonTest, DragWritesThePartsPositionBackFirst) {
  Call(kSetDrag, {W(4), W(1)});
  Call(kJoin, {W(4)});
  Call(kUpdateView, {W(16)});
  const int32_t part = PartOf(4);
  EXPECT_TRUE(Part(part).GetDrag());
  TakeMessages();
  Part(part).SetPos(20, 30);  // where the input layer moved it
  // The event passes 27, 38, which goes into the message unchanged, while the model takes the
  // part's own position, 20, 30. Without this write-back, the next update would move the part to
  // its old place.
  EventsOf(4)->OnDrag(part, 27, 38);
  EXPECT_EQ(TakeMessages(), Lines{"12 4 -1: 27 38"});
  EXPECT_EQ(CallInt(kGetX, {W(4)}), 20);
  EXPECT_EQ(CallInt(kGetY, {W(4)}), 30);
  EXPECT_TRUE(Changed(4));
}

TEST_F(ButtonTest, StatesWhoseCGExistsShowIt) {
  namespace m = messages::gui;
  const std::string normal = std::string("k") + m::kSuffixNormal;
  const std::string disabled = std::string("k") + m::kSuffixDisabled;
  // Only two of the four state pictures exist, so the cursor and pressed states must fall back to
  // the plain look, each state deciding for itself.
  ArchiveCGs({normal, disabled});
  const common::CStringWrapper name("k");
  Call(kSetCGName, {W(6), W(&name)});
  Call(kJoin, {W(6)});
  Call(kUpdateView, {W(16)});
  const int32_t part = PartOf(6);
  EXPECT_EQ(Head(Steps(part, 1), 1), Lines{"CreateCG " + normal});
  EXPECT_EQ(Head(Steps(part, 2), 1), Lines{"Create 200 30"});
  EXPECT_EQ(Head(Steps(part, 3), 1), Lines{"Create 200 30"});
  // The state takes its size from the 6-pixel picture, not from the model's width of 200.
  EXPECT_EQ(Part(part).GetPartsWidth(1), 6);

  Call(kSetEnable, {W(6), W(0)});
  Call(kUpdateView, {W(16)});
  // While disabled, the one disabled picture serves all three input states.
  for (int32_t state = 1; state <= 3; ++state)
    EXPECT_EQ(Head(Steps(part, state), 1), Lines{"CreateCG " + disabled}) << state;
}

TEST_F(ButtonTest, ARetypedNumberGetsTheNewControlsView) {
  Call(kJoin, {W(3)});
  Call(kUpdateView, {W(16)});
  const int32_t part = PartOf(3);
  TakeMessages();
  // Even a getter retypes: asking number 3 for a label's text turns its model from a button into a
  // label.
  EXPECT_EQ(Text(kGetLabelText, 3), "");
  // This update finds that view and model no longer match in type, removes the button's part and
  // makes a label view, which queues the creation message again.
  Call(kUpdateView, {W(16)});
  EXPECT_FALSE(List().IsExistParts(part));
  EXPECT_EQ(View(3)->GetType(), guiengine::kLabel);
  EXPECT_EQ(TakeMessages(), Lines{"20 3 -1:"});
}

}  // namespace
}  // namespace gui_button_test
