// The sound-volume groups as the main system hands them out, and the listener
// through which the sound engine hears of every change. Both are borrowed and
// keep their declaration order: callers use the slots.
#pragma once

#include <cstdint>

// common::kVolumeValancerGuid stands with the other main-system GUIDs.
#include "common/main_system.h"

// Implemented by the sound engine's sound player and music player.
class VolumeListener {
 public:
  // ORDER: slot order of the table.
  virtual void OnVolume(int32_t index, int32_t volume) = 0;
  virtual void OnMute(int32_t index, bool flag) = 0;

 protected:
  ~VolumeListener() = default;
};

// Groups are indexed 0 to 63 whatever the count in use; volumes run 0 to 100.
class IVolumeValancer {
 public:
  // ORDER: slot order of the table.
  // 0 to 64 groups in use; any other count changes nothing.
  virtual void SetCount(int32_t n) = 0;
  virtual void SetName(int32_t index, const char* text) = 0;
  // Stores the volume limited to 0..100 and tells every listener that value.
  virtual void SetVolume(int32_t index, int32_t volume) = 0;
  virtual void SetMute(int32_t index, bool flag) = 0;
  virtual int32_t GetCount() = 0;
  // Null for an invalid index.
  virtual const char* GetName(int32_t index) = 0;
  // 0 (false) for an invalid index.
  virtual int32_t GetVolume(int32_t index) = 0;
  virtual int32_t GetDefaultVolume(int32_t index) = 0;
  virtual bool GetMute(int32_t index) = 0;
  // Called for every later change until the shell empties the list at reset.
  virtual void AddListener(VolumeListener* listener) = 0;

 protected:
  ~IVolumeValancer() = default;
};
