#include "debugger/script_log.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "common/window_interfaces.h"
#include "debugger/kit_layout.h"
#include "debugger/message_texts.h"
#include "debugger/web_api.h"
#include "platform/clock.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "vm/program/hll_arguments.h"

namespace wendle {

namespace {

using debugger::InputEvent;
using debugger::InputKind;
using debugger::Json;

namespace msg = messages::debugger;

constexpr char kScriptWindowName[] = "wendle";
constexpr char kScriptLogPane[] = "log";
constexpr char kPlacementTag[] = "WLV";
constexpr size_t kPlacementFileSize = 24;
// The virtual-key codes the log pane scrolls by.
constexpr int32_t kKeyPageUp = 0x21, kKeyPageDown = 0x22, kKeyUp = 0x26, kKeyDown = 0x28;

enum ScriptDialog : int32_t { kScriptSaveDialog = 1, kScriptSavedDialog = 2 };

std::unique_ptr<CWendleLogViewer> g_viewer;
MainSystemFinder g_finder = nullptr;

// Kept outside the viewer: the main system may call it after the viewer it
// closed for has gone.
class CFinaliser final : public IExitCallback {
 public:
  int32_t AddRef() override { return 1; }
  void OnExit() override {
    if (g_viewer != nullptr) g_viewer->OnRunEnd();
  }
};
CFinaliser g_finaliser;

void PutInt32(std::vector<uint8_t>& bytes, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(u >> shift));
}

int32_t GetInt32(std::span<const uint8_t> bytes, size_t at) {
  uint32_t u = 0;
  for (size_t i = 0; i < 4; ++i) u |= uint32_t{bytes[at + i]} << (8 * i);
  return static_cast<int32_t>(u);
}

std::string PlacementPath(std::string_view folder) {
  return common::AddTrailingBackslash(folder) + kPlacementFileName;
}

// An engine-form folder in host form, for the chooser to start in.
std::string HostFolder(std::string_view folder) {
  std::string host;
  if (folder.empty() || !platform::Paths().Resolve(folder, host)) return {};
  return host;
}

}  // namespace

std::vector<uint8_t> PlacementFileImage(const debugger::Placement& placement) {
  std::vector<uint8_t> bytes(std::begin(kPlacementTag), std::end(kPlacementTag));
  PutInt32(bytes, 0);
  for (int32_t v : {placement.x, placement.y, placement.width, placement.height})
    PutInt32(bytes, v);
  return bytes;
}

std::optional<debugger::Placement> ParsePlacementFile(std::span<const uint8_t> bytes) {
  if (bytes.size() < kPlacementFileSize ||
      std::memcmp(bytes.data(), kPlacementTag, sizeof(kPlacementTag)) != 0 ||
      GetInt32(bytes, 4) != 0)
    return std::nullopt;
  return debugger::Placement{GetInt32(bytes, 8), GetInt32(bytes, 12), GetInt32(bytes, 16),
                             GetInt32(bytes, 20)};
}

// ---- The viewer ----

CWendleLogViewer::CWendleLogViewer(void* moduleInstance)
    : moduleInstance_(moduleInstance), title_(msg::kLogViewerTitle) {}

CWendleLogViewer::~CWendleLogViewer() {
  CloseWindow();
}

bool CWendleLogViewer::OpenViewer() {
  IMainSystem* main = g_finder != nullptr ? g_finder() : nullptr;
  if (main == nullptr) return false;
  auto* callbacks = static_cast<ISetCallback*>(main->QueryInterface(&common::kSetCallbackGuid));
  if (callbacks == nullptr || main->QueryInterface(&common::kMainWindowGuid) == nullptr)
    return false;
  // Once per run: the list keeps every entry it is given.
  if (!finaliserAdded_) {
    callbacks->Add(&g_finaliser);
    finaliserAdded_ = true;
  }
  return debugger::OpenWebWindow(kScriptWindowName) && open_;
}

bool CWendleLogViewer::CloseViewer() {
  CloseWindow();
  return true;
}

bool CWendleLogViewer::SetSaveFolderName(std::string_view folder) {
  std::string host;
  if (!folder.empty() && !platform::Paths().Resolve(folder, host)) return false;
  saveFolder_.assign(folder);
  return true;
}

