// Shader.slk as the manager indexes and reads it: archives from our writer, each
// damaged one way, and the getters' outcome when they read the archive.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "platform/window/window.h"
#include "tests/engine3d/shader/shader_manager_fixture.h"
#include "tools/writers/slk_writer.h"

namespace {

using harroengine::CShaderManager;
using harroengine::ShaderArchiveEntry;
using shadertest::ShaderManagerTest;
using tools::SlkWriterEntry;
using tools::SlkWriterLayout;

const std::vector<uint8_t> kCodeA = {1, 2, 3, 4, 5};
const std::vector<uint8_t> kCodeB = {9, 8, 7};

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class ShaderArchiveTest : public ShaderManagerTest {
 protected:
  void WriteArchive(const std::vector<uint8_t>& bytes) {
    game_.Write("Data/Shader.slk", Text(bytes));
  }
};

TEST_F(ShaderArchiveTest, IndexAndReadsOfWellFormedAndDamagedArchives) {
  const struct {
    const char* name;
    std::optional<std::vector<uint8_t>> file;  // none: no archive at all
    bool opens;
    std::map<uint32_t, ShaderArchiveEntry> index;
    std::vector<std::pair<uint32_t, std::optional<std::vector<uint8_t>>>> reads;
  } cases[] = {
      {"no archive", std::nullopt, true, {}, {{7, std::nullopt}}},
      {"index size 0",
       tools::WriteSLK({SlkWriterEntry(7, kCodeA)}, SlkWriterLayout().EmptyIndex()),
       true,
       {},
       {{7, std::nullopt}}},
      {"two keys",
       tools::WriteSLK({SlkWriterEntry(7, kCodeA), SlkWriterEntry(8, kCodeB).Reserved(44)}),
       true,
       {{7, {0, 56, 0, 5}}, {8, {0, 61, 44, 3}}},
       {{7, kCodeA}, {8, kCodeB}, {9, std::nullopt}}},
      {"a repeated key: the later entry",
       tools::WriteSLK({SlkWriterEntry(7, kCodeA), SlkWriterEntry(7, kCodeB)}),
       true,
       {{7, {0, 61, 0, 3}}},
       {{7, kCodeB}}},
      {"kind 1 is never read",
       tools::WriteSLK({SlkWriterEntry(7, kCodeA).Kind(1)}),
       true,
       {{7, {1, 36, 0, 5}}},
       {{7, std::nullopt}}},
      {"size 0 is never read",
       tools::WriteSLK({SlkWriterEntry(7, kCodeA).Size(0)}),
       true,
       {{7, {0, 36, 0, 0}}},
       {{7, std::nullopt}}},
      {"offset at the end",
       tools::WriteSLK({SlkWriterEntry(7, kCodeA).Offset(41)}),
       true,
       {{7, {0, 41, 0, 5}}},
       {{7, std::nullopt}}},
      {"size past the end",
       tools::WriteSLK({SlkWriterEntry(7, kCodeA).Size(6)}),
       true,
       {{7, {0, 36, 0, 6}}},
       {{7, std::nullopt}}},
      {"a count past the block: up to its last whole entry",
       tools::WriteSLK({SlkWriterEntry(7, kCodeA), SlkWriterEntry(8, kCodeB)},
                       SlkWriterLayout().Count(1000).IndexSize(4 + 20 + 19)),
       true,
       {{7, {0, 56, 0, 5}}},
       {{7, kCodeA}, {8, std::nullopt}}},
      {"an index shorter than its count",
       tools::WriteSLK({}, SlkWriterLayout().IndexSize(2)),
       true,
       {},
       {}},
      {"an index past the end",
       tools::WriteSLK({SlkWriterEntry(7, kCodeA)}, SlkWriterLayout().IndexSize(64)),
       false,
       {},
       {}},
      {"not an archive",
       std::vector<uint8_t>{'S', 'L', 'X', 0, 2, 0, 0, 0, 0, 0, 0, 0},
       false,
       {},
       {}},
      {"a header cut short", std::vector<uint8_t>{'S', 'L', 'K', 0, 2, 0}, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(game_.path() / "Data/Shader.slk");
    if (c.file) WriteArchive(*c.file);
    CShaderManager manager(engine_);
    EXPECT_EQ(manager.Open(), c.opens) << common::LastRefusal();
    EXPECT_EQ(manager.Index(), c.index);
    for (const auto& [key, expected] : c.reads) {
      std::vector<uint8_t> code;
      EXPECT_EQ(manager.ReadArchive(key, code), expected.has_value()) << key;
      EXPECT_EQ(code, expected.value_or(std::vector<uint8_t>{})) << key;
    }
  }
  // Only a wrong version is said aloud.
  EXPECT_TRUE(TakeMessages().empty());
}

// An entry larger than any shader's code is refused before anything is sized for it.
TEST_F(ShaderArchiveTest, AnEntryLargerThanAnyCodeIsRefused) {
  const std::vector<uint8_t> code((16u << 20) + 1, 7);
  WriteArchive(tools::WriteSLK({SlkWriterEntry(7, code), SlkWriterEntry(8, kCodeA)}));
  CShaderManager manager(engine_);
  ASSERT_TRUE(manager.Open());
  std::vector<uint8_t> read;
  EXPECT_FALSE(manager.ReadArchive(7, read));
  EXPECT_EQ(common::LastRefusal(), "SLK: the entry is larger than any code");
  EXPECT_TRUE(read.empty());
  EXPECT_TRUE(manager.ReadArchive(8, read));
  EXPECT_EQ(read, kCodeA);
}

// In the child: once the game is ending, an index of more than 65,536 entries (more
// than a megabyte) gives the open up, with the index empty and no box.
[[noreturn]] void OpenWhileEnding(IGraphEngine* engine) {
  platform::CatchEndSignals();
  std::raise(SIGTERM);
  CShaderManager manager(engine);
  const bool opened = manager.Open();
  const bool quiet = platform::TakeTranscript().empty();
  std::_Exit(!opened && manager.Index().empty() && quiet ? 0 : 1);
}

TEST_F(ShaderArchiveTest, ABigIndexGivesUpOnceTheGameIsEnding) {
  std::vector<SlkWriterEntry> entries;
  for (uint32_t key = 0; key < 70000; ++key) entries.emplace_back(key, kCodeB);
  WriteArchive(tools::WriteSLK(entries));
  CShaderManager manager(engine_);
  ASSERT_TRUE(manager.Open());
  EXPECT_EQ(manager.Index().size(), 70000u);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(OpenWhileEnding(engine_), ::testing::ExitedWithCode(0), "");
}

TEST_F(ShaderArchiveTest, VersionThreeIsReportedAndRefused) {
  WriteArchive(tools::WriteSLK({SlkWriterEntry(7, kCodeA)}, SlkWriterLayout().Version(3)));
  CShaderManager manager(engine_);
  EXPECT_FALSE(manager.Open());
  EXPECT_TRUE(manager.Index().empty());
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{common::FormatString(
                                messages::engine3d::kShaderArchiveVersionUnsupported, 3)});
}

TEST_F(ShaderArchiveTest, AFolderNamedLikeTheArchiveOpensEmpty) {
  std::filesystem::create_directories(game_.path() / "Data/Shader.slk");
  CShaderManager manager(engine_);
  EXPECT_TRUE(manager.Open());
  EXPECT_TRUE(manager.Index().empty());
}

TEST_F(ShaderArchiveTest, TheGettersReadTheArchiveWhileCompilingIsOff) {
  constexpr uint32_t kBroken = 0x0C000010u;
  WriteArchive(tools::WriteSLK({SlkWriterEntry(7, kCodeA), SlkWriterEntry(8, kCodeB),
                                SlkWriterEntry(kBroken, kCodeA).Kind(1)}));
  CShaderManager manager(engine_);
  ASSERT_TRUE(manager.Open());
  manager.SetCompileFromSourceForTesting(false);

  IVertexShader* vertex = manager.GetVertexShader(7);
  ASSERT_NE(vertex, nullptr);
  vertex->Release();
  IPixelShader* pixel = manager.GetPixelShader(8);
  ASSERT_NE(pixel, nullptr);
  pixel->Release();
  EXPECT_EQ(Log().Lines("CreateVertexShader"), std::vector<std::string>{"CreateVertexShader(5)"});
  EXPECT_EQ(Log().Lines("CreatePixelShader"), std::vector<std::string>{"CreatePixelShader(3)"});
  EXPECT_TRUE(TakeMessages().empty());

  EXPECT_EQ(manager.GetVertexShader(kBroken), nullptr);
  EXPECT_EQ(manager.GetPixelShader(99), nullptr);
  EXPECT_EQ(TakeMessages(),
            (std::vector<std::string>{
                common::FormatString(messages::engine3d::kVertexShaderKeyFailed, kBroken),
                common::FormatString(messages::engine3d::kPixelShaderKeyFailed, 99u)}));

  // Code the device refuses: a pixel shader says so, a vertex shader fails quietly.
  Log().failing = {"CreateVertexShader", "CreatePixelShader"};
  EXPECT_EQ(manager.GetVertexShader(7), nullptr);
  EXPECT_EQ(manager.GetPixelShader(8), nullptr);
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{messages::engine3d::kPixelShaderCreateFailed});
}

}  // namespace
