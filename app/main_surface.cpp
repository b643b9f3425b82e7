#include "app/main_surface.h"

#include <png.h>

#include <algorithm>
#include <new>

#include "app/main_window.h"
#include "app/message_texts.h"
#include "common/interface.h"
#include "common/messages.h"
#include "common/service_calls.h"
#include "platform/cpu.h"
#include "platform/debug_output.h"
#include "platform/files/host_files.h"
#include "platform/gpu/device.h"
#include "platform/window/window.h"

namespace trov0 {

namespace {

using namespace messages::app;

constexpr uint32_t kOpaqueBlack = 0xFF000000;

// The rows as three bytes a pixel. Tests turn dumps on, and then it runs for every
// frame: the sanitizer build leaves this byte loop unchecked, where it cost a test
// run more than drawing the frames.
#if defined(__clang__)
__attribute__((no_sanitize("address", "undefined", "coverage")))
#endif
void PackBgr(const uint8_t* rows, int32_t width, int32_t height, int32_t pitch, uint8_t* packed) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = rows + static_cast<ptrdiff_t>(y) * pitch;
    uint8_t* to = packed + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
    for (int32_t x = 0; x < width; ++x) {
      to[x * 3 + 0] = from[x * 4 + 0];
      to[x * 3 + 1] = from[x * 4 + 1];
      to[x * 3 + 2] = from[x * 4 + 2];
    }
  }
}

// `rows` at `pitch`, blue first; the fourth byte is not part of the picture.
// Whenever ZORNA_FRAME_DUMP is set, with a window too: a smoke test on a virtual
// display checks what a real window was shown.
void WriteFrameDump(const uint8_t* rows, int32_t width, int32_t height, int32_t pitch,
                    FrameDumpBuffers& buffers) {
  std::string path;
  if (!platform::EnvironmentText(kFrameDumpVariable, path) || path.empty() || width <= 0 ||
      height <= 0)
    return;
  std::vector<uint8_t>& packed = buffers.packed;
  packed.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  PackBgr(rows, width, height, pitch, packed.data());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_BGR;
  // Read back by tests only: speed over size, and one pass into room for the worst case.
  image.flags = PNG_IMAGE_FLAG_FAST;
  buffers.file.resize(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = buffers.file.size();
  if (!png_image_write_to_memory(&image, buffers.file.data(), &size, 0, packed.data(), 0, nullptr))
    return;
  // Rewritten every frame for a reader polling it: no flush to the disk each time.
  if (!platform::WriteHostFileAtomic(path, buffers.file.data(), size,
                                     platform::Durability::kUnsynced))
    platform::DebugOutput(std::string("frame dump: cannot write ") + path);
}

}  // namespace

// ---- CDXOption -------------------------------------------------------------

bool CDXOption::Set(int32_t option, int32_t value) {
  if (option != kAntiAlias && option != kWaitVSync) return false;
  if (values_[option] == value) return true;
  values_[option] = value;
  return surface_.RebuildForOptions();
}

bool CDXOption::Get(int32_t option, int32_t* value) {
  if (option != kAntiAlias && option != kWaitVSync) return false;
  if (value != nullptr) *value = values_[option];
  return true;
}

// ---- CMainSurface ----------------------------------------------------------

CMainSurface::CMainSurface(CMainWindow& owner) : owner_(owner) {}

CMainSurface::~CMainSurface() {
  presenter_.Release();
  ReleaseGraphEngine();
}

int32_t CMainSurface::Release() {
  if (refCount_ > 0) --refCount_;
  return refCount_;
}

uint8_t* CMainSurface::GetPixelAddress(int32_t x, int32_t y) {
  if (!created_) return nullptr;
  return pixels_.data() + static_cast<ptrdiff_t>(x) * 4 + static_cast<ptrdiff_t>(y) * pitch_;
}

