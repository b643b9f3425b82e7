#include "platform/shader/shader_cache.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/debug_output.h"
#include "platform/fd_io.h"
#include "platform/files/host_files.h"
#include "platform/process/lazy_library.h"
#include "platform/shader/shader_compiler_process.h"
#include "platform/text.h"

namespace platform {
namespace {

// ---- entry file ------------------------------------------------------------------
//
// "ZSCE", u32 format version, u32 key size, u32 payload size, u64 checksum of the key
// and the payload, the key's bytes, the payload. Little-endian.
constexpr char kEntryMagic[4] = {'Z', 'S', 'C', 'E'};
constexpr uint32_t kEntryVersion = 1;
constexpr size_t kEntryHeaderBytes = 24;

// MurmurHash64A: names and checksums only need to spread accidental differences;
// a hit is decided by the whole key.
uint64_t Hash64(const void* data, size_t size, uint64_t seed) {
  constexpr uint64_t m = 0xc6a4a7935bd1e995ull;
  constexpr int r = 47;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t h = seed ^ (size * m);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t k = 0;
    std::memcpy(&k, bytes + i, 8);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  if (i < size) {
    for (size_t j = size - i; j-- > 0;) h ^= static_cast<uint64_t>(bytes[i + j]) << (8 * j);
    h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

uint64_t Checksum(std::string_view key, const uint8_t* payload, size_t size) {
  return Hash64(payload, size, Hash64(key.data(), key.size(), 0x5a43u));
}

void PutLittle32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> EncodeEntry(std::string_view key, const uint8_t* payload, size_t size) {
  std::vector<uint8_t> bytes(kEntryMagic, kEntryMagic + 4);
  bytes.reserve(kEntryHeaderBytes + key.size() + size);
  PutLittle32(bytes, kEntryVersion);
  PutLittle32(bytes, static_cast<uint32_t>(key.size()));
  PutLittle32(bytes, static_cast<uint32_t>(size));
  const uint64_t sum = Checksum(key, payload, size);
  PutLittle32(bytes, static_cast<uint32_t>(sum));
  PutLittle32(bytes, static_cast<uint32_t>(sum >> 32));
  bytes.insert(bytes.end(), key.begin(), key.end());
  if (size > 0) bytes.insert(bytes.end(), payload, payload + size);
  return bytes;
}

uint64_t GetLittle(const uint8_t* at, int bytes);

// Whether whole entry file `bytes` holds exactly `key` and a payload that sums right.
bool EntryHolds(const std::vector<uint8_t>& bytes, std::string_view key) {
  if (bytes.size() < kEntryHeaderBytes + key.size()) return false;
  const uint8_t* at = bytes.data();
  const size_t dataSize = bytes.size() - kEntryHeaderBytes - key.size();
  return std::memcmp(at, kEntryMagic, 4) == 0 && GetLittle(at + 4, 4) == kEntryVersion &&
         GetLittle(at + 8, 4) == key.size() && GetLittle(at + 12, 4) == dataSize &&
         std::memcmp(at + kEntryHeaderBytes, key.data(), key.size()) == 0 &&
         GetLittle(at + 16, 8) == Checksum(key, at + kEntryHeaderBytes + key.size(), dataSize);
}

uint64_t GetLittle(const uint8_t* at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes; i-- > 0;) v = v << 8 | at[i];
  return v;
}

std::string HexDigits(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

// Our own entries: 32 hexadecimal digits, a dot, a kind of lower-case letters.
bool IsEntryName(std::string_view name) {
  if (name.size() < 34 || name[32] != '.') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool ok = i < 32    ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')
                    : i == 32 ? true
                              : c >= 'a' && c <= 'z';
    if (!ok) return false;
  }
  return true;
}

// ---- the folders this process has written to --------------------------------------

struct FolderState {
  bool counted = false;  // `bytes` holds the folder's entries as last listed, plus ours since
  uint64_t bytes = 0;
  bool reported = false;  // the one line about a folder we cannot write
};

std::mutex g_foldersLock;
std::map<std::string, FolderState, std::less<>> g_cacheFolders;

struct EntryFile {
  std::string name;
  uint64_t bytes = 0;
  timespec used{};
};

std::vector<EntryFile> ListEntries(const std::string& folder) {
  std::vector<EntryFile> entries;
  std::vector<std::string> names;
  if (!ListHostFolder(folder, names)) return entries;
  for (std::string& name : names) {
    struct stat st {};
    if (!IsEntryName(name) || ::lstat((folder + "/" + name).c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    entries.push_back({std::move(name), static_cast<uint64_t>(st.st_size), st.st_mtim});
  }
  return entries;
}

// Removes the entries used longest ago until `incoming` more bytes fit in three
// quarters of the bound (so that the next stores need no listing), and counts.
void MakeRoom(const std::string& folder, FolderState& state, uint64_t incoming,
              const ShaderCacheLimits& limits) {
  std::vector<EntryFile> entries = ListEntries(folder);
  state.counted = true;
  state.bytes = 0;
  for (const EntryFile& e : entries) state.bytes += e.bytes;
  if (state.bytes + incoming <= limits.maxBytes) return;
  std::sort(entries.begin(), entries.end(), [](const EntryFile& a, const EntryFile& b) {
    if (a.used.tv_sec != b.used.tv_sec) return a.used.tv_sec < b.used.tv_sec;
    if (a.used.tv_nsec != b.used.tv_nsec) return a.used.tv_nsec < b.used.tv_nsec;
    return a.name < b.name;
  });
  const uint64_t target = limits.maxBytes / 4 * 3;
  for (const EntryFile& e : entries) {
    if (state.bytes + incoming <= target) break;
    // Gone already (another process evicting) counts as removed too.
    if (RemoveHostFile(folder + "/" + e.name) || errno == ENOENT) state.bytes -= e.bytes;
  }
}

// The folder and every missing folder above it, made private to the user as the
// base directory rules ask.
bool MakeFolders(const std::string& folder, std::string& why) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    why = "it is not a folder";
    return false;
  }
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      why = std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

// ---- the compiler's identity -------------------------------------------------------

// The GNU build id in a run of ELF notes; empty when none is there.
std::string BuildIdInNotes(const uint8_t* at, const uint8_t* end) {
  while (end - at >= static_cast<ptrdiff_t>(sizeof(ElfW(Nhdr)))) {
    ElfW(Nhdr) note;
    std::memcpy(&note, at, sizeof(note));
    const size_t nameBytes = (size_t{note.n_namesz} + 3) & ~size_t{3};
    const size_t descBytes = (size_t{note.n_descsz} + 3) & ~size_t{3};
    const uint8_t* name = at + sizeof(note);
    if (nameBytes + descBytes > static_cast<size_t>(end - name)) break;
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
      return HexDigits(name + nameBytes, note.n_descsz);
    at = name + nameBytes + descBytes;
  }
  return {};
}

struct NoteSearch {
  ElfW(Addr) base = 0;
  std::string id;
};

// The GNU build id among the program headers of the object loaded at `base`.
int FindBuildId(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<NoteSearch*>(data);
  if (info->dlpi_addr != search->base) return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum && search->id.empty(); ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    const auto* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + segment.p_vaddr);
    search->id = BuildIdInNotes(at, at + segment.p_memsz);
  }
  return 1;
}

// What names a library file built without a build id.
std::string FileStamp(const struct stat& st) {
  return std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + "-" + std::to_string(st.st_ino);
}

// The build id of a loaded library, or (built without one) its file's size, time and
// inode; empty when neither can be had.
std::string LibraryIdentity(OptionalLibrary* library) {
  link_map* map = nullptr;
  if (library == nullptr || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
    return {};
  NoteSearch search;
  search.base = map->l_addr;
  ::dl_iterate_phdr(&FindBuildId, &search);
  if (!search.id.empty()) return search.id;
  struct stat st {};
  if (map->l_name == nullptr || ::stat(map->l_name, &st) != 0) return {};
  return FileStamp(st);
}

bool ReadAt(HostFile& file, uint64_t offset, void* into, size_t size) {
  return file.Seek(offset) && file.Read(into, size);
}

// The same read from a library's file, unloaded; empty when it is no ELF file of ours.
std::string ElfFileIdentity(const std::string& path) {
  constexpr size_t kMaxNotesBytes = 64 << 10;
  HostFile file;
  if (!file.OpenRead(path)) return {};
  ElfW(Ehdr) header{};
  if (!ReadAt(file, 0, &header, sizeof(header)) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum > 64)
    return {};
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!ReadAt(file, header.e_phoff, segments.data(), segments.size() * sizeof(ElfW(Phdr))))
    return {};
  for (const ElfW(Phdr) & segment : segments) {
    if (segment.p_type != PT_NOTE || segment.p_filesz > kMaxNotesBytes) continue;
    std::vector<uint8_t> notes(segment.p_filesz);
    if (!ReadAt(file, segment.p_offset, notes.data(), notes.size())) return {};
    std::string id = BuildIdInNotes(notes.data(), notes.data() + notes.size());
    if (!id.empty()) return id;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return FileStamp(st);
}

}  // namespace

std::string UserShaderCacheFolder() {
  std::string root = HostCacheFolder();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root + "/zornarun/shaders";
}

std::string LoadedLibraryIdentity(const char* fileName) {
  return LibraryIdentity(OpenOptionalLibrary(fileName));
}

const std::string& ShaderCompilerVersion() {
  static const std::string version = [] {
    // Read from the program's file: nothing is started for it.
    const std::string program = ShaderCompilerProgramPath();
    const std::string compiler = program.empty() ? std::string() : ElfFileIdentity(program);
    if (compiler.empty()) return std::string();
    const std::string cross = LoadedLibraryIdentity(kSpirvCrossLibrary);
    if (cross.empty()) return std::string();
    return compiler + " " + cross;
  }();
  return version;
}

// ---- ShaderCacheKey ------------------------------------------------------------------

ShaderCacheKey::ShaderCacheKey(std::string_view kind) : kind_(kind) {
  Add(kind);
}

ShaderCacheKey& ShaderCacheKey::Add(std::string_view part) {
  Add(static_cast<uint64_t>(part.size()));
  bytes_.append(part);
  return *this;
}

ShaderCacheKey& ShaderCacheKey::Add(uint64_t number) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>(number >> (8 * i)));
  return *this;
}

