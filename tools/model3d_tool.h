// zorna-tool model3d SUB --game DIR NAME [NUMBERS...]: a model loaded as the
// resource manager loads it in debug mode (loose files first, then DIR's
// Data\3DData.red), then one question asked of it. model3d_tool.cpp owns the
// command, the loading and "info"; the collision questions come from
// model3d_collision.cpp through Model3dCollision().
#pragma once

#include <span>

#include "engine3d/model/poly_data.h"

namespace tools {

struct Model3dSubcommand {
  const char* name;       // "height"
  const char* arguments;  // for the usage line: "X Z"
  int numberCount;        // exactly this many numbers follow NAME
  // Prints the answer on stdout; answers the exit code.
  int (*run)(const harroengine::CPolyData& model, std::span<const float> numbers);
};

// What the collision floor adds to the command.
struct Model3dExtension {
  // Made into every loaded model, so that its load builds the height grid; null
  // loads without one.
  harroengine::PolyHeightGridMaker heightGrid = nullptr;
  std::span<const Model3dSubcommand> subcommands;
};

// Defined in model3d_collision.cpp.
Model3dExtension Model3dCollision();

}  // namespace tools
