#include "graphics/device/device_state_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace graphengine {

namespace gpu = platform::gpu;

namespace {

constexpr int64_t kNotSet = -1;
constexpr uint32_t kStagesCleared = 8;
constexpr uint32_t kStagesReset = 3;

struct ElementInfo {
  uint8_t type;
  uint8_t usage;
  uint8_t usageIndex;
  uint16_t size;
};

// Indexed by vertex element code; code 0 has no declaration element.
constexpr ElementInfo kElements[] = {
    {gpu::dtype::kUnused, 0, 0, 0},
    {gpu::dtype::kFloat3, gpu::declusage::kPosition, 0, 12},
    {gpu::dtype::kFloat3, gpu::declusage::kNormal, 0, 12},
    {gpu::dtype::kFloat3, gpu::declusage::kTangent, 0, 12},
    {gpu::dtype::kD3dColor, gpu::declusage::kColor, 0, 4},
    {gpu::dtype::kD3dColor, gpu::declusage::kColor, 1, 4},
    {gpu::dtype::kFloat2, gpu::declusage::kTexCoord, 0, 8},
    {gpu::dtype::kFloat2, gpu::declusage::kTexCoord, 1, 8},
    {gpu::dtype::kFloat2, gpu::declusage::kTexCoord, 2, 8},
    {gpu::dtype::kUByte4, gpu::declusage::kBlendIndices, 0, 4},
    {gpu::dtype::kFloat4, gpu::declusage::kBlendWeight, 0, 16},
};
constexpr int32_t kElementCodes = static_cast<int32_t>(std::size(kElements));

struct StageOp {
  uint32_t op;
  int64_t arg1;
  int64_t arg2;
};

// SetColorOp modes.
constexpr StageOp kColorOps[] = {
    {gpu::top::kDisable, gpu::ta::kTexture, gpu::ta::kCurrent},
    {gpu::top::kSelectArg1, gpu::ta::kTexture, kNotSet},
    {gpu::top::kSelectArg2, kNotSet, gpu::ta::kDiffuse},
    {gpu::top::kSelectArg2, kNotSet, gpu::ta::kTFactor},
    {gpu::top::kAdd, gpu::ta::kTFactor, gpu::ta::kCurrent},
    {gpu::top::kModulate, gpu::ta::kTexture, gpu::ta::kDiffuse},
    {gpu::top::kModulate, gpu::ta::kTexture, gpu::ta::kTFactor},
    {gpu::top::kBlendCurrentAlpha, gpu::ta::kCurrent, gpu::ta::kTexture},
    // The current colour times its own alpha: premultiplication.
    {gpu::top::kModulate, gpu::ta::kCurrent | gpu::ta::kAlphaReplicate, gpu::ta::kCurrent},
};

// SetAlphaOp modes.
constexpr StageOp kAlphaOps[] = {
    {gpu::top::kDisable, gpu::ta::kTexture, gpu::ta::kCurrent},
    {gpu::top::kSelectArg1, gpu::ta::kTexture, kNotSet},
    {gpu::top::kSelectArg2, kNotSet, gpu::ta::kDiffuse},
    {gpu::top::kSelectArg2, kNotSet, gpu::ta::kTFactor},
    {gpu::top::kAdd, gpu::ta::kTFactor, gpu::ta::kCurrent},
    {gpu::top::kSelectArg2, kNotSet, gpu::ta::kCurrent},
    {gpu::top::kModulate, gpu::ta::kTexture, gpu::ta::kDiffuse},
    {gpu::top::kModulate, gpu::ta::kTexture, gpu::ta::kTFactor},
    {gpu::top::kModulate, gpu::ta::kTFactor, gpu::ta::kCurrent},
};

struct BlendMode {
  uint32_t enable;
  uint32_t source;
  uint32_t dest;
};

constexpr BlendMode kBlendModes[] = {
    {0, gpu::blend::kOne, gpu::blend::kZero},
    {1, gpu::blend::kSrcAlpha, gpu::blend::kInvSrcAlpha},
    {1, gpu::blend::kOne, gpu::blend::kOne},
    {1, gpu::blend::kSrcAlpha, gpu::blend::kOne},
    {1, gpu::blend::kInvDestColor, gpu::blend::kOne},  // screen
    {1, gpu::blend::kZero, gpu::blend::kSrcColor},     // multiply
    {1, gpu::blend::kZero, gpu::blend::kInvSrcColor},
};

struct Filter {
  uint32_t mag;
  uint32_t min;
  uint32_t anisotropy;
};

// Filter kinds from 2 on are anisotropic with a linear mip filter.
constexpr Filter kFilters[] = {
    {gpu::texf::kPoint, gpu::texf::kPoint, 1},
    {gpu::texf::kLinear, gpu::texf::kLinear, 1},
    {gpu::texf::kLinear, gpu::texf::kAnisotropic, 4},
    {gpu::texf::kLinear, gpu::texf::kAnisotropic, 8},
    {gpu::texf::kLinear, gpu::texf::kAnisotropic, 16},
};

template <typename Table>
bool InTable(const Table& table, int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(std::size(table));
}

// Where each state type stands in the device's table of defaults: its row, or -1.
constexpr uint32_t kRenderTypes = 256;
constexpr uint32_t kStageTypes = 64;
struct BaseRows {
  std::array<int16_t, kRenderTypes> render{};
  std::array<int16_t, kStageTypes> stage{};
  std::array<int16_t, kStageTypes> sampler{};
};

constexpr BaseRows MakeBaseRows() {
  BaseRows rows;
  rows.render.fill(-1);
  rows.stage.fill(-1);
  rows.sampler.fill(-1);
  for (size_t i = 0; i < std::size(gpu::kRenderStateDefaults); ++i) {
    rows.render[gpu::kRenderStateDefaults[i].state] = static_cast<int16_t>(i);
  }
  for (size_t i = 0; i < std::size(gpu::kStageStateDefaults); ++i) {
    rows.stage[gpu::kStageStateDefaults[i].type] = static_cast<int16_t>(i);
  }
  for (size_t i = 0; i < std::size(gpu::kSamplerStateDefaults); ++i) {
    rows.sampler[gpu::kSamplerStateDefaults[i].type] = static_cast<int16_t>(i);
  }
  return rows;
}
constexpr BaseRows kBaseRows = MakeBaseRows();
static_assert(std::size(gpu::kTransformStates) <= 64);

// Sets or clears `type`'s bit in `bits` by whether `value` is off its default.
void NoteMoved(uint64_t* bits, uint32_t type, uint32_t value, uint32_t base) {
  const uint64_t bit = uint64_t{1} << (type % 64);
  if (value != base) {
    bits[type / 64] |= bit;
  } else {
    bits[type / 64] &= ~bit;
  }
}

// Calls `visit(type)` for every bit set in `bits` as they stand now.
template <size_t N, typename Visit>
void ForEachBit(const std::array<uint64_t, N>& bits, Visit visit) {
  for (size_t word = 0; word < N; ++word) {
    for (uint64_t left = bits[word]; left != 0; left &= left - 1) {
      visit(static_cast<uint32_t>(word * 64 + static_cast<size_t>(std::countr_zero(left))));
    }
  }
}

bool IsIdentity(const float* matrix) {
  return std::memcmp(matrix, gpu::kIdentityTransform, sizeof(gpu::kIdentityTransform)) == 0;
}

}  // namespace

