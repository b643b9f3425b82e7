#include "engine3d/engine_error.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine3d/message_texts.h"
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

struct Story {
  std::vector<std::string> texts;
  std::vector<int32_t> views;  // ascending, each once
};

// The frame of views under way (main thread only): its depth, the views taking part,
// and the stories told so far, one per cause, in the order first told.
int g_frameDepth = 0;
std::set<int32_t> g_frameViews;
std::vector<Story> g_frameStories;

// The line that names the views of a story; empty when none is known.
std::string NamingLine(const std::vector<int32_t>& views, bool everyView) {
  if (everyView) return messages::engine3d::kEveryView;
  std::string numbers;
  for (int32_t view : views) {
    if (view < 0) continue;
    if (!numbers.empty()) numbers += ", ";
    numbers += std::to_string(view);
  }
  if (numbers.empty()) return {};
  return common::FormatString(messages::engine3d::kViewsOfPlugins, numbers.c_str());
}

void ShowStory(const Story& story, bool everyView) {
  if (platform::Ending()) return;
  std::string joined = NamingLine(story.views, everyView);
  if (!joined.empty()) joined.push_back('\n');
  for (const std::string& text : story.texts) joined.append(text).push_back('\n');
  common::ShowMessageBox("%s", joined.c_str());
}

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

std::vector<std::string> TakeEngineErrorsSince(uint64_t mark) {
  std::vector<std::string> texts;
  std::lock_guard<std::mutex> guard(g_lock);
  for (Queued& queued : g_queue) {
    if (queued.number > mark) texts.push_back(std::move(queued.text));
  }
  std::erase_if(g_queue, [&](const Queued& queued) { return queued.number > mark; });
  return texts;
}

void DiscardEngineErrorsSince(uint64_t mark) {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(g_lock);
  std::erase_if(g_queue, [&](const Queued& queued) {
    return queued.number > mark && queued.reporter == self;
  });
}

void TellViewStory(int32_t view, std::vector<std::string> texts) {
  if (texts.empty()) return;
  if (g_frameDepth == 0) {
    ShowStory({std::move(texts), {view}}, false);
    return;
  }
  auto same = std::find_if(g_frameStories.begin(), g_frameStories.end(),
                           [&](const Story& story) { return story.texts == texts; });
  if (same == g_frameStories.end()) {
    g_frameStories.push_back({std::move(texts), {view}});
  } else if (!std::binary_search(same->views.begin(), same->views.end(), view)) {
    same->views.insert(std::upper_bound(same->views.begin(), same->views.end(), view), view);
  }
}

void BeginViewFrame(int32_t view) {
  ++g_frameDepth;
  if (view >= 0) g_frameViews.insert(view);
}

void EndViewFrame() {
  if (g_frameDepth == 0 || --g_frameDepth > 0) return;
  // Taken first: a box shown below runs the window's loop, which may draw a frame of
  // views of its own.
  const std::vector<Story> stories = std::move(g_frameStories);
  const std::set<int32_t> views = std::move(g_frameViews);
  g_frameStories.clear();
  g_frameViews.clear();
  for (const Story& story : stories) {
    const bool every = views.size() >= 2 && std::equal(views.begin(), views.end(),
                                                       story.views.begin(), story.views.end());
    ShowStory(story, every);
  }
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
