// The distinct vertices of a model instance's vertex buffer, with the map that
// merges equal corners, the static vertex stream and the per-frame CPU skinning,
// on the calling thread or over a pool of workers (skinning_pool.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/skeleton/skinning_pool.h"

namespace harroengine {

class CPolyData;

struct VertexKey {
  int position_index = 0;
  int normal_index = 0;
  common::Vec3 tangent{};
  uint32_t colour = 0;
  uint8_t corner = 0;  // top byte of the second colour of the third-UV stream
  float uv0[2] = {};
  float uv1[2] = {};
  float uv2[2] = {};
  bool env = false;  // u, v from the skinned normal
  std::vector<int> bones;
  std::vector<float> weights;
};

// Field by field in declaration order, lists by length first; equal keys are
// exactly those that no field tells apart.
struct VertexKeyLess {
  bool operator()(const VertexKey& a, const VertexKey& b) const;
};

// Position, normal, colour, uv: 36 bytes; uv1 makes it 44.
inline constexpr size_t kSkinnedVertexSize = 36;
inline constexpr size_t kSkinnedVertexSizeUV1 = 44;
inline constexpr int kMaxSkinWorkers = 256;

SkinSource SkinSourceOf(const CPolyData& data);

// A bone index of -1 or past the matrices stands for the identity with a single
// link and is left out of a weighted sum. A vertex without bones keeps its bind
// position and normal (one bone, the identity), as the graphics card skins it.
common::Vec3 SkinVertexPosition(const SkinSource& source, std::span<const common::Matrix4> matrices,
                                int vertex);
common::Vec3 SkinVertexNormal(int normal, std::span<const common::Matrix4> matrices,
                              const SkinSource& source);
// Four bone bytes and four weights, the first four influences of the key.
void WriteBlendData(const VertexKey& key, uint8_t*& output);

struct SkinRange {
  int first;
  int count;
};
// One contiguous range per worker; the last takes the remainder.
std::vector<SkinRange> SplitSkinKeys(int total, int workers);

class CVertexTable {
 public:
  using KeyMap = std::map<VertexKey, int, VertexKeyLess>;
  using WorkerList = std::vector<std::unique_ptr<SkinWorker>>;

  CVertexTable();
  ~CVertexTable();
  CVertexTable(const CVertexTable&) = delete;
  CVertexTable& operator=(const CVertexTable&) = delete;

  void Clear();
  // The index of the key, appended when no equal key exists.
  int AddKey(const VertexKey& key);
  const std::vector<VertexKey>& Keys() const { return keys_; }
  const KeyMap& KeyIndices() const { return keyMap_; }
  // Once the keys are numbered only the list is needed.
  void ClearKeyMap() { keyMap_.clear(); }

  void WriteVertices(uint8_t* output, const SkinSource& source, const common::Matrix4& matrix,
                     bool secondUV, bool tangent, bool thirdUV, bool blend) const;
  void Skin(uint8_t* output, const SkinSource& source, std::span<const common::Matrix4> matrices,
            bool secondUV);
  // On return every job handed out has finished, also when the answer is false.
  // With a worker count of 1 or less no pool is made: the calling thread skins.
  bool SkinThreaded(uint8_t* output, const SkinSource& source,
                    std::span<const common::Matrix4> matrices, bool secondUV);
  bool StartWorkers();
  // Keys first .. first + count - 1 into consecutive vertices from output.
  void SkinKeys(uint8_t* output, int first, int count, const SkinSource& source,
                std::span<const common::Matrix4> matrices, bool secondUV) const;

  int WorkerCount() const { return workerCount_; }
  // The processor count otherwise reported by the system.
  void SetWorkerCount(int count) { workerCount_ = count; }
  WorkerList& Workers() { return workers_; }

 private:
  void DestroyWorkers();
  bool WaitForJobs();

  std::vector<VertexKey> keys_;
  KeyMap keyMap_;
  int workerCount_;
  WorkerList workers_;
};

}  // namespace harroengine