bool CDeviceStateCache::SetRenderState(uint32_t type, uint32_t value) {
  if (renderStates_.Recorded(type / 64, type % 64, value)) return true;
  if (!Changed(device_ && device_->SetRenderState(type, value))) return false;
  renderStates_.Record(type / 64, type % 64, value);
  NoteRenderState(type, value);
  return true;
}

bool CDeviceStateCache::SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) {
  if (samplerStates_.Recorded(stage, type, value)) return true;
  if (!Changed(device_ && device_->SetSamplerState(stage, type, value))) return false;
  samplerStates_.Record(stage, type, value);
  NoteSamplerState(stage, type, value);
  return true;
}

bool CDeviceStateCache::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
  if (stageStates_.Recorded(stage, type, value)) return true;
  if (!Changed(device_ && device_->SetTextureStageState(stage, type, value))) return false;
  stageStates_.Record(stage, type, value);
  NoteStageState(stage, type, value);
  return true;
}

bool CDeviceStateCache::SetTransform(uint32_t state, const float* matrix) {
  if (matrix == nullptr) return false;
  const auto found = transforms_.find(state);
  if (found != transforms_.end() &&
      std::memcmp(found->second.data(), matrix, sizeof(float) * 16) == 0) {
    return true;
  }
  if (!Changed(device_ && device_->SetTransform(state, matrix))) return false;
  std::memcpy(transforms_[state].data(), matrix, sizeof(float) * 16);
  const auto* row =
      std::find(std::begin(gpu::kTransformStates), std::end(gpu::kTransformStates), state);
  if (row != std::end(gpu::kTransformStates)) {
    NoteMoved(&movedTransforms_, static_cast<uint32_t>(row - std::begin(gpu::kTransformStates)),
              IsIdentity(matrix) ? 0 : 1, 0);
  }
  return true;
}

