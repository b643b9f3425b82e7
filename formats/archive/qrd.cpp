#include "formats/archive/qrd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/file_image.h"
#include "common/files.h"
#include "common/path.h"
#include "formats/message_texts.h"

namespace qrdloader {

namespace {

constexpr uint32_t kSectorSize = 256;
constexpr size_t kNameLimit = 256;  // 255 bytes and the NUL
constexpr int32_t kEntryHeaderSize = 16;
// Link records or sector slots read between two asks of the stop.
constexpr size_t kRecordsPerAsk = 1 << 16;
using namespace messages::formats;

// Shared by every kind; each call that fills one overwrites it.
uint8_t g_stampBuffer[8];
char g_nameBuffer[kNameLimit];

struct Volume {
  bool tableLoaded = false;
  std::string path;
  std::vector<uint32_t> slotOffsets;  // byte offsets; sector numbers reach 2^24
};

struct Link {
  uint8_t volume = 0;  // 1 to 26; 0 none
  uint16_t slot = 0;
  int32_t dataOffset = 0;
  int32_t dataSize = 0;
  bool cached = false;
};

// Where an entry lies once its link resolved.
struct EntryPlace {
  Volume* volume = nullptr;
  uint32_t offset = 0;
};

class CQRDFile final : public IQRDFile2 {
 public:
  CQRDFile() : volumes_(kVolumeCount) {}

  int32_t AddRef() override { return ++refCount_; }
  // The loader owns the object: nothing is destroyed here.
  int32_t Release() override {
    --refCount_;
    return refCount_ > 0 ? refCount_ : 0;
  }

  IMemory* Load(int32_t link) override;
  bool Exists(int32_t link) override {
    return ValidLink(link) && links_[static_cast<size_t>(link)].volume != 0;
  }
  bool ExistsWithVolume(int32_t link) override;
  int32_t GetLinkCount() override { return linkCount_; }
  const uint8_t* GetEntryStamp(int32_t link) override;
  const char* GetEntryName(int32_t link) override;
  const char* GetVolumePath(int32_t volume) override {
    if (volume < 0 || volume >= kVolumeCount) return nullptr;
    return volumes_[static_cast<size_t>(volume)].path.c_str();
  }
  bool GetEntryLocation(int32_t link, IString* path, int32_t* offset, int32_t* size) override;

  // Back to a fresh kind; the reference count stays.
  void Clear() {
    for (Volume& v : volumes_) v = Volume();
    links_.clear();
    linkCount_ = 0;
  }
  void SetVolumePath(int32_t volume, std::string path) {
    volumes_[static_cast<size_t>(volume)].path = std::move(path);
  }
  void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }
  // Asks the stop; the answer stays in stopped_ for the caller's failure to tell.
  bool Stopped() { return stopped_ = stop_ && stop_(); }
  bool WasStopped() const { return stopped_; }
  // False also when the stop gave it up (Stopped() then tells).
  bool ReadLinkMap();

 private:
  bool ValidLink(int32_t link) const { return link > 0 && link < linkCount_; }
  bool LoadTable(Volume& volume);
  bool Resolve(int32_t link, EntryPlace& place);
  // Reads H and the data size at the entry and checks that the data lie inside
  // the volume.
  bool ReadEntryHeader(common::CBinaryFile& file, uint32_t entryOffset, int32_t& dataOffset,
                       int32_t& dataSize);

