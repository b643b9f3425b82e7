/*
 * Turns the meshes of a model into drawables and draws them pass by pass through the shader set.
 * BuildMeshList resolves the materials and gives each mesh its stretch of one shared index buffer;
 * the owner then writes settings, colours and alpha into the meshes before they draw. PassMask
 * decides from that state which passes a mesh belongs to, and Draw turns it into device states,
 * textures and shader parameters. Opaque plain meshes can also go through MakeDrawRecord, whose
 * record is drawn later without asking the mesh again. Shadow casting takes its own path,
 * DrawMeshListShadowMap, with the caller's world matrix and vertex buffer.
 */
#include "engine3d/scene/mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine3d/draw_records.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/shader/material_shader_set.h"
#include "graphics/device/device_state_cache.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {
namespace {

// Device state codes of the graphics engine.
constexpr int32_t kColorOpTexture = 1;
constexpr int32_t kColorOpModulate = 5;
constexpr int32_t kAlphaOpDisable = 0;
constexpr int32_t kAlphaOpTexture = 1;
constexpr int32_t kAlphaOpModulate = 6;
constexpr int32_t kAlphaOpFactor = 8;
constexpr int32_t kBlendNone = 0;
constexpr int32_t kBlendAlpha = 1;
constexpr int32_t kBlendAdd = 3;
// Compared by the device's alpha test. Pass 4 cuts in the shader by kSpriteAlphaCut instead, so
// the two thresholds belong together: changing one alone makes the Z map and the picture disagree
// about a sprite's outline.
constexpr int32_t kSpriteAlphaReference = 192;
constexpr int32_t kAdditiveBlendMode = 1;
constexpr int32_t kAddBlendPassMode = 3;

// The passes that draw the full material: textures past stage 0 and mesh colours.
bool IsColourPass(int32_t pass) {
  return pass == 0 || pass == 1 || pass == 3 || pass == 6 || pass == 7;
}

ITexture* RecordTexture(const CSharedObject* record) {
  return record != nullptr ? record->GetTexture() : nullptr;
}

// A missing list, or one too short to hold entry 1, counts as switched off.
bool DebugMode1(const CDrawContext& context) {
  return context.debugModes != nullptr && context.debugModes->size() >= 2 &&
         (*context.debugModes)[1] != 0;
}

// Drops whole turns, so 2.25 gives 0.25. Below zero it counts back from 1: -1.25 truncates to -1,
// the remainder is 0.25 and the result 0.75.
float WrapUV(float value) {
  if (value >= 1.0f) return value - std::trunc(value);
  if (value < 0.0f) return 1.0f - (std::trunc(value) - value);
  return value;
}

// Material 1 of a mesh: the sub-material of a multiple node when it exists, else its
// first child, else the node.
MeshMaterial* ResolveMaterial(MeshMaterial* node, int subMaterial) {
  if (node == nullptr || !node->multiple || node->children.empty()) return node;
  // A negative index, one past the end or an empty child slot does not fail here; it falls through
  // to the first child, then to the node itself.
  if (subMaterial >= 0 && static_cast<size_t>(subMaterial) < node->children.size() &&
      node->children[static_cast<size_t>(subMaterial)] != nullptr)
    return node->children[static_cast<size_t>(subMaterial)].get();
  if (node->children[0] != nullptr) return node->children[0].get();
  return node;
}

// Null for a missing node as well as for a missing child, so BuildMeshList can chain lookups and
// leave the final check to Init.
MeshMaterial* ChildAt(const MeshMaterial* node, size_t index) {
  if (node == nullptr || index >= node->children.size()) return nullptr;
  return node->children[index].get();
}

// Uses find rather than the index operator, which would insert an empty entry for each unknown
// number.
MeshMaterial* FindNode(MeshMaterialMap& materials, int number) {
  const auto found = materials.find(number);
  return found != materials.end() ? found->second.get() : nullptr;
}

}  // namespace

