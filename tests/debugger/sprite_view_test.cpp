// The zoomed sprite view: which surfaces it reads and how (depths, pitches, row
// padding), the four draw types, zoom limits, the plain and placed pictures, the
// readout and the selection rules, all over a real sprite table.
#include "debugger/sprite_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "platform/files/settings_store.h"
#include "sprite/sprite_engine.h"
#include "tests/debugger/sprite_fixture.h"

namespace {

using dpparts::CSpriteView;
using dpparts::PixelBuffer;
using sprite_test::CSpriteTableFixture;
using sprite_test::CTestSurface;
using sprite_test::SurfaceShape;

std::array<uint8_t, 3> PictureAt(const debugger::CDibSurface& picture, int32_t x, int32_t y) {
  const uint8_t* p = picture.Pixel(x, y);
  if (p == nullptr) return {1, 2, 3};  // never a colour the tests draw
  return {p[0], p[1], p[2]};
}

std::array<uint8_t, 3> Bgr(debugger::Rgb rgb) {
  return {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
          static_cast<uint8_t>(rgb >> 16)};
}

TEST(SpriteSnapshot, ReadsOnlyWholeTwentyFourAndThirtyTwoBitSurfaces) {
  struct Case {
    const char* what;
    SurfaceShape shape;
    bool readable;
  };
  const Case cases[] = {
      {"32-bit, tight rows", {5, 3, 32, 0}, true},
      {"32-bit, padded rows", {5, 3, 32, 5 * 4 + 12}, true},
      {"24-bit, tight rows (pitch 15: not a multiple of 4)", {5, 3, 24, 0}, true},
      {"24-bit, padded rows", {5, 3, 24, 5 * 3 + 1}, true},
      {"24-bit, one pixel", {1, 1, 24, 0}, true},
      {"16-bit", {5, 3, 16, 0}, false},
      {"8-bit", {5, 3, 8, 0}, false},
      {"no depth", {5, 3, 0, 20}, false},
      {"33 bits", {5, 3, 33, 40}, false},
      {"32-bit pitch one byte short", {5, 3, 32, 19}, false},
      {"24-bit pitch of a 32-bit row's width", {5, 3, 24, 5}, false},
      {"negative pitch", {5, 3, 32, -20}, false},
      {"no pixels", {5, 3, 32, 0, false}, false},
      {"no width", {0, 3, 32, 4}, false},
      {"no height", {5, 0, 32, 0}, false},
  };
  for (const Case& c : cases) {
    CTestSurface surface(c.shape);
    PixelBuffer buffer;
    buffer.valid = true;  // a failure must empty what was there
    buffer.width = 9;
    ASSERT_EQ(dpparts::CopySurfacePixels(&surface, buffer), c.readable) << c.what;
    EXPECT_EQ(buffer.valid, c.readable) << c.what;
    if (!c.readable) {
      EXPECT_EQ(buffer.width, 0) << c.what;
      EXPECT_TRUE(buffer.bytes.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(buffer.pitch % 16, 0) << c.what;
    EXPECT_GE(buffer.pitch, c.shape.width * 4) << c.what;
    for (int32_t y = 0; y < c.shape.height; ++y) {
      for (int32_t x = 0; x < c.shape.width; ++x) {
        const uint8_t* p = buffer.Pixel(x, y);
        const auto want = surface.Expected(x, y);
        EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), want)
            << c.what << " at " << x << "," << y;
      }
    }
  }
  PixelBuffer buffer;
  EXPECT_FALSE(dpparts::CopySurfacePixels(nullptr, buffer));
}

// A smaller copy takes the pixels a colour-on-colour stretch would: every size from
// one pixel to the whole, both depths, padded rows; the whole size on the 32-bit
// row copy, the rest column by column.
TEST(SpriteSnapshot, SampledCopyTakesTheStretchesPixels) {
  for (const SurfaceShape& shape :
       {SurfaceShape{7, 5, 32, 7 * 4 + 4}, SurfaceShape{7, 5, 24, 7 * 3 + 3},
        SurfaceShape{1, 9, 32, 0}, SurfaceShape{9, 1, 24, 0}}) {
    CTestSurface surface(shape);
    for (int32_t h = 1; h <= shape.height; ++h) {
      for (int32_t w = 1; w <= shape.width; ++w) {
        PixelBuffer buffer;
        ASSERT_TRUE(dpparts::SampleSurfacePixels(&surface, w, h, buffer));
        ASSERT_EQ(buffer.width, w);
        ASSERT_EQ(buffer.height, h);
        for (int32_t y = 0; y < h; ++y) {
          for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = buffer.Pixel(x, y);
            ASSERT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}),
                      surface.Expected(x * shape.width / w, y * shape.height / h))
                << shape.bits << " bits, " << w << "x" << h << " at " << x << "," << y;
          }
        }
      }
    }
    // Never larger than the surface, never empty.
    PixelBuffer buffer;
    for (const auto& [w, h] : {std::pair{shape.width + 1, 1}, std::pair{1, shape.height + 1},
                               std::pair{0, 1}, std::pair{1, -1}}) {
      EXPECT_FALSE(dpparts::SampleSurfacePixels(&surface, w, h, buffer)) << w << "x" << h;
      EXPECT_FALSE(buffer.valid);
    }
  }
  PixelBuffer buffer;
  EXPECT_FALSE(dpparts::SampleSurfacePixels(nullptr, 1, 1, buffer));
}