bool CWendleLogViewer::AddText(std::string_view text) {
  longest_ = std::max(longest_, debugger::AppendLogText(lines_, text));
  ++changes_;
  return true;
}

bool CWendleLogViewer::ClearText() {
  lines_ = debugger::LogLines{""};
  longest_ = 0;
  ++changes_;
  return true;
}

void CWendleLogViewer::SetAutoScroll(bool on) {
  autoScroll_ = on;
  ++changes_;
}

void CWendleLogViewer::OpenWindow() {
  if (open_) return;
  windowTitle_ = title_;
  windowSaveFolder_ = saveFolder_;
  placement_ = kDefaultScriptLogPlacement;
  std::vector<uint8_t> bytes;
  if (!windowSaveFolder_.empty() &&
      common::ReadWholeFileUpTo(PlacementPath(windowSaveFolder_), common::kSettingsFileMaxBytes,
                                bytes)) {
    if (auto stored = ParsePlacementFile(bytes)) placement_ = *stored;
  }
  placement_ = debugger::ClampToDesktop(placement_);
  geometry_ = {0, 0, 0, 0, 0, 0, true};
  open_ = true;
  ++changes_;
}

void CWendleLogViewer::CloseWindow() {
  if (!open_) return;
  open_ = false;
  ++changes_;
  // A tab's size is the browser's: only a page in a window of its own moves it.
  if (geometry_.own && geometry_.width > 0 && geometry_.height > 0)
    placement_ = {geometry_.x, geometry_.y, geometry_.width, geometry_.height};
  // A failed write keeps the last placement; nobody is told.
  if (!windowSaveFolder_.empty())
    common::WriteWholeFile(PlacementFileImage(placement_), PlacementPath(windowSaveFolder_));
}

void CWendleLogViewer::OnRunEnd() {
  CloseWindow();
  finaliserAdded_ = false;
}

bool CWendleLogViewer::SaveText(std::string_view path) const {
  return debugger::SaveLogFile(lines_, path);
}

bool CreateLogViewer(void* moduleInstance) {
  DestroyLogViewer();
  g_viewer = std::make_unique<CWendleLogViewer>(moduleInstance);
  return true;
}

void DestroyLogViewer() {
  g_viewer.reset();
}

CWendleLogViewer* GetLogViewer() {
  return g_viewer.get();
}

void SetMainSystemFinder(MainSystemFinder finder) {
  g_finder = finder;
}

// ---- The page ----

namespace {

class CScriptLogWindow final : public debugger::CWebWindow {
 public:
  CScriptLogWindow() { panes_[kScriptLogPane]; }

  bool IsOpen() const override {
    const CWendleLogViewer* viewer = GetLogViewer();
    return viewer != nullptr && viewer->IsOpenedViewer();
  }
  bool Resize(const debugger::PageGeometry& geometry) override {
    if (!CWebWindow::Resize(geometry)) return false;
    if (CWendleLogViewer* viewer = GetLogViewer()) viewer->SetPageGeometry(geometry);
    return true;
  }
  Json State() override {
    Sync();
    return CWebWindow::State();
  }
  bool TakeChange() override {
    const CWendleLogViewer* viewer = GetLogViewer();
    if (viewer == nullptr) return false;
    const uint64_t changes = viewer->GetChangeCount();
    const uint64_t now = platform::NowMs();
    if (viewer != toldViewer_) told_.reset();
    if (told_ == changes || (told_ && now - toldAt_ < debugger::kLogNoticeMs)) return false;
    toldViewer_ = viewer;
    told_ = changes;
    toldAt_ = now;
    return true;
  }

