// Vertex and pixel shaders: managed device objects made from compiled code (our
// container, platform/shader_compiler.h), kept so a device rebuild can make them
// again. Each remembers the floats it last sent per start register, so an unchanged
// constant costs no device call; binding forgets them, because the device keeps
// constants per device, not per shader.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "graphics/device/graph_interfaces.h"
#include "graphics/device/object_manager.h"
#include "platform/gpu/device.h"

namespace graphengine {

// The half both kinds share.
class CShaderCore {
 public:
  explicit CShaderCore(bool vertex) : vertex_(vertex) {}

  // Null `device`: no device (or the engine is gone); everything then answers false.
  bool Create(platform::gpu::IDevice* device, const void* code, int32_t size);
  // Device shader, code and record.
  void ReleaseResource(platform::gpu::IDevice* device);
  // Device loss: only the device shader; code and record stay.
  void ReleaseDeviceShader(platform::gpu::IDevice* device);
  bool Restore(platform::gpu::IDevice* device);
  bool Bind(platform::gpu::IDevice* device, bool thisShader);
  // The floats from a start register: whole registers reach the device, the record
  // keeps them all.
  bool Upload(platform::gpu::IDevice* device, int32_t reg, std::vector<float> floats);
  bool HasCode() const { return !code_.empty(); }
  int32_t CodeBytes() const { return static_cast<int32_t>(code_.size()); }

 private:
  bool vertex_;
  platform::gpu::VertexShaderHandle vertexShader_;
  platform::gpu::PixelShaderHandle pixelShader_;
  std::vector<uint8_t> code_;
  std::map<int32_t, std::vector<float>> record_;
};

// Row after row in, column after column out: the shader reads a matrix by registers.
std::vector<float> TransposedMatrices(const float* matrices, int32_t count);

class CVertexShader final : public CManaged<IVertexShader> {
 public:
  explicit CVertexShader(CGraphEngine* engine) : CManaged(engine), core_(true) {}

  bool Create(const void* code, int32_t size) override;
  void ReleaseResource() override;
  bool Bind() override;
  bool Unbind() override;
  bool SetFloat(int32_t reg, float value) override;
  bool SetFloat4(int32_t reg, float x, float y, float z, float w) override;
  bool SetFloatArray(int32_t reg, const float* values, int32_t count) override;
  bool SetMatrix(int32_t reg, const float* matrix) override;
  bool SetMatrixArray(int32_t reg, const float* matrices, int32_t count) override;

  void ReleaseForDeviceLoss() override;
  bool RestoreAfterDeviceLoss() override;
  int32_t GetUsedBytes() override { return core_.CodeBytes(); }

 private:
  ~CVertexShader() override;
  platform::gpu::IDevice* Device() const;

  CShaderCore core_;
};

class CPixelShader final : public CManaged<IPixelShader> {
 public:
  explicit CPixelShader(CGraphEngine* engine) : CManaged(engine), core_(false) {}

  bool Create(const void* code, int32_t size) override;
  void ReleaseResource() override;
  bool Bind() override;
  bool Unbind() override;
  bool HasCode() override { return core_.HasCode(); }
  bool SetFloat(int32_t reg, float value) override;
  bool SetFloat4(int32_t reg, float x, float y, float z, float w) override;
  bool SetFloatArray(int32_t reg, const float* values, int32_t count) override;
  bool SetMatrix(int32_t reg, const float* matrix) override;

  void ReleaseForDeviceLoss() override;
  bool RestoreAfterDeviceLoss() override;
  int32_t GetUsedBytes() override { return core_.CodeBytes(); }

 private:
  ~CPixelShader() override;
  platform::gpu::IDevice* Device() const;

  CShaderCore core_;
};

}  // namespace graphengine