// Each draw type over both depths with row padding, the picture at the sprite's size.
TEST(SpriteView, DrawsEachTypeFromPaddedSurfaces) {
  constexpr debugger::Rgb kBack = 0x3080C0;
  struct Case {
    int32_t bits;
    int32_t pitch;
  };
  for (const Case surfaceCase : {Case{32, 7 * 4 + 4}, Case{24, 7 * 3 + 3}}) {
    CSpriteTableFixture sprites;
    const SurfaceShape shape{7, 5, surfaceCase.bits, surfaceCase.pitch};
    sprites.Add(3, &shape);
    const CTestSurface& surface = sprites.LastSurface();
    for (int32_t type = 0; type < 4; ++type) {
      CSpriteView view;
      view.SetBackground(kBack);
      // The toolbar's two checks make the draw type.
      if ((type & 1) == 0) view.Command(dpparts::kCmdViewAlpha);
      if ((type & 2) == 0) view.Command(dpparts::kCmdViewColour);
      ASSERT_EQ(view.DrawType(), type);
      view.Resize(9, 6);  // a column and a row more than the sprite
      view.Tick(3, {sprites.Table(), 640, 480});
      ASSERT_EQ(view.HeldSprite(), 3);
      const auto& picture = view.Picture();
      for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
          const auto s = surface.Expected(x, y);
          const auto back = Bgr(kBack);
          std::array<uint8_t, 3> want = back;
          if (type == 1) want = {s[3], s[3], s[3]};
          if (type == 2) want = {s[0], s[1], s[2]};
          if (type == 3) {
            for (int i = 0; i < 3; ++i) {
              want[i] = static_cast<uint8_t>(back[i] + (((s[i] - back[i]) * s[3]) >> 8));
            }
          }
          EXPECT_EQ(PictureAt(picture, x, y), want)
              << surfaceCase.bits << " bits, type " << type << " at " << x << "," << y;
        }
      }
      // Beyond the sprite: the grey outside the image.
      EXPECT_EQ(PictureAt(picture, 7, 0), Bgr(dpparts::kViewOutside));
      EXPECT_EQ(PictureAt(picture, 0, 5), Bgr(dpparts::kViewOutside));
    }
  }
}

TEST(SpriteView, TwentyFourBitsAreOpaque) {
  CSpriteTableFixture sprites;
  const SurfaceShape shape{3, 2, 24, 12};
  sprites.Add(1, &shape);
  CSpriteView view;
  view.Command(dpparts::kCmdViewColour);  // alpha as grey only
  view.Resize(3, 2);
  view.Tick(1, {sprites.Table(), 0, 0});
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(PictureAt(view.Picture(), x, y), (std::array<uint8_t, 3>{255, 255, 255}));
    }
  }
}

TEST(SpriteConversion, SmallerTargetsSampleByTheRatio) {
  // A 6 x 1 source of columns 0..5 into 3 columns: 0, then trunc(2 x (j - 1)) + 1.
  PixelBuffer source;
  source.valid = true;
  source.width = 6;
  source.height = 1;
  source.pitch = 32;
  source.bytes.assign(32, 0);
  for (int32_t x = 0; x < 6; ++x) source.bytes[x * 4] = static_cast<uint8_t>(x);
  debugger::CDibSurface target;
  ASSERT_TRUE(target.Create(3, 1));
  ASSERT_TRUE(dpparts::CopyColour(source, target));
  EXPECT_EQ(target.Pixel(0, 0)[0], 0);
  EXPECT_EQ(target.Pixel(1, 0)[0], 1);
  EXPECT_EQ(target.Pixel(2, 0)[0], 3);

  PixelBuffer empty;
  EXPECT_FALSE(dpparts::CopyColour(empty, target));
  debugger::CDibSurface none;
  EXPECT_FALSE(dpparts::BlendColourOverBackground(source, none));
}

