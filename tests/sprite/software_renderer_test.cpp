/*
 * Checks the blend tables that a new renderer holds, its starting state and what it does with its
 * transition when it is destroyed. The tables are compared entry by entry with the integer
 * formulas they must follow, then at a few places with values worked out by hand. For the
 * transition, a counting fake is handed to a renderer in an inner scope and its count is read once
 * that scope has ended.
 */
#include "sprite/software_renderer.h"

#include <gtest/gtest.h>

#include "common/processor.h"

namespace {

TEST(SoftwareRendererTest, TablesFollowTheirRules) {
  fenno::CSoftwareRenderer renderer;
  const fenno::CBlendTables& t = renderer.blendTables;
  ASSERT_EQ(t.addClamp.size(), 512u);
  ASSERT_EQ(t.multiply.size(), 65536u);
  ASSERT_EQ(t.screen.size(), 65536u);
  for (int32_t i = 0; i < 512; ++i) ASSERT_EQ(t.addClamp[i], i < 256 ? i : 255) << i;
  for (int32_t i = 0; i < 256; ++i) {
    for (int32_t j = 0; j < 256; ++j) {
      ASSERT_EQ(t.multiply[i * 256 + j], i * j / 255) << i << " " << j;
      ASSERT_EQ(t.screen[i * 256 + j], 255 - (255 - i) * (255 - j) / 255) << i << " " << j;
    }
  }
  struct Entry {
    const std::vector<uint8_t>& table;
    int32_t index, value;
  };
  // The two-operand tables are indexed i * 256 + j and the division drops the remainder: multiply
  // of 200 and 100 is 20000 / 255 = 78, screen of 100 and 200 is 255 - 155 * 55 / 255 = 255 - 33 =
  // 222.
  const Entry stated[] = {
      {t.addClamp, 0, 0},
      {t.addClamp, 255, 255},
      {t.addClamp, 256, 255},
      {t.addClamp, 510, 255},
      {t.multiply, 255 * 256 + 255, 255},
      {t.multiply, 200 * 256 + 100, 78},
      {t.multiply, 1 * 256 + 254, 0},
      {t.multiply, 128 * 256 + 128, 64},
      {t.screen, 0, 0},
      {t.screen, 100 * 256 + 200, 222},
      {t.screen, 128 * 256 + 128, 192},
  };
  for (const Entry& e : stated) EXPECT_EQ(e.table[e.index], e.value) << e.index;
  for (int32_t a = 0; a < 256; ++a) EXPECT_EQ(t.screen[a * 256 + 255], 255) << a;
}

// Counts its releases; the renderer owns the one reference it is given.
class FakeTransition final : public IViewTransition {
 public:
  int32_t AddRef() override { return ++count; }
  // Deletes nothing: the fake lives on the test's stack, and its count is read after the renderer
  // is gone.
  int32_t Release() override { return --count; }
  bool Init(int32_t, int32_t) override { return true; }
  bool Begin(int32_t) override { return true; }
  bool End() override { return true; }
  bool Draw(ISurface*, float) override { return true; }
  ISurface* GetCurrentViewSurface() override { return nullptr; }
  ISurface* GetPreviousViewSurface() override { return nullptr; }
  bool IsRunning() override { return false; }
  int32_t count = 1;
};

TEST(SoftwareRendererTest, StartsEmptyAndReleasesItsTransition) {
  FakeTransition transition;
  {
    fenno::CSoftwareRenderer renderer;
    EXPECT_EQ(renderer.transition, nullptr);
    EXPECT_EQ(renderer.graph, nullptr);
    EXPECT_EQ(renderer.copiedPixels, 0);
    EXPECT_EQ(renderer.blendedPixels, 0);
    EXPECT_EQ(renderer.useSSE2, common::HasSSE() && common::HasSSE2());
    renderer.transition = &transition;
  }
  EXPECT_EQ(transition.count, 0);
  fenno::CSoftwareRenderer without;  // no transition: nothing to release
}

}  // namespace
