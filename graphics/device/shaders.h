// Vertex and pixel shaders: managed device objects made from compiled code (our
// container, platform/shader/shader_compiler.h), kept so a device rebuild can make them
// again. Each remembers the floats it last sent per start register, so an unchanged
// constant costs no device call; binding forgets them, because the device keeps
// constants per device, not per shader.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "graphics/device/graph_interfaces.h"
#include "graphics/device/object_manager.h"
#include "platform/gpu/device.h"

namespace graphengine {

// Row after row in, column after column out: the shader reads a matrix by registers.
std::vector<float> TransposedMatrices(const float* matrices, int32_t count);

// The device calls that tell the two kinds apart.
struct VertexShaderKind {
  using Handle = platform::gpu::VertexShaderHandle;
  static Handle Create(platform::gpu::IDevice& device, const void* code, size_t bytes) {
    return device.CreateVertexShader(code, bytes);
  }
  static bool Set(platform::gpu::IDevice& device, Handle shader) {
    return device.SetVertexShader(shader);
  }
  static bool SetConstants(platform::gpu::IDevice& device, uint32_t start, const float* floats,
                           uint32_t registers) {
    return device.SetVertexShaderConstantF(start, floats, registers);
  }
};

struct PixelShaderKind {
  using Handle = platform::gpu::PixelShaderHandle;
  static Handle Create(platform::gpu::IDevice& device, const void* code, size_t bytes) {
    return device.CreatePixelShader(code, bytes);
  }
  static bool Set(platform::gpu::IDevice& device, Handle shader) {
    return device.SetPixelShader(shader);
  }
  static bool SetConstants(platform::gpu::IDevice& device, uint32_t start, const float* floats,
                           uint32_t registers) {
    return device.SetPixelShaderConstantF(start, floats, registers);
  }
};

// Everything both kinds share; the two classes below add the slot only one
// interface has. Without a device (or once the engine is gone) every call answers
// false.
template <class Interface, class Kind>
class CShader : public CManaged<Interface> {
 public:
  explicit CShader(CGraphEngine* engine) : CManaged<Interface>(engine) {}

  bool Create(const void* code, int32_t size) override;
  // Device shader, code and record.
  void ReleaseResource() override;
  bool Bind() override { return SetOnDevice(true); }
  bool Unbind() override { return SetOnDevice(false); }
  bool SetFloat(int32_t reg, float value) override;
  bool SetFloat4(int32_t reg, float x, float y, float z, float w) override;
  bool SetFloatArray(int32_t reg, const float* values, int32_t count) override;
  bool SetMatrix(int32_t reg, const float* matrix) override;

  // Device loss: only the device shader goes; code and record stay.
  void ReleaseForDeviceLoss() override { ReleaseDeviceShader(); }
  bool RestoreAfterDeviceLoss() override;
  int32_t GetUsedBytes() override { return static_cast<int32_t>(code_.size()); }

 protected:
  ~CShader() override { ReleaseDeviceShader(); }

  bool HoldsCode() const { return !code_.empty(); }
  bool SetMatrices(int32_t reg, const float* matrices, int32_t count);

 private:
  platform::gpu::IDevice* Device() const;
  void ReleaseDeviceShader();
  bool SetOnDevice(bool thisShader);
  // The floats from a start register: whole registers reach the device, the record
  // keeps them all.
  bool Upload(int32_t reg, std::span<const float> floats);
  // The record's floats from a start register; known says whether they count.
  std::vector<float>& Kept(int32_t reg, bool& known);
  void ForgetRecord();

  // The record: the low registers a draw sends are found by index; a kept entry counts
  // while its epoch is the record's, so forgetting them all is one step.
  struct IndexedFloats {
    uint32_t epoch = 0;
    std::vector<float> floats;
  };
  static constexpr int32_t kIndexedRegisters = 256;

  typename Kind::Handle shader_{};
  std::vector<uint8_t> code_;
  uint32_t epoch_ = 1;
  std::vector<IndexedFloats> indexed_;
  std::map<int32_t, std::vector<float>> record_;  // registers past the indexed ones
};

class CVertexShader final : public CShader<IVertexShader, VertexShaderKind> {
 public:
  using CShader::CShader;
  bool SetMatrixArray(int32_t reg, const float* matrices, int32_t count) override {
    return SetMatrices(reg, matrices, count);
  }

 private:
  ~CVertexShader() override = default;
};

class CPixelShader final : public CShader<IPixelShader, PixelShaderKind> {
 public:
  using CShader::CShader;
  bool HasCode() override { return HoldsCode(); }

 private:
  ~CPixelShader() override = default;
};

}  // namespace graphengine
