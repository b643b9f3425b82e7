#include "debugger/plugins.h"

#include <new>

#include "common/service_calls.h"

namespace {

// One process-wide object per plug-in kind; the creator's reference lives here.
template <class T>
bool ReplacePlugin(T*& slot, void* moduleInstance) {
  common::SafeRelease(slot);
  slot = new (std::nothrow) T(moduleInstance);
  return slot != nullptr;
}

}  // namespace

namespace wendle {

bool CPluginCalls::Record(const char* operation) const {
  return common::RecordServiceCall(std::string(className_) + "::" + operation);
}

bool CPluginCalls::Initialize(ITolvaDebug* host) {
  host_ = host;
  return Record("Initialize");
}

bool CPluginCalls::OpenWindow() {
  return Record("OpenWindow");
}

bool CPluginCalls::CloseWindow() {
  return Record("CloseWindow");
}

namespace {

CWendleLogViewer* g_logViewer = nullptr;

}  // namespace

bool CreateLogViewer(void* moduleInstance) {
  DestroyLogViewer();
  g_logViewer = new (std::nothrow) CWendleLogViewer(moduleInstance);
  return g_logViewer != nullptr;
}

void DestroyLogViewer() {
  delete g_logViewer;
  g_logViewer = nullptr;
}

CWendleLogViewer* GetLogViewer() {
  return g_logViewer;
}

}  // namespace wendle

namespace dpanalysis {
namespace {

CApp* g_plugin = nullptr;

}  // namespace

CApp::CApp(void* moduleInstance)
    : CStandInPlugin("dpanalysis::CApp", "DPAnalysis", moduleInstance) {}

bool CreatePlugin(void* moduleInstance) {
  return ReplacePlugin(g_plugin, moduleInstance);
}

void DestroyPlugin() {
  common::SafeRelease(g_plugin);
}

ITolvaDebugPlugin* GetPlugin() {
  return g_plugin;
}

}  // namespace dpanalysis

namespace dpvariable {
namespace {

CApp* g_plugin = nullptr;

}  // namespace

CApp::CApp(void* moduleInstance) : face_(this, "dpvariable::CApp", "DPVariable", moduleInstance) {}

bool CreatePlugin(void* moduleInstance) {
  return ReplacePlugin(g_plugin, moduleInstance);
}

void DestroyPlugin() {
  common::SafeRelease(g_plugin);
}

ITolvaDebugPlugin* GetPlugin() {
  return g_plugin == nullptr ? nullptr : g_plugin->GetPluginFace();
}

}  // namespace dpvariable

namespace dpparts {
namespace {

DPParts* g_plugin = nullptr;

}  // namespace

DPParts::DPParts(void* moduleInstance)
    : CStandInPlugin("dpparts::DPParts", "DPParts", moduleInstance) {}

bool CreatePlugin(void* moduleInstance) {
  return ReplacePlugin(g_plugin, moduleInstance);
}

void DestroyPlugin() {
  common::SafeRelease(g_plugin);
}

ITolvaDebugPlugin* GetPlugin() {
  return g_plugin;
}

}  // namespace dpparts

namespace dpsound {
namespace {

CDPSoundSystem* g_plugin = nullptr;

}  // namespace

CDPSoundSystem::CDPSoundSystem(void* moduleInstance)
    : CStandInPlugin("dpsound::CDPSoundSystem", "DPSound", moduleInstance) {}

bool CreatePlugin(void* moduleInstance) {
  return ReplacePlugin(g_plugin, moduleInstance);
}

void DestroyPlugin() {
  common::SafeRelease(g_plugin);
}

ITolvaDebugPlugin* GetPlugin() {
  return g_plugin;
}

}  // namespace dpsound
