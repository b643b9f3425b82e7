// The sprite engine end to end: an assembled game draws a scene through the
// "FennoSpriteEngine" library under zornarun --headless, and the frame it shows
// (ZORNA_FRAME_DUMP) is compared with `zorna-tool sprite render` of the same scene:
// a picture, fills in the four draw methods, text in a system face with bold and
// edge, and text in the game's bitmap font. In software the two are the same pixel
// for pixel; through the device (view mode 1) within its rounding. Screen
// transitions run between two such scenes in both modes.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"

namespace sprite_frame_test {
namespace {

namespace fs = std::filesystem;

using testsupport::Picture;
using testsupport::ReadPng;

constexpr char kRun[] = ZORNARUN;
constexpr char kTool[] = ZORNA_TOOL;
constexpr int32_t kViewWidth = 96;
constexpr int32_t kViewHeight = 64;
constexpr char kNoMode[] = "no such view mode here";

constexpr char kDeclarations[] = R"(.main main
.library FennoSpriteEngine
.libfunc Update bool ()
.libfunc SP_SetCGFromFile bool (int, string)
.libfunc SP_Create bool (int, int, int, int, int, int, int)
.libfunc SP_SetPos bool (int, int, int)
.libfunc SP_SetZ bool (int, int)
.libfunc SP_SetBlendRate bool (int, int)
.libfunc SP_SetDrawMethod bool (int, int)
.libfunc SP_Delete bool (int)
.libfunc SP_SetTextSprite bool (int, string)
.libfunc SP_SetTextSpriteType void (int)
.libfunc SP_SetTextSpriteSize void (int)
.libfunc SP_SetTextSpriteColor void (int, int, int)
.libfunc SP_SetTextSpriteBoldWeight void (float)
.libfunc SP_SetTextSpriteEdgeWeight void (float)
.libfunc SP_SetTextSpriteEdgeColor void (int, int, int)
.libfunc TRANS_Begin bool (int)
.libfunc TRANS_Update bool (float)
.libfunc TRANS_End bool ()
.libfunc KeepPreviousView bool ()
.libfunc VIEW_SetMode bool (int)
.library SystemService
.libfunc UpdateView bool ()
.libfunc SetWaitVSyncMode bool (int)
.libfunc SetAntiAliasingMode bool (int)
.library DrawGraph
.libfunc Fill void (int, int, int, int, int, int, int, int)
.libfunc DrawLine void (int, int, int, int, int, int, int, int)
.func main void
)";

// A sprite of a scene: a fill (as SP_Create), the picture file, or a text of one
// sprite a character from `number` on, in `style` (a scene's style line).
struct Sprite {
  int32_t number;
  std::vector<int32_t> fill;  // w, h, r, g, b, a; empty for the others
  std::string image;
  std::string text;
  int32_t x, y, z, rate, method;
  struct Style {
    int32_t type, size, r, g, b;
    float bold, edge;
    int32_t er, eg, eb;
  } style{};
};

// A call whose bool result is dropped.
std::string Call(const std::string& function, const std::vector<std::string>& args) {
  std::string code;
  for (const std::string& a : args) code += "    " + a + "\n";
  return code + "    CALLHLL FennoSpriteEngine, " + function + "\n    POP\n";
}
std::string Int(int32_t v) {
  return "PUSH " + std::to_string(v);
}
std::string PushAll(const std::vector<int32_t>& values) {
  std::string code;
  for (int32_t v : values) code += "    " + Int(v) + "\n";
  return code;
}
std::string Float(float v) {
  std::ostringstream text;
  text << "F_PUSH " << v;
  return text.str();
}
std::string Text(const std::string& utf8) {
  return "S_PUSH \"" + utf8 + "\"";
}

// The characters of a UTF-8 text, each with its cell width at `size` (Shift-JIS
// double-byte characters a full cell, the others half of it, rounded up).
std::vector<std::pair<std::string, int32_t>> Characters(const std::string& utf8, int32_t size) {
  std::vector<std::pair<std::string, int32_t>> out;
  for (size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.emplace_back(utf8.substr(at, length), length == 1 ? (size + 1) / 2 : size);
    at += length;
  }
  return out;
}

// The scene's lines for `zorna-tool sprite render`, and the script that builds it.
void Describe(const std::vector<Sprite>& sprites, std::string& scene, std::string& script) {
  for (const Sprite& s : sprites) {
    const std::string place = " x=" + std::to_string(s.x) + " y=" + std::to_string(s.y) +
                              " z=" + std::to_string(s.z) + " rate=" + std::to_string(s.rate) +
                              " method=" + std::to_string(s.method);
    std::vector<int32_t> numbers;
    if (!s.text.empty()) {
      const Sprite::Style& t = s.style;
      std::ostringstream style;
      style << "style type=" << t.type << " size=" << t.size << " color=" << t.r << ',' << t.g
            << ',' << t.b << " bold=" << t.bold << " edge=" << t.edge << " edgecolor=" << t.er
            << ',' << t.eg << ',' << t.eb << "\n";
      scene += style.str() + "sprite " + std::to_string(s.number) + " text=\"" + s.text + "\"" +
               place + "\n";
      script += "    " + Int(t.type) + "\n    CALLHLL FennoSpriteEngine, SP_SetTextSpriteType\n";
      script += "    " + Int(t.size) + "\n    CALLHLL FennoSpriteEngine, SP_SetTextSpriteSize\n";
      script += "    " + Int(t.r) + "\n    " + Int(t.g) + "\n    " + Int(t.b) +
                "\n    CALLHLL FennoSpriteEngine, SP_SetTextSpriteColor\n";
      script +=
          "    " + Float(t.bold) + "\n    CALLHLL FennoSpriteEngine, SP_SetTextSpriteBoldWeight\n";
      script +=
          "    " + Float(t.edge) + "\n    CALLHLL FennoSpriteEngine, SP_SetTextSpriteEdgeWeight\n";
      script += "    " + Int(t.er) + "\n    " + Int(t.eg) + "\n    " + Int(t.eb) +
                "\n    CALLHLL FennoSpriteEngine, SP_SetTextSpriteEdgeColor\n";
      int32_t x = s.x;
      int32_t number = s.number;
      for (const auto& [character, cell] : Characters(s.text, t.size)) {
        script += Call("SP_SetTextSprite", {Int(number), Text(character)});
        script += Call("SP_SetPos", {Int(number), Int(x), Int(s.y)});
        numbers.push_back(number++);
        x += cell;
      }
    } else if (!s.image.empty()) {
      scene += "sprite " + std::to_string(s.number) + " image=" + s.image + place + "\n";
      script += Call("SP_SetCGFromFile", {Int(s.number), Text(s.image)});
      script += Call("SP_SetPos", {Int(s.number), Int(s.x), Int(s.y)});
      numbers.push_back(s.number);
    } else {
      std::string fill;
      std::vector<std::string> args = {Int(s.number)};
      for (int32_t v : s.fill) {
        fill += (fill.empty() ? "" : ",") + std::to_string(v);
        args.push_back(Int(v));
      }
      scene += "sprite " + std::to_string(s.number) + " fill=" + fill + place + "\n";
      script += Call("SP_Create", args);
      script += Call("SP_SetPos", {Int(s.number), Int(s.x), Int(s.y)});
      numbers.push_back(s.number);
    }
    for (int32_t n : numbers) {
      script += Call("SP_SetZ", {Int(n), Int(s.z)});
      script += Call("SP_SetBlendRate", {Int(n), Int(s.rate)});
      script += Call("SP_SetDrawMethod", {Int(n), Int(s.method)});
    }
  }
}

// Scene A: a backdrop, the picture, fills in draw methods 0 to 3 over both, a line
// in IPA Gothic with bold and edge, and a line in the bitmap font. The software
// arithmetic loses up to 1 in each 8-bit product (255 x 255 gives 254) where the
// device rounds, so stacked products drift apart: for the device every layer is one
// product over the backdrop (full rates, opaque fills beside the picture).
std::vector<Sprite> SceneA(bool forDevice) {
  const Sprite::Style gothic{0, 16, 250, 240, 40, 0.5f, 1.5f, 20, 40, 200};
  const Sprite::Style bitmap{256, 16, 200, 255, 220, 0.0f, 1.0f, 90, 0, 60};
  std::vector<Sprite> a = {
      {1, {96, 64, 30, 60, 90, 255}, "", "", 0, 0, 0, 255, 0},
      {2, {}, "picture.png", "", 8, 4, 1, 255, 0},
      {10, {20, 24, 250, 80, 40, 160}, "", "", 2, 12, 2, 200, 0},
      {11, {20, 24, 40, 120, 250, 255}, "", "", 24, 12, 2, 160, 1},
      {12, {20, 24, 250, 220, 90, 200}, "", "", 46, 12, 2, 255, 2},
      {13, {20, 24, 60, 250, 120, 120}, "", "", 68, 12, 2, 180, 3},
      {20, {}, "", "ゾルナ", 4, 44, 3, 255, 0, gothic},
      {40, {}, "", "Fnl:1", 52, 44, 3, 230, 0, bitmap},
  };
  if (forDevice) {
    for (Sprite& s : a) {
      s.rate = 255;
      if (!s.fill.empty()) s.fill[5] = 255;
      if (s.number >= 10 && s.number <= 13) s.y = 20;
    }
  }
  return a;
}

// Scene B: the same sprites rearranged, one deleted, the backdrop recoloured.
std::vector<Sprite> SceneB(bool forDevice) {
  std::vector<Sprite> b = SceneA(forDevice);
  b[0].fill = {96, 64, 120, 20, 40, 255};
  b[1].x = 40;
  b[1].y = 24;
  b[2].z = 4;
  b[4].x = 4;
  b[4].y = 2;
  b.erase(b.begin() + 5);
  return b;
}

std::string SceneText(const std::vector<Sprite>& sprites) {
  std::string scene = "target " + std::to_string(kViewWidth) + " " + std::to_string(kViewHeight) +
                      "\nfont codeFont.fnl\n";
  std::string script;
  Describe(sprites, scene, script);
  return scene;
}

std::string ScriptText(const std::vector<Sprite>& sprites) {
  std::string scene;
  std::string script;
  Describe(sprites, scene, script);
  return script;
}

// Writes a 24 x 16 RGBA picture whose alpha runs across it.
bool WritePicture(const fs::path& path) {
  constexpr int32_t kW = 24;
  constexpr int32_t kH = 16;
  std::vector<uint8_t> rgba(kW * kH * 4);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      uint8_t* p = &rgba[(y * kW + x) * 4];
      p[0] = static_cast<uint8_t>(x * 10);
      p[1] = static_cast<uint8_t>(255 - y * 15);
      p[2] = static_cast<uint8_t>((x + y) * 6);
      p[3] = static_cast<uint8_t>(x < 4 ? 255 : x * 10);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kW;
  image.height = kH;
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

class SpriteFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WritePicture(game_.path() / "picture.png"));
    game_.Write("ZornaStart.ini",
                "GameName = \"Sprite Frames\"\r\nCodeName = \"code.tvb\"\r\n"
                "ViewWidth = " +
                    std::to_string(kViewWidth) + "\r\nViewHeight = " + std::to_string(kViewHeight) +
                    "\r\n");
    const fs::path font = ZORNA_SPRITE_FRAME_FONT;
    ASSERT_FALSE(font.empty()) << "no IPA Gothic font file";
    fs::copy_file(font, game_.path() / "codeFont.fnl");
  }

  // Runs a program in the game folder with the test's own home; the exit code.
  int Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& extraEnv = {}) {
    return clitest::SpawnHeadless(program, args, game_.path(), home_.path(), extraEnv, err_);
  }

  // The frame the game shows last: in view `mode`, `body` runs and the frame it
  // drew is shown. Mode 1 without a device skips the test.
  Picture RunGame(int32_t mode, const std::string& name, const std::string& body) {
    std::ostringstream code;
    code << kDeclarations << "    PUSH " << mode
         << "\n    CALLHLL FennoSpriteEngine, VIEW_SetMode\n    IFNZ drawn\n"
         << "    S_PUSH \"" << kNoMode << "\"\n    CALLSYS system.MsgBox\n"
         << "    S_POP\n    PUSH 0\n    CALLSYS system.Exit\ndrawn:\n"
         << body << "    CALLHLL SystemService, UpdateView\n"
         << "    POP\n    PUSH 0\n    CALLSYS system.Exit\n    RETURN\n";
    Picture frame;
    EXPECT_EQ(clitest::AssembleInto(game_.path() / "code.tvb", code.str()), "") << name;
    const fs::path dump = home_.path() / (name + ".png");
    fs::remove(home_.path() / "transcript");
    EXPECT_EQ(Spawn(kRun, {}, {"ZORNA_FRAME_DUMP=" + dump.string()}), 0) << err_;
    std::ifstream in(home_.path() / "transcript");
    std::ostringstream transcript;
    transcript << in.rdbuf();
    noMode_ = transcript.str().find(kNoMode) != std::string::npos;
    if (!noMode_) {
      EXPECT_TRUE(ReadPng(dump, frame)) << name << ": no frame shown; " << err_;
    }
    return frame;
  }

  void ExpectSceneFrame(int32_t mode, int tolerance);
  void ExpectTransition(int32_t mode, int tolerance);

  Picture Render(const std::string& name, const std::vector<Sprite>& sprites) {
    const fs::path scene = game_.Write(name + ".scene", SceneText(sprites));
    const fs::path out = home_.path() / (name + "-render.png");
    Picture picture;
    EXPECT_EQ(Spawn(kTool, {"sprite", "render", scene.string(), "-o", out.string()}), 0) << err_;
    EXPECT_TRUE(ReadPng(out, picture)) << name;
    return picture;
  }

  testsupport::TempFolder game_;
  testsupport::TempFolder home_;
  std::string err_;
  bool noMode_ = false;  // the last game could not switch its view mode
};

