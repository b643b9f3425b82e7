// The sample game as a player meets it. On an X server with a window manager, driven
// through xdotool: typed keys never end it, a quick click counts once, no control
// lies over its Japanese line, and its End button ends it cleanly (needs Xvfb,
// openbox and xdotool; skipped without them). Headless: it starts without a line on
// stderr and its frame shows the line exactly as the sprite renderer draws it and,
// where the device draws, the 3D model in its view.
#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "debugger/log_text.h"
#include "platform/gpu/gl_device.h"
#include "platform/text.h"
#include "tests/app/cli/headless_run.h"
#include "tests/app/cli/x_client.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace sample_desktop_test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
// What the tests wait for comes within it, however busy the machine.
constexpr milliseconds kPatience = testsupport::kEventLimit;
// The headless show, every frame of it, under the sanitizers on a machine whose every
// core is busy (over five minutes).
constexpr milliseconds kWholeShow = std::chrono::minutes(30);

constexpr char kRun[] = ZORNARUN;
constexpr char kTool[] = ZORNA_TOOL;
constexpr char kSample[] = ZORNA_SAMPLE;
constexpr char kTitle[] = "Zornarun Sample";

// The sample's Japanese line: its text sprites' style and place (samples/main.zasm).
constexpr char kLine[] = "ゾルナランタイムへようこそ";
constexpr int32_t kLineX = 32, kLineY = 300;
// The label that counts the GUI button's clicks.
constexpr int32_t kCountX = 164, kCountY = 254;
// The 3D view's viewport, the backdrop it draws over and the top row of its sky
// picture (blue, green, red).
constexpr int32_t kViewX = 344, kViewY = 124, kViewW = 144, kViewH = 116;
constexpr uint8_t kBackdrop[3] = {40, 24, 24};
constexpr uint8_t kSkyTop[3] = {170, 90, 40};

struct Rgba {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;
  const uint8_t* At(int32_t x, int32_t y) const {
    return &bgra[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                 4];
  }
};

// A PNG as blue, green, red, alpha; false while it cannot be read (a frame dump is
// replaced as a whole, so a read never sees half of one).
bool ReadBgra(const fs::path& path, Rgba& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;
  out.width = static_cast<int32_t>(image.width);
  out.height = static_cast<int32_t>(image.height);
  out.bgra.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.bgra.data(), 0, nullptr) != 0;
}

using clitest::Child;

// `args` run in `folder` with `env`; standard input and output on /dev/null, standard
// error into `err` when one is named.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const fs::path& folder, const fs::path& err = {}) {
  std::vector<std::string> argStore = args, envStore = env;
  std::vector<char*> argv, envp;
  for (auto& a : argStore) argv.push_back(a.data());
  for (auto& e : envStore) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (::chdir(folder.c_str()) != 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0)
      ::_exit(126);
    if (!err.empty()) {
      const int to = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (to < 0 || ::dup2(to, 2) < 0) ::_exit(126);
    }
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// A home folder of the test's own, the sample's frames dumped into it.
class SampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clitest::MakeHome(home_.path());
    env_ = clitest::HeadlessEnvironment(home_.path(), home_.path() / "transcript");
  }

  fs::path Dump() const { return home_.path() / "frame.png"; }

  // `zorna-tool sprite text` of the text with the options, as a picture.
  Rgba SpriteText(const std::string& text, const std::vector<std::string>& options) {
    const fs::path out = home_.path() / "text.png";
    std::vector<std::string> args = {kTool, "sprite", "text", text};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", out.string()});
    Child tool;
    tool.pid = Spawn(args, env_, home_.path());
    EXPECT_EQ(tool.Ended(kPatience), 0);
    Rgba picture;
    EXPECT_TRUE(ReadBgra(out, picture));
    return picture;
  }
  Rgba LineText() {
    return SpriteText(kLine, {"--size", "32", "--bold", "0.5", "--edge", "2", "--color",
                              "255,255,255", "--edgecolor", "200,40,96", "--step", "34"});
  }

  // Every opaque pixel of `text` equals the frame's at (x, y) + its place, each
  // channel within `within`; false when fewer than `least` are opaque.
  static bool Shows(const Rgba& frame, const Rgba& text, int32_t x, int32_t y, int least,
                    int within = 0) {
    int opaque = 0;
    for (int32_t ty = 0; ty < text.height; ++ty) {
      for (int32_t tx = 0; tx < text.width; ++tx) {
        const uint8_t* t = text.At(tx, ty);
        if (t[3] != 255) continue;
        if (x + tx >= frame.width || y + ty >= frame.height) return false;
        const uint8_t* f = frame.At(x + tx, y + ty);
        for (int c = 0; c < 3; ++c)
          if (std::abs(f[c] - t[c]) > within) return false;
        ++opaque;
      }
    }
    return opaque >= least;
  }

  // Waits up to `wait` for a dumped frame in which `check` holds.
  template <class Check>
  bool SomeFrame(milliseconds wait, Check check) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      Rgba frame;
      if (ReadBgra(Dump(), frame) && check(frame)) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(milliseconds(100));
    }
  }

  testsupport::TempFolder home_;
  std::vector<std::string> env_;
  Child game_;
};

