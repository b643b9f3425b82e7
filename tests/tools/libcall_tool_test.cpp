// zorna-tool libcall on a small game folder: sprite calls drawn into a shot with
// the error dialog in the transcript, references, strings and arrays across lines,
// and script errors naming their line.
#include "tools/libcall_tool.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"
#include "tests/tools/libcall_game.h"
#include "tests/tools/tool_outcome.h"
#include "tools/asm/assembler.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"

namespace libcall_tool_test {
namespace {

using tooltest::Outcome;

// Runs short zorna-tool libcall scripts through Run and compares the exit code, the transcript and
// the files left behind. The fixture writes the game folder before a test; the test then adds
// input files to game_ or out_, runs one script and reads results back from out_. The transcript
// is compared as a whole, so the order of the script's calls and the exact text of their results
// both matter. Words turns int32 values into the low-byte-first bytes that array-read and
// array-write exchange, so that arrays can be checked as plain strings.
std::string Words(std::initializer_list<int32_t> words) {
  std::string bytes;
  // The cast to unsigned comes before the shift so that negative words shift as plain bit
  // patterns: -10 is 0xFFFFFFF6 and comes out as F6 FF FF FF.
  for (int32_t w : words)
    for (int shift = 0; shift < 32; shift += 8)
      bytes += static_cast<char>(static_cast<uint32_t>(w) >> shift);
  return bytes;
}

class LibCallToolTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The name comes back from SystemService.GetGameName and 32 by 24 is the size the shot must
    // have, so a change here has to be carried into the expected values of the tests.
    WriteGame("Lib Calls", 32, 24);
  }
};

// The second SP_Create asks for width 0. Its error text lands in the transcript ahead of its own
// result line, it returns 0, and the script goes on to the shot with exit code 0. The wait and
// shot lines leave nothing in the transcript.
TEST_F(LibCallToolTest, SpritesAreDrawnIntoTheShot) {
  const Outcome outcome =
      Run("# a red square at (10, 6)\n"
          "FennoSpriteEngine.SP_Create 5 4 4 255 0 0 255\n"
          "FennoSpriteEngine.SP_SetPos 5 10 6\n"
          "FennoSpriteEngine.SP_Create 6 0 4 1 2 3 255  # refused through the error dialog\n"
          "wait 16\n"
          "shot frame.png\n");
  ASSERT_EQ(outcome.rc, 0) << outcome.err;
  // The doubled backslashes stand for a literal backslash and n: line breaks of the dialog are
  // printed escaped, which keeps the whole message on one transcript line.
  EXPECT_EQ(outcome.out,
            "FennoSpriteEngine.SP_Create -> 1\n"
            "FennoSpriteEngine.SP_SetPos -> 1\n"
            "error: SP_Create\\n\u30b5\u30a4\u30ba\u6307\u5b9a\u30a8\u30e9\u30fc\\n"
            "nSP     = 6\\nnWidth  = 0\\nnHeight = 4\\nrgb=(1,2,3)\\nblend = 255\n"
            "FennoSpriteEngine.SP_Create -> 0\n");
  testsupport::Picture frame;
  ASSERT_TRUE(testsupport::ReadPng(out_.path() / "frame.png", frame));
  // The size is asserted, not just expected, because the pixel reads below would fall outside a
  // smaller picture.
  ASSERT_EQ(frame.width, 32);
  ASSERT_EQ(frame.height, 24);
  // A 4 by 4 square at (10, 6) covers x 10 to 13 and y 6 to 9. The first two points are its
  // opposite corners; the other three lie just left of it, right of it and below it, so a shift by
  // one pixel shows.
  const struct {
    int32_t x, y;
    int red;
  } kPixels[] = {{10, 6, 255}, {13, 9, 255}, {9, 6, 0}, {14, 9, 0}, {10, 10, 0}};
  for (const auto& p : kPixels) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    // Channel 2 is red. Channels 1 and 0 must be 0 inside the square and outside it.
    EXPECT_NEAR(frame.Channel(p.x, p.y, 2), p.red, 1);  // alpha 255 blends to 254
    EXPECT_EQ(frame.Channel(p.x, p.y, 1), 0);
    EXPECT_EQ(frame.Channel(p.x, p.y, 0), 0);
  }
}

