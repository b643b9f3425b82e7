// What the benchmarks of a 3D view drawn as zorna-tool view3d draws it share: a game
// folder of their own with the tree's shaders, and the first frames drawn untimed.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/temp_folder.h"
#include "engine3d/resource/resource_manager.h"
#include "platform/files/host_files.h"
#include "tools/view3d_options.h"
#include "tools/view3d_scene.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/image_writers.h"
#include "tools/writers/pol_writer.h"

namespace benchsupport {

// What a bench whose game folder could not be made or filled skips with.
inline constexpr char kGameNotWritten[] = "the game folder cannot be written";

// A game folder of its own with the tree's shaders, removed with the object.
class BenchGame {
 public:
  BenchGame() {
    namespace fs = std::filesystem;
    std::error_code ec;
    ok_ = folder_.ok() && fs::create_directory(folder_.path() / "Data", ec);
    if (ok_) {
      fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader",
               folder_.path() / "Data/Shader", fs::copy_options::recursive, ec);
      ok_ = !ec;
    }
  }
  BenchGame(const BenchGame&) = delete;
  BenchGame& operator=(const BenchGame&) = delete;

  // False when the game folder is not there or the archive cannot be written.
  [[nodiscard]] bool Pack(const std::vector<tools::EqxWriterEntry>& entries) const {
    const std::vector<uint8_t> archive = tools::WriteEQX(entries);
    return ok_ && platform::WriteHostFileAtomic((Folder() / "Data/3DData.red").string(),
                                                archive.data(), archive.size());
  }
  // The game's shader file `shader` (below Data/Shader) becomes the project's file
  // `source` (an older form a bench compares with).
  [[nodiscard]] bool ReplaceShader(const std::string& shader, const std::string& source) const {
    std::error_code ec;
    return ok_ && std::filesystem::copy_file(std::filesystem::path(ZORNA_SOURCE_DIR) / source,
                                             Folder() / "Data/Shader" / shader,
                                             std::filesystem::copy_options::overwrite_existing, ec);
  }
  std::string path() const { return Folder().string(); }
  const std::filesystem::path& Folder() const { return folder_.path(); }

 private:
  TempFolder folder_{"view3d"};
  bool ok_ = false;
};

// Lengths in model files are inches.
inline constexpr float kBenchInch = 1.0f / 0.0254f;

inline std::vector<uint8_t> GreyTexture() {
  tools::ImagePixels image;
  image.width = 8;
  image.height = 8;
  image.bgra.assign(8 * 8 * 4, 0xA0);
  return tools::WriteTGA(image);
}

inline tools::PolWriterMesh TexturedMesh(const char* name) {
  tools::PolWriterMesh mesh;
  mesh.name = name;
  mesh.colors = {tools::PolWriterColor{}};
  mesh.alphas = {255};
  return mesh;
}

// A cube of side 1 about the origin: 24 corners, 12 triangles, outward normals.
inline tools::PolWriterModel CubeModel() {
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"skin", {{"skin.tga", 1}}, 0, {}}};
  tools::PolWriterMesh mesh = TexturedMesh("cube");
  mesh.uv_blocks[0] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int face = 0; face < 6; ++face) {
    float n[3] = {0, 0, 0};
    n[face / 2] = face % 2 == 0 ? -0.5f : 0.5f;
    const int a = (face / 2 + 1) % 3, b = (face / 2 + 2) % 3;
    const float sa[4] = {-0.5f, 0.5f, 0.5f, -0.5f}, sb[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    const auto first = static_cast<uint32_t>(mesh.vertices.size());
    for (int k = 0; k < 4; ++k) {
      float p[3] = {n[0], n[1], n[2]};
      p[a] = sa[k];
      p[b] = face % 2 == 0 ? sb[k] : -sb[k];
      mesh.vertices.push_back({p[0] * kBenchInch, p[1] * kBenchInch, p[2] * kBenchInch, {}});
    }
    for (const uint32_t t : {0u, 2u}) {
      tools::PolWriterPolygon polygon;
      const uint32_t corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (int k = 0; k < 3; ++k) {
        polygon.vertex[k] = first + corners[t / 2][k];
        polygon.uv[0][k] = corners[t / 2][k];
        for (int c = 0; c < 3; ++c) polygon.normal[k][c] = n[c] * 2.0f;
      }
      mesh.polygons.push_back(polygon);
    }
  }
  model.meshes.push_back(mesh);
  return model;
}

