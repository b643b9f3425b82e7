/*
 * Keeps call counts and elapsed clock time for script and library functions and turns them into a
 * text report for the log. Prepare builds the tables from a program, so that a function's number
 * is its index. Begin and End calls then bracket each activation: Begin stacks a clock reading on
 * the entry and End adds the difference to its total. SwitchOn clears the figures and takes the
 * start reading, while SwitchOff takes the stop reading and logs the report. Because time is
 * inclusive, a callee's milliseconds also count in its caller, and the shares can add up to more
 * than 100.
 */
#include "vm/exec/profiler.h"

#include <algorithm>
#include <limits>
#include <new>

#include "common/messages.h"
#include "platform/clock.h"
#include "vm/message_texts.h"
#include "vm/program/script_program.h"

namespace timer {

void CHighResolutionTimer::Start() {
  value_ = Now();
}

// The process clock counts milliseconds. A call shorter than a tick still adds
// one tick with the chance of its length, so totals over many calls hold.
uint64_t CHighResolutionTimer::Frequency() {
  return 1000;
}

uint64_t CHighResolutionTimer::Now() {
  return platform::NowMs();
}

}  // namespace timer

namespace trov3vm {

namespace {

using namespace messages::vm;

long long TicksToMs(uint64_t ticks) {
  // Whole seconds and the remainder are converted separately: 2500 ticks at 1000 per second give
  // 2000 + 500 = 2500 ms.
  const uint64_t frequency = timer::CHighResolutionTimer::Frequency();
  // Split so that a long total cannot overflow the multiplication.
  const uint64_t ms = ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
  // The cap comes before the cast, so a huge unsigned value cannot turn negative.
  return static_cast<long long>(std::min<uint64_t>(ms, std::numeric_limits<long long>::max()));
}

}  // namespace

void ProfileEntry::Begin() {
  // The count stops at its maximum instead of overflowing, but the start is still pushed so that
  // End finds its partner.
  if (count < std::numeric_limits<int32_t>::max()) ++count;
  starts.emplace_back();
  starts.back().Start();
}

void ProfileEntry::End() {
  if (starts.empty()) return;
  const uint64_t now = timer::CHighResolutionTimer::Now();
  const uint64_t start = starts.back().Value();
  // The difference is unsigned, so a clock that has not advanced or has gone back must add nothing
  // rather than wrap round.
  if (now > start) total += now - start;
  starts.pop_back();
}

void ProfileEntry::Reset() {
  count = 0;
  total = 0;
  starts.clear();
}

bool ScriptProfiler::Prepare(const CScriptProgram& program) {
  // Clearing first also turns profiling off, without a report.
  Clear();
  try {
    functions_.resize(program.functions.size());
    for (size_t i = 0; i < functions_.size(); ++i) {
      const FunctionRecord* function = program.GetFunction(static_cast<uint32_t>(i));
      functions_[i].name = function != nullptr
                               ? function->name
                               : common::FormatString(kFunctionFallbackName, static_cast<int>(i));
    }
    libraries_.resize(program.libraries.size());
    for (size_t l = 0; l < libraries_.size(); ++l) {
      const LibraryRecord& library = program.libraries[l];
      libraries_[l].resize(library.functions.size());
      for (size_t f = 0; f < libraries_[l].size(); ++f) {
        const LibraryFunctionRecord* function =
            program.GetLibraryFunction(static_cast<uint32_t>(l), static_cast<uint32_t>(f));
        libraries_[l][f].name =
            function != nullptr
                ? library.name + "." + function->name
                : common::FormatString("HLL[%d, %d]", static_cast<int>(l), static_cast<int>(f));
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    // An allocation may fail halfway, so the partly filled tables are dropped.
    Clear();
    return false;
  }
}

void ScriptProfiler::Clear() {
  functions_.clear();
  libraries_.clear();
  on_ = false;
}

void ScriptProfiler::ResetCounts() {
  for (ProfileEntry& entry : functions_) entry.Reset();
  for (auto& library : libraries_) {
    for (ProfileEntry& entry : library) entry.Reset();
  }
}

ProfileEntry* ScriptProfiler::FunctionEntry(int32_t function) {
  // The sign is tested before the cast, since -1 would become a huge index. The returned pointer
  // holds only until Prepare or Clear changes the tables.
  if (function < 0 || static_cast<size_t>(function) >= functions_.size()) return nullptr;
  return &functions_[static_cast<size_t>(function)];
}

ProfileEntry* ScriptProfiler::LibraryEntry(int32_t library, int32_t function) {
  if (library < 0 || static_cast<size_t>(library) >= libraries_.size()) return nullptr;
  auto& entries = libraries_[static_cast<size_t>(library)];
  if (function < 0 || static_cast<size_t>(function) >= entries.size()) return nullptr;
  return &entries[static_cast<size_t>(function)];
}

void ScriptProfiler::BeginFunction(int32_t function) {
  if (ProfileEntry* entry = FunctionEntry(function)) entry->Begin();
}

void ScriptProfiler::EndFunction(int32_t function) {
  if (ProfileEntry* entry = FunctionEntry(function)) entry->End();
}

void ScriptProfiler::BeginLibrary(int32_t library, int32_t function) {
  if (ProfileEntry* entry = LibraryEntry(library, function)) entry->Begin();
}

void ScriptProfiler::EndLibrary(int32_t library, int32_t function) {
  if (ProfileEntry* entry = LibraryEntry(library, function)) entry->End();
}

void ScriptProfiler::FollowSwitch(bool switchOn) {
  if (switchOn && !on_) {
    SwitchOn();
  } else if (!switchOn && on_) {
    SwitchOff();
  }
}

void ScriptProfiler::SwitchOn() {
  on_ = true;
  // This also drops starts left by activations still open at the last switch-off, which would
  // otherwise stay on the stacks.
  ResetCounts();
  startTimer_.Start();
}

void ScriptProfiler::SwitchOff() {
  // Start only takes a reading, here the end of the measurement. It must precede WriteReport,
  // which computes the overall time from both timers.
  stopTimer_.Start();
  WriteReport();
  on_ = false;
}

std::vector<std::string> ScriptProfiler::ReportLines() const {
  const uint64_t stop = stopTimer_.Value();
  const uint64_t start = startTimer_.Value();
  // Without a stop reading later than the start, the overall time is 0.
  const long long totalMs = TicksToMs(stop > start ? stop - start : 0);
  std::vector<std::string> lines;
  lines.push_back(kReportTitle);
  lines.push_back(common::FormatString(kReportTotal, totalMs));

  struct Line {
    long long ms;
    const ProfileEntry* entry;
  };
  std::vector<Line> sorted;
  // Only finished activations are in the total. The pointers stay valid because the tables do not
  // change during the report.
  for (const ProfileEntry& entry : functions_) sorted.push_back({TicksToMs(entry.total), &entry});
  for (const auto& library : libraries_) {
    for (const ProfileEntry& entry : library) sorted.push_back({TicksToMs(entry.total), &entry});
  }
  // Stable, so equal times keep the table order: functions, then library 0 on.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Line& a, const Line& b) { return a.ms > b.ms; });
  for (const Line& line : sorted) {
    // Skipping uncalled functions also keeps the division by count below from dividing by zero.
    if (line.entry->count == 0) continue;
    // Whole percent, rounded down: 30 ms of 200 ms gives 15. A zero overall time gives 0 instead
    // of a division by zero.
    const long long share = totalMs == 0 ? 0 : line.ms * 100 / totalMs;
    // Per call from the whole milliseconds, as the column has always been read.
    const long long perCall = line.ms * 1000 / line.entry->count;
    lines.push_back(
        common::FormatString(kReportLine, line.ms, share, perCall, line.entry->name.c_str()));
  }
  return lines;
}

void ScriptProfiler::WriteReport() const {
  for (const std::string& line : ReportLines()) common::PrintLog("%s", line.c_str());
}

}  // namespace trov3vm
