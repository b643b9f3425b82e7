// A graphics engine on an offscreen device (Mesa's llvmpipe headless) for the
// commands that compile or draw through the real device.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/device/graph_engine.h"

namespace tools {

class COffscreenEngine {
 public:
  COffscreenEngine() = default;
  ~COffscreenEngine();
  COffscreenEngine(const COffscreenEngine&) = delete;
  COffscreenEngine& operator=(const COffscreenEngine&) = delete;

  // False with the reason when no device can be made here.
  bool Setup(std::string& reason);
  graphengine::CGraphEngine* engine() const { return engine_; }

 private:
  class COptions final : public IDXOption {
   public:
    bool Set(int32_t option, int32_t value) override;
    bool Get(int32_t option, int32_t* value) override;

   private:
    int32_t values_[2] = {0, 0};
  };

  COptions options_;
  graphengine::CGraphEngine* engine_ = nullptr;
};

}  // namespace tools