// Clears the old state before the null checks, so after a failure there the mesh has no model and
// no triangles, and Draw skips it. The materials and the source are kept as plain pointers and
// must outlive the mesh. Colours, alpha, matrices and buffers are not set here; they come from the
// owner.
bool CMesh::Init(MeshMaterial* m1, MeshMaterial* m2, int firstIndex, const CPolyData& data,
                 bool skinned, const CPolyMesh* source) {
  uvOffset[0] = uvOffset[1] = 0.0f;
  ResetBounds();
  geometry.Clear();
  model = nullptr;
  name.clear();
  if (m1 == nullptr || source == nullptr) return false;
  model = source;
  name = source->name;
  material1 = m1;
  material2 = m2;
  hasSecondUV = source->has_second_uv;
  hasNormalTexture = m1->HasNormalTexture();
  hasThirdUV = source->has_third_uv;
  skinnedOnCard = skinned;
  environmentMapped = source->environment;
  water = source->water;
  lighting = source->lighting;
  noShadowCasting = source->no_make_shadow;
  zWrite = source->z_write;
  alphaBlended = source->alpha;
  return geometry.Init(*source, skinned, data, firstIndex);
}

// The box starts inside out, with its minimum at the largest float and its maximum at the most
// negative, so the first point merged in replaces both. Until boundsValid is set,
// MeshListCasterSphere passes the mesh over.
void CMesh::ResetBounds() {
  constexpr float kMax = std::numeric_limits<float>::max();
  boundsValid = false;
  boundsMin = {kMax, kMax, kMax};
  boundsMax = {-kMax, -kMax, -kMax};
}

bool CMesh::IsCollision() const {
  return model != nullptr && model->collision;
}

bool CMesh::AlphaTested() const {
  return model != nullptr && model->sprite;
}

// Every pass's filter at once: the build walk asks it of each mesh every frame.
uint32_t CMesh::PassMask() const {
  // An opaque mesh takes pass 0 or pass 1, not both. With receiveShadow and draw_shadow set it
  // gets bits 0, 3, 4 and 5, which is 57; with receiveShadow but no draw_shadow, bit 1 replaces
  // bit 0 and the mask is 58. Alpha starts at 0, so a mesh whose alpha has not been written yet
  // counts as translucent.
  const bool shadowed = receiveShadow && model != nullptr && model->draw_shadow;
  if (!Translucent()) {
    return (shadowed ? 1u << 0 : 1u << 1) | 1u << 3 | 1u << 4 | (receiveShadow ? 1u << 5 : 0u);
  }
  // Without a model the blend mode is unknown and both bits are set. With one, exactly one of
  // passes 6 and 7 is chosen.
  const bool added = model == nullptr || model->blend_mode == kAddBlendPassMode;
  const bool other = model == nullptr || model->blend_mode != kAddBlendPassMode;
  return (drawInPass2 ? 1u << 2 : 0u) | (other ? 1u << 6 : 0u) | (added ? 1u << 7 : 0u);
}

bool CMesh::PassFilter(int32_t pass) const {
  // The range test must come first, because shifting by a negative count or by 32 and more is
  // undefined.
  return pass >= 0 && pass < 8 && ((PassMask() >> pass) & 1u) != 0;
}

// Adds to PassMask the tests for which Draw would return at once, so such a mesh is not offered to
// any pass.
uint32_t CMesh::Passes() {
  if (geometry.triangles.empty() || model == nullptr) return 0;
  return PassMask();
}

bool CMesh::BindBuffers() {
  return indexBuffer != nullptr && vertexBuffer != nullptr && indexBuffer->Bind() &&
         vertexBuffer->Bind();
}

// Uses vertexBuffer unchecked and relies on both buffers being bound, so BindBuffers has to
// succeed first.
bool CMesh::DrawTriangles() {
  return vertexBuffer->DrawIndexedTriangleList(0, geometry.lowestVertex, geometry.vertexRange,
                                               geometry.firstIndex,
                                               static_cast<int32_t>(geometry.triangles.size()));
}

// Entries the pass does not need are left untouched, so the caller's array should start out null.
// In the colour passes material1 is read without a check; Draw and MakeDrawRecord test it
// beforehand.
void CMesh::TextureRecords(int32_t pass, const CSharedObject* records[5]) const {
  // The shadow projection reads no colour, but an alpha-tested mesh is cut by its
  // texture there too: what the test takes out must not hide the shadow behind it.
  if (pass != 5 || AlphaTested()) records[0] = GetMaterialTexture(material1, textureFrame);
  if (!IsColourPass(pass)) return;
  records[1] = material1->secondTexture;
  if (hasNormalTexture) records[2] = material1->normalTexture;
  records[3] = GetMaterialTexture(material2, textureFrame);
  if (material2 != nullptr) records[4] = material2->normalTexture;
}

