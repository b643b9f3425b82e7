/*
 * Checks that a CInstanceEffectSource built over an instance reports that instance's own angles,
 * timer, fog and matrix values, and turns a target slot into the motion frame of the instance it
 * points at.
 */
#include "engine3d/scene/effect_instance.h"

#include <gtest/gtest.h>

#include "engine3d/scene/instance.h"
#include "tests/engine3d/scene/scene_fixture.h"

namespace {

using harroengine::CInstance;
using scenetest::InstanceTest;

TEST_F(InstanceTest, AnEffectViewReadsItsInstanceAndFollowsTargetFrames) {
  CInstance& fx = Make(harroengine::kInstanceEffect);
  CInstance& walker = Make(harroengine::kInstanceStaticModel);
  walker.motionTimer.frame = 12.5f;
  fx.position = {1, 2, 3};
  fx.heading = 30;
  fx.pitch = 40;
  fx.bank = 50;
  fx.motionTimer.frame = 7;
  fx.softFogEdgeLength = 0.25f;
  fx.targets[2] = 1;
  harroengine::CInstanceEffectSource source(&fx);
  EXPECT_EQ(source.Effect(), nullptr);
  EXPECT_EQ(source.Angles().y, 40.0f);
  EXPECT_EQ(source.MotionFrame(), 7.0f);
  EXPECT_EQ(source.SoftFogEdgeLength(), 0.25f);
  EXPECT_EQ(source.WorldMatrix().at(3, 2), 3.0f);
  struct Case {
    int32_t slot;
    bool blending;
    float frame;
  };
  // Slot 2 holds 1, the walker's index, so its 12.5 comes back until the walker blends; the unset
  // slot 3 and the slots -1 and 16 give 0.
  const Case cases[] = {
      {2, false, 12.5f}, {2, true, 0.0f}, {3, false, 0.0f}, {-1, false, 0.0f}, {16, false, 0.0f}};
  for (const Case& c : cases) {
    walker.motionBlend = c.blending;
    EXPECT_EQ(source.TargetFrame(c.slot), c.frame) << c.slot << " " << c.blending;
  }
  EXPECT_EQ(source.AddInstanceRef(), 2);
  EXPECT_EQ(source.ReleaseInstanceRef(), 1);
}

}  // namespace
