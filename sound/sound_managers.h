// The sound and music managers: what the script and the parts engine play by
// number. Each keeps, per sound number the caller chose, the device buffer of
// that number with the group its data belongs to, the caller's play volume and
// the data's own volume, and sends every buffer its effective volume whenever
// a volume, a group or a focus flag changes. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "common/volume.h"
#include "formats/archive/qrd.h"
#include "formats/definition/ex_file.h"
#include "formats/sound/sound_data.h"
#include "sound/sound_device.h"
#include "sound/sound_tables.h"

namespace pirra {

struct CSoundGroupInfo {
  int32_t volume = 100;
  bool muted = false;
};

template <class Buffer>
struct PreparedEntry {
  Buffer* buffer = nullptr;  // borrowed: the device's map owns it
  int32_t group = 0;
  int32_t playVolume = 100;
  int32_t dataVolume = 100;
};

// The parent of a sound group in the definition file's volume table; -1 without
// the file, the table or a parent.
int32_t ReadParentGroupCell(IEXFile* definitions, int32_t group);

// What both managers share: the groups they heard of, the focus flags and the
// volume rule over the definition file's group chain.
class CSoundVolumeRule : public VolumeListener {
 public:
  CSoundVolumeRule(int32_t defaultGroup, bool globalFocus, bool windowActive)
      : defaultGroup_(defaultGroup), globalFocus_(globalFocus), windowActive_(windowActive) {}

  // The effective volume of an entry: its play volume through the group chain
  // to the master, times its data volume, 0 while both focus flags are off.
  // Computed in 64 bits and limited to the int32 range.
  int32_t CalcVolume(int32_t playVolume, int32_t dataVolume, int32_t group) const;

  void SetGlobalFocus(bool on) { globalFocus_ = on; }
  void SetWindowActive(bool active) { windowActive_ = active; }
  int32_t DefaultGroup() const { return defaultGroup_; }
  static constexpr int32_t kMasterGroup = 0;

  void OnVolume(int32_t group, int32_t volume) override;
  void OnMute(int32_t group, bool muted) override;
  virtual void UpdateVolumes() = 0;

 protected:
  ~CSoundVolumeRule() = default;
  // The engine's kept definition file field, read at every calculation.
  IEXFile** definitions_ = nullptr;
  // Of the sound or music archive; null until bound.
  ISoundDevice* device_ = nullptr;

 private:
  int32_t GroupVolume(int32_t group) const;

  std::map<int32_t, CSoundGroupInfo> groups_;
  int32_t defaultGroup_;
  bool globalFocus_;
  bool windowActive_;
};

class CPLOVSound final : public CSoundVolumeRule {
 public:
  using Entry = PreparedEntry<ISoundBuffer>;
  static constexpr int32_t kDefaultGroup = 2;

  CPLOVSound(bool globalFocus, bool windowActive)
      : CSoundVolumeRule(kDefaultGroup, globalFocus, windowActive) {}
  ~CPLOVSound();
  CPLOVSound(const CPLOVSound&) = delete;
  CPLOVSound& operator=(const CPLOVSound&) = delete;

  // Holds the four objects; false when already bound.
  bool Bind(ISoundDevice* device, IQRDFile* archive, CPLOVWAI* wai, ISoundDecoder* decoder,
            IEXFile** definitions);
  Entry* FindEntry(int32_t number, bool create);
  bool Prepare(int32_t number, int32_t dataNumber);
  bool PrepareFromMemory(int32_t number, const uint8_t* bytes, int32_t size);
  bool Unprepare(int32_t number);
  bool Play(int32_t number);
  bool Fade(int32_t number, int32_t time, int32_t volume, bool stop);
  // Milliseconds of a data number's sound; nothing needs to be prepared.
  int32_t GetDataLength(int32_t dataNumber);
  void GetDataNumbers(std::vector<int32_t>& out) const;
  int32_t CalcVolume(const Entry& entry) const {
    return CSoundVolumeRule::CalcVolume(entry.playVolume, entry.dataVolume, entry.group);
  }
  void UpdateVolumes() override;

 private:
  IQRDFile* archive_ = nullptr;
  CPLOVWAI* wai_ = nullptr;
  ISoundDecoder* decoder_ = nullptr;
  std::map<int32_t, Entry> entries_;
  bool bound_ = false;
};

class CPLOVMusic final : public CSoundVolumeRule {
 public:
  using Entry = PreparedEntry<IMusicBuffer>;
  static constexpr int32_t kDefaultGroup = 1;

  CPLOVMusic(bool globalFocus, bool windowActive)
      : CSoundVolumeRule(kDefaultGroup, globalFocus, windowActive) {}
  ~CPLOVMusic();
  CPLOVMusic(const CPLOVMusic&) = delete;
  CPLOVMusic& operator=(const CPLOVMusic&) = delete;

  bool Bind(ISoundDevice* device, IQRDFile* archive, CPLOVBGI* bgi, IEXFile** definitions);
  Entry* FindEntry(int32_t number, bool create);
  bool Prepare(int32_t number, int32_t dataNumber);
  bool Unprepare(int32_t number);
  bool Fade(int32_t number, int32_t time, int32_t volume, bool stop);
  void GetDataNumbers(std::vector<int32_t>& out) const;
  int32_t CalcVolume(const Entry& entry) const {
    return CSoundVolumeRule::CalcVolume(entry.playVolume, entry.dataVolume, entry.group);
  }
  void UpdateVolumes() override;

 private:
  IQRDFile* archive_ = nullptr;
  CPLOVBGI* bgi_ = nullptr;
  std::map<int32_t, Entry> entries_;
  bool bound_ = false;
};

}  // namespace pirra