  std::vector<Volume> volumes_;
  std::vector<Link> links_;
  int32_t linkCount_ = 0;
  int32_t refCount_ = 1;
  // Asked between the pieces of each long read (an entry, a link map, a sector table)
  // and every so many records: answering true gives the read up as a failed one.
  std::function<bool()> stop_;
  bool stopped_ = false;
};

constexpr char kGivenUp[] = "QRD: given up, the game is ending";

bool CQRDFile::ReadLinkMap() {
  links_.clear();
  linkCount_ = 0;
  common::CBinaryFile file;
  if (!file.Open(volumes_[0].path)) return common::Refuse("QRD: volume A cannot be opened");
  uint8_t bounds[6] = {};
  auto in = common::FileImageCursor::Over(bounds, sizeof bounds);
  uint32_t s = 0, e = 0;
  if (!file.Read(bounds, sizeof bounds) || !in.ReadUInt24(s) || !in.ReadUInt24(e)) {
    return common::Refuse("QRD: the link map's sectors end past the file");
  }
  // An end before the start would give a negative count.
  if (e < s) return common::Refuse("QRD: the link map ends before it starts");
  const uint64_t records = static_cast<uint64_t>(e - s) * kSectorSize / 3;
  const uint64_t start = static_cast<uint64_t>(s) * kSectorSize;
  // The whole map must be in the file before its records are allocated.
  if (start >= file.size || start + records * 3 > file.size) {
    return common::Refuse("QRD: the link map ends past the file");
  }
  common::ReadBytes map;
  stopped_ = false;
  if (!file.Seek(static_cast<uint32_t>(start)) ||
      !file.Read(map, static_cast<uint32_t>(records * 3), [this] { return Stopped(); })) {
    if (stopped_) return common::Refuse(kGivenUp);
    return common::Refuse("QRD: the link map ends past the file");
  }
  std::vector<Link> links(static_cast<size_t>(records) + 1);
  in = common::FileImageCursor::Over(map.data(), map.size());
  for (size_t k = 1; k < links.size(); ++k) {
    if (k % kRecordsPerAsk == 0 && Stopped()) return common::Refuse(kGivenUp);
    uint8_t volume = 0;
    int16_t slot = 0;
    if (!in.ReadByte(volume) || !in.ReadInt16(slot)) {
      return common::Refuse("QRD: the link map ends past the file");
    }
    // Volume numbers past Z name no volume: such a link has no entry.
    links[k].volume = volume <= kVolumeCount ? volume : 0;
    links[k].slot = static_cast<uint16_t>(slot);
  }
  links_ = std::move(links);
  linkCount_ = static_cast<int32_t>(links_.size());
  return true;
}

bool CQRDFile::LoadTable(Volume& volume) {
  if (volume.tableLoaded) return true;
  common::CBinaryFile file;
  if (!file.Open(volume.path)) return common::Refuse("QRD: a volume cannot be opened");
  uint8_t first[3] = {};
  uint32_t sectors = 0;
  auto in = common::FileImageCursor::Over(first, sizeof first);
  if (!file.Read(first, sizeof first) || !in.ReadUInt24(sectors)) {
    return common::Refuse("QRD: a volume is shorter than its sector table's size");
  }
  const uint64_t count = uint64_t{sectors} * kSectorSize / 3;
  if (count == 0) {
    volume.slotOffsets.clear();
    volume.tableLoaded = true;
    return true;
  }
  // The table must be in the file before it is allocated.
  if (count * 3 > file.size || !file.Seek(0)) {
    return common::Refuse("QRD: a volume's sector table ends past the file");
  }
  common::ReadBytes table;
  stopped_ = false;
  if (!file.Read(table, static_cast<uint32_t>(count * 3), [this] { return Stopped(); })) {
    if (stopped_) return common::Refuse(kGivenUp);
    return common::Refuse("QRD: a volume's sector table ends past the file");
  }
  std::vector<uint32_t> offsets(static_cast<size_t>(count));
  in = common::FileImageCursor::Over(table.data(), table.size());
  for (size_t k = 0; k < offsets.size(); ++k) {
    uint32_t& offset = offsets[k];
    if (k > 0 && k % kRecordsPerAsk == 0 && Stopped()) return common::Refuse(kGivenUp);
    if (!in.ReadUInt24(sectors)) {
      return common::Refuse("QRD: a volume's sector table ends past the file");
    }
    offset = sectors * kSectorSize;
  }
  volume.slotOffsets = std::move(offsets);
  volume.tableLoaded = true;
  return true;
}

bool CQRDFile::Resolve(int32_t link, EntryPlace& place) {
  if (!ValidLink(link)) return false;
  const Link& l = links_[static_cast<size_t>(link)];
  if (l.volume == 0) return false;
  Volume& volume = volumes_[static_cast<size_t>(l.volume - 1)];
  if (!LoadTable(volume) || l.slot >= volume.slotOffsets.size()) return false;
  // Offset 0 is the sector table itself: a free slot, never an entry.
  if (volume.slotOffsets[l.slot] == 0) return false;
  place.volume = &volume;
  place.offset = volume.slotOffsets[l.slot];
  return true;
}

bool CQRDFile::ReadEntryHeader(common::CBinaryFile& file, uint32_t entryOffset, int32_t& dataOffset,
                               int32_t& dataSize) {
  uint8_t header[8] = {};
  int32_t headerSize = 0, size = 0;
  auto in = common::FileImageCursor::Over(header, sizeof header);
  if (!file.Seek(entryOffset) || !file.Read(header, sizeof header) || !in.ReadInt32(headerSize) ||
      !in.ReadInt32(size)) {
    return common::Refuse("QRD: an entry header ends past the volume");
  }
  if (headerSize < 0 || size < 0) return common::Refuse("QRD: an entry of negative size");
  const uint64_t begin = static_cast<uint64_t>(entryOffset) + static_cast<uint32_t>(headerSize);
  if (begin + static_cast<uint32_t>(size) > file.size ||
      begin > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return common::Refuse("QRD: an entry's data end past the volume");
  }
  dataOffset = static_cast<int32_t>(begin);
  dataSize = size;
  return true;
}

bool CQRDFile::ExistsWithVolume(int32_t link) {
  if (!Exists(link)) return false;
  EntryPlace place;
  return Resolve(link, place);
}

IMemory* CQRDFile::Load(int32_t link) {
  EntryPlace place;
  if (!Resolve(link, place)) return nullptr;
  common::CBinaryFile file;
  int32_t dataOffset = 0;
  int32_t dataSize = 0;
  if (!file.Open(place.volume->path) ||
      !ReadEntryHeader(file, place.offset, dataOffset, dataSize)) {
    return nullptr;
  }
  Link& l = links_[static_cast<size_t>(link)];
  l.dataOffset = dataOffset;
  l.dataSize = dataSize;
  l.cached = true;
  // Empty data may end the file, where no seek can go. Data of a gigabyte read for
  // a second or more: a piece at a time, asking the stop.
  if (dataSize == 0) return common::CreateMemory();
  if (!file.Seek(static_cast<uint32_t>(dataOffset))) return nullptr;
  return common::ReadMemory(file, static_cast<uint32_t>(dataSize), stop_);
}

const uint8_t* CQRDFile::GetEntryStamp(int32_t link) {
  EntryPlace place;
  common::CBinaryFile file;
  if (!Resolve(link, place) || !file.Open(place.volume->path) || !file.Seek(place.offset) ||
      place.offset + uint64_t{16} > file.size || !file.Seek(place.offset + 8) ||
      !file.Read(g_stampBuffer, 8)) {
    return nullptr;
  }
  return g_stampBuffer;
}

const char* CQRDFile::GetEntryName(int32_t link) {
  EntryPlace place;
  common::CBinaryFile file;
  if (!Resolve(link, place) || !file.Open(place.volume->path)) return nullptr;
  const uint64_t nameAt = static_cast<uint64_t>(place.offset) + kEntryHeaderSize;
  if (nameAt >= file.size || !file.Seek(static_cast<uint32_t>(nameAt))) return nullptr;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kNameLimit, file.size - nameAt));
  char bytes[kNameLimit];
  if (!file.Read(bytes, n)) return nullptr;
  const void* nul = std::memchr(bytes, '\0', n);
  if (nul == nullptr) return nullptr;
  std::memcpy(g_nameBuffer, bytes, static_cast<size_t>(static_cast<const char*>(nul) - bytes) + 1);
  return g_nameBuffer;
}

