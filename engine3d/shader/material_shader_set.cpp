#include "engine3d/shader/material_shader_set.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/light_param_list.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/skeleton/pose.h"
#include "engine3d/vector_helpers.h"

namespace harroengine {

using common::Matrix4;

void ShaderSetDelete::operator()(CShaderSet* set) const {
  delete set;
}

IVertexShader* CManagerShaderSource::GetVertexShader(uint32_t key) {
  return manager_ != nullptr ? manager_->GetVertexShader(key) : nullptr;
}

IPixelShader* CManagerShaderSource::GetPixelShader(uint32_t key) {
  return manager_ != nullptr ? manager_->GetPixelShader(key) : nullptr;
}

// ORDER: bit positions of the material key.
uint32_t MakeMaterialVertexShaderKey(const MaterialKeyFields& f) {
  return f.environment | f.vertexOperation << 1 | f.debugMode << 2 | f.texture << 4 |
         f.textureLapping << 5 | f.lighting << 7 | f.z << 9 | f.lightMap << 12 | f.fog << 13 |
         f.skyDome << 15 | f.shadowReceive << 16 | f.bump << 17 | f.shadowMode << 20 |
         f.shaderModel3 << 24 | f.fullPrecision << 25 |
         static_cast<uint32_t>(kShaderFamilyMaterial) << kShaderFamilyShift | f.specular << 30;
}

uint32_t MakeMaterialPixelShaderKey(const MaterialKeyFields& fields) {
  return MakeMaterialVertexShaderKey(fields) | kShaderKeyPixel;
}

MaterialKeyFields SelectMaterialFields(const MaterialRequest& r, const CDrawContext& context) {
  const bool lit = r.lighting && !r.skyDome;
  const bool textured = r.textured && !r.skyDome;
  MaterialKeyFields f;
  f.lighting = lit;
  f.texture = textured;
  f.textureLapping = r.stage3 ? (r.stage4 ? 2 : 1) : (r.stage4 ? 3 : 0);
  f.environment = r.environment && textured;
  f.fog = lit ? static_cast<uint32_t>(context.fog) : 0;
  f.specular = lit ? static_cast<uint32_t>(r.specular) : 0;
  // A shadow receiver's variant has no room for bump mapping.
  f.bump = lit && !r.shadowReceive ? static_cast<uint32_t>(r.bump) : 0;
  f.shadowReceive = r.shadowReceive;
  f.lightMap = static_cast<uint32_t>(r.lightMap);
  f.vertexOperation = r.vertexOperation;
  f.z = r.z;
  f.skyDome = r.skyDome;
  f.shadowMode = static_cast<uint32_t>(r.shadowMode);
  f.shaderModel3 = r.shaderModel == 30;
  f.fullPrecision = static_cast<uint32_t>(context.shaderPrecisionMode);
  f.debugMode = static_cast<uint32_t>(context.shaderDebugMode);
  if (context.shaderDebugMode == 2) f.bump = f.texture = 0;
  if (context.shaderDebugMode == 2 || context.shaderDebugMode == 3)
    f.environment = f.shadowReceive = f.lightMap = f.fog = 0;
  return f;
}

bool MakeMainPassRequest(const CDrawParam& param, const CDrawContext& context,
                         const CRenderConfig& config, bool shaderModel3, MaterialRequest& r) {
  if (config.renderMode != 2 && config.renderMode != 3) return false;
  r = {};
  r.lighting = context.drawOption1 > 0 && !param.noLighting;
  r.textured = param.texture != nullptr;
  r.stage3 = param.stage3Texture != nullptr;
  r.stage4 = param.stage4Texture != nullptr;
  r.bump = param.bump ? config.bumpMode : 0;
  r.specular = context.specularMode > 0 && param.specularPower > 0.0f ? 1 : 0;
  r.lightMap = context.lightMapMode > 0 && param.stage1Texture != nullptr ? 1 : 0;
  r.shadowReceive = param.screenProjection || (param.receiveShadow && context.splitCount > 0);
  r.environment = param.fixedUV;
  r.z = param.zPass;
  r.vertexOperation = param.skinned;
  r.skyDome = param.skyDome;
  if (shaderModel3 && r.bump >= 1) {
    r.shaderModel = 30;
  } else {
    r.shaderModel = 20;
    r.bump = 0;
  }
  return true;
}

uint8_t SpecularLookupValue(int32_t column, int32_t row) {
  const float exponent =
      static_cast<float>(row) / static_cast<float>(kSpecularLookupSize) * kMaxSpecularPower;
  float p =
      std::pow(static_cast<float>(column) / static_cast<float>(kSpecularLookupSize), exponent);
  p = std::clamp(p, 0.0f, 1.0f);
  return static_cast<uint8_t>(p * 255.0f);
}

namespace {

// One SSE register of floats: wider blocks spill on the baseline x86-64 target.
constexpr size_t kLanes = 4;

// Floats side by side in one vector register.
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
using Mask = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));