// The same on an X server with openbox, the game driven through xdotool.
class SampleDesktopTest : public SampleTest {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/openbox", X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0)
      GTEST_SKIP() << "no openbox or xdotool here";
    display_ = xclient::StartXvfb(server_.pid);
    if (display_.empty()) GTEST_SKIP() << "no Xvfb here";
    SampleTest::SetUp();
    std::erase_if(env_, [](const std::string& entry) {
      return entry.rfind("ZORNA_HEADLESS=", 0) == 0 || entry.rfind("SDL_", 0) == 0 ||
             entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0;
    });
    // libdbus, loaded by SDL for a display, leaks a buffer of its own.
    for (const std::string& entry :
         {"DISPLAY=" + display_, std::string("SDL_VIDEODRIVER=x11"),
          std::string("SDL_AUDIODRIVER=dummy"), std::string("ASAN_OPTIONS=detect_leaks=0")})
      env_.push_back(entry);
    windowManager_.pid = Spawn({"openbox", "--sm-disable"}, env_, home_.path());
    ASSERT_GT(windowManager_.pid, 0);
  }
  void TearDown() override {
    game_.Stop();
    windowManager_.Stop();
  }

  // xdotool with the test's display ("|" between its arguments); its exit code, or
  // -1 when it has not ended within `wait`.
  int XDo(const std::string& args, milliseconds wait = kPatience) {
    Child child;
    std::vector<std::string> argv = {"xdotool"};
    for (size_t at = 0; at < args.size();) {
      size_t end = args.find('|', at);
      if (end == std::string::npos) end = args.size();
      argv.push_back(args.substr(at, end - at));
      at = end + 1;
    }
    child.pid = Spawn(argv, env_, home_.path());
    return child.Ended(wait);
  }

  // Starts the sample with its frames dumped; false when its window never shows.
  bool StartSample() {
    std::vector<std::string> env = env_;
    env.push_back("ZORNA_FRAME_DUMP=" + Dump().string());
    game_.pid = Spawn({kRun, "--game", kSample}, env, home_.path());
    if (game_.pid <= 0) return false;
    // xdotool's search gives up on an X error when a window it looks at goes away
    // meanwhile (windows come and go while the game starts): search again.
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < end) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      if (XDo(std::string("search|--sync|--onlyvisible|--name|") + kTitle, left) == 0) return true;
      std::this_thread::sleep_for(milliseconds(200));
    }
    return false;
  }
  // The cursor to a view point (the client area shows the view one to one at its
  // default size), a few frames' time, then `xdotool click 1` there: its press and
  // release back to back.
  void ClickAt(int32_t x, int32_t y) {
    EXPECT_EQ(XDo(std::string("search|--onlyvisible|--name|") + kTitle + "|mousemove|--window|%1|" +
                  std::to_string(x) + "|" + std::to_string(y)),
              0);
    // The pointer arrives frames before the press, as a hand's would: a press in the
    // frame the pointer enters is not a click.
    EXPECT_TRUE(clitest::AwaitFrames(Dump(), 5));
    EXPECT_EQ(XDo("click|1"), 0);
  }

  Child server_;  // stopped last, after TearDown stopped the game and the window manager
  Child windowManager_;
  std::string display_;
};

// The window's frames pass through the presentation: their colours may be a step or
// two off the surface's.
constexpr int kPresented = 3;