std::string ShaderCacheKey::FileName() const {
  uint8_t digest[16];
  const uint64_t a = Hash64(bytes_.data(), bytes_.size(), 0x9e3779b97f4a7c15ull);
  const uint64_t b = Hash64(bytes_.data(), bytes_.size(), a ^ 0xc2b2ae3d27d4eb4full);
  for (int i = 0; i < 8; ++i) {
    digest[i] = static_cast<uint8_t>(a >> (8 * i));
    digest[8 + i] = static_cast<uint8_t>(b >> (8 * i));
  }
  return HexDigits(digest, sizeof(digest)) + "." + kind_;
}

// ---- ShaderDiskCache -----------------------------------------------------------------

ShaderDiskCache::ShaderDiskCache(std::string folder, ShaderCacheLimits limits)
    : folder_(std::move(folder)), limits_(limits) {}

bool ShaderDiskCache::Load(const ShaderCacheKey& key, std::vector<uint8_t>& payload) const {
  payload.clear();
  const std::string path = folder_ + "/" + key.FileName();
  const std::string& keyBytes = key.Bytes();
  // Entries are regular files of the folder itself: a link there is never followed,
  // neither read through nor its target's time changed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  std::vector<uint8_t> bytes;
  // Sizes are checked before anything is read: a huge file costs no memory.
  bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) >= kEntryHeaderBytes + keyBytes.size() &&
              static_cast<uint64_t>(st.st_size) <= limits_.maxEntryBytes;
  if (read) {
    bytes.resize(static_cast<size_t>(st.st_size));
    read = detail::ReadAllFd(fd, bytes.data(), bytes.size()) && EntryHolds(bytes, keyBytes);
  }
  if (!read) {
    ::close(fd);
    return false;
  }
  // Used now: eviction goes by the time of last use.
  ::futimens(fd, nullptr);
  ::close(fd);
  payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(kEntryHeaderBytes + keyBytes.size()),
                 bytes.end());
  return true;
}