void CDeviceStateCache::NoteRenderState(uint32_t type, uint32_t value) {
  if (type >= kRenderTypes || kBaseRows.render[type] < 0) return;
  const auto row = static_cast<size_t>(kBaseRows.render[type]);
  NoteMoved(movedRenderStates_.data(), type, value, gpu::kRenderStateDefaults[row].value);
}

void CDeviceStateCache::NoteStageState(uint32_t stage, uint32_t type, uint32_t value) {
  if (stage >= movedStageStates_.size() || type >= kStageTypes || kBaseRows.stage[type] < 0) {
    return;
  }
  const auto row = static_cast<size_t>(kBaseRows.stage[type]);
  NoteMoved(&movedStageStates_[stage], type, value, gpu::kStageStateDefaults[row].On(stage));
}

void CDeviceStateCache::NoteSamplerState(uint32_t stage, uint32_t type, uint32_t value) {
  if (stage >= movedSamplerStates_.size() || type >= kStageTypes || kBaseRows.sampler[type] < 0) {
    return;
  }
  const auto row = static_cast<size_t>(kBaseRows.sampler[type]);
  NoteMoved(&movedSamplerStates_[stage], type, value, gpu::kSamplerStateDefaults[row].value);
}

bool CDeviceStateCache::SetBaseStates() {
  if (device_ == nullptr) return false;
  const bool set = baseKnown_ ? SetMovedBaseStates() : SetEveryBaseState();
  baseKnown_ = set;
  return set;
}

bool CDeviceStateCache::SetEveryBaseState() {
  bool set = true;
  for (const gpu::RenderStateDefault& d : gpu::kRenderStateDefaults) {
    set = SetRenderState(d.state, d.value) && set;
  }
  for (uint32_t stage = 0; stage < gpu::kTextureStageCount; ++stage) {
    for (const gpu::StageStateDefault& d : gpu::kStageStateDefaults) {
      set = SetTextureStageState(stage, d.type, d.On(stage)) && set;
    }
  }
  for (uint32_t stage = 0; stage < gpu::kSamplerStageCount; ++stage) {
    for (const gpu::SamplerStateDefault& d : gpu::kSamplerStateDefaults) {
      set = SetSamplerState(stage, d.type, d.value) && set;
    }
  }
  for (const uint32_t state : gpu::kTransformStates) {
    set = SetTransform(state, gpu::kIdentityTransform) && set;
  }
  return set;
}