// Needs model and material1. The bone pose and palette go in as pointers, not copies, so both must
// stay alive until the draw has been made.
void CMesh::FillParam(int32_t pass, CDrawParam& param) const {
  param.zPass = pass == 4;
  float layerScale[2] = {1.0f, 1.0f};
  if (hasThirdUV && material2 != nullptr) {
    layerScale[0] = material2->textureScale[0];
    layerScale[1] = material2->textureScale[1];
  }
  if (IsColourPass(pass)) {
    for (int k = 0; k < 4; ++k) {
      param.mulColor[k] = diffuse[k];
      param.addColor[k] = ambient[k];
    }
  }
  // Full opacity for every pass; Draw puts the mesh's own alpha in afterwards for passes 6 and 7,
  // so that assignment has to follow this call.
  param.alpha = 1.0f;
  param.skyDome = model->sky_dome;
  if (world != nullptr) param.world = *world;
  param.cameraProducts = cameraProducts;
  if (skinnedOnCard && skinMatrices != nullptr) {
    param.skinned = true;
    param.bonePose = skinMatrices;
    param.boneIndices = &geometry.palette;
  }
  param.bump = hasNormalTexture && allowNormalMapping;
  param.fixedUV = environmentMapped;
  param.parallaxScale = model->parallax_scale;
  param.reliefScale = model->relief_scale;
  // The first pair scales material1's textures, the second material2's. Without a third UV set or
  // a second material the second pair stays 1, 1.
  param.textureParams[0] = material1->textureScale[0];
  param.textureParams[1] = material1->textureScale[1];
  param.textureParams[2] = layerScale[0];
  param.textureParams[3] = layerScale[1];
  param.uvOffset[0] = uvOffset[0];
  param.uvOffset[1] = uvOffset[1];
  param.specularColor[0] = model->specular_color.x;
  param.specularColor[1] = model->specular_color.y;
  param.specularColor[2] = model->specular_color.z;
  param.specularColor[3] = model->specular_color.w;
  param.specularPower = model->specular_power;
  // The depth passes light nothing; the Z map's shader cuts what the test cuts.
  param.noLighting = !lighting || pass == 2 || pass == 4 || pass == 5;
  param.alphaCut = pass == 4 && AlphaTested() ? kSpriteAlphaCut : 0.0f;
}

