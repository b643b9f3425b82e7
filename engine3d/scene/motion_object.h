// The drawable of a skinned model: its meshes with their material copies, a vertex
// buffer skinned every frame on the CPU (on the calling thread or the table's worker
// pool) or by the vertex shader, the frame's matrices and the bone sphere that the
// shadow map fits around.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/threads.h"
#include "common/vecmath.h"
#include "engine3d/draw_instance.h"
#include "engine3d/scene/debug_lines.h"
#include "engine3d/scene/mesh.h"
#include "engine3d/scene/object_loader.h"

namespace harroengine {

class CPolyData;
class CResourceManager;
class CTextureCache;

// The vertex blend modes: the worker pool and the graphics card; any other value
// skins on the calling thread.
inline constexpr int32_t kSkinOnPool = 1;
inline constexpr int32_t kSkinOnCard = 2;

struct BoneSphere {
  common::Vec3 centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
};

class CMotionObject final : public CDrawInstance {
 public:
  CMotionObject() = default;
  CMotionObject(const CMotionObject&) = delete;
  CMotionObject& operator=(const CMotionObject&) = delete;

  int32_t AddRef();
  int32_t Release();

  bool Load(CPolyData* data, int32_t skinningMode, bool bounds, bool debugNormals,
            CSharedObjectRegistry& registry);
  void Unload();
  bool CreateDeviceObjects(IGraphEngine* engine);
  bool Update(const std::vector<common::Matrix4>& bones, const common::Matrix4& view,
              const common::Matrix4& projection, float elapsedMs, float boneRadius);
  void PrepareDraw(int32_t specularMode, int32_t lightMapMode, int32_t shaderDebugMode);
  bool Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) override;
  float GetDepth() override { return depth; }
  // Types 1 and 2 draw the blob disc, 3 the shadow-casting meshes.
  bool DrawShadowMap(IGraphEngine* engine, IShadowMapSplit& split, int32_t type);
  bool Matches(int32_t skinningMode, bool debugNormals) const {
    return skinningMode == skinningMode_ && debugNormals == debugNormals_;
  }

  bool Ready() const { return ready_; }
  bool SkinnedOnCard() const { return skinnedOnCard_; }
  MeshList& Meshes() { return meshes_; }
  CVertexTable& VertexTable() { return vertexTable_; }
  IVertexBuffer* VertexBuffer() const { return vertexBuffer_; }
  IIndexBuffer* IndexBuffer() const { return indexBuffer_; }
  const common::Matrix4& World() const { return world_; }
  const std::vector<common::Matrix4>& SkinMatrices() const { return skinMatrices_.Matrices(); }
  const CBonePose& SkinPose() const { return skinMatrices_; }
  const BoneSphere& Sphere() const { return sphere_; }
  CPolyData* Data() const { return data_; }
  const CDebugLineBuffer& NormalLines() const { return normalLines_; }

  // Set by the view before Update.
  common::Vec3 position{0.0f, 0.0f, 0.0f};
  common::Vec3 angles{0.0f, 0.0f, 0.0f};  // heading, pitch, bank in degrees
  common::Vec3 scale{1.0f, 1.0f, 1.0f};
  float depth = 0.0f;
  std::vector<common::Matrix4> bindMatrices;
  bool drawShadow = false;
  bool drawMakeShadow = false;
  bool drawBump = false;  // kept, never used

 private:
  ~CMotionObject() override;
  bool HasDeviceBuffer() const;
  bool BindBuffers();
  bool FillVertexBuffer();
  bool FillIndexBuffer();
  bool SkinVertices();
  void UpdateSkinMatrices(const std::vector<common::Matrix4>& bones);
  void UpdateBoneSphere(const std::vector<common::Matrix4>& bones, float boneRadius);

  thread::CRefCounter count_;
  bool ready_ = false;
  CPolyData* data_ = nullptr;  // counted
  int32_t skinningMode_ = -1;
  bool skinnedOnCard_ = false;
  MeshMaterialMap materials_;
  MeshList meshes_;
  CVertexTable vertexTable_;
  IVertexBuffer* vertexBuffer_ = nullptr;
  IIndexBuffer* indexBuffer_ = nullptr;
  common::Matrix4 world_{};
  common::Matrix4 worldViewProjection_{};
  int boneCount_ = 0;
  CBonePose skinMatrices_;
  bool secondUV_ = false;
  bool normalTextures_ = false;
  bool debugNormals_ = false;
  CDebugLineBuffer normalLines_;
  BoneSphere sphere_;
};

// World = S x Ry(heading) x Rx(pitch) x Rz(bank) x T.
common::Matrix4 MakeWorldMatrix(const common::Vec3& scale, const common::Vec3& angles,
                                const common::Vec3& position);

class MotionObjectLoader : public CObjectLoader<MotionObjectLoader, CMotionObject> {
 public:
  MotionObjectLoader() = default;
  ~MotionObjectLoader() { Reset(); }

  bool Start(CPolyData* data, const std::string& name, int32_t skinningMode, bool debugNormals);
  void Reset();

 private:
  friend CObjectLoader;
  CMotionObject* Build();

  int32_t skinningMode_ = -1;
  bool debugNormals_ = false;
};

}  // namespace harroengine
