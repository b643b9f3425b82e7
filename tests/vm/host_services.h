// The main system the engines of the library tests ask for: the VM host's (its VM
// answers the error dialog), with a main surface and, when given, a debug mode.
#pragma once

#include <cstdint>
#include <optional>

#include "common/main_system.h"
#include "common/window_interfaces.h"
#include "tools/writers/fake_main_system.h"
#include "tools/writers/headless_main_system.h"

namespace vmtest {

class HostServices final : public IMainSystem, public ISetCallback, public IDebugMode {
 public:
  HostServices(vmprograms::FakeMainSystem& host, int32_t width, int32_t height,
               std::optional<bool> debug = std::nullopt)
      : surface(width, height), debugMode(debug), host_(host) {}
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == common::kMainSurfaceGuid) return static_cast<IMainSurface*>(&surface);
    if (*guid == common::kMainWindow2Guid) return static_cast<IMainWindow*>(&host_);
    if (*guid == common::kSetCallbackGuid) return static_cast<ISetCallback*>(this);
    if (*guid == common::kDebugModeGuid && debugMode.has_value())
      return static_cast<IDebugMode*>(this);
    return host_.QueryInterface(guid);
  }
  void Add(IExitCallback*) override {}
  bool IsDebugMode() override { return debugMode.value_or(false); }

  tools::headless::MainSurface surface;
  std::optional<bool> debugMode;

 private:
  vmprograms::FakeMainSystem& host_;
};

// The main system the engines find; the test sets it.
inline HostServices* g_hostServices = nullptr;
inline IMainSystem* FindHostServices() {
  return g_hostServices;
}

}  // namespace vmtest