bool CQRDFile::GetEntryLocation(int32_t link, IString* path, int32_t* offset, int32_t* size) {
  EntryPlace place;
  if (path == nullptr || offset == nullptr || size == nullptr || !Resolve(link, place)) {
    return false;
  }
  Link& l = links_[static_cast<size_t>(link)];
  if (!l.cached) {
    common::CBinaryFile file;
    if (!file.Open(place.volume->path) ||
        !ReadEntryHeader(file, place.offset, l.dataOffset, l.dataSize)) {
      return false;
    }
    l.cached = true;
  }
  path->Set(place.volume->path.c_str());
  *offset = l.dataOffset;
  *size = l.dataSize;
  return true;
}

// Explorer-like order, so the set chosen never depends on how the folder lists
// its entries: ASCII case ignored, then the bytes.
bool NameBefore(const std::string& a, const std::string& b) {
  const std::string la = common::ToLowerSJIS(a);
  const std::string lb = common::ToLowerSJIS(b);
  return la != lb ? la < lb : a < b;
}

class CQRDLoader final : public IQRDFileManager3 {
 public:
  explicit CQRDLoader(const std::function<bool()>& stop) {
    for (CQRDFile& kind : kinds_) kind.SetStop(stop);
  }
  int32_t AddRef() override { return ++refCount_; }
  int32_t Release() override {
    if (--refCount_ > 0) return refCount_;
    delete this;
    return 0;
  }
  IQRDFile2* GetFile(int32_t kind) override {
    if (!scanned_) scanned_ = Scan();
    if (!scanned_ || kind < 0 || kind >= kKindCount) return nullptr;
    return &kinds_[static_cast<size_t>(kind)];
  }
  bool Reserved(int32_t) override { return false; }
  IQRDFile2* GetFile3(int32_t kind) override { return GetFile(kind); }

