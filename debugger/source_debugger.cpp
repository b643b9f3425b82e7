#include "debugger/source_debugger.h"

#include <utility>

#include "common/messages.h"
#include "debugger/message_texts.h"
#include "platform/files/host_files.h"
#include "platform/text.h"

namespace dpanalysis {

namespace msg = messages::debugger;

namespace {

uint64_t LineKey(int32_t file, int32_t line) {
  return uint64_t{static_cast<uint32_t>(file)} << 32 | static_cast<uint32_t>(line);
}

}  // namespace

void CSourceDebugger::Attach(IVMDebug* control, IVMDebugPage3* pages, IVMDebugTvbFile* symbols,
                             IVMTraceAddresses* addresses) {
  control_ = control;
  pages_ = pages;
  symbols_ = symbols;
  addresses_ = addresses;
  SyncTrace();
}

void CSourceDebugger::SetMode(RunMode mode) {
  mode_ = mode;
  SyncTrace();
}

// Running to a breakpoint needs the VM's call at the breakpoints only; every other
// mode looks at each instruction.
void CSourceDebugger::SyncTrace() {
  if (addresses_ == nullptr) return;
  if (mode_ != RunMode::kRunToBreakpoint) {
    addresses_->TraceEverything();
    return;
  }
  std::vector<uint32_t> offsets;
  offsets.reserve(enabled_.size());
  for (const auto& [address, count] : enabled_) offsets.push_back(address);
  addresses_->TraceOnlyAt(offsets.data(), offsets.size());
}

bool CSourceDebugger::Load(const uint8_t* bytes, size_t size) {
  info_ = DebugInformation{};
  lastSegment_ = {{}, 1, 0};
  return ParseDebugInformation(bytes, size, info_);
}

bool CSourceDebugger::LoadFile(std::string_view path) {
  info_ = DebugInformation{};
  lastSegment_ = {{}, 1, 0};
  return LoadDebugInformation(path, info_);
}

uint32_t CSourceDebugger::GetIP() const {
  return static_cast<uint32_t>(control_ != nullptr ? control_->GetIP() : -1);
}

int32_t CSourceDebugger::Depth() const {
  return pages_ != nullptr ? pages_->GetNumofLocalPage() : 0;
}

SourcePosition CSourceDebugger::LineAt(uint32_t ip) {
  if (ip < lastSegment_.start || ip >= lastSegment_.end) lastSegment_ = info_.lines.FindSegment(ip);
  return lastSegment_.at;
}

bool CSourceDebugger::IsHalted() const {
  return control_ != nullptr && control_->IsHalted();
}

void CSourceDebugger::HaltVM() {
  if (control_ != nullptr && !control_->IsHalted()) control_->Break();
}

void CSourceDebugger::ResumeVM() {
  if (control_ != nullptr && control_->IsHalted()) control_->Go();
}

// ---- Trace ----

bool CSourceDebugger::OnTrace(int32_t offset) {
  const auto ip = static_cast<uint32_t>(offset);
  // The VM calls once after a single step's instruction and then holds by itself:
  // a stop like any other, shown where the step went (into a function too).
  if (std::exchange(stepping_, false)) {
    UpdateStopDisplay(true);
    if (onStop_) onStop_();
    return true;
  }
  switch (mode_) {
    case RunMode::kRunToBreakpoint:
      if (!enabled_.empty() && enabled_.contains(ip)) {
        HaltVM();
        UpdateStopDisplay(true);
        if (onStop_) onStop_();
      }
      return true;
    case RunMode::kLineStep:
    case RunMode::kLineStepSkipSystem: {
      const SourcePosition at = LineAt(ip);
      if (at.file < 0 || at.line < 0) return true;
      if (at.file != saved_.file || at.line != saved_.line) Stop();
      return true;
    }
    case RunMode::kRunToFunctionEnd:
      if (Depth() < savedDepth_) Stop();
      return true;
    case RunMode::kNextLine:
    case RunMode::kNextLineSkipSystem: {
      const int32_t depth = Depth();
      if (depth < savedDepth_) {
        Stop();
      } else if (depth == savedDepth_) {
        const SourcePosition at = LineAt(ip);
        if (at.file >= 0 && at.line >= 0 && at.line != saved_.line) Stop();
      }
      return true;
    }
  }
  return true;
}

void CSourceDebugger::Stop() {
  HaltVM();
  SetMode(RunMode::kRunToBreakpoint);
  UpdateStopDisplay(true);
  if (onStop_) onStop_();
}

// ---- Commands ----

void CSourceDebugger::Pause() {
  UpdateStopDisplay(true);
  HaltVM();
  SetMode(RunMode::kRunToBreakpoint);
}

void CSourceDebugger::Resume() {
  UpdateStopDisplay(true);
  ResumeVM();
  SetMode(RunMode::kRunToBreakpoint);
}

void CSourceDebugger::StepInstruction() {
  if (IsHalted()) {
    stepping_ = true;
    control_->Step();
  }
  UpdateStopDisplay(true);
}

void CSourceDebugger::LineStep(bool skipSystem) {
  saved_ = info_.FindSourceLine(GetIP());
  ResumeVM();
  UpdateStopDisplay(true);
  SetMode(skipSystem ? RunMode::kLineStepSkipSystem : RunMode::kLineStep);
}

void CSourceDebugger::RunToFunctionEnd() {
  savedDepth_ = Depth();
  ResumeVM();
  UpdateStopDisplay(true);
  SetMode(RunMode::kRunToFunctionEnd);
}

void CSourceDebugger::NextLine(bool skipSystem) {
  saved_ = info_.FindSourceLine(GetIP());
  savedDepth_ = Depth();
  ResumeVM();
  UpdateStopDisplay(true);
  SetMode(skipSystem ? RunMode::kNextLineSkipSystem : RunMode::kNextLine);
}

bool CSourceDebugger::ToggleBreakpointAtLine(int32_t clickedLine) {
  uint32_t address = 0;
  if (!info_.FindLineAddress(shownFile_, clickedLine, address)) return false;
  ToggleBreakpoint(shownFile_, address, clickedLine);
  return true;
}

bool CSourceDebugger::InsertAndRun(int32_t clickedLine) {
  uint32_t address = 0;
  if (!info_.FindLineAddress(shownFile_, clickedLine, address)) return false;
  if (!HasBreakpoint(shownFile_, clickedLine)) {
    BreakpointEntry entry{shownFile_, clickedLine, address, true, {}};
    entry.text = BreakpointText(entry);
    breakpoints_.push_back(std::move(entry));
    lines_.insert(LineKey(shownFile_, clickedLine));
    RebuildEnabled();
  }
  UpdateStopDisplay(true);
  ResumeVM();
  SetMode(RunMode::kRunToBreakpoint);
  return true;
}

// ---- Breakpoints ----

std::string CSourceDebugger::BreakpointText(const BreakpointEntry& entry) const {
  const char* name = info_.SourceFileName(entry.file);
  return common::FormatString(msg::kBreakpoint,
                              entry.enabled ? msg::kEnabledMark : msg::kDisabledMark,
                              name != nullptr ? name : "", entry.line + 1);
}

void CSourceDebugger::RebuildEnabled() {
  enabled_.clear();
  for (const BreakpointEntry& e : breakpoints_)
    if (e.enabled) ++enabled_[e.address];
  SyncTrace();
}

void CSourceDebugger::ToggleBreakpoint(int32_t file, uint32_t address, int32_t line) {
  if (lines_.erase(LineKey(file, line)) != 0) {
    for (size_t i = 0; i < breakpoints_.size(); ++i) {
      if (breakpoints_[i].file == file && breakpoints_[i].line == line) {
        breakpoints_.erase(breakpoints_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    selection_ = -1;
    RebuildEnabled();
    return;
  }
  lines_.insert(LineKey(file, line));
  const char* name = info_.SourceFileName(file);
  breakpoints_.push_back(
      {file, line, address, true,
       common::FormatString(msg::kNewBreakpoint, name != nullptr ? name : "", line + 1)});
  ++enabled_[address];
  SyncTrace();
}

const BreakpointEntry* CSourceDebugger::FindEnabledBreakpoint(uint32_t address) const {
  if (!enabled_.contains(address)) return nullptr;
  for (const BreakpointEntry& e : breakpoints_)
    if (e.enabled && e.address == address) return &e;
  return nullptr;
}

bool CSourceDebugger::HasBreakpoint(int32_t file, int32_t line) const {
  return !lines_.empty() && lines_.contains(LineKey(file, line));
}

void CSourceDebugger::DeleteAllBreakpoints() {
  breakpoints_.clear();
  lines_.clear();
  enabled_.clear();
  selection_ = -1;
  SyncTrace();
}

bool CSourceDebugger::ToggleBreakpointEnabled(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= breakpoints_.size()) return false;
  BreakpointEntry& e = breakpoints_[static_cast<size_t>(index)];
  e.enabled = !e.enabled;
  e.text = BreakpointText(e);
  RebuildEnabled();
  return true;
}

bool CSourceDebugger::DeleteBreakpoint(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= breakpoints_.size()) return false;
  const BreakpointEntry& entry = breakpoints_[static_cast<size_t>(index)];
  lines_.erase(LineKey(entry.file, entry.line));
  breakpoints_.erase(breakpoints_.begin() + index);
  RebuildEnabled();
  // The selection never points past the list.
  if (selection_ >= static_cast<int32_t>(breakpoints_.size()))
    selection_ = static_cast<int32_t>(breakpoints_.size()) - 1;
  return true;
}

// ---- Stop display ----

std::string CSourceDebugger::TitleText() const {
  const uint32_t ip = GetIP();
  const SourcePosition at = info_.FindSourceLine(ip);
  if (const char* name = info_.SourceFileName(at.file))
    return common::FormatString(msg::kStopTitle, ip, name, at.file, at.line + 1);
  return common::FormatString(msg::kStopTitleNoFile, ip, at.file, at.line + 1);
}

void CSourceDebugger::UpdateStopDisplay(bool follow) {
  const SourcePosition at = info_.FindSourceLine(GetIP());
  RefreshFunctionStack();
  if (at.file < 0) return;
  int32_t file = at.file;
  int32_t line = at.line;
  if (static_cast<size_t>(file) < info_.sources.size() &&
      !info_.sources[static_cast<size_t>(file)].shown) {
    file = lastShownFile_;
    line = -1;
  }
  currentFile_ = file;
  currentLine_ = line;
  if (follow) shownFile_ = file;
  lastShownFile_ = file;
}

void CSourceDebugger::ShowFile(int32_t file) {
  if (file >= 0 && static_cast<size_t>(file) < info_.sources.size()) shownFile_ = file;
}

void CSourceDebugger::ToggleSourceShown(int32_t file) {
  if (file >= 0 && static_cast<size_t>(file) < info_.sources.size())
    info_.sources[static_cast<size_t>(file)].shown =
        !info_.sources[static_cast<size_t>(file)].shown;
}

void CSourceDebugger::RefreshFunctionStack() {
  // Filled in place: a stop inside the trace path allocates only when it grows.
  const int32_t depth = Depth();
  if (depth <= 1 || symbols_ == nullptr) {
    stack_.clear();
    return;
  }
  stack_.resize(static_cast<size_t>(depth - 1));
  for (int32_t k = 0; k < depth - 1; ++k) {
    const int32_t page = pages_->GetLocalPageAt(depth - 2 - k);
    const char* name = symbols_->GetFuncName(pages_->GetFrameLayout(page));
    StackRow& row = stack_[static_cast<size_t>(k)];
    row.stored = name != nullptr ? name : "";
    row.display = name != nullptr ? DisplayFunctionName(name) : "";
  }
}

// ---- Export ----

namespace {

// A name that stays inside the folder it is written under.
bool IsContainedName(std::string_view name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && name[end] != '\\' && name[end] != '/') {
      end += IsLeadByte(static_cast<uint8_t>(name[end])) && end + 1 < name.size() ? 2 : 1;
    }
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool CSourceDebugger::ExportSources(const std::string& hostFolder) const {
  for (const SourceFile& file : info_.sources)
    if (!IsContainedName(file.name)) return false;
  for (const SourceFile& file : info_.sources) {
    std::string relative;
    for (size_t i = 0; i < file.name.size();) {
      const auto c = static_cast<uint8_t>(file.name[i]);
      const size_t n = IsLeadByte(c) && i + 1 < file.name.size() ? 2 : 1;
      relative += c == '\\' ? "/" : file.name.substr(i, n);
      i += n;
    }
    const std::string path = hostFolder + "/" + platform::SjisToUtf8Lossy(relative);
    if (!platform::MakeHostFolder(hostFolder)) return false;
    for (size_t slash = path.find('/', hostFolder.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      if (!platform::MakeHostFolder(path.substr(0, slash))) return false;
    const std::string& text = file.text.Raw();
    if (!platform::WriteHostFileAtomic(path, text.data(), text.size())) return false;
  }
  return true;
}

}  // namespace dpanalysis
