// The source debugger's engine: the trace callback with its run modes, the
// breakpoint list, the stop display's texts and the function stack, over the VM's
// debug faces. The page draws what this holds and sends its commands here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "debugger/debug_info_reader.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/program/debug_info.h"

namespace dpanalysis {

enum class RunMode : int32_t {
  kRunToBreakpoint = 0,
  kLineStep = 1,
  kLineStepSkipSystem = 2,
  kRunToFunctionEnd = 3,
  kNextLine = 4,
  kNextLineSkipSystem = 5,
};

struct BreakpointEntry {
  int32_t file = -1;
  int32_t line = -1;
  uint32_t address = 0;
  bool enabled = true;
  std::string text;  // Shift-JIS
};

struct StackRow {
  std::string stored;   // as the symbol table names it
  std::string display;  // "Foo::Bar"
};

class CSourceDebugger final : public IVMTraceCallback {
 public:
  CSourceDebugger() = default;
  CSourceDebugger(const CSourceDebugger&) = delete;
  CSourceDebugger& operator=(const CSourceDebugger&) = delete;

  // Borrowed faces of the VM; any may be null (then GetIP is -1, depth 0). With
  // `addresses` the VM runs at full speed between breakpoints.
  void Attach(IVMDebug* control, IVMDebugPage3* pages, IVMDebugTvbFile* symbols,
              IVMTraceAddresses* addresses = nullptr);
  // Replaces the tables; breakpoints stay. False (tables as far as they were read)
  // with common::LastRefusal set.
  bool Load(const uint8_t* bytes, size_t size);
  bool LoadFile(std::string_view path);
  const DebugInformation& Info() const { return info_; }
  // Called after every stop with the stop display refreshed: a breakpoint, the end
  // of a stepping command, and the end of a single instruction's step.
  void SetStopHandler(std::function<void()> handler) { onStop_ = std::move(handler); }

  bool OnTrace(int32_t offset) override;

  // ---- Commands ----
  void Pause();                                      // 40036
  void Resume();                                     // 40037
  void StepInstruction();                            // 40038
  void LineStep(bool skipSystem = false);            // 40039, 40041
  void RunToFunctionEnd();                           // 40043
  void NextLine(bool skipSystem = false);            // 40045, 40047
  bool ToggleBreakpointAtLine(int32_t clickedLine);  // 40049, in the shown file
  bool InsertAndRun(int32_t clickedLine);            // 40052
  void DeleteAllBreakpoints();                       // 40051
  bool ToggleBreakpointEnabled(int32_t index);       // 40060
  bool DeleteBreakpoint(int32_t index);              // 40061

  // ---- Breakpoint list ----
  void ToggleBreakpoint(int32_t file, uint32_t address, int32_t line);
  const BreakpointEntry* FindEnabledBreakpoint(uint32_t address) const;
  bool HasBreakpoint(int32_t file, int32_t line) const;
  const std::vector<BreakpointEntry>& Breakpoints() const { return breakpoints_; }
  int32_t Selection() const { return selection_; }
  void Select(int32_t row) { selection_ = row; }

  // ---- Halt and stop display ----
  // The VM's own hold (IVMDebug::IsHalted).
  bool IsHalted() const;
  void HaltVM();
  void ResumeVM();
  void UpdateStopDisplay(bool follow);
  // The title for the VM's position now.
  std::string TitleText() const;
  const std::vector<StackRow>& StackRows() const { return stack_; }
  void RefreshFunctionStack();
  RunMode Mode() const { return mode_; }
  int32_t CurrentFile() const { return currentFile_; }
  int32_t CurrentLine() const { return currentLine_; }
  int32_t ShownFile() const { return shownFile_; }
  void ShowFile(int32_t file);
  void ToggleSourceShown(int32_t file);

  // Writes every source text under `folder` (subfolders from the names); false
  // for a name that would leave it (".." component, absolute, drive letter).
  bool ExportSources(const std::string& hostFolder) const;

 private:
  uint32_t GetIP() const;
  // The line of `ip`, remembering the last segment: a step stays on one line for
  // many instructions.
  SourcePosition LineAt(uint32_t ip);
  int32_t Depth() const;
  void Stop();
  void SetMode(RunMode mode);
  void SyncTrace();
  void RebuildEnabled();
  std::string BreakpointText(const BreakpointEntry& entry) const;

  DebugInformation info_;
  IVMDebug* control_ = nullptr;
  IVMDebugPage3* pages_ = nullptr;
  IVMDebugTvbFile* symbols_ = nullptr;
  IVMTraceAddresses* addresses_ = nullptr;
  std::function<void()> onStop_;

  RunMode mode_ = RunMode::kRunToBreakpoint;
  SourcePosition saved_;
  int32_t savedDepth_ = 0;
  int32_t lastShownFile_ = 0;
  int32_t shownFile_ = 0;
  int32_t currentFile_ = -1;
  int32_t currentLine_ = -1;
  int32_t selection_ = -1;
  // A single step was given: the VM's next trace call ends it, and it holds again.
  bool stepping_ = false;
  std::vector<BreakpointEntry> breakpoints_;
  // Enabled entries per address: the trace path asks this before the list.
  std::unordered_map<uint32_t, uint32_t> enabled_;
  // Every entry's (file, line): the source view asks for each row it draws.
  std::unordered_set<uint64_t> lines_;
  std::vector<StackRow> stack_;
  CLineIndex::Segment lastSegment_{{}, 1, 0};  // empty until the first look-up
};

}  // namespace dpanalysis
