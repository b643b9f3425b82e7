// The debug information the assembler writes, read back by the source debugger.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debugger/debug_info_reader.h"
#include "platform/text.h"
#include "tools/asm/assembler.h"
#include "tools/asm/debuga_writer.h"

namespace {

// Line numbers below are 0-based; the line ends of `ends` replace "\n".
std::string Program(const char* ends) {
  std::string text =
      ".main main\n"                // 0
      ".global int counter\n"       // 1
      "\n"                          // 2
      ".func main void\n"           // 3
      ".local int n\n"              // 4
      "\tPUSH 1 ; loads\n"          // 5
      "\tSH_LOCALASSIGN n, 3\n"     // 6
      "    SH_GLOBALREF counter\n"  // 7
      "    POP\n"                   // 8
      "    RETURN\n";               // 9
  std::string out;
  for (char c : text) out += c == '\n' ? std::string(ends) : std::string(1, c);
  return out;
}

dpanalysis::DebugInformation Assembled(const std::string& source) {
  tools::AsmListing listing;
  tools::AssembleOptions options;
  // The folder in this name must not reach the tables: the tests expect the source as "main.zasm"
  // and the function's path as "zasm\main.zasm".
  options.fileName = "dir/main.zasm";
  options.listing = &listing;
  tools::CodeImage image;
  std::string errors;
  EXPECT_TRUE(tools::Assemble(source, options, image, errors)) << errors;
  // Assemble has to run first, since it fills both the image and, through the options, the listing
  // that the debug information is made from.
  const auto made = tools::MakeAsmDebugInformation(source, options.fileName, image, listing);
  std::vector<uint8_t> file;
  // Going through the finished file bytes and back means a mismatch between writer and reader
  // shows up here, not just a fault in the tables.
  EXPECT_TRUE(tools::WrapDebugaBody(tools::WriteDebugaBody(made), {}, file));
  dpanalysis::DebugInformation info;
  EXPECT_TRUE(dpanalysis::ParseDebugInformation(file.data(), file.size(), info));
  return info;
}

TEST(AsmDebuga, LinesFunctionsAndTokensOfTheSource) {
  const auto info = Assembled(Program("\n"));
  ASSERT_EQ(info.sources.size(), 1u);
  EXPECT_EQ(info.sources[0].name, "main.zasm");
  ASSERT_EQ(info.lineTables.size(), 1u);
  const auto& offsets = info.lineTables[0].offsets;
  ASSERT_GE(offsets.size(), 10u);
  // Directives and the blank line keep an entry in the table, so that the index stays equal to the
  // source line.
  for (size_t line : {0u, 1u, 2u, 3u, 4u}) EXPECT_EQ(offsets[line], dpanalysis::kNoCode) << line;
  EXPECT_EQ(offsets[5], 0u);
  EXPECT_LT(offsets[5], offsets[6]);
  EXPECT_EQ(info.FindSourceLine(offsets[6]), (dpanalysis::SourcePosition{0, 6}));
  // The last instruction's line covers it up to the end of the code.
  EXPECT_EQ(info.FindSourceLine(offsets[9] + 1), (dpanalysis::SourcePosition{0, 9}));

  const auto* main = info.FindFunction("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->line, 4);  // 1-based
  EXPECT_EQ(main->sourcePath, "zasm\\main.zasm");
  // The first path component is dropped to find the source file.
  EXPECT_EQ(info.FindSourceFile(dpanalysis::DropFirstComponent(main->sourcePath)), 0);

  ASSERT_EQ(info.variableSources.size(), 1u);
  const auto& tokens = info.variableSources[0];
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].kind, dpanalysis::VariableToken::kLocal);
  EXPECT_EQ(tokens[0].name, "n");
  EXPECT_EQ(tokens[0].line, 6);
  // The tab fills columns 0 to 3, then "SH_LOCALASSIGN " takes 15 more, so n starts at 4 + 15 =
  // 19. The end column is exclusive.
  EXPECT_EQ(tokens[0].firstColumn, 19);  // after a tab to 4
  EXPECT_EQ(tokens[0].endColumn, 20);
  EXPECT_EQ(tokens[1].kind, dpanalysis::VariableToken::kGlobal);
  EXPECT_EQ(tokens[1].name, "counter");
  // Four spaces and the 13 characters of "SH_GLOBALREF " put the name at 17.
  EXPECT_EQ(tokens[1].firstColumn, 17);
  EXPECT_EQ(tokens[1].index, 0);
}

TEST(AsmDebuga, CrLfSourceGivesTheSameTables) {
  const auto lf = Assembled(Program("\n"));
  const auto crlf = Assembled(Program("\r\n"));
  // Offsets count code bytes, not source bytes, so the extra CR on each line must change nothing.
  EXPECT_EQ(lf.lineTables[0].offsets, crlf.lineTables[0].offsets);
  ASSERT_EQ(lf.sources[0].text.LineCount(), crlf.sources[0].text.LineCount());
  for (size_t i = 0; i < lf.sources[0].text.LineCount(); ++i)
    EXPECT_EQ(lf.sources[0].text.Line(i), crlf.sources[0].text.Line(i));
}

}  // namespace