bool CDeviceStateCache::SetMovedBaseStates() {
  bool set = true;
  ForEachBit(movedRenderStates_, [&](uint32_t type) {
    const auto row = static_cast<size_t>(kBaseRows.render[type]);
    set = SetRenderState(type, gpu::kRenderStateDefaults[row].value) && set;
  });
  for (uint32_t stage = 0; stage < gpu::kTextureStageCount; ++stage) {
    if (movedStageStates_[stage] == 0) continue;
    ForEachBit(std::array{movedStageStates_[stage]}, [&](uint32_t type) {
      const auto row = static_cast<size_t>(kBaseRows.stage[type]);
      set = SetTextureStageState(stage, type, gpu::kStageStateDefaults[row].On(stage)) && set;
    });
  }
  for (uint32_t stage = 0; stage < gpu::kSamplerStageCount; ++stage) {
    if (movedSamplerStates_[stage] == 0) continue;
    ForEachBit(std::array{movedSamplerStates_[stage]}, [&](uint32_t type) {
      const auto row = static_cast<size_t>(kBaseRows.sampler[type]);
      set = SetSamplerState(stage, type, gpu::kSamplerStateDefaults[row].value) && set;
    });
  }
  ForEachBit(std::array{movedTransforms_}, [&](uint32_t row) {
    set = SetTransform(gpu::kTransformStates[row], gpu::kIdentityTransform) && set;
  });
  return set;
}

bool CDeviceStateCache::SetTexture(uint32_t stage, gpu::TextureHandle texture) {
  if (GetTexture(stage) == texture) return true;
  if (!device_ || !device_->SetTexture(stage, texture)) return false;
  if (stage < textures_.size()) {
    textures_[stage] = texture;
  } else {
    moreTextures_[stage] = texture;
  }
  return true;
}

gpu::TextureHandle CDeviceStateCache::GetTexture(uint32_t stage) const {
  if (stage < textures_.size()) return textures_[stage];
  const auto it = moreTextures_.find(stage);
  return it == moreTextures_.end() ? gpu::TextureHandle{} : it->second;
}

bool CDeviceStateCache::SetStreamSource(gpu::VertexBufferHandle buffer, int32_t stride) {
  if (buffer == streamBuffer_ && stride == streamStride_) return true;
  if (!device_ || stride < 0 ||
      !device_->SetStreamSource(0, buffer, 0, static_cast<uint32_t>(stride))) {
    return false;
  }
  streamBuffer_ = buffer;
  streamStride_ = stride;
  return true;
}

bool CDeviceStateCache::SetFVF(uint32_t fvf) {
  if (fvf == fvf_ && !declaration_) return true;
  if (!device_ || !device_->SetFVF(fvf)) return false;
  fvf_ = fvf;
  declaration_ = {};
  return true;
}

bool CDeviceStateCache::SetVertexDeclaration(gpu::VertexDeclarationHandle declaration) {
  if (declaration == declaration_) return true;
  if (!device_ || !device_->SetVertexDeclaration(declaration)) return false;
  declaration_ = declaration;
  fvf_ = 0;
  return true;
}

bool CDeviceStateCache::SetIndices(gpu::IndexBufferHandle buffer) {
  if (buffer == indices_) return true;
  if (!device_ || !device_->SetIndices(buffer)) return false;
  indices_ = buffer;
  return true;
}

gpu::VertexDeclarationHandle CDeviceStateCache::GetVertexDeclaration(
    const std::vector<int32_t>& elements, int32_t& stride) {
  stride = 0;
  if (const auto it = declarations_.find(elements); it != declarations_.end()) {
    ++it->second.uses;
    stride = it->second.stride;
    return it->second.handle;
  }
  if (elements.empty() || !device_) return {};
  std::vector<gpu::VertexElement> list;
  uint16_t offset = 0;
  for (const int32_t code : elements) {
    if (code < 1 || code >= kElementCodes) return {};
    const ElementInfo& info = kElements[code];
    list.push_back({0, offset, info.type, gpu::declmethod::kDefault, info.usage, info.usageIndex});
    offset = static_cast<uint16_t>(offset + info.size);
  }
  list.push_back(gpu::kVertexElementEnd);
  const gpu::VertexDeclarationHandle handle = device_->CreateVertexDeclaration(list.data());
  if (!handle) return {};
  declarations_[elements] = {handle, offset, 1};
  stride = offset;
  return handle;
}

void CDeviceStateCache::ReleaseVertexDeclaration(gpu::VertexDeclarationHandle declaration) {
  for (auto& [elements, entry] : declarations_) {
    if (entry.handle == declaration) {
      if (entry.uses > 0) --entry.uses;
      return;
    }
  }
}

