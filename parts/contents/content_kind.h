// What every content of a part state is: the counted content-kind interface, the
// kind numbers, and the placement rules all sprite-drawing kinds share.
#pragma once

#include <cstdint>
#include <vector>

#include "common/file_image.h"
#include "common/interface.h"
#include "parts/base/projection.h"
#include "parts/base/sprite_handle.h"

class IDecompressor;

namespace partsengine {

class PartsSoundPool;
namespace swf {
class FlashEngine;
}
inline namespace flatfiles {
class FlatAnimationEngine;
}

enum ContentKind : int32_t {
  kContentCG = 1,
  kContentLoopCG = 2,
  kContentText = 3,
  kContentHGauge = 4,
  kContentVGauge = 5,
  kContentNumeral = 6,
  kContentRectangleDetection = 7,
  kContentFlash = 8,
  kContentConstruction = 9,
  kContentCGDetection = 10,
  kContentFlat = 11,
};

// The kinds whose UpdateTime does something (looping CGs, movies, flat animations);
// every other kind's is empty, so the frame's walk need not call it.
inline bool IsTimedContentKind(int32_t kind) {
  return kind == kContentLoopCG || kind == kContentFlash || kind == kContentFlat;
}

// The anchor of a position on a content, modes laid out like a 3 x 3 grid read as
// text (1 top left, 5 centre, 9 bottom right); any other mode shifts nothing. The
// integer form halves toward zero (a width of 5 gives -2).
int32_t OriginOffsetX(int32_t mode, int32_t width);
int32_t OriginOffsetY(int32_t mode, int32_t height);
float OriginOffsetX(int32_t mode, float width);
float OriginOffsetY(int32_t mode, float height);

struct SurfaceArea {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const SurfaceArea&) const = default;
};

// The part of a width x height content that an area shows: 0 x 0 (or less) is the
// whole content; otherwise the area is cut at the content's right and bottom edges.
SurfaceArea ClipSurfaceArea(const SurfaceArea& area, int32_t width, int32_t height);

// Magnification exactly 1 and every rotation a whole multiple of 360.
bool IsIdentityTransform(float magX, float magY, float rotX, float rotY, float rotZ);

// Where a part puts its content: the part's absolute position, the anchor mode of
// OriginOffsetX/Y, the magnification and the rotations in degrees.
struct PartsPlacement {
  int32_t x = 0;
  int32_t y = 0;
  int32_t originMode = 0;
  float magX = 1.0f;
  float magY = 1.0f;
  float rotX = 0.0f;
  float rotY = 0.0f;
  float rotZ = 0.0f;

  // The anchored top-left corner of a content of that width or height.
  int32_t OriginX(int32_t width) const { return x + OriginOffsetX(originMode, width); }
  int32_t OriginY(int32_t height) const { return y + OriginOffsetY(originMode, height); }
  bool IsIdentity() const { return IsIdentityTransform(magX, magY, rotX, rotY, rotZ); }
};

// The 24 corner values of the four-corner placement of the visible area at `at`:
// top-left, top-right, bottom-left, bottom-right, each x, y, z, w, u, v.
void MakeTransformCorners(const PartsProjection* projection, const SurfaceArea& visible,
                          const PartsPlacement& at, float out[24]);

// Places one sprite: axis-aligned for the identity transform, else by its four
// corners (nothing when the visible area is empty; the old placement stays).
void PlaceSprite(SpriteHandle& sprite, const PartsProjection* projection,
                 const SurfaceArea& visible, const PartsPlacement& at);