constexpr char kDraw[] = "    CALLHLL FennoSpriteEngine, Update\n    POP\n";

// Within `tolerance` per channel, with the first difference named.
void ExpectClose(const Picture& a, const Picture& b, int tolerance, const char* what) {
  ASSERT_EQ(a.width, b.width) << what;
  ASSERT_EQ(a.height, b.height) << what;
  for (size_t at = 0; at < a.bgr.size(); ++at) {
    ASSERT_LE(std::abs(a.bgr[at] - b.bgr[at]), tolerance)
        << what << ": pixel (" << (at / 3) % a.width << ", " << (at / 3) / a.width << "), channel "
        << at % 3 << ": " << int{a.bgr[at]} << " against " << int{b.bgr[at]};
  }
}

// Scene A drawn in `mode` is the renderer's picture: exactly in software, within
// the device's rounding otherwise.
void SpriteFrameTest::ExpectSceneFrame(int32_t mode, int tolerance) {
  const Picture rendered = Render("a", SceneA(mode == 1));
  const Picture frame = RunGame(mode, "a", ScriptText(SceneA(mode == 1)) + kDraw);
  if (noMode_) GTEST_SKIP() << "view mode " << mode << " is not available here";
  ExpectClose(frame, rendered, tolerance, "scene A");
  // No blank frame: the backdrop and the additive fill differ.
  EXPECT_NE(frame.Channel(2, 2, 0), frame.Channel(30, 30, 0));
}

