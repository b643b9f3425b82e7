// The drawable of one model mesh inside a poly or motion object. The object owns
// the buffers, matrices and material copies; every frame it writes colours, alpha,
// texture frame and draw settings into its meshes, which then draw pass by pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/draw_instance.h"
#include "engine3d/draw_records.h"
#include "engine3d/motion/mpr_tracks.h"
#include "engine3d/scene/mesh_geometry.h"
#include "engine3d/scene/mesh_material.h"

class IIndexBuffer;
class ITexture;
class IVertexBuffer;

namespace harroengine {

class CPolyData;
class CPolyMesh;

// What an alpha-tested ("(sprite)") caster is cut by in the shadow map: its texture,
// read where the main pass reads it ((u, v) plus the scroll, times the scale), and the
// main pass's alpha test. What the test takes out of the picture casts nothing.
struct ShadowCutout {
  ITexture* texture = nullptr;
  float uvScale[2] = {1.0f, 1.0f};
  float uvOffset[2] = {0.0f, 0.0f};
};

// One split of the shadow map as its casters draw into it.
class IShadowMapSplit {
 public:
  // Prepares one caster draw; the palette picks the bones of a card-skinned draw, and
  // a cut-out (none: the whole caster) the texels it leaves out.
  virtual bool BeginInstance(const common::Matrix4& world, bool skinned, const CBonePose* bones,
                             const std::vector<int32_t>* palette,
                             const ShadowCutout* cutout = nullptr) = 0;
  // The blob shadow of a motion object.
  virtual bool DrawDisc(const common::Matrix4& world) = 0;

 protected:
  ~IShadowMapSplit() = default;
};

class CMesh final : public CDrawInstance {
 public:
  CMesh() = default;
  ~CMesh() override = default;
  CMesh(const CMesh&) = delete;
  CMesh& operator=(const CMesh&) = delete;

  bool Init(MeshMaterial* material1, MeshMaterial* material2, int firstIndex, const CPolyData& data,
            bool skinned, const CPolyMesh* model);
  bool Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) override;
  float GetDepth() override { return depth; }
  uint32_t Passes() override;
  bool MakeDrawRecord(DrawRecord& record) override;
  bool PassFilter(int32_t pass) const;
  uint32_t PassMask() const;  // bit p: PassFilter(p)
  bool BindBuffers();
  bool Translucent() const { return alphaBlended || alpha != 1.0f; }
  bool IsCollision() const;
  // A sprite material's mesh: the alpha test cuts it wherever it draws unblended (every
  // pass but 6 and 7, the Z map too), and where it casts into a shadow map.
  bool AlphaTested() const;

  const CPolyMesh* model = nullptr;
  std::string name;
  bool hasSecondUV = false;
  bool hasNormalTexture = false;
  bool hasThirdUV = false;
  MeshGeometry geometry;
  bool skinnedOnCard = false;
  bool lighting = true;
  bool water = false;
  bool noShadowCasting = false;
  bool environmentMapped = false;
  bool zWrite = true;
  bool alphaBlended = false;
  common::Vec3 centre{0.0f, 0.0f, 0.0f};
  float depth = 0.0f;
  bool boundsValid = false;
  common::Vec3 boundsMin{};
  common::Vec3 boundsMax{};

  // Written by the owner every frame.
  float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float alpha = 0.0f;
  int textureFrame = 0;
  bool allowNormalMapping = false;
  bool receiveShadow = false;
  const common::Matrix4* world = nullptr;
  const common::Matrix4* worldViewProjection = nullptr;
  const CameraProducts* cameraProducts = nullptr;
  const CBonePose* skinMatrices = nullptr;
  IIndexBuffer* indexBuffer = nullptr;
  IVertexBuffer* vertexBuffer = nullptr;
  MeshMaterial* material1 = nullptr;
  MeshMaterial* material2 = nullptr;
  float uvOffset[2] = {0.0f, 0.0f};
  bool drawInPass2 = false;

 private:
  bool DrawTriangles();
  void ResetBounds();
  // The texture records of stages 0 to 4 a draw in `pass` reads; the others stay.
  void TextureRecords(int32_t pass, const CSharedObject* records[5]) const;
  // Every field of a draw's parameters in `pass` but its textures.
  void FillParam(int32_t pass, CDrawParam& param) const;
};

// Everything an owner hands its meshes each frame.
struct MeshDrawSettings {
  bool allowNormalMapping = false;
  bool receiveShadow = false;
  const common::Matrix4* world = nullptr;
  const common::Matrix4* worldViewProjection = nullptr;
  const CBonePose* skinMatrices = nullptr;
  IIndexBuffer* indexBuffer = nullptr;
  IVertexBuffer* vertexBuffer = nullptr;
  bool drawInPass2 = false;
  const CameraProducts* cameraProducts = nullptr;
};

bool BuildMeshList(MeshList& meshes, const CPolyData& data, MeshMaterialMap& materials,
                   bool skinned);
void ClearMeshList(MeshList& meshes);
void DestroyMeshList(MeshList& meshes);
void SetMeshDrawSettings(MeshList& meshes, const MeshDrawSettings& settings);
// The offset advanced and wrapped into (0, 1]: 0.9 + 0.25 gives 0.15, -0.3 gives 0.7,
// and -1.0 stays 1.0.
float AdvanceUVOffset(float offset, float ms, float speed);
void UpdateMeshUVScroll(MeshList& meshes, float ms);
bool MeshListDrawsInPass(const MeshList& meshes, int32_t pass);
// Whether the mesh is drawn into the shadow map: it has triangles, is not marked as
// casting none, and is opaque.
bool MeshCastsShadow(const CMesh& mesh);
bool MeshListCastsShadow(const MeshList& meshes);
// The sphere round the bounds of the casting meshes (those with bounds) through
// `world` and its `scale`; false, with nothing written, when no mesh counts.
bool MeshListCasterSphere(const MeshList& meshes, const common::Matrix4& world,
                          const common::Vec3& scale, common::Vec3& centre, float& radius);
bool DrawMeshListShadowMap(MeshList& meshes, IShadowMapSplit& split, const common::Matrix4& world,
                           const CBonePose* skinMatrices, IVertexBuffer* vertexBuffer);
// Draw on each mesh in order; false at the first failure.
bool DrawMeshList(const MeshList& meshes, int32_t pass, CDrawContext* context,
                  IGraphEngine* engine);
void CollectMeshDrawInstances(const MeshList& meshes, std::vector<CDrawInstance*>& list);
bool MeshListHasSecondUV(const MeshList& meshes);

// A mesh list as the material animation writes it.
class MeshListMpr final : public IMprMeshList {
 public:
  explicit MeshListMpr(MeshList& meshes) : meshes_(meshes) {}
  size_t MeshCount() const override { return meshes_.size(); }
  std::string_view MeshName(size_t mesh) const override { return meshes_[mesh]->name; }
  void SetMeshDiffuse(size_t mesh, const common::Vec4& diffuse) override;
  void SetMeshAmbient(size_t mesh, const common::Vec4& ambient) override;
  void SetMeshAlpha(size_t mesh, float alpha) override { meshes_[mesh]->alpha = alpha; }
  void SetMeshTextureFrame(size_t mesh, int frame) override { meshes_[mesh]->textureFrame = frame; }

 private:
  MeshList& meshes_;
};

}  // namespace harroengine
