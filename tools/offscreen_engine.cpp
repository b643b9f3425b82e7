/*
 * Keeps one graphics engine on the offscreen window, from Setup until destruction. The engine is
 * given the address of options_, so the holder must outlive its use. The destructor releases
 * plugins, then Direct3D, then the engine, even after a failed CreateDevice.
 */
#include "tools/offscreen_engine.h"

#include "tools/writers/device_reason.h"

namespace tools {

bool COffscreenEngine::COptions::Set(int32_t option, int32_t value) {
  // values_ has two slots, so only options 0 and 1 exist.
  if (option < 0 || option > 1) return false;
  values_[option] = value;
  return true;
}

bool COffscreenEngine::COptions::Get(int32_t option, int32_t* value) {
  if (option < 0 || option > 1) return false;
  *value = values_[option];
  return true;
}

COffscreenEngine::~COffscreenEngine() {
  if (engine_ == nullptr) return;
  engine_->ReleaseDXPlugins();
  engine_->ReleaseDirect3D();
  engine_->Release();
}

bool COffscreenEngine::Setup(std::string& reason) {
  engine_ = new graphengine::CGraphEngine();
  engine_->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
  engine_->SetDXOption(&options_);
  if (engine_->CreateDevice()) return true;
  reason = NoDeviceReason();
  return false;
}

}  // namespace tools