// Scene A drawn and kept, scene B built over it (sprite 13 deleted), then
// transition 1 from A to B: halfway the frame is neither, after TRANS_End it is B.
void SpriteFrameTest::ExpectTransition(int32_t mode, int tolerance) {
  const Picture a = Render("a", SceneA(mode == 1));
  const Picture b = Render("b", SceneB(mode == 1));
  const std::string toB = ScriptText(SceneA(mode == 1)) + kDraw +
                          "    CALLHLL FennoSpriteEngine, KeepPreviousView\n    POP\n" +
                          Call("SP_Delete", {Int(13)}) + ScriptText(SceneB(mode == 1)) +
                          Call("TRANS_Begin", {Int(1)});
  const std::string half = Call("TRANS_Update", {Float(0.5f)});
  const Picture mid = RunGame(mode, "mid", toB + half);
  if (noMode_) GTEST_SKIP() << "view mode " << mode << " is not available here";
  const Picture end = RunGame(mode, "end", toB + half + Call("TRANS_End", {}));
  ASSERT_EQ(mid.bgr.size(), a.bgr.size());
  int farFromA = 0;
  int farFromB = 0;
  for (size_t at = 0; at < mid.bgr.size(); ++at) {
    farFromA = std::max(farFromA, std::abs(mid.bgr[at] - a.bgr[at]));
    farFromB = std::max(farFromB, std::abs(mid.bgr[at] - b.bgr[at]));
  }
  EXPECT_GT(farFromA, 2 * tolerance + 8);
  EXPECT_GT(farFromB, 2 * tolerance + 8);
  ExpectClose(end, b, tolerance, "after TRANS_End");
}

