// The log viewer's log store: named log tabs of Shift-JIS lines, filled by the
// log print and the OutputLog library, saved as text files. Its window is the
// page /dplogviewer/ (debugger/log_viewer_window.h), which shows what is here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/interface.h"
#include "common/main_system.h"
#include "debugger/log_lines.h"
#include "debugger/plugins.h"

namespace dplogviewer {

// The log folder's name inside the save folder.
inline constexpr char kLogFolderName[] = "LOG";

class COutputLog;

// One log tab. Main thread only.
class CLogWnd {
 public:
  CLogWnd(COutputLog* owner, std::string_view name);
  // With auto-save on, the tab saves itself first (as SaveText(name, false)).
  ~CLogWnd();
  CLogWnd(const CLogWnd&) = delete;
  CLogWnd& operator=(const CLogWnd&) = delete;

  const std::string& GetName() const { return name_; }
  const debugger::LogLines& GetLines() const { return lines_; }
  // Bytes of the longest line appended to since the last Clear.
  size_t GetWidestLine() const { return widest_; }

  // Appends to the last line (making a first one when there is none); each
  // one-byte line feed starts a new empty line (debugger::AppendLogText).
  void AddText(std::string_view text);
  // No lines at all.
  void Clear();
  // Writes every line followed by CR LF as one whole file. asGiven: `name` is
  // the whole path; otherwise the file `name` in the log folder, made as every
  // write into the save folder makes its missing folders.
  bool SaveText(std::string_view name, bool asGiven) const;

  void EnableAutoSave(std::string_view fileName);
  void DisableAutoSave() { autoSave_ = false; }
  bool IsAutoSave() const { return autoSave_; }
  const std::string& GetAutoSaveFileName() const { return autoSaveFileName_; }

 private:
  COutputLog* owner_;  // outlives its tabs
  std::string name_;
  debugger::LogLines lines_;
  size_t widest_ = 0;
  bool autoSave_ = false;
  std::string autoSaveFileName_;
};

// The log viewer plug-in object and the log store. It makes tab 0 when built and
// takes it as the current tab until the page selects another. Its plug-in face
// opens and closes the page; the menu names it.
class COutputLog final : public common::CRefCounted<IInterface> {
 public:
  explicit COutputLog(void* moduleInstance);

  // Appends a tab; its index.
  int32_t CreateLog(std::string_view name);
  int32_t GetLogCount() const { return static_cast<int32_t>(logs_.size()); }
  // Null for an index outside the tabs.
  CLogWnd* GetLog(int32_t index);
  // -1, or any index outside the tabs, means no current tab.
  int32_t GetCurrentLog() const { return currentLog_; }
  void SetCurrentLog(int32_t index) { currentLog_ = index; }
  // False for an index outside the tabs.
  bool EnableAutoSave(int32_t index, std::string_view fileName);
  // The log print's way in: appended to the current tab, if there is one.
  void Print(std::string_view text);
  // Grows with every change of a tab's lines and with every new tab, so a page
  // knows when to look again.
  uint64_t GetChangeCount() const { return changes_; }
  void NoteChange() { ++changes_; }

  // Where the log folder comes from (the save folder); borrowed, may be null.
  void SetMainSystem(IMainSystem* mainSystem) { mainSystem_ = mainSystem; }
  // The save folder followed by "LOG"; empty while the save folder is unknown.
  std::string GetLogFolder() const;

  void* GetModuleInstance() const { return moduleInstance_; }
  ITolvaDebugPlugin* GetPluginFace() { return &face_; }

 private:
  // Its references are the store's.
  class CFace final : public ITolvaDebugPlugin {
   public:
    explicit CFace(COutputLog* owner) : owner_(owner) {}
    int32_t AddRef() override { return owner_->AddRef(); }
    int32_t Release() override { return owner_->Release(); }
    bool Initialize(ITolvaDebug*) override { return true; }
    // Starts the server when needed and opens the window; true when already open.
    // Its page is the shell's to show, as every plug-in's.
    bool OpenWindow() override;
    bool CloseWindow() override;
    const char* GetMenuName() override;

   private:
    COutputLog* owner_;
  };

  ~COutputLog() override;

  CFace face_;
  void* moduleInstance_;
  IMainSystem* mainSystem_ = nullptr;
  std::vector<std::unique_ptr<CLogWnd>> logs_;
  int32_t currentLog_ = 0;
  uint64_t changes_ = 0;
};

// The current log store; null while none exists (the log print then goes nowhere).
COutputLog* GetOutputLog();

}  // namespace dplogviewer
