#include "sprite/sprite_manager.h"

#include <new>
#include <string>

#include "common/messages.h"
#include "common/path.h"
#include "common/window_interfaces.h"
#include "graphics/device/graph_engine.h"
#include "graphics/transition/transition.h"
#include "platform/clock.h"
#include "sprite/message_texts.h"
#include "sprite/view_drawing.h"
#include "vm/exec/vm_interfaces.h"

namespace fenno {

uint32_t ReadTime(ITimer* timer) {
  // The tick count wraps at 32 bits like the timer's; pacing subtracts unsigned.
  return timer != nullptr ? timer->GetTime() : static_cast<uint32_t>(platform::NowMs());
}

void CErrorMessage::Report(std::string_view text) {
  const std::string shown(text);
  if (vm_ != nullptr) {
    auto* box = static_cast<IErrorMsgBox*>(vm_->QueryInterface(&trov3vm::kErrorMsgBoxGuid));
    if (box != nullptr) {
      box->Show(shown.c_str());
      return;
    }
  }
  common::ShowMessageBox("%s", shown.c_str());
}

void CErrorMessage::ReportLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  Report(line);
}

std::string MissingServicesText(bool haveTimer, bool haveVM) {
  std::string lines;
  if (!haveTimer) lines += messages::sprite::kNoTimer;
  if (!haveVM) lines += messages::sprite::kNoVM;
  if (lines.empty()) return lines;
  return common::FormatString(messages::sprite::kInitServicesMissing, lines.c_str());
}

float TickFPS(CFpsCounter& counter) {
  ++counter.frames;
  const uint32_t now = ReadTime(counter.timer);
  const uint32_t elapsed = now - counter.windowStart;
  if (elapsed > 999) {
    counter.framesPerSecond =
        static_cast<float>(counter.frames) * 1000.0f / static_cast<float>(elapsed);
    counter.frames = 0;
    counter.windowStart = now;
  }
  return counter.framesPerSecond;
}

CSpriteManager::CSpriteManager() = default;

CSpriteManager::~CSpriteManager() {
  // The listener leaves the graphics engine before the view it draws goes; the
  // renderer (with its transition) and the tables go before the text objects and
  // the interfaces they borrow.
  LeaveDirect3D();
  renderer_.reset();
  if (view_ != nullptr) {
    ClearSpriteTable(view_->current);
    ClearSpriteTable(view_->previous);
  }
  view_.reset();
  glyphs_.Clear();
  common::SafeRelease(mainSurface_);
  common::SafeRelease(graph_);
  common::SafeRelease(factory_);
}

bool CSpriteManager::Init(ISurface* mainSurface, IGraph* graph, ISurfaceFactory* factory,
                          ITimer* timer, IZududPath* paths, std::string_view codeFileName) {
  if (mainSurface == nullptr || graph == nullptr || factory == nullptr) return false;
  mainSurface->AddRef();
  common::SafeRelease(mainSurface_);
  mainSurface_ = mainSurface;
  graph->AddRef();
  common::SafeRelease(graph_);
  graph_ = graph;
  factory->AddRef();
  common::SafeRelease(factory_);
  factory_ = factory;

  if (paths == nullptr) return false;
  fontPath_ =
      std::string(paths->GetGameFolder()) + common::RemoveExtension(codeFileName) + "Font.fnl";
  glyphs_.SetFontPath(fontPath_);
  glyphs_.SetInterfaces(factory_, graph_);
  view_ = std::make_unique<CSpriteViewState>(factory_, graph_);

  renderer_ = std::make_unique<CSoftwareRenderer>();
  renderer_->graph = graph_;
  IInterface* made = viewtrans::CreateViewTransition(viewtrans::kViewTransitionGuid);
  if (made == nullptr) return false;
  renderer_->transition = static_cast<IViewTransition*>(made);
  transitionReady_ = false;

  fps_ = CFpsCounter{};
  fps_.timer = timer;
  fps_.windowStart = ReadTime(timer);
  return true;
}

bool CSpriteManager::DrawFrame() {
  TickFPS(fps_);
  if (view_ == nullptr) return false;
  if (viewMode_ == kViewModeSoftware) {
    if (renderer_ == nullptr) return false;
    return DrawSpriteView(*renderer_, mainSurface_, view_->viewX, view_->viewY, view_->current);
  }
  if (viewMode_ == kViewModeDirect3D) return BuildD3DView(true);
  return false;
}

bool CSpriteManager::BuildD3DView(bool reportFailure) {
  if (d3dView_ == nullptr || listener_ == nullptr) return false;
  // The last frame's dropped objects go even when it was not presented; a device lost
  // since then is reset before the frame is written into it.
  graphengine::PrepareFrameBuild(listener_->Engine());
  if (BuildD3DSpriteView(*d3dView_, listener_->Engine(), view_->viewX, view_->viewY, view_->current,
                         view_->previous, factory_)) {
    return true;
  }
  // A failure told before (a plug-in that keeps failing) is not told again. The view
  // still drawn failed for its plug-ins, which told their causes: it is only logged.
  if (reportFailure && d3dView_->notices->LastWasNews()) {
    if (d3dView_->built) {
      LogD3DFailure(messages::sprite::kDirect3DBuildFailed);
    } else {
      ShowD3DFailure(messages::sprite::kDirect3DBuildFailed);
    }
  }
  return false;
}

