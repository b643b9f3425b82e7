// zorna-tool model3d's collision questions, answered as a scene instance answers
// them: "height" and "move" from a collision grid over the "collision" meshes
// (built for the question; a grid that cannot be built answers as an empty one
// for a height and "none" for a move), "detect" from the model's own height grid.
#include <cstdio>

#include "engine3d/collision/collision_grid.h"
#include "tools/model3d_tool.h"

namespace tools {
namespace {

int Height(const harroengine::CPolyData& model, std::span<const float> n) {
  harroengine::CCollisionGrid grid;
  grid.Build(model);
  std::printf("%.6f\n", grid.GetHeight(n[0], n[1]));
  return 0;
}

int Detect(const harroengine::CPolyData& model, std::span<const float> n) {
  const auto* grid = dynamic_cast<const harroengine::CHeightGrid*>(model.HeightGrid());
  float y = 0.0f;
  if (grid && model.HeightGridBuilt() && grid->GetHeight(n[0], n[1], y)) {
    std::printf("%.6f\n", y);
  } else {
    std::printf("none\n");
  }
  return 0;
}

int Move(const harroengine::CPolyData& model, std::span<const float> n) {
  harroengine::CCollisionGrid grid;
  if (!grid.Build(model)) {
    std::printf("none\n");
    return 0;
  }
  const common::Vec3 to = grid.Move({n[0], n[1], n[2]}, {n[3], n[4], n[5]}, n[6]);
  std::printf("%.6f %.6f %.6f\n", to.x, to.y, to.z);
  return 0;
}

constexpr Model3dSubcommand kSubcommands[] = {
    {"height", "X Z", 2, Height},
    {"detect", "X Z", 2, Detect},
    {"move", "FX FY FZ TX TY TZ R", 7, Move},
};

}  // namespace

Model3dExtension Model3dCollision() {
  return {harroengine::MakeHeightGrid, kSubcommands};
}

}  // namespace tools
