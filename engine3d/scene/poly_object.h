// The draw-side form of a static model: its meshes with their material copies, one
// static vertex buffer and one index buffer shared by the meshes, and the frame's
// matrices and colours. Instance views and particle effects make them; the loader
// builds one on a worker thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/threads.h"
#include "common/vecmath.h"
#include "engine3d/draw_instance.h"
#include "engine3d/scene/mesh.h"
#include "engine3d/scene/object_loader.h"

namespace harroengine {

class CModelBufferRegistry;
class CModelBuffers;
class CPolyData;
class CResourceManager;
class CTextureCache;

// Vertex counts above this need 32-bit indices.
inline constexpr int kMax16BitVertices = 65535;

class CPolyObject final : public CDrawInstance {
 public:
  CPolyObject() = default;
  CPolyObject(const CPolyObject&) = delete;
  CPolyObject& operator=(const CPolyObject&) = delete;

  int32_t AddRef();
  int32_t Release();

  bool Load(CPolyData* data, bool bounds, CSharedObjectRegistry& registry);
  void Clear();
  // With a registry the object draws from its model's shared buffers, made by the
  // first object of the model.
  bool BuildDeviceObjects(IGraphEngine* engine, CModelBufferRegistry* shared = nullptr);
  bool CreateVertexBuffer(IGraphEngine* engine);
  bool CreateIndexBuffer(IGraphEngine* engine);
  bool FillVertexBuffer();
  bool FillIndexBuffer();
  std::vector<int32_t> GetVertexElements() const;

  bool Update(const common::Matrix4& view, const common::Matrix4& projection, float elapsedMs);
  void PrepareDraw(int32_t specularMode, int32_t lightMapMode, bool drawInPass2,
                   int32_t shaderDebugMode);
  bool Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) override;
  float GetDepth() override { return viewDepth; }
  bool DrawShadowMap(IGraphEngine* engine, IShadowMapSplit& split);
  // The sphere about the box of the meshes that cast shadows, placed by the last
  // update: what the shadow map of one split is fitted around. False when no mesh
  // casts or the boxes were not computed (Load without bounds).
  bool CasterSphere(common::Vec3& centre, float& radius) const;
  // Asks the cache for what a frame's Update and PrepareDraw read, one pointer step a
  // call: step 0 the object, 1 its mesh list, 2 the meshes.
  void Prefetch(int step) const;

  bool Built() const { return built_; }
  MeshList& Meshes() { return meshes_; }
  const CVertexTable& VertexTable() const { return vertexTable_; }
  IVertexBuffer* VertexBuffer() const { return vertexBuffer_; }
  IIndexBuffer* IndexBuffer() const { return indexBuffer_; }
  const common::Matrix4& World() const { return world_; }
  const CameraProducts& Camera() const { return camera_; }
  bool HasSecondUV() const { return secondUV_; }
  bool HasTangents() const { return tangents_; }
  bool HasThirdUV() const { return thirdUV_; }

  // Set by the caller before Update.
  common::Vec3 position{0.0f, 0.0f, 0.0f};
  common::Matrix4 rotation = common::MatrixIdentity();
  common::Vec3 scale{1.0f, 1.0f, 1.0f};
  float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float alpha = 1.0f;
  float viewDepth = 0.0f;
  bool drawShadow = false;
  bool drawMakeShadow = false;

 private:
  ~CPolyObject() override;
  bool HasDeviceBuffer() const;
  bool BindBuffers();

  thread::CRefCounter count_;
  bool built_ = false;
  CPolyData* data_ = nullptr;  // counted
  MeshMaterialMap materials_;
  MeshList meshes_;
  CVertexTable vertexTable_;
  IVertexBuffer* vertexBuffer_ = nullptr;
  IIndexBuffer* indexBuffer_ = nullptr;
  CModelBuffers* shared_ = nullptr;  // counted; null when the buffers are the object's own
  // What the matrices and depths were made from, compared as bytes.
  struct Pose {
    common::Vec3 position;
    common::Vec3 scale;
    common::Matrix4 rotation;
  };
  Pose pose_{};
  bool posed_ = false;
  common::Matrix4 world_ = common::MatrixIdentity();
  CameraProducts camera_;
  bool secondUV_ = false;
  bool tangents_ = false;
  bool thirdUV_ = false;
};

// S x R x T of a scale, a rotation and a position.
common::Matrix4 MakeLocalMatrix(const common::Vec3& scale, const common::Matrix4& rotation,
                                const common::Vec3& position);

// Builds a poly object on a worker; the view takes the result once the worker ended.
class CPolyObjectLoader : public CObjectLoader<CPolyObjectLoader, CPolyObject> {
 public:
  CPolyObjectLoader() = default;
  ~CPolyObjectLoader() { Reset(); }

  bool Start(CPolyData* data, const std::string& name);
  void Reset() { ResetBuild(); }

 private:
  friend CObjectLoader;
  CPolyObject* Build();
};

}  // namespace harroengine
