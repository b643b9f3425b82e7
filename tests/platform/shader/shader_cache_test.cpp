#include "platform/shader/shader_cache.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "platform/shader/shader_compiler_process.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::ShaderCacheKey;
using platform::ShaderCacheLimits;
using platform::ShaderDiskCache;

std::vector<uint8_t> Payload(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

ShaderCacheKey Key(std::string_view source, std::string_view kind = "glsl") {
  ShaderCacheKey key(kind);
  key.Add("version 1").Add(source).Add(uint64_t{32});
  return key;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The debug lines written in the scope.
class DebugLines {
 public:
  DebugLines() {
    platform::SetDebugOutputToStderr(false);
    platform::SetDebugOutputObserver([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~DebugLines() {
    platform::SetDebugOutputObserver(nullptr);
    platform::SetDebugOutputToStderr(true);
  }
  std::vector<std::string> lines;
};

// Our entry files in the folder (the temporary files of a write never stay).
std::set<std::string> Files(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename());
  return names;
}

TEST(ShaderCacheKey, PartsAreKeptWholeAndNameTheFile) {
  const ShaderCacheKey key = Key("float4 main() : COLOR { return 1; }");
  const std::string name = key.FileName();
  ASSERT_EQ(name.size(), 32u + 5u);
  EXPECT_EQ(name.substr(32), ".glsl");
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u);
  EXPECT_EQ(Key("float4 main() : COLOR { return 1; }").FileName(), name);
  // The same bytes cut into other parts, or under another kind, are other keys.
  ShaderCacheKey ab("glsl"), a_b("glsl");
  ab.Add("ab").Add("c");
  a_b.Add("a").Add("bc");
  EXPECT_NE(ab.Bytes(), a_b.Bytes());
  EXPECT_NE(ab.FileName(), a_b.FileName());
  EXPECT_NE(Key("x", "program").FileName().substr(0, 32),
            Key("x", "glsl").FileName().substr(0, 32));
}

TEST(ShaderCacheFolder, FollowsXdgCacheHomeOrTheHomeFolder) {
  const struct {
    const char* cache;
    const char* home;
    const char* folder;
  } cases[] = {
      {"/xdg/cache", "/home/me", "/xdg/cache/zornarun/shaders"},
      {"/xdg/cache//", "/home/me", "/xdg/cache/zornarun/shaders"},
      // A relative value is not a base directory.
      {"relative/cache", "/home/me", "/home/me/.cache/zornarun/shaders"},
      {nullptr, "/home/me", "/home/me/.cache/zornarun/shaders"},
      {"", "/home/me/", "/home/me/.cache/zornarun/shaders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cache != nullptr ? c.cache : "(unset)");
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", c.cache);
    testsupport::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::UserShaderCacheFolder(), c.folder);
  }
}

TEST(ShaderCompilerVersionTest, NamesBothLibrariesAndStaysTheSame) {
  const std::string& version = platform::ShaderCompilerVersion();
  ASSERT_FALSE(version.empty()) << "the test build carries the compiler";
  EXPECT_NE(version.find(' '), std::string::npos);
  EXPECT_EQ(&platform::ShaderCompilerVersion(), &version);
}

// The GNU build id of an ELF file, found as its note's bytes anywhere in the file
// (namesz 4, descsz, type 3, "GNU", the id): not the way the cache walks the program
// headers. Empty when the file carries none of that shape.
std::string BuildIdInFile(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  const std::string tail("\x03\0\0\0GNU\0", 8);
  for (size_t at = bytes.find(tail); at != std::string::npos; at = bytes.find(tail, at + 1)) {
    if (at < 8 || bytes.compare(at - 8, 4, std::string("\x04\0\0\0", 4)) != 0) continue;
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at - 4, 4);
    const size_t id = at + tail.size();
    if (size == 0 || size > 64 || id + size > bytes.size()) continue;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = id; i < id + size; ++i) {
      hex += kDigits[static_cast<uint8_t>(bytes[i]) >> 4];
      hex += kDigits[static_cast<uint8_t>(bytes[i]) & 15];
    }
    return hex;
  }
  return {};
}

// A start whose shaders all come from the cache starts no compiler: its identity is
// the build id read from the compiler program's file (or, built without one, the
// file's size, time and inode).
TEST(ShaderCompilerVersionTest, IsTheCompilerProgramsBuildIdReadFromItsFile) {
  const uint64_t started = platform::ShaderCompilersStartedForTesting();
  const std::string& version = platform::ShaderCompilerVersion();
  const std::string program = platform::ShaderCompilerProgramPath();
  ASSERT_FALSE(program.empty());
  std::string id = BuildIdInFile(program);
  if (id.empty()) {
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    id = std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + "-" + std::to_string(st.st_ino);
  }
  EXPECT_EQ(version.substr(0, version.find(' ')), id);
  EXPECT_EQ(platform::ShaderCompilersStartedForTesting(), started);
}

TEST(ShaderDiskCacheTest, StoresMakeTheFolderAndLoadsGiveThePayloadOfTheirKeyOnly) {
  testsupport::TempFolder root;
  const fs::path folder = root.path() / "a" / "b" / "shaders";
  const ShaderDiskCache cache(folder.string());
  std::vector<uint8_t> out;
  EXPECT_FALSE(cache.Load(Key("one"), out));
  const std::vector<uint8_t> one = Payload(5000, 1), two = Payload(1, 9);
  ASSERT_TRUE(cache.Store(Key("one"), one.data(), one.size()));
  ASSERT_TRUE(cache.Store(Key("two"), two.data(), two.size()));
  ASSERT_TRUE(cache.Store(Key("empty"), nullptr, 0));
  // Made private to the user, as the base directory rules ask.
  EXPECT_EQ(fs::status(root.path() / "a").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(Files(folder), (std::set<std::string>{Key("one").FileName(), Key("two").FileName(),
                                                  Key("empty").FileName()}));
  ASSERT_TRUE(cache.Load(Key("one"), out));
  EXPECT_EQ(out, one);
  ASSERT_TRUE(cache.Load(Key("two"), out));
  EXPECT_EQ(out, two);
  ASSERT_TRUE(cache.Load(Key("empty"), out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(cache.Load(Key("three"), out));
  EXPECT_TRUE(out.empty());
  // A second store of a key replaces its entry.
  ASSERT_TRUE(cache.Store(Key("two"), one.data(), one.size()));
  ASSERT_TRUE(cache.Load(Key("two"), out));
  EXPECT_EQ(out, one);
}

// Every way an entry file can be wrong reads as a miss, and the next store mends it.
TEST(ShaderDiskCacheTest, DamagedForeignAndOversizedEntriesAreMisses) {
  const std::vector<uint8_t> payload = Payload(3000, 3);
  const ShaderCacheKey key = Key("main");
  const ShaderCacheLimits limits{1u << 20, 64u << 10};
  const struct {
    const char* name;
    std::function<void(const fs::path& entry, const ShaderDiskCache& cache)> spoil;
  } cases[] = {
      {"empty file", [](const fs::path& e, auto&) { WriteFile(e, ""); }},
      {"header only", [](const fs::path& e, auto&) { WriteFile(e, ReadFile(e).substr(0, 24)); }},
      {"last byte cut",
       [](const fs::path& e, auto&) {
         const std::string bytes = ReadFile(e);
         WriteFile(e, bytes.substr(0, bytes.size() - 1));
       }},
      {"a byte more", [](const fs::path& e, auto&) { WriteFile(e, ReadFile(e) + "x"); }},
      {"payload byte changed",
       [](const fs::path& e, auto&) {
         std::string bytes = ReadFile(e);
         bytes[bytes.size() - 100] ^= 0x20;
         WriteFile(e, bytes);
       }},
      {"key byte changed",
       [](const fs::path& e, auto&) {
         std::string bytes = ReadFile(e);
         bytes[30] ^= 1;
         WriteFile(e, bytes);
       }},
      {"another magic",
       [](const fs::path& e, auto&) {
         std::string bytes = ReadFile(e);
         bytes[0] = 'X';
         WriteFile(e, bytes);
       }},
      {"another format version",
       [](const fs::path& e, auto&) {
         std::string bytes = ReadFile(e);
         bytes[4] = 2;
         WriteFile(e, bytes);
       }},
      {"payload size off by one",
       [](const fs::path& e, auto&) {
         std::string bytes = ReadFile(e);
         bytes[12] = static_cast<char>(bytes[12] + 1);
         WriteFile(e, bytes);
       }},
      {"another key's entry under this name",
       [](const fs::path& e, const ShaderDiskCache& cache) {
         const std::vector<uint8_t> other = Payload(3000, 4);
         ASSERT_TRUE(cache.Store(Key("other"), other.data(), other.size()));
         fs::rename(e.parent_path() / Key("other").FileName(), e);
       }},
      {"not an entry at all", [](const fs::path& e, auto&) { WriteFile(e, "#version 330\n"); }},
      {"over the entry limit (sparse, never read)",
       [](const fs::path& e, auto&) { fs::resize_file(e, uint64_t{1} << 30); }},
      {"a folder", [](const fs::path& e, auto&) {
         fs::remove(e);
         fs::create_directory(e);
       }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder root;
    const ShaderDiskCache cache(root.path().string(), limits);
    ASSERT_TRUE(cache.Store(key, payload.data(), payload.size()));
    const fs::path entry = root.path() / key.FileName();
    c.spoil(entry, cache);
    std::vector<uint8_t> out = {1};
    EXPECT_FALSE(cache.Load(key, out));
    EXPECT_TRUE(out.empty());
    if (fs::is_directory(entry)) continue;  // nothing a store may replace
    ASSERT_TRUE(cache.Store(key, payload.data(), payload.size()));
    ASSERT_TRUE(cache.Load(key, out));
    EXPECT_EQ(out, payload);
  }
}

TEST(ShaderDiskCacheTest, AnEntryOverTheLimitIsNotWritten) {
  testsupport::TempFolder root;
  const ShaderDiskCache cache(root.path().string(), ShaderCacheLimits{1u << 20, 4096});
  const ShaderCacheKey key = Key("big");
  const size_t room = 4096 - 24 - key.Bytes().size();
  const std::vector<uint8_t> fits = Payload(room, 1), over = Payload(room + 1, 1);
  EXPECT_FALSE(cache.Store(key, over.data(), over.size()));
  EXPECT_TRUE(Files(root.path()).empty());
  EXPECT_TRUE(cache.Store(key, fits.data(), fits.size()));
  std::vector<uint8_t> out;
  EXPECT_TRUE(cache.Load(key, out));
}

// A folder the cache cannot write in: stores fail with one debug line for the
// folder, loads of what it holds still hit, and nothing is left behind.
TEST(ShaderDiskCacheTest, AFolderThatCannotBeWrittenCostsOnlyTheStores) {
  testsupport::TempFolder root;
  const std::vector<uint8_t> payload = Payload(100, 5);
  const fs::path file = root.Write("file", "not a folder");
  const struct {
    const char* name;
    fs::path folder;
  } cases[] = {
      {"under a file", file / "zornarun" / "shaders"},
      {"a file", file},
      {"in a file system that makes no folders",
       fs::path("/proc/self") / root.path().filename() / "shaders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DebugLines debug;
    const ShaderDiskCache cache(c.folder.string());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(cache.Store(Key("x"), payload.data(), payload.size()));
    std::vector<uint8_t> out;
    EXPECT_FALSE(cache.Load(Key("x"), out));
    ASSERT_EQ(debug.lines.size(), 1u);
    EXPECT_NE(debug.lines[0].find(c.folder.string()), std::string::npos) << debug.lines[0];
  }
  EXPECT_EQ(ReadFile(file), "not a folder");

  // Read-only: what it holds is still found. (Permissions do not stop root.)
  const fs::path readOnly = root.path() / "read-only";
  const ShaderDiskCache cache(readOnly.string());
  ASSERT_TRUE(cache.Store(Key("held"), payload.data(), payload.size()));
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
  DebugLines debug;
  std::vector<uint8_t> out;
  EXPECT_TRUE(cache.Load(Key("held"), out));
  EXPECT_EQ(out, payload);
  if (::geteuid() != 0) {
    EXPECT_FALSE(cache.Store(Key("new"), payload.data(), payload.size()));
    EXPECT_EQ(Files(readOnly), std::set<std::string>{Key("held").FileName()});
    EXPECT_EQ(debug.lines.size(), 1u);
  }
  fs::permissions(readOnly, fs::perms::owner_all);
}

// A full disk, as a file size limit makes it: the write fails part way, the
// entry it would have replaced stays whole and no temporary file is left.
TEST(ShaderDiskCacheTest, AFullDiskKeepsTheOldEntryWhole) {
  testsupport::TempFolder root;
  const ShaderDiskCache cache(root.path().string());
  const std::vector<uint8_t> small = Payload(100, 1), large = Payload(200000, 2);
  ASSERT_TRUE(cache.Store(Key("k"), small.data(), small.size()));
  DebugLines debug;
  {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit limit{}, saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit.rlim_cur = 65536;
    limit.rlim_max = saved.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool stored = cache.Store(Key("k"), large.data(), large.size());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(stored);
  }
  EXPECT_EQ(debug.lines.size(), 1u);
  EXPECT_EQ(Files(root.path()), std::set<std::string>{Key("k").FileName()});
  std::vector<uint8_t> out;
  ASSERT_TRUE(cache.Load(Key("k"), out));
  EXPECT_EQ(out, small);
}

// The folder never holds more than its bound: the entries used longest ago go
// first (a hit counts as a use), and files that are not entries are never touched.
TEST(ShaderDiskCacheTest, TheBoundRemovesTheEntriesUsedLongestAgo) {
  testsupport::TempFolder root;
  const fs::path foreign = root.Write("notes.txt", "the user's own file");
  const std::vector<uint8_t> payload = Payload(1000, 7);
  const uint64_t entryBytes = 24 + Key("entry 100").Bytes().size() + payload.size();
  const ShaderCacheLimits limits{entryBytes * 10, entryBytes * 2};
  const ShaderDiskCache cache(root.path().string(), limits);
  // Entry i was last used at second i (the clock would not tell stores apart).
  const auto storeAt = [&](int i) {
    const ShaderCacheKey key = Key("entry " + std::to_string(100 + i));
    ASSERT_TRUE(cache.Store(key, payload.data(), payload.size()));
    const timespec times[2] = {{1000000 + i, 0}, {1000000 + i, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root.path() / key.FileName()).c_str(), times, 0), 0);
  };
  const auto held = [&] {
    std::set<int> entries;
    for (int i = 0; i < 40; ++i)
      if (fs::exists(root.path() / Key("entry " + std::to_string(100 + i)).FileName()))
        entries.insert(i);
    return entries;
  };
  for (int i = 0; i < 10; ++i) storeAt(i);
  EXPECT_EQ(held().size(), 10u);
  // Entry 0 is used now, so 1 to 4 go: room for the new one in three quarters of
  // the bound, so that the next stores find room without listing the folder.
  std::vector<uint8_t> out;
  ASSERT_TRUE(cache.Load(Key("entry 100"), out));
  storeAt(10);
  EXPECT_EQ(held(), (std::set<int>{0, 5, 6, 7, 8, 9, 10}));
  for (int i = 11; i < 40; ++i) {
    storeAt(i);
    uint64_t bytes = 0;
    for (const int e : held())
      bytes += fs::file_size(root.path() / Key("entry " + std::to_string(100 + e)).FileName());
    EXPECT_LE(bytes, limits.maxBytes);
    EXPECT_TRUE(held().count(i));
  }
  EXPECT_TRUE(held().count(0));
  EXPECT_EQ(ReadFile(foreign), "the user's own file");
}

// An entry's name that is a symbolic link (to a good entry elsewhere, or to the
// user's own file) is never followed: a miss, its target neither read nor touched, the
// next store replaces the link and not its target, and room is never made by
// removing a link or what it leads to. Removal takes only our own regular files.
TEST(ShaderDiskCacheTest, ALinkInTheFolderIsNeverFollowed) {
  testsupport::TempFolder root;
  const fs::path folder = root.path() / "shaders";
  const fs::path elsewhere = root.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const std::vector<uint8_t> payload = Payload(300, 3);
  {
    const ShaderDiskCache other(elsewhere.string());
    ASSERT_TRUE(other.Store(Key("linked"), payload.data(), payload.size()));
  }
  const fs::path target = elsewhere / Key("linked").FileName();
  const timespec old[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), old, 0), 0);
  const std::string targetBytes = ReadFile(target);

  const ShaderDiskCache cache(folder.string(), ShaderCacheLimits{4096, 4096});
  ASSERT_TRUE(cache.Store(Key("own"), payload.data(), payload.size()));
  fs::create_symlink(target, folder / Key("linked").FileName());
  std::vector<uint8_t> out;
  EXPECT_FALSE(cache.Load(Key("linked"), out));
  EXPECT_FALSE(cache.Remove(Key("linked")));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000) << "the target's time changed";

  // Stores past the bound make room from our own entries only.
  for (int i = 0; i < 20; ++i) {
    const ShaderCacheKey key = Key("filler " + std::to_string(i));
    ASSERT_TRUE(cache.Store(key, payload.data(), payload.size()));
  }
  EXPECT_TRUE(fs::is_symlink(folder / Key("linked").FileName()));
  EXPECT_EQ(ReadFile(target), targetBytes);

  ASSERT_TRUE(cache.Store(Key("linked"), payload.data(), payload.size()));
  EXPECT_FALSE(fs::is_symlink(folder / Key("linked").FileName()));
  EXPECT_TRUE(cache.Load(Key("linked"), out));
  EXPECT_EQ(ReadFile(target), targetBytes);
  EXPECT_TRUE(cache.Remove(Key("linked")));
  EXPECT_FALSE(cache.Load(Key("linked"), out));
}

}  // namespace