// Up to kLanes bones: m[e] holds element e of every bone, q[e] float e of each result.
struct BoneBlock {
  Lanes m[16];
  Lanes q[8];
};

// QuaternionFromMatrix and FromRotationTranslation with every case computed and
// the right one picked per lane: the same operations in the same order (a sum taken
// either way round is the same float), so the results are bit for bit the plain
// ones, while mixed rotations cost no mispredicted branches.
void ConvertBlock(BoneBlock& b) {
  const auto m = [&b](int row, int column) -> const Lanes& { return b.m[4 * row + column]; };
  const Lanes trace = m(0, 0) + m(1, 1) + m(2, 2) + m(3, 3);
  const Mask t = trace >= 1.0f;
  const Mask atLeast1 = m(1, 1) >= m(0, 0);
  const Mask i2 = ~t & (m(2, 2) > (atLeast1 ? m(1, 1) : m(0, 0)));
  const Mask i1 = ~t & atLeast1 & ~i2;
  const Mask i0 = ~t & ~atLeast1 & ~i2;
  const Lanes d12 = m(1, 2) - m(2, 1), d20 = m(2, 0) - m(0, 2), d01 = m(0, 1) - m(1, 0);
  const Lanes s01 = m(0, 1) + m(1, 0), s02 = m(0, 2) + m(2, 0), s12 = m(1, 2) + m(2, 1);
  const Lanes r0 = m(0, 0) - m(1, 1) - m(2, 2) + 1.0f;
  const Lanes r1 = m(1, 1) - m(2, 2) - m(0, 0) + 1.0f;
  const Lanes r2 = m(2, 2) - m(0, 0) - m(1, 1) + 1.0f;
  const Lanes radicand = t ? trace : (i2 ? r2 : (i1 ? r1 : r0));
  Lanes root;
  for (size_t l = 0; l < kLanes; ++l) root[l] = std::sqrt(radicand[l]);
  const Lanes s = 2.0f * root;
  const Lanes quarter = s / 4.0f;
  const Lanes x = i0 ? quarter : (t ? d12 : (i1 ? s01 : s02)) / s;
  const Lanes y = i1 ? quarter : (t ? d20 : (i0 ? s01 : s12)) / s;
  const Lanes z = i2 ? quarter : (t ? d01 : (i0 ? s02 : s12)) / s;
  const Lanes w = t ? quarter : (i0 ? d12 : (i1 ? d20 : d01)) / s;
  const Lanes tx = m(3, 0), ty = m(3, 1), tz = m(3, 2);
  b.q[0] = x, b.q[1] = y, b.q[2] = z, b.q[3] = w;
  b.q[4] = 0.5f * (w * tx + z * ty - y * tz);
  b.q[5] = 0.5f * (w * ty + x * tz - z * tx);
  b.q[6] = 0.5f * (w * tz + y * tx - x * ty);
  b.q[7] = -0.5f * (x * tx + y * ty + z * tz);
}

}  // namespace

namespace {

// Converts the bones `indices` names, in blocks; out(i) is where entry i's eight go.
template <class Out>
void ConvertBones(const std::vector<Matrix4>& bones, std::span<const int32_t> indices, Out out) {
  BoneBlock block;
  for (size_t first = 0; first < indices.size(); first += kLanes) {
    const size_t lanes = std::min(kLanes, indices.size() - first);
    // Short blocks repeat their last bone in the unused lanes.
    const float* bone[kLanes];
    for (size_t l = 0; l < kLanes; ++l)
      bone[l] = bones[static_cast<size_t>(indices[first + std::min(l, lanes - 1)])].m;
    // Built whole from loads: lanes stored one by one and read back as a vector
    // would stall on every read.
    static_assert(kLanes == 4);
    for (int e = 0; e < 16; ++e) block.m[e] = Lanes{bone[0][e], bone[1][e], bone[2][e], bone[3][e]};
    ConvertBlock(block);
    for (size_t l = 0; l < lanes; ++l) {
      float* to = out(first + l);
      for (int e = 0; e < 8; ++e) to[e] = block.q[e][l];
    }
  }
}

}  // namespace

