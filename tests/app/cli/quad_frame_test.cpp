// Sprites drawn through four free corners in a software frame: `zorna-tool sprite
// render` of a scene of such sprites, and an assembled game that places the same
// sprites through "FennoSpriteEngine" under zornarun --headless (ZORNA_FRAME_DUMP),
// both give the frame that the plain quad model draws from the same records on
// black. Corners that are not finite, a w of 0 and a sprite without pixels draw
// nothing wrong and stop nothing.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/sprite/quad/quad_reference.h"
#include "tests/sprite/quad/quad_test_support.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"

namespace quad_frame_test {
namespace {

namespace fs = std::filesystem;

using quadtest::GuardedSurface;
using testsupport::Picture;

constexpr char kRun[] = ZORNARUN;
constexpr char kTool[] = ZORNA_TOOL;
constexpr int32_t kW = 800;
constexpr int32_t kH = 600;

// Two pictures: "plain.png" without alpha, "alpha.png" with an alpha that runs
// from 0 to 255 across it.
struct Texture {
  const char* file;
  int32_t w, h;
  bool alpha;
};
constexpr Texture kPlain{"plain.png", 40, 30, false};
constexpr Texture kAlpha{"alpha.png", 32, 24, true};

// B, G, R, A of texel (x, y): sharp steps, so a texel taken from the wrong place shows.
uint32_t TexelOf(const Texture& t, int32_t x, int32_t y) {
  const uint32_t r = static_cast<uint32_t>(x * 6 + 10) & 255;
  const uint32_t g = static_cast<uint32_t>(y * 8 + 20) & 255;
  const uint32_t b = static_cast<uint32_t>((x ^ y) * 9) & 255;
  const uint32_t a = t.alpha ? static_cast<uint32_t>(std::min(255, x * 9)) : 255;
  return b | g << 8 | r << 16 | a << 24;
}

bool WriteTexture(const fs::path& folder, const Texture& t) {
  std::vector<uint8_t> rgba;
  for (int32_t y = 0; y < t.h; ++y) {
    for (int32_t x = 0; x < t.w; ++x) {
      const uint32_t p = TexelOf(t, x, y);
      rgba.insert(rgba.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                               static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 24)});
      if (!t.alpha) rgba.pop_back();
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(t.w);
  image.height = static_cast<png_uint_32>(t.h);
  image.format = t.alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, (folder / t.file).c_str(), 0, rgba.data(), 0, nullptr) !=
         0;
}

// One transformed sprite: its picture (none for a sprite without pixels), Z, rate,
// colours (R, G, B and R, G, B, A) and the 24 corner values.
struct Quad {
  int32_t number;
  const Texture* texture;
  int32_t z, rate;
  int32_t mul[3], add[4];
  float corners[24];
};

// A w x h box around (cx, cy) turned by `angle`, mapping the whole picture.
void Box(Quad& q, float cx, float cy, float w, float h, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  const float dx[4] = {-w / 2, w / 2, -w / 2, w / 2}, dy[4] = {-h / 2, -h / 2, h / 2, h / 2};
  const float u[4] = {0, 1, 0, 1}, v[4] = {0, 0, 1, 1};
  for (int k = 0; k < 4; ++k) {
    float* p = q.corners + 6 * k;
    p[0] = cx + dx[k] * c - dy[k] * s;
    p[1] = cy + dx[k] * s + dy[k] * c;
    p[2] = 0;
    p[3] = 1;
    p[4] = u[k] * static_cast<float>(q.texture->w);
    p[5] = v[k] * static_cast<float>(q.texture->h);
  }
}

// A card leaning back: the top edge far (narrow, w 2, z 0.5), the bottom near.
void Card(Quad& q, float left, float top, float width, float height) {
  Box(q, left + width / 2, top + height / 2, width, height, 0);
  for (int k = 0; k < 2; ++k) {
    float* p = q.corners + 6 * k;
    p[0] += (k == 0 ? 1 : -1) * width / 5;
    p[2] = 0.5f;
    p[3] = 2;
  }
}

Quad Sprite(int32_t number, const Texture* texture, int32_t z, int32_t rate) {
  return {number, texture, z, rate, {255, 255, 255}, {0, 0, 0, 0}, {}};
}

// Rotated, bilinear and scaled, translucent, with and without alpha, modulated,
// perspective, in mixed Z (the numbers do not follow the Z order).
std::vector<Quad> MainScene() {
  std::vector<Quad> quads;
  Quad back = Sprite(7, &kPlain, 0, 255);
  Box(back, 400, 300, 640, 480, 0);
  quads.push_back(back);
  Quad turned = Sprite(1, &kPlain, 3, 255);
  Box(turned, 260, 220, 190, 130, 0.52f);
  quads.push_back(turned);
  Quad over = Sprite(2, &kPlain, 5, 150);
  Box(over, 300, 250, 240, 160, -0.35f);
  over.mul[0] = 200;
  over.add[2] = 30;
  quads.push_back(over);
  Quad card = Sprite(3, &kAlpha, 4, 255);
  Card(card, 430, 90, 300, 220);
  quads.push_back(card);
  Quad tinted = Sprite(4, &kAlpha, 6, 190);
  Card(tinted, 120, 360, 260, 200);
  tinted.mul[1] = 120;
  tinted.add[3] = 40;
  quads.push_back(tinted);
  Quad small = Sprite(5, &kAlpha, 1, 255);
  Box(small, 640, 470, 24.5f, 13.25f, 2.6f);
  quads.push_back(small);
  Quad edge = Sprite(6, &kPlain, 2, 90);
  Box(edge, 790, 10, 120, 90, 0.8f);  // past the right and top edges
  quads.push_back(edge);
  return quads;
}

std::string Number(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

std::string SceneText(const std::vector<Quad>& quads) {
  std::string scene = "target " + std::to_string(kW) + " " + std::to_string(kH) + "\n";
  for (const Quad& q : quads) {
    if (q.texture == nullptr) continue;  // the tool makes no surface without pixels
    scene += "sprite " + std::to_string(q.number) + " image=" + q.texture->file +
             " z=" + std::to_string(q.z) + " rate=" + std::to_string(q.rate) +
             " mul=" + std::to_string(q.mul[0]) + "," + std::to_string(q.mul[1]) + "," +
             std::to_string(q.mul[2]) + " add=" + std::to_string(q.add[0]) + "," +
             std::to_string(q.add[1]) + "," + std::to_string(q.add[2]) + "," +
             std::to_string(q.add[3]) + " corners=";
    for (int i = 0; i < 24; ++i) scene += (i ? "," : "") + Number(q.corners[i]);
    scene += "\n";
  }
  return scene;
}

std::string Push(int32_t v) {
  return "    PUSH " + std::to_string(v) + "\n";
}
std::string Call(const std::string& function) {
  return "    CALLHLL FennoSpriteEngine, " + function + "\n    POP\n";
}

std::string ScriptText(const std::vector<Quad>& quads) {
  std::string code = R"(.main main
.library FennoSpriteEngine
.libfunc Update bool ()
.libfunc SP_SetCGFromFile bool (int, string)
.libfunc SP_Create bool (int, int, int, int, int, int, int)
.libfunc SP_SetZ bool (int, int)
.libfunc SP_SetBlendRate bool (int, int)
.libfunc SP_SetMultipleColor bool (int, int, int, int)
.libfunc SP_SetAddColor bool (int, int, int, int, int)
.libfunc SP_SetSpriteTransformMode bool (int, int)
.libfunc SP_SetSpriteTransformPos bool (int, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float)
.libfunc VIEW_SetMode bool (int)
.library SystemService
.libfunc UpdateView bool ()
.func main void
)";
  code += Push(0) + Call("VIEW_SetMode");
  for (const Quad& q : quads) {
    const std::string n = Push(q.number);
    if (q.texture != nullptr) {
      code += n + "    S_PUSH \"" + q.texture->file + "\"\n" + Call("SP_SetCGFromFile");
    }
    code += n + Push(q.z) + Call("SP_SetZ");
    code += n + Push(q.rate) + Call("SP_SetBlendRate");
    code += n + Push(q.mul[0]) + Push(q.mul[1]) + Push(q.mul[2]) + Call("SP_SetMultipleColor");
    code += n + Push(q.add[0]) + Push(q.add[1]) + Push(q.add[2]) + Push(q.add[3]) +
            Call("SP_SetAddColor");
    code += n;
    for (float v : q.corners) code += "    F_PUSH " + Number(v) + "\n";
    code += Call("SP_SetSpriteTransformPos");
    code += n + Push(1) + Call("SP_SetSpriteTransformMode");
  }
  code += Call("Update") + "    CALLHLL SystemService, UpdateView\n    POP\n";
  return code + "    PUSH 0\n    CALLSYS system.Exit\n    RETURN\n";
}

// The key as the dispatcher forms it from the record (filter type 1, as a new
// sprite has it; no view offset).
int32_t KeyOf(const Quad& q, bool sse2) {
  const float* c = q.corners;
  auto x = [&](int k) { return std::trunc(static_cast<double>(c[6 * k])); };
  auto y = [&](int k) { return std::trunc(static_cast<double>(c[6 * k + 1])); };
  bool perspective = false;
  for (int k = 1; k < 4; ++k) {
    perspective = perspective || std::fabs(c[2] - c[6 * k + 2]) >= 0.0001f;
  }
  const bool rotated = x(0) != x(2) || x(1) != x(3) || y(0) != y(1) || y(2) != y(3);
  const bool modulated = q.mul[0] != 255 || q.mul[1] != 255 || q.mul[2] != 255 || q.add[0] != 0 ||
                         q.add[1] != 0 || q.add[2] != 0 || q.add[3] != 0;
  return (modulated ? 1 : 0) + 2 + (sse2 ? 4 : 0) + (rotated ? 8 : 0) + (perspective ? 16 : 0) +
         (q.rate < 255 ? 32 : 0) + (q.texture->alpha ? 64 : 0);
}

// The frame the model draws: black, then the sprites in Z order.
Picture ModelFrame(std::vector<Quad> quads, bool sse2) {
  std::stable_sort(quads.begin(), quads.end(), [](const Quad& a, const Quad& b) {
    return a.z != b.z ? a.z < b.z : a.number < b.number;
  });
  GuardedSurface target(kW, kH);
  target.Fill(0xFF000000);
  for (const Quad& q : quads) {
    if (q.texture == nullptr || q.rate <= 0) continue;
    GuardedSurface source(q.texture->w, q.texture->h, q.texture->alpha);
    for (int32_t y = 0; y < q.texture->h; ++y) {
      for (int32_t x = 0; x < q.texture->w; ++x) source.Set(x, y, TexelOf(*q.texture, x, y));
    }
    fenno::QuadInputs in = quadtest::BaseInputs(target, source);
    for (int k = 0; k < 4; ++k) {
      const float* p = q.corners + 6 * k;
      in.corners[k] = {p[0], p[1], p[2], p[3]};
      if (k < 3) {
        in.u[k] = p[4];
        in.v[k] = p[5];
      }
    }
    in.blendRate = q.rate;
    for (int i = 0; i < 3; ++i) in.multiplyColor[i] = q.mul[i];
    for (int i = 0; i < 4; ++i) in.addColor[i] = q.add[i];
    quadref::DrawReferenceQuad(KeyOf(q, sse2), in);
  }
  Picture frame;
  frame.width = kW;
  frame.height = kH;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t p = target.Get(x, y);
      frame.bgr.insert(frame.bgr.end(), {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                                         static_cast<uint8_t>(p >> 16)});
    }
  }
  return frame;
}

