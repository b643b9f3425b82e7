// Drawing of sprites in free-quad transform mode: the record's key picks one of
// the routines of sprite/quad/quad_routines.h, which writes the target directly.
#pragma once

#include <cstdint>

#include "common/surface.h"
#include "sprite/quad/quad_routines.h"
#include "sprite/sprite_record.h"

namespace fenno {

class CSoftwareRenderer;

// Draws the record's quad (corners moved by the view offset) onto the target
// inside the clip rectangle.
void DrawTransformedSprite(CSoftwareRenderer& renderer, ISurface* target, const SpriteRect& clip,
                           const CSpriteRecord& record, int32_t viewX, int32_t viewY);

// As above, with the members of key bit 2 taken from the given path.
void DrawTransformedSprite(CSoftwareRenderer& renderer, ISurface* target, const SpriteRect& clip,
                           const CSpriteRecord& record, int32_t viewX, int32_t viewY,
                           QuadPath path);

}  // namespace fenno
