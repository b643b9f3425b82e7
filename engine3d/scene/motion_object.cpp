/*
 * Holds one skinned model's drawable state and carries it from model data to the screen. Load
 * builds materials, meshes and the vertex table without a device; CreateDeviceObjects then makes
 * and fills the buffers. Each frame Update must come before drawing: it skins the vertices or
 * refreshes the matrices for the card, then sets the world matrix, depth and shadow sphere.
 * PrepareDraw hands the meshes pointers to that state, and Draw and DrawShadowMap submit them pass
 * by pass.
 */
#include "engine3d/scene/motion_object.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine3d/model/poly_data.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/scene/object_buffers.h"
#include "engine3d/scene/poly_object.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

using namespace graphengine;

// Mind the axes: angles.x turns about Y and angles.y about X. Matrices multiply left to right, so
// scale acts first and the translation is neither scaled nor turned.
common::Matrix4 MakeWorldMatrix(const common::Vec3& scale, const common::Vec3& angles,
                                const common::Vec3& position) {
  common::Matrix4 rotation = common::MatrixRotationY(angles.x);
  common::MultiplyMatrix4x4InPlace(rotation, common::MatrixRotationX(angles.y));
  common::MultiplyMatrix4x4InPlace(rotation, common::MatrixRotationZ(angles.z));
  return MakeLocalMatrix(scale, rotation, position);
}

CMotionObject::~CMotionObject() {
  Unload();
}

int32_t CMotionObject::AddRef() {
  return count_.Increment();
}

// The count is held in a local because the object may be gone by the time it is returned.
int32_t CMotionObject::Release() {
  const int32_t count = count_.Decrement();
  if (count <= 0) delete this;
  return count;
}

// Also clears bindMatrices, and Load begins with this call, so the bind matrices have to be set
// after Load. Nulling data_ lets the destructor run this again without releasing the model twice.
void CMotionObject::Unload() {
  normalLines_.Release();
  ReleaseDeviceBuffers(indexBuffer_, vertexBuffer_);
  skinnedOnCard_ = secondUV_ = ready_ = false;
  skinningMode_ = -1;
  vertexTable_.Clear();
  skinMatrices_.Write([](std::vector<common::Matrix4>& m) { m.clear(); });
  bindMatrices.clear();
  ClearMeshList(meshes_);
  ClearMeshMaterialMap(materials_);
  sphere_ = {};
  debugNormals_ = false;
  if (data_ != nullptr) data_->Release();
  data_ = nullptr;
}

// The model is counted only once everything is built, so a failed load leaves data_ null. The
// caller must hold its own reference throughout, even when passing the model already loaded,
// because Unload gives up this object's count first.
bool CMotionObject::Load(CPolyData* data, int32_t skinningMode, bool bounds, bool debugNormals,
                         CSharedObjectRegistry& registry) {
  Unload();
  if (data == nullptr) return false;
  skinnedOnCard_ = skinningMode == kSkinOnCard;
  if (!BuildMeshMaterialMap(materials_, *data, registry)) return false;
  if (!BuildMeshList(meshes_, *data, materials_, skinnedOnCard_)) return false;
  if (bounds) ComputeMeshBounds(meshes_, *data);
  BuildObjectVertexTable(meshes_, vertexTable_);
  // Every corner has its vertex number by now. The key list itself is still needed:
  // CreateDeviceObjects takes the vertex count from it.
  vertexTable_.ClearKeyMap();
  boneCount_ = static_cast<int>(data->Bones().size());
  // One more than the model's bones: the identity that corners without bones are
  // skinned by on the card (IdentityBoneIndex); it never moves.
  skinMatrices_.Write([this](std::vector<common::Matrix4>& m) {
    m.assign(static_cast<size_t>(boneCount_) + 1, common::MatrixIdentity());
  });
  if (boneCount_ == 0) {
    // Nothing moves a model without bones: its caster sphere is its meshes' box.
    ComputeMeshBounds(meshes_, *data);
  }
  secondUV_ = MeshListHasSecondUV(meshes_);
  normalTextures_ = AnyMeshMaterialHasNormalTexture(materials_);
  data->AddRef();
  data_ = data;
  skinningMode_ = skinningMode;
  debugNormals_ = debugNormals;
  return true;
}

bool CMotionObject::CreateDeviceObjects(IGraphEngine* engine) {
  const auto count = static_cast<int32_t>(vertexTable_.Keys().size());
  if (count >= 1) {
    // The element list must agree with what FillVertexBuffer writes; both follow secondUV_ and
    // skinnedOnCard_, so a change to one needs the same change in the other.
    std::vector<int32_t> elements{kElementPosition, kElementNormal, kElementDiffuse,
                                  kElementTexCoord0};
    if (secondUV_) elements.push_back(kElementTexCoord1);
    if (skinnedOnCard_) {
      elements.push_back(kElementBlendIndices);
      elements.push_back(kElementBlendWeights);
    }
    if (!CreateObjectVertexBuffer(engine, vertexBuffer_, count, elements, !skinnedOnCard_))
      return false;
  }
  // Past 65535 vertices 16-bit indices would wrap onto the wrong vertices.
  const bool wide = count > kMax16BitVertices;
  if (!CreateObjectIndexBuffer(engine, indexBuffer_, CountMeshListIndices(meshes_), wide) ||
      !FillVertexBuffer() || !FillIndexBuffer())
    return false;
  if (debugNormals_ && !normalLines_.Prepare(vertexTable_, engine)) return false;
  // Set last, so an object whose creation failed part way does not report itself ready.
  ready_ = true;
  return true;
}

