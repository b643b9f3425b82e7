// "HarroEngine" as a game reaches it: a code image declaring all 299 functions (the
// list's own declarations), run by zornarun --headless. The script places a camera,
// sets viewport and projection and asks for the pixels of world points; it strings
// its answers together into one message box, read back from the transcript and
// compared with the pixels computed here on their own. A misspelt declaration, or one
// differing only in case, stops the load with the binder's message.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/engine3d/script/harro_script_support.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"

namespace harrotest {
namespace harro_engine_run_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;

// Every declaration of the list, with `from` renamed `to` when given.
std::string Declarations(const std::vector<std::pair<std::string, std::string>>& renames = {}) {
  std::string text = ".library HarroEngine\n";
  for (const Declaration& d : ReadDeclarations()) {
    std::string name = d.name;
    for (const auto& [from, to] : renames)
      if (name == from) name = to;
    text += ".libfunc " + name + " " + d.text + "\n";
  }
  return text;
}

std::string I(int32_t value) {
  return "    PUSH " + std::to_string(value) + "\n";
}
std::string Fl(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "    F_PUSH %.9g\n", value);
  return text;
}
std::string Global(const std::string& name) {
  return "    PUSH_GLOBALPAGE\n    PUSH global:" + name + "\n";
}
std::string Call(const std::string& function, const std::string& args = "") {
  return args + "    CALLHLL HarroEngine " + function + "\n";
}
// Code that leaves an int or a bool: its decimal text and a blank join the answer.
std::string Show(const std::string& code) {
  return code + "    I_STRING\n    S_ADD\n    S_PUSH \" \"\n    S_ADD\n";
}
std::string ShowGlobal(const std::string& name) {
  return Show(Global(name) + "    REF\n");
}

