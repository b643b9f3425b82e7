// The sprite manager: the sprite tables, the text style and caches, and drawing the
// current view (and transitions from the kept previous view) in software view mode
// or, through the Direct3D listener, in Direct3D view mode.
// The engine's error reporter and the FPS counter live here too. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/interface.h"
#include "common/main_system.h"
#include "common/surface.h"
#include "graphics/graph/graph.h"
#include "sprite/d3d_plugins.h"
#include "sprite/d3d_sprite_view.h"
#include "sprite/glyph_cache.h"
#include "sprite/software_renderer.h"
#include "sprite/sprite_record.h"
#include "sprite/text_style.h"

class IVM;

namespace fenno {

inline constexpr int32_t kViewModeSoftware = 0;
inline constexpr int32_t kViewModeDirect3D = 1;

// Milliseconds from the timer; the process clock stands in when there is none.
uint32_t ReadTime(ITimer* timer);

// Every script-facing error of the sprite engine goes through here: the VM's error
// dialog while a VM is bound, the program's message box otherwise. Texts are shown
// as they are, never used as formats.
class CErrorMessage final : public common::CRefCounted<IInterface> {
 public:
  CErrorMessage() = default;
  void SetVM(IVM* vm) { vm_ = vm; }  // borrowed
  void Report(std::string_view text);
  // The form of the CG metrics errors: a line feed is added.
  void ReportLine(std::string_view text);

 private:
  ~CErrorMessage() override = default;
  IVM* vm_ = nullptr;
};

// The start-up report of missing main-system services; empty when both are there.
std::string MissingServicesText(bool haveTimer, bool haveVM);

struct CFpsCounter {
  int32_t frames = 0;
  uint32_t windowStart = 0;
  float framesPerSecond = 0.0f;
  ITimer* timer = nullptr;  // borrowed
};

// Counts a frame; the rate is refreshed once more than 999 ms have passed.
float TickFPS(CFpsCounter& counter);

class CSpriteManager {
 public:
  CSpriteManager();
  ~CSpriteManager();
  CSpriteManager(const CSpriteManager&) = delete;
  CSpriteManager& operator=(const CSpriteManager&) = delete;

  // Counts its own references to the surface, IGraph and factory. The bitmap font is
  // the game folder + the code file name without extension + "Font.fnl". False
  // without paths or when the renderer or its view transition cannot be made.
  bool Init(ISurface* mainSurface, IGraph* graph, ISurfaceFactory* factory, ITimer* timer,
            IZududPath* paths, std::string_view codeFileName);

  // Where the Direct3D mode finds the graphics engine (borrowed); without one that
  // mode cannot be entered.
  void SetMainSystem(IMainSystem* mainSystem) { mainSystem_ = mainSystem; }

  // Counts the frame and draws the current view in the current mode; in Direct3D
  // mode it builds the batches, which the listener draws at present time.
  bool DrawFrame();
  // 0 software, 1 Direct3D. Any other mode answers false before anything changes.
  bool SetViewMode(int32_t mode);
  int32_t ViewMode() const { return viewMode_; }
  // Both null outside Direct3D mode.
  CD3DSpriteView* D3DView() { return d3dView_.get(); }
  CDXPlugin* Listener() { return listener_; }
  // The Direct3D failures told, kept across the views of the manager's life.
  CD3DFailureNotices& D3DNotices() { return *notices_; }

  // The kept previous view.
  void SetKeepPreviousViewMode(bool keep);
  bool KeepPreviousViewMode() const { return keepPreviousView_; }
  bool KeepPreviousView();

  bool TransitionBegin(int32_t type);
  // Counts a frame on the FPS counter; the caller counts it for the pacing.
  bool TransitionUpdate(float progress);
  bool TransitionEnd();

  float FramesPerSecond() const { return fps_.framesPerSecond; }
  CFpsCounter& Fps() { return fps_; }
  // Null before Init.
  CSpriteViewState* View() { return view_.get(); }
  CSoftwareRenderer* Renderer() { return renderer_.get(); }
  CGlyphCache& Glyphs() { return glyphs_; }
  TextStyle& Style() { return style_; }
  ISurface* MainSurface() { return mainSurface_; }
  const std::string& FontPath() const { return fontPath_; }

 private:
  ISurface* mainSurface_ = nullptr;     // counted
  IGraph* graph_ = nullptr;             // counted
  ISurfaceFactory* factory_ = nullptr;  // counted
  CGlyphCache glyphs_;
  TextStyle style_;
  std::unique_ptr<CSpriteViewState> view_;
  std::unique_ptr<CSoftwareRenderer> renderer_;
  bool transitionReady_ = false;  // the software transition has its view surfaces
  bool BuildD3DView(bool reportFailure);
  void LeaveDirect3D();
  bool ReadySoftwareTransition();

  IMainSystem* mainSystem_ = nullptr;
  std::unique_ptr<CD3DSpriteView> d3dView_;
  std::shared_ptr<CD3DFailureNotices> notices_ = std::make_shared<CD3DFailureNotices>();
  CDXPlugin* listener_ = nullptr;  // counted
  int32_t viewMode_ = kViewModeSoftware;
  bool keepPreviousView_ = true;
  CFpsCounter fps_;
  std::string fontPath_;
};

}  // namespace fenno
