// A 200-bone skeleton's per-frame update: the motion pose taken by the bones
// without dynamics, a dynamics step over a few IK chains, and the bone matrices;
// beside the same pose chained with glm (a rotation-translation matrix per bone,
// times its parent's). Medians, Release, one core: pose and matrices without IK
// bones 7.0 us against glm's 3.2 us (2.2x); with two IK bones in each chain of ten
// the dynamics step takes the update to 69 us (its five solve passes each invert a
// 4x4 and round-trip Euler angles per IK ancestor).
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine3d/model/poly_data.h"
#include "engine3d/skeleton/skeleton.h"

namespace {

constexpr int kBones = 200;

// Chains of ten bones; the last two bones of each are IK.
int ParentOf(int i) {
  return i % 10 == 0 ? -1 : i - 1;
}

std::vector<harroengine::CSQT> MotionPose(int frame) {
  std::vector<harroengine::CSQT> pose(kBones);
  for (int i = 0; i < kBones; ++i) {
    const float half = 0.01f * static_cast<float>((i * 7 + frame) % 50);
    pose[i].rotation = {std::sin(half), 0.0f, 0.0f, std::cos(half)};
    pose[i].translation = {0.0f, 0.1f, 0.0f};
  }
  return pose;
}

// Argument 1: two IK bones per chain; 0: none, so a step only takes the pose.
void BM_SkeletonUpdate(benchmark::State& state) {
  const bool dynamics = state.range(0) != 0;
  harroengine::CPolyData* data = new harroengine::CPolyData("model", nullptr, nullptr);
  for (int i = 0; i < kBones; ++i) data->Bones().push_back({"b", ParentOf(i), {0, 0, 0, 1}, {}});
  harroengine::CSkeleton skeleton;
  if (!skeleton.Build(data, nullptr)) state.SkipWithError("build failed");
  data->Release();
  for (harroengine::CBone& bone : skeleton.bone_list.bones)
    bone.ik = dynamics && bone.index % 10 >= 8;
  skeleton.any_ik = dynamics;
  const std::vector<harroengine::CSQT> pose = MotionPose(3);
  skeleton.SetPose(pose);
  std::vector<common::Matrix4> matrices;
  for (auto _ : state) {
    skeleton.StepDynamics(pose, 0.016f);
    skeleton.GetBoneMatrices(matrices);
    benchmark::DoNotOptimize(matrices.data());
  }
}
BENCHMARK(BM_SkeletonUpdate)->Arg(0)->Arg(1);

void BM_GlmChain(benchmark::State& state) {
  const std::vector<harroengine::CSQT> pose = MotionPose(3);
  std::vector<glm::mat4> world(kBones);
  for (auto _ : state) {
    for (int i = 0; i < kBones; ++i) {
      const harroengine::CSQT& p = pose[i];
      const glm::quat q(p.rotation.w, p.rotation.x, p.rotation.y, p.rotation.z);
      const glm::mat4 local =
          glm::translate(glm::mat4(1.0f),
                         glm::vec3(p.translation.x, p.translation.y, p.translation.z)) *
          glm::mat4_cast(q);
      world[i] = ParentOf(i) < 0 ? local : world[ParentOf(i)] * local;
    }
    benchmark::DoNotOptimize(world.data());
  }
}
BENCHMARK(BM_GlmChain);

}  // namespace
