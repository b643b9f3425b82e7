// zorna-tool shader3d sweep: every 3D shader variant of a game's sources compiled
// through the shader manager and drawn once, headless, as the renderer pairs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace graphengine {
class CGraphEngine;
}

namespace harroengine {
class CShaderManager;
}

namespace tools::shader3d {

// One draw: a vertex and a pixel shader, or (vertexKey 0) a filter pixel shader
// over a screen quad.
struct SweepVariant {
  uint32_t vertexKey = 0;
  uint32_t pixelKey = 0;
  auto operator<=>(const SweepVariant&) const = default;
};

// Default: one variant per value of each material key field (Begin's from a lit,
// textured base, BeginShadowMap's from its own), each in both shader models, the
// shadow-map family and the five filters the renderer asks for. `all`: every key
// Begin and BeginShadowMap can reach, through the material set's own rules.
std::vector<SweepVariant> SweepVariants(bool all);

struct SweepResult {
  size_t drawn = 0;
  size_t vertexShaders = 0;  // distinct keys
  size_t pixelShaders = 0;
  SweepVariant failed;
  std::string reason;  // empty when every variant was drawn
};

// Compiles and draws each variant in order on a device-backed engine, one variant a
// frame; stops at the first failure.
SweepResult RunSweep(graphengine::CGraphEngine& engine, harroengine::CShaderManager& manager,
                     const std::vector<SweepVariant>& variants);

// shader3d sweep --game DIR [--all]; argv[0] is "sweep".
int Sweep(int argc, char** argv);

}  // namespace tools::shader3d