std::string Program(const std::string& declarations, const std::string& body) {
  return ".main main\n.global int px\n.global int py\n" + declarations +
         ".func main void\n    S_PUSH \"\"\n" + body +
         "    CALLSYS system.MsgBox\n    S_POP\n    PUSH 0\n    CALLSYS system.Exit\n    RETURN\n";
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Vec {
  double x, y, z;
};

// The pixel of a world point under the camera and projection below, in doubles:
// the view turns the heading about Y, then the pitch about X; the field of view is
// the horizontal one. The fractions tell how far the point lies from a pixel edge.
struct Pixel {
  bool shown;
  int32_t x, y;
  double xFraction, yFraction;
};

constexpr Vec kCamera{1.5, 2.0, -12.0};
constexpr double kHeading = 20.0, kPitch = 10.0;
constexpr int32_t kWidth = 640, kHeight = 480;
constexpr double kNear = 1.0, kFar = 100.0, kFov = 60.0;

Pixel Expected(const Vec& point) {
  const double rad = 3.141592653589793 / 180.0;
  const double h = kHeading * rad, p = kPitch * rad;
  const Vec d{point.x - kCamera.x, point.y - kCamera.y, point.z - kCamera.z};
  const Vec r{d.x * std::cos(h) + d.z * std::sin(h), d.y, -d.x * std::sin(h) + d.z * std::cos(h)};
  const Vec v{r.x, r.y * std::cos(p) - r.z * std::sin(p), r.y * std::sin(p) + r.z * std::cos(p)};
  const double t = std::tan(kFov * 0.5 * rad);
  if (v.z < kNear || v.z > kFar) return {false, 0, 0, 0, 0};
  const double qx = v.x / (t * v.z);
  const double qy = v.y * kWidth / (kHeight * t * v.z);
  if (qx < -1 || qx >= 1 || qy < -1 || qy >= 1) return {false, 0, 0, 0, 0};
  const double sx = (qx * 0.5 + 0.5) * kWidth, sy = (0.5 - qy * 0.5) * kHeight;
  return {true, static_cast<int32_t>(sx), static_cast<int32_t>(sy), sx - std::floor(sx),
          sy - std::floor(sy)};
}

class HarroEngineRunTest : public ::testing::Test {
 protected:
  std::string RunGame(const std::string& program) {
    std::vector<uint8_t> image;
    std::string errors;
    EXPECT_TRUE(tools::AssembleFile(program, tools::AssembleOptions{}, image, errors)) << errors;
    game_.Write("code.tvb", std::string(image.begin(), image.end()));
    game_.Write("ZornaStart.ini", "GameName = \"Harro\"\r\nCodeName = \"code.tvb\"\r\n");
    const fs::path transcript = logs_.path() / "transcript";
    clitest::RunHeadless(kRun, game_.path(), logs_.path() / ("home" + std::to_string(++runs_)),
                         transcript);
    return ReadAll(transcript);
  }

  testsupport::TempFolder game_;
  testsupport::TempFolder logs_;
  int runs_ = 0;
};

TEST_F(HarroEngineRunTest, AGamePlacesTheCameraAndFindsThePixelsOfWorldPoints) {
  const std::vector<Vec> points = {{0.0, 0.0, 0.0},   {2.0, 3.5, 5.0},  {-4.0, -1.0, 20.0},
                                   {10.0, 6.0, 40.0}, {1.0, 1.0, 80.0}, {-30.0, 0.0, 10.0},
                                   {1.5, 2.0, 200.0}, kCamera};
  std::string body;
  body += Show(Call("CreatePlugin"));
  body += Show(Call("SetCameraPos", I(0) + Fl(kCamera.x) + Fl(kCamera.y) + Fl(kCamera.z)));
  body += Show(Call("SetCameraAngle", I(0) + Fl(kHeading)));
  body += Show(Call("SetCameraAngleP", I(0) + Fl(kPitch)));
  body += Show(Call("SetViewport", I(0) + I(16) + I(8) + I(kWidth) + I(kHeight)));
  body += Show(Call("SetProjection",
                    I(0) + Fl(kWidth + 0.9) + Fl(kHeight + 0.2) + Fl(kNear) + Fl(kFar) + Fl(kFov)));
  std::string expected = "0 1 1 1 1 1 ";
  int32_t lastX = 0, lastY = 0;
  for (const Vec& point : points) {
    body += Show(Call("TransformPosToViewPos", I(0) + Fl(point.x) + Fl(point.y) + Fl(point.z) +
                                                   Global("px") + Global("py")));
    body += ShowGlobal("px") + ShowGlobal("py");
    const Pixel pixel = Expected(point);
    if (pixel.shown) {
      // Far from a pixel's edge, so single precision lands on the same pixel.
      EXPECT_GT(
          std::min({pixel.xFraction, 1 - pixel.xFraction, pixel.yFraction, 1 - pixel.yFraction}),
          0.01)
          << point.x << " " << point.y << " " << point.z;
      lastX = pixel.x;
      lastY = pixel.y;
    }
    // A point not shown leaves the variables as they were.
    expected += std::string(pixel.shown ? "1 " : "0 ") + std::to_string(lastX) + " " +
                std::to_string(lastY) + " ";
  }
  ASSERT_FALSE(Expected(kCamera).shown);
  ASSERT_FALSE(Expected(points[5]).shown);
  ASSERT_TRUE(Expected(points[4]).shown);

  const std::string transcript = RunGame(Program(Declarations(), body));
  EXPECT_NE(transcript.find(expected), std::string::npos) << expected << "\n" << transcript;
}

// GetHistogram renders the view into a target of the viewport's size, cleared to
// black, and counts blue, green and red of every pixel: 3 counts a pixel, all at
// level 0 with nothing in the scene. Without a renderer (render mode 0) the array is
// still made anew, its counts 0, and the answer false.
TEST_F(HarroEngineRunTest, GetHistogramCountsThreeLevelsOfEveryPixelOfTheView) {
  const std::string size = Global("counts") + "    PUSH 1\n    A_NUMOF\n";
  const std::string sum = size + "    CALLFUNC Sum\n";
  std::string body;
  body += Show(Call("CreatePlugin"));
  body += Show(Call("SetRenderMode", I(0) + I(2)));
  for (const auto& [width, height] : {std::pair{2, 1}, std::pair{4, 4}}) {
    body += Show(Call("SetViewport", I(0) + I(0) + I(0) + I(width) + I(height)));
    body += Show(Call("GetHistogram", I(0) + Global("counts") + "    REF\n"));
    body += Show(size) + Show(sum) + Show(Global("counts") + "    REF\n    PUSH 0\n    REF\n");
  }
  body += Show(Call("SetRenderMode", I(0) + I(0)));
  body += Show(Call("GetHistogram", I(0) + Global("counts") + "    REF\n"));
  body += Show(size) + Show(sum);
  // Sums the first n counts.
  const std::string sumFunction =
      ".func Sum int\n.arg int n\n.local int i\n.local int total\nsumLoop:\n"
      "    SH_LOCALREF i\n    SH_LOCALREF n\n    LT\n    IFZ sumDone\n"
      "    PUSH_LOCALPAGE\n    PUSH local:total\n" +
      Global("counts") +
      "    REF\n    SH_LOCALREF i\n    REF\n    PLUSA\n    POP\n    SH_LOCALINC i\n"
      "    JUMP sumLoop\nsumDone:\n    SH_LOCALREF total\n    RETURN\n";
  std::string program = Program(Declarations(), body) + sumFunction;
  program.insert(program.find('\n') + 1, ".global array@int counts\n");
  const std::string transcript = RunGame(program);
  EXPECT_NE(transcript.find("0 1 1 1 256 6 6 1 1 256 48 48 1 0 256 0 "), std::string::npos)
      << transcript;
}

TEST_F(HarroEngineRunTest, AMisspeltOrMiscasedNameStopsTheLoad) {
  const std::string body = Show(Call("CreatePlugin"));
  const std::string transcript = RunGame(Program(
      Declarations({{"SetCameraPos", "SetCameraPoss"}, {"GetFogNear", "getFogNear"}}), body));
  EXPECT_NE(transcript.find("以下のHLL関数アドレス取得に失敗しました"), std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("HarroEngine.SetCameraPoss()"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("HarroEngine.getFogNear()"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("0 "), std::string::npos) << "the script never ran";
}

}  // namespace
}  // namespace harro_engine_run_test
}  // namespace harrotest