bool CMainSurface::Create(int32_t width, int32_t height, common::WindowHandle window) {
  if (created_) return true;
  // The view size comes from the game's start-up file: a side beyond any display is
  // refused rather than exhausting memory (or overflowing the pitch).
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  // Rows are 16-byte aligned.
  const int32_t pitch = (width * 4 + 15) & ~15;
  try {
    pixels_.assign(static_cast<size_t>(pitch) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    // Under an address-space limit: the start fails as for a section that cannot be made.
    return false;
  }
  width_ = width;
  height_ = height;
  pitch_ = pitch;
  window_ = window;
  created_ = true;
  return true;
}

void CMainSurface::Clear() {
  if (!created_) return;
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* row = pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch_);
    for (int32_t x = 0; x < width_; ++x) {
      row[x * 4 + 0] = 0;
      row[x * 4 + 1] = 0;
      row[x * 4 + 2] = 0;
      row[x * 4 + 3] = 0xFF;
    }
  }
}

bool CMainSurface::Present() {
  return Present(owner_.GetWindowSetting().presentFilter);
}

bool CMainSurface::PresentFrame() {
  frameHeld_ = false;
  return Present();
}

bool CMainSurface::Present(int32_t filter) {
  if (switching_) return true;
  if (width_ <= 0 || height_ <= 0) return true;
  // A box raised while the frame is drawn (a plug-in's failure) keeps the window
  // painted while it is open: that repaint must not draw the failing frame again.
  if (presenting_) return true;
  // A composition the script's text input shows is in the frames from the next on.
  owner_.ShowComposition();
  presenting_ = true;
  const bool shown = PresentOnce(filter);
  presenting_ = false;
  return shown;
}

bool CMainSurface::PresentOnce(int32_t filter) {
  ++presentCount_;
  if (!broken_ && HasDevice() && !RecoverLostDevice()) return false;
  EnsurePresenter(filter);
  if (!broken_ && HasDevice() && presenter_.IsSetUp()) return PresentThroughDevice();
  return PresentPlain();
}

bool CMainSurface::RecoverLostDevice() {
  if (!engine_->WaitForDeviceReset()) return true;
  if (!engine_->ReleaseDeviceResources() || !engine_->RestoreDeviceResources()) return false;
  return !presenter_.IsSetUp() || presenter_.FillQuad();
}

bool CMainSurface::RenderPluginsIntoSurface() {
  // A held frame is already the plug-ins' last picture, and they could not draw it
  // again before the game's next frame.
  if (!created_ || broken_ || !HasDevice() || !PluginsDraw() || frameHeld_) return true;
  if (!RecoverLostDevice()) return false;
  bool targetMade = false;
  if (CapturePlugins(targetMade)) return true;
  if (!targetMade) common::ShowMessageBox("%s", kReadbackTargetCreateFailed);
  return false;
}

void CMainSurface::HoldFrameForRebuild() {
  if (frameHeld_ || !created_ || broken_ || !HasDevice() || !PluginsDraw()) return;
  bool targetMade = false;
  frameHeld_ = CapturePlugins(targetMade);
}

bool CMainSurface::CapturePlugins(bool& targetMade) {
  // View-sized, unlike the presenter's power-of-two target: its pixels go into the
  // surface one to one.
  IRenderTexture* target = engine_->CreateRenderTexture();
  if (target == nullptr || !target->Create(width_, height_, 1, graphengine::kFormatKindA8R8G8B8,
                                           engine_->GetAntiAliasingMode(), true)) {
    common::SafeRelease(target);
    return false;
  }
  targetMade = true;
  bool ok = engine_->PrepareDXPlugins();
  engine_->ResetRenderStates();
  if (ok && engine_->BeginScene()) {
    bool drawn = target->BeginRender();
    if (drawn) {
      drawn = engine_->ClearTargetAndZ(kOpaqueBlack, 1.0f) && engine_->DrawDXPlugins();
      drawn = target->EndRender() && drawn;
    }
    ok = engine_->EndScene() && drawn;
  } else {
    ok = false;
  }
  ok = ok && target->CopyToSurface(this);
  common::SafeRelease(target);
  // The next present sends every state again, whatever the pass left behind.
  engine_->ResetRenderStates();
  return ok;
}

