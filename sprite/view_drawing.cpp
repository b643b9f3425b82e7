#include "sprite/view_drawing.h"

#include <algorithm>
#include <climits>

#include "sprite/pixel_routines.h"
#include "sprite/transformed_sprite.h"

namespace fenno {

namespace {

bool FitsInt32(int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

int32_t Saturated(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
}

bool DrawOrder(const CSpriteRecord* a, const CSpriteRecord* b) {
  if (a->z != b->z) return a->z < b->z;
  if (a->y != b->y) return a->y < b->y;
  return a->x < b->x;
}

void DrawView(CSoftwareRenderer& renderer, ISurface* target, int32_t viewX, int32_t viewY,
              const CSpriteTable& table, int64_t& copied, int64_t& blended) {
  std::vector<CSpriteRecord*> sorted;
  CollectVisibleSprites(table, sorted);
  // Stable: sprites equal in z, y and x keep ascending number.
  std::stable_sort(sorted.begin(), sorted.end(), DrawOrder);
  const SpriteRect clip{0, 0, target->GetWidth(), target->GetHeight()};
  DrawSortedSprites(sorted, renderer, target, clip, viewX, viewY, table, copied, blended);
}

// The source rectangle of the record's surface; false when its area misses it.
bool SourceRect(const SpriteRect& area, ISurface* surface, int32_t& sx, int32_t& sy, int32_t& w,
                int32_t& h) {
  const int32_t width = surface->GetWidth();
  const int32_t height = surface->GetHeight();
  if (area.w <= 0 && area.h <= 0) {
    sx = sy = 0;
    w = width;
    h = height;
    return true;
  }
  // The part raised to 0 is not taken off the size: an area at (-5, 0) of width 10
  // shows columns 0..9.
  sx = std::max(area.x, 0);
  sy = std::max(area.y, 0);
  w = area.w;
  h = area.h;
  if (int64_t{sx} + w > width) w = width - sx;
  if (int64_t{sy} + h > height) h = height - sy;
  if (area.w > 0 && area.h > 0 &&
      (area.x >= int64_t{sx} + w || int64_t{area.x} + area.w <= sx || area.y >= int64_t{sy} + h ||
       int64_t{area.y} + area.h <= sy)) {
    return false;
  }
  return true;
}

// One sprite ready to draw: a free quad, or a rectangle's routine and its job.
struct DrawStep {
  const CSpriteRecord* quad;
  PixelRoutine routine;  // null draws nothing
  PixelJob job;
};

// Clips a rectangle sprite, picks its routine and counts its pixels; false when
// nothing of it reaches the target.
bool PrepareRectSprite(const CSpriteRecord& record, const CSoftwareRenderer& renderer,
                       ISurface* target, const SpriteRect& clip, int32_t viewX, int32_t viewY,
                       const CSpriteTable& table, DrawStep& step, int64_t& copied,
                       int64_t& blended) {
  ISurface* surface = record.surface;
  if (surface == nullptr) return false;
  // A sprite pushed outside int32 by the offset cannot reach a target.
  const int64_t x64 = int64_t{record.x} + viewX;
  const int64_t y64 = int64_t{record.y} + viewY;
  if (!FitsInt32(x64) || !FitsInt32(y64)) return false;

  PixelJob& job = step.job;
  job.target = target;
  job.dx = static_cast<int32_t>(x64);
  job.dy = static_cast<int32_t>(y64);
  job.source = surface;
  const CSpriteLook& look = record.Look();
  if (!SourceRect(look.surfaceArea, surface, job.sx, job.sy, job.w, job.h)) return false;

  const CSpriteRecord* clipper =
      record.alphaClipper == -1 ? nullptr : FindSprite(record.alphaClipper, table);
  if (clipper != nullptr) {
    if (clipper->surface == nullptr) return false;
    // Clipper values come from clipper pixel (X - clipper x, Y - clipper y) of
    // target pixel (X, Y): the view offset is not added to the clipper.
    SpriteRect c{clipper->x, clipper->y, clipper->surface->GetWidth(),
                 clipper->surface->GetHeight()};
    job.ox = job.oy = 0;
    if (!ClipSpriteRect(clip, c.x, c.y, job.ox, job.oy, c.w, c.h)) return false;
    if (!ClipSpriteRect(c, job.dx, job.dy, job.sx, job.sy, job.w, job.h)) return false;
    job.ox += job.dx - c.x;
    job.oy += job.dy - c.y;
    job.clipper = clipper->surface;
  } else if (!ClipSpriteRect(clip, job.dx, job.dy, job.sx, job.sy, job.w, job.h)) {
    return false;
  }

  const int32_t key = SpriteRoutineKey(record, renderer.useSSE2, job.w, clipper != nullptr);
  job.rate = record.blendRate;
  std::copy(std::begin(look.multiplyColor), std::end(look.multiplyColor), job.multiply);
  std::copy(std::begin(look.addColor), std::end(look.addColor), job.add);
  job.tables = &renderer.blendTables;
  // Any other method selects no routine: nothing drawn, still counted.
  if (record.drawMethod >= kDrawNormal && record.drawMethod <= kDrawScreen) {
    step.routine = PixelRoutineTable()[record.drawMethod * 32 + key];
  }
  const int64_t pixels = int64_t{job.w} * job.h;
  if (surface->HasAlpha() || record.blendRate != 255) {
    blended += pixels;
  } else {
    copied += pixels;
  }
  return true;
}

}  // namespace

int32_t SpriteRoutineKey(const CSpriteRecord& record, bool useSSE2, int32_t w, bool clipped) {
  int32_t key = 0;
  if (useSSE2 && w >= 4) key |= kKeySSE2;
  // Without a look of its own the colours are the defaults: no modulation.
  if (record.HasOwnLook()) {
    const int32_t* m = record.Look().multiplyColor;
    const int32_t* a = record.Look().addColor;
    // The fourth multiply value is always 255 and not looked at.
    if ((m[0] & m[1] & m[2] & 0xFF) != 0xFF || ((a[0] | a[1] | a[2] | a[3]) & 0xFF) != 0) {
      key |= kKeyColorModulation;
    }
  }
  if (clipped) key |= kKeyClipper;
  if (record.blendRate != 255) key |= kKeyRate;
  if (record.surface != nullptr && record.surface->HasAlpha()) key |= kKeySourceAlpha;
  return key;
}

void DrawSortedSprites(const std::vector<CSpriteRecord*>& sorted, CSoftwareRenderer& renderer,
                       ISurface* target, const SpriteRect& clip, int32_t viewX, int32_t viewY,
                       const CSpriteTable& table, int64_t& copied, int64_t& blended) {
  if (renderer.graph != nullptr)
    renderer.graph->FillRGB(target, clip.x, clip.y, clip.w, clip.h, 0, 0, 0);
  copied += int64_t{clip.w} * clip.h;

  // Every sprite is set up before any is drawn: the records and surfaces are still
  // in the cache from the sort, where the pixel work of each sprite would evict
  // them before the next one is reached.
  std::vector<DrawStep> steps;
  steps.reserve(sorted.size());
  for (const CSpriteRecord* record : sorted) {
    DrawStep step{};
    if (record->transformMode == kTransformQuad) {
      step.quad = record;
      steps.push_back(step);
    } else if (PrepareRectSprite(*record, renderer, target, clip, viewX, viewY, table, step, copied,
                                 blended)) {
      steps.push_back(step);
    }
  }
  for (const DrawStep& step : steps) {
    if (step.quad != nullptr) {
      DrawTransformedSprite(renderer, target, clip, *step.quad, viewX, viewY);
    } else if (step.routine != nullptr) {
      step.routine(step.job);
    }
  }
}

bool DrawSpriteView(CSoftwareRenderer& renderer, ISurface* target, int32_t viewX, int32_t viewY,
                    const CSpriteTable& table) {
  int64_t copied = 0;
  int64_t blended = 0;
  DrawView(renderer, target, viewX, viewY, table, copied, blended);
  renderer.copiedPixels = Saturated(copied);
  renderer.blendedPixels = Saturated(blended);
  return true;
}

bool DrawSpriteViewUncounted(CSoftwareRenderer& renderer, ISurface* target, int32_t viewX,
                             int32_t viewY, const CSpriteTable& table) {
  int64_t copied = 0;
  int64_t blended = 0;
  DrawView(renderer, target, viewX, viewY, table, copied, blended);
  return true;
}

bool DrawSoftwareTransition(CSoftwareRenderer& renderer, ISurface* mainSurface, int32_t viewX,
                            int32_t viewY, float progress, const CSpriteTable& current,
                            const CSpriteTable& previous) {
  IViewTransition* transition = renderer.transition;
  if (transition == nullptr) return false;
  ISurface* previousView = transition->GetPreviousViewSurface();
  ISurface* currentView = transition->GetCurrentViewSurface();
  if (previousView == nullptr || currentView == nullptr) return false;
  DrawSpriteViewUncounted(renderer, previousView, viewX, viewY, previous);
  DrawSpriteView(renderer, currentView, viewX, viewY, current);
  return transition->Draw(mainSurface, progress);
}

}  // namespace fenno
