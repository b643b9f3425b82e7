/*
 * Keeps the sounds and music in use by number and works out how loud each one is. Prepare finds or
 * creates an entry, has its device buffer load the data, and takes group and data volume from the
 * tables. Volume, mute and fade calls change the stored values, and the shared rule turns them
 * into the one volume that a buffer receives through its Fade. Bind must come before anything
 * else, since without a device no entry can be created. Unprepare gives the buffer back to the
 * device and forgets the entry.
 */
#include "sound/sound_managers.h"

#include <algorithm>
#include <limits>

#include "common/string_wrapper.h"
#include "sound/message_texts.h"
#include "sound/sound_data.h"

namespace pirra {
namespace {

// Takes a reference that the destructor gives back. The old value of the field is not released, so
// this is only for fields that are still null, as in Bind.
template <class T>
void Hold(T*& field, T* object) {
  if (object != nullptr) object->AddRef();
  field = object;
}

}  // namespace

// Any missing step, from the file to the cell, gives -1, which CalcVolume reads as the end of the
// chain.
int32_t ReadParentGroupCell(IEXFile* definitions, int32_t group) {
  if (definitions == nullptr) return -1;
  common::CStringWrapper table(messages::sound::kVolumeTable);
  const int32_t handle = definitions->Handle(&table);
  if (!definitions->Exists(handle)) return -1;
  common::CStringWrapper column(messages::sound::kParentGroupColumn);
  if (!definitions->IA2Exists(handle, group, &column)) return -1;
  return definitions->IA2Int(handle, group, &column);
}

// A group that was never set counts as 100. Muting gives 0 but keeps the stored volume, so
// unmuting restores it.
int32_t CSoundVolumeRule::GroupVolume(int32_t group) const {
  const auto it = groups_.find(group);
  if (it == groups_.end()) return 100;
  return it->second.muted ? 0 : it->second.volume;
}

// 64 bits: a script may hand any int as its play volume, and the product of two
// volumes must not wrap into a loud sound.
int32_t CSoundVolumeRule::CalcVolume(int32_t playVolume, int32_t dataVolume, int32_t group) const {
  // The field is read through its address on each call, so a definition file the engine puts there
  // later takes effect without a new Bind.
  IEXFile* definitions = definitions_ != nullptr ? *definitions_ : nullptr;
  // Example with play volume 80, data volume 50, and group 2 and the master both at 50: if group 2
  // has no parent, 80 becomes 40 by the group, 20 by the master, and the result is 10. Each
  // division drops its fraction.
  int64_t v = playVolume;
  int32_t g = group;
  std::vector<int32_t> visited;
  const int64_t master = GroupVolume(kMasterGroup);
  for (;;) {
    const int32_t parent = ReadParentGroupCell(definitions, g);
    v = v * GroupVolume(g) / 100;
    // Ends a parent loop in the definition file, which would otherwise never finish. The check
    // follows the multiplication, so with 3 -> 4 -> 3 group 3 counts twice before the master is
    // applied.
    if (std::find(visited.begin(), visited.end(), g) != visited.end()) {
      v = v * master / 100;
      break;
    }
    if (g == kMasterGroup) {
      // A chain that ends at a master without parent counts the master twice.
      if (parent == -1) v = v * master / 100;
      break;
    }
    if (parent == -1) {
      v = v * master / 100;
      break;
    }
    visited.push_back(g);
    g = parent;
  }
  // One flag is enough to stay audible; only with both off is the result 0.
  if (!globalFocus_ && !windowActive_) return 0;
  // |v| stays within the play volume, so this product fits too.
  const int64_t result = static_cast<int64_t>(dataVolume) * v / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(result, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The first mention of a group creates it, unmuted, and the new value goes to the buffers at once.
void CSoundVolumeRule::OnVolume(int32_t group, int32_t volume) {
  groups_[group].volume = volume;
  UpdateVolumes();
}

void CSoundVolumeRule::OnMute(int32_t group, bool muted) {
  groups_[group].muted = muted;
  UpdateVolumes();
}

// ---- sound effects

CPLOVSound::~CPLOVSound() {
  entries_.clear();  // the buffers stay with the device
  // Gives back the references taken in Bind. `definitions_` is only the address of the engine's
  // field; no reference was taken, so none is released.
  common::SafeRelease(wai_);
  common::SafeRelease(decoder_);
  common::SafeRelease(archive_);
  common::SafeRelease(device_);
}

bool CPLOVSound::Bind(ISoundDevice* device, IQRDFile* archive, CPLOVWAI* wai,
                      ISoundDecoder* decoder, IEXFile** definitions) {
  // A second Bind would overwrite held references without releasing them.
  if (bound_) return false;
  Hold(device_, device);
  Hold(archive_, archive);
  Hold(wai_, wai);
  Hold(decoder_, decoder);
  definitions_ = definitions;
  bound_ = true;
  return true;
}

// The returned pointer stays valid while other entries come and go, because map nodes do not move;
// erasing this entry ends it.
CPLOVSound::Entry* CPLOVSound::FindEntry(int32_t number, bool create) {
  if (device_ == nullptr) return nullptr;
  const auto it = entries_.find(number);
  if (it != entries_.end()) return &it->second;
  if (!create) return nullptr;
  ISoundBuffer* buffer = device_->GetSoundBuffer(number);
  // Checked before the map is touched, so no entry ever has a null buffer and callers use it
  // unchecked.
  if (buffer == nullptr) return nullptr;
  Entry& entry = entries_[number];
  entry.buffer = buffer;
  entry.group = DefaultGroup();
  return &entry;
}

// Replaces group and data volume but keeps the play volume of an earlier Fade. If the buffer
// refuses the data, the entry stays with its former values.
bool CPLOVSound::Prepare(int32_t number, int32_t dataNumber) {
  Entry* entry = FindEntry(number, true);
  if (entry == nullptr || !entry->buffer->Prepare(dataNumber)) return false;
  if (wai_ != nullptr) {
    const int32_t group = GetWAIGroup(wai_, dataNumber);
    entry->group = group == -1 ? DefaultGroup() : group;
    const int32_t volume = GetWAIVolume(wai_, dataNumber);
    // A table volume of 0 or less counts as 100, so the table cannot silence a sound.
    entry->dataVolume = volume < 1 ? 100 : volume;
  } else {
    entry->group = DefaultGroup();
    entry->dataVolume = 100;
  }
  return true;  // the volume reaches the buffer at Play
}

bool CPLOVSound::PrepareFromMemory(int32_t number, const uint8_t* bytes, int32_t size) {
  if (bytes == nullptr || size <= 0) return false;
  Entry* entry = FindEntry(number, true);
  if (entry == nullptr || !entry->buffer->PrepareFromMemory(bytes, size)) return false;
  // Data from memory has no data number and so no table row; the defaults replace whatever an
  // earlier prepare stored.
  entry->group = DefaultGroup();
  entry->dataVolume = 100;
  return entry->buffer->Fade(0, CalcVolume(*entry), false);
}

bool CPLOVSound::Unprepare(int32_t number) {
  Entry* entry = FindEntry(number, false);
  // The entry goes only after the buffer has agreed; a refusal leaves everything in place.
  // Preparing the number again starts with a play volume of 100.
  if (entry == nullptr || !entry->buffer->Unprepare()) return false;
  device_->ReleaseSoundBuffer(number);
  entries_.erase(number);
  return true;
}

bool CPLOVSound::Play(int32_t number) {
  Entry* entry = FindEntry(number, false);
  if (entry == nullptr) return false;
  // Applies what Prepare left unsent, with time 0, before the sound starts.
  entry->buffer->Fade(0, CalcVolume(*entry), false);
  return entry->buffer->Play();
}

bool CPLOVSound::Fade(int32_t number, int32_t time, int32_t volume, bool stop) {
  Entry* entry = FindEntry(number, false);
  if (entry == nullptr) return false;
  // Stores the caller's unscaled volume, so later group or focus changes are calculated from it.
  entry->playVolume = volume;
  return entry->buffer->Fade(time, CalcVolume(*entry), stop);
}

// Loads and decodes the sound on each call and keeps nothing, so repeated calls cost the full work
// again.
int32_t CPLOVSound::GetDataLength(int32_t dataNumber) {
  if (archive_ == nullptr || decoder_ == nullptr) return 0;
  IMemory* memory = archive_->Load(dataNumber);
  if (memory == nullptr) return 0;
  int32_t ms = 0;
  DecodedSound sound;
  // The size is tested before the cast, which would turn a negative size into a huge one.
  if (memory->GetSize() > 0 &&
      DecodeSoundBlock(memory->GetData(), static_cast<uint32_t>(memory->GetSize()), decoder_,
                       &sound)) {
    ms = PcmBytesToMs(sound.pcmSize, sound.format.avgBytesPerSec);
  }
  memory->Release();
  return ms;
}

// Returns the map keys in ascending order: the numbers the caller chose, not the data numbers
// given to Prepare.
void CPLOVSound::GetDataNumbers(std::vector<int32_t>& out) const {
  out.clear();
  for (const auto& [number, entry] : entries_) out.push_back(number);
}

void CPLOVSound::UpdateVolumes() {
  for (auto& [number, entry] : entries_) entry.buffer->Fade(0, CalcVolume(entry), false);
}

// ---- music

CPLOVMusic::~CPLOVMusic() {
  entries_.clear();
  common::SafeRelease(bgi_);
  common::SafeRelease(archive_);
  common::SafeRelease(device_);
}

bool CPLOVMusic::Bind(ISoundDevice* device, IQRDFile* archive, CPLOVBGI* bgi,
                      IEXFile** definitions) {
  if (bound_) return false;
  Hold(device_, device);
  Hold(archive_, archive);
  Hold(bgi_, bgi);
  definitions_ = definitions;
  bound_ = true;
  return true;
}

CPLOVMusic::Entry* CPLOVMusic::FindEntry(int32_t number, bool create) {
  if (device_ == nullptr) return nullptr;
  const auto it = entries_.find(number);
  if (it != entries_.end()) return &it->second;
  if (!create) return nullptr;
  IMusicBuffer* buffer = device_->GetMusicBuffer(number);
  if (buffer == nullptr) return nullptr;
  Entry& entry = entries_[number];
  entry.buffer = buffer;
  entry.group = DefaultGroup();
  return &entry;
}

bool CPLOVMusic::Prepare(int32_t number, int32_t dataNumber) {
  Entry* entry = FindEntry(number, true);
  if (entry == nullptr || !entry->buffer->Prepare(dataNumber)) return false;
  // One row decides both values; without it, or without a table, the defaults apply.
  const CBGIInfo* row = bgi_ != nullptr ? bgi_->Find(dataNumber) : nullptr;
  if (row != nullptr) {
    entry->group = row->group == -1 ? DefaultGroup() : row->group;
    const int32_t volume = GetBGIVolume(bgi_, dataNumber);
    entry->dataVolume = volume <= 0 ? 100 : volume;
  } else {
    entry->group = DefaultGroup();
    entry->dataVolume = 100;
  }
  // Sent here because playing music goes directly to the buffer and would not set the volume.
  entry->buffer->Fade(0, CalcVolume(*entry), false);
  return true;
}

bool CPLOVMusic::Unprepare(int32_t number) {
  Entry* entry = FindEntry(number, false);
  if (entry == nullptr || !entry->buffer->Unprepare()) return false;
  device_->ReleaseMusicBuffer(number);
  entries_.erase(number);
  return true;
}

bool CPLOVMusic::Fade(int32_t number, int32_t time, int32_t volume, bool stop) {
  Entry* entry = FindEntry(number, false);
  if (entry == nullptr) return false;
  entry->playVolume = volume;
  return entry->buffer->Fade(time, CalcVolume(*entry), stop);
}

void CPLOVMusic::GetDataNumbers(std::vector<int32_t>& out) const {
  out.clear();
  for (const auto& [number, entry] : entries_) out.push_back(number);
}

void CPLOVMusic::UpdateVolumes() {
  // Sends the volume to every entry with time 0 and without stopping it, whichever group changed,
  // since the chain may lead through that group.
  for (auto& [number, entry] : entries_) entry.buffer->Fade(0, CalcVolume(entry), false);
}

}  // namespace pirra
