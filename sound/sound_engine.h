// The sound engine as the shell reaches it. A stand-in: players, device and
// script library arrive with the sound engine itself.
#pragma once

#include <cstdint>

namespace pirra {

// The sound manager: prepared sound effects by the caller's sound number.
class CPLOVSound {
 public:
  bool Prepare(int32_t number, int32_t dataNumber);
  bool PrepareFromMemory(int32_t number, const uint8_t* bytes, int32_t size);
  bool Play(int32_t number);
  bool Unprepare(int32_t number);
};

class CPirraSoundEngine {
 public:
  // Starts the engine on first use; false while it cannot start (the stand-in
  // never starts, so every caller takes its unavailable path).
  bool EnsureInitialized();
  // Borrowed; null until a start has succeeded.
  CPLOVSound* SoundManager() { return nullptr; }
  bool StopSound(int32_t number);
  bool IsSoundPlaying(int32_t number);

  // The volume of every loaded music and sound depends on the flag, so only a
  // change is applied (and recorded).
  void SetWindowFocus(bool focus);
  bool GetWindowFocus() const { return windowFocus_; }

 private:
  bool windowFocus_ = true;
};

// Destroys the previous engine and makes a new one (its device opens lazily).
bool CreatePirraSoundEngine();
void DestroyPirraSoundEngine();
// Borrowed; null while none exists.
CPirraSoundEngine* GetPirraSoundEngine();

}  // namespace pirra