void CSpriteManager::LeaveDirect3D() {
  // Released first: its release empties the view and leaves the graphics engine.
  common::SafeRelease(listener_);
  d3dView_.reset();
}

bool CSpriteManager::SetViewMode(int32_t mode) {
  if (mode == viewMode_) return true;
  // Checked before anything is torn down, so a wrong mode keeps the Direct3D view.
  if (mode != kViewModeSoftware && mode != kViewModeDirect3D) return false;
  if (viewMode_ == kViewModeDirect3D) LeaveDirect3D();
  if (mode == kViewModeSoftware) {
    viewMode_ = mode;
    return true;
  }
  if (mainSurface_ == nullptr) return false;
  auto* listener = new (std::nothrow) CDXPlugin(this);
  if (listener == nullptr) return false;
  if (!listener->RegisterDXPlugin(mainSystem_)) {
    listener->Release();
    return false;
  }
  listener_ = listener;
  d3dView_ = CreateD3DSpriteView(mainSurface_->GetWidth(), mainSurface_->GetHeight());
  if (d3dView_ == nullptr) {
    common::SafeRelease(listener_);
    return false;
  }
  // A game that leaves the mode and comes back is not told again what it was told.
  d3dView_->notices = notices_;
  viewMode_ = mode;
  return true;
}

void CSpriteManager::SetKeepPreviousViewMode(bool keep) {
  if (keepPreviousView_ && !keep && view_ != nullptr) ClearSpriteTable(view_->previous);
  keepPreviousView_ = keep;
}

bool CSpriteManager::KeepPreviousView() {
  if (!keepPreviousView_) return true;
  if (view_ == nullptr) return false;
  return CopySpriteTable(view_->previous, view_->current);
}

// Two frames of the main surface's size that most runs never use: made when a
// transition first runs rather than at start.
bool CSpriteManager::ReadySoftwareTransition() {
  if (renderer_ == nullptr || renderer_->transition == nullptr || mainSurface_ == nullptr)
    return false;
  if (!transitionReady_)
    transitionReady_ =
        renderer_->transition->Init(mainSurface_->GetWidth(), mainSurface_->GetHeight());
  return transitionReady_;
}

bool CSpriteManager::TransitionBegin(int32_t type) {
  if (viewMode_ == kViewModeSoftware) {
    if (!ReadySoftwareTransition()) return false;
    return renderer_->transition->Begin(type);
  }
  if (viewMode_ != kViewModeDirect3D || d3dView_ == nullptr || listener_ == nullptr ||
      d3dView_->transition == nullptr) {
    return false;
  }
  int32_t antiAlias = 0;
  auto* option = mainSystem_ != nullptr
                     ? static_cast<IDXOption*>(mainSystem_->QueryInterface(&common::kDXOptionGuid))
                     : nullptr;
  if (option == nullptr || !option->Get(IDXOption::kAntiAlias, &antiAlias)) antiAlias = 0;
  IViewTransitionD3D9* transition = d3dView_->transition;
  return transition->Init(listener_->Engine(), d3dView_->width, d3dView_->height, antiAlias) &&
         transition->Begin(type);
}

bool CSpriteManager::TransitionUpdate(float progress) {
  TickFPS(fps_);
  if (view_ == nullptr) return false;
  if (viewMode_ == kViewModeSoftware) {
    if (!ReadySoftwareTransition()) return false;
    return DrawSoftwareTransition(*renderer_, mainSurface_, view_->viewX, view_->viewY, progress,
                                  view_->current, view_->previous);
  }
  if (viewMode_ != kViewModeDirect3D) return false;
  const bool built = BuildD3DView(false);
  // A 3D view drawn without an effect fails the build as the script reads it, but the
  // frame is drawn whole otherwise: the transition moves on as without the failure.
  if (d3dView_ == nullptr || !(built || d3dView_->pluginsDrawn)) return false;
  if (d3dView_->transition != nullptr) d3dView_->transition->SetProgress(progress);
  return built;
}

bool CSpriteManager::TransitionEnd() {
  if (viewMode_ == kViewModeSoftware) {
    if (!ReadySoftwareTransition()) return false;
  } else if (viewMode_ != kViewModeDirect3D || d3dView_ == nullptr ||
             d3dView_->transition == nullptr) {
    return false;
  }
  const bool ended =
      viewMode_ == kViewModeSoftware ? renderer_->transition->End() : d3dView_->transition->End();
  if (!ended) return false;
  return DrawFrame();
}

}  // namespace fenno