 private:
  ~CQRDLoader() = default;
  bool Scan();

  std::array<CQRDFile, kKindCount> kinds_;
  bool scanned_ = false;
  int32_t refCount_ = 1;
};

bool CQRDLoader::Scan() {
  for (CQRDFile& kind : kinds_) kind.Clear();
  common::CFindFile find;
  std::string name;
  std::vector<std::string> names;
  for (bool more = find.First("*.QRD", name); more; more = find.Next(name)) names.push_back(name);
  find.Close();
  if (names.empty()) return true;
  std::string first;
  for (const std::string& n : names) {
    if (n.compare(0, 6, kCopyPrefix) == 0) continue;
    if (first.empty() || NameBefore(n, first)) first = n;
  }
  if (first.size() < 6) return false;
  const std::string base = first.substr(0, first.size() - 6);
  for (int32_t k = 0; k < kKindCount; ++k) {
    for (int32_t v = 0; v < kVolumeCount; ++v) {
      std::string path = base;
      path += kKindLetters[k];
      path += static_cast<char>('A' + v);
      path += ".QRD";
      kinds_[static_cast<size_t>(k)].SetVolumePath(v, std::move(path));
    }
  }
  for (CQRDFile& kind : kinds_) {
    // A broken link map leaves the kind without links; one given up for the end
    // leaves the set unscanned.
    if (common::FileExists(kind.GetVolumePath(0)) && !kind.ReadLinkMap() && kind.WasStopped())
      return false;
  }
  return true;
}

CQRDLoader* g_loader = nullptr;

}  // namespace

bool CreateQRDLoader(std::function<bool()> stop) {
  DestroyQRDLoader();
  g_loader = new CQRDLoader(stop);
  return true;
}

void DestroyQRDLoader() {
  common::SafeRelease(g_loader);
}

IQRDFileManager3* QueryQRDLoader(const common::GUID& guid) {
  if (g_loader == nullptr ||
      !(guid == kQRDLoaderGuid1 || guid == kQRDLoaderGuid2 || guid == kQRDLoaderGuid3)) {
    return nullptr;
  }
  g_loader->AddRef();
  return g_loader;
}

}  // namespace qrdloader