// Writes the vertices with an identity matrix, that is, in the bind pose. Update calls it again
// whenever the buffer reports that it is not filled and the CPU is not skinning that frame.
bool CMotionObject::FillVertexBuffer() {
  if (vertexBuffer_ == nullptr || data_ == nullptr) return false;
  auto* out = static_cast<uint8_t*>(vertexBuffer_->Lock());
  if (out == nullptr) return false;
  vertexTable_.WriteVertices(out, SkinSourceOf(*data_), common::MatrixIdentity(), secondUV_, false,
                             false, skinnedOnCard_);
  return vertexBuffer_->Unlock();
}

bool CMotionObject::FillIndexBuffer() {
  return FillObjectIndexBuffer(indexBuffer_, meshes_);
}

bool CMotionObject::HasDeviceBuffer() const {
  return vertexBuffer_ != nullptr && vertexBuffer_->IsCreated();
}

// Checks only the index buffer for null; callers must have passed HasDeviceBuffer first, as Draw
// and DrawShadowMap do.
bool CMotionObject::BindBuffers() {
  return indexBuffer_ != nullptr && indexBuffer_->Bind() && vertexBuffer_->Bind();
}

void CMotionObject::UpdateSkinMatrices(const std::vector<common::Matrix4>& bones) {
  skinMatrices_.Write([&](std::vector<common::Matrix4>& skin) {
    const auto count = static_cast<size_t>(boneCount_);  // the identity after them stays
    // Update has already matched the bone count, so from there a mismatch means bindMatrices was
    // not set for this model; identity matrices then show the bind pose.
    const bool matched = bones.size() == count && bindMatrices.size() == count;
    for (size_t i = 0; i < count; ++i) {
      if (!matched) {
        skin[i] = common::MatrixIdentity();
        continue;
      }
      // The bind matrix acts first and the bone's current matrix second. A bind shift of -5 in x
      // and a bone shift of 8 move the vertex by 3.
      skin[i] = bindMatrices[i];
      common::MultiplyMatrix4x4InPlace(skin[i], bones[i]);
    }
  });
}

bool CMotionObject::SkinVertices() {
  auto* out = static_cast<uint8_t*>(vertexBuffer_->Lock());
  if (out == nullptr) return false;
  const SkinSource source = SkinSourceOf(*data_);
  // A pool with a single worker gains nothing over the calling thread, so that case takes the
  // plain path too.
  if (skinningMode_ == kSkinOnPool && vertexTable_.WorkerCount() > 1) {
    if (!vertexTable_.SkinThreaded(out, source, skinMatrices_.Matrices(), secondUV_)) {
      // The buffer must not stay locked after a failure.
      vertexBuffer_->Unlock();
      return false;
    }
  } else {
    vertexTable_.Skin(out, source, skinMatrices_.Matrices(), secondUV_);
  }
  return vertexBuffer_->Unlock();
}

// Fits a box round the bone origins in world space and takes the sphere through its corners, so
// world_ must already be this frame's. A box of 6 by 8 by 0 has half sizes 3, 4 and 0 and gives
// radius 5; boneRadius is added for the skin that lies beyond the joints.
void CMotionObject::UpdateBoneSphere(const std::vector<common::Matrix4>& bones, float boneRadius) {
  sphere_ = {};
  if (bones.empty()) {
    // A model without bones stands in its bind pose: the sphere round its casting
    // meshes, as a static model's. No casting mesh leaves the zero sphere, which
    // keeps the shadow fitting finite.
    if (boneCount_ == 0)
      MeshListCasterSphere(meshes_, world_, scale, sphere_.centre, sphere_.radius);
    return;
  }
  constexpr float kMax = std::numeric_limits<float>::max();
  common::Vec3 low{kMax, kMax, kMax};
  common::Vec3 high{-kMax, -kMax, -kMax};
  for (const common::Matrix4& bone : bones) {
    common::Matrix4 m = bone;
    common::MultiplyMatrix4x4InPlace(m, world_);
    const common::Vec3 p = common::TransformCoord(m, {0.0f, 0.0f, 0.0f});
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  const common::Vec3 half{(high.x - low.x) * 0.5f, (high.y - low.y) * 0.5f,
                          (high.z - low.z) * 0.5f};
  sphere_.centre = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
  sphere_.radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z) + boneRadius;
}

