// The debug-mode script profiler: calls and total time of every script function
// and every library function, switched on and off while the game runs, reported
// to the debug log longest total first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace timer {

// One reading of the process counter. The counter is the process clock, so the
// virtual clock of the tests drives it too.
class CHighResolutionTimer {
 public:
  CHighResolutionTimer() = default;
  virtual ~CHighResolutionTimer() = default;
  CHighResolutionTimer(const CHighResolutionTimer&) = default;
  CHighResolutionTimer& operator=(const CHighResolutionTimer&) = default;

  void Start();  // takes the counter's value now
  uint64_t Value() const { return value_; }
  // Counter ticks per second.
  static uint64_t Frequency();
  static uint64_t Now();

 private:
  uint64_t value_ = 0;
};

}  // namespace timer

namespace trov3vm {

class CScriptProgram;

struct ProfileEntry {
  std::string name;  // Shift-JIS
  int32_t count = 0;
  // One start per activation, so a recursive call is timed from its own start.
  std::vector<timer::CHighResolutionTimer> starts;
  uint64_t total = 0;  // counter ticks

  void Begin();
  // An activation that began before the profiler was switched on has no start
  // and adds nothing.
  void End();
  void Reset();
};

class ScriptProfiler {
 public:
  // One entry per script function and per library function of `program`; false
  // when out of memory (the tables are then empty).
  bool Prepare(const CScriptProgram& program);
  void Clear();
  void ResetCounts();

  // The only test the call paths make while the profiler is off.
  bool IsOn() const { return on_; }

  // Numbers without an entry (a program without profiler tables) are ignored.
  void BeginFunction(int32_t function);
  void EndFunction(int32_t function);
  void BeginLibrary(int32_t library, int32_t function);
  void EndLibrary(int32_t library, int32_t function);

  // Follows the developer's switch: off -> on starts a fresh measurement, on ->
  // off stops it and writes the report. Nothing happens while the state agrees.
  void FollowSwitch(bool switchOn);
  void SwitchOn();
  void SwitchOff();

  // The report's lines, as written to the debug log.
  std::vector<std::string> ReportLines() const;
  void WriteReport() const;

  const std::vector<ProfileEntry>& Functions() const { return functions_; }
  const std::vector<std::vector<ProfileEntry>>& Libraries() const { return libraries_; }

 private:
  ProfileEntry* FunctionEntry(int32_t function);
  ProfileEntry* LibraryEntry(int32_t library, int32_t function);

  std::vector<ProfileEntry> functions_;
  std::vector<std::vector<ProfileEntry>> libraries_;
  timer::CHighResolutionTimer startTimer_;
  timer::CHighResolutionTimer stopTimer_;
  bool on_ = false;
};

}  // namespace trov3vm