TEST_F(LibCallToolTest, EveryArgumentKindAndVariablesAcrossLines) {
  out_.Write("xs.bin", Words({10, 20, 40, 100}));
  out_.Write("ys.bin", Words({-10, 7, 0, 3}));
  // The # and the spaces belong to the name: inside quotes # must not begin a comment, while the #
  // after the closing quote in the script does.
  game_.Write("a # b.txt", "x");
  game_.Write("\u30c7\u30fc\u30bf.txt", "x");  // passed in Shift-JIS
  const Outcome outcome =
      Run("array-read @xs xs.bin\n"
          "array-read @ys ys.bin\n"
          "Math.BezierCurve @xs @ys 3 0.5 &x &y\n"
          "Math.Swap &x &y\n"
          "Math.Ceil 1.5   # a float argument\n"
          "Math.Max -3 0x7\n"
          "Math.BezierCurve @xs @none 3 0.5 &x &y\n"
          "SystemService.GetGameName $name\n"
          "FileOperation.ExistFile \"a # b.txt\"  # a comment\n"
          "FileOperation.ExistFile \"\u30c7\u30fc\u30bf.txt\"\n"
          "FileOperation.ExistFile \"missing.txt\"\n"
          "array-write @ys copy.bin\n"
          "array-write @none none.bin\n");
  ASSERT_EQ(outcome.rc, 0) << outcome.err;
  // The count of 3 leaves the fourth pair unused. At 0.5 the weights are 0.25, 0.5 and 0.25, so x
  // = 2.5 + 10 + 10 = 22.5, stored as 22, and y = -2.5 + 3.5 + 0 = 1. Swap works on the values the
  // line before left, and the call that fails on the empty @none leaves them at 1 and 22.
  EXPECT_EQ(outcome.out,
            "Math.BezierCurve -> 1 @xs[4] @ys[4] &x=22 &y=1\n"
            "Math.Swap -> void &x=1 &y=22\n"
            "Math.Ceil -> 2\n"
            "Math.Max -> 7\n"
            "Math.BezierCurve -> 0 @xs[4] @none[0] &x=1 &y=22\n"
            "SystemService.GetGameName -> void $name=\"Lib Calls\"\n"
            "FileOperation.ExistFile -> 1\n"
            "FileOperation.ExistFile -> 1\n"
            "FileOperation.ExistFile -> 0\n");
  EXPECT_EQ(out_.Read("copy.bin"), Words({-10, 7, 0, 3}));
  // @none is used without being read first; it counts as an empty array, shown as [0] in the
  // transcript, and writing it is no error.
  EXPECT_EQ(out_.Read("none.bin"), "");
}

