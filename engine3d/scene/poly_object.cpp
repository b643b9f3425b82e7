/*
 * Turns a static model into meshes, a vertex table and device buffers, then places and draws them
 * frame by frame. Load is given no engine and so can run on a worker; BuildDeviceObjects follows
 * and either borrows the model's shared buffers or fills its own. In a frame, Update refills lost
 * buffers and computes the matrices, PrepareDraw passes those matrices and buffers to the meshes,
 * and Draw comes last. The layout flags found by Load decide both the vertex elements and what is
 * written for them, so they must not change between the two.
 */
#include "engine3d/scene/poly_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/interface.h"
#include "engine3d/engine_error.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/prefetch.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/scene/object_buffers.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

using namespace graphengine;

common::Matrix4 MakeLocalMatrix(const common::Vec3& scale, const common::Matrix4& rotation,
                                const common::Vec3& position) {
  common::Matrix4 m = common::MatrixIdentity();
  m.at(0, 0) = scale.x;
  m.at(1, 1) = scale.y;
  m.at(2, 2) = scale.z;
  // The order matters: with scale 2, no rotation and position 5, a point at x = 1 lands at 1 * 2 +
  // 5 = 7, while moving first would give (1 + 5) * 2 = 12.
  common::MultiplyMatrix4x4InPlace(m, rotation);
  common::MultiplyMatrix4x4InPlace(m, common::MatrixTranslation(position));
  return m;
}

CPolyObject::~CPolyObject() {
  Clear();
}

int32_t CPolyObject::AddRef() {
  return count_.Increment();
}

int32_t CPolyObject::Release() {
  const int32_t count = count_.Decrement();
  if (count <= 0) delete this;
  return count;
}

void CPolyObject::Clear() {
  ReleaseDeviceBuffers(indexBuffer_, vertexBuffer_);
  // Before the model goes: while the record lives, the model's address is its key.
  common::SafeRelease(shared_);
  if (data_ != nullptr) data_->Release();
  data_ = nullptr;
  vertexTable_.Clear();
  ClearMeshList(meshes_);
  ClearMeshMaterialMap(materials_);
  built_ = false;
  posed_ = false;
  secondUV_ = tangents_ = thirdUV_ = false;
}

// data_ and its reference are set only after the last step that can fail, so a failed load leaves
// no model to release. Materials or meshes made before the failure stay until the next Clear.
bool CPolyObject::Load(CPolyData* data, bool bounds, CSharedObjectRegistry& registry) {
  Clear();
  if (data == nullptr) return false;
  if (!BuildMeshMaterialMap(materials_, *data, registry)) return false;
  if (!BuildMeshList(meshes_, *data, materials_, false)) return false;
  secondUV_ = MeshListHasSecondUV(meshes_);
  // One material with a normal texture gives the whole object tangents, because its meshes share
  // one vertex buffer and thus one layout.
  tangents_ = AnyMeshMaterialHasNormalTexture(materials_);
  for (const auto& mesh : meshes_) thirdUV_ = thirdUV_ || mesh->hasThirdUV;
  if (tangents_)
    for (auto& mesh : meshes_) ComputeMeshTangents(mesh->geometry, *data);
  if (bounds) ComputeMeshBounds(meshes_, *data);
  ComputeMeshCentres(meshes_, *data);
  BuildObjectVertexTable(meshes_, vertexTable_);
  vertexTable_.ClearKeyMap();
  data->AddRef();
  data_ = data;
  return true;
}

// The elements must match what WriteVertices puts out for the same flags. With only secondUV_ set
// there are five: position, normal, diffuse and two texture coordinates. thirdUV_ adds two, a
// specular element and a third coordinate.
std::vector<int32_t> CPolyObject::GetVertexElements() const {
  std::vector<int32_t> elements{kElementPosition, kElementNormal};
  if (tangents_) elements.push_back(kElementTangent);
  elements.push_back(kElementDiffuse);
  if (thirdUV_) elements.push_back(kElementSpecular);
  elements.push_back(kElementTexCoord0);
  if (secondUV_) elements.push_back(kElementTexCoord1);
  if (thirdUV_) elements.push_back(kElementTexCoord2);
  return elements;
}

