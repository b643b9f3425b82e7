// The software sprite renderer: what drawing in software view mode keeps between
// frames. The frame drawing is sprite/view_drawing.h; the per-pixel loops are
// sprite/pixel_routines.h.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/transition/view_transition.h"

namespace fenno {

// Byte tables that keep divisions and saturation tests out of the pixel loops.
struct CBlendTables {
  std::vector<uint8_t> addClamp;  // 512: i, saturated at 255 (sums of two channels)
  std::vector<uint8_t> multiply;  // 65536: [i*256 + j] = i*j / 255, truncated
  std::vector<uint8_t> screen;    // 65536: [a*256 + b] = 255 - multiply[(255-a)*256 + (255-b)]
};

// Fills the three tables by their rules.
void BuildBlendTables(CBlendTables* tables);

class CSoftwareRenderer {
 public:
  CSoftwareRenderer();
  ~CSoftwareRenderer();
  CSoftwareRenderer(const CSoftwareRenderer&) = delete;
  CSoftwareRenderer& operator=(const CSoftwareRenderer&) = delete;

  IViewTransition* transition = nullptr;  // owned: released with the renderer
  // Pixels written by the last counted view drawing, assigned not accumulated.
  int32_t copiedPixels = 0;
  int32_t blendedPixels = 0;
  IGraph* graph = nullptr;  // borrowed
  // Both SSE and SSE2 reported; may be cleared to draw with the one-pixel routines.
  bool useSSE2;
  CBlendTables blendTables;
};

}  // namespace fenno
