// zorna-tool ini-dump: the values of a start-up file reach the terminal with their
// control characters escaped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"

namespace ini_dump_tool_test {
namespace {

// Every C0 byte a quoted value can hold (all but the line ends) and DEL, in the
// game name and in a volume name.
TEST(IniDumpToolTest, ControlCharactersInValuesPrintEscaped) {
  testsupport::TempFolder game;
  for (int b = 1; b < 0x80; ++b) {
    if ((b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r') continue;
    SCOPED_TRACE(b);
    const std::string raw = std::string("a") + static_cast<char>(b) + "b";
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    const std::string shown = std::string("a") + hex + "b";
    const std::string path =
        game.Write("ZornaStart.ini", "GameName = \"" + raw + "\"\r\nCodeName = \"code.tvb\"\r\n" +
                                         "VolumeValancer[0] = \"" + raw + "\", 80\r\n")
            .string();
    const tooltest::Outcome o = tooltest::RunTool(tools::IniDump, {"ini-dump", path});
    ASSERT_EQ(o.rc, 0) << o.err;
    EXPECT_NE(o.out.find("\nGameName = " + shown + "\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nVolumeValancer[0] = " + shown + ", 80\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(static_cast<char>(b)), std::string::npos) << "raw in the output";
  }
}

}  // namespace
}  // namespace ini_dump_tool_test