 protected:
  bool OnOpen(Json&) override {
    CWendleLogViewer* viewer = GetLogViewer();
    if (viewer == nullptr) return false;
    viewer->OpenWindow();
    first_ = 0;
    seenLines_ = 0;
    seenViewer_ = nullptr;
    Sync();
    return true;
  }
  bool OnClose(Json&) override {
    if (CWendleLogViewer* viewer = GetLogViewer()) viewer->CloseWindow();
    return true;
  }
  bool OnCommand(int32_t id, Json& reply) override {
    CWendleLogViewer* viewer = GetLogViewer();
    if (viewer == nullptr || !viewer->IsOpenedViewer()) return false;
    switch (id) {
      case kScriptLogClose:
        return Close(reply);
      case kScriptLogSaveAs:
        ShowDialog({kScriptSaveDialog,
                    {},
                    {{debugger::kLogButtonOk, "OK"}, {debugger::kLogButtonCancel, "Cancel"}}});
        return true;
      case kScriptLogAutoScroll:
        viewer->SetAutoScroll(!viewer->IsAutoScroll());
        return true;
      default:
        return false;
    }
  }
  bool OnInput(const InputEvent& event, debugger::Pane&, Json&) override {
    const CWendleLogViewer* viewer = GetLogViewer();
    if (viewer == nullptr) return false;
    const int32_t page = VisibleRows();
    int64_t to = first_;
    switch (event.kind) {
      case InputKind::kWheel:
        to += int64_t{event.row} * debugger::kRowsPerWheelNotch;
        break;
      case InputKind::kKey:
        to += event.col == kKeyPageUp     ? -page
              : event.col == kKeyPageDown ? page
              : event.col == kKeyUp       ? -1
              : event.col == kKeyDown     ? 1
                                          : 0;
        break;
      default:
        break;
    }
    first_ = debugger::ClampScroll(to, LineCount(*viewer), page);
    return true;
  }
  bool OnDialog(const OpenDialog& dialog, const debugger::DialogAnswer& answer, Json&) override {
    const CWendleLogViewer* viewer = GetLogViewer();
    if (dialog.id != kScriptSaveDialog || answer.button != debugger::kLogButtonOk ||
        answer.text.empty() || viewer == nullptr)
      return true;
    const std::string path = platform::PathResolver::ToEngineForm(answer.text);
    const bool saved = viewer->SaveText(path);
    savedCaption_ = platform::SjisToUtf8Lossy(viewer->GetWindowTitle());
    ShowDialog({kScriptSavedDialog,
                {platform::SjisToUtf8Lossy(
                    common::FormatString(saved ? msg::kScriptLogSaved : msg::kScriptLogSaveFailed,
                                         common::ShownPath(path).c_str()))},
                {{debugger::kLogButtonOk, "OK"}}});
    return true;
  }
  void AddState(Json& state) override {
    const CWendleLogViewer* viewer = GetLogViewer();
    state["open"] = IsOpen();
    state["layout"] = kScriptLogPane;
    state["grid"] = kScriptLogPane;
    Json& pane = state["panes"][kScriptLogPane];
    pane["rows"] = Json::array();
    pane["count"] = 0;
    if (viewer == nullptr) return;
    state["title"] = platform::SjisToUtf8Lossy(viewer->GetWindowTitle());
    state["autoScroll"] = viewer->IsAutoScroll();
    state["menus"] = Json::array(
        {{{"text", platform::SjisToUtf8Lossy(msg::kLogMenuFile)},
          {"items", Json::array({debugger::PopupItem(kScriptLogSaveAs, msg::kScriptLogMenuSaveAs),
                                 {{"text", "-"}},
                                 debugger::PopupItem(kScriptLogClose, msg::kLogMenuClose)})}},
         {{"text", platform::SjisToUtf8Lossy(msg::kLogMenuWindow)},
          {"items", Json::array({{{"id", kScriptLogAutoScroll},
                                  {"text", platform::SjisToUtf8Lossy(msg::kLogMenuAutoScroll)},
                                  {"checked", viewer->IsAutoScroll()}}})}}});
    const debugger::Placement& p = viewer->GetPlacement();
    state["placement"] = {{"x", p.x}, {"y", p.y}, {"w", p.width}, {"h", p.height}};
    const debugger::LogLines& lines = viewer->GetLines();
    const auto first = static_cast<size_t>(first_);
    const size_t last = std::min(lines.size(), first + static_cast<size_t>(VisibleRows()));
    for (size_t i = first; i < last; ++i)
      pane["rows"].push_back(debugger::LogRow(lines[i].Text(), 0, {}, nullptr));
    pane["first"] = first_;
    pane["count"] = lines.size();
    if (state.contains("dialog")) {
      if (state["dialog"]["id"] == kScriptSaveDialog) {
        const std::tm now = platform::LocalTimeNow();
        const std::string name =
            common::FormatString(msg::kScriptLogFileName, now.tm_year + 1900, now.tm_mon + 1,
                                 now.tm_mday, now.tm_hour, now.tm_min);
        const std::string folder = HostFolder(viewer->GetWindowSaveFolder());
        state["dialog"]["kind"] = "save";
        state["dialog"]["edit"] =
            (folder.empty() ? std::string() : folder + "/") + platform::SjisToUtf8Lossy(name);
        state["dialog"]["filters"] = debugger::LogFileFilters();
      } else {
        state["dialog"]["caption"] = savedCaption_;
      }
    }
  }

