#include "graphics/device/graph_engine.h"

#include <algorithm>

#include "common/messages.h"
#include "graphics/device/depth_surface.h"
#include "graphics/device/device_state_cache.h"
#include "graphics/device/index_buffer.h"
#include "graphics/device/render_texture.h"
#include "graphics/device/shaders.h"
#include "graphics/device/texture.h"
#include "graphics/device/texture_manager.h"
#include "graphics/device/vertex_buffer.h"
#include "graphics/device/viewport.h"
#include "graphics/message_texts.h"
#include "platform/clock.h"
#include "platform/gpu/device.h"
#include "platform/window/window.h"

namespace graphengine {

namespace gpu = platform::gpu;

namespace {

using namespace messages::graphics;

constexpr uint32_t kMinHardwareVertexShader = 0xFFFE0101;

// Anti-aliasing modes 1 to 4; anything else is no multisampling.
uint32_t SampleCountOfMode(int32_t mode) {
  switch (mode) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 3:
      return 8;
    case 4:
      return 16;
    default:
      return 0;
  }
}

int32_t ShaderModel(uint32_t version) {
  return static_cast<int32_t>((version >> 8) & 0xFF) * 10 + static_cast<int32_t>(version & 0xFF);
}

bool IsLostAnswer(uint32_t answer) {
  return answer == gpu::kErrDeviceLost || answer == gpu::kErrDeviceNotReset;
}

char offscreenWindowToken;

}  // namespace

common::WindowHandle CGraphEngine::OffscreenWindow() {
  return &offscreenWindowToken;
}

CGraphEngine::CGraphEngine()
    : stateCache_(std::make_unique<CDeviceStateCache>()),
      textureManager_(std::make_unique<CTextureManager>(this)) {}

CGraphEngine::~CGraphEngine() {
  textureManager_->Clear();
  // ORDER: the reverse of the managers' order; objects still held by callers are
  // detached from the engine while the device still lives.
  pixelShaders_.ReleaseEveryObject();
  vertexShaders_.ReleaseEveryObject();
  depthSurfaces_.ReleaseEveryObject();
  viewports_.ReleaseEveryObject();
  renderTextures_.ReleaseEveryObject();
  textures_.ReleaseEveryObject();
  indexBuffers_.ReleaseEveryObject();
  vertexBuffers_.ReleaseEveryObject();
  stateCache_->Release();
  device_.reset();
  adapter_.reset();
  plugins_.clear();
}

// ---- Device creation -----------------------------------------------------------

namespace {

int32_t ReadOption(IDXOption* options, int32_t option) {
  int32_t value = 0;
  if (options == nullptr || !options->Get(option, &value)) return 0;
  return value;
}

}  // namespace

bool CGraphEngine::CreateDevice() {
  if (HasDevice()) return true;
  if (!CreateDeviceInternal()) return false;
  stateCache_->SetDevice(device_.get());
  deviceWasCreated_ = true;
  creationFailureTold_ = false;
  return true;
}

void CGraphEngine::TellCreationFailure(const char* text) {
  if (creationFailureTold_) return;
  creationFailureTold_ = true;
  common::ShowMessageBox("%s", text);
}

bool CGraphEngine::HasDevice() {
  return stateCache_->HasDevice();
}

void CGraphEngine::ReleaseAdapter() {
  adapter_.reset();
}

uint32_t CGraphEngine::GetMultiSampleCount() {
  const uint32_t count = SampleCountOfMode(ReadOption(dxOption_, IDXOption::kAntiAlias));
  if (count == 0) return 0;
  if (!adapter_->CheckDeviceMultiSampleType(gpu::fmt::kX8R8G8B8, count)) {
    // The option stays: the message comes again at every later device creation.
    common::ShowMessageBox("%s", kMultiSampleRefusedMessage);
    return 0;
  }
  return count;
}

