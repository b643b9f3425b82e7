// A world point to its viewport pixel: the camera's mapper (frustum test, one
// transform, the half-open edge tests and clamps) beside glm::project with the
// same view and projection, over the same 4096 points of which about half lie in
// view. The one-shot WorldToViewport also builds the frustum and the matrices.
// Medians, Release, one core (the quieter of the two timing cores): the mapper
// 24.5 us against glm's 16.3 us (1.5x; the six plane tests are the difference),
// the one-shot form 1.0 ms (about 260 ns a point).
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine3d/core/camera.h"

namespace {

struct ViewSetup {
  harroengine::CCamera camera;
  harroengine::CProjection projection;
  harroengine::CViewportRect viewport{0, 0, 1280, 720};
  std::vector<common::Vec3> points;

  ViewSetup() {
    camera.position = {3.0f, 5.0f, -20.0f};
    camera.heading = 20.0f;
    camera.pitch = 15.0f;
    projection.Set(1280, 720, 1.0f, 200.0f, 60.0f);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> spread(-60.0f, 60.0f);
    for (int i = 0; i < 4096; ++i) points.push_back({spread(rng), spread(rng), spread(rng) + 40});
  }
};

glm::mat4 ToGlm(const common::Matrix4& m) {
  glm::mat4 g;
  std::memcpy(&g[0][0], m.m, sizeof m.m);
  return g;
}

void BM_ViewportMapper(benchmark::State& state) {
  const ViewSetup s;
  const harroengine::CViewportMapper mapper(s.camera, s.projection, s.viewport);
  for (auto _ : state) {
    int64_t sum = 0;
    for (const common::Vec3& p : s.points) {
      int32_t x = 0, y = 0;
      sum += mapper.Map(p, x, y) + x + y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.points.size()));
}
BENCHMARK(BM_ViewportMapper);

void BM_GlmProject(benchmark::State& state) {
  const ViewSetup s;
  const glm::mat4 view = ToGlm(harroengine::BuildCameraViewMatrix(s.camera));
  const glm::mat4 projection = ToGlm(s.projection.matrix);
  const glm::vec4 viewport(0, 0, s.viewport.width, s.viewport.height);
  for (auto _ : state) {
    float sum = 0;
    for (const common::Vec3& p : s.points) {
      const glm::vec3 w = glm::projectZO(glm::vec3(p.x, p.y, p.z), view, projection, viewport);
      sum += w.x + w.y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.points.size()));
}
BENCHMARK(BM_GlmProject);

void BM_WorldToViewportOneShot(benchmark::State& state) {
  const ViewSetup s;
  for (auto _ : state) {
    int64_t sum = 0;
    for (const common::Vec3& p : s.points) {
      int32_t x = 0, y = 0;
      sum += harroengine::WorldToViewport(s.camera, s.projection, s.viewport, p, x, y) + x + y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.points.size()));
}
BENCHMARK(BM_WorldToViewportOneShot);

}  // namespace