// ORDER: the slot order is the interface contract.
class CSprite {
 public:
  virtual int32_t AddRef() = 0;
  // At 0 every owned sprite is deleted and the object destroyed.
  virtual int32_t Release() = 0;
  virtual int32_t GetType() = 0;
  virtual bool IsChanged() = 0;
  virtual void ClearChanged() = 0;
  virtual void Build(int32_t x, int32_t y, int32_t originMode, float magX, float magY, float rotX,
                     float rotY, float rotZ) = 0;
  virtual void SetZ(int32_t z) = 0;
  virtual void SetShow(bool show) = 0;
  virtual void SetBlendRate(int32_t rate) = 0;
  virtual void SetDrawMethod(int32_t method) = 0;
  virtual void SetAlphaClipper(int32_t spriteNumber) = 0;
  virtual void SetAddColor(int32_t r, int32_t g, int32_t b) = 0;
  virtual void SetMultiplyColor(int32_t r, int32_t g, int32_t b) = 0;
  virtual bool HasContent() = 0;
  // -1 when the content has no sprite or several.
  virtual int32_t GetSpriteNumber() = 0;
  virtual void CollectSpriteNumbers(std::vector<int32_t>& numbers) = 0;
  virtual bool IsPointIn(int32_t px, int32_t py, int32_t x, int32_t y, int32_t originMode,
                         float magX, float magY, float rotX, float rotY, float rotZ,
                         bool pixelDecide) = 0;
  virtual int32_t GetOriginX(int32_t x, int32_t y, int32_t originMode, float magX, float magY,
                             float rotX, float rotY, float rotZ) = 0;
  virtual int32_t GetOriginY(int32_t x, int32_t y, int32_t originMode, float magX, float magY,
                             float rotX, float rotY, float rotZ) = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual void UpdateTime(int32_t elapsedMs) = 0;
  virtual void RestartAnimation() = 0;
  // False stops the caller's walk over the parts.
  virtual bool SetThumbnailReductionSize(int32_t size) = 0;
  virtual bool SetThumbnailMode(bool on) = 0;
  virtual bool Save(fileimage::CFileImageMaker& maker) = 0;
  // False on short or invalid data.
  virtual bool Load(common::FileImageCursor& cursor) = 0;

 protected:
  virtual ~CSprite() = default;
};

// Every kind derives from this: the eight-value placement slots of the interface
// pack one PartsPlacement and hand it to the kind's hooks.
class CPlacedContent : public common::CRefCounted<CSprite> {
 public:
  void Build(int32_t x, int32_t y, int32_t originMode, float magX, float magY, float rotX,
             float rotY, float rotZ) final {
    BuildAt({x, y, originMode, magX, magY, rotX, rotY, rotZ});
  }
  bool IsPointIn(int32_t px, int32_t py, int32_t x, int32_t y, int32_t originMode, float magX,
                 float magY, float rotX, float rotY, float rotZ, bool pixelDecide) final {
    return IsPointInAt(px, py, {x, y, originMode, magX, magY, rotX, rotY, rotZ}, pixelDecide);
  }
  int32_t GetOriginX(int32_t x, int32_t y, int32_t originMode, float magX, float magY, float rotX,
                     float rotY, float rotZ) final {
    return OriginXAt({x, y, originMode, magX, magY, rotX, rotY, rotZ});
  }
  int32_t GetOriginY(int32_t x, int32_t y, int32_t originMode, float magX, float magY, float rotX,
                     float rotY, float rotZ) final {
    return OriginYAt({x, y, originMode, magX, magY, rotX, rotY, rotZ});
  }

 protected:
  ~CPlacedContent() override = default;
  virtual void BuildAt(const PartsPlacement& at) = 0;
  virtual bool IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at, bool pixelDecide) = 0;
  virtual int32_t OriginXAt(const PartsPlacement& at) = 0;
  virtual int32_t OriginYAt(const PartsPlacement& at) = 0;
};

// What the movie and animation kinds take beside the sprite handle context; none
// is owned.
struct ContentKindServices {
  PartsSoundPool* soundPool = nullptr;
  swf::FlashEngine* flash = nullptr;
  IDecompressor* decompressor = nullptr;
  FlatAnimationEngine* flat = nullptr;
};

// A new content of the kind (1..11), made as the state getters make it; null for
// any other kind, and for the movie kind without a sound pool.
CSprite* MakeContentOfKind(int32_t kind, const SpriteHandleContext& context,
                           const PartsProjection* projection, const ContentKindServices& services);

}  // namespace partsengine