// An 8 x 8 ground at y 0, facing up and down.
inline tools::PolWriterModel GroundModel() {
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"skin", {{"skin.tga", 1}}, 0, {}}};
  tools::PolWriterMesh mesh = TexturedMesh("ground");
  mesh.uv_blocks[0] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const float s = 4.0f * kBenchInch;
  mesh.vertices = {{-s, 0, -s, {}}, {s, 0, -s, {}}, {s, 0, s, {}}, {-s, 0, s, {}}};
  for (const float up : {1.0f, -1.0f}) {
    for (const uint32_t t : {0u, 1u}) {
      tools::PolWriterPolygon polygon;
      const uint32_t corners[2][3] = {{0, 2, 1}, {0, 3, 2}};
      for (int k = 0; k < 3; ++k) {
        const uint32_t corner = corners[t][up > 0 ? k : 2 - k];
        polygon.vertex[k] = corner;
        polygon.uv[0][k] = corner;
        polygon.normal[k][1] = up;
      }
      mesh.polygons.push_back(polygon);
    }
  }
  model.meshes.push_back(mesh);
  return model;
}

// The effect benchmarks' scene: GroundModel as "ground" and CubeModel as "box".
[[nodiscard]] inline bool PackGroundAndBox(const BenchGame& game) {
  return game.Pack({{harroengine::MakePolFileName("ground"), tools::WritePOL(GroundModel())},
                    {"ground\\skin.tga", GreyTexture()},
                    {harroengine::MakePolFileName("box"), tools::WritePOL(CubeModel())},
                    {"box\\skin.tga", GreyTexture()}});
}

// The shader variants compile at the first frames: they are drawn before timing.
inline bool Warm(tools::View3dScene& scene) {
  for (int i = 0; i < 3; ++i) {
    if (scene.DrawFrame() != 0) return false;
  }
  glFinish();
  return true;
}

// The camera the effect benchmarks share (the SSAO edge reproductions'), over a view
// `width` wide at 4:3 on a magenta clear.
inline tools::View3dOptions EffectViewOptions(const std::string& game, int64_t width) {
  tools::View3dOptions o;
  o.game = game;
  o.width = static_cast<int32_t>(width);
  o.height = o.width * 3 / 4;
  o.clearColor = 0xFFFF00FFu;
  o.nearClip = 0.5f;
  o.farClip = 50.0f;
  o.fieldOfView = 60.0f;
  o.cameraPosition = {-1.5f, 3.2f, -4.2f};
  o.cameraHeading = -15.0f;
  o.cameraPitch = -33.0f;
  return o;
}

// The extra frames of TimeViewFrames, finished, in a function of their own: callgrind
// counts them alone with --toggle-collect='benchsupport::DrawExtraFrames*', free of
// the start's shader compiles (which wait on the compiler's process for as long as the
// machine makes them).
[[gnu::noinline]] inline void DrawExtraFrames(tools::View3dScene& scene, int frames) {
  for (; frames > 0; --frames) scene.DrawFrame();
  glFinish();
}

// Starts the view of `options` (with what `ready` sets of its scene beyond them),
// draws its first frames untimed, then times a frame each iteration.
// ZORNA_BENCH_EXTRA_FRAMES=N draws N more frames before the timed ones: a frame's
// instructions are a run's count with N less its count without, over N.
inline void TimeViewFrames(benchmark::State& state, const tools::View3dOptions& options,
                           const std::function<void(tools::View3dScene&)>& ready = {}) {
  tools::View3dScene scene;
  if (scene.Start(options) != 0) {
    state.SkipWithError("the view cannot start");
    return;
  }
  if (ready) ready(scene);
  if (!Warm(scene)) {
    state.SkipWithError("the view cannot start");
    return;
  }
  const char* extra = std::getenv("ZORNA_BENCH_EXTRA_FRAMES");
  DrawExtraFrames(scene, extra != nullptr ? std::atoi(extra) : 0);
  for (auto _ : state) {
    if (scene.DrawFrame() != 0) {
      state.SkipWithError("the frame fails");
      break;
    }
    glFinish();
  }
}

}  // namespace benchsupport
