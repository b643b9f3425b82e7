// An archive kind held in memory: entries by data number, music entries as
// files (8 bytes in) and the volume path the table files are named after.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/interface.h"
#include "common/memory_buffer.h"
#include "formats/archive/qrd.h"

namespace soundtest {

// Tests fill the maps directly. Sounds are handed out as memory, while music is only located, so
// Load returns null for a number that exists just in the music map.
class FakeArchive final : public common::CRefCounted<IQRDFile> {
 public:
  FakeArchive() = default;
  struct MusicFile {
    std::string path;
    int32_t size;
  };
  std::map<int32_t, std::vector<uint8_t>> entries;
  std::map<int32_t, MusicFile> music;
  std::string volumePath;  // empty: no volume 0

  // Each call makes a new memory object with a copy of the bytes, and the archive keeps no
  // reference to it. An empty entry still gives an object, of size 0, unlike a missing one.
  IMemory* Load(int32_t link) override {
    const auto it = entries.find(link);
    if (it == entries.end()) return nullptr;
    IMemory* memory = common::CreateMemory();
    memory->Reset(static_cast<int32_t>(it->second.size()));
    if (!it->second.empty()) std::copy(it->second.begin(), it->second.end(), memory->GetData());
    return memory;
  }
  bool Exists(int32_t link) override { return entries.count(link) + music.count(link) != 0; }
  bool ExistsWithVolume(int32_t link) override { return Exists(link); }
  // One past the highest number in either map, so gaps count: a lone entry 5 gives 6. An empty map
  // has no last element, hence the checks.
  int32_t GetLinkCount() override {
    const int32_t sounds = entries.empty() ? 0 : entries.rbegin()->first + 1;
    return std::max(sounds, music.empty() ? 0 : music.rbegin()->first + 1);
  }
  const uint8_t* GetEntryStamp(int32_t) override { return nullptr; }
  const char* GetEntryName(int32_t) override { return nullptr; }
  const char* GetVolumePath(int32_t volume) override {
    return volume == 0 && !volumePath.empty() ? volumePath.c_str() : nullptr;
  }
  // On a miss the output arguments are left untouched.
  bool GetEntryLocation(int32_t link, IString* path, int32_t* offset, int32_t* size) override {
    const auto it = music.find(link);
    if (it == music.end()) return false;
    path->Set(it->second.path.c_str());
    *offset = 8;
    *size = it->second.size;
    return true;
  }
};

}  // namespace soundtest
