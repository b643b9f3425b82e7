// What `zorna-tool view3d` is asked to draw: every option read and checked before
// any device or file is touched, so a usage error never starts the engine.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/vecmath.h"
#include "tools/view3d_device.h"

namespace tools {

// NAME[@X,Y,Z]: a model (or billboard, or effect) and where it stands.
struct View3dInstance {
  std::string name;
  common::Vec3 position{0.0f, 0.0f, 0.0f};
  int32_t type = 0;       // from --instance-type; 0: the --type of every instance
  bool hasScale = false;  // from --instance-scale; else the --scale of every instance
  common::Vec3 scale{1.0f, 1.0f, 1.0f};
};

// --line X0,Y0,Z0,X1,Y1,Z1,AARRGGBB: one segment of a line list, one colour for both ends.
struct View3dLine {
  common::Vec3 from{0.0f, 0.0f, 0.0f};
  common::Vec3 to{0.0f, 0.0f, 0.0f};
  uint32_t color = 0;
};

inline constexpr int32_t kView3dMaxSize = 8192;

// --ssao without --ssao-params: black, strength 1.5, one turn, radii 0.05 to 0.6,
// fading out from 0 to 2 units nearer: contact shades about half a unit wide round a
// model of a unit.
inline const std::vector<float> kView3dSsaoParams = {0.0f,  0.0f, 0.0f, 1.5f, 1.0f,
                                                     0.05f, 0.6f, 0.0f, 2.0f};

struct View3dOptions {
  std::string game = ".";
  std::string output;
  int32_t width = 320;
  int32_t height = 240;
  common::Vec3 cameraPosition{0.0f, 0.0f, 0.0f};
  float cameraHeading = 0.0f;
  float cameraPitch = 0.0f;
  float nearClip = 10.0f;
  float farClip = 70.0f;
  float fieldOfView = 45.0f;
  uint32_t clearColor = 0xFF000000u;
  int32_t type = 1;  // the scene's instance types 1, 2, 3, 8, 9
  // --instance-type K,T: argument K's own type (1, 2, 3 or 8), in option order.
  std::vector<std::pair<int32_t, int32_t>> instanceTypes;
  // --instance-scale K,S or K,X,Y,Z: argument K's own scale, in option order.
  std::vector<std::pair<int32_t, common::Vec3>> instanceScales;
  std::string motion;
  bool hasFrame = false;
  float frame = 0.0f;  // the motion stopped there, or the effect's frame
  int32_t renderMode = 2;
  int32_t vertexBlendMode = 0;
  float heading = 0.0f;
  float pitch = 0.0f;
  float bank = 0.0f;
  // Every instance's, per axis; a negative axis mirrors it.
  common::Vec3 scale{1.0f, 1.0f, 1.0f};

  int32_t shadowMode = 0;
  int32_t shadowMapType = 0;
  int32_t shadowMapLevel = 2;  // maps of 4096 >> level texels a side
  bool hasShadowLightDirection = false;
  common::Vec3 shadowLightDirection{0.0f, -1.0f, 0.0f};
  bool hasShadowBias = false;
  float shadowBias = 0.0f;       // every split's
  std::vector<int32_t> casters;  // instance numbers (argument order, from 0)
  bool dof = false;
  float dofL = 0.0f;
  float dofF = 0.0f;
  float dofSmallF = 0.0f;
  bool ssao = false;
  // --ssao-params: the scene's nine SSAO parameters as given; otherwise the tool's.
  std::vector<float> ssaoParams;
  std::string backCG;  // layer 0's picture; empty: none
  // Debug mode entries (0 to 3) switched on.
  std::vector<int32_t> debugModes;
  // One line list, the only instance of --type 9, else after every NAME.
  std::vector<View3dLine> lines;
  // --shader-model N, --no-float-targets: the device as the engine sees it.
  View3dDeviceLimits deviceLimits;

  std::vector<View3dInstance> instances;

  // The type of NAME argument k.
  int32_t TypeOf(size_t k) const {
    return k < instances.size() && instances[k].type != 0 ? instances[k].type : type;
  }
  // The scale of NAME argument k.
  const common::Vec3& ScaleOf(size_t k) const {
    return k < instances.size() && instances[k].hasScale ? instances[k].scale : scale;
  }
  bool HasType(int32_t wanted) const;
};

// 0 with `out` filled (argv[0] is the command name); else the usage exit code, the
// problem already on stderr.
int ParseView3dOptions(int argc, char** argv, View3dOptions& out);

}  // namespace tools