bool CPolyObject::BuildDeviceObjects(IGraphEngine* engine, CModelBufferRegistry* shared) {
  common::SafeRelease(shared_);
  if (shared != nullptr && data_ != nullptr) {
    shared_ = shared->Acquire(data_, GetVertexElements());
    if (!shared_->Empty()) {
      ReleaseDeviceBuffers(indexBuffer_, vertexBuffer_);
      vertexBuffer_ = shared_->VertexBuffer();
      indexBuffer_ = shared_->IndexBuffer();
      // These references are the object's own, besides the one on the record, because Clear
      // releases the buffers and the record separately.
      vertexBuffer_->AddRef();
      if (indexBuffer_ != nullptr) indexBuffer_->AddRef();
      built_ = true;
      return true;
    }
  }
  if (!CreateVertexBuffer(engine) || !CreateIndexBuffer(engine) || !FillVertexBuffer() ||
      !FillIndexBuffer())
    return false;
  // The record was empty, so this object's buffers become the shared ones. They then outlive the
  // object for as long as another one holds the record.
  if (shared_ != nullptr) shared_->Keep(vertexBuffer_, indexBuffer_);
  built_ = true;
  return true;
}

bool CPolyObject::CreateVertexBuffer(IGraphEngine* engine) {
  const auto count = static_cast<int32_t>(vertexTable_.Keys().size());
  if (count < 1) return true;
  return CreateObjectVertexBuffer(engine, vertexBuffer_, count, GetVertexElements(), false);
}

bool CPolyObject::CreateIndexBuffer(IGraphEngine* engine) {
  // With 65535 vertices the highest index is 65534 and 16 bits are enough; from 65536 vertices on
  // the indices are 32 bits wide.
  const bool wide = vertexTable_.Keys().size() > static_cast<size_t>(kMax16BitVertices);
  return CreateObjectIndexBuffer(engine, indexBuffer_, CountMeshListIndices(meshes_), wide);
}

bool CPolyObject::FillVertexBuffer() {
  if (vertexBuffer_ == nullptr || data_ == nullptr) return false;
  auto* out = static_cast<uint8_t*>(vertexBuffer_->Lock());
  if (out == nullptr) return false;
  vertexTable_.WriteVertices(out, SkinSourceOf(*data_), common::MatrixIdentity(), secondUV_,
                             tangents_, thirdUV_, false);
  return vertexBuffer_->Unlock();
}

bool CPolyObject::FillIndexBuffer() {
  return FillObjectIndexBuffer(indexBuffer_, meshes_);
}

bool CPolyObject::HasDeviceBuffer() const {
  return vertexBuffer_ != nullptr && vertexBuffer_->IsCreated();
}

bool CPolyObject::BindBuffers() {
  // The vertex buffer is not tested here: both callers check HasDeviceBuffer first.
  return indexBuffer_ != nullptr && indexBuffer_->Bind() && vertexBuffer_->Bind();
}

