// The end as a deadline. The orderly end (the script stops at its next look at the end,
// the window's exit sequence writes the settings, the tear-down joins its threads) needs
// every call on the script thread to look in time; one that does not (a library of the
// game's that never returns, a driver call, Xlib waiting on a dead connection) would hold
// the end for as long as it runs. A thread of its own watches the end instead: from the
// end's request, if the orderly end has not begun within kEndBeginLimitMs, or has not
// finished within the joins' bound and kEndTearDownMs after it began, the process ends
// itself, as cleanly as it can without the script thread:
//
//   1. it says on stderr what held the end (the call under way when it is known);
//   2. a save under way is finished first (its writer still runs: nothing else may
//      commit a file from then on, nor start one);
//   3. unless the orderly end wrote them, the files it would have written are written
//      from their last consistent state (endfiles: what the script thread published at
//      its last pump, or the store itself under its own lock);
//   4. what a clean end leaves behind nothing of goes: the temporary files of atomic
//      writes, the files registered with RemoveAtEnd (the debugger's address file);
//      the single-start lock and the shader compiler's children go with the process;
//   5. it exits with the end's code (0 for a clean end) without the tear-down.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Real time from the request to the orderly end's start (the window's exit sequence):
// the script's quarter second to reach a pump, and the call under way to look.
inline constexpr int32_t kEndBeginLimitMs = 1000;
// Past the joins' bound (end_joins.h), for what the tear-down does that waits for no
// thread (hiding the window, the driver's own release).
inline constexpr int32_t kEndTearDownMs = 1000;
// A save under way is waited for this long at most; past it, it is left, its file as
// it was before (writes are atomic).
inline constexpr int32_t kSaveFinishLimitMs = 60000;

// zornarun's own, after CatchEndSignals: starts the watch. Nothing else (a test
// program's own end is not watched) until called.
void WatchEndDeadline();
bool EndDeadlineWatched();

// The end was asked for (a signal, a window or display lost, the session ending): the
// bound starts here unless it started before. Async-signal-safe.
void NoteEndRequest();
// The request's time on the host's monotonic clock (HostMonotonicNs), 0 before one.
uint64_t EndRequestNs();

// The bound as this run keeps it. A test build keeps a bound only a broken run reaches
// unless ZORNA_TEST_END_BOUNDS=real (then also the joins' real bound: end_joins.h),
// as a machine loaded by the tests must not cut an orderly end short.
int32_t EndBeginLimitMs();

// What the script thread is doing, named on stderr when it holds the end. `what` must
// outlive the process (a literal, or InternEndLabel's). Nests; the script thread only.
class HeldBy {
 public:
  explicit HeldBy(const char* what);
  ~HeldBy();
  HeldBy(const HeldBy&) = delete;
  HeldBy& operator=(const HeldBy&) = delete;

 private:
  const char* before_;
};
// A copy that lives as long as the process (one per distinct text).
const char* InternEndLabel(std::string_view text);
// Null when nothing is named.
const char* HeldByNow();

// A save under way (a global, group or resume save, a comment, a copy of a save file,
// the end's own settings): the deadline waits for it, and its time is not counted.
// Once the deadline has come, one that would start waits for the process to end.
class SaveUnderWay {
 public:
  SaveUnderWay();
  ~SaveUnderWay();
  SaveUnderWay(const SaveUnderWay&) = delete;
  SaveUnderWay& operator=(const SaveUnderWay&) = delete;

 private:
  uint64_t fromNs_;
  bool outer_;
};
// Whether this thread is inside a save under way (its files may still commit).
bool InSaveUnderWay();

// The files the orderly end writes. The orderly end marks them written once it has;
// until then the deadline runs each slot's writer, which writes its file from its last
// consistent state (what the script thread published at its last pump, or the store
// itself under its own lock, which it may fail to get: then false, the file as it was).
namespace endfiles {
// Replaces `slot`'s writer (a name of the caller's, said on stderr when it fails).
void AddWriter(std::string_view slot, std::function<bool()> write);
void RemoveWriter(std::string_view slot);
// The orderly end has written them (or is writing them, inside a SaveUnderWay).
void MarkWritten();
bool Written();
}  // namespace endfiles

// The temporary files of atomic writes not committed yet, which the deadline removes
// (their targets stay as they were). One lives while a writer makes, commits or drops
// one, so the deadline never misses one nor removes one being renamed.
class LiveTemps {
 public:
  LiveTemps();
  ~LiveTemps();
  LiveTemps(const LiveTemps&) = delete;
  LiveTemps& operator=(const LiveTemps&) = delete;
  void Add(const std::string& temp);
  void Remove(const std::string& temp);
};

// A file of this run that a clean end removes (the debugger's address file): removed
// at the deadline unless Keep was called for it.
void RemoveAtEnd(const std::string& hostPath);
void KeepAtEnd(const std::string& hostPath);

// The deadline has come: files may no longer be made or committed but by a save under
// way or the deadline's own writes (host_files.cpp asks).
bool EndDeadlinePassed();
// Waits for the process to end (a thread the deadline found writing).
[[noreturn]] void WaitForProcessEnd();

}  // namespace platform
