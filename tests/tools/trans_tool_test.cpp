// zorna-tool trans render|sheet with kinds of the test's own: which view reaches
// the PNG, the capture path of --gl, and the refusals and usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"
#include "graphics/transition/transition.h"
#include "platform/files/host_files.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"
#include "tests/support/test_support.h"
#include "tests/tools/decoded_png.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/image_writers.h"

namespace trans_tool_test {
namespace {

using Bytes = std::vector<uint8_t>;

using tooltest::Outcome;

// Width and height differ, so a swap of the two fails the size checks in the render test.
constexpr int32_t kWidth = 6;
constexpr int32_t kHeight = 4;
// The software maker in SetUp returns null for this type. It lies within the sheet's 1 to 60, so
// it also leaves one refused row there.
constexpr int32_t kRefusedType = 7;

// Pixel (x, y) of picture `seed`, alpha opaque.
tools::ImagePixels MakePicture(int32_t seed, int32_t width = kWidth, int32_t height = kHeight) {
  tools::ImagePixels p{width, height, {}};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Red is the seed throughout, blue climbs by 10 a column and green by 1 a row, so a shifted
      // or flipped copy differs. Seed 20 at (5, 3) gives blue 70, green 183, red 20. The casts
      // wrap past 255: seed 150 at x = 11 gives 260, stored as 4.
      p.bgra.insert(p.bgra.end(),
                    {static_cast<uint8_t>(seed + 10 * x), static_cast<uint8_t>(200 - seed + y),
                     static_cast<uint8_t>(seed), 255});
    }
  }
  return p;
}

// Writes the previous view below half way, the current view from it on.
class CHalfKind final : public viewtrans::CTransitionType {
 public:
  using CTransitionType::CTransitionType;
  bool Init(int32_t, int32_t) override { return true; }
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    // Exactly 0.5 picks the current view. A NaN would too, since it compares false, so the render
    // test's "nan" case passes only if the tool hands over a number below 0.5.
    ISurface* from = progress < 0.5f ? previous : current;
    for (int32_t y = 0; y < target->GetHeight(); ++y) {
      for (int32_t x = 0; x < target->GetWidth(); ++x) {
        // Three bytes are the colour; a fourth byte, where the surface has one, keeps its value.
        // Asking for each address separately avoids assuming anything about the row pitch.
        std::memcpy(target->GetPixelAddress(x, y), from->GetPixelAddress(x, y), 3);
      }
    }
    return true;
  }
};

// Draws nothing; reads both render textures back to see what the capture left.
class CReadBackKind final : public viewtrans::CDXTransitionType {
 public:
  bool Init(IGraphEngine*, int32_t, int32_t) override { return true; }
  bool Draw(IGraphEngine*, IRenderTexture* current, IRenderTexture* previous, float) override {
    ISurfaceFactory* factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    // The first element fixes the pair type that the second one's braces are converted to. Each
    // texture goes with the vector that collects its pixels.
    for (auto [texture, into] : {std::pair{current, &currentSeen}, {previous, &previousSeen}}) {
      ISurface* s = factory->CreatePixelOnly(texture->GetWidth(), texture->GetHeight(), 32);
      // When the copy fails nothing is appended, so the vector stays short and the comparison in
      // the GL test fails.
      if (texture->CopyToSurface(s)) {
        for (int32_t y = 0; y < s->GetHeight(); ++y) {
          // Rows are fetched one at a time, so padding between them never enters the vector; four
          // bytes a pixel follow from the 32 passed to CreatePixelOnly.
          const uint8_t* row = s->GetPixelAddress(0, y);
          into->insert(into->end(), row, row + s->GetWidth() * 4);
        }
      }
      // Outside the if, so the surface is given back after a failed copy as well.
      s->Release();
    }
    return true;
  }
  // Static because the tool gets its kind from the maker and the test never holds that object.
  // Contents pile up over runs, so a test must clear both before it renders.
  static inline Bytes currentSeen, previousSeen;
};