void MakeBonePalette(const std::vector<common::Matrix4>& bones, std::span<const int32_t> indices,
                     float* out) {
  ConvertBones(bones, indices, [out](size_t i) { return out + i * 8; });
}

void CBonePaletteCache::Make(const std::vector<Matrix4>& bones, std::span<const int32_t> indices,
                             float* out) {
  if (matrices_.size() < bones.size()) {
    matrices_.resize(bones.size());
    registers_.resize(bones.size() * 8);
    kept_.resize(bones.size(), 0);
  }
  stale_.clear();
  for (int32_t k : indices) {
    const auto b = static_cast<size_t>(k);
    // Bytes, not floats: a NaN or a signed zero must give back what it gave before.
    if (kept_[b] != 0 && std::memcmp(&matrices_[b], &bones[b], sizeof(Matrix4)) == 0) continue;
    matrices_[b] = bones[b];
    kept_[b] = 1;  // a bone named twice in one draw converts once
    stale_.push_back(k);
  }
  // Lanes never mix, so a bone converts the same in any block.
  ConvertBones(bones, stale_,
               [this](size_t i) { return &registers_[static_cast<size_t>(stale_[i]) * 8]; });
  for (int32_t k : indices) {
    std::memcpy(out, &registers_[static_cast<size_t>(k) * 8], 8 * sizeof(float));
    out += 8;
  }
}

void CBonePaletteCache::Clear() {
  matrices_.clear();
  registers_.clear();
  kept_.clear();
  for (KeptBlock& block : blocks_) block = {};
}

CBonePaletteCache::Block CBonePaletteCache::Gather(const std::vector<Matrix4>& bones,
                                                   uint64_t generation,
                                                   std::span<const int32_t> indices) {
  const size_t bytes = indices.size_bytes();
  KeptBlock* oldest = &blocks_[0];
  for (KeptBlock& block : blocks_) {
    if (generation != 0 && block.generation == generation &&
        block.indices.size() == indices.size() &&
        (bytes == 0 || std::memcmp(block.indices.data(), indices.data(), bytes) == 0)) {
      // Checked against these very matrices when it was made.
      block.lastUse = ++clock_;
      return {block.registers.data(), block.serial};
    }
    if (block.lastUse < oldest->lastUse) oldest = &block;
  }
  for (int32_t k : indices) {
    if (k < 0 || static_cast<size_t>(k) >= bones.size()) return {};
  }
  KeptBlock& block = *oldest;
  block.indices.assign(indices.begin(), indices.end());
  block.registers.reserve(8);  // an empty palette still has a place, so null means refused
  block.registers.resize(indices.size() * 8);
  Make(bones, indices, block.registers.data());
  block.generation = generation;
  block.serial = ++serials_;
  block.lastUse = ++clock_;
  return {block.registers.data(), block.serial};
}

bool BeginInstanceShader(CDrawContext& context, const CDrawParam& param) {
  CShaderSet* set = context.renderConfig.shaderSet.get();
  return set != nullptr && set->Begin(param, context, context.renderConfig);
}

