// The script's own log window, "WendleLogViewer": lines the script appends, shown
// on the page /wendle/ under the script's title, with its file menu (save as,
// close) and its auto-scroll item. One viewer lives per script run; the window
// closes when the run ends. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/main_system.h"
#include "debugger/log_text.h"
#include "debugger/web_window.h"
#include "debugger/window_settings.h"
#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace wendle {

enum ScriptLogCommand : int32_t {
  kScriptLogClose = 40003,
  kScriptLogSaveAs = 40031,
  kScriptLogAutoScroll = 40033,
};

// "LogViewerWindowPos.sav" in the save folder: "WLV\0", int32 version 0, then the
// window's left, top, width and height, little-endian; 24 bytes.
inline constexpr char kPlacementFileName[] = "LogViewerWindowPos.sav";
inline constexpr debugger::Placement kDefaultScriptLogPlacement{0, 0, 640, 480};
std::vector<uint8_t> PlacementFileImage(const debugger::Placement& placement);
// Nullopt for a short file, another tag or another version.
std::optional<debugger::Placement> ParsePlacementFile(std::span<const uint8_t> bytes);

class CWendleLogViewer {
 public:
  explicit CWendleLogViewer(void* moduleInstance);
  // Closes the window first (its placement is written).
  ~CWendleLogViewer();
  CWendleLogViewer(const CWendleLogViewer&) = delete;
  CWendleLogViewer& operator=(const CWendleLogViewer&) = delete;

  void* GetModuleInstance() const { return moduleInstance_; }

  // ---- The library's functions ----
  // Needs the main system, its ISetCallback (the window closes when the run ends)
  // and its main window; starts the debugger's server and opens the page.
  bool OpenViewer();
  bool CloseViewer();
  bool IsOpenedViewer() const { return open_; }
  // Both apply from the next opening of the window.
  void SetWindowTitleName(std::string_view title) { title_.assign(title); }
  // False, with the path service's log line, for a folder outside the game and
  // save folders; the folder kept stays.
  bool SetSaveFolderName(std::string_view folder);
  bool AddText(std::string_view text);
  bool ClearText();

  // ---- The window ----
  // Takes the title and save folder as they are now and reads the placement.
  void OpenWindow();
  // Writes the placement (the page's last browser window, else the one read).
  void CloseWindow();
  // The run ended: the window closes; the next OpenViewer registers again.
  void OnRunEnd();
  void SetPageGeometry(const debugger::PageGeometry& geometry) { geometry_ = geometry; }
  // Writes the lines to `path` (engine form) as one whole file.
  bool SaveText(std::string_view path) const;

  const debugger::LogLines& GetLines() const { return lines_; }
  size_t GetLongestLine() const { return longest_; }
  bool IsAutoScroll() const { return autoScroll_; }
  void SetAutoScroll(bool on);
  const std::string& GetWindowTitle() const { return windowTitle_; }
  const std::string& GetWindowSaveFolder() const { return windowSaveFolder_; }
  const std::string& GetSaveFolder() const { return saveFolder_; }
  const debugger::Placement& GetPlacement() const { return placement_; }
  uint64_t GetChangeCount() const { return changes_; }

 private:
  void* moduleInstance_;
  debugger::LogLines lines_{""};
  size_t longest_ = 0;
  bool autoScroll_ = true;
  std::string title_;
  std::string saveFolder_;
  bool open_ = false;
  bool finaliserAdded_ = false;
  std::string windowTitle_;
  std::string windowSaveFolder_;
  debugger::Placement placement_ = kDefaultScriptLogPlacement;
  debugger::PageGeometry geometry_{0, 0, 0, 0, 0, 0, true};
  uint64_t changes_ = 0;
};

// Replaces the viewer with a new one keeping the module instance.
bool CreateLogViewer(void* moduleInstance);
void DestroyLogViewer();
// Borrowed; null while none exists.
CWendleLogViewer* GetLogViewer();

// Where OpenViewer finds the main system, asked afresh each time.
using MainSystemFinder = IMainSystem* (*)();
void SetMainSystemFinder(MainSystemFinder finder);

// The page /wendle/ of the current viewer.
std::unique_ptr<debugger::IWebWindow> MakeScriptLogWindow();

// The library "WendleLogViewer" by dispatcher number (debugger/wendle_log_viewer_library.inc).
enum class WendleLogViewerFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "debugger/wendle_log_viewer_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kWendleLogViewerFunctionCount = 7;
std::span<const char* const> WendleLogViewerFunctionNames();
bool DispatchWendleLogViewer(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace wendle