TEST_F(SampleDesktopTest, TypingClickingAndTheEndButton) {
  ASSERT_TRUE(StartSample()) << "the sample's window never showed";

  // No control lies over the Japanese line.
  const Rgba line = LineText();
  EXPECT_TRUE(SomeFrame(kPatience, [&](const Rgba& frame) {
    return Shows(frame, line, kLineX, kLineY, 2000, kPresented);
  })) << "no frame showed the line whole";

  // Typed into the focused text box, Enter included, keys end nothing.
  ClickAt(60, 345);
  EXPECT_EQ(XDo("type|--delay|30|Hello zorna"), 0);
  EXPECT_EQ(XDo("key|Return|space|Escape"), 0);
  // Frames after the keys, which it has taken by then.
  EXPECT_TRUE(clitest::AwaitFrames(Dump(), 10));
  EXPECT_EQ(game_.Ended(milliseconds(0)), -1) << "the game ended on a typed key";

  // One synthetic click, its press and release back to back, counts once.
  ClickAt(60, 260);
  const Rgba once = SpriteText("GUI clicks: 1", {});
  const auto countsOnce = [&](const Rgba& frame) {
    return Shows(frame, once, kCountX, kCountY, 40, kPresented);
  };
  EXPECT_TRUE(SomeFrame(kPatience, countsOnce)) << "the GUI button missed the click";
  EXPECT_TRUE(clitest::AwaitFrames(Dump(), 10));
  EXPECT_TRUE(SomeFrame(milliseconds(0), countsOnce)) << "the GUI button counted on";

  ClickAt(600, 20);
  EXPECT_EQ(game_.Ended(kPatience), 0) << "the End button did not end the game";
}

// Where a point of the sample's 3D scene lands in its view, given in the camera's
// frame (right, up, back along the view's heading; the camera is 6.5 metres from the
// column's axis, 3.38 up, pitched 12 degrees down, 45 degrees across 144 pixels):
// the scene and its light turn with the camera, so this holds at any heading.
std::pair<int32_t, int32_t> ScenePixel(double right, double up, double along) {
  const double pitch = 12 * 3.14159265358979 / 180;
  const double dy = up - 3.38, dz = along + 6.5;
  const double depth = dz * std::cos(pitch) - dy * std::sin(pitch);
  const double height = dy * std::cos(pitch) + dz * std::sin(pitch);
  const double focal = kViewW / 2 / std::tan(22.5 * 3.14159265358979 / 180);
  return {static_cast<int32_t>(std::lround(kViewW / 2 + right / depth * focal)),
          static_cast<int32_t>(std::lround(kViewH / 2 - height / depth * focal))};
}

// A spark's magenta, alone or blended over the scene.
bool Spark(const uint8_t* p) {
  return p[2] > 160 && p[0] > 130 && p[1] + 60 < p[2] && p[1] + 40 < p[0];
}