// The makers are process-wide state and Run calls the tool's entry point in this same process,
// which is how the test's kinds reach the command. SetUp must therefore come before a run, and
// TearDown must undo it.
class TransToolTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // Apart from kRefusedType, neither maker looks at the type. A refusal of 0, 61 or -1, or of 53
    // with --gl, must therefore come from the code around the makers.
    viewtrans::SetKindMakersForTesting(
        [](int32_t type, viewtrans::TransitionContext* context,
           ISurfaceFactory* factory) -> std::unique_ptr<viewtrans::CTransitionType> {
          if (type == kRefusedType) return nullptr;
          return std::make_unique<CHalfKind>(context, factory);
        },
        [](int32_t) { return std::make_unique<CReadBackKind>(); });
    // The seeds keep the views apart in each channel: the first pixel is 20, 180, 20 here and 90,
    // 110, 90 in the current view.
    prev_ = Picture("b.bmp", MakePicture(20));
    cur_ = Picture("a.bmp", MakePicture(90));
  }
  void TearDown() override {
    // Null removes the test's makers; left in place, they would serve later tests of the same
    // process.
    viewtrans::SetKindMakersForTesting(nullptr, nullptr);
    GameFolderTest::TearDown();
  }

  std::string Picture(const std::string& name, const tools::ImagePixels& p) {
    const Bytes bmp = tools::WriteBMP(p);
    // Building the string from iterators keeps the zero bytes of the BMP, which a C string would
    // cut at.
    return game_.Write(name, std::string(bmp.begin(), bmp.end())).string();
  }

  Outcome Run(std::vector<std::string> args) {
    // RunTool expects the command's name in args[0]. An empty list thus becomes just "trans", the
    // case of a call without an action.
    args.insert(args.begin(), "trans");
    return tooltest::RunTool(tools::Trans, std::move(args));
  }

  // Type and progress are text, so a test can pass values such as "nan" or "-0.5" exactly as a
  // command line would.
  Outcome Render(const std::string& type, const std::string& progress, bool gl = false) {
    std::vector<std::string> args = {"render", "--type", type, "--progress", progress, "--prev",
                                     prev_,    "--cur",  cur_, "-o",         Output()};
    if (gl) args.push_back("--gl");
    return Run(args);
  }

  // Runs within a test share this path, so pixels must be read before the next run writes over
  // them.
  std::string Output() const { return (game_.path() / "out.png").string(); }

  // The written PNG as blue, green, red, alpha rows; its size through the pointers.
  Bytes ReadOutput(int32_t* width, int32_t* height) {
    // The sizes are set only after a successful decode. Callers start them at 0, so an unreadable
    // file shows up as a wrong size.
    tooltest::DecodedPng png = tooltest::ReadPng(Output());
    if (png.decoded) {
      *width = png.width;
      *height = png.height;
    }
    // A member of a local is not moved implicitly on return, so without std::move the pixels would
    // be copied.
    return std::move(png.bgra);
  }

  // Colour bytes only: what the tool writes.
  static Bytes Colour(const Bytes& bgra) {
    Bytes out;
    // Takes bytes 0 to 2 of each group of four, so the input length must be a multiple of 4; 6 x 4
    // pixels shrink from 96 bytes to 72.
    for (size_t i = 0; i < bgra.size(); i += 4) out.insert(out.end(), &bgra[i], &bgra[i] + 3);
    return out;
  }

  std::string prev_, cur_;
};

