#include "graphics/device/shaders.h"

#include <utility>

#include "graphics/device/graph_engine.h"

namespace graphengine {

using platform::gpu::IDevice;

bool CShaderCore::Create(IDevice* device, const void* code, int32_t size) {
  ReleaseResource(device);
  if (size <= 0 || code == nullptr || device == nullptr) return false;
  const auto bytes = static_cast<size_t>(size);
  if (vertex_) {
    vertexShader_ = device->CreateVertexShader(code, bytes);
    if (!vertexShader_) return false;
  } else {
    pixelShader_ = device->CreatePixelShader(code, bytes);
    if (!pixelShader_) return false;
  }
  const auto* first = static_cast<const uint8_t*>(code);
  code_.assign(first, first + bytes);
  return true;
}

void CShaderCore::ReleaseDeviceShader(IDevice* device) {
  if (device != nullptr) {
    device->Release(vertexShader_);
    device->Release(pixelShader_);
  }
  vertexShader_ = {};
  pixelShader_ = {};
}

void CShaderCore::ReleaseResource(IDevice* device) {
  ReleaseDeviceShader(device);
  code_.clear();
  record_.clear();
}

bool CShaderCore::Restore(IDevice* device) {
  if (code_.empty()) return true;
  const std::vector<uint8_t> code = code_;
  return Create(device, code.data(), static_cast<int32_t>(code.size()));
}

bool CShaderCore::Bind(IDevice* device, bool thisShader) {
  if (device == nullptr) return false;
  const bool ok =
      vertex_
          ? device->SetVertexShader(thisShader ? vertexShader_
                                               : platform::gpu::VertexShaderHandle{})
          : device->SetPixelShader(thisShader ? pixelShader_ : platform::gpu::PixelShaderHandle{});
  if (!ok) return false;
  record_.clear();
  return true;
}

bool CShaderCore::Upload(IDevice* device, int32_t reg, std::vector<float> floats) {
  if (device == nullptr || reg < 0) return false;
  const auto known = record_.find(reg);
  if (known != record_.end() && known->second == floats) return true;
  const auto registers = static_cast<uint32_t>(floats.size() / 4);
  const auto start = static_cast<uint32_t>(reg);
  const bool ok = vertex_ ? device->SetVertexShaderConstantF(start, floats.data(), registers)
                          : device->SetPixelShaderConstantF(start, floats.data(), registers);
  if (!ok) return false;
  record_[reg] = std::move(floats);
  return true;
}

std::vector<float> TransposedMatrices(const float* matrices, int32_t count) {
  std::vector<float> out(static_cast<size_t>(count) * 16);
  for (int32_t m = 0; m < count; ++m)
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) out[m * 16 + 4 * i + j] = matrices[m * 16 + 4 * j + i];
  return out;
}

namespace {

IDevice* EngineDevice(CGraphEngine* engine) {
  return engine != nullptr ? engine->GetDevice() : nullptr;
}

std::vector<float> Floats(const float* values, int32_t count) {
  return std::vector<float>(values, values + count);
}

}  // namespace

// ---- Vertex shader

CVertexShader::~CVertexShader() {
  core_.ReleaseDeviceShader(Device());
}

IDevice* CVertexShader::Device() const {
  return EngineDevice(GetEngine());
}

bool CVertexShader::Create(const void* code, int32_t size) {
  return core_.Create(Device(), code, size);
}

void CVertexShader::ReleaseResource() {
  core_.ReleaseResource(Device());
}

bool CVertexShader::Bind() {
  return core_.Bind(Device(), true);
}

bool CVertexShader::Unbind() {
  return core_.Bind(Device(), false);
}

bool CVertexShader::SetFloat(int32_t reg, float value) {
  return core_.Upload(Device(), reg, {value, 0.0f, 0.0f, 0.0f});
}

bool CVertexShader::SetFloat4(int32_t reg, float x, float y, float z, float w) {
  return core_.Upload(Device(), reg, {x, y, z, w});
}

bool CVertexShader::SetFloatArray(int32_t reg, const float* values, int32_t count) {
  if (count < 1 || values == nullptr) return false;
  return core_.Upload(Device(), reg, Floats(values, count));
}

bool CVertexShader::SetMatrix(int32_t reg, const float* matrix) {
  if (matrix == nullptr) return false;
  return core_.Upload(Device(), reg, TransposedMatrices(matrix, 1));
}

bool CVertexShader::SetMatrixArray(int32_t reg, const float* matrices, int32_t count) {
  if (count < 1 || matrices == nullptr) return false;
  return core_.Upload(Device(), reg, TransposedMatrices(matrices, count));
}

void CVertexShader::ReleaseForDeviceLoss() {
  core_.ReleaseDeviceShader(Device());
}

bool CVertexShader::RestoreAfterDeviceLoss() {
  return core_.Restore(Device());
}

// ---- Pixel shader

CPixelShader::~CPixelShader() {
  core_.ReleaseDeviceShader(Device());
}

IDevice* CPixelShader::Device() const {
  return EngineDevice(GetEngine());
}

bool CPixelShader::Create(const void* code, int32_t size) {
  return core_.Create(Device(), code, size);
}

void CPixelShader::ReleaseResource() {
  core_.ReleaseResource(Device());
}

bool CPixelShader::Bind() {
  return core_.Bind(Device(), true);
}

bool CPixelShader::Unbind() {
  return core_.Bind(Device(), false);
}

bool CPixelShader::SetFloat(int32_t reg, float value) {
  return core_.Upload(Device(), reg, {value, 0.0f, 0.0f, 0.0f});
}

bool CPixelShader::SetFloat4(int32_t reg, float x, float y, float z, float w) {
  return core_.Upload(Device(), reg, {x, y, z, w});
}

bool CPixelShader::SetFloatArray(int32_t reg, const float* values, int32_t count) {
  if (count < 1 || values == nullptr) return false;
  return core_.Upload(Device(), reg, Floats(values, count));
}

bool CPixelShader::SetMatrix(int32_t reg, const float* matrix) {
  if (matrix == nullptr) return false;
  return core_.Upload(Device(), reg, TransposedMatrices(matrix, 1));
}

void CPixelShader::ReleaseForDeviceLoss() {
  core_.ReleaseDeviceShader(Device());
}

bool CPixelShader::RestoreAfterDeviceLoss() {
  return core_.Restore(Device());
}

}  // namespace graphengine