namespace {

Matrix4 Product(const Matrix4& a, const Matrix4& b) {
  Matrix4 out;
  MatrixMultiply(a, b, out);
  return out;
}

// Light parameter n, 0 past the list's end or without a list.
float LightValue(const CDrawContext& context, size_t n) {
  const CLightParamList* list = context.lightParams;
  return list != nullptr && n < list->values.size() ? list->values[n] : 0.0f;
}

float InverseOrZero(float value) {
  return value != 0.0f ? 1.0f / value : 0.0f;
}

// A constant as the shaders get it: what is not a number counts as 0, and a value
// past the float range (a product of large light values) as the largest float of its
// sign, so no shader sums infinities of both signs.
float ShaderConstant(float value) {
  if (std::isnan(value)) return 0.0f;
  return std::clamp(value, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
}

// Maps clip space onto the screen texture, half a texel in.
Matrix4 ScreenTextureMatrix(int32_t width, int32_t height) {
  const float ox = width != 0 ? 0.5f / static_cast<float>(width) + 0.5f : 0.5f;
  const float oy = height != 0 ? 0.5f / static_cast<float>(height) + 0.5f : 0.5f;
  Matrix4 t;
  MatrixSet(t, 0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, ox, oy, 0, 1);
  return t;
}

template <class Shader>
void ReleaseAll(std::map<uint32_t, Shader*>& cache) {
  for (auto& [key, shader] : cache) shader->Release();
  cache.clear();
}

}  // namespace

CShaderSet::CShaderSet(IGraphEngine* engine, CShaderManager* manager, CResourceManager* resources)
    : CShaderSet(engine, static_cast<IShaderSource*>(nullptr), resources) {
  managerSource_ = CManagerShaderSource(manager);
  source_ = &managerSource_;
}

CShaderSet::CShaderSet(IGraphEngine* engine, IShaderSource* source, CResourceManager* resources)
    : engine_(engine), source_(source), resources_(resources) {
  shaderModel3_ = engine_ != nullptr && engine_->SupportsShaderModel3();
}

CShaderSet::~CShaderSet() {
  Reset();
}

void CShaderSet::Reset() {
  ReleaseSpecularLookup();
  bool pixelEnded = true;
  if (pixelShader_ != nullptr) {
    pixelEnded = pixelShader_->Unbind();
    if (pixelEnded) pixelShader_ = nullptr, pixelKey_ = 0, pixelConstantsDue_ = false;
  }
  if (pixelEnded && vertexShader_ != nullptr && vertexShader_->Unbind())
    vertexShader_ = nullptr, vertexKey_ = 0, vertexConstantsDue_ = false;
  // The caches hold the only references: whatever stayed bound is forgotten too.
  pixelShader_ = nullptr, pixelKey_ = 0, pixelConstantsDue_ = false;
  vertexShader_ = nullptr, vertexKey_ = 0, vertexConstantsDue_ = false;
  boneCache_.Clear();
  sentPalette_ = 0;
  ReleaseAll(vertexShaders_);
  ReleaseAll(pixelShaders_);
}

bool CShaderSet::EndShaders() {
  sentPalette_ = 0;
  if (pixelShader_ != nullptr) {
    if (!pixelShader_->Unbind()) return false;
    pixelShader_ = nullptr, pixelKey_ = 0, pixelConstantsDue_ = false;
  }
  if (vertexShader_ != nullptr) {
    if (!vertexShader_->Unbind()) return false;
    vertexShader_ = nullptr, vertexKey_ = 0, vertexConstantsDue_ = false;
  }
  return true;
}

void CShaderSet::ReleaseSpecularLookup() {
  if (lookupTexture_ != nullptr) lookupTexture_->Release();
  if (lookupSurface_ != nullptr) lookupSurface_->Release();
  lookupTexture_ = nullptr;
  lookupSurface_ = nullptr;
}

bool CShaderSet::CreateSpecularLookup() {
  ReleaseSpecularLookup();
  if (resources_ == nullptr || engine_ == nullptr) return false;
  lookupSurface_ = resources_->CreatePixelSurface(kSpecularLookupSize, kSpecularLookupSize);
  if (lookupSurface_ == nullptr || lookupSurface_->GetBitsPerPixel() != 32) return false;
  FillSpecularLookup();
  lookupTexture_ = engine_->CreateTexture();
  return lookupTexture_ != nullptr && lookupTexture_->CreateFromSurface(lookupSurface_, false);
}

bool CShaderSet::FillSpecularLookup() {
  const int32_t width = lookupSurface_->GetWidth();
  const int32_t height = lookupSurface_->GetHeight();
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* texel = lookupSurface_->GetPixelAddress(0, row);
    for (int32_t column = 0; column < width; ++column, texel += 4) {
      const uint8_t value = SpecularLookupValue(column, row);
      texel[0] = texel[1] = texel[2] = value;
      texel[3] = 0;
    }
  }
  return true;
}

namespace {

// The shared steps of starting a vertex or a pixel shader.
template <class Shader, class Get>
bool StartShader(uint32_t key, std::map<uint32_t, Shader*>& cache, Shader*& current,
                 uint32_t& currentKey, bool& due, Get get) {
  if (key == currentKey) return true;
  current = nullptr, currentKey = 0, due = false;
  Shader*& cached = cache[key];
  if (cached == nullptr) cached = get(key);
  if (cached == nullptr) {
    cache.erase(key);
    return false;
  }
  if (!cached->Bind()) {
    char name[16];
    std::snprintf(name, sizeof name, "0x%08x", key);
    return ReportEngineError(messages::engine3d::kShaderStartFailed, name);
  }
  current = cached, currentKey = key, due = true;
  return true;
}

}  // namespace

