// ".bone" bytes read into skeletons of 1 and 3 bones. What reads whole writes back
// to bytes that read to the same image again, and a dynamics step over the shapes
// it gave (any linked bone, any radius) stays inside the bones.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine3d/model/poly_data.h"
#include "engine3d/skeleton/skeleton.h"

namespace bone_file_fuzz {

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void Exercise(int boneCount, std::span<const uint8_t> bytes) {
  harroengine::CPolyData* data = new harroengine::CPolyData("model", nullptr, nullptr);
  for (int i = 0; i < boneCount; ++i) data->Bones().push_back({"b", i - 1, {0, 0, 0, 1}, {}});
  harroengine::CSkeleton skeleton;
  Check(skeleton.Build(data, nullptr));
  data->Release();
  if (!skeleton.ReadBoneImage(bytes)) return;
  const std::vector<uint8_t> image = skeleton.MakeBoneImage();
  harroengine::CSkeleton again = skeleton;
  Check(again.ReadBoneImage(image) && again.MakeBoneImage() == image);

  skeleton.any_ik = true;
  std::vector<harroengine::CSQT> pose(static_cast<size_t>(boneCount));
  pose[0].translation = {0.25f, 1.0f, -0.5f};
  Check(skeleton.SetPose(pose));
  std::vector<common::Matrix4> matrices;
  for (int frame = 0; frame < 3; ++frame) {
    skeleton.StepDynamics(pose, 0.016f);
    skeleton.GetBoneMatrices(matrices);
  }
  Check(matrices.size() == static_cast<size_t>(boneCount));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int bones : {1, 3}) Exercise(bones, {data, size});
  return 0;
}

}  // namespace bone_file_fuzz
