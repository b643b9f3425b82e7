// Skeletons built from arbitrary parent links and poses: two bytes a bone give its
// parent (any value, in range or not, so cycles, self-links and long chains all
// come), the next six its rotation and translation. The build must agree with a
// plain walk over the links on which skeletons it refuses; one it builds orders
// every bone after its ancestors and gives every bone its local pose chained
// through its parents, exactly as a recursive walk computes it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine3d/model/poly_data.h"
#include "engine3d/skeleton/skeleton.h"
#include "tests/engine3d/skeleton/plain_skeleton.h"

namespace skeleton_build_fuzz {

namespace {

constexpr size_t kBytesPerBone = 8;

void Check(bool condition) {
  if (!condition) std::abort();
}

float Unit(uint8_t byte) {
  return (static_cast<float>(byte) - 127.5f) / 127.5f;
}

// Bone i's world transform, its unknown ancestors first, without recursion: a
// chain of all the bones must not take the stack.
harroengine::CDualQuaternion World(const std::vector<harroengine::CSQT>& pose,
                                   const std::vector<int>& parents, int i,
                                   std::vector<harroengine::CDualQuaternion>& memo,
                                   std::vector<bool>& known) {
  std::vector<int> chain;
  for (int b = i; b >= 0 && !known[b]; b = parents[b]) chain.push_back(b);
  for (auto b = chain.rbegin(); b != chain.rend(); ++b) {
    const harroengine::CDualQuaternion local = harroengine::CSQT::ToDualQuaternion(pose[*b]);
    memo[*b] =
        parents[*b] < 0 ? local : harroengine::CDualQuaternion::Multiply(local, memo[parents[*b]]);
    known[*b] = true;
  }
  return memo[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t n = size / kBytesPerBone;
  std::vector<int> parents(n);
  std::vector<harroengine::CSQT> pose(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* b = data + i * kBytesPerBone;
    int16_t link = 0;
    std::memcpy(&link, b, sizeof link);
    // Most links point into the bones (or are roots); some fall outside.
    parents[i] = link % (static_cast<int>(n) + 2) - 1;
    if ((b[1] & 0xC0) == 0xC0) parents[i] = link;
    pose[i] = harroengine::CSQT({Unit(b[2]), Unit(b[3]), Unit(b[4]), 1.0f},
                                {Unit(b[5]) * 4.0f, Unit(b[6]) * 4.0f, Unit(b[7]) * 4.0f});
  }

  harroengine::CPolyData* model = new harroengine::CPolyData("model", nullptr, nullptr);
  for (int parent : parents) model->Bones().push_back({"b", parent, {0, 0, 0, 1}, {}});
  harroengine::CSkeleton skeleton;
  const bool built = skeleton.Build(model, nullptr);
  model->Release();
  Check(built == plainskeleton::LinksAcceptable(parents));
  if (!built) {
    Check(skeleton.bone_list.Count() == 0 && skeleton.bone_list.order.empty());
    return 0;
  }

  const auto& order = skeleton.bone_list.order;
  Check(order.size() == n && skeleton.bone_list.bones.size() == n);
  std::vector<int> position(n, -1);
  for (size_t k = 0; k < n; ++k) {
    const int index = order[k]->index;
    Check(index >= 0 && static_cast<size_t>(index) < n && position[index] < 0);
    Check(order[k] == &skeleton.bone_list.bones[index]);
    position[index] = static_cast<int>(k);
  }
  for (size_t i = 0; i < n; ++i)
    if (parents[i] >= 0) Check(position[parents[i]] < position[i]);

  Check(skeleton.SetPose(pose));
  std::vector<common::Matrix4> matrices;
  skeleton.GetBoneMatrices(matrices);
  Check(matrices.size() == n);
  std::vector<harroengine::CDualQuaternion> memo(n);
  std::vector<bool> known(n, false);
  for (size_t i = 0; i < n; ++i) {
    const harroengine::CDualQuaternion want =
        World(pose, parents, static_cast<int>(i), memo, known);
    const harroengine::CDualQuaternion got =
        skeleton.bone_list.GetWorldTransform(static_cast<int>(i));
    // The same products in the same order: equal to the bit, NaN included.
    Check(std::memcmp(&want.real, &got.real, sizeof got.real) == 0 &&
          std::memcmp(&want.dual, &got.dual, sizeof got.dual) == 0);
  }
  return 0;
}

}  // namespace skeleton_build_fuzz