// The headless copy, which ends by itself: it starts without a line on stderr (no
// load errors), and its last frame shows the Japanese line exactly as the sprite
// renderer draws it. That frame is drawn by the device where it works (the show
// ends in view mode 1): then the view under the movie shows the column, warm-coloured
// and lit, upright in the middle of the viewport; the sky picture in the top corners
// instead of the backdrop; the ground behind the column's foot darker right of it,
// where the light from behind the camera's left throws the shadow, than left of it;
// and sparks about its foot, none high above it.
TEST_F(SampleTest, TheHeadlessShowStartsQuietlyAndShowsTheLineWholeAndTheModel) {
  std::vector<std::string> env = env_;
  env.push_back("ZORNA_FRAME_DUMP=" + Dump().string());
  game_.pid = Spawn({kRun, "--game", std::string(kSample) + "/headless"}, env, home_.path(),
                    home_.path() / "err.txt");
  ASSERT_EQ(game_.Ended(kWholeShow), 0);
  std::ifstream err(home_.path() / "err.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), {}), "");
  Rgba frame;
  ASSERT_TRUE(ReadBgra(Dump(), frame));
  EXPECT_TRUE(Shows(frame, LineText(), kLineX, kLineY, 2000));

  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context here: no 3D view";
  int warm = 0, top = kViewH, bottom = -1;
  int64_t sumX = 0;
  int lowest = 255, highest = 0;
  for (int32_t y = 0; y < kViewH; ++y) {
    for (int32_t x = 0; x < kViewW; ++x) {
      const uint8_t* p = frame.At(kViewX + x, kViewY + y);
      if (p[2] < 100 || p[2] < p[0] + 60 || p[2] <= p[1]) continue;
      ++warm;
      sumX += x;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      lowest = std::min<int>(lowest, p[2]);
      highest = std::max<int>(highest, p[2]);
    }
  }
  ASSERT_GT(warm, 800) << "the model is missing from its view";
  EXPECT_NEAR(static_cast<double>(sumX) / warm, kViewW / 2, 20);
  EXPECT_GT(bottom - top, kViewH / 2) << "the column stands upright";
  EXPECT_GT(highest - lowest, 60) << "shaded by the light, not flat";
  for (const int32_t x : {0, kViewW - 1}) {
    const uint8_t* sky = frame.At(kViewX + x, kViewY);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sky[c], kSkyTop[c], 3) << "sky at " << x;
    const uint8_t* ground = frame.At(kViewX + x, kViewY + kViewH - 1);
    EXPECT_TRUE(ground[2] > ground[0] + 20 && std::abs(ground[0] - kBackdrop[0]) > 20)
        << "ground at " << x << ": " << int{ground[0]} << " " << int{ground[1]} << " "
        << int{ground[2]};
  }

  // The ground 0.75 to 1.1 metres from the axis, back and to either side: lit on the
  // left, in the lowest segment's shadow on the right, which no sway moves. A few
  // pixels round each point, since sparks drifting in front hide some of them; a
  // cloud of them can hide a whole side (about one run in twelve), and then the
  // shadow is left for another run to judge.
  constexpr double kHidden = -2;
  const auto groundLight = [&](double side) {
    int64_t sum = 0;
    int count = 0, sparks = 0;
    for (double d = 0.75; d <= 1.1; d += 0.05) {
      const auto [x, y] = ScenePixel(side * d * std::sqrt(0.5), 0, d * std::sqrt(0.5));
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
          const uint8_t* p = frame.At(kViewX + x + dx, kViewY + y + dy);
          // A spark's pink, even faint over the shadow: red and blue both above green,
          // where the sky's red is below it.
          sparks += p[2] > p[1] + 20 && p[0] >= p[1] ? 1 : 0;
          if (p[0] >= p[1]) continue;  // a spark in front: flagstones are never bluish
          sum += p[0] + p[1] + p[2];
          ++count;
        }
      }
    }
    if (count > 4) return static_cast<double>(sum) / count;
    return sparks + count >= 100 ? kHidden : -1.0;  // of 120 pixels
  };
  const double lit = groundLight(-1), shaded = groundLight(1);
  if (lit != kHidden && shaded != kHidden) {
    ASSERT_GT(lit, 150) << "the ground left of the column is missing or dark";
    ASSERT_GT(shaded, 0) << "the ground right of the column is hidden";
    EXPECT_LT(shaded, 0.75 * lit) << "no shadow right of the column";
    EXPECT_GT(shaded, 0.3 * lit) << "the shadow is black";
  }

  // Sparks rise up to about 2 metres from a disc 1.1 metres round the foot.
  const auto [footX, footY] = ScenePixel(0, 0, 0);
  const auto [topX, topY] = ScenePixel(0, 3.0, 0);
  int near = 0, high = 0;
  for (int32_t y = 0; y < kViewH; ++y) {
    for (int32_t x = 0; x < kViewW; ++x) {
      if (!Spark(frame.At(kViewX + x, kViewY + y))) continue;
      if (y < topY) ++high;
      if (std::abs(x - footX) < 60 && y > topY && y < kViewH) ++near;
    }
  }
  EXPECT_GT(near, 20) << "no sparks about the column's foot at " << footX << ", " << footY;
  EXPECT_EQ(high, 0) << "sparks above " << topY << " (the column's top is at " << topX << ")";
}

// The texts the sample gives its script log, in its compiled code (each `S_PUSH`
// before a `CALLHLL WendleLogViewer, AddText`), through the log's own line handling:
// each is a line of its own. The log runs on from where it stopped, so a text
// without its line feed would join the next one.
TEST_F(SampleTest, EachScriptLogTextIsALineOfItsOwn) {
  const fs::path listing = home_.path() / "dump.txt";
  Child tool;
  tool.pid = Spawn({"/bin/sh", "-c", std::string("exec \"$0\" dump \"$1\" > \"$2\""), kTool,
                    std::string(kSample) + "/code.tvb", listing.string()},
                   env_, home_.path());
  ASSERT_EQ(tool.Ended(kPatience), 0);
  std::ifstream in(listing);
  std::vector<std::string> texts;
  std::string pushed;
  for (std::string line; std::getline(in, line);) {
    const size_t quote = line.find("S_PUSH \"");
    if (quote != std::string::npos) {
      const size_t end = line.rfind('"');
      pushed = line.substr(quote + 8, end - quote - 8);
      // The listing's escapes; only the line feed matters here.
      for (size_t at = pushed.find("\\n"); at != std::string::npos; at = pushed.find("\\n", at))
        pushed.replace(at, 2, "\n");
    }
    // The listing is UTF-8; the log takes the engine's Shift-JIS.
    if (line.find("CALLHLL WendleLogViewer, AddText") != std::string::npos)
      texts.push_back(platform::Utf8ToSjisLossy(pushed));
  }
  ASSERT_GE(texts.size(), 2u);
  debugger::LogLines lines;
  for (const std::string& text : texts) debugger::AppendLogText(lines, text);
  ASSERT_EQ(lines.size(), texts.size() + 1);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(lines[i].Text() + "\n", texts[i]);
  EXPECT_EQ(lines.back(), "");
}

}  // namespace
}  // namespace sample_desktop_test