TEST_F(TransToolTest, RenderWritesTheKindsFrameAtTheClampedProgress) {
  const Bytes previous = Colour(MakePicture(20).bgra);
  const Bytes current = Colour(MakePicture(90).bgra);
  // Values outside 0 to 1 must act like the nearer end, while 0.75 lies inside the range and falls
  // in the kind's second half.
  const struct {
    const char* progress;
    const Bytes* expected;
  } cases[] = {{"0", &previous},  {"1", &current},    {"-0.5", &previous},
               {"1.5", &current}, {"nan", &previous}, {"0.75", &current}};
  for (const auto& c : cases) {
    const Outcome o = Render("1", c.progress);
    // Stops the test here, since after a failed run the file of the previous case would still be
    // there to be read.
    ASSERT_EQ(o.rc, 0) << c.progress << ": " << o.err;
    int32_t w = 0, h = 0;
    const Bytes pixels = ReadOutput(&w, &h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    EXPECT_EQ(Colour(pixels), *c.expected) << c.progress;
  }
}

TEST_F(TransToolTest, RefusalsAndBadArguments) {
  // 3 x 4 against 6 x 4: a difference in width alone must be enough for the refusal.
  const std::string other = Picture("small.bmp", MakePicture(5, 3, 4));
  const std::string missing = (game_.path() / "none.bmp").string();
  // Exit code 1 goes with requests that are well formed but cannot be carried out, 2 with
  // arguments that are missing, unreadable or do not belong to the action.
  const struct {
    std::vector<std::string> args;
    int rc;
    const char* says;
  } cases[] = {
      {{"render", "--type", "7", "--progress", "0", "--prev", prev_, "--cur", cur_, "-o", Output()},
       1,
       "type 7 is refused"},
      {{"render", "--type", "0", "--progress", "0", "--prev", prev_, "--cur", cur_, "-o", Output()},
       1,
       "type 0 is refused"},
      {{"render", "--type", "61", "--progress", "0", "--prev", prev_, "--cur", cur_, "-o",
        Output()},
       1,
       "type 61 is refused"},
      {{"render", "--type", "-1", "--progress", "0", "--prev", prev_, "--cur", cur_, "-o",
        Output()},
       1,
       "type -1 is refused"},
      {{"render", "--type", "1", "--progress", "0", "--prev", other, "--cur", cur_, "-o", Output()},
       1,
       "differ in size"},
      {{"sheet", "--prev", missing, "--cur", cur_, "-o", Output()}, 1, "none.bmp"},
      {{"render", "--progress", "0", "--prev", prev_, "--cur", cur_, "-o", Output()}, 2, "usage"},
      {{"render", "--type", "x", "--progress", "0", "--prev", prev_, "--cur", cur_, "-o", Output()},
       2,
       "--type"},
      {{"render", "--type", "1", "--progress", "half", "--prev", prev_, "--cur", cur_, "-o",
        Output()},
       2,
       "--progress"},
      {{"sheet", "--type", "1", "--prev", prev_, "--cur", cur_, "-o", Output()}, 2, "--type"},
      {{"play"}, 2, "unknown action"},
      {{}, 2, "usage"},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    // The case without arguments has no args[0] to show.
    const std::string shown = c.args.empty() ? "(none)" : c.args[0] + " " + c.says;
    EXPECT_EQ(o.rc, c.rc) << shown << ": " << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << shown << ": " << o.err;
  }
  // One check after the loop is enough, because the cases that name an output all name this path.
  EXPECT_FALSE(std::filesystem::exists(Output()));
}

TEST_F(TransToolTest, SheetShowsEveryTypeAtFiveProgresses) {
  const Outcome o = Run({"sheet", "--prev", prev_, "--cur", cur_, "-o", Output()});
  ASSERT_EQ(o.rc, 0) << o.err;
  // Three blocks of 20 types, five cells of 6 x 4 a row, 4-pixel gaps.
  const int32_t blockWidth = 5 * (kWidth + 4) + 12;
  // With these sizes a block is 5 * 10 + 12 = 62 wide, so the line reads "186 x 164, 1 types
  // refused".
  EXPECT_EQ(o.out, std::to_string(3 * blockWidth) + " x " + std::to_string(20 * (kHeight + 4) + 4) +
                       ", 1 types refused\n");
  int32_t w = 0, h = 0;
  const Bytes pixels = ReadOutput(&w, &h);
  // The lambda below computes offsets from w, so a wrong width has to end the test before pixels
  // are looked up.
  ASSERT_EQ(w, 3 * blockWidth);
  const auto at = [&](int32_t x, int32_t y) {
    return Bytes(&pixels[(static_cast<size_t>(y) * w + x) * 4],
                 &pixels[(static_cast<size_t>(y) * w + x) * 4] + 3);
  };
  const Bytes b = Colour(MakePicture(20).bgra);
  const Bytes a = Colour(MakePicture(90).bgra);
  // Each cell is judged by its top left pixel alone, which already differs between the two
  // pictures.
  const Bytes bFirst(b.begin(), b.begin() + 3), aFirst(a.begin(), a.begin() + 3);
  // Type 1: B at 0 and 0.25, A from 0.5 on; type 7 (row 7) refused in dark red.
  for (int32_t step = 0; step < 5; ++step) {
    // Cells start at x = 4, 14, 24, 34 and 44, for progress 0, 0.25, 0.5, 0.75 and 1.
    const int32_t x = 4 + step * (kWidth + 4);
    EXPECT_EQ(at(x, 4), step < 2 ? bFirst : aFirst) << step;
    // Type 7 is the seventh row, so its index is 6 and its cells start at y = 4 + 6 * 8 = 52.
    EXPECT_EQ(at(x, 4 + 6 * (kHeight + 4)), (Bytes{0, 0, 96})) << step;
  }
}

TEST_F(TransToolTest, GlCapturesBothViewsAndClearsTheFrame) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context can be made here";
  platform::gpu::SetAdapterFactory(nullptr);
  // Earlier runs in this process may have left pixels here, and Draw only appends.
  CReadBackKind::currentSeen.clear();
  CReadBackKind::previousSeen.clear();
  const Outcome o = Render("45", "0.5", true);
  ASSERT_EQ(o.rc, 0) << o.err;
  // Equality also demands a single Draw, since a second one would append another 72 colour bytes.
  EXPECT_EQ(Colour(CReadBackKind::currentSeen), Colour(MakePicture(90).bgra));
  EXPECT_EQ(Colour(CReadBackKind::previousSeen), Colour(MakePicture(20).bgra));
  int32_t w = 0, h = 0;
  EXPECT_EQ(Colour(ReadOutput(&w, &h)), Bytes(kWidth * kHeight * 3, 0));  // the kind drew nothing

  // The maker would build a kind for this type as well, so the refusal has to happen without its
  // help.
  const Outcome refused = Render("53", "0.5", true);
  EXPECT_EQ(refused.rc, 1);
  EXPECT_NE(refused.err.find("type 53 is refused"), std::string::npos) << refused.err;
}

}  // namespace

