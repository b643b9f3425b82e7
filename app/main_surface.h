// The main surface: the software frame everything is drawn into, and its
// presentation in the main window, copied one to one or drawn through the graphics
// engine scaled to the client area. Main thread only.
//
// ZORNA_FRAME_DUMP=FILE.png (headless or with a window) makes every presentation
// write the picture it shows (the surface on the plain path, the frame read back
// from the device at the client size otherwise) to FILE, replacing it atomically.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/presenter.h"
#include "common/window_interfaces.h"
#include "graphics/device/graph_engine.h"

namespace trov0 {

class CMainWindow;
class CMainSurface;

// The buffers of the frame dump, kept from one presentation to the next: a dump is
// written every frame, and fresh buffers of that size cost more than the picture.
struct FrameDumpBuffers {
  std::vector<uint8_t> read;
  std::vector<uint8_t> packed;
  std::vector<uint8_t> file;
};

inline constexpr char kFrameDumpVariable[] = "ZORNA_FRAME_DUMP";

// Options 0 (anti-aliasing) and 1 (wait for vsync); a change rebuilds the
// presentation of the surface that holds it.
class CDXOption final : public IDXOption {
 public:
  explicit CDXOption(CMainSurface& surface) : surface_(surface) {}
  bool Set(int32_t option, int32_t value) override;
  bool Get(int32_t option, int32_t* value) override;

 private:
  CMainSurface& surface_;
  std::array<int32_t, 2> values_{};
};

// The software frame in memory. Reference counted for its callers, but Release
// never frees it: the main window owns it.
class CMainSurface final : public IMainSurface {
 public:
  explicit CMainSurface(CMainWindow& owner);
  ~CMainSurface();
  CMainSurface(const CMainSurface&) = delete;
  CMainSurface& operator=(const CMainSurface&) = delete;

  int32_t AddRef() override { return ++refCount_; }
  // Answers the new count, never below 0.
  int32_t Release() override;
  // Null without pixels; no range check.
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override;
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return 32; }
  int32_t GetPitch() override { return pitch_; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return created_; }
  bool HasAlpha() override { return false; }
  bool Present(int32_t, int32_t, int32_t, int32_t) override { return PresentFrame(); }

  static constexpr int32_t kMaxSide = 16384;

  // Once; a second call keeps the first pixels. False for a side that is not
  // positive or above kMaxSide.
  bool Create(int32_t width, int32_t height, common::WindowHandle window);
  // Every pixel opaque black.
  void Clear();
  // With the window setting's present filter. Shows the frame again (a repaint): a
  // frame held from the plug-ins stays.
  bool Present();
  bool Present(int32_t filter);
  // The game's new frame: what the plug-ins draw is shown again.
  bool PresentFrame();
  // The window must show its client area again (expose, size change): the picture it
  // was last shown when the device still holds it, else the frame presented again.
  void Paint();
  // The picture the window was last shown, at the same size, and nothing drawn: the
  // surface copied again, or what the device still holds. False when it cannot.
  bool ShowPresentedAgain();
  // The plain copy shown again, placed in a client area of this size (one the
  // window has taken while the game cannot take it); false when the window was
  // last shown something else.
  bool ShowPlainAgainAt(int32_t width, int32_t height);
  int PresentCount() const { return presentCount_; }
  // A presentation is under way (a box it raised is open).
  bool IsPresenting() const { return presenting_; }
  // After an option change.
  bool RebuildForOptions();
  void SetTargetSize(int32_t width, int32_t height);
  // While set, painting shows black and presenting draws nothing.
  void SetSwitching(bool switching) { switching_ = switching; }
  // The presentation objects go; the next present makes them again.
  void ReleasePresenter() { presenter_.Release(); }
  bool IsSwitching() const { return switching_; }
  // The device set-up failed once: the plain copy from then on.
  bool IsBroken() const { return broken_; }
  // Where the view lies in the client area, as the last presentation put it (the
  // plain copy's for the present target size); `placed` is false without pixels.
  ViewPlacement GetPlacement() const;
  const Direct3DPresenter& GetPresenter() const { return presenter_; }
  // Releases and restores the engine's device for a new client size; the
  // failures are shown. True without a device.
  bool RebuildDeviceForSize();
  // When the plug-ins draw the frame through the device, the surface's pixels are
  // not what the screen shows: their picture at the view size replaces them (for
  // a screenshot). True with nothing to do; false after a failure, a target that
  // cannot be made with its message.
  bool RenderPluginsIntoSurface();
  // The device's resources are about to go (a new size, a full-screen switch, an
  // option change), and with them what the plug-ins draw from (their buffers are
  // refilled only by the game's next frame). Their last picture is kept in the
  // surface first, and every presentation shows it until the game presents a new
  // frame: a halted game (a debugger, a box) keeps its picture through a resize.
  void HoldFrameForRebuild();
  bool IsFrameHeld() const { return frameHeld_; }

  CDXOption& GetDXOption() { return dxOption_; }
  void SetWindow(common::WindowHandle window);
  // A new reference each call; made on the first one.
  IGraphEngine* GetOrCreateGraphEngine();
  // The engine the surface holds (borrowed), null before the first request.
  graphengine::CGraphEngine* GetGraphEngine() { return engine_; }
  // The window is going: the held engine's device goes while the window still
  // exists, and no engine is handed the window from now on.
  void DropWindow();
  // Releases the plug-ins' resources and drops the surface's own reference.
  void ReleaseGraphEngine();
  // For an engine a component asked for while being destroyed: its device goes
  // at once, then the surface's reference.
  void ReleaseLateGraphEngine();

 private:
  enum class Shown { kNothing, kPlain, kDevice };

  bool HasDevice() const { return engine_ != nullptr && engine_->HasDevice(); }
  bool PluginsDraw() const { return engine_ != nullptr && engine_->AnyDXPluginEnabled(); }
  // The plug-ins' picture at the view size into the pixels; false without a message
  // (`targetMade` tells whether the view-sized target could be made).
  bool CapturePlugins(bool& targetMade);
  // A lost device that can be reset is reset; false when that fails.
  bool RecoverLostDevice();
  bool PresentOnce(int32_t filter);
  bool EnsurePresenter(int32_t filter);
  bool PresentThroughDevice();
  bool PresentPlain();
  ViewPlacement PlainPlacement() const;
  void NoteShown(Shown shown);
  void ShowBlack();
  void DumpPlainFrame();
  void DumpDeviceFrame();

  CMainWindow& owner_;
  int32_t refCount_ = 1;
  bool created_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t pitch_ = 0;
  std::vector<uint8_t> pixels_;
  FrameDumpBuffers dumpBuffers_;
  common::WindowHandle window_ = nullptr;
  Direct3DPresenter presenter_;
  graphengine::CGraphEngine* engine_ = nullptr;
  CDXOption dxOption_{*this};
  bool broken_ = false;
  bool switching_ = false;
  bool presenting_ = false;
  // What the window was last shown, and at which target size.
  Shown shown_ = Shown::kNothing;
  int32_t shownWidth_ = 0;
  int32_t shownHeight_ = 0;
  bool frameHeld_ = false;
  bool noOffset_ = false;
  int32_t targetWidth_ = 0;
  int32_t targetHeight_ = 0;
  int presentCount_ = 0;
};

}  // namespace trov0