namespace {

// Mesh after mesh sets the same clamps, colour op and draw states: one check while
// none of them changed (the key names the values; 0: no key, always sent).
uint32_t HeldStateKey(int32_t pass, bool zWrite) {
  // The leading 1 keeps a real key from being 0. With depth writing on, passes 0, 1, 3 and 4 share
  // key 3 because they send the same states, pass 5 gives 4 and pass 2 gives 7. A state that comes
  // to depend on something else needs its own bit here, or a mesh would draw with its neighbour's
  // setting.
  return 1u + (pass == 5 ? 1u : 0u) + (zWrite ? 2u : 0u) + (pass == 2 ? 4u : 0u);
}

// An opaque draw's states: no blending or alpha test, whatever the drawing before it
// left. Pass 2 lays depth alone.
DrawStates OpaqueDrawStates(int32_t pass, bool zWrite) {
  DrawStates states;
  states.zWrite = zWrite;
  states.colorWrite = pass != 2;
  return states;
}

void SendSurfaceStates(IGraphEngine* engine, int32_t pass, CDrawContext& context) {
  engine->SetTextureClamp(0, false);
  if (pass != 5) {
    for (int32_t stage = 1; stage <= 4; ++stage) engine->SetTextureClamp(stage, false);
    // The scene's filter, not whatever the draw before left: else a frame's textures
    // would sample by what was drawn before them.
    SetSamplerFilterMode(context, engine, context.textureFilterMode);
  } else {
    // The shadow maps on stages 2 to 4 keep their point sampling: only the cut-out's
    // texture on stage 0 is read as the main pass reads it.
    const CRenderConfig& config = context.renderConfig;
    engine->SetTextureFilter(0,
                             ClampFilterMode(context.textureFilterMode, config.anisotropySupported,
                                             config.maxAnisotropy),
                             true);
  }
  engine->SetColorOp(0, pass == 5 ? kColorOpTexture : kColorOpModulate);
}

// A recorded draw in pass 0 or 1: what CMesh::Draw does there for an opaque mesh
// that is neither a sprite nor a collision mesh, from the record alone.
bool DrawRecordedMesh(DrawRecord& record, int32_t pass, CDrawContext& context,
                      IGraphEngine* engine) {
  if (engine == nullptr || context.renderConfig.renderMode < 2) return true;
  if (!record.indexBuffer->Bind() || !record.vertexBuffer->Bind()) return false;
  CDrawParam& param = record.param;
  // Textures are looked up at draw time, not when the record is made. A missing stage 0 texture
  // skips the draw and still returns true, since false stands for a failure.
  param.texture = RecordTexture(record.textures[0]);
  if (param.texture == nullptr) return true;
  param.stage1Texture = RecordTexture(record.textures[1]);
  param.stage2Texture = RecordTexture(record.textures[2]);
  param.stage3Texture = RecordTexture(record.textures[3]);
  param.stage4Texture = RecordTexture(record.textures[4]);
  // FillParam left this pointing at the owner's products. The record carries its own copy of the
  // values, and aiming at it only now keeps the pointer right even if the record has been moved
  // since it was made.
  if (param.cameraProducts != nullptr) param.cameraProducts = &record.products;
  graphengine::CDeviceStateCache* stateCache = context.stateCache;
  const uint32_t stateKey = stateCache == nullptr ? 0 : HeldStateKey(pass, record.zWrite);
  const bool statesHeld = stateKey != 0 && stateCache->StatesHeld(stateKey);
  if (!statesHeld) {
    SendSurfaceStates(engine, pass, context);
    SetDrawStates(engine, OpaqueDrawStates(pass, record.zWrite));
    if (stateKey != 0) stateCache->HoldStates(stateKey);
  }
  CShaderSet* shaders = context.renderConfig.shaderSet.get();
  const CWorldCull cull(engine, &param.world);
  return shaders != nullptr && shaders->Begin(param, context, context.renderConfig) &&
         record.vertexBuffer->DrawIndexedTriangleList(0, record.lowestVertex, record.vertexRange,
                                                      record.firstIndex, record.triangleCount);
}

}  // namespace

// Refuses, with nothing written, a mesh that needs more than the plain opaque path: sprites need
// the alpha test and collision meshes the wireframe and debug switch. Translucency is not tested,
// and DrawRecordedMesh sends only opaque states, so a record suits passes 0 and 1 alone.
bool CMesh::MakeDrawRecord(DrawRecord& record) {
  if (geometry.triangles.empty() || model == nullptr || material1 == nullptr || IsCollision() ||
      model->sprite || indexBuffer == nullptr || vertexBuffer == nullptr) {
    return false;
  }
  record.draw = &DrawRecordedMesh;
  // Pass 0 stands for pass 1 too: FillParam and TextureRecords treat both alike, so one record
  // serves either. The record borrows buffers, texture records and bone palette, which must
  // outlive it.
  FillParam(0, record.param);
  if (cameraProducts != nullptr) record.products = *cameraProducts;
  TextureRecords(0, record.textures);
  record.indexBuffer = indexBuffer;
  record.vertexBuffer = vertexBuffer;
  record.lowestVertex = geometry.lowestVertex;
  record.vertexRange = geometry.vertexRange;
  record.firstIndex = geometry.firstIndex;
  record.triangleCount = static_cast<int32_t>(geometry.triangles.size());
  record.zWrite = zWrite;
  return true;
}