TEST_F(SpriteFrameTest, TheSoftwareFrameIsTheSpriteRenderersPicture) {
  ExpectSceneFrame(0, 0);
}

TEST_F(SpriteFrameTest, ASoftwareTransitionBlendsThePreviousViewIntoTheNewOne) {
  ExpectTransition(0, 0);
}

// DrawGraph draws into the surface the engine keeps behind a sprite number: the
// frame is the plain sprite's, with the fill and the clipped, clamped line in it
// (an opaque sprite shows each channel v as v x 255 >> 8).
TEST_F(SpriteFrameTest, DrawGraphDrawsIntoTheSpritesOfTheEngine) {
  const std::vector<Sprite> base = {
      {1, {96, 64, 0, 0, 0, 255}, "", "", 0, 0, 0, 255, 0},
      {5, {40, 20, 200, 100, 50, 255}, "", "", 30, 20, 1, 255, 0},
  };
  const std::string draw =
      PushAll({5, 10, 5, 12, 8, 10, 220, 90}) + "    CALLHLL DrawGraph, Fill\n" +
      PushAll({5, -10, 19, 60, 19, 300, -4, 30}) + "    CALLHLL DrawGraph, DrawLine\n";
  const Picture frame = RunGame(0, "drawgraph", ScriptText(base) + draw + kDraw);
  Picture wanted = Render("drawgraph", base);
  auto paint = [&](int32_t x0, int32_t y0, int32_t w, int32_t h, std::vector<int> rgb) {
    for (int32_t y = y0; y < y0 + h; ++y) {
      for (int32_t x = x0; x < x0 + w; ++x) {
        for (int c = 0; c < 3; ++c)
          wanted.bgr[(static_cast<size_t>(y) * kViewWidth + x) * 3 + c] =
              static_cast<uint8_t>(rgb[2 - c] * 255 >> 8);
      }
    }
  };
  ASSERT_EQ(wanted.width, kViewWidth);
  paint(40, 25, 12, 8, {10, 220, 90});
  paint(30, 39, 40, 1, {255, 0, 30});
  ExpectClose(frame, wanted, 0, "drawn into sprite 5");
}