bool CMainSurface::EnsurePresenter(int32_t filter) {
  if (broken_) return false;
  // A surface without a window has nowhere to make a device for.
  if (window_ == nullptr) return true;
  PresentConditions c;
  c.hasDevice = HasDevice();
  c.surface = {width_, height_};
  c.target = {targetWidth_, targetHeight_};
  c.noOffset = noOffset_;
  c.pluginEnabled = PluginsDraw();
  dxOption_.Get(IDXOption::kWaitVSync, &c.waitVSync);
  if (!WantsDevicePresentation(c)) return true;
  const bool renderTexture = WantsRenderTexture(c);
  if (presenter_.Matches(renderTexture, c.target, filter)) return true;
  // Making the device can fail with a box, which stays up until the player answers
  // it: the window shows the frame at its new size meanwhile, and the repaints
  // under the box show it again.
  if (!c.hasDevice) PresentPlain();
  IGraphEngine* engine = GetOrCreateGraphEngine();
  const bool ready = presenter_.SetUp(engine_, this, renderTexture, c.target, filter, noOffset_);
  engine->Release();
  if (ready) return true;
  presenter_.Release();
  broken_ = true;
  return false;
}

bool CMainSurface::PresentThroughDevice() {
  const bool plugins = PluginsDraw() && !frameHeld_;
  const bool drawn = presenter_.DrawFrame(plugins);
  // The plug-ins' frame is shown even when one of them failed.
  if (!drawn && !plugins) return false;
  DumpDeviceFrame();
  const bool shown = engine_->Present();
  NoteShown(shown ? Shown::kDevice : Shown::kNothing);
  return drawn && shown;
}

void CMainSurface::NoteShown(Shown shown) {
  shown_ = shown;
  shownWidth_ = targetWidth_;
  shownHeight_ = targetHeight_;
}

bool CMainSurface::PresentPlain() {
  NoteShown(Shown::kPlain);
  if (window_ != nullptr) {
    // Where the device would draw it: the player's window or screen shows the frame
    // the same with a device or without one.
    const ViewPlacement p = PlainPlacement();
    const FrameSize drawn = DrawnFrameSize(p);
    platform::BlitToWindow(static_cast<platform::NativeWindow*>(window_), pixels_.data(), width_,
                           height_, pitch_, {p.offset.x, p.offset.y, drawn.width, drawn.height});
  }
  DumpPlainFrame();
  return true;
}

void CMainSurface::ShowBlack() {
  if (window_ != nullptr)
    platform::BlitToWindow(static_cast<platform::NativeWindow*>(window_), nullptr, 0, 0, 0);
}

void CMainSurface::Paint() {
  if (switching_ || !created_) {
    ShowBlack();
    return;
  }
  // The picture the window had, not a new one: the plug-ins would draw what the game
  // has changed since (a view half rebuilt, or one whose build failed and raised the
  // box now open) and could raise a box of their own.
  if (ShowPresentedAgain()) return;
  // Presenting again, not only copying: a size change may have made the plain
  // copy the wrong way to show the frame.
  Present();
}

bool CMainSurface::ShowPresentedAgain() {
  if (switching_ || !created_ || shownWidth_ != targetWidth_ || shownHeight_ != targetHeight_)
    return false;
  switch (shown_) {
    case Shown::kPlain:
      return PresentPlain();
    case Shown::kDevice: {
      platform::gpu::IDevice* device =
          broken_ || !HasDevice() ? nullptr : graphengine::DeviceOf(engine_);
      return device != nullptr && device->PresentAgain();
    }
    default:
      return false;
  }
}

bool CMainSurface::ShowPlainAgainAt(int32_t width, int32_t height) {
  if (switching_ || !created_ || shown_ != Shown::kPlain || window_ == nullptr || width <= 0 ||
      height <= 0)
    return false;
  const ViewPlacement p = PlaceView({width_, height_}, {width, height}, noOffset_);
  const FrameSize drawn = DrawnFrameSize(p);
  return platform::BlitToWindow(static_cast<platform::NativeWindow*>(window_), pixels_.data(),
                                width_, height_, pitch_,
                                {p.offset.x, p.offset.y, drawn.width, drawn.height});
}

void CMainSurface::DumpPlainFrame() {
  WriteFrameDump(pixels_.data(), width_, height_, pitch_, dumpBuffers_);
}