bool CGraphEngine::CreateDeviceInternal() {
  if (window_ == nullptr) return false;
  if (adapter_ == nullptr) {
    adapter_ = gpu::CreateAdapter();
    if (adapter_ == nullptr) {
      TellCreationFailure(kAdapterFailedMessage);
      return false;
    }
  }
  gpu::Caps caps;
  if (!adapter_->GetDeviceCaps(caps)) {
    TellCreationFailure(kCapsFailedMessage);
    ReleaseAdapter();
    return false;
  }

  std::vector<uint32_t> behaviours;
  if ((caps.devCaps & gpu::devcaps::kHwTransformAndLight) != 0 &&
      caps.vertexShaderVersion >= kMinHardwareVertexShader) {
    if ((caps.devCaps & gpu::devcaps::kPureDevice) != 0) {
      behaviours.push_back(gpu::create::kPureDevice | gpu::create::kHardwareVertexProcessing);
    }
    behaviours.push_back(gpu::create::kHardwareVertexProcessing);
  }
  behaviours.push_back(gpu::create::kSoftwareVertexProcessing);

  uint32_t sampleCount = 0;
  for (int attempt = 0; attempt < 2 && device_ == nullptr; ++attempt) {
    sampleCount = GetMultiSampleCount();
    gpu::PresentParameters parameters;
    const bool offscreen = window_ == OffscreenWindow();
    // 0: the window's client size.
    parameters.backBufferWidth = offscreen ? kOffscreenWidth : 0;
    parameters.backBufferHeight = offscreen ? kOffscreenHeight : 0;
    parameters.backBufferFormat = gpu::fmt::kUnknown;
    parameters.multiSampleType = sampleCount;
    parameters.window = offscreen ? nullptr : static_cast<platform::NativeWindow*>(window_);
    parameters.enableAutoDepthStencil = true;
    parameters.autoDepthStencilFormat = gpu::fmt::kD16;
    parameters.presentationInterval = ReadOption(dxOption_, IDXOption::kWaitVSync) == 1
                                          ? gpu::present::kIntervalDefault
                                          : gpu::present::kIntervalImmediate;
    for (uint32_t behaviour : behaviours) {
      device_ = adapter_->CreateDevice(parameters, behaviour);
      if (device_ != nullptr) break;
    }
    if (device_ != nullptr) break;
    if (ReadOption(dxOption_, IDXOption::kAntiAlias) == 0) break;
    // Weak hardware: one more round without multisampling.
    dxOption_->Set(IDXOption::kAntiAlias, 0);
  }
  if (device_ == nullptr) {
    TellCreationFailure(kDeviceFailedMessage);
    ReleaseAdapter();
    return false;
  }
  if (sampleCount != 0) device_->SetRenderState(gpu::rs::kMultiSampleAntiAlias, 1);
  return true;
}

// ---- Listeners -----------------------------------------------------------------

bool CGraphEngine::AddDXPlugin(IDXPlugin* plugin) {
  if (std::find(plugins_.begin(), plugins_.end(), plugin) != plugins_.end()) return false;
  plugins_.push_back(plugin);
  return true;
}

bool CGraphEngine::RemoveDXPlugin(IDXPlugin* plugin) {
  auto at = std::find(plugins_.begin(), plugins_.end(), plugin);
  if (at == plugins_.end()) return false;
  plugins_.erase(at);
  return true;
}

// Each walk goes over a copy: a listener may remove itself (or another) from inside
// its call-back.
void CGraphEngine::ReleaseDXPlugins() {
  const std::vector<IDXPlugin*> plugins = plugins_;
  for (IDXPlugin* plugin : plugins) plugin->ReleaseResources();
  PurgeUnusedObjects();
}

bool CGraphEngine::PrepareDXPlugins() {
  const std::vector<IDXPlugin*> plugins = plugins_;
  for (IDXPlugin* plugin : plugins) {
    if (!plugin->Prepare()) return false;
  }
  PurgeUnusedObjects();
  return true;
}

bool CGraphEngine::DrawDXPlugins() {
  const std::vector<IDXPlugin*> plugins = plugins_;
  for (IDXPlugin* plugin : plugins) {
    if (!plugin->Draw()) return false;
  }
  return true;
}

bool CGraphEngine::AnyDXPluginEnabled() {
  const std::vector<IDXPlugin*> plugins = plugins_;
  for (IDXPlugin* plugin : plugins) {
    if (plugin->IsEnabled()) return true;
  }
  return false;
}

// ---- Objects -------------------------------------------------------------------

IDepthSurface* CGraphEngine::CreateDepthSurface() {
  return depthSurfaces_.Create(this);
}

IIndexBuffer* CGraphEngine::CreateIndexBuffer() {
  return indexBuffers_.Create(this);
}

IPixelShader* CGraphEngine::CreatePixelShader() {
  return pixelShaders_.Create(this);
}

IRenderTexture* CGraphEngine::CreateRenderTexture() {
  return renderTextures_.Create(this);
}

ITexture* CGraphEngine::CreateTexture() {
  return textures_.Create(this);
}

IVertexBuffer* CGraphEngine::CreateVertexBuffer() {
  return vertexBuffers_.Create(this);
}

IVertexShader* CGraphEngine::CreateVertexShader() {
  return vertexShaders_.Create(this);
}

IViewport* CGraphEngine::CreateViewport() {
  return viewports_.Create(this);
}

ITexture* CGraphEngine::GetCachedTexture(ISurface* surface, bool mipMaps) {
  return textureManager_->GetCachedTexture(surface, mipMaps);
}

void CGraphEngine::PurgeUnusedObjects() {
  textureManager_->Purge();
  vertexBuffers_.Purge();
  indexBuffers_.Purge();
  textures_.Purge();
  renderTextures_.Purge();
  viewports_.Purge();
  depthSurfaces_.Purge();
  vertexShaders_.Purge();
  pixelShaders_.Purge();
}

