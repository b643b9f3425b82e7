#include "engine3d/engine_error.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/end_signal.h"

namespace harroengine {
namespace {

struct Queued {
  std::string text;
  uint64_t number;  // in report order, from 1
  std::thread::id reporter;
};

// Loader threads report while the main thread flushes: the queue needs its lock.
std::mutex g_lock;
std::vector<Queued> g_queue;
uint64_t g_reported = 0;
std::atomic<bool> g_immediate{true};
// Static initialisation runs on the thread that starts the process.
std::thread::id g_mainThread = std::this_thread::get_id();

}  // namespace

bool ReportEngineError(const char* format, ...) {
  // Once the game is ending, loads give up on purpose: their failures are the end's.
  if (platform::Ending()) return false;
  va_list args;
  va_start(args, format);
  std::string text = common::FormatStringV(format, args);
  va_end(args);
  if (g_immediate.load() && IsEngineMainThread()) {
    common::ShowMessageBox("%s", text.c_str());
    return false;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  g_queue.push_back({std::move(text), ++g_reported, std::this_thread::get_id()});
  return false;
}

void FlushEngineErrors() {
  if (!IsEngineMainThread()) return;
  std::string joined;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_queue.empty()) return;
    for (const Queued& queued : g_queue) joined.append(queued.text).push_back('\n');
    g_queue.clear();
  }
  // Shown outside the lock: a loader thread may report while the box is up.
  common::ShowMessageBox("%s", joined.c_str());
}

uint64_t EngineErrorMark() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_reported;
}

std::vector<std::string> EngineErrorsSince(uint64_t mark) {
  const std::thread::id self = std::this_thread::get_id();
  std::vector<std::string> texts;
  std::lock_guard<std::mutex> guard(g_lock);
  for (const Queued& queued : g_queue) {
    if (queued.number > mark && queued.reporter == self) texts.push_back(queued.text);
  }
  return texts;
}

void DiscardEngineErrorsSince(uint64_t mark) {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(g_lock);
  std::erase_if(g_queue, [&](const Queued& queued) {
    return queued.number > mark && queued.reporter == self;
  });
}

void SetEngineErrorsImmediate(bool immediate) {
  g_immediate.store(immediate);
}

bool EngineErrorsImmediate() {
  return g_immediate.load();
}

bool IsEngineMainThread() {
  std::lock_guard<std::mutex> guard(g_lock);
  return std::this_thread::get_id() == g_mainThread;
}

void SetEngineMainThread() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_mainThread = std::this_thread::get_id();
}

}  // namespace harroengine
