// Drawing of sprites in free-quad transform mode. A stand-in until the quad
// renderer arrives: it draws nothing and says so in the debug log; which pixels a
// quad covers is already fixed by sprite/quad/quad_coverage.h.
#pragma once

#include <cstdint>

#include "common/surface.h"
#include "sprite/sprite_record.h"

namespace fenno {

class CSoftwareRenderer;

// Draws the record's quad (corners moved by the view offset) onto the target
// inside the clip rectangle. For now one log line per call and no pixels.
void DrawTransformedSprite(CSoftwareRenderer& renderer, ISurface* target, const SpriteRect& clip,
                           const CSpriteRecord& record, int32_t viewX, int32_t viewY);

}  // namespace fenno
