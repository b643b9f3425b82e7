// The recorded drawing steps of the construction content and what each one draws
// when the list is replayed. A failing step writes one debug log line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "parts/base/sprite_handle.h"
#include "parts/base/text_font.h"

namespace partsengine {

enum ConstructionStepKind : int32_t {
  kStepNone = -1,
  kStepCreate = 0,
  kStepCreatePixelOnly = 1,
  kStepCreateCG = 2,
  kStepFill = 3,
  kStepFillAlphaColor = 4,
  kStepFillAMap = 5,
  kStepFillWithAlpha = 6,
  kStepDrawText = 7,
  kStepCopyText = 8,
  kStepFillGradationHorizon = 9,
  kStepDrawRect = 10,
  kStepDrawCutCG = 11,
  kStepCopyCutCG = 12,
  kStepGrayFilter = 13,
  kStepAddFilter = 14,
  kStepMulFilter = 15,
  kStepDrawLine = 16,
};

// Values are kept as recorded; the drawing clamps colours and clips rectangles.
struct ConstructionStep {
  int32_t kind = kStepNone;
  int32_t stretchMode = 1;  // cut CGs: 1 plain stretch, 2 bilinear, else no resize
  int32_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
  int32_t x = 0, y = 0;
  int32_t x2 = 0, y2 = 0;
  int32_t width = 0, height = 0;
  int32_t r = 0, g = 0, b = 0, a = 0;
  int32_t r2 = 0, g2 = 0, b2 = 0;
  int32_t charSpace = 0, lineSpace = 0;
  TextFont font;
  std::string text;  // Shift-JIS
  std::string cgName;
  bool wholeSurface = false;
};

// Draws one step into the handle's sprite (kinds 0 to 2 replace it). Kinds 3 to 16
// without a sprite fail without a log line; an unknown kind does nothing (true). A
// size past the requested-surface limits (graphics/surface) fails the step with its
// log line before anything is allocated. `stop`, when given, is asked every so many
// characters of a text step, whose length is the script's: once it answers true the
// step draws no further (false, without a log line).
bool ExecuteConstructionStep(const ConstructionStep& step, SpriteHandle& sprite,
                             const SpriteHandleContext& context,
                             const std::function<bool()>& stop = {});

}  // namespace partsengine
