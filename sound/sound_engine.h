// The sound engine as the shell reaches it. A stand-in: players, device and
// script library arrive with the sound engine itself.
#pragma once

namespace pirra {

class CPirraSoundEngine {
 public:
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
