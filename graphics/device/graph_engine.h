// The Direct3D-shaped engine: owns the one device of the runtime, hands out the
// managed device objects, keeps the listeners the shell draws every frame and runs
// the lost-device protocol. Made by the shell on the first request for
// IGraphEngine; everything runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/interface.h"
#include "common/main_system.h"
#include "common/window_interfaces.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/device/object_manager.h"

namespace platform::gpu {
class IAdapter;
class IDevice;
struct PixelFog;
}  // namespace platform::gpu

namespace graphengine {

class CDeviceStateCache;
class CTextureManager;
class CVertexBuffer;
class CIndexBuffer;
class CTexture;
class CRenderTexture;
class CViewport;
class CDepthSurface;
class CVertexShader;
class CPixelShader;

class CGraphEngine final : public common::CRefCounted<IGraphEngine> {
 public:
  CGraphEngine();

  // Device creation with this handle makes an offscreen device with a back buffer
  // of kOffscreenWidth x kOffscreenHeight: for tests and tools that have no shell
  // window. A headless shell window gets an offscreen device of its client size.
  static common::WindowHandle OffscreenWindow();
  static constexpr uint32_t kOffscreenWidth = 640;
  static constexpr uint32_t kOffscreenHeight = 480;
  // The wait for a device reset gives up after this many 1 ms steps.
  static constexpr int32_t kResetWaitLimitMs = 2000;

  // ---- IGraphEngine
  bool CreateDevice() override;
  bool HasDevice() override;
  bool AddDXPlugin(IDXPlugin* plugin) override;
  bool RemoveDXPlugin(IDXPlugin* plugin) override;
  IDepthSurface* CreateDepthSurface() override;
  IIndexBuffer* CreateIndexBuffer() override;
  IPixelShader* CreatePixelShader() override;
  IRenderTexture* CreateRenderTexture() override;
  ITexture* CreateTexture() override;
  IVertexBuffer* CreateVertexBuffer() override;
  IVertexShader* CreateVertexShader() override;
  IViewport* CreateViewport() override;
  ITexture* GetCachedTexture(ISurface* surface, bool mipMaps) override;
  bool ClearTarget(uint32_t color) override;
  bool ClearTargetAndZ(uint32_t color, float z) override;
  bool ClearZ(float z) override;
  bool BeginScene() override;
  bool EndScene() override;
  bool Present() override;
  bool IsRenderTargetFormatSupported(int32_t formatKind) override;
  int32_t GetAntiAliasingMode() override;
  bool IsMultiSampleSupported(int32_t antiAliasMode) override;
  bool SupportsShaderModel2() override;
  bool SupportsShaderModel3() override;
  bool SupportsAnisotropicFilter() override;
  int32_t GetMaxAnisotropy() override;
  void ResetRenderStates() override;
  bool SetTextureFilter(int32_t stage, int32_t filterKind, bool linearMipFilter) override;
  bool SetTextureClamp(int32_t stage, bool clamp) override;
  bool SetBlendMode(int32_t mode) override;
  bool SetAlphaTest(bool enable, int32_t reference) override;
  bool SetColorOp(int32_t stage, int32_t mode) override;
  bool SetAlphaOp(int32_t stage, int32_t mode) override;
  bool SetZEnable(bool enable) override;
  bool SetZWriteEnable(bool enable) override;
  bool SetColorWriteEnable(bool enable) override;
  bool SetLighting(bool enable) override;
  bool SetWireframe(bool enable) override;
  bool SetTextureFactor(uint32_t color) override;
  bool SetCullMode(int32_t mode) override;
  bool SetBaseStates() override;
  int32_t GetUsedVideoMemorySize() override;

  // ---- The shell's side
  void SetWindow(common::WindowHandle window) { window_ = window; }
  common::WindowHandle GetWindow() const { return window_; }
  // Borrowed; the main surface that owns the options outlives the engine's use.
  void SetDXOption(IDXOption* option) { dxOption_ = option; }
  IDXOption* GetDXOption() const { return dxOption_; }
  // Called between the 1 ms steps of WaitForDeviceReset, so the window keeps
  // answering while another program holds the display.
  void SetMessagePump(std::function<void()> pump) { pump_ = std::move(pump); }

  // True when a lost device is ready to be reset; false when nothing is lost, the
  // window is iconic, or the device stayed lost past kResetWaitLimitMs.
  bool WaitForDeviceReset();
  // Every object keeps its description; the device goes. Always true.
  bool ReleaseDeviceResources();
  // The device again (when one was made before) and every object from its
  // description; the first failure answers false.
  bool RestoreDeviceResources();
  // Every listener frees its resources, then the unused objects die.
  void ReleaseDXPlugins();
  bool PrepareDXPlugins();
  bool DrawDXPlugins();
  bool AnyDXPluginEnabled();
  void ClearDXPlugins() { plugins_.clear(); }
  // Objects that only their manager holds die here, between frames.
  void PurgeUnusedObjects();
  // The same purge at the start of a frame's build, so that a frame never presented
  // (its build failed, its present failed or was never asked for) still lets go of
  // what it dropped. The state cache then forgets what died with them; nothing
  // happens when nothing waits.
  void PurgeBetweenFrames();
  // A device lost since the last present is reset now, its objects made again and
  // filled as they were: a frame built next writes into the device that shows it, not
  // into one that refuses every write. True when nothing is lost (or cannot be reset
  // yet); false when the reset fails.
  bool ResetLostDevice();
  // At the very end: every device resource and the device go for good; a later
  // CreateDevice starts again from the adapter.
  void ReleaseDirect3D();

