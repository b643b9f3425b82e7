// Compiled shaders between starts. A second start of the sample's first frames (the
// game the first-frame benchmark times) compiles and links nothing: each compile or
// link stores its result, so not one cache entry is written again. And the sample's
// column drawn by the engine over every state a user's cache folder can be in draws
// the picture it draws without a cache, compiling exactly when the cache cannot
// answer.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/shader/shader_source_compiler.h"
#include "platform/debug_output.h"
#include "platform/gpu/gl_call_counter.h"
#include "platform/gpu/gl_device.h"
#include "platform/shader/shader_cache.h"
#include "platform/shader/shader_compiler.h"
#include "platform/ui/message_box.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/shader_cache_entry.h"
#include "tests/support/test_support.h"
#include "tools/first_frame_game.h"
#include "tools/view3d_scene.h"

namespace shader_cache_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;
constexpr char kSample[] = ZORNA_SAMPLE;
constexpr char kSampleSource[] = ZORNA_SOURCE_DIR "/samples/main.zasm";

// Entry name -> inode: a rewritten entry is a new file.
std::map<std::string, uint64_t> EntryFiles(const fs::path& folder) {
  std::map<std::string, uint64_t> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0) files[e.path().filename()] = st.st_ino;
  }
  return files;
}

size_t CountKind(const std::map<std::string, uint64_t>& files, const std::string& kind) {
  size_t n = 0;
  for (const auto& [name, inode] : files) n += fs::path(name).extension() == "." + kind;
  return n;
}

// GL_VERTEX_SHADER and GL_FRAGMENT_SHADER, as a mark's key holds the stage.
constexpr uint64_t kVertexStage = 0x8B31, kFragmentStage = 0x8B30;

// The parts of an entry's key.
std::vector<std::string> KeyParts(const fs::path& entry) {
  return testsupport::ShaderCacheKeyParts(testsupport::ShaderCacheEntryKey(entry));
}

// The GLSL text of an entry's container.
std::string GlslOf(const fs::path& entry) {
  const std::string bytes = clitest::ReadAll(entry);
  uint32_t keySize = 0;
  std::memcpy(&keySize, bytes.data() + 8, 4);
  platform::CompiledShader shader;
  const size_t at = 24 + size_t{keySize};
  if (at > bytes.size() ||
      !platform::ReadShaderContainer(bytes.data() + at, bytes.size() - at, shader))
    return {};
  return shader.glsl;
}

// Each GLSL entry of a filled cache, and whether a program was linked from its text
// (the program entries' keys hold both stages' texts).
std::map<std::string, bool> LinkedEntries(const fs::path& shaders) {
  std::set<std::string> texts;
  for (const auto& [name, inode] : EntryFiles(shaders)) {
    if (fs::path(name).extension() != ".program") continue;
    const std::vector<std::string> parts = KeyParts(shaders / name);
    texts.insert(parts.begin() + 2, parts.end());
  }
  std::map<std::string, bool> linked;
  for (const auto& [name, inode] : EntryFiles(shaders))
    if (fs::path(name).extension() == ".glsl") linked[name] = texts.count(GlslOf(shaders / name));
  return linked;
}

// Every GLSL entry of a filled cache made to hold text the driver refuses (`forge`
// changes the text), each with the mark that says the driver compiled that text
// before: the device then leaves the text to the link. The number forged.
size_t ForgeUnderMarks(const fs::path& shaders, const std::function<void(std::string&)>& forge) {
  std::string driver;
  for (const auto& [name, inode] : EntryFiles(shaders))
    if (fs::path(name).extension() == ".glstage") driver = KeyParts(shaders / name).at(1);
  EXPECT_FALSE(driver.empty()) << "no marks";
  const platform::ShaderDiskCache disk(shaders.string());
  size_t forged = 0;
  for (const auto& [name, inode] : EntryFiles(shaders)) {
    if (fs::path(name).extension() != ".glsl") continue;
    std::string glsl;
    bool vertex = false;
    EXPECT_TRUE(platform::RewriteShaderCacheEntryForTesting(
        (shaders / name).string(), [&](std::vector<uint8_t>& payload) {
          platform::CompiledShader shader;
          ASSERT_TRUE(platform::ReadShaderContainer(payload.data(), payload.size(), shader));
          forge(shader.glsl);
          glsl = shader.glsl;
          vertex = shader.stage == platform::ShaderStage::kVertex;
          payload = platform::WriteShaderContainer(shader);
        }));
    platform::ShaderCacheKey mark("glstage");
    mark.Add(driver).Add(vertex ? kVertexStage : kFragmentStage).Add(glsl);
    EXPECT_TRUE(disk.Store(mark, nullptr, 0));
    ++forged;
  }
  return forged;
}

