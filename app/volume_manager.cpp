#include "app/volume_manager.h"

#include <algorithm>

#include "app/settings_files.h"

namespace trov0 {
namespace {

int32_t LimitVolume(int32_t volume) {
  return std::clamp(volume, 0, 100);
}

}  // namespace

void CSoundVolumeManager::SetCount(int32_t n) {
  if (n >= 0 && n <= kGroupCount) count_ = n;
}

void CSoundVolumeManager::SetName(int32_t index, const char* text) {
  if (!IsValid(index)) return;
  groups_[index].name = text != nullptr ? text : "";
}

// Listeners hear only of real groups, and the value stored: they index their own
// tables by group and expect 0..100.
void CSoundVolumeManager::SetVolume(int32_t index, int32_t volume) {
  if (!IsValid(index)) return;
  const int32_t limited = LimitVolume(volume);
  groups_[index].volume = limited;
  // By index: a listener may register another one while it is told.
  for (size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->OnVolume(index, limited);
}

void CSoundVolumeManager::SetMute(int32_t index, bool flag) {
  if (!IsValid(index)) return;
  groups_[index].mute = flag;
  for (size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->OnMute(index, flag);
}

const char* CSoundVolumeManager::GetName(int32_t index) {
  return IsValid(index) ? groups_[index].name.c_str() : nullptr;
}

int32_t CSoundVolumeManager::GetVolume(int32_t index) {
  return IsValid(index) ? groups_[index].volume : 0;
}

int32_t CSoundVolumeManager::GetDefaultVolume(int32_t index) {
  return IsValid(index) ? groups_[index].defaultVolume : 0;
}

bool CSoundVolumeManager::GetMute(int32_t index) {
  return IsValid(index) && groups_[index].mute;
}

void CSoundVolumeManager::AddListener(VolumeListener* listener) {
  if (listener != nullptr) listeners_.push_back(listener);
}

void CSoundVolumeManager::SetSettingsFolder(std::string_view folder) {
  folder_ = folder;
  hasFolder_ = true;
}

void CSoundVolumeManager::InitVolumes(std::span<const startup::VolumeValancerEntry> entries,
                                      int32_t rate) {
  for (Group& group : groups_) group.volume = LimitVolume(rate);
  const size_t n = std::min(entries.size(), groups_.size());
  for (size_t j = 0; j < n; ++j) {
    const int32_t value = entries[j].value;
    if (value == -1) {
      groups_[j].defaultVolume = rate;
    } else {
      groups_[j].defaultVolume = value;
      groups_[j].volume = LimitVolume(value);
    }
  }
}

bool CSoundVolumeManager::LoadVolumes() {
  if (!hasFolder_) return false;
  std::vector<VolumeFileEntry> entries;
  const bool loaded = LoadVolumeFile(folder_, entries);
  for (size_t i = 0; i < entries.size() && i < groups_.size(); ++i) {
    groups_[i].volume = entries[i].volume;
    groups_[i].mute = entries[i].mute;
  }
  return loaded;
}

std::vector<VolumeFileEntry> CSoundVolumeManager::Entries() const {
  std::vector<VolumeFileEntry> entries;
  for (int32_t i = 0; i < count_; ++i) entries.push_back({groups_[i].volume, groups_[i].mute});
  return entries;
}

bool CSoundVolumeManager::SaveVolumes() {
  if (!hasFolder_) return false;
  return SaveVolumeFile(folder_, Entries());
}

bool CSoundVolumeManager::VolumesImage(std::string& path, std::vector<uint8_t>& bytes) const {
  if (!hasFolder_) return false;
  path = SettingsFilePath(folder_, kVolumeFile);
  bytes = SerializeVolumeFile(Entries());
  return true;
}

}  // namespace trov0
