// Drawing the images of a flat document: the key chain from a layer up to the root
// combined into one look and one matrix, and the image player that holds a sprite
// per image and places the chosen one as a four-corner quad.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parts/base/projection.h"
#include "parts/base/sprite_handle.h"
#include "parts/flat/flat_data.h"

namespace partsengine {

class PartsSoundPool;

// Handed unchanged from the root view to every player below it.
struct FlatViewContext {
  SpriteHandleContext sprite;
  const PartsProjection* camera = nullptr;  // the root view's, borrowed
  PartsSoundPool* soundPool = nullptr;
};

// What the players of a document ask each other while they build key chains.
class IFlatGraphicLayer {
 public:
  // Borrowed; null without key at that frame.
  virtual const CFlatKeyDataGraphic* GetKey(int32_t frame) = 0;
  virtual IFlatGraphicLayer* GetParent() = 0;
  virtual int32_t GetFrame() = 0;
  virtual int32_t GetStartFrame() = 0;
  virtual int32_t GetFrameCount() = 0;

 protected:
  ~IFlatGraphicLayer() = default;
};

// Innermost first; copies.
using FlatKeyChain = std::vector<CFlatKeyDataGraphic>;

// Each layer's key at its own frame, up to the root; false at the first missing key.
bool CollectFlatKeyChain(IFlatGraphicLayer* from, FlatKeyChain& chain);

// Row vectors: a point is multiplied from the left.
struct FlatMatrix {
  float m[4][4] = {};
  static FlatMatrix Identity();
};
FlatMatrix operator*(const FlatMatrix& a, const FlatMatrix& b);

struct FlatLook {
  int32_t mul[3] = {255, 255, 255};
  int32_t add[3] = {0, 0, 0};
  int32_t alpha = 255;
  int32_t drawMethod = 0;
  bool flipHorizontal = false;
  bool flipVertical = false;
  FlatMatrix matrix = FlatMatrix::Identity();
};

// The camera of a document: the parts projection with the document's field of view.
PartsProjection MakeFlatCamera(int32_t width, int32_t height, float fieldOfView);
FlatMatrix ComputeFlatSpriteTransform(const PartsProjection* camera, float x, float y, float scaleX,
                                      float scaleY, float rotateX, float rotateY, float rotateZ);
ProjectedPoint ComputeFlatViewPoint(const PartsProjection* camera, float x, float y,
                                    const FlatMatrix& matrix);
FlatLook CombineFlatKeys(const PartsProjection* camera, const FlatKeyChain& chain);

// The image of a stop motion at `frame` among `count` images; 0 for mode 0 or one
// image. Modes other than 0 to 2 hold the last image once the index passes it.
int32_t FlatStopMotionIndex(int32_t frame, int32_t hold, int32_t mode, int32_t count);

class CFlatSpriteView {
 public:
  explicit CFlatSpriteView(const FlatViewContext& context) : context_(context) {}
  ~CFlatSpriteView() { Clear(); }
  CFlatSpriteView(const CFlatSpriteView&) = delete;
  CFlatSpriteView& operator=(const CFlatSpriteView&) = delete;

  // Mode 0: the library image `name`; else the stop motion's images `name` (when an
  // image itself), then name_01.ext, name_02.ext, ... while they exist.
  void Load(const std::string& name, CFlatData* document, int32_t hold, int32_t mode);
  void Clear();
  void HideAll();
  // `z` is the shared Z counter: the placed sprite takes it and moves it on.
  void Draw(int32_t frame, int32_t& z, bool show, const FlatKeyChain& chain);
  void CollectSpriteNumbers(std::vector<int32_t>& numbers) const;
  size_t ImageCount() const { return handles_.size(); }

 private:
  void Place(SpriteHandle& handle, int32_t& z, bool show, const FlatKeyChain& chain);

  FlatViewContext context_;
  CFlatData* document_ = nullptr;  // counted
  std::vector<SpriteHandle> handles_;
  int32_t hold_ = 1;
  int32_t mode_ = 0;
};

// Draws the image of a graphic layer player with the chain from it to the root;
// a missing key leaves the sprites as they were.
void DrawFlatLayerImage(IFlatGraphicLayer* layer, CFlatSpriteView& image, int32_t frame, int32_t& z,
                        bool show);

}  // namespace partsengine
