#include "engine3d/resource/eqx_archive.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "common/compression.h"
#include "common/file_image.h"
#include "common/files.h"
#include "common/path.h"
#include "engine3d/engine_error.h"
#include "engine3d/load_stop.h"
#include "platform/end_joins.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"

namespace harroengine {
namespace {

constexpr uint8_t kIndexMagic[4] = {'E', 'Q', 'X', 0};
constexpr uint8_t kChunkMagic[4] = {'Z', 'L', 'B', 0};
// offset, size, kind and at least the name's NUL.
constexpr uint32_t kSmallestIndexEntry = 13;
// No entry of a 3D archive comes near this; a larger claim is damage.
constexpr uint64_t kLargestEntry = uint64_t{1} << 30;
// The index is read in windows, so a large archive is not read whole to list it.
constexpr uint32_t kIndexWindow = 256 * 1024;
// Index entries read between two looks at the end.
constexpr int32_t kEntriesPerAsk = 1 << 16;

uint32_t LittleEndian32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// The index entries follow the header one after the other; a name has no stated
// length, so the window grows until the entry fits in it.
class CIndexReader {
 public:
  explicit CIndexReader(common::CBinaryFile& file) : file_(file) {}

  bool Next(EQXIndexEntry& entry, std::string& name) {
    for (;;) {
      auto cursor = common::FileImageCursor::Over(window_.data() + used_, window_.size() - used_);
      if (cursor.ReadUInt32(entry.offset) && cursor.ReadUInt32(entry.size) &&
          cursor.ReadUInt32(entry.kind) && cursor.ReadCString(name)) {
        used_ = static_cast<size_t>(cursor.current - window_.data());
        return true;
      }
      if (!Refill()) return false;
    }
  }

 private:
  bool Refill() {
    if (file_.position >= file_.size) return false;
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ = 0;
    const size_t old = window_.size();
    const uint32_t n = static_cast<uint32_t>(
        std::min<uint64_t>(file_.size - file_.position, std::max<uint64_t>(old, kIndexWindow)));
    window_.resize(old + n);
    return file_.Read(window_.data() + old, n);
  }

  common::CBinaryFile& file_;
  std::vector<uint8_t> window_;
  size_t used_ = 0;
};

// The archive file as one entry read sees it. It is opened by the host path resolved
// when the archive was opened: walking the path resolver again was most of a small
// read's cost.
struct EntryFile {
  platform::HostFile host;
  uint32_t position = 0;
  uint32_t size = 0;

