// zorna-tool swf info: a movie's header, its tags as the file has them, the noted
// content, and the reason a movie does not load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/decoded_png.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/swf_writer.h"

namespace swf_tool_test {
namespace {

// Building from the iterator range keeps zero bytes, which a movie is full of and which would end
// a string built from a plain char pointer.
std::string AsText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(SwfTool, InfoPrintsHeaderTagsAndNotes) {
  testsupport::TempFolder folder;
  const std::vector<uint8_t> sound = tools::SwfDefineSound(1, 1, 2, true, false, 4, {1, 2, 3});
  std::vector<uint8_t> tags = tools::SwfActions().Stop().Tag();
  // The tags are appended in the order the tool should list them, after the DoAction tag that
  // already opens the list.
  for (const auto& t : {sound, tools::SwfTag(77, {0}), tools::SwfShowFrame(), tools::SwfShowFrame(),
                        tools::SwfEnd()})
    tags.insert(tags.end(), t.begin(), t.end());
  tools::SwfHeader header;
  // The rate is 8.8 fixed point: 0x0C is 12 and 0x80 / 256 is 0.5. No other header field is set,
  // so the printed 550 x 400 comes from the defaults.
  header.frameRate = 0x0C80;  // 12.5 fps
  const auto path = folder.Write("m.swf", AsText(tools::WriteSwf(header, tags, true)));
  const auto outcome = tooltest::RunTool(tools::Swf, {"swf", "info", path.string()});
  EXPECT_EQ(outcome.rc, 0) << outcome.err;
  // Each tag line ends with its body length: DefineSound has 2 bytes of id, 1 of flags, 4 of
  // sample count and 3 of data, which makes 10. Notes on unsupported content follow the whole tag
  // list, and Metadata appears in both places. Neither note changes the return code of 0.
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
  // A push value of type 2 with no data bytes after it. The file itself is well formed enough to
  // be read as far as this action, which then stops the load.
  const auto nullPush = folder.Write(
      "null.swf",
      AsText(tools::WriteSwf({}, tools::SwfActions().Push({tools::SwfPushValue::Raw(2, {})}).Tag(),
                             false)));
  // A movie that cannot be loaded returns 1 and names its path; a wrong command returns 2 with the
  // usage line.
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
      {{"swf", "show", "x"},
       2,
       "usage: zorna-tool swf info FILE | swf render FILE --out DIR [--frames N]\n"},
      {{"swf"}, 2, "usage: zorna-tool swf info FILE | swf render FILE --out DIR [--frames N]\n"},
  };
  for (Case& c : cases) {
    const auto outcome = tooltest::RunTool(tools::Swf, c.args);
    EXPECT_EQ(outcome.rc, c.rc) << c.args.size();
    EXPECT_EQ(outcome.err, c.err) << c.args.size();
    // Holds for the movie with the bad push too, so its header and tags are not printed before the
    // load has succeeded.
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(SwfTool, RenderWritesOnePictureAFrame) {
  testsupport::TempFolder folder;
  // A 4 x 2 bitmap, red on the left and green on the right, placed at (1, 0) in
  // frame 1 and moved down one pixel in frame 2; the End after it clears the
  // list.
  std::vector<uint8_t> raw;
  for (int i = 0; i < 8; ++i) {
    const bool left = i % 4 < 2;
    // The bytes run alpha, red, green, blue. Columns 0 and 1 of both rows are red, columns 2 and 3
    // green.
    raw.insert(raw.end(), {255, static_cast<uint8_t>(left ? 255 : 0),
                           static_cast<uint8_t>(left ? 0 : 255), 0});
  }
  tools::SwfPlacement place;
  place.character = 2;
  place.matrix = tools::SwfMatrixFields{};
  // Positions are in twips, 20 to a pixel, so this is one pixel to the right.
  place.matrix->translateX = 20;
  tools::SwfPlacement move;
  move.move = true;
  move.matrix = tools::SwfMatrixFields{};
  // The new matrix replaces the old one instead of adding to it, so the horizontal offset has to
  // be repeated or the picture would jump back to column 0.
  move.matrix->translateX = 20;
  move.matrix->translateY = 20;
  std::vector<uint8_t> tags;
  // Order matters: bitmap 1 is defined before shape 2 fills itself with it, and the shape before
  // it is placed. The shape's 80 x 40 twips match the bitmap's 4 x 2 pixels.
  for (const auto& t : {tools::SwfDefineBitsLossless(1, 5, 4, 2, raw, true),
                        tools::SwfDefineShape(2, {0, 80, 0, 40}, {{0x41, 1, 0, 0, 0}}),
                        tools::SwfPlaceObject2(place), tools::SwfShowFrame(),
                        tools::SwfPlaceObject2(move), tools::SwfShowFrame(), tools::SwfEnd()})
    tags.insert(tags.end(), t.begin(), t.end());
  tools::SwfHeader header;
  header.frame = {0, 120, 0, 80};  // 6 x 4 pixels
  const auto path = folder.Write("m.swf", AsText(tools::WriteSwf(header, tags, false)));
  // The test does not create this folder, so the tool has to.
  const auto out = folder.path() / "frames";
  const auto outcome = tooltest::RunTool(
      tools::Swf, {"swf", "render", path.string(), "--out", out.string(), "--frames", "3"});
  ASSERT_EQ(outcome.rc, 0) << outcome.err;
  // Each picture as rows of R (red), G (green) and . (black).
  const auto picture = [&](const char* name) {
    const tooltest::DecodedPng png = tooltest::ReadPng((out / name).string());
    std::string text;
    for (int32_t y = 0; y < png.height; ++y) {
      for (int32_t x = 0; x < png.width; ++x) {
        const uint8_t* p = &png.bgra[(y * png.width + x) * 4];
        // Pixels are stored blue first, so index 2 is red and index 1 green. The threshold of 128
        // tolerates small rounding in the drawn colours.
        text += p[2] > 128 ? 'R' : p[1] > 128 ? 'G' : '.';
      }
      text += '\n';
    }
    return text;
  };
  EXPECT_EQ(picture("frame-001.png"), ".RRGG.\n.RRGG.\n......\n......\n");
  EXPECT_EQ(picture("frame-002.png"), "......\n.RRGG.\n.RRGG.\n......\n");
  EXPECT_EQ(picture("frame-003.png"), "......\n......\n......\n......\n");
  // Rendering stops at the three frames asked for.
  EXPECT_FALSE(std::filesystem::exists(out / "frame-004.png"));
  // A missing --out and a frame count of 0 are both usage errors.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"swf", "render", path.string()},
        std::vector<std::string>{"swf", "render", path.string(), "--out", out.string(), "--frames",
                                 "0"}}) {
    EXPECT_EQ(tooltest::RunTool(tools::Swf, args).rc, 2);
  }
}

}  // namespace
}  // namespace swf_tool_test