namespace {

// The groups' own kinds, through the contact sheet: 64 x 48 pictures fill its
// cells pixel for pixel, so the cells at progress 0 and 1 are the frames.
class TransSheetTest : public TransToolTest {
 protected:
  void SetUp() override {
    TransToolTest::SetUp();
    // Must follow the base SetUp, which installs the test's makers; in the other order the sheet
    // would show CHalfKind instead of the real kinds.
    viewtrans::SetKindMakersForTesting(nullptr, nullptr);
    // Red is 20 here and 150 in the other picture, so even with a tolerance of 1 no pixel of one
    // passes for the other.
    prev_ = Picture("b64.bmp", MakePicture(20, kSide, kSideY));
    cur_ = Picture("a64.bmp", MakePicture(150, kSide, kSideY));
  }

  // Types whose frame at progress 0 is not B, or at 1 not A (each channel within
  // `tolerance`).
  std::vector<std::string> Mismatches(bool gl, int tolerance, int* refused) {
    std::vector<std::string> args = {"sheet", "--prev", prev_, "--cur", cur_, "-o", Output()};
    if (gl) args.push_back("--gl");
    const Outcome o = Run(args);
    EXPECT_EQ(o.rc, 0) << o.err;
    *refused = -1;
    // The starred fields are read but not stored, so only the count is written. "1056 x 1044, 1
    // types refused" gives 1; a line of another shape leaves -1, which fails the caller's check.
    std::sscanf(o.out.c_str(), "%*d x %*d, %d types refused", refused);
    int32_t w = 0, h = 0;
    const Bytes sheet = ReadOutput(&w, &h);
    const Bytes b = MakePicture(20, kSide, kSideY).bgra;
    const Bytes a = MakePicture(150, kSide, kSideY).bgra;
    const int32_t blockWidth = 5 * (kSide + 4) + 12;
    std::vector<std::string> out;
    // An empty sheet skips the loop, as there would be nothing to index.
    for (int32_t type = 1; type <= 60 && !sheet.empty(); ++type) {
      // Types run down a block of 20 before the next block starts. Type 23 is in block 1, row 2:
      // left = 352 + 4 = 356, top = 2 * 52 + 4 = 108.
      const int32_t left = ((type - 1) / 20) * blockWidth + 4;
      const int32_t top = ((type - 1) % 20) * (kSideY + 4) + 4;
      // The first and last of the five cells, progress 0 and 1; the cells between are not
      // compared.
      for (int32_t step : {0, 4}) {
        const Bytes& expected = step == 0 ? b : a;
        int32_t bad = 0;
        for (int32_t y = 0; y < kSideY; ++y) {
          for (int32_t x = 0; x < kSide; ++x) {
            const size_t at =
                (static_cast<size_t>(top + y) * w + left + step * (kSide + 4) + x) * 4;
            const size_t want = (static_cast<size_t>(y) * kSide + x) * 4;
            for (int c = 0; c < 3; ++c) {
              // The bytes are promoted to int before the subtraction, so a negative difference
              // does not wrap.
              if (std::abs(sheet[at + c] - expected[want + c]) > tolerance) {
                ++bad;
                // Leaves the channel loop only, so a pixel counts once however many channels are
                // off.
                break;
              }
            }
          }
        }
        // One bad pixel is enough to list the cell, for example "21@0" for type 21 at progress 0.
        if (bad != 0) out.push_back(std::to_string(type) + (step == 0 ? "@0" : "@1"));
      }
    }
    return out;
  }