void CDeviceStateCache::PurgeVertexDeclarations() {
  for (auto it = declarations_.begin(); it != declarations_.end();) {
    if (it->second.uses > 0) {
      ++it;
      continue;
    }
    if (device_) device_->Release(it->second.handle);
    if (declaration_ == it->second.handle) declaration_ = {};
    it = declarations_.erase(it);
  }
}

void CDeviceStateCache::Reset() {
  declaration_ = {};
  fvf_ = 0;
  if (streamBuffer_) {
    if (device_) device_->SetStreamSource(0, {}, 0, 0);
    streamBuffer_ = {};
  }
  streamStride_ = 0;
  if (indices_) {
    if (device_) device_->SetIndices({});
    indices_ = {};
  }
  if (device_) {
    SetRenderState(gpu::rs::kAlphaBlendEnable, 0);
    SetRenderState(gpu::rs::kSrcBlend, gpu::blend::kOne);
    SetRenderState(gpu::rs::kDestBlend, gpu::blend::kZero);
    for (uint32_t stage = 0; stage < kStagesReset; ++stage) {
      SetTextureStageState(stage, gpu::tss::kColorOp, gpu::top::kDisable);
      SetTextureStageState(stage, gpu::tss::kColorArg1, gpu::ta::kTexture);
      SetTextureStageState(stage, gpu::tss::kColorArg2, gpu::ta::kCurrent);
    }
    for (uint32_t stage = 0; stage < kStagesReset; ++stage) {
      SetTextureStageState(stage, gpu::tss::kAlphaOp, gpu::top::kDisable);
      SetTextureStageState(stage, gpu::tss::kAlphaArg1, gpu::ta::kTexture);
      SetTextureStageState(stage, gpu::tss::kAlphaArg2, gpu::ta::kCurrent);
    }
    SetRenderState(gpu::rs::kTextureFactor, 0xFFFFFFFF);
    for (uint32_t stage = 0; stage < kStagesCleared; ++stage) {
      if (GetTexture(stage)) device_->SetTexture(stage, {});
    }
    SetSamplerState(0, gpu::samp::kAddressU, gpu::taddress::kClamp);
    SetSamplerState(0, gpu::samp::kAddressV, gpu::taddress::kClamp);
    device_->SetVertexShader({});
    device_->SetPixelShader({});
  }
  textures_.fill({});
  moreTextures_.clear();
  stageStates_.Clear();
  samplerStates_.Clear();
  renderStates_.Clear();
  transforms_.clear();
  Changed(true);
  if (device_) {
    // Sent but not recorded, so the next request for either always reaches the device.
    // What stands off its default is still known: the base state sends these back.
    const bool sent = device_->SetRenderState(gpu::rs::kZEnable, gpu::zb::kFalse) &&
                      device_->SetRenderState(gpu::rs::kZWriteEnable, 0);
    NoteRenderState(gpu::rs::kZEnable, gpu::zb::kFalse);
    NoteRenderState(gpu::rs::kZWriteEnable, 0);
    baseKnown_ = baseKnown_ && sent;
  }
}

void CDeviceStateCache::Release() {
  Reset();
  if (device_) {
    for (const auto& [elements, entry] : declarations_) device_->Release(entry.handle);
  }
  declarations_.clear();
  device_ = nullptr;
}

bool CDeviceStateCache::SetTextureFilter(int32_t stage, int32_t filterKind, bool linearMipFilter) {
  if (stage < 0 || !InTable(kFilters, filterKind)) return false;
  const Filter& f = kFilters[filterKind];
  const uint32_t mip = filterKind == 0                       ? gpu::texf::kNone
                       : filterKind == 1 && !linearMipFilter ? gpu::texf::kNone
                                                             : gpu::texf::kLinear;
  const auto s = static_cast<uint32_t>(stage);
  SetSamplerState(s, gpu::samp::kMagFilter, f.mag);
  SetSamplerState(s, gpu::samp::kMinFilter, f.min);
  SetSamplerState(s, gpu::samp::kMipFilter, mip);
  SetSamplerState(s, gpu::samp::kMaxAnisotropy, f.anisotropy);
  return true;
}

