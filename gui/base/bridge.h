// The one road from the GUI views to the parts engine, the sprite engine's text and
// CG services and the IME. The bridge keeps no state: each function makes the part
// when it is missing, fixes what the GUI never varies (state 1 unless a state is
// given, origin 0, 0, opaque alpha), calls one service and answers what it answered.
// Where the part, its content or the service cannot be had it changes nothing and
// answers false (0, or an empty text). Part numbers below 1 are reported by the
// parts list. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "parts/base/text_font.h"
#include "platform/window/text_input.h"

namespace partsengine {
class CConstructionSprite;
}  // namespace partsengine

namespace guiengine {

struct GUITextSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const GUITextSize&) const = default;
};

struct GUITextOffset {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const GUITextOffset&) const = default;
};

// The size of a text in the font: the widest line (the sum of its characters'
// widths) and one line height per line. An empty text is 0 wide and one line high.
// The sprite engine's current text style is the same afterwards as before.
GUITextSize MeasureGUIText(const std::string& text, const partsengine::TextFont& font);
// Where the text starts to stand centred in width x height; negative when larger.
GUITextOffset GetCenteredTextOffset(const std::string& text, const partsengine::TextFont& font,
                                    int32_t width, int32_t height);

namespace GUIBridge {

// The state's content as a construction content: the part made when missing, a
// content of another kind replaced. Null for an invalid part or state, or before the
// parts engine's Init. Borrowed: valid until the part or its state changes.
partsengine::CConstructionSprite* GetConstructionSprite(int32_t part, int32_t state);

// The IME: the text-input object the "InputString" library drives (nothing while it
// is not bound).
bool SetIMEFont(int32_t size, const std::string& face);
// The library's Begin: collecting typed text starts anew.
bool BeginIME();
std::string GetIMEResultText();
// The composition the IME is editing (its pre-edit text, cursor and the segment being
// converted), which the text boxes draw; none without the library.
platform::Composition GetIMEComposition();
// The caret position the candidates show at, the library's End, Open and Close, and
// the end of the last typed text.
bool SetIMEPos(int32_t x, int32_t y);
bool EndIME();
bool OpenIME();
bool CloseIME();
bool ClearIMEResult();
// Whether text is being typed, or candidates are shown; false without the library.
bool IsIMEInputting();
bool IsIMEConverting();

// Part contents of state 1 unless a state is given.
bool SetPartStateCG(int32_t part, const std::string& cgName, int32_t state);
// Both sizes at least 0: the CG content shows x 0, y 0, width x height; else the
// area stays. True whenever the CG content is there.
bool SetPartCGArea(int32_t part, int32_t width, int32_t height);
bool SetPartText(int32_t part, const std::string& text);
bool ClearPartHighlight(int32_t part);

// Recorded construction steps. A creating step erases the steps recorded before it.
bool ClearPartProcess(int32_t part, int32_t state = 1);
bool AddPartCreate(int32_t part, int32_t width, int32_t height);
bool AddPartCreateCG(int32_t part, const std::string& cgName, int32_t state);
// Opaque white over the whole width x height.
bool AddPartFillWhite(int32_t part, int32_t width, int32_t height);
// The font's two alphas are not passed: the parts engine draws with 255.
bool AddPartDrawText(int32_t part, int32_t x, int32_t y, const std::string& text, int32_t state,
                     const partsengine::TextFont& font);
bool AddPartCopyText(int32_t part, const std::string& text, const partsengine::TextFont& font);
bool AddPartGradation(int32_t state, int32_t part, int32_t width, int32_t height, int32_t r1,
                      int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2);
// Alpha 0 over the whole width x height.
bool AddPartClearAlpha(int32_t part, int32_t width, int32_t height);
bool AddPartFill(int32_t part, int32_t width, int32_t height, int32_t r, int32_t g, int32_t b);
// A plain fill of a rectangle, keeping the surface's alpha.
bool AddPartFillRect(int32_t part, int32_t x, int32_t y, int32_t width, int32_t height, int32_t r,
                     int32_t g, int32_t b);
bool AddPartRect(int32_t state, int32_t part, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t r, int32_t g, int32_t b);
// The CG's 0, 0, sourceWidth x sourceHeight copied (stretched) onto 0, 0, width x height.
bool AddPartCopyCG(int32_t part, const std::string& cgName, int32_t width, int32_t height,
                   int32_t sourceWidth, int32_t sourceHeight);
// A cut of the CG drawn (stretched) over the rectangle x, y, width x height.
bool AddPartDrawCutCG(int32_t part, const std::string& cgName, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                      int32_t sourceHeight);
bool AddPartLine(int32_t state, int32_t part, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 int32_t r, int32_t g, int32_t b);
// Replays the recorded steps: the replay's answer.
bool BuildPart(int32_t state, int32_t part);

// In the sprite engine's current text style (the caller sets it).
int32_t GetTextWidth(const std::string& text);
bool CGExists(const std::string& name);
// 0 for a missing CG.
int32_t GetCGWidth(const std::string& name);
int32_t GetCGHeight(const std::string& name);

}  // namespace GUIBridge
}  // namespace guiengine