void CMainSurface::DumpDeviceFrame() {
  std::string path;
  if (!platform::EnvironmentText(kFrameDumpVariable, path)) return;
  platform::gpu::IDevice* device = graphengine::DeviceOf(engine_);
  if (device == nullptr) return;
  const platform::gpu::SurfaceHandle back = device->GetBackBuffer();
  platform::gpu::SurfaceDesc desc;
  if (!device->GetSurfaceDesc(back, desc) || desc.width == 0 || desc.height == 0) return;
  const int32_t pitch = static_cast<int32_t>(desc.width) * 4;
  std::vector<uint8_t>& bytes = dumpBuffers_.read;
  bytes.resize(static_cast<size_t>(pitch) * desc.height);
  // A multisampled back buffer (anti-aliasing on) is read through a plain surface
  // its samples are resolved into, as only such a surface can be read.
  platform::gpu::SurfaceHandle resolved;
  if (desc.multiSampleType != 0) {
    resolved = device->CreateRenderTarget(desc.width, desc.height, desc.format, 0, 0, false);
    if (!resolved || !device->StretchRect(back, nullptr, resolved, nullptr, 0)) {
      device->Release(resolved);
      return;
    }
  }
  const bool read = device->ReadRenderTarget(resolved ? resolved : back, bytes.data(), pitch);
  device->Release(resolved);
  if (!read) return;
  const int32_t width = std::min(targetWidth_, static_cast<int32_t>(desc.width));
  const int32_t height = std::min(targetHeight_, static_cast<int32_t>(desc.height));
  WriteFrameDump(bytes.data(), width, height, pitch, dumpBuffers_);
}

bool CMainSurface::RebuildForOptions() {
  HoldFrameForRebuild();
  switching_ = true;
  presenter_.Release();
  bool ok = true;
  if (HasDevice()) {
    if (!engine_->ReleaseDeviceResources()) {
      ok = false;
    } else if (!engine_->RestoreDeviceResources()) {
      common::ShowMessageBox("%s", kOptionRebuildFailed);
      ok = false;
    }
  }
  switching_ = false;
  return ok;
}

bool CMainSurface::RebuildDeviceForSize() {
  if (!HasDevice()) return true;
  HoldFrameForRebuild();
  // The presenter is made again for the new size by the next present.
  presenter_.Release();
  if (!engine_->ReleaseDeviceResources()) {
    common::ShowMessageBox("%s", kResizeReleaseFailed);
    return false;
  }
  if (!engine_->RestoreDeviceResources()) {
    common::ShowMessageBox("%s", kResizeRestoreFailed);
    return false;
  }
  return true;
}

void CMainSurface::SetTargetSize(int32_t width, int32_t height) {
  targetWidth_ = width;
  targetHeight_ = height;
}

ViewPlacement CMainSurface::GetPlacement() const {
  if (!broken_ && presenter_.IsSetUp()) return presenter_.Placement();
  return PlainPlacement();
}

ViewPlacement CMainSurface::PlainPlacement() const {
  ViewPlacement p = PlaceView({width_, height_}, {targetWidth_, targetHeight_}, noOffset_);
  p.placed = created_;
  return p;
}

void CMainSurface::DropWindow() {
  window_ = nullptr;
  presenter_.Release();
  if (engine_ == nullptr) return;
  engine_->ReleaseDirect3D();
  engine_->SetWindow(nullptr);
}

void CMainSurface::SetWindow(common::WindowHandle window) {
  window_ = window;
  if (engine_ != nullptr) engine_->SetWindow(window);
}

IGraphEngine* CMainSurface::GetOrCreateGraphEngine() {
  if (engine_ == nullptr) {
    engine_ = new graphengine::CGraphEngine();
    engine_->SetWindow(window_);
    engine_->SetDXOption(&dxOption_);
  }
  engine_->AddRef();
  return engine_;
}

void CMainSurface::ReleaseGraphEngine() {
  frameHeld_ = false;
  if (engine_ == nullptr) return;
  presenter_.Release();
  engine_->ReleaseDXPlugins();
  common::SafeRelease(engine_);
}

void CMainSurface::ReleaseLateGraphEngine() {
  if (engine_ == nullptr) return;
  presenter_.Release();
  engine_->ReleaseDirect3D();
  common::SafeRelease(engine_);
}

}  // namespace trov0