// The stretch against the plain rule, pixel by pixel: target (x, y) inside the target
// rectangle takes source (sx + (x - dx) x sw / dw, likewise y) when that lies in the
// source; every other target pixel keeps its colour. Shrinks, stretches, offsets off
// either edge and source rectangles reaching past the picture.
TEST(SpriteConversion, StretchMatchesThePlainRule) {
  debugger::CDibSurface source;
  ASSERT_TRUE(source.Create(7, 5));
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 7; ++x) {
      uint8_t* p = source.Pixel(x, y);
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 9;
    }
  }
  struct Rect {
    int32_t x, y, w, h;
  };
  const Rect sources[] = {{0, 0, 7, 5}, {2, 1, 7, 5}, {-2, 0, 3, 2}, {6, 4, 1, 1}};
  const Rect targets[] = {{0, 0, 7, 5},  {0, 0, 14, 10}, {-3, 2, 21, 3},
                          {4, -1, 3, 2}, {1, 1, 40, 40}, {-50, -50, 20, 20}};
  for (const Rect& from : sources) {
    for (const Rect& to : targets) {
      debugger::CDibSurface target;
      ASSERT_TRUE(target.Create(11, 8));
      debugger::FillRect24(target, 0, 0, 11, 8, 0x0000FE);
      dpparts::StretchPicture(source, from.x, from.y, from.w, from.h, target, to.x, to.y, to.w,
                              to.h);
      for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 11; ++x) {
          std::array<uint8_t, 3> want = {0xFE, 0, 0};
          if (x >= to.x && x < to.x + to.w && y >= to.y && y < to.y + to.h) {
            const int32_t sx = from.x + (x - to.x) * from.w / to.w;
            const int32_t sy = from.y + (y - to.y) * from.h / to.h;
            if (sx >= 0 && sx < 7 && sy >= 0 && sy < 5) {
              want = {static_cast<uint8_t>(sx), static_cast<uint8_t>(sy), 9};
            }
          }
          ASSERT_EQ(PictureAt(target, x, y), want)
              << "source " << from.x << "," << from.y << " " << from.w << "x" << from.h
              << " target " << to.x << "," << to.y << " " << to.w << "x" << to.h << " at " << x
              << "," << y;
        }
      }
    }
  }
}

TEST(SpriteView, ZoomStaysWithinItsLimits) {
  struct Case {
    float start;
    int32_t command;  // or 0 for a wheel step
    int32_t wheel;
    float want;
  };
  const Case cases[] = {
      {16.0f, dpparts::kCmdZoomIn, 0, 16.0f},
      {15.75f, dpparts::kCmdZoomIn, 0, 16.0f},
      {0.25f, dpparts::kCmdZoomOut, 0, 0.25f},
      {0.5f, dpparts::kCmdZoomOut, 0, 0.25f},
      {1.0f, dpparts::kCmdZoomIn, 0, 1.25f},
      {1.0f, 0, -120, 0.75f},
      {1.0f, 0, -119, 1.25f},  // under a notch truncates to 0: in
      {1.0f, 0, 240, 1.25f},
      {16.0f, 0, 120, 16.0f},
      {0.25f, 0, -360, 0.25f},
  };
  for (const Case& c : cases) {
    CSpriteView view;
    view.SetZoom(c.start);
    if (c.command != 0) {
      EXPECT_TRUE(view.Command(c.command));
    } else {
      view.StepZoomByWheel(c.wheel);
    }
    EXPECT_EQ(view.Zoom(), c.want) << c.start << " " << c.command << " " << c.wheel;
  }
  CSpriteView view;
  for (float wild : {100.0f, -3.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity()}) {
    view.SetZoom(wild);
    EXPECT_GE(view.Zoom(), dpparts::kMinZoom) << wild;
    EXPECT_LE(view.Zoom(), dpparts::kMaxZoom) << wild;
  }
  EXPECT_FALSE(view.Command(40089));
}