// Texts that fail the stage's compile, and texts that compile but cannot link.
const struct {
  const char* name;
  std::function<void(std::string&)> forge;
  const char* mark;  // in a forged entry only
} kRefusedTexts[] = {
    {"a text that does not compile",
     [](std::string& glsl) { glsl.replace(glsl.find("void main("), 10, "void main["); },
     "void main["},
    {"a text that does not link",
     [](std::string& glsl) { glsl.replace(glsl.find("void main("), 10, "void mian("); },
     "void mian("},
};

// The sample's first frames as a game in a folder of the test's own, started there as a
// user starts it, with a home in that folder.
struct FirstFramesGame {
  testsupport::TempFolder root;
  const fs::path home = root.path() / "home";
  const fs::path shaders = home / "cache" / "zornarun" / "shaders";

  void Write() const {
    std::string error;
    ASSERT_TRUE(tools::WriteFirstFrameGame(kSampleSource, std::string(kSample) + "/headless",
                                           (root.path() / "game").string(), error))
        << error;
  }
  // One start: its exit code, its errors in `err`.
  int Start(std::string& err) const {
    return clitest::SpawnHeadless(kRun, {"--headless", "--game", (root.path() / "game").string()},
                                  root.path(), home, {}, err);
  }
  // A start that ends well, and whose only box is the game's own of its frame times.
  void StartShowingNoOtherBox() const {
    std::string err;
    EXPECT_EQ(Start(err), 0) << err;
    const std::string transcript = clitest::ReadAll(home / "transcript");
    EXPECT_EQ(clitest::CountOf(transcript, "[message box]"),
              clitest::CountOf(transcript, "first frames ms:"))
        << transcript;
  }
};

TEST(SecondStartTest, CompilesAndLinksNoShader) {
  FirstFramesGame game;
  ASSERT_NO_FATAL_FAILURE(game.Write());
  const fs::path& home = game.home;
  const fs::path& shaders = game.shaders;
  std::map<std::string, uint64_t> entries;
  for (const char* start : {"first", "second"}) {
    SCOPED_TRACE(start);
    std::string err;
    ASSERT_EQ(game.Start(err), 0) << err;
    // A cache that works says nothing.
    EXPECT_EQ(err, "");
    int32_t frame2d = 0, frame3d = 0;
    EXPECT_TRUE(
        tools::ReadFirstFrameTimes(clitest::ReadAll(home / "transcript"), frame2d, frame3d));
    ::testing::Test::RecordProperty(std::string(start) + "_first_2d_ms", frame2d);
    ::testing::Test::RecordProperty(std::string(start) + "_first_3d_ms", frame3d);
    const std::map<std::string, uint64_t> now = EntryFiles(shaders);
    if (entries.empty()) {
      EXPECT_GT(CountKind(now, "glsl"), 0u);
      EXPECT_GT(CountKind(now, "program"), 0u);
    } else {
      EXPECT_EQ(now, entries);
    }
    entries = now;
  }
}

