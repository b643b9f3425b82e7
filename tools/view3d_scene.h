// One 3D view set up from view3d's options on an offscreen device, as the sprite
// engine would have it drawn: the engine's host (game folder, a still clock, debug
// mode) and the services it asks for, its scene settings and instances. The view3d
// command draws one frame of it; benchmarks draw many.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine3d/core/engine_core.h"
#include "engine3d/draw_records.h"
#include "tools/view3d_options.h"

class IGraphEngine;

namespace tools {

class View3dScene {
 public:
  View3dScene();
  ~View3dScene();
  View3dScene(const View3dScene&) = delete;
  View3dScene& operator=(const View3dScene&) = delete;

  // 0, or the exit code of the failure (reported as view3d reports it: the engine's
  // messages, then one line).
  int Start(const View3dOptions& options);
  // The scene of `options` afresh on the same engine and device: every instance goes,
  // the scene settings are set again and the NAMEs loaded again. The game folder and
  // the device limits stay those Start was given.
  int Stage(const View3dOptions& options);
  // Model build, view build, then the view drawn into the cleared target of the
  // view size; 0 or the failure's exit code.
  int DrawFrame();
  // The last frame's pixels: blue, green, red, rows top first.
  int ReadFrame(std::vector<uint8_t>& bgr);

  harroengine::CGossaEngine& Engine();
  IGraphEngine* Device() const;

 private:
  struct Parts;
  View3dOptions options_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tools