// The first differing pixel, or empty.
std::string Difference(const Picture& got, const Picture& want) {
  if (got.width != want.width || got.height != want.height) return "the sizes differ";
  for (size_t at = 0; at < got.bgr.size(); ++at) {
    if (got.bgr[at] == want.bgr[at]) continue;
    return "pixel (" + std::to_string((at / 3) % got.width) + ", " +
           std::to_string((at / 3) / got.width) + ") channel " + std::to_string(at % 3) + ": " +
           std::to_string(got.bgr[at]) + " against " + std::to_string(want.bgr[at]);
  }
  return "";
}

class QuadFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteTexture(game_.path(), kPlain));
    ASSERT_TRUE(WriteTexture(game_.path(), kAlpha));
    game_.Write("ZornaStart.ini",
                "GameName = \"Quad Frames\"\r\nCodeName = \"code.tvb\"\r\nViewWidth = " +
                    std::to_string(kW) + "\r\nViewHeight = " + std::to_string(kH) + "\r\n");
  }

  // Runs a program in the game folder with the test's own home; the exit code.
  int Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& extraEnv = {}) {
    return clitest::SpawnHeadless(program, args, game_.path(), home_.path(), extraEnv, err_);
  }

  Picture Render(const std::string& name, const std::vector<Quad>& quads, bool scalar) {
    const fs::path scene = game_.Write(name + ".scene", SceneText(quads));
    const fs::path out = home_.path() / (name + "-render.png");
    std::vector<std::string> args = {"sprite", "render", scene.string(), "-o", out.string()};
    if (scalar) args.push_back("--scalar");
    Picture picture;
    EXPECT_EQ(Spawn(kTool, args), 0) << err_;
    EXPECT_TRUE(testsupport::ReadPng(out, picture)) << name;
    return picture;
  }

  Picture RunGame(const std::string& name, const std::vector<Quad>& quads) {
    EXPECT_EQ(clitest::AssembleInto(game_.path() / "code.tvb", ScriptText(quads)), "") << name;
    const fs::path dump = home_.path() / (name + ".png");
    EXPECT_EQ(Spawn(kRun, {}, {"ZORNA_FRAME_DUMP=" + dump.string()}), 0) << err_;
    Picture frame;
    EXPECT_TRUE(testsupport::ReadPng(dump, frame)) << name << ": no frame shown; " << err_;
    return frame;
  }

  testsupport::TempFolder game_;
  testsupport::TempFolder home_;
  std::string err_;
};