  // The size of render target 0, where draws now land; false without a device.
  bool GetRenderTargetSize(int32_t& width, int32_t& height);
  // Fog over what the later draws' pixel shaders give, by each fragment's own depth
  // (platform::gpu::PixelFog), until set to null; false without a device or where the
  // device lays no such fog.
  bool SetPixelFog(const platform::gpu::PixelFog* fog);

  // ---- For the managed objects
  // Null without a device.
  platform::gpu::IDevice* GetDevice() const { return device_.get(); }
  CDeviceStateCache& GetStateCache() { return *stateCache_; }
  CTextureManager& GetTextureManager() { return *textureManager_; }
  CObjectManagerBase& GetVertexBufferManager() { return vertexBuffers_; }
  CObjectManagerBase& GetIndexBufferManager() { return indexBuffers_; }
  CObjectManagerBase& GetTextureObjectManager() { return textures_; }
  CObjectManagerBase& GetRenderTextureManager() { return renderTextures_; }
  CObjectManagerBase& GetViewportManager() { return viewports_; }
  CObjectManagerBase& GetDepthSurfaceManager() { return depthSurfaces_; }
  CObjectManagerBase& GetVertexShaderManager() { return vertexShaders_; }
  CObjectManagerBase& GetPixelShaderManager() { return pixelShaders_; }

 private:
  ~CGraphEngine() override;

  bool CreateDeviceInternal();
  uint32_t GetMultiSampleCount();
  // Every object manager, in the order of the members below.
  std::array<const CObjectManagerBase*, 8> Managers() const;
  void ReleaseAdapter();
  void TellCreationFailure(const char* text);

  bool deviceWasCreated_ = false;
  // A device that cannot be made is tried again at every caller's request, and told
  // once until one is made.
  bool creationFailureTold_ = false;
  common::WindowHandle window_ = nullptr;
  std::unique_ptr<platform::gpu::IAdapter> adapter_;
  std::unique_ptr<platform::gpu::IDevice> device_;
  std::unique_ptr<CDeviceStateCache> stateCache_;
  // ORDER: every walk over all managers follows this order.
  CGraphicsObjectManager<CVertexBuffer, IVertexBuffer> vertexBuffers_;
  CGraphicsObjectManager<CIndexBuffer, IIndexBuffer> indexBuffers_;
  CGraphicsObjectManager<CTexture, ITexture> textures_;
  CGraphicsObjectManager<CRenderTexture, IRenderTexture> renderTextures_;
  CGraphicsObjectManager<CViewport, IViewport> viewports_;
  CGraphicsObjectManager<CDepthSurface, IDepthSurface> depthSurfaces_;
  CGraphicsObjectManager<CVertexShader, IVertexShader> vertexShaders_;
  CGraphicsObjectManager<CPixelShader, IPixelShader> pixelShaders_;
  std::unique_ptr<CTextureManager> textureManager_;
  IDXOption* dxOption_ = nullptr;
  std::vector<IDXPlugin*> plugins_;  // borrowed, registration order
  std::function<void()> pump_;
};

// An engine that stands in front of another (answering some questions its own way)
// and hands the device's work on to it.
class IGraphEngineWrapper {
 public:
  virtual IGraphEngine* WrappedEngine() const = 0;

 protected:
  ~IGraphEngineWrapper() = default;
};

// The engine behind `engine`, through any wrappers; null for another implementation.
inline CGraphEngine* ConcreteGraphEngine(IGraphEngine* engine) {
  for (int32_t depth = 0; engine != nullptr && depth < 8; ++depth) {
    if (auto* concrete = dynamic_cast<CGraphEngine*>(engine)) return concrete;
    auto* wrapper = dynamic_cast<IGraphEngineWrapper*>(engine);
    engine = wrapper != nullptr ? wrapper->WrappedEngine() : nullptr;
  }
  return nullptr;
}

// PurgeBetweenFrames for a caller that holds the engine by its interface; nothing
// for another implementation of it.
inline void PurgeBetweenFrames(IGraphEngine* engine) {
  if (CGraphEngine* concrete = ConcreteGraphEngine(engine)) concrete->PurgeBetweenFrames();
}

// Before a frame's build: a lost device reset (ResetLostDevice), then the purge.
inline void PrepareFrameBuild(IGraphEngine* engine) {
  CGraphEngine* concrete = ConcreteGraphEngine(engine);
  if (concrete == nullptr) return;
  concrete->ResetLostDevice();
  concrete->PurgeBetweenFrames();
}

// The engine's device; null without an engine (it died first) or without a device.
inline platform::gpu::IDevice* DeviceOf(CGraphEngine* engine) {
  return engine != nullptr ? engine->GetDevice() : nullptr;
}

}  // namespace graphengine
