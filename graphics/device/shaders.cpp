#include "graphics/device/shaders.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "graphics/device/graph_engine.h"

namespace graphengine {

using platform::gpu::IDevice;

namespace {

// Every draw sends its world matrices through here: four rows turn in registers.
void TransposeMatrices(const float* matrices, int32_t count, float* out) {
  for (int32_t m = 0; m < count; ++m, matrices += 16, out += 16) {
#if defined(__SSE__)
    __m128 r0 = _mm_loadu_ps(matrices), r1 = _mm_loadu_ps(matrices + 4);
    __m128 r2 = _mm_loadu_ps(matrices + 8), r3 = _mm_loadu_ps(matrices + 12);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(out, r0), _mm_storeu_ps(out + 4, r1);
    _mm_storeu_ps(out + 8, r2), _mm_storeu_ps(out + 12, r3);
#else
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) out[4 * i + j] = matrices[4 * j + i];
#endif
  }
}

}  // namespace

std::vector<float> TransposedMatrices(const float* matrices, int32_t count) {
  std::vector<float> out(static_cast<size_t>(count) * 16);
  TransposeMatrices(matrices, count, out.data());
  return out;
}

template <class Interface, class Kind>
IDevice* CShader<Interface, Kind>::Device() const {
  CGraphEngine* engine = this->GetEngine();
  return engine != nullptr ? engine->GetDevice() : nullptr;
}

template <class Interface, class Kind>
bool CShader<Interface, Kind>::Create(const void* code, int32_t size) {
  ReleaseResource();
  IDevice* device = Device();
  if (size <= 0 || code == nullptr || device == nullptr) return false;
  const auto bytes = static_cast<size_t>(size);
  shader_ = Kind::Create(*device, code, bytes);
  if (!shader_) return false;
  const auto* first = static_cast<const uint8_t*>(code);
  code_.assign(first, first + bytes);
  return true;
}

template <class Interface, class Kind>
void CShader<Interface, Kind>::ReleaseDeviceShader() {
  if (IDevice* device = Device()) device->Release(shader_);
  shader_ = {};
}

template <class Interface, class Kind>
void CShader<Interface, Kind>::ReleaseResource() {
  ReleaseDeviceShader();
  code_.clear();
  ForgetRecord();
}

template <class Interface, class Kind>
void CShader<Interface, Kind>::ForgetRecord() {
  ++epoch_;
  record_.clear();
}

template <class Interface, class Kind>
std::vector<float>& CShader<Interface, Kind>::Kept(int32_t reg, bool& known) {
  if (reg >= kIndexedRegisters) {
    const auto [at, made] = record_.try_emplace(reg);
    known = !made;
    return at->second;
  }
  const auto slot = static_cast<size_t>(reg);
  if (slot >= indexed_.size()) indexed_.resize(slot + 1);
  IndexedFloats& kept = indexed_[slot];
  known = kept.epoch == epoch_;
  if (!known) {
    kept.epoch = epoch_;
    kept.floats.clear();
  }
  return kept.floats;
}

template <class Interface, class Kind>
bool CShader<Interface, Kind>::RestoreAfterDeviceLoss() {
  if (code_.empty()) return true;
  const std::vector<uint8_t> code = code_;
  return Create(code.data(), static_cast<int32_t>(code.size()));
}

template <class Interface, class Kind>
bool CShader<Interface, Kind>::SetOnDevice(bool thisShader) {
  IDevice* device = Device();
  if (device == nullptr) return false;
  if (!Kind::Set(*device, thisShader ? shader_ : typename Kind::Handle{})) return false;
  ForgetRecord();
  return true;
}

template <class Interface, class Kind>
bool CShader<Interface, Kind>::Upload(int32_t reg, std::span<const float> floats) {
  IDevice* device = Device();
  if (device == nullptr || reg < 0) return false;
  bool known = false;
  std::vector<float>& kept = Kept(reg, known);
  // Bytes, not floats: a signed zero or a NaN is sent as given, never taken as unchanged.
  if (known && kept.size() == floats.size() &&
      std::memcmp(kept.data(), floats.data(), floats.size_bytes()) == 0) {
    return true;
  }
  const auto registers = static_cast<uint32_t>(floats.size() / 4);
  // A failed send leaves the record as it was; a new entry stays empty and so unknown.
  if (!Kind::SetConstants(*device, static_cast<uint32_t>(reg), floats.data(), registers))
    return false;
  // Kept in place: a register range sent at every draw reuses its storage.
  kept.assign(floats.begin(), floats.end());
  return true;
}

template <class Interface, class Kind>
bool CShader<Interface, Kind>::SetFloat(int32_t reg, float value) {
  const float floats[4] = {value, 0.0f, 0.0f, 0.0f};
  return Upload(reg, floats);
}

template <class Interface, class Kind>
bool CShader<Interface, Kind>::SetFloat4(int32_t reg, float x, float y, float z, float w) {
  const float floats[4] = {x, y, z, w};
  return Upload(reg, floats);
}

template <class Interface, class Kind>
bool CShader<Interface, Kind>::SetFloatArray(int32_t reg, const float* values, int32_t count) {
  if (count < 1 || values == nullptr) return false;
  return Upload(reg, std::span<const float>(values, static_cast<size_t>(count)));
}

template <class Interface, class Kind>
bool CShader<Interface, Kind>::SetMatrix(int32_t reg, const float* matrix) {
  return SetMatrices(reg, matrix, 1);
}

template <class Interface, class Kind>
bool CShader<Interface, Kind>::SetMatrices(int32_t reg, const float* matrices, int32_t count) {
  if (count < 1 || matrices == nullptr) return false;
  // A draw's few matrices turn on the stack, without a heap block per draw.
  constexpr int32_t kOnStack = 4;
  if (count > kOnStack) return Upload(reg, TransposedMatrices(matrices, count));
  float out[kOnStack * 16];
  TransposeMatrices(matrices, count, out);
  return Upload(reg, std::span<const float>(out, static_cast<size_t>(count) * 16));
}

template class CShader<IVertexShader, VertexShaderKind>;
template class CShader<IPixelShader, PixelShaderKind>;

}  // namespace graphengine