bool CPolyObject::Update(const common::Matrix4& view, const common::Matrix4& projection,
                         float elapsedMs) {
  if (!HasDeviceBuffer()) return true;
  // Scrolling comes before the early return below, so textures keep moving on an object that
  // stands still.
  UpdateMeshUVScroll(meshes_, elapsedMs);
  if (!vertexBuffer_->IsFilled() && !FillVertexBuffer()) return false;
  if (indexBuffer_ != nullptr && !indexBuffer_->IsFilled() && !FillIndexBuffer()) return false;
  // An object that kept its pose under a camera that kept its own keeps its matrices
  // and depths: most objects stand still from frame to frame.
  const Pose pose{position, scale, rotation};
  // posed_ is tested first because pose_ and camera_ hold no computed result before the first full
  // update. Values that are equal but differ in bytes, such as 0.0 and -0.0, only cost a
  // recomputation.
  if (posed_ && std::memcmp(&pose, &pose_, sizeof pose) == 0 &&
      std::memcmp(&view, &camera_.view, sizeof view) == 0 &&
      std::memcmp(&projection, &camera_.projection, sizeof projection) == 0) {
    return true;
  }
  world_ = MakeLocalMatrix(scale, rotation, position);
  camera_.view = view;
  camera_.projection = projection;
  common::Matrix4& worldView = camera_.worldView;
  worldView = world_;
  common::MultiplyMatrix4x4InPlace(worldView, view);
  camera_.worldViewProjection = worldView;
  common::MultiplyMatrix4x4InPlace(camera_.worldViewProjection, projection);
  // The position is already in world space and needs only the view, while a mesh centre is in
  // model space and needs the whole world-view product.
  viewDepth = common::TransformCoord(view, position).z;
  for (auto& mesh : meshes_) mesh->depth = common::TransformCoord(worldView, mesh->centre).z;
  pose_ = pose;
  posed_ = true;
  return true;
}

void CPolyObject::Prefetch(int step) const {
  if (step == 0) {
    PrefetchBytes(this, sizeof *this);
  } else if (step == 1) {
    PrefetchBytes(meshes_.data(), meshes_.size() * sizeof meshes_[0]);
  } else {
    for (const auto& mesh : meshes_) {
      if (mesh != nullptr) PrefetchBytes(mesh.get(), sizeof *mesh);
    }
  }
}

void CPolyObject::PrepareDraw(int32_t, int32_t, bool drawInPass2, int32_t) {
  for (auto& mesh : meshes_) {
    for (int k = 0; k < 4; ++k) {
      mesh->diffuse[k] = diffuse[k];
      mesh->ambient[k] = ambient[k];
    }
    mesh->alpha = alpha;
    mesh->textureFrame = 0;
  }
  // The settings carry pointers to this object's matrices and buffers, so they are tied to this
  // object and to the buffers it has now.
  SetMeshDrawSettings(meshes_, {tangents_, drawShadow, &world_, &camera_.worldViewProjection,
                                nullptr, indexBuffer_, vertexBuffer_, drawInPass2, &camera_});
}

bool CPolyObject::Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) {
  if (pass < 0 || pass > 7 || !HasDeviceBuffer()) return true;
  if (!ShadowPassTaken(pass, drawShadow) || !MeshListDrawsInPass(meshes_, pass)) return true;
  if (!BindBuffers()) return false;
  // Passes 6 and 7 first draw the meshes as pass 2 does, then for the pass itself; a failure in
  // the first round stops the second.
  if ((pass == 6 || pass == 7) && !DrawMeshList(meshes_, 2, context, engine)) return false;
  return DrawMeshList(meshes_, pass, context, engine);
}

bool CPolyObject::DrawShadowMap(IGraphEngine* engine, IShadowMapSplit& split) {
  // Having nothing to cast counts as success, and it is found out before the device states are
  // touched.
  if (!drawMakeShadow || !HasDeviceBuffer() || !MeshListCastsShadow(meshes_)) return true;
  SetShadowCasterStates(engine);
  if (!BindBuffers()) return false;
  return DrawMeshListShadowMap(meshes_, split, world_, nullptr, vertexBuffer_);
}

bool CPolyObject::CasterSphere(common::Vec3& centre, float& radius) const {
  return MeshListCasterSphere(meshes_, world_, scale, centre, radius);
}

bool CPolyObjectLoader::Start(CPolyData* data, const std::string& name) {
  Reset();
  return StartBuild(data, name);
}

CPolyObject* CPolyObjectLoader::Build() {
  auto* object = new CPolyObject();
  // Load takes a reference of its own on the model, so the object stays valid after the loader
  // lets go of data_.
  if (!object->Load(data_, /*bounds=*/true, *registry)) {
    object->Release();
    return nullptr;
  }
  return object;
}

}  // namespace harroengine
