// zorna-tool uzo pack: files packed by name come back from list and extract byte
// for byte; files that cannot be packed are refused before anything is written.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/png_writer.h"

namespace uzo_pack_test {
namespace {

using tooltest::RunTool;

// The tests write their pictures and archives inside folder_, and the tool is given full paths
// into it.
class UzoPackTest : public ::testing::Test {
 protected:
  std::string Png(const std::string& name, int32_t width, int32_t height, uint8_t shade) {
    // Three bytes a pixel, matching the false that ends the WritePngFile call; a 3 x 2 picture
    // needs 18.
    const std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 3, shade);
    const std::filesystem::path path = folder_.path() / name;
    // The name may contain a folder, as in "sub/second.png", which has to exist before the file
    // can be written.
    std::filesystem::create_directories(path.parent_path());
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(tools::WritePngFile(path.string(), width, height, rows.data(), false));
    return path.string();
  }
  // Only builds the path and creates nothing, so it can also name files that must be absent.
  std::string Path(const std::string& name) { return (folder_.path() / name).string(); }

  testsupport::TempFolder folder_;
};

TEST_F(UzoPackTest, PackedPicturesListAndExtractByteForByte) {
  // The two pictures differ in size and shade, so entries exchanged in the archive would fail the
  // byte comparison.
  const std::string first = Png("first.png", 3, 2, 0x40);
  const std::string second = Png("sub/second.png", 5, 7, 0xC0);
  const std::string archive = Path("pictures.uzo");
  const auto packed = RunTool(tools::Uzo, {"uzo", "pack", archive, first, second});
  ASSERT_EQ(packed.rc, 0) << packed.err;
  EXPECT_EQ(packed.out, "");

  const auto listed = RunTool(tools::Uzo, {"uzo", "list", archive});
  ASSERT_EQ(listed.rc, 0) << listed.err;
  EXPECT_NE(listed.out.find("(first.png)"), std::string::npos) << listed.out;
  // The entry carries the file name alone; the "sub/" of its source path is gone.
  EXPECT_NE(listed.out.find("(second.png)"), std::string::npos) << listed.out;
  // Two line ends for two entries, so the listing has no heading or total.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2);

  for (const auto& [name, source] : {std::pair{"first.png", first}, {"second.png", second}}) {
    SCOPED_TRACE(name);
    // The prefix keeps the extracted file apart from its source; without it first.png would be
    // written over and compared with itself.
    const std::string out = Path(std::string("out-") + name);
    const auto extracted = RunTool(tools::Uzo, {"uzo", "extract", archive, name, "-o", out});
    ASSERT_EQ(extracted.rc, 0) << extracted.err;
    // Read takes names relative to the folder, so the folder's path and the separator after it are
    // cut off, leaving "sub/second.png" for the second picture.
    EXPECT_EQ(folder_.Read("out-" + std::string(name)),
              folder_.Read(source.substr(folder_.path().string().size() + 1)));
  }
}

TEST_F(UzoPackTest, RefusesWhatCannotBePacked) {
  const std::string picture = Png("a.png", 1, 1, 0);
  // Folder and size differ from the first picture, so the clash comes from the file name alone.
  const std::string twin = Png("other/a.png", 2, 2, 0);
  const std::string sameKey = Png("A.bmp", 2, 2, 0);  // the key drops the extension
  const struct {
    std::vector<std::string> args;
    int rc;
    const char* message;
  } kCases[] = {
      {{"uzo", "pack", Path("x.uzo")}, tools::kUsageExitCode, "usage:"},
      {{"uzo", "pack", Path("x.uzo"), Path("missing.png")},
       tools::kFailureExitCode,
       "no such file"},
      {{"uzo", "pack", Path("x.uzo"), picture, twin},
       tools::kFailureExitCode,
       "an earlier file has the same entry name"},
      {{"uzo", "pack", Path("no/folder/x.uzo"), picture},
       tools::kFailureExitCode,
       "its folder does not exist"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const auto outcome = RunTool(tools::Uzo, c.args);
    EXPECT_EQ(outcome.rc, c.rc);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    // In the twin case the first picture is fine on its own, so this also shows that no archive
    // holding only that one is left behind.
    EXPECT_FALSE(std::filesystem::exists(Path("x.uzo")));
  }
}

}  // namespace
}  // namespace uzo_pack_test