bool CDeviceStateCache::SetTextureClamp(int32_t stage, bool clamp) {
  if (stage < 0) return false;
  const uint32_t mode = clamp ? gpu::taddress::kClamp : gpu::taddress::kWrap;
  SetSamplerState(static_cast<uint32_t>(stage), gpu::samp::kAddressU, mode);
  SetSamplerState(static_cast<uint32_t>(stage), gpu::samp::kAddressV, mode);
  return true;
}

bool CDeviceStateCache::SetBlendMode(int32_t mode) {
  if (!InTable(kBlendModes, mode)) return false;
  const BlendMode& b = kBlendModes[mode];
  SetRenderState(gpu::rs::kAlphaBlendEnable, b.enable);
  SetRenderState(gpu::rs::kSrcBlend, b.source);
  SetRenderState(gpu::rs::kDestBlend, b.dest);
  return true;
}

bool CDeviceStateCache::SetAlphaTest(bool enable, int32_t reference) {
  SetRenderState(gpu::rs::kAlphaTestEnable, enable ? 1 : 0);
  SetRenderState(gpu::rs::kAlphaFunc, enable ? gpu::cmp::kGreaterEqual : gpu::cmp::kAlways);
  SetRenderState(gpu::rs::kAlphaRef, enable ? static_cast<uint32_t>(reference) : 0);
  return true;
}

bool CDeviceStateCache::SetStageOp(int32_t stage, uint32_t opType, uint32_t op, uint32_t arg1Type,
                                   int64_t arg1, uint32_t arg2Type, int64_t arg2) {
  const auto s = static_cast<uint32_t>(stage);
  SetTextureStageState(s, opType, op);
  if (arg1 != kNotSet) SetTextureStageState(s, arg1Type, static_cast<uint32_t>(arg1));
  if (arg2 != kNotSet) SetTextureStageState(s, arg2Type, static_cast<uint32_t>(arg2));
  return true;
}

bool CDeviceStateCache::SetColorOp(int32_t stage, int32_t mode) {
  if (stage < 0 || !InTable(kColorOps, mode)) return false;
  const StageOp& o = kColorOps[mode];
  return SetStageOp(stage, gpu::tss::kColorOp, o.op, gpu::tss::kColorArg1, o.arg1,
                    gpu::tss::kColorArg2, o.arg2);
}

bool CDeviceStateCache::SetAlphaOp(int32_t stage, int32_t mode) {
  if (stage < 0 || !InTable(kAlphaOps, mode)) return false;
  const StageOp& o = kAlphaOps[mode];
  return SetStageOp(stage, gpu::tss::kAlphaOp, o.op, gpu::tss::kAlphaArg1, o.arg1,
                    gpu::tss::kAlphaArg2, o.arg2);
}

bool CDeviceStateCache::SetZEnable(bool enable) {
  return SetRenderState(gpu::rs::kZEnable, enable ? gpu::zb::kTrue : gpu::zb::kFalse);
}

bool CDeviceStateCache::SetZWriteEnable(bool enable) {
  return SetRenderState(gpu::rs::kZWriteEnable, enable ? 1 : 0);
}

bool CDeviceStateCache::SetColorWriteEnable(bool enable) {
  return SetRenderState(gpu::rs::kColorWriteEnable, enable ? 15 : 0);
}

bool CDeviceStateCache::SetLighting(bool enable) {
  return SetRenderState(gpu::rs::kLighting, enable ? 1 : 0);
}

bool CDeviceStateCache::SetWireframe(bool enable) {
  return SetRenderState(gpu::rs::kFillMode, enable ? gpu::fill::kWireframe : gpu::fill::kSolid);
}

bool CDeviceStateCache::SetTextureFactor(uint32_t color) {
  return SetRenderState(gpu::rs::kTextureFactor, color);
}

bool CDeviceStateCache::SetCullMode(int32_t mode) {
  constexpr uint32_t kModes[] = {gpu::cull::kNone, gpu::cull::kCw, gpu::cull::kCcw};
  if (!InTable(kModes, mode)) return false;
  return SetRenderState(gpu::rs::kCullMode, kModes[mode]);
}

}  // namespace graphengine
