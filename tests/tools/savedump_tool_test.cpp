// zorna-tool savedump on damaged and hostile files: exit 1 with one line naming the
// file and the reason, and a stated length that never sizes the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/formats/peak_memory.h"
#include "tests/support/test_support.h"
#include "tools/tool.h"

namespace savedump_tool_test {
namespace {

using Bytes = std::vector<uint8_t>;

class SaveDumpToolTest : public testsupport::GameFolderTest {
 protected:
  static int Run(std::string path) {
    std::string name = "savedump";
    char* argv[] = {name.data(), path.data()};
    return tools::SaveDump(2, argv);
  }
  std::string Write(const char* name, const Bytes& bytes) {
    return game_.Write(name, std::string(bytes.begin(), bytes.end())).string();
  }
};

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end() + 1);  // with its NUL
}

Bytes Word(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// A "GD" file whose stored length is all its random stream could inflate to.
Bytes HostileGD() {
  Bytes noise(128 << 10);
  std::mt19937 random(7);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  return Bytes{'G', 'D', 1, 1} + Word(static_cast<uint32_t>(noise.size() * 1032)) + noise;
}

TEST_F(SaveDumpToolTest, DamagedAndHostileFilesExitOneWithTheReason) {
  const Bytes resume = Text("RSM") + Word(0) + Text("key");
  struct Case {
    const char* file;
    Bytes bytes;
    int rc;
    std::string reason;  // empty: none
  };
  const Case cases[] = {
      {"whole.sav", resume, 0, ""},
      {"resume.sav", resume + Bytes{1, 2}, 1, "a resume save that ends early or is damaged"},
      {"global.sav", Text("key") + Word(1000) + Bytes{1, 2, 3}, 1, "a damaged global save"},
      {"other.sav", Bytes{'x', 'y', 'z'}, 1, "neither a global nor a resume save"},
      {"hostile.gd", HostileGD(), 1, "the zlib stream does not decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Write(c.file, c.bytes);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = Run(path);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(err, c.reason.empty() ? "" : "zorna-tool savedump: " + path + ": " + c.reason + "\n");
  }
  // The hostile file claims 132 MiB; it costs only what its stream really gives.
  const std::string hostile = Write("hostile.gd", HostileGD());
  const int64_t peak = testsupport::PeakGrowth([&] { return Run(hostile) == 1; });
  EXPECT_NE(peak, testsupport::kPeakFailed);
  EXPECT_LT(peak, testsupport::kHostilePeakLimit);
}

}  // namespace
}  // namespace savedump_tool_test
