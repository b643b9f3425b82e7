// The scene's background CG layers: each named or numbered picture becomes a
// texture and a screen quad drawn behind the 3D view. Pictures are loaded again only
// when a layer's name or number changes; the quads follow every Build, and PlaceAt
// puts them where a draw wants the view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/shader/screen_quad.h"
#include "graphics/device/pow2_texture.h"

class IGraphEngine;

namespace harroengine {

class CTextureCache;
class CTextureCacheEntry;

// The texture factor of a blend rate: its alpha byte, colour bytes 0.
uint32_t BlendRateToAlphaFactor(float rate);

struct BackgroundDrawRecord {
  common::Vec3 position{0.0f, 0.0f, 0.0f};
  float magnification = 1.0f;
  float quakeMagnification = 1.0f;
  float blendRate = 1.0f;
  bool show = true;
};

class CBackgroundCG {
 public:
  static constexpr float kQuakeScale = 8.0f;

  CBackgroundCG() = default;
  ~CBackgroundCG() { Release(); }
  CBackgroundCG(const CBackgroundCG&) = delete;
  CBackgroundCG& operator=(const CBackgroundCG&) = delete;

  // The engine core's cache; borrowed.
  void SetTextureCache(CTextureCache* cache) { textureCache_ = cache; }
  // A picture that cannot be loaded is reported once and its layer stays empty until
  // its name or number changes; false only when the device fails.
  bool Build(const common::Vec3& quakeOffset, const std::vector<BackgroundCGLayer>& layers,
             const CViewportRect& viewport, IGraphEngine* engine);
  bool Draw(IGraphEngine* engine);
  // Puts the layers where they lie on a view whose corner is at (x, y) of the target
  // they are drawn into, their buffers kept: from the last Build's own offsets, so
  // any number of draws of one build put them in the same place.
  bool PlaceAt(float x, float y);
  // The quad of every layer Draw shows, drawn under the states the caller set: where
  // the layers lie.
  bool DrawShapes() const;
  void Release();

  size_t LayerCount() const { return layers_.size(); }
  // Null for an empty layer or one whose picture failed.
  CTextureCacheEntry* Entry(size_t layer) const;
  const CScreenQuad* Quad(size_t layer) const;

 private:
  struct Layer {
    CTextureCacheEntry* entry = nullptr;                   // counted
    std::string name;                                      // empty for numbered and empty layers
    int32_t number = -1;                                   // -1 for named and empty layers
    graphengine::SurfaceTextureRecord* texture = nullptr;  // counted
    std::unique_ptr<CScreenQuad> quad;
    // The quad's corner from the view's, as the last Build placed it.
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    bool loaded = false;  // what name and number say was tried
    // Gives back the entry, the texture and the quad.
    void Drop();
  };

  // Loads the layers whose name or number changed.
  bool Load(const std::vector<BackgroundCGLayer>& layers, IGraphEngine* engine);
  bool LoadLayer(Layer& layer, const BackgroundCGLayer& source, IGraphEngine* engine);
  bool BuildQuads(const std::vector<BackgroundCGLayer>& layers, const CViewportRect& viewport,
                  IGraphEngine* engine);

  std::vector<Layer> layers_;
  std::vector<BackgroundDrawRecord> records_;
  common::Vec3 quakeOffset_{0.0f, 0.0f, 0.0f};
  CTextureCache* textureCache_ = nullptr;
};

}  // namespace harroengine