// True also covers a mesh that was skipped; false means binding, the shader set or the draw call
// failed, and it makes DrawMeshList stop.
bool CMesh::Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) {
  if (geometry.triangles.empty() || model == nullptr || !PassFilter(pass)) return true;
  // Below render mode 2 there are no material shaders: the mesh is left out, and the
  // view keeps drawing.
  if (context == nullptr || engine == nullptr || context->renderConfig.renderMode < 2) return true;
  const bool collision = IsCollision();
  if (collision && !DebugMode1(*context)) return true;
  if (material1 == nullptr) return true;
  if (vertexBuffer == nullptr || !BindBuffers()) return false;

  const CSharedObject* records[5] = {};
  TextureRecords(pass, records);
  CDrawParam param;
  param.texture = RecordTexture(records[0]);
  // Passes that read stage 0 skip the mesh while its texture is missing. A shadow projection of a
  // mesh that is not a sprite reads none and goes on.
  if ((pass != 5 || AlphaTested()) && param.texture == nullptr) return true;
  param.stage1Texture = RecordTexture(records[1]);
  param.stage2Texture = RecordTexture(records[2]);
  param.stage3Texture = RecordTexture(records[3]);
  param.stage4Texture = RecordTexture(records[4]);

  const bool blendPass = pass == 6 || pass == 7;
  // Not the Z map, which the shader cuts itself (alphaCut): a game's shader that
  // writes no alpha there still leaves its depth.
  const bool spriteTest = !blendPass && pass != 4 && AlphaTested();
  graphengine::CDeviceStateCache* stateCache = context->stateCache;
  // Blended, alpha-tested and wireframe draws use states the key does not describe. Key 0 makes
  // them send everything each time and keeps them from being recorded as held.
  const uint32_t stateKey = blendPass || spriteTest || collision || stateCache == nullptr
                                ? 0
                                : HeldStateKey(pass, zWrite);
  const bool statesHeld = stateKey != 0 && stateCache->StatesHeld(stateKey);
  if (!statesHeld) {
    SendSurfaceStates(engine, pass, *context);
    // Blended draws test depth without writing it, whatever the mesh's own zWrite says, so that
    // one translucent surface does not hide another drawn after it.
    DrawStates states = OpaqueDrawStates(pass, blendPass ? false : zWrite);
    if (blendPass) {
      states.blendMode = model->blend_mode == kAdditiveBlendMode ? kBlendAdd : kBlendAlpha;
    } else if (spriteTest) {
      states.alphaReference = kSpriteAlphaReference;
    }
    states.wireframe = collision;
    SetDrawStates(engine, states);
  }

  FillParam(pass, param);
  if (blendPass) {
    engine->SetAlphaOp(0, kAlphaOpModulate);
    if (alpha != 1.0f) {
      engine->SetAlphaOp(1, kAlphaOpFactor);
      // The factor's alpha sits in the top byte: 0.5 becomes 127.5, is cut to 127 and gives
      // 0x7F000000. Alpha should lie in 0 to 1, since the shift drops anything above eight bits.
      const auto byte = static_cast<uint32_t>(static_cast<int32_t>(alpha * 255.0f));
      engine->SetTextureFactor(byte << 24);
    }
    param.alpha = alpha;
  } else if (spriteTest) {
    engine->SetAlphaOp(0, kAlphaOpTexture);
  }
  if (stateKey != 0 && !statesHeld) stateCache->HoldStates(stateKey);

  CShaderSet* shaders = context->renderConfig.shaderSet.get();
  if (shaders == nullptr) return false;
  // A named local, so it lives through both the shader setup and the draw call; a temporary would
  // end before either.
  const CWorldCull cull(engine, world);
  const bool begun = pass == 5
                         ? shaders->BeginShadowMap(receiveShadow, skinnedOnCard, param, *context)
                         : shaders->Begin(param, *context, context->renderConfig);
  if (!begun || !DrawTriangles()) return false;

  // Puts back what this draw changed beyond the opaque states, so that the next drawing does not
  // inherit its blending, alpha ops or texture factor.
  if (blendPass || spriteTest) {
    engine->SetBlendMode(kBlendNone);
    engine->SetAlphaOp(0, kAlphaOpTexture);
    engine->SetAlphaOp(1, kAlphaOpDisable);
    engine->SetTextureFactor(0xFFFFFFFFu);
  }
  if (spriteTest) engine->SetAlphaTest(false, 0);
  if (pass == 2) engine->SetColorWriteEnable(true);
  if (collision) engine->SetWireframe(false);
  return true;
}