  static constexpr int32_t kSide = 64;
  static constexpr int32_t kSideY = 48;
};

// Joining gives one string, so a failed comparison prints the whole list at once.
std::string Join(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& item : items) s += (s.empty() ? "" : " ") + item;
  return s;
}

TEST_F(TransSheetTest, SoftwareTypesShowBAtTheStartAndAAtTheEnd) {
  int refused = -1;
  const std::vector<std::string> mismatches = Mismatches(false, 0, &refused);
  EXPECT_EQ(refused, 0);
  // The blinds show their first slat of A at 0, and a spin scaled below 0.01
  // writes nothing, so the black target stays (RotateIn at 0, RotateOut at 1).
  const std::set<std::string> required = {"7@0", "8@0", "9@0", "20@1", "21@0", "22@1", "23@0"};
  // May differ: RotateIn's full turn lands within a pixel, blocks whose random byte
  // is 255, the shards' shared edges and their last flight, the blurs' radius raised to 1 at both
  // ends.
  const std::set<std::string> allowed = {"21@1", "23@1", "24@1", "34@0", "34@1", "40@0", "40@1",
                                         "41@0", "41@1", "50@0", "50@1", "51@0", "51@1"};
  // The check runs both ways: a mismatch outside the two sets fails here, and a required one that
  // is absent fails in the next loop. Entries in allowed may come or go.
  for (const std::string& m : mismatches) {
    EXPECT_TRUE(required.count(m) != 0 || allowed.count(m) != 0) << m;
  }
  for (const std::string& r : required) {
    EXPECT_NE(std::find(mismatches.begin(), mismatches.end(), r), mismatches.end()) << r;
  }
}

TEST_F(TransSheetTest, Direct3DTypesShowBAtTheStartAndAAtTheEnd) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context can be made here";
  platform::gpu::SetAdapterFactory(nullptr);
  int refused = -1;
  // Each channel may be off by one level here, where the software types must match exactly.
  const std::vector<std::string> mismatches = Mismatches(true, 1, &refused);
  // The refused type still occupies its row, which is why it also appears among the mismatches at
  // both ends.
  EXPECT_EQ(refused, 1);
  // The blinds' first slat of A at 0, and 53's refused cells.
  EXPECT_EQ(Join(mismatches), "7@0 8@0 9@0 53@0 53@1");
}

}  // namespace
}  // namespace trans_tool_test