 private:
  static int32_t LineCount(const CWendleLogViewer& viewer) {
    return static_cast<int32_t>(std::min<size_t>(viewer.GetLines().size(), INT32_MAX));
  }

  // With auto-scroll on, new lines take the view to the last page at once.
  void Sync() {
    const CWendleLogViewer* viewer = GetLogViewer();
    if (viewer == nullptr) return;
    const int32_t count = LineCount(*viewer);
    const bool grew = viewer != seenViewer_ || viewer->GetChangeCount() != seenChanges_;
    seenViewer_ = viewer;
    seenChanges_ = viewer->GetChangeCount();
    if (grew && viewer->IsAutoScroll() && count != seenLines_)
      first_ = debugger::ClampScroll(count, count, VisibleRows());
    seenLines_ = count;
    first_ = debugger::ClampScroll(first_, count, VisibleRows());
  }

  int32_t first_ = 0;
  int32_t seenLines_ = 0;
  uint64_t seenChanges_ = 0;
  const CWendleLogViewer* seenViewer_ = nullptr;
  std::optional<uint64_t> told_;
  const CWendleLogViewer* toldViewer_ = nullptr;
  uint64_t toldAt_ = 0;
  std::string savedCaption_;
};

// ---- The library ----

using namespace trov3vm::hll;
using trov3vm::HLLArgumentBlock;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "debugger/wendle_log_viewer_library.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "debugger/wendle_log_viewer_library.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kWendleLogViewerFunctionCount);

bool OpenViewer(const HLLArgumentBlock&, uintptr_t* result) {
  PutBool(result, g_viewer != nullptr && g_viewer->OpenViewer());
  return true;
}
bool CloseViewer(const HLLArgumentBlock&, uintptr_t* result) {
  PutBool(result, g_viewer != nullptr && g_viewer->CloseViewer());
  return true;
}
bool IsOpenedViewer(const HLLArgumentBlock&, uintptr_t* result) {
  PutBool(result, g_viewer != nullptr && g_viewer->IsOpenedViewer());
  return true;
}
bool SetWindowTitleName(const HLLArgumentBlock& args, uintptr_t*) {
  if (g_viewer != nullptr) g_viewer->SetWindowTitleName(TextArg(args, 0));
  return true;
}
bool AddText(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, g_viewer != nullptr && g_viewer->AddText(TextArg(args, 0)));
  return true;
}
bool ClearText(const HLLArgumentBlock&, uintptr_t* result) {
  PutBool(result, g_viewer != nullptr && g_viewer->ClearText());
  return true;
}
bool SetSaveFolderName(const HLLArgumentBlock& args, uintptr_t*) {
  if (g_viewer != nullptr) g_viewer->SetSaveFolderName(TextArg(args, 0));
  return true;
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "debugger/wendle_log_viewer_library.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

std::unique_ptr<debugger::IWebWindow> MakeScriptLogWindow() {
  return std::make_unique<CScriptLogWindow>();
}

std::span<const char* const> WendleLogViewerFunctionNames() {
  return kFunctionNames;
}

bool DispatchWendleLogViewer(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  if (args == nullptr || result == nullptr) return number < kWendleLogViewerFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace wendle
