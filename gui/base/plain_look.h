// The plain look: what a GUI control draws when the script gives it no CG. Grey
// bevelled boxes, arrows and check marks, appended as construction steps to one
// input state (1 normal, 2 cursor over, 3 pressed) of a part, after the caller's
// Create. Each step fetches the state's construction content anew and is skipped
// when there is none. Grey values g stand for r = g = b = g. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "parts/base/text_font.h"

namespace guiengine {

class IAddConstructionPartsProcess {
 public:
  virtual void AddProcess(int32_t part, int32_t width, int32_t height, int32_t state) = 0;
  virtual bool IsChanged() = 0;

 protected:
  ~IAddConstructionPartsProcess() = default;
};

using PlainDrawRoutine = void (*)(int32_t part, int32_t width, int32_t height, int32_t state);

// Held by value in the view that uses it; owns nothing.
class CGUIPlainCG final : public IAddConstructionPartsProcess {
 public:
  // Clears the changed flag, then draws with the routine, or without one a plain
  // white box.
  void AddProcess(int32_t part, int32_t width, int32_t height, int32_t state) override;
  bool IsChanged() override { return changed_; }
  // Another routine marks the object changed; the stored one changes nothing.
  void SetDrawRoutine(PlainDrawRoutine routine);
  PlainDrawRoutine DrawRoutine() const { return routine_; }

 private:
  bool changed_ = false;
  PlainDrawRoutine routine_ = nullptr;
};

// Bevel edges two pixels wide, light at the top and left; nothing below 8 x 8.
void PlainBevel(int32_t part, int32_t state, int32_t width, int32_t height, int32_t light,
                int32_t dark);
// A gradient down the box, then its bevel.
void PlainFrameNormal(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainFrameOnCursor(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainFramePressed(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainFrameDisabled(int32_t part, int32_t width, int32_t height, int32_t state);

// Figures in the rectangle x, y, w, h, one line a row (or column), alpha 255. Every
// conversion to an integer truncates toward zero. A figure draws at most
// surfacefactory::kMaxRequestedSide lines: no surface has more rows or columns.
void PlainArrowUp(int32_t part, int32_t state, float x, float y, float w, float h, int32_t r,
                  int32_t g, int32_t b);
// Rows y + 1 to y + h, the apex at the bottom.
void PlainArrowDown(int32_t part, int32_t state, float x, float y, float w, float h, int32_t r,
                    int32_t g, int32_t b);
void PlainArrowLeft(int32_t part, int32_t state, float x, float y, float w, float h, int32_t r,
                    int32_t g, int32_t b);
void PlainArrowRight(int32_t part, int32_t state, float x, float y, float w, float h, int32_t r,
                     int32_t g, int32_t b);
// A short stroke falling to the right, then a long one rising.
void PlainCheckMark(int32_t part, int32_t state, float x, float y, float w, float h, int32_t r,
                    int32_t g, int32_t b);

// The routines the views install (PlainDrawRoutine). Figures are black, grey 180 when
// disabled; the pressed ones sit one pixel right and down.
void PlainUpButtonNormal(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainUpButtonOnCursor(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainUpButtonPressed(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainUpButtonDisabled(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainDownButtonNormal(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainDownButtonOnCursor(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainDownButtonPressed(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainDownButtonDisabled(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainLeftButtonNormal(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainLeftButtonOnCursor(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainLeftButtonPressed(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainLeftButtonDisabled(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainRightButtonNormal(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainRightButtonOnCursor(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainRightButtonPressed(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainRightButtonDisabled(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainBoxNormal(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainBoxOnCursor(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainBoxPressed(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainCheckedBoxNormal(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainCheckedBoxOnCursor(int32_t part, int32_t width, int32_t height, int32_t state);
void PlainCheckedBoxPressed(int32_t part, int32_t width, int32_t height, int32_t state);

// One input state of a button drawn without a CG, anew: width x height with the look
// (or, without one, a bevel in the colour: gradient colour to colour - 40, edges
// colour + 30 and colour - 100), then the text centred, one pixel right and down in
// the pressed state of an enabled button. Nothing at all unless both sizes are above 0.
void BuildButtonPlainState(int32_t part, int32_t state, int32_t width, int32_t height, int32_t r,
                           int32_t g, int32_t b, IAddConstructionPartsProcess* look, bool enabled,
                           const std::string& text, const partsengine::TextFont& font);
// One input state of a button drawn from the CG, anew, at the CG's size, the text
// centred on it.
void BuildButtonCGState(int32_t part, int32_t state, const std::string& cgName,
                        const std::string& text, const partsengine::TextFont& font);

}  // namespace guiengine
