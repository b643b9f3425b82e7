// The renderer of one 3D view. A thin renderer until the real passes exist: it
// keeps what it is given and answers like a renderer with nothing to draw, so every
// render-mode path of the plug-in frame runs.
#pragma once

#include <cstdint>

class IGraphEngine;

namespace harroengine {

class CResourceManager;
class CScene;
class CTextureCache;

class CRenderer {
 public:
  CRenderer() = default;
  ~CRenderer();
  CRenderer(const CRenderer&) = delete;
  CRenderer& operator=(const CRenderer&) = delete;

  void SetThreadLoadingMode(bool threaded) { threadLoading_ = threaded; }
  bool ThreadLoadingMode() const { return threadLoading_; }
  void SetResourceManager(CResourceManager* manager) { resourceManager_ = manager; }
  void SetTextureCache(CTextureCache* cache) { textureCache_ = cache; }

  // Takes a reference to the graphics engine (null: a renderer that draws nothing)
  // and borrows the scene for its life.
  bool Init(IGraphEngine* engine, CScene* scene);
  bool Build(int32_t elapsedMs);
  bool Draw();
  // Before a device reset: every device object and the graphics engine go; the
  // renderer then builds and draws nothing until it is made anew.
  void ReleaseDeviceObjects();

  // Null before Init and after ReleaseDeviceObjects.
  IGraphEngine* GraphEngine() const { return engine_; }
  // Frames built and drawn with a graphics engine: what a view with nothing to
  // draw shows of its work.
  int32_t BuiltFrames() const { return builtFrames_; }
  int32_t DrawnFrames() const { return drawnFrames_; }
  // Whether a view still waits for a loader thread.
  bool IsThreadLoading() const { return false; }
  // Whether its instance views are those of the scene's instances.
  bool ViewListMatches() const { return true; }

 private:
  IGraphEngine* engine_ = nullptr;  // counted
  CScene* scene_ = nullptr;
  CResourceManager* resourceManager_ = nullptr;
  CTextureCache* textureCache_ = nullptr;
  bool threadLoading_ = true;
  int32_t builtFrames_ = 0;
  int32_t drawnFrames_ = 0;
};

}  // namespace harroengine
