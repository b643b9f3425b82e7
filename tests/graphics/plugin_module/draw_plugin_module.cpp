// An extension module holding draw plug-ins for the plug-in manager tests: each
// "CreateInterface" call makes a new plug-in that reports what it is handed.
// Built once more without the export.
#include <set>

#include "graphics/plugins/draw_plugin.h"

#define ZORNA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A release arrives with a null GUID.
using Recorder = void (*)(int plugin, const common::GUID* guid, void* object);

Recorder g_recorder = nullptr;
int g_made = 0;
bool g_refused = false;

class Plugin;
std::set<Plugin*> g_alive;

class Plugin final : public IDrawPlugin {
 public:
  explicit Plugin(int id) : id_(id) { g_alive.insert(this); }
  ~Plugin() { g_alive.erase(this); }
  int32_t AddRef() override { return ++count_; }
  int32_t Release() override {
    const int32_t left = --count_;
    if (left == 0) {
      if (g_recorder != nullptr) g_recorder(id_, nullptr, nullptr);
      delete this;
    }
    return left;
  }
  void SetInterface(const common::GUID* guid, void* object) override {
    if (g_recorder != nullptr) g_recorder(id_, guid, object);
  }

 private:
  int id_;
  int32_t count_ = 1;
};

}  // namespace

// Starts the plug-in numbers again at 0; `refused` makes CreateInterface answer null.
ZORNA_EXPORT void SetDrawPluginRecorder(Recorder recorder, bool refused) {
  g_recorder = recorder;
  g_made = 0;
  g_refused = refused;
}

// The plug-ins not yet released; each is then freed.
ZORNA_EXPORT int FreeDrawPlugins() {
  const int alive = static_cast<int>(g_alive.size());
  while (!g_alive.empty()) delete *g_alive.begin();
  return alive;
}

#ifndef ZORNA_WITHOUT_CREATE_INTERFACE
ZORNA_EXPORT void* CreateInterface(const common::GUID* guid) {
  if (g_refused || guid == nullptr || !(*guid == drawplugin::kDrawPluginGuid)) return nullptr;
  return static_cast<IDrawPlugin*>(new Plugin(g_made++));
}
#endif
