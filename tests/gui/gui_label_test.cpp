// The label: its functions 117 to 137 through the dispatcher, and its view: one part
// whose state 1 is the text in the label's font, cut to the label's size while
// clipping is on, set again only when the model changed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/string_wrapper.h"
#include "gui/base/view_base.h"
#include "parts/contents/text_sprite.h"
#include "tests/gui/gui_button_label_support.h"

namespace gui_label_test {
namespace {

using guibuttonlabel::Call;
using guibuttonlabel::CallInt;
using guibuttonlabel::W;
using Lines = std::vector<std::string>;

// Functions 4, 7 and 8 lie outside the label's own range but go through the same Call. Label
// functions without a name here, such as 118, 127 and 128, are called by bare number below.
enum : uint32_t {
  kSetPos = 117,
  kGetX = 119,
  kGetY = 120,
  kSetWidth = 122,
  kSetHeight = 123,
  kSetAlpha = 126,
  kSetDrag = 130,
  kSetClip = 132,
  kSetText = 134,
  kGetText = 135,
  kSetFont = 136,
  kGetFont = 137,
  kJoin = 4,
  kUpdateView = 7,
  kSetFocus = 8,
};

class LabelTest : public guibuttonlabel::ButtonLabelTest {
 protected:
  // Answers -1 both when there is no view of this kind and when the view holds no part yet, so a
  // caller can tell an unrealised label from a real part.
  static int32_t PartOf(int32_t number) {
    auto* view = dynamic_cast<guiengine::CGUIViewBase*>(View(number));
    return view != nullptr && !view->Parts().empty() ? view->Parts()[0] : -1;
  }
  static void SetText(int32_t number, const std::string& text) {
    const common::CStringWrapper value(text);
    Call(kSetText, {W(number), W(&value)});
  }
  // The part's state-1 text as it is; null for another kind.
  static partsengine::CTextSprite* TextOf(int32_t part) {
    // The type is checked before the static_cast, since state 1 may hold another kind of content
    // or none.
    partsengine::CSprite* content = Part(part).GetContent(1);
    return content != nullptr && content->GetType() == partsengine::kContentText
               ? static_cast<partsengine::CTextSprite*>(content)
               : nullptr;
  }
  // Formatted as "x y width height". The part's state 1 must already be text, because the result
  // of TextOf is used without a null check.
  static std::string Area(int32_t part) {
    const partsengine::SurfaceArea& a = TextOf(part)->Area();
    return common::FormatString("%d %d %d %d", a.x, a.y, a.width, a.height);
  }
  // A label, joined and realised; the realising message taken.
  static int32_t Realised(int32_t number) {
    // The answer is dropped: the call is there so that a number not used before, such as 2 in the
    // clip test, has a label to join.
    CallInt(kGetX, {W(number)});
    Call(kJoin, {W(number)});
    Call(kUpdateView, {W(16)});
    // Taking the message here lets later checks see only what their own steps post. It is an
    // EXPECT because gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(TakeMessages(), Lines{common::FormatString("20 %d -1:", number)});
    return PartOf(number);
  }
};

TEST_F(LabelTest, IntAndBoolFunctionsStoreAsGivenAndMarkOnlyRealChanges) {
  // Each row gives setter, getter, default and a new value. Height -3 and alpha 300 must come back
  // unchanged, as the model does not clamp them.
  CheckProperties({{"Z", 118, 121, 0, 7},
                   {"Width", 122, 124, 200, 64},
                   {"Height", 123, 125, 30, -3},
                   {"Alpha", 126, 127, 255, 300}},
                  false, 10);
  CheckProperties({{"Show", 128, 129, 1, 0}, {"Drag", 130, 131, 0, 1}, {"Clip", 132, 133, 0, 1}},
                  true, 30);
}

TEST_F(LabelTest, PositionTextAndFont) {
  // (0, 0) is already the default position, so nothing is marked; below, a change of x alone is
  // enough.
  Call(kSetPos, {W(1), W(0), W(0)});
  EXPECT_FALSE(Changed(1));
  Call(kSetPos, {W(1), W(-2), W(0)});
  EXPECT_TRUE(Changed(1));
  EXPECT_EQ(CallInt(kGetX, {W(1)}), -2);
  EXPECT_EQ(CallInt(kGetY, {W(1)}), 0);

  SetText(2, "Hi");
  // The first SetText marked the model, so the mark is cleared to show that an equal text does not
  // set it again.
  Typed(2)->SetChanged(false);
  SetText(2, "Hi");
  EXPECT_FALSE(Changed(2));
  common::CStringWrapper out("untouched");
  Call(kGetText, {W(2), W(&out)});
  EXPECT_EQ(out.Text(), "Hi");
  // Number 0 has no label, yet the target is still overwritten with the empty text.
  Call(kGetText, {W(0), W(&out)});
  EXPECT_EQ(out.Text(), "");

  // Filled with -1 so that a slot the getter fails to write shows up in the string.
  int32_t v[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  float bold = -1, edge = -1;
  const auto read = [&](int32_t number) {
    Call(kGetFont, {W(number), W(&v[0]), W(&v[1]), W(&v[2]), W(&v[3]), W(&v[4]), W(&bold), W(&v[5]),
                    W(&v[6]), W(&v[7]), W(&edge)});
    return common::FormatString("%d %d %d,%d,%d %g %d,%d,%d %g", v[0], v[1], v[2], v[3], v[4],
                                static_cast<double>(bold), v[5], v[6], v[7],
                                static_cast<double>(edge));
  };
  EXPECT_EQ(read(3), "0 16 255,255,255 0 0,0,0 0");  // a label's text is white
  // Colour channels are clamped to 0 to 255: -1 becomes 0, while 256 and 300 become 255.
  Call(kSetFont, {W(3), W(1), W(24), W(-1), W(256), W(9), W(0.5f), W(300), W(2), W(3), W(1.0f)});
  EXPECT_EQ(read(3), "1 24 0,255,9 0.5 255,2,3 1");

  // Neither a null text nor number 0 may add a holder, so the count must end where it began.
  const size_t holders = GUI().Models().size();
  Call(kSetText, {W(7), W(nullptr)});
  Call(kGetText, {W(7), W(nullptr)});
  SetText(0, "x");
  EXPECT_EQ(GUI().Models().size(), holders);
}

TEST_F(LabelTest, FreshLabelIsWhiteTextAtTheOriginUnclipped) {
  SetText(1, "Hi");
  const int32_t part = Realised(1);
  ASSERT_GT(part, 0);
  EXPECT_EQ(Part(part).GetX(), 0);
  EXPECT_EQ(Part(part).GetY(), 0);
  EXPECT_EQ(Part(part).GetAlpha(), 255);
  EXPECT_TRUE(Part(part).GetClickable());
  EXPECT_TRUE(Part(part).GetShow());
  partsengine::CTextSprite* text = TextOf(part);
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->Runs().size(), 1u);
  EXPECT_EQ(text->Runs()[0].text, "Hi");
  EXPECT_TRUE(partsengine::TextFontEquals(text->Runs()[0].font, guiengine::WhiteGUIFont()));
  // An all-zero area means that no cut is applied.
  EXPECT_EQ(Area(part), "0 0 0 0");
  Call(118, {W(1), W(3)});  // Z
  Call(128, {W(1), W(0)});  // hidden
  Call(kUpdateView, {W(16)});
  EXPECT_EQ(Part(part).GetZ(), 3);
  EXPECT_FALSE(Part(part).GetShow());

  // The text is laid out in the font set with it.
  Call(kSetFont, {W(1), W(0), W(20), W(10), W(20), W(30), W(0.0f), W(0), W(0), W(0), W(0.0f)});
  Call(kUpdateView, {W(16)});
  // Still one run: the new font replaces the old text content and does not append to it.
  ASSERT_EQ(TextOf(part)->Runs().size(), 1u);
  EXPECT_EQ(TextOf(part)->Runs()[0].font.size, 20);
  EXPECT_EQ(TextOf(part)->Runs()[0].font.color[1], 20);
  EXPECT_EQ(TakeMessages(), Lines{});
}

TEST_F(LabelTest, ClipCutsTheTextToTheLabelsSize) {
  const int32_t part = Realised(2);
  // The steps build on each other: width 100 stays in force when the height changes, and -1 then
  // leaves the last valid area of 100 by 20.
  const struct {
    const char* name;
    uint32_t set;
    int32_t value;
    const char* area;
  } kSteps[] = {
      {"clip on", kSetClip, 1, "0 0 200 30"},
      {"width", kSetWidth, 100, "0 0 100 30"},
      {"height", kSetHeight, 20, "0 0 100 20"},
      {"negative width leaves the area", kSetWidth, -1, "0 0 100 20"},
      {"clip off", kSetClip, 0, "0 0 0 0"},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.name);
    Call(s.set, {W(2), W(s.value)});
    Call(kUpdateView, {W(16)});
    EXPECT_EQ(Area(part), s.area);
  }
}

TEST_F(LabelTest, AlphaIsKeptWithinTheParts) {
  const int32_t part = Realised(3);
  for (const auto& [alpha, shown] : {std::pair{300, 255}, {-5, 0}, {128, 128}}) {
    Call(kSetAlpha, {W(3), W(alpha)});
    Call(kUpdateView, {W(16)});
    EXPECT_EQ(Part(part).GetAlpha(), shown) << alpha;
    // Only the part's alpha is clamped; the getter still answers 300 or -5.
    EXPECT_EQ(CallInt(127, {W(3)}), alpha);
  }
}

TEST_F(LabelTest, PartIsSetAgainOnlyForAChangedModelOrAFocusRequest) {
  SetText(4, "Same");
  const int32_t part = Realised(4);
  // Moving the part behind the model's back leaves a trace: x stays 9 until the view sets the part
  // again from the model, whose x is 0.
  Part(part).SetPos(9, 9);
  SetText(4, "Same");
  Call(kUpdateView, {W(16)});
  EXPECT_EQ(Part(part).GetX(), 9);
  // The text is unchanged, so the focus request alone must cause the part to be set again.
  Call(kSetFocus, {W(4)});
  Call(kUpdateView, {W(16)});
  EXPECT_EQ(Part(part).GetX(), 0);
}

TEST_F(LabelTest, DragWritesThePartsPositionBackFirst) {
  Call(kSetDrag, {W(5), W(1)});
  const int32_t part = Realised(5);
  EXPECT_TRUE(Part(part).GetDrag());
  // The part's position and the event's coordinates differ on purpose: the model must take 11, 12
  // from the part, while 15, 16 appear only in the message.
  Part(part).SetPos(11, 12);
  dynamic_cast<partsengine::IEvent*>(View(5))->OnDrag(part, 15, 16);
  EXPECT_EQ(TakeMessages(), Lines{"12 5 -1: 15 16"});
  EXPECT_EQ(CallInt(kGetX, {W(5)}), 11);
  EXPECT_EQ(CallInt(kGetY, {W(5)}), 12);
}

}  // namespace
}  // namespace gui_label_test
