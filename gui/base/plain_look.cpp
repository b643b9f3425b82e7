/*
 * Draws the controls' built-in look by queueing fills, rectangles, lines and text on the
 * construction content of one state of a part. A button is a frame (gradient, then bevel) with an
 * optional figure such as an arrow or a check mark on top, and macros stamp out one function per
 * look. The two BuildButton functions run a whole sequence: create the surface, queue the look and
 * the text, then build. The drawing helpers only add steps and leave creating and building to
 * their caller.
 */
#include "gui/base/plain_look.h"

#include <cmath>

#include "graphics/surface/surface_factory.h"
#include "gui/base/bridge.h"
#include "parts/contents/construction_sprite.h"

namespace guiengine {
namespace {

using partsengine::CConstructionSprite;
using surfacefactory::kMaxRequestedSide;

// Runs `add` on the state's construction content, fetched anew; skipped without one.
template <typename Add>
void Step(int32_t part, int32_t state, Add add) {
  CConstructionSprite* content = GUIBridge::GetConstructionSprite(part, state);
  if (content != nullptr) add(*content);
}

// Toward zero, held within int32 (NaN 0): figure sizes come from the script.
int32_t Trunc(double value) {
  // The range is tested before the cast because converting a NaN or an out-of-range double to int
  // is undefined. NaN needs its own test, as it would fail both comparisons below. So -2.7 gives
  // -2 and 3e9 gives INT32_MAX.
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

int32_t Add(int32_t a, int32_t b) {
  // A double holds the sum of two int32 values exactly, so the result stops at the limit instead
  // of overflowing: INT32_MAX plus 1 stays INT32_MAX.
  return Trunc(static_cast<double>(a) + b);
}

// The look's constants are floats widened to double for the multiplication; the
// product is held in single precision.
float Scale(double value, float factor) {
  return static_cast<float>(value * static_cast<double>(factor));
}

void Line(int32_t part, int32_t state, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r,
          int32_t g, int32_t b) {
  Step(part, state, [&](CConstructionSprite& c) { c.AddDrawLine(x1, y1, x2, y2, r, g, b, 255); });
}

// Grey levels, each used for red, green and blue alike: first and second are the ends of the
// gradient, light colours the top and left edges, dark the bottom and right ones.
struct FrameColours {
  int32_t first, second, light, dark;
};

constexpr FrameColours kNormal{210, 190, 240, 110};
// The edges are those of kNormal; only the fill is brighter, by 30 at both ends.
constexpr FrameColours kOnCursor{240, 220, 240, 110};
// The light edge darker than the dark one: the box looks sunken.
constexpr FrameColours kPressed{200, 180, 150, 240};
// The edges are within 10 of the fill, so the bevel nearly disappears.
constexpr FrameColours kDisabled{240, 230, 230, 240};

// The fill is queued before the bevel so that the edges lie over it. A box under 8 in either
// direction gets the fill alone, because PlainBevel then draws nothing.
void Frame(int32_t part, int32_t width, int32_t height, int32_t state, const FrameColours& k) {
  Step(part, state, [&](CConstructionSprite& c) {
    c.AddFillGradationHorizon(0, 0, width, height, k.first, k.first, k.first, k.second, k.second,
                              k.second);
  });
  PlainBevel(part, state, width, height, k.light, k.dark);
}

using Figure = void (*)(int32_t part, int32_t state, float x, float y, float w, float h, int32_t r,
                        int32_t g, int32_t b);

enum class Look { kNormal, kOnCursor, kPressed, kDisabled };

// A frame and a figure in the rectangle `at` x, `at` y, `size` w, `size` h of the box.
void Button(int32_t part, int32_t width, int32_t height, int32_t state, Look look, Figure figure,
            float at, float size) {
  const FrameColours& colours = look == Look::kNormal     ? kNormal
                                : look == Look::kOnCursor ? kOnCursor
                                : look == Look::kPressed  ? kPressed
                                                          : kDisabled;
  Frame(part, width, height, state, colours);
  // Without a figure, `at` and `size` are not used.
  if (figure == nullptr) return;
  const double w = width;
  const double h = height;
  float x = Scale(w, at);
  float y = Scale(h, at);
  // The figure moves one pixel right and down with the sunken frame. In a 20 by 20 box an arrow
  // sits at 6, 6 with a size of 8 by 8, and at 7, 7 when pressed.
  if (look == Look::kPressed) {
    x += 1.0f;
    y += 1.0f;
  }
  const int32_t grey = look == Look::kDisabled ? 180 : 0;
  figure(part, state, x, y, Scale(w, size), Scale(h, size), grey, grey, grey);
}

constexpr float kArrowAt = 0.3f, kArrowSize = 0.4f;
constexpr float kCheckAt = 0.2f, kCheckSize = 0.6f;

// Lines i = 0, 1, ... while i < extent, at most kMaxRequestedSide of them.
template <typename Draw>
void EachLine(float extent, Draw draw) {
  for (int32_t i = 0; static_cast<float>(i) < extent && i < kMaxRequestedSide; ++i) draw(i);
}

// The arrows' common shape: line i spans centre - r to centre + r, r growing from 0
// at the apex to half the breadth at the base.
template <typename Draw>
void Arrow(float breadth, float extent, Draw draw) {
  // Written as a negation so that NaN is refused along with zero and negative values; the division
  // below needs a positive extent.
  if (!(extent > 0)) return;
  const float half = Scale(breadth, 0.5f);
  const float ratio = half / extent;
  EachLine(extent, [&](int32_t i) {
    // Adding 0.5 before truncating rounds to the nearest pixel. With breadth and extent both 8 the
    // ratio is 0.5, and r runs 0, 1, 1, 2, 2, 3, 3, 4.
    const int32_t r = Trunc(static_cast<float>(i) * ratio + 0.5f);
    draw(i, half, static_cast<float>(r));
  });
}

}  // namespace

void CGUIPlainCG::AddProcess(int32_t part, int32_t width, int32_t height, int32_t state) {
  // Drawing takes up the change that SetDrawRoutine flagged, whether a routine or the white fill
  // below does the work.
  changed_ = false;
  if (routine_ != nullptr) {
    routine_(part, width, height, state);
    return;
  }
  Step(part, state, [&](CConstructionSprite& c) {
    c.AddFillGradationHorizon(0, 0, width, height, 255, 255, 255, 255, 255, 255);
  });
}

void CGUIPlainCG::SetDrawRoutine(PlainDrawRoutine routine) {
  // Setting the same routine again is no change and leaves the flag as it was.
  if (routine == routine_) return;
  routine_ = routine;
  changed_ = true;
}

void PlainBevel(int32_t part, int32_t state, int32_t width, int32_t height, int32_t light,
                int32_t dark) {
  // Below this size the edges, two pixels on each side, would leave little or nothing between
  // them.
  if (width < 8 || height < 8) return;
  Step(part, state,
       [&](CConstructionSprite& c) { c.AddDrawRect(0, 0, width, 2, light, light, light); });
  Step(part, state,
       [&](CConstructionSprite& c) { c.AddDrawRect(0, height - 2, width, 2, dark, dark, dark); });
  // The side lines start below the top strip, and their ends are staggered to shape the corners.
  // For a height of 20 the bottom strip begins at row 18; column 0 is drawn to 18 but column 1
  // only to 17.
  Line(part, state, 0, 2, 0, height - 2, light, light, light);
  Line(part, state, 1, 2, 1, height - 3, light, light, light);
  Line(part, state, width - 2, 2, width - 2, height - 3, dark, dark, dark);
  Line(part, state, width - 1, 1, width - 1, height - 3, dark, dark, dark);
}

// The four frame functions take their arguments in the order in which AddProcess calls its
// routine.
void PlainFrameNormal(int32_t part, int32_t width, int32_t height, int32_t state) {
  Frame(part, width, height, state, kNormal);
}
void PlainFrameOnCursor(int32_t part, int32_t width, int32_t height, int32_t state) {
  Frame(part, width, height, state, kOnCursor);
}
void PlainFramePressed(int32_t part, int32_t width, int32_t height, int32_t state) {
  Frame(part, width, height, state, kPressed);
}
void PlainFrameDisabled(int32_t part, int32_t width, int32_t height, int32_t state) {
  Frame(part, width, height, state, kDisabled);
}

// The apex is at the top and the rows go down from y. For x and y of 6 and a size of 8 by 8, row 6
// is the single column 10 and row 13 spans 14 to 6.
void PlainArrowUp(int32_t part, int32_t state, float x, float y, float w, float h, int32_t r,
                  int32_t g, int32_t b) {
  Arrow(w, h, [&](int32_t i, float half, float rr) {
    const int32_t row = Trunc(y + static_cast<float>(i));
    Line(part, state, Trunc(x + (half + rr)), row, Trunc((half - rr) + x), row, r, g, b);
  });
}

// The apex is at the bottom and the rows go up from y + h. With the same numbers they run from 14
// to 7, one pixel lower than the up arrow's 6 to 13.
void PlainArrowDown(int32_t part, int32_t state, float x, float y, float w, float h, int32_t r,
                    int32_t g, int32_t b) {
  Arrow(w, h, [&](int32_t i, float half, float rr) {
    const int32_t row = Trunc((h - static_cast<float>(i)) + y);
    Line(part, state, Trunc(x + (half + rr)), row, Trunc((half - rr) + x), row, r, g, b);
  });
}

// A sideways arrow swaps the roles: the height is the breadth and the width the extent. The apex
// is at the left, in column x.
void PlainArrowLeft(int32_t part, int32_t state, float x, float y, float w, float h, int32_t r,
                    int32_t g, int32_t b) {
  Arrow(h, w, [&](int32_t i, float half, float rr) {
    const int32_t column = Trunc(x + static_cast<float>(i));
    Line(part, state, column, Trunc(y + (half + rr)), column, Trunc((half - rr) + y), r, g, b);
  });
}

// Starts with the apex in column x + w and works leftward, so x 6 and w 8 give columns 14 to 7.
void PlainArrowRight(int32_t part, int32_t state, float x, float y, float w, float h, int32_t r,
                     int32_t g, int32_t b) {
  Arrow(h, w, [&](int32_t i, float half, float rr) {
    const int32_t column = Trunc((w - static_cast<float>(i)) + x);
    Line(part, state, column, Trunc(y + (half + rr)), column, Trunc((half - rr) + y), r, g, b);
  });
}

// Two strokes made of vertical lines: a short one falling to the right, then a long one rising
// from where it ended. For a 12 by 12 figure at 4, 4 the lines are 2 long; the first stroke takes
// columns 4 to 6 starting at row 10, the second columns 7 to 14, climbing from row 13 to row 6.
void PlainCheckMark(int32_t part, int32_t state, float x, float y, float w, float h, int32_t r,
                    int32_t g, int32_t b) {
  const int32_t length = Trunc(static_cast<double>(h) * 0.2f);
  const float yMid = y + Scale(h, 0.5f);
  const int32_t s = Trunc(static_cast<double>(w) * 0.3f);
  EachLine(static_cast<float>(s), [&](int32_t i) {
    const float fi = static_cast<float>(i);
    const int32_t column = Trunc(x + fi);
    Line(part, state, column, Trunc(yMid + fi), column,
         Trunc(yMid + fi + static_cast<float>(length)), r, g, b);
  });
  const int32_t t = Trunc(static_cast<double>(w) * 0.7f);
  const int32_t xs = s >= 1 ? Trunc(x + static_cast<float>(s)) : Trunc(x);
  const float yBase = y + Scale(h, 0.8f);
  EachLine(static_cast<float>(t), [&](int32_t j) {
    const float fj = static_cast<float>(j);
    // The column comes from an already truncated start, so Add is used to hold it within int32.
    const int32_t column = Add(xs, j);
    Line(part, state, column, Trunc(yBase - fj), column,
         Trunc(yBase - fj + static_cast<float>(length)), r, g, b);
  });
}

// Defines one function with the frame functions' parameter list, fixing the look, the figure and
// its place.
#define PLAIN_BUTTON(name, look, figure, at, size)                        \
  void name(int32_t part, int32_t width, int32_t height, int32_t state) { \
    Button(part, width, height, state, Look::look, figure, at, size);     \
  }
// Four functions for one arrow direction, named by adding the look to the prefix.
#define PLAIN_ARROW_BUTTONS(prefix, figure)                               \
  PLAIN_BUTTON(prefix##Normal, kNormal, figure, kArrowAt, kArrowSize)     \
  PLAIN_BUTTON(prefix##OnCursor, kOnCursor, figure, kArrowAt, kArrowSize) \
  PLAIN_BUTTON(prefix##Pressed, kPressed, figure, kArrowAt, kArrowSize)   \
  PLAIN_BUTTON(prefix##Disabled, kDisabled, figure, kArrowAt, kArrowSize)

// The arrows come in four looks, the boxes in three, without a disabled one. The plain boxes pass
// no figure, so their zero place and size have no effect.
PLAIN_ARROW_BUTTONS(PlainUpButton, &PlainArrowUp)
PLAIN_ARROW_BUTTONS(PlainDownButton, &PlainArrowDown)
PLAIN_ARROW_BUTTONS(PlainLeftButton, &PlainArrowLeft)
PLAIN_ARROW_BUTTONS(PlainRightButton, &PlainArrowRight)
PLAIN_BUTTON(PlainBoxNormal, kNormal, nullptr, 0, 0)
PLAIN_BUTTON(PlainBoxOnCursor, kOnCursor, nullptr, 0, 0)
PLAIN_BUTTON(PlainBoxPressed, kPressed, nullptr, 0, 0)
PLAIN_BUTTON(PlainCheckedBoxNormal, kNormal, &PlainCheckMark, kCheckAt, kCheckSize)
PLAIN_BUTTON(PlainCheckedBoxOnCursor, kOnCursor, &PlainCheckMark, kCheckAt, kCheckSize)
PLAIN_BUTTON(PlainCheckedBoxPressed, kPressed, &PlainCheckMark, kCheckAt, kCheckSize)

#undef PLAIN_ARROW_BUTTONS
#undef PLAIN_BUTTON

void BuildButtonPlainState(int32_t part, int32_t state, int32_t width, int32_t height, int32_t r,
                           int32_t g, int32_t b, IAddConstructionPartsProcess* look, bool enabled,
                           const std::string& text, const partsengine::TextFont& font) {
  // Leaves before ClearSteps, so a size that is not positive keeps the content's present steps.
  if (width <= 0 || height <= 0) return;
  GUITextOffset at = GetCenteredTextOffset(text, font, width, height);
  // In state 3 the label of an enabled button moves as a pressed figure does; a disabled button's
  // label stays put.
  if (state == 3 && enabled) {
    at.x = Add(at.x, 1);
    at.y = Add(at.y, 1);
  }
  // The order matters: old steps go first, or the new ones would pile up behind them; then comes
  // the surface the look and the text are drawn on.
  Step(part, state, [&](CConstructionSprite& c) { c.ClearSteps(); });
  Step(part, state, [&](CConstructionSprite& c) { c.AddCreate(width, height); });
  if (look != nullptr) {
    // The look only has to add its drawing steps; the text and Build follow below for both
    // branches.
    look->AddProcess(part, width, height, state);
  } else {
    // The colours as computed: the fills clamp each channel.
    const auto rect = [&](int32_t x, int32_t y, int32_t w, int32_t h, int32_t shift) {
      Step(part, state, [&](CConstructionSprite& c) {
        c.AddDrawRect(x, y, w, h, Add(r, shift), Add(g, shift), Add(b, shift));
      });
    };
    Step(part, state, [&](CConstructionSprite& c) {
      c.AddFillGradationHorizon(0, 0, width, height, r, g, b, Add(r, -40), Add(g, -40),
                                Add(b, -40));
    });
    // Offsets from the base colour. A channel of 200 gives a fill running from 200 to 160, a light
    // edge of 230 and a dark one of 100.
    constexpr int32_t kLight = 30, kDark = -100;
    rect(0, 0, width, 2, kLight);
    rect(0, height - 2, width, 2, kDark);
    // Here the last two numbers are a width and a height, not an end point as in PlainBevel: at
    // height 20, column 0 covers rows 2 to 18 and column 1 rows 2 to 17.
    rect(0, 2, 1, height - 3, kLight);
    rect(1, 2, 1, height - 4, kLight);
    rect(width - 2, 2, 1, height - 4, kDark);
    rect(width - 1, 1, 1, height - 3, kDark);
  }
  // Queued after the look so that the label lies over it.
  Step(part, state, [&](CConstructionSprite& c) { c.AddDrawText(at.x, at.y, text, 0, 0, font); });
  Step(part, state, [&](CConstructionSprite& c) { c.Build(); });
}

// The CG sets the size here, so the label is centred on the CG's own width and height, with no
// shift for any state.
void BuildButtonCGState(int32_t part, int32_t state, const std::string& cgName,
                        const std::string& text, const partsengine::TextFont& font) {
  const int32_t cgWidth = GUIBridge::GetCGWidth(cgName);
  const int32_t cgHeight = GUIBridge::GetCGHeight(cgName);
  const GUITextSize size = MeasureGUIText(text, font);
  const auto centre = [](int32_t outer, int32_t inner) {
    // Subtracting in 64 bits avoids overflow. Text wider than the CG gets a negative offset and
    // sticks out on both sides: 100 and 130 give -15.
    return static_cast<int32_t>((static_cast<int64_t>(outer) - inner) / 2);
  };
  Step(part, state, [&](CConstructionSprite& c) { c.AddCreateCG(cgName); });
  Step(part, state, [&](CConstructionSprite& c) {
    c.AddDrawText(centre(cgWidth, size.width), centre(cgHeight, size.height), text, 0, 0, font);
  });
  Step(part, state, [&](CConstructionSprite& c) { c.Build(); });
}

}  // namespace guiengine
