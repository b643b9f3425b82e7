#include "tools/writers/qrd_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/files/host_files.h"

namespace tools {

namespace {

constexpr size_t kSector = 256;

size_t Sectors(size_t bytes) {
  return (bytes + kSector - 1) / kSector;
}

void Put24(std::vector<uint8_t>& out, size_t at, size_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
  out[at + 2] = static_cast<uint8_t>(value >> 16);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> EntryBytes(const QrdEntry& e) {
  std::vector<uint8_t> name(e.name.begin(), e.name.end());
  if (e.noNul) {
    name.resize(256, 'x');
  } else {
    name.push_back(0);
  }
  const size_t header = 16 + name.size() + static_cast<size_t>(e.extraHeader);
  std::vector<uint8_t> out(header + e.data.size());
  Put32(out, 0, static_cast<uint32_t>(header));
  Put32(out, 4, static_cast<uint32_t>(e.data.size()));
  std::copy(e.stamp.begin(), e.stamp.end(), out.begin() + 8);
  std::copy(name.begin(), name.end(), out.begin() + 16);
  std::copy(e.data.begin(), e.data.end(), out.begin() + static_cast<ptrdiff_t>(header));
  return out;
}

}  // namespace

uint16_t QrdKindWriter::AddEntry(int volume, const QrdEntry& entry) {
  auto& list = volumes_[volume];
  list.push_back(entry);
  return static_cast<uint16_t>(list.size() - 1 + (volume == 0 ? 1 : 0));
}

int32_t QrdKindWriter::AddLinkedEntry(int volume, const QrdEntry& entry) {
  const uint16_t slot = AddEntry(volume, entry);
  links_.push_back(QrdLink{static_cast<uint8_t>(volume + 1), slot});
  return static_cast<int32_t>(links_.size());
}

bool QrdKindWriter::HasVolume(int volume) const {
  return volume == 0 ? !links_.empty() || volumes_.count(0) != 0 : volumes_.count(volume) != 0;
}

int32_t QrdLinkCountFor(size_t records) {
  return static_cast<int32_t>(Sectors(records * 3) * kSector / 3 + 1);
}

std::vector<uint8_t> QrdKindWriter::BuildVolume(int volume) const {
  static const std::vector<QrdEntry> kNone;
  const auto found = volumes_.find(volume);
  const std::vector<QrdEntry>& entries = found != volumes_.end() ? found->second : kNone;
  const auto spare = spare_.find(volume);
  const size_t first = volume == 0 ? 1 : 0;
  const size_t slots = first + entries.size() + (spare != spare_.end() ? spare->second : 0);
  // The table fills whole sectors; its length in sectors is also slot 0's sector.
  const size_t tableSectors = std::max<size_t>(1, Sectors(slots * 3));
  std::vector<uint8_t> out(tableSectors * kSector);
  size_t sector = tableSectors;
  if (volume == 0) {
    // Slot 0 is the link map; slot 1's sector ends it.
    const size_t mapSectors = Sectors(links_.size() * 3);
    Put24(out, 0, sector);
    out.resize((sector + mapSectors) * kSector);
    for (size_t k = 0; k < links_.size(); ++k) {
      const size_t at = sector * kSector + k * 3;
      out[at] = links_[k].volume;
      out[at + 1] = static_cast<uint8_t>(links_[k].slot);
      out[at + 2] = static_cast<uint8_t>(links_[k].slot >> 8);
    }
    sector += mapSectors;
    // Slot 1 marks the map's end even when no entry follows.
    Put24(out, 3, sector);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::vector<uint8_t> bytes = EntryBytes(entries[i]);
    Put24(out, (first + i) * 3, sector);
    out.resize(sector * kSector + bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<ptrdiff_t>(sector * kSector));
    // The next entry starts on a sector; the last keeps its exact end.
    if (i + 1 < entries.size()) {
      sector = Sectors(out.size());
      out.resize(sector * kSector);
    }
  }
  return out;
}

bool WriteQrdSet(const std::string& hostFolder, const std::string& base,
                 const std::array<QrdKindWriter, 5>& kinds) {
  static const char kKinds[] = "GWDRB";
  for (int k = 0; k < 5; ++k) {
    for (int v = 0; v < 26; ++v) {
      if (!kinds[k].HasVolume(v)) continue;
      const std::vector<uint8_t> bytes = kinds[k].BuildVolume(v);
      std::string name = base;
      name += kKinds[k];
      name += static_cast<char>('A' + v);
      name += ".QRD";
      if (!platform::WriteHostFileAtomic(hostFolder + "/" + name, bytes.data(), bytes.size()))
        return false;
    }
  }
  return true;
}

}  // namespace tools