bool HasSse2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("sse") && __builtin_cpu_supports("sse2");
#else
  return false;
#endif
}

TEST_F(QuadFrameTest, RendererAndGameDrawTheModelsFrame) {
  const std::vector<Quad> quads = MainScene();
  const Picture model = ModelFrame(quads, HasSse2());
  EXPECT_EQ(Difference(Render("main", quads, false), model), "");
  EXPECT_EQ(Difference(Render("main-scalar", quads, true), ModelFrame(quads, false)), "");
  EXPECT_EQ(Difference(RunGame("main", quads), model), "");
  // Not an empty picture: most of the frame is covered.
  int32_t black = 0;
  for (size_t at = 0; at < model.bgr.size(); at += 3) {
    black += model.bgr[at] == 0 && model.bgr[at + 1] == 0 && model.bgr[at + 2] == 0;
  }
  EXPECT_LT(black, kW * kH / 2);
}

// Through the engine's own setters: corners that are not a number or infinite, a w
// of 0 (with and without perspective) and a sprite without pixels (the engine makes
// no surface of 0 x 0: the record has none). The game ends normally and its frame
// is the model's. Corners far past any pixel (3e38, -1e30) are left to the renderer
// as the runtime draws them: the game and the tool agree and nothing stops.
TEST_F(QuadFrameTest, BrokenCornersDrawNothingWrongAndStopNothing) {
  const float nan = std::nanf(""), inf = INFINITY;
  const struct {
    int index;
    float value;
    bool huge;
  } broken[] = {{0, nan, false},   {7, nan, false},  {13, inf, false},
                {18, -inf, false}, {1, 3e38f, true}, {12, -1e30f, true}};
  std::vector<Quad> quads[2];  // without and with the huge corners
  Quad back = Sprite(1, &kPlain, 0, 255);
  Box(back, 400, 300, 700, 500, 0.1f);
  int32_t number = 10;
  for (const auto& b : broken) {
    Quad q = Sprite(number, number % 2 ? &kAlpha : &kPlain, number, number % 3 ? 200 : 255);
    Box(q, 300, 280, 200, 150, 0.3f);
    q.corners[b.index] = b.value;
    quads[b.huge].push_back(q);
    ++number;
  }
  for (const bool perspective : {true, false}) {
    Quad q = Sprite(number++, &kAlpha, 30, 180);
    if (perspective) {
      Card(q, 200, 150, 300, 200);
    } else {
      Box(q, 200, 150, 300, 200, 0.2f);
    }
    q.corners[3] = 0;  // corner 0's w
    quads[0].push_back(q);
  }
  Quad none = Sprite(number, nullptr, 40, 255);
  std::copy(back.corners, back.corners + 24, none.corners);
  quads[0].push_back(none);
  for (int huge = 0; huge < 2; ++huge) {
    quads[huge].push_back(back);
    const std::string name = huge ? "huge" : "broken";
    const Picture frame = RunGame(name, quads[huge]);
    EXPECT_EQ(err_.find("runtime error"), std::string::npos) << err_;
    EXPECT_EQ(err_.find("Sanitizer"), std::string::npos) << err_;
    const Picture rendered = Render(name, quads[huge], false);
    EXPECT_EQ(Difference(frame, rendered), "") << name;
    if (!huge) {
      EXPECT_EQ(Difference(frame, ModelFrame(quads[huge], HasSse2())), "");
    }
  }
}

}  // namespace
}  // namespace quad_frame_test