bool CShaderSet::StartVertexShader(uint32_t key) {
  if (key != vertexKey_) sentPalette_ = 0;  // a bind forgets the shader's registers
  return StartShader(
      key, vertexShaders_, vertexShader_, vertexKey_, vertexConstantsDue_,
      [this](uint32_t k) { return source_ ? source_->GetVertexShader(k) : nullptr; });
}

bool CShaderSet::StartPixelShader(uint32_t key) {
  return StartShader(key, pixelShaders_, pixelShader_, pixelKey_, pixelConstantsDue_,
                     [this](uint32_t k) { return source_ ? source_->GetPixelShader(k) : nullptr; });
}

bool CShaderSet::SelectVariant(const MaterialRequest& request, const CDrawContext& context) {
  // SelectMaterialFields reads the request and these three of the context.
  VariantMemo& v = variant_;
  if (!v.made || !(v.request == request) || v.fog != context.fog ||
      v.precisionMode != context.shaderPrecisionMode || v.debugMode != context.shaderDebugMode) {
    const MaterialKeyFields fields = SelectMaterialFields(request, context);
    v = {request,
         context.fog,
         context.shaderPrecisionMode,
         context.shaderDebugMode,
         MakeMaterialVertexShaderKey(fields),
         MakeMaterialPixelShaderKey(fields),
         true};
  }
  return StartVertexShader(v.vertexKey) && StartPixelShader(v.pixelKey);
}

bool CShaderSet::SetTextures(const CDrawParam& param) {
  ITexture* const stages[] = {param.texture, param.stage1Texture, param.stage2Texture,
                              param.stage3Texture, param.stage4Texture};
  for (int32_t stage = 0; stage < 5; ++stage) {
    if (stages[stage] != nullptr && !stages[stage]->SetToStage(stage)) return false;
  }
  return lookupTexture_ == nullptr || lookupTexture_->SetToStage(kSpecularLookupStage);
}

namespace {

// Pixel c0-c6 of the colour passes: the light, the fog, the camera and the far clip.
std::array<float, 7 * 4> ScenePixelConstants(const CDrawContext& context) {
  auto v = [&context](size_t n) { return ShaderConstant(LightValue(context, n)); };
  const common::Vec3 eye = context.eyePosition;
  const common::Vec3 d = Vec3Normalize({v(8), v(9), v(10)});
  std::array<float, 7 * 4> c = {
      -d.x,        -d.y,        -d.z,        0.0f,                               //
      v(11),       v(12),       v(13),       0.0f,                               //
      v(14),       v(15),       v(16),       0.0f,                               //
      v(17),       v(18),       v(19),       0.0f,                               //
      v(0),        v(1),        v(2),        v(3),                               //
      v(3) * v(4), v(5) * v(6), v(5) * v(7), v(7) != 0.0f ? v(6) / v(7) : 0.0f,  //
      eye.x,       eye.y,       eye.z,       context.farClip};
  for (float& value : c) value = ShaderConstant(value);
  return c;
}

}  // namespace

bool CShaderSet::SetSceneConstants(const CDrawContext& context) {
  auto v = [&context](size_t n) { return ShaderConstant(LightValue(context, n)); };
  const common::Vec3 eye = context.eyePosition;
  if (pixelConstantsDue_) {
    const std::array<float, 7 * 4> pixel = ScenePixelConstants(context);
    if (!pixelShader_->SetFloatArray(kPixelSceneRegister, pixel.data(), 7 * 4)) return false;
    pixelConstantsDue_ = false;
  }
  if (vertexConstantsDue_) {
    bool sent;
    if (context.fog != 2) {
      sent = vertexShader_->SetFloat4(kVertexSceneRegister, eye.x, eye.y, eye.z, 0.0f);
    } else {
      // Scattering fog.
      const common::Vec3 sun = Vec3Normalize({v(24), v(25), v(26)});
      const float sum = v(20) + v(21);
      const float g = v(22);
      float vertex[7 * 4] = {eye.x,
                             eye.y,
                             eye.z,
                             0.0f,  //
                             v(27),
                             v(28),
                             v(29),
                             0.0f,  //
                             v(30),
                             v(31),
                             v(32),
                             0.0f,  //
                             v(20),
                             v(21),
                             v(22),
                             InverseOrZero(v(23)),  //
                             sun.x,
                             sun.y,
                             sun.z,
                             0.0f,  //
                             v(20) * 3.0f * 3.141592f * 0.0625f,
                             -2.0f * g,
                             g * g + 1.0f,
                             (1.0f - g) * (1.0f - g) * v(21) * 0.785398f,  //
                             InverseOrZero(sum),
                             -sum,
                             0.0f,
                             0.0f};
      for (float& value : vertex) value = ShaderConstant(value);
      sent = vertexShader_->SetFloatArray(kVertexSceneRegister, vertex, 7 * 4);
    }
    if (!sent) return false;
    vertexConstantsDue_ = false;
  }
  return true;
}

