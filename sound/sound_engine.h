// The sound engine: one process-wide object that starts itself on the first
// request (services, tables, device, managers), owns the two managers and the
// focus flags, and is shut down for good when the script run ends.
#pragma once

#include <cstdint>

#include "common/main_system.h"
#include "formats/archive/qrd.h"
#include "formats/definition/ex_file.h"
#include "formats/sound/sound_data.h"
#include "formats/table/kzt_loader.h"
#include "sound/sound_device.h"
#include "sound/sound_managers.h"
#include "sound/sound_tables.h"

namespace pirra {

// How the engine reaches the main system: the shell hands it a finder for the
// component registry's main system, tests their own. Null: no main system.
using MainSystemFinder = IMainSystem* (*)();
void SetMainSystemFinder(MainSystemFinder finder);

class CPirraSoundEngine {
 public:
  CPirraSoundEngine() = default;
  ~CPirraSoundEngine();
  CPirraSoundEngine(const CPirraSoundEngine&) = delete;
  CPirraSoundEngine& operator=(const CPirraSoundEngine&) = delete;

  // Starts the engine on the first call; every entry point calls it first. A
  // failed start is never tried again, and a shut-down engine stays down.
  bool EnsureInitialized();
  void Shutdown();
  // The exit notification: shut down, never to start again.
  void ShutdownForGood();

  // Both work whether or not the engine has started; only a change is applied.
  void SetGlobalFocus(bool on);
  void SetWindowActive(bool active);
  bool GetGlobalFocus() const { return globalFocus_; }
  bool GetWindowActive() const { return windowActive_; }
  // The main window's older names for the window-active flag (a change is
  // recorded as a service call).
  void SetWindowFocus(bool focus);
  bool GetWindowFocus() const { return windowActive_; }

  bool StopSound(int32_t number);
  bool IsSoundPlaying(int32_t number);
  // -1 when the engine cannot start or the definition file has no parent.
  int32_t GetParentSoundGroup(int32_t group);

  // Borrowed; null until a start has succeeded.
  CPLOVSound* SoundManager() { return sounds_; }
  CPLOVMusic* MusicManager() { return music_; }
  IQRDFile* SoundArchive() { return soundArchive_; }
  IQRDFile* MusicArchive() { return musicArchive_; }
  CPLOVWAI* WAITable() { return wai_; }
  ISoundDevice* Device() { return device_; }
  bool IsStarted() const { return started_; }

 private:
  bool BindServices(IMainSystem* main);
  bool LoadSoundTables();
  bool OpenSoundDevice();
  bool CreateSoundManagers(IMainSystem* main);

  bool started_ = false;
  bool shutDown_ = false;
  bool starting_ = false;
  bool timerBound_ = false;  // the process-wide timer is the one this engine set
  bool globalFocus_ = true;
  bool windowActive_ = true;
  ISoundDecoder* decoder_ = nullptr;
  IKZTLoader* kz2Loader_ = nullptr;
  IKZTLoader* textLoader_ = nullptr;
  IQRDFileManager3* archives_ = nullptr;
  IQRDFile* soundArchive_ = nullptr;
  IQRDFile* musicArchive_ = nullptr;
  CPLOVWAI* wai_ = nullptr;
  CPLOVBGI* bgi_ = nullptr;
  IEXFile* definitions_ = nullptr;
  IEXFile* keptDefinitions_ = nullptr;
  bool kept_ = false;
  ISoundDevice* device_ = nullptr;
  CPLOVMusic* music_ = nullptr;
  CPLOVSound* sounds_ = nullptr;
};

// Destroys the previous engine and makes a new one (it starts on first use).
bool CreatePirraSoundEngine();
void DestroyPirraSoundEngine();
// Borrowed; null while none exists.
CPirraSoundEngine* GetPirraSoundEngine();

}  // namespace pirra
