#include "sound/sound_engine.h"

#include <new>

#include "common/service_calls.h"

namespace pirra {
namespace {

CPirraSoundEngine* g_soundEngine = nullptr;

}  // namespace

bool CPLOVSound::Prepare(int32_t, int32_t) {
  return false;
}

bool CPLOVSound::PrepareFromMemory(int32_t, const uint8_t*, int32_t) {
  return false;
}

bool CPLOVSound::Play(int32_t) {
  return false;
}

bool CPLOVSound::Unprepare(int32_t) {
  return false;
}

bool CPirraSoundEngine::EnsureInitialized() {
  return false;
}

// Without a start there is no sound manager, so no entry of any number.
bool CPirraSoundEngine::StopSound(int32_t) {
  return false;
}

bool CPirraSoundEngine::IsSoundPlaying(int32_t) {
  return false;
}

void CPirraSoundEngine::SetWindowFocus(bool focus) {
  if (focus == windowFocus_) return;
  windowFocus_ = focus;
  common::RecordServiceCall(focus ? "pirra::CPirraSoundEngine::SetWindowFocus(true)"
                                  : "pirra::CPirraSoundEngine::SetWindowFocus(false)");
}

bool CreatePirraSoundEngine() {
  DestroyPirraSoundEngine();
  g_soundEngine = new (std::nothrow) CPirraSoundEngine();
  return g_soundEngine != nullptr;
}

void DestroyPirraSoundEngine() {
  // Cleared first: the window looks the engine up on every activation and tick.
  CPirraSoundEngine* engine = g_soundEngine;
  g_soundEngine = nullptr;
  delete engine;
}

CPirraSoundEngine* GetPirraSoundEngine() {
  return g_soundEngine;
}

}  // namespace pirra