// Entries whose GLSL the driver refuses though their key and checksum hold (written
// under another driver, or damaged inside the text): every GLSL entry of a filled
// cache forged so. The next start compiles each again from its source, once, and
// replaces it; neither it nor the start after shows a box.
TEST(SecondStartTest, GlslTheDriverRefusesIsCompiledAgainAndReplaced) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context: no 3D view";
  FirstFramesGame game;
  ASSERT_NO_FATAL_FAILURE(game.Write());
  const fs::path& shaders = game.shaders;
  game.StartShowingNoOtherBox();
  size_t forged = 0;
  for (const auto& [name, inode] : EntryFiles(shaders)) {
    if (fs::path(name).extension() != ".glsl") continue;
    ASSERT_TRUE(platform::RewriteShaderCacheEntryForTesting(
        (shaders / name).string(), [](std::vector<uint8_t>& payload) {
          std::string text(payload.begin(), payload.end());
          const size_t at = text.find("void main(");
          ASSERT_NE(at, std::string::npos);
          text.replace(at, 10, "void mian(");
          payload.assign(text.begin(), text.end());
        }));
    ++forged;
  }
  ASSERT_GT(forged, 0u);
  const auto forgedEntries = [&] {
    size_t n = 0;
    for (const auto& [name, inode] : EntryFiles(shaders))
      if (fs::path(name).extension() == ".glsl")
        n += clitest::ReadAll(shaders / name).find("void mian(") != std::string::npos;
    return n;
  };
  ASSERT_EQ(forgedEntries(), forged);
  game.StartShowingNoOtherBox();
  EXPECT_EQ(forgedEntries(), 0u);
  const std::map<std::string, uint64_t> replaced = EntryFiles(shaders);
  EXPECT_EQ(CountKind(replaced, "glsl"), forged);
  game.StartShowingNoOtherBox();
  EXPECT_EQ(EntryFiles(shaders), replaced) << "the replaced entries hold";
}

// Forged entries, each under the mark that says this driver compiled the text
// before, so that the refusal comes at the link: the start after them shows no box
// and replaces every forged entry a link reaches, and the start after that compiles
// and replaces nothing.
TEST(SecondStartTest, GlslTheDriverRefusesAtTheLinkIsCompiledAgainAndReplaced) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context: no 3D view";
  // Both kinds of refusal are in the column's test below: a text that does not compile.
  const auto& refused = kRefusedTexts[0];
  FirstFramesGame game;
  ASSERT_NO_FATAL_FAILURE(game.Write());
  const fs::path& shaders = game.shaders;
  game.StartShowingNoOtherBox();
  if (CountKind(EntryFiles(shaders), "program") == 0)
    GTEST_SKIP() << "the driver gives no program binaries: no marks";
  const std::map<std::string, bool> linked = LinkedEntries(shaders);
  const size_t forged = ForgeUnderMarks(shaders, refused.forge);
  ASSERT_EQ(forged, linked.size());
  game.StartShowingNoOtherBox();
  // Each text a program was linked from is compiled again; a shader the start makes
  // but never draws keeps its text, which no link has refused.
  size_t again = 0, drawn = 0;
  for (const auto& [name, wasLinked] : linked) {
    again += clitest::ReadAll(shaders / name).find(refused.mark) == std::string::npos;
    drawn += wasLinked;
  }
  EXPECT_GT(drawn, 0u);
  EXPECT_EQ(again, drawn);
  for (const auto& [name, wasLinked] : linked) {
    if (!wasLinked) continue;
    EXPECT_EQ(clitest::ReadAll(shaders / name).find(refused.mark), std::string::npos) << name;
  }
  const std::map<std::string, uint64_t> replaced = EntryFiles(shaders);
  EXPECT_EQ(CountKind(replaced, "glsl"), forged);
  game.StartShowingNoOtherBox();
  EXPECT_EQ(EntryFiles(shaders), replaced) << "the replaced entries hold";
}

// ---- the cache folder's states -------------------------------------------------------

struct Counts {
  uint64_t hlsl = 0;      // compiles that reached the shader compiler
  uint64_t compiles = 0;  // glCompileShader
  uint64_t links = 0;     // glLinkProgram
  uint64_t binaries = 0;  // glProgramBinary
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << "hlsl " << c.hlsl << ", compiles " << c.compiles << ", links " << c.links
             << ", binaries " << c.binaries;
}

struct Picture {
  int rc = -1;
  std::vector<uint8_t> bgr;
  Counts counts;
};