  bool Open(const std::string& hostPath) {
    if (!host.OpenRead(hostPath)) return false;
    size = static_cast<uint32_t>(host.Size());  // OpenRead refuses 4 GiB and more
    return true;
  }
  bool Seek(uint32_t offset) {
    if (offset >= size || !host.Seek(offset)) return false;
    position = offset;
    return true;
  }
  bool Read(void* destination, uint32_t n) {
    if (static_cast<uint64_t>(position) + n > size || (n != 0 && !host.Read(destination, n)))
      return false;
    position += n;
    return true;
  }
  // `n` bytes into `bytes` a piece at a time, giving up between pieces once the game
  // is ending: an entry of a gigabyte reads for a second or more, on a loader thread
  // the end joins or on the script's.
  bool ReadLong(common::ReadBytes& bytes, uint32_t n) {
    if (static_cast<uint64_t>(position) + n > size) return false;
    return common::ReadInPieces(
        bytes, n,
        [this](uint8_t* into, size_t piece) { return Read(into, static_cast<uint32_t>(piece)); },
        [] { return LoadStopped(); });
  }
};

IMemory* ReadPacked(EntryFile& file) {
  uint8_t header[16];
  if (!file.Read(header, sizeof header) || std::memcmp(header, kChunkMagic, 4) != 0 ||
      LittleEndian32(header + 4) != 0) {
    common::Refuse("EQX: a packed entry has no ZLB header");
    return nullptr;
  }
  const uint32_t unpacked = LittleEndian32(header + 8);
  const auto packed = static_cast<int32_t>(LittleEndian32(header + 12));
  if (packed < 1) return common::CreateMemory();
  if (static_cast<uint32_t>(packed) > file.size - file.position) {
    common::Refuse("EQX: a packed entry runs past the end of the archive");
    return nullptr;
  }
  if (unpacked > kLargestEntry || !selk::InflateCanReach(static_cast<uint32_t>(packed), unpacked)) {
    common::Refuse("EQX: a packed entry claims more bytes than its data can hold");
    return nullptr;
  }
  common::ReadBytes source;
  if (!file.ReadLong(source, static_cast<uint32_t>(packed))) return nullptr;
  // Grown without zeros; its room, reserved at once, is never copied.
  common::ReadBytes bytes;
  const auto resize = [&bytes, unpacked](size_t size) -> uint8_t* {
    return bytes.Resize(size, unpacked) ? bytes.data() : nullptr;
  };
  const auto reserve = [&bytes](size_t size) {
    const size_t held = bytes.size();
    return bytes.Resize(size) && bytes.Resize(held);
  };
  // Exact: a stream that ends short would pass a damaged entry off with a zero tail.
  // A gigabyte inflates for seconds: given up between megabytes once the game ends.
  bool stopped = false;
  const auto stop = [&stopped] { return stopped = LoadStopped(); };
  if (!selk::Inflate(source, unpacked, selk::InflateLimit::kExact, resize, nullptr, stop,
                     reserve)) {
    if (!stopped) common::Refuse("EQX: a packed entry does not inflate to its stated size");
    return nullptr;
  }
  return new (std::nothrow) common::CIMemory(std::move(bytes));
}

IMemory* ReadStored(EntryFile& file, uint32_t size) {
  if (size == 0) return common::CreateMemory();
  if (size > file.size - file.position || size > kLargestEntry) {
    common::Refuse("EQX: a stored entry runs past the end of the archive");
    return nullptr;
  }
  common::ReadBytes bytes;
  if (!file.ReadLong(bytes, size)) return nullptr;
  return new (std::nothrow) common::CIMemory(std::move(bytes));
}

}  // namespace

CEQXArchive::~CEQXArchive() {
  Close();
}

bool CEQXArchive::Open(std::string_view path) {
  Close();
  // No archive (or a folder of that name) is a game without 3D data, not an error.
  if (!common::FileExists(path)) return true;
  common::CBinaryFile file;
  if (!file.Open(path)) return common::Refuse("EQX: the archive cannot be opened");
  uint8_t header[12];
  if (!file.Read(header, sizeof header) || std::memcmp(header, kIndexMagic, 4) != 0)
    return common::Refuse("EQX: not an EQX archive");
  if (LittleEndian32(header + 4) != 0) return common::Refuse("EQX: unknown archive version");
  const auto count = static_cast<int32_t>(LittleEndian32(header + 8));
  if (count > 0 && static_cast<uint32_t>(count) > (file.size - file.position) / kSmallestIndexEntry)
    return common::Refuse("EQX: the index claims more entries than the archive holds");
  std::map<std::string, EQXIndexEntry> index;
  CIndexReader reader(file);
  EQXIndexEntry entry;
  std::string name;
  for (int32_t i = 0; i < count; ++i) {
    // An index of millions of names takes seconds: given up once the game ends, as
    // an open that fails.
    if (i % kEntriesPerAsk == kEntriesPerAsk - 1 && LoadStopped()) return false;
    if (!reader.Next(entry, name)) return common::Refuse("EQX: the index ends early");
    // A later entry with the same key replaces the earlier one.
    index.insert_or_assign(common::ToLowerSJIS(name), entry);
  }
  if (!file.Close()) return common::Refuse("EQX: the archive cannot be closed");
  std::string hostPath;
  if (!platform::Paths().Resolve(path, hostPath))
    return common::Refuse("EQX: the archive cannot be opened");
  index_ = std::move(index);
  path_.assign(path);
  hostPath_ = std::move(hostPath);
  return true;
}

void CEQXArchive::Close() {
  index_.clear();
  path_.clear();
  hostPath_.clear();
}

bool CEQXArchive::Contains(std::string_view name) {
  std::lock_guard<std::mutex> guard(lock_);
  return index_.contains(common::ToLowerSJIS(name));
}

IMemory* CEQXArchive::Read(std::string_view name) {
  // Locked only to look up: every read opens its own handle, so reads and their
  // inflating run side by side.
  EQXIndexEntry entry;
  std::string hostPath;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = index_.find(common::ToLowerSJIS(name));
    if (found == index_.end()) return nullptr;
    entry = found->second;
    hostPath = hostPath_;
  }
  if (entry.kind != kEQXPacked && entry.kind != kEQXStored) {
    common::Refuse("EQX: the entry is of a kind that cannot be read");
    return nullptr;
  }
  // Opened anew for every read: no handle stays open between reads.
  if (!IsEngineMainThread()) platform::HoldJoinForTest(platform::HeldJoin::k3DOpen);
  EntryFile file;
  if (!file.Open(hostPath)) {
    common::Refuse("EQX: the archive cannot be opened");
    return nullptr;
  }
  if (!file.Seek(entry.offset)) {
    common::Refuse("EQX: the entry starts at or past the end of the archive");
    return nullptr;
  }
  IMemory* memory = entry.kind == kEQXPacked ? ReadPacked(file) : ReadStored(file, entry.size);
  if (!file.host.Close() && memory != nullptr && entry.kind == kEQXStored) {
    memory->Release();
    return nullptr;
  }
  return memory;
}

}  // namespace harroengine
