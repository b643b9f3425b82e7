// The player's sound-volume groups: made from the start-up file's VolumeValancer
// entries, kept in "Volume.sav", changed by the script and heard by the sound
// engine through its listeners. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_files.h"
#include "app/startup/ini_file.h"
#include "common/volume.h"

namespace trov0 {

class CSoundVolumeManager final : public IVolumeValancer {
 public:
  static constexpr int32_t kGroupCount = 64;

  void SetCount(int32_t n) override;
  void SetName(int32_t index, const char* text) override;
  void SetVolume(int32_t index, int32_t volume) override;
  void SetMute(int32_t index, bool flag) override;
  int32_t GetCount() override { return count_; }
  const char* GetName(int32_t index) override;
  int32_t GetVolume(int32_t index) override;
  int32_t GetDefaultVolume(int32_t index) override;
  bool GetMute(int32_t index) override;
  void AddListener(VolumeListener* listener) override;

  // The save-data folder (engine form, trailing backslash). Until it is given,
  // LoadVolumes and SaveVolumes answer false without touching any file, so an
  // early exit never overwrites the player's file with start-up values.
  void SetSettingsFolder(std::string_view folder);
  // Every group's volume becomes `rate` (limited); entry j then sets group j's
  // default and volume, or, with the value -1, only its default (to `rate`).
  // Names and the count in use are left alone.
  void InitVolumes(std::span<const startup::VolumeValancerEntry> entries, int32_t rate);
  // Volume and mute of the groups the file lists; the count in use is not read
  // from the file. Entries parsed before a short end are still applied.
  bool LoadVolumes();
  // The groups in use.
  bool SaveVolumes();
  // What SaveVolumes would write and where; false without a folder.
  bool VolumesImage(std::string& path, std::vector<uint8_t>& bytes) const;
  // At reset, before the sound engine is rebuilt and registers again.
  void ClearListeners() { listeners_.clear(); }

 private:
  struct Group {
    int32_t volume = 100;
    int32_t defaultVolume = 100;
    bool mute = false;
    std::string name;
  };

  static bool IsValid(int32_t index) { return index >= 0 && index < kGroupCount; }
  std::vector<VolumeFileEntry> Entries() const;

  std::array<Group, kGroupCount> groups_{};
  int32_t count_ = 0;
  std::vector<VolumeListener*> listeners_;
  std::string folder_;
  bool hasFolder_ = false;
};

}  // namespace trov0