TEST(SpriteView, ReadsOutThePixelUnderTheMouse) {
  CSpriteTableFixture sprites;
  const SurfaceShape shape{64, 32, 32, 0};
  sprites.Add(7, &shape, 100, 50);
  const CTestSurface& surface = sprites.LastSurface();
  CSpriteView view;
  view.SetZoom(2.0f);
  view.Resize(50, 20);
  view.SetMouse(0, 0);
  view.Tick(7, {sprites.Table(), 640, 480});
  ASSERT_EQ(surface.Expected(0, 0), (std::array<uint8_t, 4>{0, 0, 200, 0}));
  EXPECT_EQ(view.Readout()[0], " [R:200] [G:  0] [B:  0] [A:  0]");
  EXPECT_EQ(view.Readout()[1], " [X:   1/  64] [Y:   1/  32] [Zoom:2.00]");

  // Zoomed, scrolled and the mouse inside: image pixel ((x + scroll) / zoom).
  view.ScrollTo(10, 6);
  view.SetMouse(5, 1);
  view.Redraw({sprites.Table(), 640, 480});
  EXPECT_EQ(view.Readout()[1], " [X:   8/  64] [Y:   4/  32] [Zoom:2.00]");

  // Past the image, or the mouse gone: no lines.
  view.SetMouse(199, 99);
  view.Redraw({sprites.Table(), 640, 480});
  EXPECT_EQ(view.Readout()[0], "");
  view.SetMouse(0, 0);
  view.MouseLeft();
  view.Redraw({sprites.Table(), 640, 480});
  EXPECT_EQ(view.Readout()[1], "");
}

TEST(SpriteView, PlainViewStretchesAndScrollsWithinTheImage) {
  CSpriteTableFixture sprites;
  const SurfaceShape shape{8, 4, 32, 0};
  sprites.Add(2, &shape);
  const CTestSurface& surface = sprites.LastSurface();
  CSpriteView view;
  view.Command(dpparts::kCmdViewAlpha);  // colour only
  view.SetZoom(2.0f);
  view.Resize(10, 6);
  view.Tick(2, {sprites.Table(), 0, 0});
  EXPECT_EQ(view.HorizontalRange(), 16 - 10);
  EXPECT_EQ(view.VerticalRange(), 8 - 6);
  const auto colour = [&](int32_t x, int32_t y) {
    const auto s = surface.Expected(x, y);
    return std::array<uint8_t, 3>{s[0], s[1], s[2]};
  };
  EXPECT_EQ(PictureAt(view.Picture(), 0, 0), colour(0, 0));
  EXPECT_EQ(PictureAt(view.Picture(), 1, 1), colour(0, 0));
  EXPECT_EQ(PictureAt(view.Picture(), 2, 3), colour(1, 1));
  // A drag pulls the image along: the view's scroll moves against the mouse.
  view.Drag(-100, -2);
  view.Redraw({sprites.Table(), 0, 0});
  EXPECT_EQ(view.HorizontalPosition(), 6);
  EXPECT_EQ(view.VerticalPosition(), 2);
  EXPECT_EQ(PictureAt(view.Picture(), 0, 0), colour(3, 1));
  EXPECT_EQ(PictureAt(view.Picture(), 9, 5), colour(7, 3));
}

TEST(SpriteView, PlacedViewPutsTheSpriteOnTheScreen) {
  CSpriteTableFixture sprites;
  const SurfaceShape shape{20, 4, 32, 0};
  sprites.Add(4, &shape, -10, 0);
  const CTestSurface& surface = sprites.LastSurface();
  CSpriteView view;
  view.Command(dpparts::kCmdViewAlpha);
  ASSERT_TRUE(view.Command(dpparts::kCmdPlacedView));
  ASSERT_TRUE(view.PlacedChecked());
  view.SetBackground(0x102030);
  view.Resize(40, 10);
  view.SetMouse(0, 0);
  view.Tick(4, {sprites.Table(), 30, 8});
  // The left ten columns are off the screen; the first visible one reads X 11.
  const auto s = surface.Expected(10, 0);
  EXPECT_EQ(PictureAt(view.Picture(), 0, 0), (std::array<uint8_t, 3>{s[0], s[1], s[2]}));
  EXPECT_EQ(view.Readout()[1], " [X:  11/  20] [Y:   1/   4] [Zoom:1.00]");
  // The screen's background beside the image, grey beyond the 30 x 8 screen.
  EXPECT_EQ(PictureAt(view.Picture(), 10, 0), Bgr(0x102030));
  EXPECT_EQ(PictureAt(view.Picture(), 29, 7), Bgr(0x102030));
  EXPECT_EQ(PictureAt(view.Picture(), 30, 0), Bgr(dpparts::kViewOutside));
  EXPECT_EQ(PictureAt(view.Picture(), 0, 8), Bgr(dpparts::kViewOutside));
  EXPECT_EQ(view.HorizontalRange(), 0);

  // The sprite moves: the picture follows on the next tick.
  const uint64_t before = view.PictureGeneration();
  view.Tick(4, {sprites.Table(), 30, 8});
  EXPECT_EQ(view.PictureGeneration(), before);
  sprites.Add(4, nullptr, -12, 0);
  view.Tick(4, {sprites.Table(), 30, 8});
  EXPECT_GT(view.PictureGeneration(), before);
  const auto moved = surface.Expected(12, 0);
  EXPECT_EQ(PictureAt(view.Picture(), 0, 0),
            (std::array<uint8_t, 3>{moved[0], moved[1], moved[2]}));
}