std::array<const CObjectManagerBase*, 8> CGraphEngine::Managers() const {
  return {&vertexBuffers_, &indexBuffers_,  &textures_,      &renderTextures_,
          &viewports_,     &depthSurfaces_, &vertexShaders_, &pixelShaders_};
}

void CGraphEngine::PurgeBetweenFrames() {
  size_t pending = textureManager_->GetPendingCount();
  for (const CObjectManagerBase* manager : Managers()) {
    pending += manager->GetPendingCount();
  }
  if (pending == 0) return;
  PurgeUnusedObjects();
  // A handle of a dead object may be made again for a new one: the cache must not
  // take it for the one it holds.
  stateCache_->Reset();
}

int32_t CGraphEngine::GetUsedVideoMemorySize() {
  int64_t total = 0;
  for (const CObjectManagerBase* manager : Managers()) {
    total += manager->GetUsedBytes();
  }
  return ClampToInt32(total);
}

// ---- Frame ---------------------------------------------------------------------

bool CGraphEngine::ClearTarget(uint32_t color) {
  if (device_ == nullptr) return false;
  device_->Clear(gpu::clear::kTarget, color, 1.0f, 0);
  return true;
}

bool CGraphEngine::ClearTargetAndZ(uint32_t color, float z) {
  if (device_ == nullptr) return false;
  device_->Clear(gpu::clear::kTarget | gpu::clear::kZBuffer, color, z, 0);
  return true;
}

bool CGraphEngine::ClearZ(float z) {
  if (device_ == nullptr) return false;
  device_->Clear(gpu::clear::kZBuffer, 0, z, 0);
  return true;
}

bool CGraphEngine::GetRenderTargetSize(int32_t& width, int32_t& height) {
  gpu::SurfaceDesc desc;
  if (device_ == nullptr || !device_->GetSurfaceDesc(device_->GetRenderTarget(0), desc)) {
    return false;
  }
  width = static_cast<int32_t>(desc.width);
  height = static_cast<int32_t>(desc.height);
  return true;
}

bool CGraphEngine::SetPixelFog(const gpu::PixelFog* fog) {
  return device_ != nullptr && device_->SetPixelFog(fog);
}

bool CGraphEngine::BeginScene() {
  return device_ != nullptr && device_->BeginScene();
}

bool CGraphEngine::EndScene() {
  return device_ != nullptr && device_->EndScene();
}

bool CGraphEngine::Present() {
  return device_ != nullptr && device_->Present() == gpu::kOk;
}

// ---- Capabilities --------------------------------------------------------------

bool CGraphEngine::IsRenderTargetFormatSupported(int32_t formatKind) {
  uint32_t format = 0;
  switch (formatKind) {
    case kFormatKindA8R8G8B8:
      format = gpu::fmt::kA8R8G8B8;
      break;
    case kFormatKindA16B16G16R16F:
      format = gpu::fmt::kA16B16G16R16F;
      break;
    case kFormatKindR32F:
      format = gpu::fmt::kR32F;
      break;
    default:
      return false;
  }
  if (!HasDevice() || adapter_ == nullptr) return false;
  return adapter_->CheckDeviceFormat(gpu::usage::kRenderTarget, gpu::ResourceType::kTexture,
                                     format);
}

int32_t CGraphEngine::GetAntiAliasingMode() {
  const int32_t mode = ReadOption(dxOption_, IDXOption::kAntiAlias);
  return mode >= 1 && mode <= 4 ? mode : 0;
}

bool CGraphEngine::IsMultiSampleSupported(int32_t antiAliasMode) {
  if (antiAliasMode == 0) return true;
  const uint32_t count = SampleCountOfMode(antiAliasMode);
  if (count == 0 || !HasDevice() || adapter_ == nullptr) return false;
  return adapter_->CheckDeviceMultiSampleType(gpu::fmt::kX8R8G8B8, count);
}

bool CGraphEngine::SupportsShaderModel2() {
  gpu::Caps caps;
  if (device_ == nullptr || !device_->GetDeviceCaps(caps)) return false;
  return ShaderModel(caps.vertexShaderVersion) > 19 && ShaderModel(caps.pixelShaderVersion) > 19;
}

bool CGraphEngine::SupportsShaderModel3() {
  gpu::Caps caps;
  if (device_ == nullptr || !device_->GetDeviceCaps(caps)) return false;
  return ShaderModel(caps.vertexShaderVersion) > 29 && ShaderModel(caps.pixelShaderVersion) > 29;
}

bool CGraphEngine::SupportsAnisotropicFilter() {
  gpu::Caps caps;
  if (device_ == nullptr || !device_->GetDeviceCaps(caps)) return false;
  return (caps.textureFilterCaps & gpu::filtercaps::kMinAnisotropic) != 0;
}

