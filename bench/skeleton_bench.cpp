// A 200-bone model's per-frame motion update, both ways an instance takes it:
// alone (the motion's pose at a fractional frame, the dynamics step, the bone
// matrices) and blending two motions (BlendBoneMatrices); each beside the same
// poses chained with glm (keys mixed and slerped, a rotation-translation matrix per
// bone, times its parent's). Argument 1 of the update gives each chain of ten two
// IK bones, whose five solve passes each invert a 4x4 and round-trip Euler angles
// per IK ancestor; glm has nothing to set against that. Medians, Release, cores 0-1
// of a shared machine: the update 4.7 us against glm's 4.1 us (1.1-1.2x), the
// blend 16 us against 12.7 us (1.2-1.3x); the blend's bone-to-root products are
// kept in their order, so each chain is multiplied out again.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "bench/warm_up.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/motion/motion_data.h"
#include "engine3d/motion/motion_timer.h"
#include "engine3d/skeleton/skeleton.h"
#include "tools/writers/mot_writer.h"

namespace {

constexpr int kBones = 200;
constexpr int kFrames = 60;

// Chains of ten bones.
int ParentOf(int i) {
  return i % 10 == 0 ? -1 : i - 1;
}

// Every bone swings about its own axis, a little further each frame.
harroengine::CMotionData* MakeMotion(float speed) {
  tools::MotWriterImage image;
  for (int i = 0; i < kBones; ++i) {
    tools::MotWriterBone bone{"b", i, ParentOf(i), {}};
    const glm::vec3 axis = glm::normalize(glm::vec3(1.0f, 0.1f * (i % 7), 0.2f * (i % 3)));
    for (int f = 0; f < kFrames; ++f) {
      const float half = speed * static_cast<float>((i * 7 + f) % 50);
      const float s = std::sin(half);
      bone.keys.push_back({0.0f, 0.1f / harroengine::kMotionTranslationScale, 0.0f, axis.x * s,
                           axis.y * s, axis.z * s, std::cos(half)});
    }
    image.bones.push_back(bone);
  }
  const std::vector<uint8_t> bytes = tools::WriteMot(image);
  auto* motion = new harroengine::CMotionData();
  if (!motion->LoadFromMemory(bytes, {})) return nullptr;
  return motion;
}

struct Motions {
  Motions() : a(MakeMotion(0.01f)), b(MakeMotion(0.03f)) {}
  ~Motions() {
    a->Release();
    b->Release();
  }
  harroengine::CMotionData* a;
  harroengine::CMotionData* b;
};

// The frames an update visits: fractional, between keys.
float FrameOf(int step) {
  return static_cast<float>(step % (kFrames - 1)) + 0.375f;
}

void BM_SkeletonUpdate(benchmark::State& state) {
  const bool dynamics = state.range(0) != 0;
  const Motions motions;
  harroengine::CPolyData* data = new harroengine::CPolyData("model", nullptr, nullptr);
  for (int i = 0; i < kBones; ++i) data->Bones().push_back({"b", ParentOf(i), {0, 0, 0, 1}, {}});
  harroengine::CSkeleton skeleton;
  if (!skeleton.Build(data, nullptr)) state.SkipWithError("build failed");
  data->Release();
  for (harroengine::CBone& bone : skeleton.bone_list.bones)
    bone.ik = dynamics && bone.index % 10 >= 8;
  skeleton.any_ik = dynamics;
  std::vector<harroengine::CSQT> pose;
  motions.a->GetPose(0.0f, pose);
  skeleton.SetPose(pose);
  std::vector<common::Matrix4> matrices;
  int step = 0;
  const auto update = [&] {
    motions.a->GetPose(FrameOf(step++), pose);
    skeleton.StepDynamics(pose, 0.016f);
    skeleton.GetBoneMatrices(matrices);
    benchmark::DoNotOptimize(matrices.data());
  };
  benchsupport::WarmUp(update);  // makes the matrices and what the dynamics keep
  for (auto _ : state) update();
}
BENCHMARK(BM_SkeletonUpdate)->Arg(0)->Arg(1);

void BM_MotionBlend(benchmark::State& state) {
  const Motions motions;
  std::vector<common::Matrix4> matrices;
  int step = 0;
  const auto blend = [&] {
    const float frame = FrameOf(step++);
    harroengine::BlendBoneMatrices(matrices, *motions.a, frame, *motions.b, frame * 0.5f, 0.25f);
    benchmark::DoNotOptimize(matrices.data());
  };
  benchsupport::WarmUp(blend);
  for (auto _ : state) blend();
}
BENCHMARK(BM_MotionBlend);

// glm's side: the keys as glm values, the pose of a track at a fractional frame.
struct GlmPose {
  glm::quat rotation;
  glm::vec3 translation;
};

std::vector<std::vector<GlmPose>> GlmKeys(const harroengine::CMotionData& motion) {
  std::vector<std::vector<GlmPose>> keys;
  for (const harroengine::MotionBoneTrack& track : motion.BoneTracks()) {
    std::vector<GlmPose>& out = keys.emplace_back();
    for (const harroengine::CSQT& key : track.keys) {
      const common::Quaternion& q = key.rotation;
      const common::Vec3& t = key.translation;
      out.push_back({glm::quat(q.w, q.x, q.y, q.z), glm::vec3(t.x, t.y, t.z)});
    }
  }
  return keys;
}

// The engine's rule: the shorter arc, and nearly equal rotations (cosine >= 0.95)
// blended linearly; glm's own slerp would take the sines much closer to 1.
glm::quat Slerp(const glm::quat& a, glm::quat b, float t) {
  float cosine = glm::dot(a, b);
  if (cosine < 0.0f) {
    b = -b;
    cosine = -cosine;
  }
  if (cosine >= 0.95f) return glm::lerp(a, b, t);
  return glm::slerp(a, b, t);
}

GlmPose Mix(const GlmPose& a, const GlmPose& b, float t) {
  return {Slerp(a.rotation, b.rotation, t), glm::mix(a.translation, b.translation, t)};
}

GlmPose PoseAt(const std::vector<GlmPose>& keys, float frame) {
  const int i = static_cast<int>(frame);
  return Mix(keys[i], keys[i + 1], frame - static_cast<float>(i));
}

glm::mat4 LocalMatrix(const GlmPose& p) {
  return glm::translate(glm::mat4(1.0f), p.translation) * glm::mat4_cast(p.rotation);
}

// One update per iteration: the pose of bone i at a frame, chained to its parent.
template <typename PoseOf>
void RunGlmChain(benchmark::State& state, PoseOf pose_of) {
  std::vector<glm::mat4> world(kBones);
  int step = 0;
  for (auto _ : state) {
    const float frame = FrameOf(step++);
    for (int i = 0; i < kBones; ++i) {
      const glm::mat4 local = LocalMatrix(pose_of(i, frame));
      world[i] = ParentOf(i) < 0 ? local : world[ParentOf(i)] * local;
    }
    benchmark::DoNotOptimize(world.data());
  }
}

void BM_GlmSkeletonUpdate(benchmark::State& state) {
  const Motions motions;
  const std::vector<std::vector<GlmPose>> keys = GlmKeys(*motions.a);
  RunGlmChain(state, [&](int i, float frame) { return PoseAt(keys[i], frame); });
}
BENCHMARK(BM_GlmSkeletonUpdate);

void BM_GlmMotionBlend(benchmark::State& state) {
  const Motions motions;
  const std::vector<std::vector<GlmPose>> keys_a = GlmKeys(*motions.a);
  const std::vector<std::vector<GlmPose>> keys_b = GlmKeys(*motions.b);
  RunGlmChain(state, [&](int i, float frame) {
    return Mix(PoseAt(keys_a[i], frame), PoseAt(keys_b[i], frame * 0.5f), 0.25f);
  });
}
BENCHMARK(BM_GlmMotionBlend);

}  // namespace
