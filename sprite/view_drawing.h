// Software view drawing: a sprite table onto one 32-bit target. The visible
// sprites are sorted by z, y, x; the target is cleared to black inside the clip
// rectangle; each rectangle sprite is clipped (against the target and its alpha
// clipper) and handed to one of the 128 pixel routines; free quads go to the quad
// renderer. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "common/surface.h"
#include "sprite/software_renderer.h"
#include "sprite/sprite_record.h"

namespace fenno {

// Draws the table with the view offset added to every sprite and stores the pixel
// sums in the renderer's counters. Always true.
bool DrawSpriteView(CSoftwareRenderer& renderer, ISurface* target, int32_t viewX, int32_t viewY,
                    const CSpriteTable& table);
// The same drawing; the counters stay as they are.
bool DrawSpriteViewUncounted(CSoftwareRenderer& renderer, ISurface* target, int32_t viewX,
                             int32_t viewY, const CSpriteTable& table);
// The drawing proper, adding to the sums (they saturate at INT32_MAX when stored).
// Alpha clippers are looked up in the table the list came from.
void DrawSortedSprites(const std::vector<CSpriteRecord*>& sorted, CSoftwareRenderer& renderer,
                       ISurface* target, const SpriteRect& clip, int32_t viewX, int32_t viewY,
                       const CSpriteTable& table, int64_t& copied, int64_t& blended);
// Draws the previous table into the transition's previous view (uncounted), the
// current one into its current view (counted), then lets the transition compose
// the main surface. False without a transition or a view surface.
bool DrawSoftwareTransition(CSoftwareRenderer& renderer, ISurface* mainSurface, int32_t viewX,
                            int32_t viewY, float progress, const CSpriteTable& current,
                            const CSpriteTable& previous);

// The five-bit routine key of a rectangle sprite w columns wide after clipping.
int32_t SpriteRoutineKey(const CSpriteRecord& record, bool useSSE2, int32_t w, bool clipped);

}  // namespace fenno