bool CMotionObject::Update(const std::vector<common::Matrix4>& bones, const common::Matrix4& view,
                           const common::Matrix4& projection, float elapsedMs, float boneRadius) {
  // Having nothing to update is not a failure.
  if (!HasDeviceBuffer()) return true;
  UpdateMeshUVScroll(meshes_, elapsedMs);
  // With the wrong number of bones the skin matrices keep their last values and the vertex buffer
  // keeps its contents; it gets the bind pose only if it is not filled.
  const bool bonesOk = static_cast<int>(bones.size()) == boneCount_;
  if (bonesOk) UpdateSkinMatrices(bones);
  if (bonesOk && !skinnedOnCard_) {
    if (!SkinVertices()) return false;
  } else if (!vertexBuffer_->IsFilled() && !FillVertexBuffer()) {
    return false;
  }
  if (indexBuffer_ != nullptr && !indexBuffer_->IsFilled() && !FillIndexBuffer()) return false;
  // Comes before the sphere, which carries the bones through world_.
  world_ = MakeWorldMatrix(scale, angles, position);
  worldViewProjection_ = world_;
  common::MultiplyMatrix4x4InPlace(worldViewProjection_, view);
  common::MultiplyMatrix4x4InPlace(worldViewProjection_, projection);
  // Depth is the object's z in view space, taken at its position and not at its nearest point.
  depth = common::TransformCoord(view, position).z;
  if (drawMakeShadow)
    UpdateBoneSphere(bones, boneRadius);
  else
    sphere_ = {};
  // The normal lines follow the skin matrices, so they are rebuilt only when those were updated
  // this frame.
  if (debugNormals_ && bonesOk &&
      !normalLines_.BuildNormalLines(vertexTable_, SkinSourceOf(*data_), skinMatrices_.Matrices()))
    return false;
  return true;
}

// The matrices go in by address, while the buffers go in as the pointers held now, so a call
// before CreateDeviceObjects on a newly loaded object would pass null buffers. The three mode
// arguments are ignored.
void CMotionObject::PrepareDraw(int32_t, int32_t, int32_t) {
  SetMeshDrawSettings(meshes_, {normalTextures_, drawShadow, &world_, &worldViewProjection_,
                                &skinMatrices_, indexBuffer_, vertexBuffer_, true});
}

// Returns true when there is nothing to draw in the pass and false only when drawing fails.
bool CMotionObject::Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) {
  if (pass < 0 || pass > 7 || !HasDeviceBuffer()) return true;
  if (!ShadowPassTaken(pass, drawShadow) || !MeshListDrawsInPass(meshes_, pass)) return true;
  if (engine == nullptr) return false;
  engine->SetTextureClamp(0, false);
  // Pass 5 sets the clamp of stage 0 alone; the others set stages 0 to 4.
  if (pass != 5)
    for (int32_t stage = 1; stage <= 4; ++stage) engine->SetTextureClamp(stage, false);
  engine->SetBlendMode(0);
  engine->SetAlphaOp(0, 1);
  if (!BindBuffers() || !DrawMeshList(meshes_, pass, context, engine)) return false;
  // Normal lines are drawn in pass 1 only, so they appear once however many passes run.
  if (!debugNormals_ || pass != 1) return true;
  return context != nullptr && DrawDebugLineBuffer(engine, normalLines_, *context, world_);
}

bool CMotionObject::DrawShadowMap(IGraphEngine* engine, IShadowMapSplit& split, int32_t type) {
  if (!drawMakeShadow || !HasDeviceBuffer() || !MeshListCastsShadow(meshes_)) return true;
  SetShadowCasterStates(engine);
  if (type <= 2) {
    common::Matrix4 disc = common::MatrixIdentity();
    // The disc is halved first and then raised by a full unit, before the object's own matrix
    // applies: the point (1,0,0) goes to (0.5,1,0). In the opposite order the lift would be halved
    // as well.
    disc.at(0, 0) = disc.at(1, 1) = disc.at(2, 2) = 0.5f;
    common::MultiplyMatrix4x4InPlace(disc, common::MatrixTranslation({0.0f, 1.0f, 0.0f}));
    common::MultiplyMatrix4x4InPlace(disc, world_);
    return split.DrawDisc(disc);
  }
  if (!BindBuffers()) return false;
  return DrawMeshListShadowMap(meshes_, split, world_, &skinMatrices_, vertexBuffer_);
}

// Reset wipes skinningMode_, so it has to run before the new settings are stored, and StartBuild
// comes last because Build reads them.
bool MotionObjectLoader::Start(CPolyData* data, const std::string& name, int32_t skinningMode,
                               bool debugNormals) {
  Reset();
  skinningMode_ = skinningMode;
  debugNormals_ = debugNormals;
  return StartBuild(data, name);
}

// Loads without asking for bounds, so only a boneless model gets them here. The result has no
// device buffers until CreateDeviceObjects is called on it.
CMotionObject* MotionObjectLoader::Build() {
  auto* object = new CMotionObject();
  if (!object->Load(data_, skinningMode_, false, debugNormals_, *registry)) {
    // The destructor is private, so a failed object is disposed of through its count.
    object->Release();
    return nullptr;
  }
  return object;
}

void MotionObjectLoader::Reset() {
  ResetBuild();
  skinningMode_ = -1;
}

}  // namespace harroengine
