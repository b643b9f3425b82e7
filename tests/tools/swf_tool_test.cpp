// zorna-tool swf info: a movie's header, its tags as the file has them, the noted
// content, and the reason a movie does not load.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/swf_writer.h"

namespace {

std::string AsText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(SwfTool, InfoPrintsHeaderTagsAndNotes) {
  testsupport::TempFolder folder;
  const std::vector<uint8_t> sound = tools::SwfDefineSound(1, 1, 2, true, false, 4, {1, 2, 3});
  std::vector<uint8_t> tags = tools::SwfActions().Stop().Tag();
  for (const auto& t : {sound, tools::SwfTag(77, {0}), tools::SwfShowFrame(), tools::SwfShowFrame(),
                        tools::SwfEnd()})
    tags.insert(tags.end(), t.begin(), t.end());
  tools::SwfHeader header;
  header.frameRate = 0x0C80;  // 12.5 fps
  const auto path = folder.Write("m.swf", AsText(tools::WriteSwf(header, tags, true)));
  const auto outcome = tooltest::RunTool(tools::Swf, {"swf", "info", path.string()});
  EXPECT_EQ(outcome.rc, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "size 550 400\n"
            "rate 12.50\n"
            "frames 2\n"
            "tag 12 DoAction 2\n"
            "tag 14 SWFTag_DefineSound 10\n"
            "tag 77 Metadata 1\n"
            "tag 1 ShowFrame 0\n"
            "tag 1 ShowFrame 0\n"
            "tag 0 End 0\n"
            "DefineSoundタグ：未対応のフォーマット【 1 】です\n"
            "未対応タグ【 Metadata 】\n");
}

TEST(SwfTool, FailuresAndUsage) {
  testsupport::TempFolder folder;
  const auto nullPush = folder.Write(
      "null.swf",
      AsText(tools::WriteSwf({}, tools::SwfActions().Push({tools::SwfPushValue::Raw(2, {})}).Tag(),
                             false)));
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string err;
  } cases[] = {
      {{"swf", "info", nullPush.string()},
       1,
       "zorna-tool swf: " + nullPush.string() + ": ActionPushの値の型【 2 】に対応していません\n"},
      {{"swf", "info", (folder.path() / "none.swf").string()},
       1,
       "zorna-tool swf: " + (folder.path() / "none.swf").string() + ": no such file\n"},
      {{"swf", "show", "x"}, 2, "usage: zorna-tool swf info FILE\n"},
      {{"swf"}, 2, "usage: zorna-tool swf info FILE\n"},
  };
  for (Case& c : cases) {
    const auto outcome = tooltest::RunTool(tools::Swf, c.args);
    EXPECT_EQ(outcome.rc, c.rc) << c.args.size();
    EXPECT_EQ(outcome.err, c.err) << c.args.size();
    EXPECT_EQ(outcome.out, "");
  }
}

}  // namespace
