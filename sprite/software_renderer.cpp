#include "sprite/software_renderer.h"

#include "common/processor.h"

namespace fenno {

void BuildBlendTables(CBlendTables* tables) {
  tables->addClamp.resize(512);
  for (int32_t i = 0; i < 512; ++i) tables->addClamp[i] = static_cast<uint8_t>(i < 255 ? i : 255);
  tables->multiply.resize(65536);
  for (int32_t i = 0; i < 256; ++i) {
    for (int32_t j = 0; j < 256; ++j) {
      // (1 + 2ij) / 510 is ij / 255 truncated: the half never reaches the next whole.
      tables->multiply[i * 256 + j] = static_cast<uint8_t>((1 + 2 * i * j) / 510);
    }
  }
  tables->screen.resize(65536);
  for (int32_t a = 0; a < 256; ++a) {
    for (int32_t b = 0; b < 256; ++b) {
      tables->screen[a * 256 + b] =
          static_cast<uint8_t>(255 - tables->multiply[(255 - a) * 256 + (255 - b)]);
    }
  }
}

CSoftwareRenderer::CSoftwareRenderer()
    // HasSSE2 is asked only when HasSSE holds.
    : useSSE2(common::HasSSE() && common::HasSSE2()) {
  BuildBlendTables(&blendTables);
}

CSoftwareRenderer::~CSoftwareRenderer() {
  if (transition) transition->Release();
}

}  // namespace fenno