// Scripted input reaches the shell's devices and, through them, the parts' input layers.
TEST_F(LibCallToolTest, InjectedInputClicksAPart) {
  tools::ImagePixels square{8, 8, std::vector<uint8_t>(8 * 8 * 4, 255)};
  tools::QntOptions withAlpha;
  withAlpha.alpha = true;
  const auto archive = tools::WriteUZO({{"btn.qnt", tools::WriteQNT(square, withAlpha)}});
  // The script asks for "btn", without the extension that the archive entry carries.
  game_.Write("codeCG.uzo", std::string(archive.begin(), archive.end()));
  // Every press, release or move the part has to notice is followed by an UpdateGUIController. In
  // the first round press and release both happen at (6, 6), on the part, and the click is
  // reported as 1. In the second the pointer goes to (20, 20) with the button held, so the release
  // falls outside and the answer is 0, not the earlier 1.
  const Outcome outcome =
      Run("PartsEngine.Init\n"
          "PartsEngine.SetPartsCG 1 \"btn\" 0 1\n"
          "PartsEngine.SetPos 1 4 4\n"
          "PartsEngine.SetClickable 1 1\n"
          "PartsEngine.BeginInput\n"
          "mouse 6 6\n"
          "UmboInputEngine.Mouse_GetPos &x &y\n"
          "PartsEngine.UpdateGUIController 16\n"
          "press left\n"
          "PartsEngine.UpdateGUIController 16\n"
          "release left\n"
          "PartsEngine.UpdateGUIController 16\n"
          "PartsEngine.GetClickPartsNumber\n"
          "press left\n"
          "PartsEngine.UpdateGUIController 16\n"
          "mouse 20 20\n"
          "PartsEngine.UpdateGUIController 16\n"
          "release left\n"
          "PartsEngine.UpdateGUIController 16\n"
          "PartsEngine.GetClickPartsNumber\n"
          "press right\n"
          "UmboInputEngine.Key_IsDown 2\n"
          "release right\n"
          "key 65 down\n"
          "UmboInputEngine.Key_IsDown 65\n"
          "key 65 up\n"
          "UmboInputEngine.Key_IsDown 65\n"
          "wheel -2\n"
          "UmboInputEngine.MouseWheel_GetCount &f &b\n");
  ASSERT_EQ(outcome.rc, 0) << outcome.err;
  const std::string update = "PartsEngine.UpdateGUIController -> void\n";
  // The mouse, press, release, key and wheel lines print nothing, which is why updates stand three
  // in a row. Key code 2 is the right mouse button, so Key_IsDown sees buttons as well as keys. A
  // wheel of -2 gives 0 in the first count and 2 in the second.
  EXPECT_EQ(outcome.out,
            "PartsEngine.Init -> 1\n"
            "PartsEngine.SetPartsCG -> 1\n"
            "PartsEngine.SetPos -> void\n"
            "PartsEngine.SetClickable -> void\n"
            "PartsEngine.BeginInput -> void\n"
            "UmboInputEngine.Mouse_GetPos -> 1 &x=6 &y=6\n" +
                update + update + update + "PartsEngine.GetClickPartsNumber -> 1\n" + update +
                update + update +
                "PartsEngine.GetClickPartsNumber -> 0\n"
                "UmboInputEngine.Key_IsDown -> 1\n"
                "UmboInputEngine.Key_IsDown -> 1\n"
                "UmboInputEngine.Key_IsDown -> 0\n"
                "UmboInputEngine.MouseWheel_GetCount -> void &f=0 &b=2\n");
}

TEST_F(LibCallToolTest, ScriptErrorsNameTheirLine) {
  // 4294967296 is 2 to the 32nd, one more than 32 bits can hold, and must be refused, not cut down
  // to 0.
  const struct {
    const char* line;
    const char* reason;
  } kCases[] = {
      {"Nowhere.Func 1", "no built-in library 'Nowhere'"},
      {"Math.Nothing 1", "the library 'Math' has no function 'Nothing'"},
      {"Math.Abs 1x", "bad argument '1x'"},
      {"Math.Abs 4294967296", "bad argument '4294967296'"},
      {"Math.Abs &", "bad variable name in '&'"},
      {"Math.Abs \"open", "the text argument has no closing quote"},
      {"jump 3", "unknown command 'jump'"},
      {"wait -1", "wait takes one count of milliseconds"},
      {"array-read @v missing.bin", "missing.bin: cannot be read"},
      {"mouse 3", "mouse takes a view position X Y"},
      {"press up", "press takes left, right or middle"},
      {"key 65 sideways", "key takes a virtual-key code 1..255 and down or up"},
      {"wheel 1000", "wheel takes a count of notches -273..273"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    // The blank second line still counts, which puts the faulty line at 3. The good call ahead of
    // it shows that lines run as they are reached: even a missing quote is reported only after the
    // first call has printed.
    const Outcome outcome = Run(std::string("Math.Abs -4\n\n") + c.line + "\nMath.Abs -5\n");
    EXPECT_EQ(outcome.rc, 1);
    EXPECT_EQ(outcome.out, "Math.Abs -> 4\n");  // the lines before ran, none after
    EXPECT_NE(outcome.err.find("script.txt:3: "), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
  }
}

}  // namespace
}  // namespace libcall_tool_test
