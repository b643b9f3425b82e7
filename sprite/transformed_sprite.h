// Drawing of sprites in free-quad transform mode: a record becomes the inputs and
// the key of the routines of sprite/quad/quad_routines.h, which write the target
// directly.
#pragma once

#include <cstdint>

#include "common/surface.h"
#include "sprite/quad/quad_coverage.h"
#include "sprite/quad/quad_routines.h"
#include "sprite/sprite_record.h"

namespace fenno {

class CSoftwareRenderer;

// The key of a record as DrawTransformedSprite forms it (view offset added).
int32_t QuadRoutineKey(const CSpriteRecord& record, bool sse2, int32_t viewX, int32_t viewY);

// The record's corners and texture coordinates with the offset added to x and y.
QuadShape PrepareQuad(const CSpriteRecord& record, int32_t offsetX, int32_t offsetY);

// Draws the record's quad (corners moved by the view offset) onto the target
// inside the clip rectangle.
void DrawTransformedSprite(CSoftwareRenderer& renderer, ISurface* target, const SpriteRect& clip,
                           const CSpriteRecord& record, int32_t viewX, int32_t viewY);

// As above, with the members of key bit 2 taken from the given path.
void DrawTransformedSprite(CSoftwareRenderer& renderer, ISurface* target, const SpriteRect& clip,
                           const CSpriteRecord& record, int32_t viewX, int32_t viewY,
                           QuadPath path);

}  // namespace fenno
