#include "platform/end_deadline.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/end_joins.h"
#include "platform/end_signal.h"

namespace platform {
namespace {
namespace deadline {

// Every piece of state the watch reads is trivially destroyed or never destroyed: the
// watch may still run while a sanitizer build's exit runs the destructors of the rest.
std::atomic<bool> g_watched{false};
std::atomic<uint64_t> g_requestNs{0};
std::atomic<int> g_wakeFd{-1};
std::atomic<const char*> g_heldBy{nullptr};
std::atomic<bool> g_passed{false};
std::atomic<bool> g_written{false};

// Saves under way and the time they took since the request, which the bound leaves out.
std::mutex& SaveLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::condition_variable& SavesChanged() {
  static auto* changed = new std::condition_variable;
  return *changed;
}
int g_saves = 0;             // under SaveLock
uint64_t g_savesFromNs = 0;  // when the saves under way began, under SaveLock
uint64_t g_excludedNs = 0;   // under SaveLock
thread_local int t_saveDepth = 0;
thread_local bool t_deadlineThread = false;

struct EndFiles {
  std::mutex lock;
  std::map<std::string, std::function<bool()>, std::less<>> writers;
  std::set<std::string> removed;  // RemoveAtEnd
};
EndFiles& Files() {
  static auto* files = new EndFiles;
  return *files;
}

uint64_t MsToNs(int64_t ms) {
  return static_cast<uint64_t>(std::max<int64_t>(ms, 0)) * 1000000u;
}

void Wake() {
  const int fd = g_wakeFd.load();
  if (fd < 0) return;
  const char byte = 1;
  // A full pipe already wakes the watch.
  [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
}

#ifdef ZORNA_TEST_HOOKS
constexpr int32_t kTestEndLimitMs = 300000;
bool RealBoundsForTest() {
  const char* bounds = std::getenv("ZORNA_TEST_END_BOUNDS");
  return bounds != nullptr && std::string_view(bounds) == "real";
}
#endif

// The time the saves (and the settings' write) took since the request, those under way
// counted to now.
uint64_t ExcludedNs(uint64_t now) {
  std::lock_guard<std::mutex> hold(SaveLock());
  return g_excludedNs + (g_saves > 0 ? now - std::max(g_savesFromNs, g_requestNs.load()) : 0);
}

// When the process ends itself, on the host's monotonic clock; 0 while nothing is due.
uint64_t DeadlineNs(uint64_t now) {
  const uint64_t request = g_requestNs.load();
  if (request == 0) return 0;
  const uint64_t excluded = ExcludedNs(now);
  if (!EndStarted()) return request + MsToNs(EndBeginLimitMs()) + excluded;
  // The joins' bound runs from the orderly end's start.
  return EndStartNs() + MsToNs(EndJoinLimitMs() + kEndTearDownMs) + excluded;
}

void Say(const std::string& line) {
  const std::string text = "zornarun: " + line + "\n";
  [[maybe_unused]] const ssize_t n = ::write(2, text.data(), text.size());
}

std::mutex& LiveTempLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<std::string>& LiveTempList() {
  static auto* temps = new std::vector<std::string>;
  return *temps;
}

// The deadline has come: what the orderly end would have done without the script thread.
[[noreturn]] void EndByDeadline(uint64_t now) {
  t_deadlineThread = true;
  // Boxes asked for from here on are answered as closed, and every look at the end
  // gives up.
  endsignal::g_ending.store(true);
  const char* held = HeldByNow();
  const uint64_t heldMs = (now - g_requestNs.load()) / 1000000u;
  Say("the end was held " + std::to_string(heldMs) + " ms by " +
      (held != nullptr ? std::string(held) : std::string("the game's main thread")) +
      ": the game ends without it");
  g_passed.store(true);
  {
    std::unique_lock<std::mutex> hold(SaveLock());
    if (!SavesChanged().wait_for(hold, std::chrono::milliseconds(kSaveFinishLimitMs),
                                 [] { return g_saves == 0; }))
      Say("a save under way had not ended within " + std::to_string(kSaveFinishLimitMs) +
          " ms: its file stays as it was");
  }
  if (!g_written.load()) {
    std::map<std::string, std::function<bool()>, std::less<>> writers;
    {
      std::lock_guard<std::mutex> hold(Files().lock);
      writers = Files().writers;
    }
    for (const auto& [slot, write] : writers) {
      if (!write()) Say("the end could not write its " + slot);
    }
  }
  {
    std::lock_guard<std::mutex> hold(LiveTempLock());
    for (const std::string& temp : LiveTempList()) ::unlink(temp.c_str());
    LiveTempList().clear();
  }
  {
    std::lock_guard<std::mutex> hold(Files().lock);
    for (const std::string& path : Files().removed) ::unlink(path.c_str());
  }
  std::_Exit(EndExitCode());
}

void Watch(int readFd) {
  for (;;) {
    const uint64_t now = HostMonotonicNs();
    const uint64_t deadline = DeadlineNs(now);
    if (deadline != 0 && now >= deadline) EndByDeadline(now);
    // Before the request only a wake comes; after it, the deadline is looked at again
    // at least every 20 ms (a save may have moved it).
    const int timeoutMs =
        deadline == 0 ? -1
                      : static_cast<int>(std::min<uint64_t>((deadline - now) / 1000000u + 1, 20));
    pollfd wait{readFd, POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) > 0) {
      char drain[64];
      while (::read(readFd, drain, sizeof drain) > 0) {
      }
    }
  }
}

}  // namespace deadline
}  // namespace

using namespace deadline;

void WatchEndDeadline() {
  if (g_watched.exchange(true)) return;
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    Say("the end's deadline is not watched: no pipe");
    g_watched.store(false);
    return;
  }
  try {
    std::thread([read = fds[0]] { Watch(read); }).detach();
  } catch (const std::system_error&) {
    Say("the end's deadline is not watched: no thread");
    ::close(fds[0]);
    ::close(fds[1]);
    g_watched.store(false);
    return;
  }
  g_wakeFd.store(fds[1]);
  // A request that came before the watch began.
  if (g_requestNs.load() != 0) Wake();
}