namespace {

// The draw's world matrix times its camera's: the ones its object kept under the same
// camera, or made anew.
const CameraProducts& CameraProductsOf(const CDrawParam& param, const CDrawContext& context,
                                       CameraProducts& made) {
  const CameraProducts* kept = param.cameraProducts;
  if (kept != nullptr && std::memcmp(&kept->view, &context.view, sizeof context.view) == 0 &&
      std::memcmp(&kept->projection, &context.projection, sizeof context.projection) == 0) {
    return *kept;
  }
  made.worldView = Product(param.world, context.view);
  made.worldViewProjection = Product(made.worldView, context.projection);
  return made;
}

}  // namespace

bool CShaderSet::SetWorldMatrices(const CDrawParam& param, const CameraProducts& products) {
  std::array<Matrix4, 3> m;
  m[0] = param.world;
  m[1] = products.worldView;
  m[2] = products.worldViewProjection;
  return vertexShader_->SetMatrixArray(kVertexWorldRegister, m[0].m, 3);
}

bool CShaderSet::SetBonePalette(const CDrawParam& param) {
  const std::vector<Matrix4>* bones =
      param.bonePose != nullptr ? &param.bonePose->Matrices() : param.boneMatrices;
  if (bones == nullptr || param.boneIndices == nullptr) return false;
  const std::vector<int32_t>& indices = *param.boneIndices;
  if (indices.empty()) return true;
  const uint64_t generation = param.bonePose != nullptr ? param.bonePose->Generation() : 0;
  // A draw naming a bone it was not given sends nothing rather than stale registers.
  const CBonePaletteCache::Block block = boneCache_.Gather(*bones, generation, indices);
  if (block.registers == nullptr) return false;
  if (block.serial == sentPalette_) return true;
  sentPalette_ = 0;
  if (!vertexShader_->SetFloatArray(kVertexBonePaletteRegister, block.registers,
                                    static_cast<int32_t>(indices.size() * 8))) {
    return false;
  }
  sentPalette_ = block.serial;
  return true;
}

bool CShaderSet::Begin(const CDrawParam& param, const CDrawContext& context,
                       const CRenderConfig& config) {
  MaterialRequest request;
  if (!MakeMainPassRequest(param, context, config, shaderModel3_, request)) return false;
  if (!SelectVariant(request, context)) return false;
  if (!SetTextures(param) || !SetSceneConstants(context)) return false;
  CameraProducts made;
  const CameraProducts& products = CameraProductsOf(param, context, made);
  if (!SetWorldMatrices(param, products)) return false;
  if (request.shadowReceive) {
    const Matrix4 screen = Product(products.worldViewProjection,
                                   ScreenTextureMatrix(context.targetWidth, context.targetHeight));
    if (!vertexShader_->SetMatrix(kVertexScreenRegister, screen.m)) return false;
  }
  if (param.skinned && !SetBonePalette(param)) return false;
  const float colors[8] = {param.mulColor[0], param.mulColor[1], param.mulColor[2],
                           param.alpha,       param.addColor[0], param.addColor[1],
                           param.addColor[2], param.addColor[3]};
  if (!vertexShader_->SetFloatArray(kVertexColorRegister, colors, 8)) return false;
  const float* factors = param.textureParams;
  if (!pixelShader_->SetFloat4(kPixelMaterialRegister, factors[0], factors[1], factors[2],
                               factors[3])) {
    return false;
  }
  if (request.specular > 0 &&
      !pixelShader_->SetFloat4(kPixelSpecularRegister, param.specularColor[0],
                               param.specularColor[1], param.specularColor[2],
                               param.specularPower / kMaxSpecularPower)) {
    return false;
  }
  if (request.bump > 0 && !pixelShader_->SetFloat4(kPixelBumpRegister, param.parallaxScale,
                                                   param.reliefScale, 0.0f, 0.0f)) {
    return false;
  }
  if (request.z && !pixelShader_->SetFloat4(kPixelZCutRegister, ShaderConstant(param.alphaCut),
                                            0.0f, 0.0f, 0.0f)) {
    return false;
  }
  if (request.textured && !request.environment) {
    return vertexShader_->SetFloat4(kVertexUvScrollRegister, param.uvOffset[0], param.uvOffset[1],
                                    0.0f, 0.0f);
  }
  return true;
}