bool ShaderDiskCache::Remove(const ShaderCacheKey& key) const {
  const std::string path = folder_ + "/" + key.FileName();
  struct stat st {};
  // Only our own entry goes: a link or a folder of its name is left alone.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::lock_guard<std::mutex> guard(g_foldersLock);
  if (!RemoveHostFile(path)) return false;
  const auto state = g_cacheFolders.find(folder_);
  if (state != g_cacheFolders.end() && state->second.counted)
    state->second.bytes -=
        std::min<uint64_t>(state->second.bytes, static_cast<uint64_t>(st.st_size));
  return true;
}

bool ShaderDiskCache::Store(const ShaderCacheKey& key, const void* payload, size_t size) const {
  const std::string& keyBytes = key.Bytes();
  const uint64_t entryBytes = kEntryHeaderBytes + keyBytes.size() + uint64_t{size};
  if (entryBytes > limits_.maxEntryBytes || entryBytes > limits_.maxBytes ||
      keyBytes.size() > UINT32_MAX || size > UINT32_MAX)
    return false;
  const std::vector<uint8_t> bytes =
      EncodeEntry(keyBytes, static_cast<const uint8_t*>(payload), size);

  std::lock_guard<std::mutex> guard(g_foldersLock);
  FolderState& state = g_cacheFolders[folder_];
  std::string why;
  bool written = MakeFolders(folder_, why);
  if (written) {
    if (!state.counted || state.bytes + entryBytes > limits_.maxBytes)
      MakeRoom(folder_, state, entryBytes, limits_);
    // Unsynced: a crash can at worst leave a damaged entry, which reads as a miss.
    written = WriteHostFileAtomic(folder_ + "/" + key.FileName(), bytes.data(), bytes.size(),
                                  Durability::kUnsynced);
    if (written) {
      state.bytes += entryBytes;
    } else {
      why = "the entry cannot be written (read-only or full?)";
    }
  }
  if (!written && !state.reported) {
    state.reported = true;
    DebugOutput(Utf8ToSjisLossy("shader cache: " + folder_ + ": " + why +
                                "; shaders are compiled each run"));
  }
  return written;
}