bool EndDeadlineWatched() {
  return g_watched.load();
}

void NoteEndRequest() {
  uint64_t none = 0;
  if (g_requestNs.compare_exchange_strong(none, HostMonotonicNs())) Wake();
}

uint64_t EndRequestNs() {
  return g_requestNs.load();
}

int32_t EndBeginLimitMs() {
#ifdef ZORNA_TEST_HOOKS
  if (!RealBoundsForTest()) return kTestEndLimitMs;
#endif
  return kEndBeginLimitMs;
}

HeldBy::HeldBy(const char* what) : before_(g_heldBy.exchange(what, std::memory_order_relaxed)) {}

HeldBy::~HeldBy() {
  g_heldBy.store(before_, std::memory_order_relaxed);
}

const char* InternEndLabel(std::string_view text) {
  static auto* lock = new std::mutex;
  static auto* labels = new std::set<std::string, std::less<>>;
  std::lock_guard<std::mutex> hold(*lock);
  auto found = labels->find(text);
  if (found == labels->end()) found = labels->emplace(text).first;
  return found->c_str();
}

const char* HeldByNow() {
  return g_heldBy.load(std::memory_order_relaxed);
}

SaveUnderWay::SaveUnderWay() : fromNs_(HostMonotonicNs()), outer_(t_saveDepth == 0) {
  if (!outer_) {
    ++t_saveDepth;
    return;
  }
  // A save that would start once the deadline has come is not begun: its file stays.
  if (g_passed.load() && !t_deadlineThread) WaitForProcessEnd();
  std::lock_guard<std::mutex> hold(SaveLock());
  if (g_saves++ == 0) g_savesFromNs = fromNs_;
  ++t_saveDepth;
}

SaveUnderWay::~SaveUnderWay() {
  --t_saveDepth;
  if (!outer_) return;
  {
    std::lock_guard<std::mutex> hold(SaveLock());
    if (--g_saves == 0) {
      const uint64_t request = g_requestNs.load();
      const uint64_t now = HostMonotonicNs();
      if (request != 0 && now > request) g_excludedNs += now - std::max(g_savesFromNs, request);
    }
  }
  SavesChanged().notify_all();
  Wake();
}

bool InSaveUnderWay() {
  return t_saveDepth > 0 || t_deadlineThread;
}

namespace endfiles {

void AddWriter(std::string_view slot, std::function<bool()> write) {
  std::lock_guard<std::mutex> hold(Files().lock);
  Files().writers[std::string(slot)] = std::move(write);
}

void RemoveWriter(std::string_view slot) {
  std::lock_guard<std::mutex> hold(Files().lock);
  auto& writers = Files().writers;
  if (auto found = writers.find(slot); found != writers.end()) writers.erase(found);
}

void MarkWritten() {
  g_written.store(true);
}

bool Written() {
  return g_written.load();
}

}  // namespace endfiles

LiveTemps::LiveTemps() {
  LiveTempLock().lock();
}

LiveTemps::~LiveTemps() {
  LiveTempLock().unlock();
}

void LiveTemps::Add(const std::string& temp) {
  LiveTempList().push_back(temp);
}

void LiveTemps::Remove(const std::string& temp) {
  std::vector<std::string>& temps = LiveTempList();
  const auto found = std::find(temps.begin(), temps.end(), temp);
  if (found != temps.end()) temps.erase(found);
}

void RemoveAtEnd(const std::string& hostPath) {
  std::lock_guard<std::mutex> hold(Files().lock);
  Files().removed.insert(hostPath);
}

void KeepAtEnd(const std::string& hostPath) {
  std::lock_guard<std::mutex> hold(Files().lock);
  Files().removed.erase(hostPath);
}

bool EndDeadlinePassed() {
  return g_passed.load();
}

void WaitForProcessEnd() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace platform
