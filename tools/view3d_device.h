// The graphics engine as view3d hands it to the 3D engine: the offscreen one, or one
// that answers like a lesser card (a lower shader model, no floating-point render
// targets), so the engine's fallbacks can be drawn where the device has it all.
// Everything else goes straight to the real engine.
#pragma once

#include <cstdint>

#include "graphics/device/graph_engine.h"
#include "graphics/device/graph_interfaces.h"

namespace tools {

// The defaults hold nothing back; a limit only turns a yes from the device into a no.
struct View3dDeviceLimits {
  int32_t shaderModel = 3;  // 3: as the device; 2: no model 3; 1 or less: neither
  // False refuses the two formats A16B16G16R16F and R32F as render targets; other formats are
  // still answered by the device.
  bool floatTargets = true;

  // True when no limit could change an answer. {2, true} gives false, because model 3 is held
  // back, and View3dScene::Start makes the wrapper only then.
  bool None() const { return shaderModel >= 3 && floatTargets; }
};

// Keeps no device state of its own, so calls through the wrapper and calls made directly on the
// inner engine act on the same device. View3dScene::DrawFrame relies on this: it begins the scene
// on the inner engine while the 3D engine draws through the wrapper.
class CLimitedGraphEngine final : public IGraphEngine, public graphengine::IGraphEngineWrapper {
 public:
  // Borrows `inner`, which must outlive it; its references are the inner engine's.
  CLimitedGraphEngine(IGraphEngine* inner, const View3dDeviceLimits& limits)
      : inner_(inner), limits_(limits) {}
  ~CLimitedGraphEngine() override = default;
  CLimitedGraphEngine(const CLimitedGraphEngine&) = delete;
  CLimitedGraphEngine& operator=(const CLimitedGraphEngine&) = delete;

  // The way past the limits: hands back the borrowed pointer with no reference added.
  IGraphEngine* WrappedEngine() const override { return inner_; }

  // The counts are not the wrapper's, so a Release that answers 0 does not delete it; its owner, a
  // unique_ptr in View3dScene::Parts, does.
  int32_t AddRef() override { return inner_->AddRef(); }
  int32_t Release() override { return inner_->Release(); }

  // What the limits change.
  bool IsRenderTargetFormatSupported(int32_t formatKind) override;
  // Separate from the model 3 question: with shaderModel 2 this one is still left to the device
  // while the other is refused.
  bool SupportsShaderModel2() override;
  bool SupportsShaderModel3() override;

  bool CreateDevice() override { return inner_->CreateDevice(); }
  bool HasDevice() override { return inner_->HasDevice(); }
  bool AddDXPlugin(IDXPlugin* plugin) override { return inner_->AddDXPlugin(plugin); }
  bool RemoveDXPlugin(IDXPlugin* plugin) override { return inner_->RemoveDXPlugin(plugin); }
  IDepthSurface* CreateDepthSurface() override { return inner_->CreateDepthSurface(); }
  IIndexBuffer* CreateIndexBuffer() override { return inner_->CreateIndexBuffer(); }
  // Creation is not limited, here or for vertex shaders and render textures: a limit takes effect
  // only through a caller that asks the questions above first.
  IPixelShader* CreatePixelShader() override { return inner_->CreatePixelShader(); }
  IRenderTexture* CreateRenderTexture() override { return inner_->CreateRenderTexture(); }
  ITexture* CreateTexture() override { return inner_->CreateTexture(); }
  IVertexBuffer* CreateVertexBuffer() override { return inner_->CreateVertexBuffer(); }
  IVertexShader* CreateVertexShader() override { return inner_->CreateVertexShader(); }
  IViewport* CreateViewport() override { return inner_->CreateViewport(); }
  ITexture* GetCachedTexture(ISurface* surface, bool mipMaps) override {
    return inner_->GetCachedTexture(surface, mipMaps);
  }
  bool ClearTarget(uint32_t color) override { return inner_->ClearTarget(color); }
  bool ClearTargetAndZ(uint32_t color, float z) override {
    return inner_->ClearTargetAndZ(color, z);
  }
  bool ClearZ(float z) override { return inner_->ClearZ(z); }
  bool BeginScene() override { return inner_->BeginScene(); }
  bool EndScene() override { return inner_->EndScene(); }
  bool Present() override { return inner_->Present(); }
  // Multisampling and anisotropy are outside the limits, so their answers stay the device's even
  // at shaderModel 1.
  int32_t GetAntiAliasingMode() override { return inner_->GetAntiAliasingMode(); }
  bool IsMultiSampleSupported(int32_t mode) override {
    return inner_->IsMultiSampleSupported(mode);
  }
  bool SupportsAnisotropicFilter() override { return inner_->SupportsAnisotropicFilter(); }
  int32_t GetMaxAnisotropy() override { return inner_->GetMaxAnisotropy(); }
  void ResetRenderStates() override { inner_->ResetRenderStates(); }
  bool SetTextureFilter(int32_t stage, int32_t kind, bool linearMip) override {
    return inner_->SetTextureFilter(stage, kind, linearMip);
  }
  bool SetTextureClamp(int32_t stage, bool clamp) override {
    return inner_->SetTextureClamp(stage, clamp);
  }
  bool SetBlendMode(int32_t mode) override { return inner_->SetBlendMode(mode); }
  bool SetAlphaTest(bool enable, int32_t reference) override {
    return inner_->SetAlphaTest(enable, reference);
  }
  bool SetColorOp(int32_t stage, int32_t mode) override { return inner_->SetColorOp(stage, mode); }
  bool SetAlphaOp(int32_t stage, int32_t mode) override { return inner_->SetAlphaOp(stage, mode); }
  bool SetZEnable(bool enable) override { return inner_->SetZEnable(enable); }
  bool SetZWriteEnable(bool enable) override { return inner_->SetZWriteEnable(enable); }
  bool SetColorWriteEnable(bool enable) override { return inner_->SetColorWriteEnable(enable); }
  bool SetLighting(bool enable) override { return inner_->SetLighting(enable); }
  bool SetWireframe(bool enable) override { return inner_->SetWireframe(enable); }
  bool SetTextureFactor(uint32_t color) override { return inner_->SetTextureFactor(color); }
  bool SetCullMode(int32_t mode) override { return inner_->SetCullMode(mode); }
  bool SetBaseStates() override { return inner_->SetBaseStates(); }
  int32_t GetUsedVideoMemorySize() override { return inner_->GetUsedVideoMemorySize(); }

 private:
  // Must not be null: the forwards dereference it unchecked.
  IGraphEngine* inner_;
  // A copy taken at construction, so later changes to the options do not reach it;
  // View3dScene::Stage likewise keeps the limits given to Start.
  View3dDeviceLimits limits_;
};

}  // namespace tools
