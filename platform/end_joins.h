// The bound on what the game's end waits for. During play a join waits for its
// thread as long as it takes (a reset or a script may wait for a load). From the end's
// start (the window's exit sequence, or the main system's end when no window has one)
// every wait the end makes for a thread (a sound worker's stop in the engines' exit
// calls, a join of the tear-down, the debugger's listener) waits only what is left of
// one bound for them all: a loader stalled on a network share or a listener that never
// returns must not keep the process from ending. The settings' write, which waits for
// no thread, is not counted.
//
// A thread that has not ended by then is left to end by itself. The web server and a
// sound worker keep what their thread uses alive for it; the other joins are inside a
// tear-down that would free what their thread uses, so the end stops there: the
// process ends at once with the end's code, nothing freed before it and nothing
// written after. Those come only once the settings are written (BeginEndJoins).
#pragma once

#include <cstdint>

#include "platform/end_deadline.h"

namespace platform {

// Real time, in all, from the end's start, the settings' write aside.
inline constexpr int32_t kEndJoinLimitMs = 2000;

// The end's bound as this run keeps it: kEndJoinLimitMs. A test build keeps it only
// where the test holds a join (ZORNA_TEST_HOLD_JOINS, or KeepEndBoundForTest) or asks
// for the real bounds (ZORNA_TEST_END_BOUNDS=real, end_deadline.h): any
// other thread is late at the end only because the machine is loaded, which must fail
// no test, and is waited for up to a bound that only a broken run reaches.
int32_t EndJoinLimitMs();

// zornarun's own, like CatchEndSignals: the ends of the main systems that a test
// program runs are not its end, and their joins keep waiting without limit.
void BoundEndJoins();

// The end starts: its bound is counted from here. Only the first call counts (so
// does BeginEndJoins's start). Nothing without BoundEndJoins.
void StartEnd();
bool EndStarted();
// When it started, on the host's monotonic clock (0 before), and the run's exit code as
// BeginEndJoins was given it (0 before: a clean end's).
uint64_t EndStartNs();
int EndExitCode();

// While one lives, the end's settings are being written: the bound does not count that
// time (nothing before the end's start), and the end's deadline waits for it as for a
// save under way.
class EndSettingsWrite {
 public:
  EndSettingsWrite();
  ~EndSettingsWrite();
  EndSettingsWrite(const EndSettingsWrite&) = delete;
  EndSettingsWrite& operator=(const EndSettingsWrite&) = delete;

 private:
  SaveUnderWay save_;
  int64_t fromNs_ = 0;
};

// The settings are written and the tear-down follows (the end starts here when it had
// not); `exitCode` is the run's. Only the first call counts. Nothing without
// BoundEndJoins.
void BeginEndJoins(int exitCode);
bool EndJoinsBegun();

// How long a wait for a thread may last now: -1 (no limit) during play, what is left of
// the end's bound (0 once spent) from the end's start.
int32_t EndWaitMs();
// The same for a join, whose running out ends the process: -1 until the joins have
// begun, the settings written.
int32_t EndJoinWaitMs();

// A join at the end waited its bound out: says once on stderr that `what` was left
// to end by itself, then ends the process with the end's code, without the
// tear-down's frees (a sanitizer build still runs its leak check first).
[[noreturn]] void EndLeavingThread(const char* what);
// A wait at the end ran out on a thread that keeps what it uses (a sound's worker
// holds its buffer): says so on stderr as EndLeavingThread does, and the end goes on.
void EndLeftThread(const char* what);

// The kinds of thread a test holds so that their join never ends.
enum class HeldJoin : uint8_t {
  kDebuggerListener,  // the debugger web server's listener
  k3DOpen,            // a 3D loader thread's open of the archive
  kHttp,              // the HTTPDownloader's worker
  kSkinning,          // a skinning worker, as it takes its quit
  kCompilerReap,      // the shader compiler's reap once it was killed
};

// A test's hold on the threads of `kind`, from ZORNA_TEST_HOLD_JOINS
// ("debugger-listener=-1,3d-open=30000"; kinds debugger-listener, 3d-open, http,
// skinning, compiler-reap): the thread waits there that many milliseconds, for ever
// when negative. Nothing in a build without the test hooks.
void HoldJoinForTest(HeldJoin kind);
// Whether ZORNA_TEST_HOLD_JOINS holds `kind` at all (false without the hooks).
bool JoinHeldForTest(HeldJoin kind);
// For a test whose own thread never ends: the end keeps its real bound.
void KeepEndBoundForTest();

}  // namespace platform