// The sample's column as a start draws it: a new device and nothing compiled in memory.
Picture DrawColumn() {
  harroengine::ClearShaderCompileCache();
  tools::View3dOptions options;
  options.game = std::string(kSample) + "/headless";
  options.width = 144;
  options.height = 116;
  options.cameraPosition = {0.0f, 3.38f, -6.5f};
  options.cameraPitch = -12.0f;
  options.nearClip = 1.0f;
  options.farClip = 60.0f;
  options.type = 2;
  options.motion = "Sway";
  options.hasFrame = true;
  options.frame = 20.0f;
  options.instances = {{"Totem", {0.0f, 0.0f, 0.0f}}};
  Picture picture;
  const uint64_t hlsl = harroengine::ShaderCompilerCallsForTesting();
  platform::gpu::GlCallCounter counter;
  tools::View3dScene scene;
  picture.rc = scene.Start(options);
  if (picture.rc == 0) picture.rc = scene.DrawFrame();
  if (picture.rc == 0) picture.rc = scene.ReadFrame(picture.bgr);
  picture.counts = {harroengine::ShaderCompilerCallsForTesting() - hlsl,
                    counter.Count("glCompileShader"), counter.Count("glLinkProgram"),
                    counter.Count("glProgramBinary")};
  return picture;
}

// Every entry file changed by `spoil`.
void ForEachEntry(const fs::path& folder, const std::function<void(const fs::path&)>& spoil) {
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(folder)) entries.push_back(e.path());
  for (const fs::path& entry : entries) spoil(entry);
}

// A file size limit stands in for a full disk: every write past it fails.
class FullDisk {
 public:
  FullDisk() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &oldAction_);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = 1;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::sigaction(SIGXFSZ, &oldAction_, nullptr);
  }

 private:
  rlimit old_{};
  struct sigaction oldAction_ {};
};

class ShaderCacheStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context on this machine";
    platform::SetTranscriptToStderr(false);
    platform::SetDebugOutputToStderr(false);
    platform::SetDebugOutputObserver([this](std::string_view line) {
      if (line.find("shader cache:") != std::string_view::npos) ++cacheLines_;
    });
  }
  void TearDown() override {
    platform::SetDebugOutputObserver(nullptr);
    platform::SetDebugOutputToStderr(true);
    platform::SetTranscriptToStderr(true);
  }
  // Lines about a cache folder that cannot be written.
  int cacheLines_ = 0;
};