// Meshes are laid end to end in the index buffer, so their order must match the one in which the
// buffer is filled. Sources without triangles are dropped and take no room. A missing material
// makes Init fail and ends the build with false, leaving the meshes made so far in the list.
bool BuildMeshList(MeshList& meshes, const CPolyData& data, MeshMaterialMap& materials,
                   bool skinned) {
  ClearMeshList(meshes);
  int firstIndex = 0;
  for (const auto& source : data.Meshes()) {
    if (source == nullptr) return false;
    if (source->triangles.empty()) continue;
    MeshMaterial* m1 =
        ResolveMaterial(FindNode(materials, source->material_index), source->sub_material_index);
    MeshMaterial* m2 = nullptr;
    // A third UV set means two material layers, taken from children 0 and 1. If the resolved
    // material is itself a multiple node, its own children are the layers; if it is a single one,
    // they come from the node of material_index, and the sub-material index plays no part.
    if (source->has_third_uv) {
      if (m1 == nullptr || m1->multiple) {
        MeshMaterial* node = m1;
        m1 = node != nullptr && !node->children.empty() ? ChildAt(node, 0) : node;
        m2 = ChildAt(node, 1);
      } else {
        const MeshMaterial* node = FindNode(materials, source->material_index);
        m1 = ChildAt(node, 0);
        m2 = ChildAt(node, 1);
      }
    }
    auto mesh = std::make_unique<CMesh>();
    if (!mesh->Init(m1, m2, firstIndex, data, skinned, source.get())) return false;
    // Three indices per triangle: meshes of 10 and 4 triangles start at 0 and 30, and a third
    // would start at 42. The count comes from the built geometry, the same one the draw calls use.
    firstIndex += 3 * static_cast<int>(mesh->geometry.triangles.size());
    meshes.push_back(std::move(mesh));
  }
  return true;
}

void ClearMeshList(MeshList& meshes) {
  meshes.clear();
}

// Unlike ClearMeshList, this also asks the vector to give back its storage. Both destroy the
// meshes, so pointers handed out by CollectMeshDrawInstances are dead afterwards.
void DestroyMeshList(MeshList& meshes) {
  meshes.clear();
  meshes.shrink_to_fit();
}

// Hands over pointers, not copies: matrices, products, bone pose and buffers must stay valid until
// the meshes have drawn.
void SetMeshDrawSettings(MeshList& meshes, const MeshDrawSettings& settings) {
  for (auto& mesh : meshes) {
    mesh->allowNormalMapping = settings.allowNormalMapping;
    mesh->receiveShadow = settings.receiveShadow;
    mesh->world = settings.world;
    mesh->worldViewProjection = settings.worldViewProjection;
    mesh->cameraProducts = settings.cameraProducts;
    mesh->skinMatrices = settings.skinMatrices;
    mesh->indexBuffer = settings.indexBuffer;
    mesh->vertexBuffer = settings.vertexBuffer;
    mesh->drawInPass2 = settings.drawInPass2;
  }
}

// Speed is in texture widths per second and time in milliseconds: from 0.2, 250 ms at speed 2 add
// 0.5 and give 0.7. Wrapping at each step keeps the offset small, where a float is still fine
// enough for smooth scrolling.
float AdvanceUVOffset(float offset, float ms, float speed) {
  return WrapUV(offset + ms * speed / 1000.0f);
}

void UpdateMeshUVScroll(MeshList& meshes, float ms) {
  for (auto& mesh : meshes) {
    if (mesh->model == nullptr) continue;
    if (mesh->model->uv_scroll_u != 0.0f)
      mesh->uvOffset[0] = AdvanceUVOffset(mesh->uvOffset[0], ms, mesh->model->uv_scroll_u);
    if (mesh->model->uv_scroll_v != 0.0f)
      mesh->uvOffset[1] = AdvanceUVOffset(mesh->uvOffset[1], ms, mesh->model->uv_scroll_v);
  }
}

bool MeshListDrawsInPass(const MeshList& meshes, int32_t pass) {
  for (const auto& mesh : meshes)
    if (mesh->PassFilter(pass)) return true;
  return false;
}

bool MeshCastsShadow(const CMesh& mesh) {
  return !mesh.geometry.triangles.empty() && !mesh.noShadowCasting && !mesh.Translucent();
}

bool MeshListCastsShadow(const MeshList& meshes) {
  for (const auto& mesh : meshes)
    if (MeshCastsShadow(*mesh)) return true;
  return false;
}

