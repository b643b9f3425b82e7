#include "sprite/sprite_manager.h"

#include <new>
#include <string>

#include "common/messages.h"
#include "common/path.h"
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
  // The renderer (with its transition) and the tables go before the text objects
  // and the interfaces they borrow.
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
  if (!renderer_->transition->Init(mainSurface_->GetWidth(), mainSurface_->GetHeight())) {
    return false;
  }

  fps_ = CFpsCounter{};
  fps_.timer = timer;
  fps_.windowStart = ReadTime(timer);
  return true;
}

bool CSpriteManager::DrawFrame() {
  TickFPS(fps_);
  if (viewMode_ != kViewModeSoftware || renderer_ == nullptr || view_ == nullptr) return false;
  return DrawSpriteView(*renderer_, mainSurface_, view_->viewX, view_->viewY, view_->current);
}

bool CSpriteManager::SetViewMode(int32_t mode) {
  if (mode == viewMode_) return true;
  if (mode != kViewModeSoftware) return false;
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

bool CSpriteManager::TransitionBegin(int32_t type) {
  if (viewMode_ != kViewModeSoftware || renderer_ == nullptr || renderer_->transition == nullptr) {
    return false;
  }
  return renderer_->transition->Begin(type);
}

bool CSpriteManager::TransitionUpdate(float progress) {
  TickFPS(fps_);
  if (viewMode_ != kViewModeSoftware || renderer_ == nullptr || view_ == nullptr) return false;
  return DrawSoftwareTransition(*renderer_, mainSurface_, view_->viewX, view_->viewY, progress,
                                view_->current, view_->previous);
}

bool CSpriteManager::TransitionEnd() {
  if (viewMode_ != kViewModeSoftware || renderer_ == nullptr || renderer_->transition == nullptr) {
    return false;
  }
  if (!renderer_->transition->End()) return false;
  return DrawFrame();
}

}  // namespace fenno