namespace {
std::atomic<CachedShaderRecompiler> g_recompiler{nullptr};
}  // namespace

void SetCachedShaderRecompiler(CachedShaderRecompiler recompile) {
  g_recompiler = recompile;
}

bool RecompileCachedShader(bool vertexStage, const std::string& glsl, std::vector<uint8_t>& code) {
  const CachedShaderRecompiler recompile = g_recompiler;
  code.clear();
  return recompile != nullptr && recompile(vertexStage, glsl, code);
}

#ifdef ZORNA_TEST_HOOKS
bool RewriteShaderCacheEntryForTesting(const std::string& path,
                                       const std::function<void(std::vector<uint8_t>&)>& change) {
  std::vector<uint8_t> bytes;
  if (!ReadHostFile(path, bytes) || bytes.size() < kEntryHeaderBytes ||
      std::memcmp(bytes.data(), kEntryMagic, 4) != 0)
    return false;
  const size_t keySize = GetLittle(bytes.data() + 8, 4);
  if (keySize > bytes.size() - kEntryHeaderBytes) return false;
  const std::string key(bytes.begin() + kEntryHeaderBytes,
                        bytes.begin() + static_cast<std::ptrdiff_t>(kEntryHeaderBytes + keySize));
  std::vector<uint8_t> payload(
      bytes.begin() + static_cast<std::ptrdiff_t>(kEntryHeaderBytes + keySize), bytes.end());
  change(payload);
  const std::vector<uint8_t> entry = EncodeEntry(key, payload.data(), payload.size());
  return WriteHostFileAtomic(path, entry.data(), entry.size(), Durability::kUnsynced);
}
#endif

}  // namespace platform