TEST(SpriteView, MissingSpritesEmptyTheViewUntilAnotherLoads) {
  CSpriteTableFixture sprites;
  const SurfaceShape good{2, 2, 32, 0};
  const SurfaceShape odd{2, 2, 16, 0};
  sprites.Add(5, &good);
  sprites.Add(6, nullptr);  // no surface
  sprites.Add(8, &odd);
  CSpriteView view;
  view.Resize(4, 4);
  view.SetMouse(0, 0);
  const dpparts::SpriteViewSource source{sprites.Table(), 0, 0};
  struct Step {
    int32_t selected;
    int32_t held;
  };
  // 5, then a part without sprites, then 5 again; every kind of failure in between.
  const Step steps[] = {{5, 5}, {9, -1}, {5, 5}, {6, -1}, {-1, -1}, {8, -1}, {5, 5}, {5, 5}};
  for (const Step& step : steps) {
    view.Tick(step.selected, source);
    ASSERT_EQ(view.HeldSprite(), step.held) << step.selected;
    EXPECT_EQ(view.Pixels().valid, step.held >= 0) << step.selected;
    EXPECT_EQ(view.Readout()[0].empty(), step.held < 0) << step.selected;
    if (step.held < 0) {
      EXPECT_EQ(PictureAt(view.Picture(), 0, 0), Bgr(dpparts::kViewOutside)) << step.selected;
    }
  }
  // No engine running: no table, no screen, software mode.
  ASSERT_EQ(fenno::GetSpriteEngine(), nullptr);
  const dpparts::SpriteViewSource none = dpparts::CurrentSpriteSource();
  EXPECT_EQ(none.table, nullptr);
  EXPECT_EQ(none.screenWidth, 0);
  EXPECT_EQ(dpparts::CurrentSpriteViewMode(), 0);
  view.Tick(7, none);
  EXPECT_EQ(view.HeldSprite(), -1);
  EXPECT_EQ(sprites.Table()->records.size(), 3u);  // nothing was created
}

TEST(SpriteView, KeepsItsDrawTypeAndColourInTheSettings) {
  const std::string key(dpparts::kPartsSettingsKey);
  platform::WriteSetting(key, "CViewWindowDrawType", std::string("damaged"));
  platform::WriteSetting(key, "CViewWindowBGColor", std::string("damaged"));
  CSpriteView fresh;
  fresh.LoadSettings();
  EXPECT_TRUE(fresh.AlphaChecked());
  EXPECT_TRUE(fresh.ColourChecked());
  EXPECT_FALSE(fresh.PlacedChecked());
  EXPECT_EQ(fresh.Background(), 0xFF00FFu);

  // Stored as a COLORREF: red in the low byte. Unknown bits are ignored.
  platform::WriteSetting(key, "CViewWindowDrawType", uint32_t{0xFFFFFFF6});
  platform::WriteSetting(key, "CViewWindowBGColor", uint32_t{0xAB0000FF});
  CSpriteView loaded;
  loaded.LoadSettings();
  EXPECT_FALSE(loaded.AlphaChecked());
  EXPECT_TRUE(loaded.ColourChecked());
  EXPECT_TRUE(loaded.PlacedChecked());
  EXPECT_EQ(loaded.Background(), 0xFF0000u);

  loaded.Command(dpparts::kCmdViewAlpha);
  loaded.Command(dpparts::kCmdPlacedView);
  loaded.SetBackground(0x123456);
  ASSERT_TRUE(loaded.SaveSettings());
  EXPECT_EQ(platform::ReadSetting(key, "CViewWindowDrawType"),
            std::optional<platform::SettingValue>(uint32_t{3}));
  EXPECT_EQ(platform::ReadSetting(key, "CViewWindowBGColor"),
            std::optional<platform::SettingValue>(uint32_t{0x563412}));
}

}  // namespace
