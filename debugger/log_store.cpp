#include "debugger/log_store.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "debugger/log_text.h"
#include "debugger/message_texts.h"
#include "debugger/web_api.h"

namespace dplogviewer {
namespace {

namespace msg = messages::debugger;

// Our own label for the tab the store makes itself, the page's first tab.
constexpr char kFirstLogName[] = "Log";
constexpr char kStoreWindowName[] = "dplogviewer";

COutputLog* g_outputLog = nullptr;

}  // namespace

CLogWnd::CLogWnd(COutputLog* owner, std::string_view name) : owner_(owner), name_(name) {}

CLogWnd::~CLogWnd() {
  // A failed save has nobody left to tell; the log is lost either way.
  if (autoSave_) SaveText(autoSaveFileName_, false);
}

void CLogWnd::AddText(std::string_view text) {
  widest_ = std::max(widest_, debugger::AppendLogText(lines_, text));
  owner_->NoteChange();
}

void CLogWnd::Clear() {
  lines_.clear();
  widest_ = 0;
  owner_->NoteChange();
}

bool CLogWnd::SaveText(std::string_view name, bool asGiven) const {
  std::string path;
  if (asGiven) {
    path.assign(name);
  } else {
    const std::string folder = owner_->GetLogFolder();
    if (folder.empty()) return false;
    path = folder + "\\" + std::string(name);
  }
  return debugger::SaveLogFile(lines_, path);
}

void CLogWnd::EnableAutoSave(std::string_view fileName) {
  autoSave_ = true;
  autoSaveFileName_.assign(fileName);
}

COutputLog::COutputLog(void* moduleInstance) : face_(this), moduleInstance_(moduleInstance) {
  CreateLog(kFirstLogName);
}

COutputLog::~COutputLog() {
  // Tabs go first, in order, while the store they ask for the log folder is whole.
  for (auto& log : logs_) log.reset();
  logs_.clear();
}

int32_t COutputLog::CreateLog(std::string_view name) {
  logs_.push_back(std::make_unique<CLogWnd>(this, name));
  NoteChange();
  return GetLogCount() - 1;
}

CLogWnd* COutputLog::GetLog(int32_t index) {
  if (index < 0 || index >= GetLogCount()) return nullptr;
  return logs_[static_cast<size_t>(index)].get();
}

bool COutputLog::EnableAutoSave(int32_t index, std::string_view fileName) {
  CLogWnd* log = GetLog(index);
  if (log == nullptr) return false;
  log->EnableAutoSave(fileName);
  return true;
}

void COutputLog::Print(std::string_view text) {
  if (CLogWnd* log = GetLog(currentLog_)) log->AddText(text);
}

std::string COutputLog::GetLogFolder() const {
  if (mainSystem_ == nullptr) return {};
  auto* paths = static_cast<IZududPath*>(mainSystem_->QueryInterface(&common::kZududPathGuid));
  if (paths == nullptr || paths->GetSaveFolder() == nullptr) return {};
  return std::string(paths->GetSaveFolder()) + kLogFolderName;
}

bool COutputLog::CFace::OpenWindow() {
  // The shell opens the page after every plug-in's OpenWindow: opening it here too
  // showed it twice.
  return debugger::OpenWebWindow(kStoreWindowName, false);
}

bool COutputLog::CFace::CloseWindow() {
  return debugger::CloseWebWindow(kStoreWindowName);
}

const char* COutputLog::CFace::GetMenuName() {
  return msg::kLogViewerMenuName;
}

COutputLog* GetOutputLog() {
  return g_outputLog;
}

bool CreatePlugin(void* moduleInstance) {
  DestroyPlugin();
  g_outputLog = new (std::nothrow) COutputLog(moduleInstance);
  if (g_outputLog == nullptr) return false;
  // Through the process-wide pointer, so an old store kept alive by the plug-in
  // table never receives text meant for the current one.
  common::SetLogViewerSink([](std::string_view text) {
    if (COutputLog* log = GetOutputLog()) log->Print(text);
  });
  return true;
}

void DestroyPlugin() {
  if (g_outputLog == nullptr) return;
  common::SetLogViewerSink(nullptr);
  common::SafeRelease(g_outputLog);
}

ITolvaDebugPlugin* GetPlugin() {
  return g_outputLog == nullptr ? nullptr : g_outputLog->GetPluginFace();
}

}  // namespace dplogviewer
