#include "debugger/plugins.h"

#include <new>

#include "common/interface.h"
#include "debugger/parts_inspector_app.h"
#include "debugger/sound_inspector_app.h"
#include "debugger/source_debugger_app.h"
#include "debugger/variable_viewer_app.h"

namespace {

// The one process-wide object of a kind, behind its Create/Destroy/Get functions.
// It holds the creator's reference (a plain object is deleted instead). Trivially
// destroyed: what is left at exit stays, as the engine leaves it.
template <class T>
class CSingleObject {
 public:
  // Releases the previous object; the new one keeps the module instance.
  bool Create(void* moduleInstance) {
    Destroy();
    object_ = new (std::nothrow) T(moduleInstance);
    return object_ != nullptr;
  }
  void Destroy() {
    if constexpr (requires(T * t) { t->Release(); }) {
      common::SafeRelease(object_);
    } else {
      delete object_;
      object_ = nullptr;
    }
  }
  // Borrowed; null while none exists.
  T* Get() const { return object_; }
  // The plug-in face, which is the object itself unless it has a separate one.
  ITolvaDebugPlugin* Plugin() const {
    if (object_ == nullptr) return nullptr;
    if constexpr (requires(T * t) { t->GetPluginFace(); }) {
      return object_->GetPluginFace();
    } else {
      return object_;
    }
  }

 private:
  T* object_ = nullptr;
};

}  // namespace

namespace dpanalysis {
namespace {

CSingleObject<CApp> g_plugin;

}  // namespace

bool CreatePlugin(void* moduleInstance) {
  return g_plugin.Create(moduleInstance);
}

void DestroyPlugin() {
  g_plugin.Destroy();
}

ITolvaDebugPlugin* GetPlugin() {
  return g_plugin.Plugin();
}

CApp* GetApp() {
  return g_plugin.Get();
}

}  // namespace dpanalysis

namespace dpvariable {
namespace {

CSingleObject<CApp> g_plugin;

}  // namespace

bool CreatePlugin(void* moduleInstance) {
  return g_plugin.Create(moduleInstance);
}

void DestroyPlugin() {
  g_plugin.Destroy();
}

ITolvaDebugPlugin* GetPlugin() {
  return g_plugin.Plugin();
}

CApp* GetApp() {
  return g_plugin.Get();
}

}  // namespace dpvariable

namespace dpparts {
namespace {

CSingleObject<DPParts> g_plugin;

}  // namespace

bool CreatePlugin(void* moduleInstance) {
  return g_plugin.Create(moduleInstance);
}

void DestroyPlugin() {
  g_plugin.Destroy();
}

ITolvaDebugPlugin* GetPlugin() {
  return g_plugin.Plugin();
}

}  // namespace dpparts

namespace dpsound {
namespace {

CSingleObject<CDPSoundSystem> g_plugin;

}  // namespace

bool CreatePlugin(void* moduleInstance) {
  return g_plugin.Create(moduleInstance);
}

void DestroyPlugin() {
  g_plugin.Destroy();
}

ITolvaDebugPlugin* GetPlugin() {
  return g_plugin.Plugin();
}

}  // namespace dpsound