TEST_F(ShaderCacheStatesTest, EveryStateDrawsTheUncachedPictureAndCompilesOnlyOnAMiss) {
  // The reference: a cache that cannot be made at all (a file where its folder goes).
  Picture reference;
  {
    testsupport::ScopedCacheFolder cache;
    std::ofstream(cache.path() / "zornarun").put('x');
    reference = DrawColumn();
    ASSERT_EQ(reference.rc, 0);
    EXPECT_EQ(cacheLines_, 1);
  }
  const Counts& cold = reference.counts;
  ASSERT_GT(cold.hlsl, 0u);
  ASSERT_GT(cold.links, 0u);
  ASSERT_EQ(cold.binaries, 0u);
  // Column pixels differ from the clear colour somewhere.
  ASSERT_NE(std::count(reference.bgr.begin(), reference.bgr.end(), 0),
            static_cast<std::ptrdiff_t>(reference.bgr.size()));

  // Filled the way a first start fills it.
  const auto fill = [](const fs::path&) { ASSERT_EQ(DrawColumn().rc, 0); };
  const bool root = ::geteuid() == 0;  // permissions do not stop root
  const Counts warm{0, 0, 0, cold.links};
  const uint64_t bound = 32u << 20;
  const struct {
    const char* name;
    std::function<void(const fs::path& shaders)> prepare;
    Counts counts;
    bool entriesAfter;  // the run leaves entries of its own
    int lines = 0;      // one when the folder turns out unwritable
    bool fullDisk = false;
  } cases[] = {
      {"missing", [](const fs::path&) {}, cold, true},
      {"filled by an earlier start", fill, warm, true},
      {"filled and read-only",
       [&](const fs::path& shaders) {
         fill(shaders);
         fs::permissions(shaders, fs::perms::owner_read | fs::perms::owner_exec);
       },
       warm, true},
      {"empty and read-only",
       [](const fs::path& shaders) {
         fs::create_directories(shaders);
         fs::permissions(shaders, fs::perms::owner_read | fs::perms::owner_exec);
       },
       cold, root, root ? 0 : 1},
      {"every entry cut short",
       [&](const fs::path& shaders) {
         fill(shaders);
         ForEachEntry(shaders, [](const fs::path& e) { fs::resize_file(e, fs::file_size(e) / 2); });
       },
       cold, true},
      {"every entry past the entry bound",
       [&](const fs::path& shaders) {
         fill(shaders);
         ForEachEntry(shaders, [](const fs::path& e) { fs::resize_file(e, uint64_t{64} << 20); });
       },
       cold, true},
      {"every entry holding another's key",
       [&](const fs::path& shaders) {
         fill(shaders);
         std::vector<fs::path> entries;
         for (const auto& e : fs::directory_iterator(shaders)) entries.push_back(e.path());
         ASSERT_GT(entries.size(), 1u);
         fs::rename(entries[0], shaders / "held");
         for (size_t i = 1; i < entries.size(); ++i) fs::rename(entries[i], entries[i - 1]);
         fs::rename(shaders / "held", entries.back());
       },
       cold, true},
      {"on a full disk", [](const fs::path&) {}, cold, false, 1, true},
      {"at its bound with entries of long ago",
       [&](const fs::path& shaders) {
         fs::create_directories(shaders);
         for (int i = 0; i < 4; ++i) {
           const fs::path old = shaders / (std::string(32, static_cast<char>('a' + i)) + ".glsl");
           std::ofstream(old).put('x');
           fs::resize_file(old, bound / 4);
           fs::last_write_time(
               old, fs::file_time_type::clock::now() - std::chrono::hours(24 * (10 - i)));
         }
       },
       cold, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedCacheFolder cache;
    const fs::path shaders = cache.ShaderFolder();
    c.prepare(shaders);
    const std::map<std::string, uint64_t> before = EntryFiles(shaders);
    cacheLines_ = 0;
    Picture picture;
    {
      std::unique_ptr<FullDisk> full = c.fullDisk ? std::make_unique<FullDisk>() : nullptr;
      picture = DrawColumn();
    }
    ASSERT_EQ(picture.rc, 0);
    EXPECT_EQ(picture.counts, c.counts);
    EXPECT_EQ(cacheLines_, c.lines);
    EXPECT_TRUE(picture.bgr == reference.bgr) << "the picture differs";
    const std::map<std::string, uint64_t> after = EntryFiles(shaders);
    uint64_t bytes = 0;
    for (const auto& [name, inode] : after) bytes += fs::file_size(shaders / name);
    if (c.counts == warm) {
      EXPECT_EQ(after, before) << "a hit writes nothing";
    } else if (c.entriesAfter) {
      EXPECT_GE(CountKind(after, "glsl"), cold.hlsl);
      EXPECT_GE(CountKind(after, "program"), cold.links);
      EXPECT_LE(bytes, bound);
    } else {
      EXPECT_EQ(after, before) << "nothing could be written";
    }
    std::error_code ec;
    fs::permissions(shaders, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
}

// Forged under their marks, the column a start draws: each forged text compiled again
// from its source exactly once, the picture the uncached one, no box; and a start
// after it compiles nothing.
TEST_F(ShaderCacheStatesTest, TextTheDriverRefusesAtTheLinkIsCompiledAgainOnce) {
  for (const auto& refused : kRefusedTexts) {
    SCOPED_TRACE(refused.name);
    testsupport::ScopedCacheFolder cache;
    const Picture reference = DrawColumn();
    ASSERT_EQ(reference.rc, 0);
    const size_t forged = ForgeUnderMarks(cache.ShaderFolder(), refused.forge);
    ASSERT_EQ(forged, reference.counts.hlsl);
    platform::TakeTranscript();
    const Picture recovered = DrawColumn();
    EXPECT_EQ(recovered.rc, 0);
    EXPECT_EQ(recovered.counts.hlsl, forged);
    EXPECT_TRUE(recovered.bgr == reference.bgr) << "the picture differs";
    EXPECT_TRUE(platform::TakeTranscript().empty()) << "a box was shown";
    const Picture after = DrawColumn();
    EXPECT_EQ(after.rc, 0);
    EXPECT_EQ(after.counts, (Counts{0, 0, 0, reference.counts.links}));
    EXPECT_TRUE(after.bgr == reference.bgr) << "the picture differs";
  }
}

}  // namespace
}  // namespace shader_cache_test
