// An engine over the recording device (or OpenGL), with its options and listeners.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/window_interfaces.h"
#include "graphics/device/graph_engine.h"
#include "platform/clock.h"
#include "platform/gpu/device.h"
#include "platform/gpu/recording_device.h"
#include "tests/support/test_support.h"

namespace graphtest {

class CFakeOption final : public IDXOption {
 public:
  bool Set(int32_t option, int32_t value) override {
    if (option < 0 || option > 1) return false;
    values[option] = value;
    ++sets;
    return true;
  }
  bool Get(int32_t option, int32_t* value) override {
    if (option < 0 || option > 1) return false;
    *value = values[option];
    return true;
  }

  int32_t values[2] = {0, 0};
  int sets = 0;
};

// A listener whose answers and side effects a test chooses; every call is noted in
// `trace` as the listener's name and the call's letter.
class CFakePlugin final : public IDXPlugin {
 public:
  CFakePlugin(char name, std::string& trace) : name_(name), trace_(trace) {}

  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  bool Prepare() override { return Note('p'), prepareAnswer; }
  bool Draw() override { return Note('d'), drawAnswer; }
  void ReleaseResources() override { Note('r'); }
  bool IsEnabled() override { return Note('e'), enabled; }

  bool prepareAnswer = true;
  bool drawAnswer = true;
  bool enabled = false;
  std::function<void()> during;  // runs inside every call

 private:
  void Note(char call) {
    trace_ += name_;
    trace_ += call;
    if (during) during();
  }

  char name_;
  std::string& trace_;
};

// Each test gets a fresh engine on the recording backend (with a virtual clock, so
// the lost-device wait never sleeps); `UseOpenGL` switches a test to the real one.
class EngineTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::gpu::ResetSharedRecordingLog();
    platform::gpu::SetAdapterFactory(
        static_cast<platform::gpu::AdapterFactory>(&platform::gpu::CreateRecordingAdapter));
    platform::SetClock(&clock_);
    engine_ = new graphengine::CGraphEngine();
    engine_->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
    engine_->SetDXOption(&options_);
  }

  void TearDown() override {
    if (engine_ != nullptr) engine_->Release();
    platform::gpu::SetAdapterFactory(nullptr);
    platform::SetClock(nullptr);
    GameFolderTest::TearDown();
  }

  platform::gpu::RecordingLog& Log() { return platform::gpu::SharedRecordingLog(); }
  platform::gpu::IDevice& Device() { return *engine_->GetDevice(); }

  // The lost-device protocol as the shell runs it.
  bool LoseAndRestoreDevice() {
    Device().ForceDeviceLoss();
    if (!engine_->WaitForDeviceReset()) return false;
    engine_->ReleaseDeviceResources();
    return engine_->RestoreDeviceResources();
  }

  platform::VirtualClock clock_;
  CFakeOption options_;
  graphengine::CGraphEngine* engine_ = nullptr;
};

}  // namespace graphtest
