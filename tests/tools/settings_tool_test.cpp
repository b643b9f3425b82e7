// zorna-tool settings: the settings file as the runtime reads it, and one value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/settings_store.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"

namespace settings_tool_test {
namespace {

// The tests work on the one settings file whose path the platform layer reports, so the fixture
// deletes it before and after each test. The first test writes the file by hand and checks what
// list prints and what get returns for single values. The second starts without a file and then
// runs through command lines that must be refused.
constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Zorna\\Rozevuzor";

class SettingsToolTest : public ::testing::Test {
 protected:
  // Removing a file that is not there is no error, so the first run on a fresh machine passes too.
  void SetUp() override { std::filesystem::remove(platform::SettingsFilePath()); }
  void TearDown() override { std::filesystem::remove(platform::SettingsFilePath()); }
};

TEST_F(SettingsToolTest, ListsTheFileAndGetsOneValue) {
  {
    std::filesystem::create_directories(
        std::filesystem::path(platform::SettingsFilePath()).parent_path());
    // The enclosing block closes the stream, and so flushes it, before the tool opens the file.
    std::ofstream out(platform::SettingsFilePath());
    // List drops the junk line and prints the number in lower-case hex, while the escaped quotes
    // stay escaped.
    out << "junk line\n[" << kKey << "]\n\"FontSize\"=dword:0000000C\n\"Face\"=\"IPA \\\"G\\\"\"\n";
  }
  const tooltest::Outcome list = tooltest::RunTool(tools::Settings, {"settings", "list"});
  EXPECT_EQ(list.rc, 0) << list.err;
  EXPECT_EQ(list.out, std::string("[") + kKey +
                          "]\n\"FontSize\"=dword:0000000c\n\"Face\"=\"IPA \\\"G\\\"\"\n");
  struct Case {
    const char* key;
    const char* name;
    int rc;
    const char* out;
  };
  // Get prints the bare value: dword 0000000C becomes 12 and the quotes lose their backslashes.
  // Key and name match in any case, but a parent key does not find values of its subkey.
  const Case cases[] = {
      {kKey, "FontSize", 0, "12\n"},
      {"hkey_current_user\\software\\zorna\\ROZEVUZOR", "fontsize", 0, "12\n"},
      {kKey, "Face", 0, "IPA \"G\"\n"},
      {kKey, "Missing", 1, ""},
      {"HKEY_CURRENT_USER\\Software", "FontSize", 1, ""},
  };
  for (const Case& c : cases) {
    const tooltest::Outcome o =
        tooltest::RunTool(tools::Settings, {"settings", "get", c.key, c.name});
    EXPECT_EQ(o.rc, c.rc) << c.name;
    EXPECT_EQ(o.out, c.out) << c.name;
    // A value that is not found must be explained on stderr, and a found one must leave it empty.
    EXPECT_EQ(o.err.empty(), c.rc == 0) << o.err;
  }
}

TEST_F(SettingsToolTest, NoFileListsNothingAndBadUsageExits2) {
  const tooltest::Outcome list = tooltest::RunTool(tools::Settings, {"settings", "list"});
  EXPECT_EQ(list.rc, 0);
  EXPECT_EQ(list.out, "");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"settings"},
                                               {"settings", "get", kKey},
                                               {"settings", "list", "extra"},
                                               {"settings", "--all"},
                                               {"settings", "set", kKey, "A"}}) {
    const tooltest::Outcome o = tooltest::RunTool(tools::Settings, args);
    EXPECT_EQ(o.rc, tools::kUsageExitCode) << args.back();
    EXPECT_EQ(o.out, "");
  }
}

}  // namespace
}  // namespace settings_tool_test