bool MeshListCasterSphere(const MeshList& meshes, const common::Matrix4& world,
                          const common::Vec3& scale, common::Vec3& centre, float& radius) {
  bool any = false;
  common::Vec3 lo{}, hi{};
  for (const auto& mesh : meshes) {
    if (!mesh->boundsValid || !MeshCastsShadow(*mesh)) continue;
    const common::Vec3& a = mesh->boundsMin;
    const common::Vec3& b = mesh->boundsMax;
    // The first counted mesh sets the box outright; merging it with the zeroed start values would
    // pull the origin in.
    lo = any ? common::Vec3{std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)} : a;
    hi = any ? common::Vec3{std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)} : b;
    any = true;
  }
  if (!any) return false;
  const common::Vec3 half{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
  centre = common::TransformCoord(world, {lo.x + half.x, lo.y + half.y, lo.z + half.z});
  // The rotation keeps lengths; an uneven scale stretches the box by at most its largest.
  const float stretch = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
  // Half the box's diagonal times the largest scale. A box of 2 by 4 by 4 has halves 1, 2, 2 and a
  // diagonal half of 3; with scale 1, -2, 1 the radius is 6. The absolute values keep a mirrored
  // object from giving a negative radius.
  radius = std::sqrt(common::DotProduct3(half, half)) * stretch;
  return true;
}

// Binds neither the index nor the vertex buffer itself. Meshes that cast nothing are passed over,
// so a list without casters returns true even with no vertex buffer.
bool DrawMeshListShadowMap(MeshList& meshes, IShadowMapSplit& split, const common::Matrix4& world,
                           const CBonePose* skinMatrices, IVertexBuffer* vertexBuffer) {
  for (auto& mesh : meshes) {
    if (!MeshCastsShadow(*mesh)) continue;
    ShadowCutout cutout;
    if (mesh->AlphaTested()) {
      // Cut as the main pass cuts it; without its texture yet it draws nowhere.
      if (mesh->material1 == nullptr) continue;
      cutout.texture = RecordTexture(GetMaterialTexture(mesh->material1, mesh->textureFrame));
      if (cutout.texture == nullptr) continue;
      cutout.uvScale[0] = mesh->material1->textureScale[0];
      cutout.uvScale[1] = mesh->material1->textureScale[1];
      cutout.uvOffset[0] = mesh->uvOffset[0];
      cutout.uvOffset[1] = mesh->uvOffset[1];
    }
    // The cut-out is a local of this turn of the loop, so its address is good only until the mesh
    // has been drawn.
    if (!split.BeginInstance(world, mesh->skinnedOnCard, skinMatrices, &mesh->geometry.palette,
                             mesh->AlphaTested() ? &cutout : nullptr))
      return false;
    const MeshGeometry& g = mesh->geometry;
    if (vertexBuffer == nullptr ||
        !vertexBuffer->DrawIndexedTriangleList(0, g.lowestVertex, g.vertexRange, g.firstIndex,
                                               static_cast<int32_t>(g.triangles.size())))
      return false;
  }
  return true;
}

bool DrawMeshList(const MeshList& meshes, int32_t pass, CDrawContext* context,
                  IGraphEngine* engine) {
  for (const auto& mesh : meshes)
    if (!mesh->Draw(pass, context, engine)) return false;
  return true;
}

// Appends without clearing, so several objects can share one list. The list does not own the
// meshes.
void CollectMeshDrawInstances(const MeshList& meshes, std::vector<CDrawInstance*>& list) {
  for (const auto& mesh : meshes)
    if (!mesh->geometry.triangles.empty()) list.push_back(mesh.get());
}

bool MeshListHasSecondUV(const MeshList& meshes) {
  for (const auto& mesh : meshes)
    if (mesh->hasSecondUV) return true;
  return false;
}

// The index is not checked and must be below MeshCount. The values reach the shader as mulColor
// through FillParam, in the colour passes only.
void MeshListMpr::SetMeshDiffuse(size_t mesh, const common::Vec4& value) {
  float* d = meshes_[mesh]->diffuse;
  d[0] = value.x, d[1] = value.y, d[2] = value.z, d[3] = value.w;
}

void MeshListMpr::SetMeshAmbient(size_t mesh, const common::Vec4& value) {
  float* a = meshes_[mesh]->ambient;
  a[0] = value.x, a[1] = value.y, a[2] = value.z, a[3] = value.w;
}

}  // namespace harroengine