bool CShaderSet::SetLightMatrices(const CDrawParam& param, const CDrawContext& context) {
  for (int32_t i = 0; i < context.splitCount; ++i) {
    if (static_cast<size_t>(i) >= context.shadowSplits.size()) return false;
    const ShadowSplitRecord& split = context.shadowSplits[static_cast<size_t>(i)];
    const Matrix4 lightView = Product(param.world, split.lightView);
    const Matrix4 texture = Product(param.world, split.textureMatrix);
    if (!vertexShader_->SetMatrix(kVertexWorldViewRegister, lightView.m) ||
        !vertexShader_->SetMatrix(kVertexSplitTextureRegister + 4 * i, texture.m)) {
      return false;
    }
  }
  return true;
}

MaterialRequest MakeShadowMapRequest(bool receiveShadow, bool skinned, const CDrawParam&,
                                     const CDrawContext& context) {
  MaterialRequest r;
  r.textured = true;
  r.shadowMode = receiveShadow ? (context.splitCount == 3 ? 2 : 1) : 3;
  r.vertexOperation = skinned;
  return r;
}

int32_t ColourPassFog(const CDrawContext& context) {
  return context.shaderDebugMode == 2 || context.shaderDebugMode == 3 ? 0 : context.fog;
}

void ScreenFogConstants(const CDrawContext& context, float out[8]) {
  constexpr size_t kFogRegister = 4;  // c4, then c5
  const std::array<float, 7 * 4> pixel = ScenePixelConstants(context);
  const float* fog = &pixel[kFogRegister * 4];
  const int32_t fogType = ColourPassFog(context);
  const float sum = LightValue(context, 20) + LightValue(context, 21);
  const float values[8] = {static_cast<float>(fogType),
                           fog[4],
                           fog[5],
                           fog[3],
                           InverseOrZero(LightValue(context, 23)),
                           -sum,
                           0.0f,
                           0.0f};
  for (int i = 0; i < 8; ++i) out[i] = ShaderConstant(values[i]);
}

bool CShaderSet::BeginShadowMap(bool receiveShadow, bool skinned, const CDrawParam& param,
                                const CDrawContext& context) {
  const MaterialRequest request = MakeShadowMapRequest(receiveShadow, skinned, param, context);
  if (!SelectVariant(request, context) || !SetTextures(param)) return false;
  // The shadow variants read no scene constants: the engine lays the fog over the
  // shadow frame itself.
  vertexConstantsDue_ = pixelConstantsDue_ = false;
  CameraProducts made;
  if (!SetWorldMatrices(param, CameraProductsOf(param, context, made))) return false;
  if (skinned && !SetBonePalette(param)) return false;
  if (!SetLightMatrices(param, context)) return false;
  if (context.shadowSplits.size() < kShadowSplitRecordCount) return false;
  // An alpha-tested draw reads its texture where the main pass does.
  if (!vertexShader_->SetFloat4(kVertexUvScrollRegister, param.uvOffset[0], param.uvOffset[1], 0.0f,
                                0.0f) ||
      !pixelShader_->SetFloat4(kPixelMaterialRegister, param.textureParams[0],
                               param.textureParams[1], 0.0f, 0.0f)) {
    return false;
  }
  const std::vector<ShadowSplitRecord>& s = context.shadowSplits;
  return pixelShader_->SetFloat4(kPixelSplitDepthRegister, s[0].splitDepth, s[1].splitDepth,
                                 s[2].splitDepth, 1.0f);
}

}  // namespace harroengine