TEST_F(SpriteFrameTest, TheDeviceFrameIsTheSpriteRenderersPictureWithinItsRounding) {
  ExpectSceneFrame(1, 2);
}

TEST_F(SpriteFrameTest, ADeviceTransitionBlendsThePreviousViewIntoTheNewOne) {
  ExpectTransition(1, 2);
}

// A settings screen in view mode 1: the game changes the v-sync or the anti-aliasing
// option (each change rebuilds the device) and waits in an UpdateView loop without
// building a frame. The frame it shows after 1, 2 and 5 presents is scene A as it was
// drawn before the change, and so again once the option is changed back.
TEST_F(SpriteFrameTest, PresentsAfterAnOptionChangeShowTheLastBuiltFrame) {
  const std::string built = ScriptText(SceneA(true)) + kDraw;
  const Picture before = RunGame(1, "before", built);
  if (noMode_) GTEST_SKIP() << "view mode 1 is not available here";
  const std::string present = "    CALLHLL SystemService, UpdateView\n    POP\n";
  const auto set = [](const char* function, int32_t value) {
    return "    " + Int(value) + "\n    CALLHLL SystemService, " + function + "\n    POP\n";
  };
  struct Option {
    const char* name;
    const char* function;
    int32_t value;
  };
  for (const Option& option : {Option{"v-sync", "SetWaitVSyncMode", 1},
                               Option{"anti-aliasing", "SetAntiAliasingMode", 2}}) {
    for (const bool back : {false, true}) {
      for (const int presents : {1, 2, 5}) {
        const std::string name = std::string(option.name) + (back ? " and back, " : ", ") +
                                 std::to_string(presents) + " presents";
        SCOPED_TRACE(name);
        // The run's own last UpdateView is the last of them.
        std::string waits;
        for (int n = 1; n < presents; ++n) waits += present;
        std::string body = built + present + set(option.function, option.value);
        body += back ? waits + present + set(option.function, 0) + waits : waits;
        ExpectClose(RunGame(1, "option", body), before, 0, name.c_str());
      }
    }
  }
}

}  // namespace
}  // namespace sprite_frame_test
