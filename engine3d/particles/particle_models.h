// The models of polygon-object particles as the effect view sees them. Models are the
// scene's poly objects, a floor above the particles: the scene hands the view a
// source that makes them, and the view places and draws them through this face.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/vecmath.h"

class IGraphEngine;

namespace harroengine {

class CDrawContext;

// Where one particle's model stands this frame.
struct ParticleModelPose {
  common::Vec3 position{0, 0, 0};
  common::Matrix4 rotation = common::MatrixIdentity();
  common::Vec3 scale{1, 1, 1};
  float alpha = 1.0f;
};

class IParticleModel {
 public:
  virtual ~IParticleModel() = default;
  // Sets the pose (with the showing instance's colours and draw flags, which the
  // source knows) and updates the model for the camera.
  virtual bool Place(const ParticleModelPose& pose, const common::Matrix4& view,
                     const common::Matrix4& projection) = 0;
  virtual bool Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) = 0;
};

class IParticleModelSource {
 public:
  // The model `name` (the effect's folder, then the emitter's polygon name) with its
  // device objects, on the main thread; null when it cannot be loaded.
  virtual std::unique_ptr<IParticleModel> MakeModel(const std::string& name,
                                                    IGraphEngine* engine) = 0;

 protected:
  ~IParticleModelSource() = default;
};

}  // namespace harroengine