int32_t CGraphEngine::GetMaxAnisotropy() {
  gpu::Caps caps;
  if (device_ == nullptr || !device_->GetDeviceCaps(caps)) return 1;
  return static_cast<int32_t>(caps.maxAnisotropy);
}

// ---- Render settings -----------------------------------------------------------

void CGraphEngine::ResetRenderStates() {
  stateCache_->Reset();
}

bool CGraphEngine::SetTextureFilter(int32_t stage, int32_t filterKind, bool linearMipFilter) {
  return stateCache_->SetTextureFilter(stage, filterKind, linearMipFilter);
}

bool CGraphEngine::SetTextureClamp(int32_t stage, bool clamp) {
  return stateCache_->SetTextureClamp(stage, clamp);
}

bool CGraphEngine::SetBlendMode(int32_t mode) {
  return stateCache_->SetBlendMode(mode);
}

bool CGraphEngine::SetAlphaTest(bool enable, int32_t reference) {
  return stateCache_->SetAlphaTest(enable, reference);
}

bool CGraphEngine::SetColorOp(int32_t stage, int32_t mode) {
  return stateCache_->SetColorOp(stage, mode);
}

bool CGraphEngine::SetAlphaOp(int32_t stage, int32_t mode) {
  return stateCache_->SetAlphaOp(stage, mode);
}

bool CGraphEngine::SetZEnable(bool enable) {
  return stateCache_->SetZEnable(enable);
}

bool CGraphEngine::SetZWriteEnable(bool enable) {
  return stateCache_->SetZWriteEnable(enable);
}

bool CGraphEngine::SetColorWriteEnable(bool enable) {
  return stateCache_->SetColorWriteEnable(enable);
}

bool CGraphEngine::SetLighting(bool enable) {
  return stateCache_->SetLighting(enable);
}

bool CGraphEngine::SetWireframe(bool enable) {
  return stateCache_->SetWireframe(enable);
}

bool CGraphEngine::SetTextureFactor(uint32_t color) {
  return stateCache_->SetTextureFactor(color);
}

bool CGraphEngine::SetCullMode(int32_t mode) {
  return stateCache_->SetCullMode(mode);
}

bool CGraphEngine::SetBaseStates() {
  return stateCache_->SetBaseStates();
}

// ---- Lost device ---------------------------------------------------------------

bool CGraphEngine::WaitForDeviceReset() {
  if (window_ == nullptr || !HasDevice()) return false;
  if (window_ != OffscreenWindow() &&
      platform::IsNativeWindowMinimized(static_cast<platform::NativeWindow*>(window_))) {
    return false;
  }
  uint32_t answer = device_->TestCooperativeLevel();
  if (!IsLostAnswer(answer)) return false;
  // Bounded, unlike the original endless wait: a display that never comes back
  // must not freeze the main thread; the shell asks again next frame.
  for (int32_t waited = 0; answer != gpu::kErrDeviceNotReset; ++waited) {
    if (!IsLostAnswer(answer) || waited >= kResetWaitLimitMs) return false;
    if (pump_) pump_();
    platform::SleepMs(1);
    answer = device_->TestCooperativeLevel();
  }
  return true;
}

bool CGraphEngine::ReleaseDeviceResources() {
  // ORDER: viewports hold no device resource.
  vertexBuffers_.ReleaseForDeviceLoss();
  indexBuffers_.ReleaseForDeviceLoss();
  textures_.ReleaseForDeviceLoss();
  renderTextures_.ReleaseForDeviceLoss();
  depthSurfaces_.ReleaseForDeviceLoss();
  vertexShaders_.ReleaseForDeviceLoss();
  pixelShaders_.ReleaseForDeviceLoss();
  stateCache_->Release();
  device_.reset();
  return true;
}

bool CGraphEngine::RestoreDeviceResources() {
  if (deviceWasCreated_ && !CreateDevice()) return false;
  if (!HasDevice()) return true;
  return vertexBuffers_.RestoreAfterDeviceLoss() && indexBuffers_.RestoreAfterDeviceLoss() &&
         textures_.RestoreAfterDeviceLoss() && renderTextures_.RestoreAfterDeviceLoss() &&
         depthSurfaces_.RestoreAfterDeviceLoss() && vertexShaders_.RestoreAfterDeviceLoss() &&
         pixelShaders_.RestoreAfterDeviceLoss();
}

bool CGraphEngine::ResetLostDevice() {
  if (!WaitForDeviceReset()) return true;
  ReleaseDeviceResources();
  return RestoreDeviceResources();
}

void CGraphEngine::ReleaseDirect3D() {
  ReleaseDeviceResources();
  deviceWasCreated_ = false;
  ReleaseAdapter();
}

}  // namespace graphengine
