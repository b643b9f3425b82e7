// The camera, depth-of-field, viewport, projection, picking, shadow and fog
// functions through the dispatcher on the shell's own plug-ins: values set and read
// back, the wrapped angles, the list edges and the pixel of a world point.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/core/camera.h"
#include "engine3d/core/engine_core.h"
#include "tests/engine3d/script/harro_script_support.h"

namespace harrotest {
namespace harro_view_functions_test {
namespace {

// Calls the script functions by name through the dispatcher and checks them from three sides: the
// result word, what lands behind the out-pointers, and the fields of the engine's scene. Arguments
// travel as machine words, with W for integers, F for floats and P for pointers, and a float
// result comes back as a word too, so it is compared with F(value). The fixture makes a new
// plug-in for each test, so the tests do not lean on one another. Inside a test the order matters,
// because later checks read what earlier setters stored.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Exactly representable as a float, so an output that was left alone still compares equal to it.
constexpr float kUnwritten = -12345.0f;

class HarroViewFunctionsTest : public ScriptWorld {
 protected:
  void SetUp() override {
    ScriptWorld::SetUp();
    // Needs the base SetUp to have run. The id is the first argument of the calls below.
    p_ = NewPlugin();
  }
  // Looks the engine up on each call and hands out the live scene, so a test can also write
  // through it. There is no null check: p_ must name a plug-in that exists.
  harroengine::CScene& Scene() { return harroengine::GetApp()->GetEngine(p_)->Scene(); }

  // Three floats a getter writes, kUnwritten where it wrote nothing.
  std::vector<float> Read3(const std::string& name, int32_t plugin, uintptr_t* result = nullptr) {
    float v[3] = {kUnwritten, kUnwritten, kUnwritten};
    // The result word is handed back rather than checked, since getters differ: GetCameraPos
    // answers 1, while GetFogColor leaves kUntouched.
    const uintptr_t r = Call(name, {W(plugin), P(&v[0]), P(&v[1]), P(&v[2])});
    if (result != nullptr) *result = r;
    return {v[0], v[1], v[2]};
  }
  // A failed call is reported under its name but does not stop the test; the value is returned all
  // the same, kUnwritten if nothing was written.
  float Read1(const std::string& name) {
    float v = kUnwritten;
    EXPECT_EQ(Call(name, {W(p_), P(&v)}), 1u) << name;
    return v;
  }

  int32_t p_ = -1;
};

TEST_F(HarroViewFunctionsTest, CameraAnglesWrapAndTheBankStaysZero) {
  const struct {
    const char* set;
    const char* get;
    float in, out;
  } kCases[] = {
      {"SetCameraAngle", "GetCameraAngle", -90.0f, 270.0f},
      {"SetCameraAngle", "GetCameraAngle", 720.0f, 0.0f},
      {"SetCameraAngle", "GetCameraAngle", 45.5f, 45.5f},
      {"SetCameraAngle", "GetCameraAngle", kNaN, 0.0f},
      {"SetCameraAngleP", "GetCameraAngleP", -30.0f, 330.0f},
      {"SetCameraAngleP", "GetCameraAngleP", 360.0f, 0.0f},
      {"SetCameraAngleP", "GetCameraAngleP", -std::numeric_limits<float>::infinity(), 0.0f},
  };
  // The cases run on one plug-in, so each one overwrites the angle before it. NaN comes right
  // after 45.5 and must read 0, which shows that it is stored as 0 and not ignored. 360 reads 0 as
  // well, so the range is 0 up to but not including 360.
  for (const auto& c : kCases) {
    EXPECT_EQ(Call(c.set, {W(p_), F(c.in)}), 1u) << c.set << " " << c.in;
    EXPECT_EQ(Read1(c.get), c.out) << c.set << " " << c.in;
  }
  // A huge angle ends at once, inside the range.
  EXPECT_EQ(Call("SetCameraAngle", {W(p_), F(3e38f)}), 1u);
  // Floats near 3e38 lie far more than 360 apart, so subtracting 360 in a loop would never change
  // the value. Only the range is checked here, not the exact remainder.
  const float huge = Read1("GetCameraAngle");
  EXPECT_GE(huge, 0.0f);
  EXPECT_LT(huge, 360.0f);

  // The setter still reports success although the bank it was given is not kept.
  EXPECT_EQ(Call("SetCameraAngleB", {W(p_), F(45.0f)}), 1u);
  EXPECT_EQ(Read1("GetCameraAngleB"), 0.0f);

  EXPECT_EQ(Call("SetCameraPos", {W(p_), F(1.5f), F(-2.0f), F(3.25f)}), 1u);
  uintptr_t result = 0;
  EXPECT_EQ(Read3("GetCameraPos", p_, &result), (std::vector<float>{1.5f, -2.0f, 3.25f}));
  EXPECT_EQ(result, 1u);
}

TEST_F(HarroViewFunctionsTest, CameraAxesFollowTheHeading) {
  // Heading h turns the view axis to (-sin h, 0, cos h) and the x axis to (cos h, 0, sin h). At 90
  // degrees that gives (-1, 0, 0) and (0, 0, 1), with y unmoved. The cosine of a float 90 degrees
  // is not exactly 0, hence the tolerance below.
  Call("SetCameraAngle", {W(p_), F(90.0f)});
  const struct {
    const char* name;
    float x, y, z;
  } kAxes[] = {
      {"GetCameraXVector", 0, 0, 1}, {"GetCameraYVector", 0, 1, 0}, {"GetCameraZVector", -1, 0, 0}};
  for (const auto& a : kAxes) {
    const std::vector<float> v = Read3(a.name, p_);
    EXPECT_NEAR(v[0], a.x, 1e-6f) << a.name;
    EXPECT_NEAR(v[1], a.y, 1e-6f) << a.name;
    EXPECT_NEAR(v[2], a.z, 1e-6f) << a.name;
  }
}

TEST_F(HarroViewFunctionsTest, DepthOfFieldComesBack) {
  // Neither 0 nor 1, so the first read has to write the flag to pass.
  int32_t on = -1;
  EXPECT_EQ(Call("GetDrawDOF", {W(p_), P(&on)}), 1u);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(Call("SetDrawDOF", {W(p_), W(2)}), 1u);  // any non-zero word is true
  EXPECT_EQ(Call("GetDrawDOF", {W(p_), P(&on)}), 1u);
  EXPECT_EQ(on, 1);
  const char* kNames[] = {"L", "F", "f"};
  float value = 0.5f;
  // Stores 1.5, 2.5 and 3.5 in turn. The second loop starts from 0.5 again and walks the same
  // values; were the last two names folded into one, GetDOF_F would read 3.5 instead of 2.5.
  for (const char* n : kNames) {
    EXPECT_EQ(Call(std::string("SetDOF_") + n, {W(p_), F(value += 1.0f)}), 1u) << n;
  }
  value = 0.5f;
  for (const char* n : kNames) EXPECT_EQ(Read1(std::string("GetDOF_") + n), value += 1.0f) << n;
  EXPECT_EQ(Scene().dofSmallF, 3.5f) << "f and F are two fields";
}

TEST_F(HarroViewFunctionsTest, ViewportAndProjectionAreSetApart) {
  EXPECT_EQ(Scene().viewport.width, 800);
  EXPECT_EQ(Scene().viewport.height, 600);
  EXPECT_EQ(Call("SetViewport", {W(p_), W(10), W(20), W(400), W(300)}), 1u);
  const harroengine::CViewportRect& v = Scene().viewport;
  EXPECT_EQ(std::vector<int32_t>({v.x, v.y, v.width, v.height}),
            (std::vector<int32_t>{10, 20, 400, 300}));
  EXPECT_EQ(Scene().projection.width, 800) << "the viewport keeps the projection's aspect";
  EXPECT_EQ(Scene().projection.height, 600);

  // The float sizes are cut, not rounded: 640.9 gives 640 where rounding would give 641.
  EXPECT_EQ(Call("SetProjection", {W(p_), F(640.9f), F(480.2f), F(1.0f), F(100.0f), F(60.0f)}), 1u);
  // Built by the engine's own Set from the cut sizes, so the matrices can be compared exactly,
  // element by element.
  harroengine::CProjection expected;
  expected.Set(640, 480, 1.0f, 100.0f, 60.0f);
  EXPECT_EQ(Scene().projection.width, 640);
  EXPECT_EQ(Scene().projection.height, 480);
  EXPECT_EQ(Scene().projection.farZ, 100.0f);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Scene().projection.matrix.m[i], expected.matrix.m[i]);
  EXPECT_EQ(Scene().viewport.width, 400) << "the projection keeps the viewport";

  // Sizes no int holds take the processor's answer, and nothing breaks.
  EXPECT_EQ(Call("SetProjection", {W(p_), F(kNaN), F(-1e20f), F(1.0f), F(1.0f), F(-2.0f)}), 1u);
  // NaN and -1e20 both end as INT32_MIN, the value x86 gives when a float does not fit an int. The
  // call also accepts a near plane equal to the far plane and a negative angle.
  EXPECT_EQ(Scene().projection.width, INT32_MIN);
  EXPECT_EQ(Scene().projection.height, INT32_MIN);
}

TEST_F(HarroViewFunctionsTest, TransformPosToViewPosGivesThePixel) {
  // Camera 10 units behind the origin looking down +z, a 90-degree view of 800 x 600
  // in a viewport of the same size: px = 400 + 40 x, py = 300 - 40 y at z = 0. The
  // points stay off pixel borders so rounding cannot move them.
  Call("SetCameraPos", {W(p_), F(0.0f), F(0.0f), F(-10.0f)});
  // The 90 degrees span the width: at distance 10 the half width is 10 units, or 400 pixels, hence
  // 40 pixels a unit. The result is cut to a whole pixel: x = 1.01 gives 440.4 and so 440, y =
  // 0.51 gives 279.6 and so 279.
  Call("SetProjection", {W(p_), F(800.0f), F(600.0f), F(1.0f), F(100.0f), F(90.0f)});
  const struct {
    float x, y, z;
    bool ok;
    int32_t px, py;
  } kCases[] = {
      {1.01f, 0.51f, 0.0f, true, 440, 279},
      {0.0f, 0.0f, 0.0f, true, 400, 300},
      {-5.01f, -3.01f, 0.0f, true, 199, 420},
      {0.0f, 0.0f, -10.0f, false, 0, 0},  // the camera position itself
      {20.0f, 0.0f, 0.0f, false, 0, 0},   // off to the right
      {0.0f, 0.0f, 95.0f, false, 0, 0},   // past the far plane
  };
  for (const auto& c : kCases) {
    // A refused point must leave both outputs at -7.
    int32_t px = -7, py = -7;
    EXPECT_EQ(Call("TransformPosToViewPos", {W(p_), F(c.x), F(c.y), F(c.z), P(&px), P(&py)}),
              c.ok ? 1u : 0u)
        << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(px, c.ok ? c.px : -7);
    EXPECT_EQ(py, c.ok ? c.py : -7);
  }
  // Pixels count from the viewport's own origin: 200 + 20 x, 150 - 20 y.
  Call("SetViewport", {W(p_), W(100), W(50), W(400), W(300)});
  // The exact position is 220.2, 139.8. Had the viewport's corner (100, 50) been added, the answer
  // would be 320, 189.
  int32_t px = -7, py = -7;
  EXPECT_EQ(Call("TransformPosToViewPos", {W(p_), F(1.01f), F(0.51f), F(0.0f), P(&px), P(&py)}),
            1u);
  EXPECT_EQ(px, 220);
  EXPECT_EQ(py, 139);
}

TEST_F(HarroViewFunctionsTest, CalcIntersectEyeVecNeedsAnInstanceAndAPixelInside) {
  const struct {
    int32_t instance, x, y;
  } kCases[] = {{0, 400, 300}, {-1, 400, 300}, {0, 800, 300}, {0, 0, 600}};
  // With the starting 800 x 600 viewport, x = 800 and y = 600 are the first positions outside it.
  // A refused call returns 0 and does not touch its outputs.
  for (const auto& c : kCases) {
    float w[3] = {kUnwritten, kUnwritten, kUnwritten};
    EXPECT_EQ(Call("CalcIntersectEyeVec",
                   {W(p_), W(c.instance), W(c.x), W(c.y), P(&w[0]), P(&w[1]), P(&w[2])}),
              0u);
    EXPECT_EQ(w[0], kUnwritten);
    EXPECT_EQ(w[2], kUnwritten);
  }
}

TEST_F(HarroViewFunctionsTest, ShadowListsStopAtTheirEnds) {
  // The split getter pulls its index into 0..3, so -1 reads the first entry and 9 the last. These
  // are the starting values and must be read before the loop below overwrites them.
  const struct {
    int32_t index;
    uintptr_t split;
  } kSplits[] = {{-1, F(0.0f)}, {0, F(0.0f)}, {1, F(0.965f)}, {3, F(1.0f)}, {9, F(1.0f)}};
  for (const auto& s : kSplits)
    EXPECT_EQ(Call("GetShadowSplitDepth", {W(p_), W(s.index)}), s.split) << s.index;

  const struct {
    const char* set;
    const char* get;
    // What the setter answers for an index outside 0..3. Two of the setters report 1 there and the
    // split setter 0, yet none of them may store anything.
    uintptr_t setterOutside;
  } kLists[] = {{"SetShadowBias", "GetShadowBias", 1},
                {"SetShadowTargetDistance", "GetShadowTargetDistance", 1},
                {"SetShadowSplitDepth", "GetShadowSplitDepth", 0}};
  for (const auto& l : kLists) {
    SCOPED_TRACE(l.set);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Call(l.set, {W(p_), W(i), F(2.0f + i)}), 1u);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Call(l.get, {W(p_), W(i)}), F(2.0f + i));
    // Index 4 is the first one past the end. 0.5 is not among the stored 2, 3, 4 and 5, so a stray
    // write into the list would show in the next loop.
    for (int32_t i : {7, -1, 4}) EXPECT_EQ(Call(l.set, {W(p_), W(i), F(0.5f)}), l.setterOutside);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Call(l.get, {W(p_), W(i)}), F(2.0f + i)) << i;
  }
  // Outside the list these two getters answer 0, while the split getter gives its nearest entry: 2
  // for -1 and 5 for 99, as stored by the loop above.
  EXPECT_EQ(Call("GetShadowBias", {W(p_), W(4)}), F(0.0f));
  EXPECT_EQ(Call("GetShadowTargetDistance", {W(p_), W(-1)}), F(0.0f));
  EXPECT_EQ(Call("GetShadowSplitDepth", {W(p_), W(-1)}), F(2.0f)) << "entry 0";
  EXPECT_EQ(Call("GetShadowSplitDepth", {W(p_), W(99)}), F(5.0f)) << "the last entry";
}

TEST_F(HarroViewFunctionsTest, ShadowSettingsAreStoredAsGiven) {
  EXPECT_EQ(Call("GetShadowMapResolutionLevel", {W(p_)}), 2u);
  EXPECT_EQ(Call("SetShadowMapResolutionLevel", {W(p_), W(3)}), 1u);
  EXPECT_EQ(Call("GetShadowMapResolutionLevel", {W(p_)}), 3u);
  EXPECT_EQ(Call("SetShadowMapType", {W(p_), W(1)}), 1u);
  EXPECT_EQ(Call("SetShadowMapLightLookPos", {W(p_), F(1), F(2), F(3)}), 1u);
  // This vector has length 5, so normalising would turn it into (0, -0.8, 0.6); the scene must
  // hold -4 and 3.
  EXPECT_EQ(Call("SetShadowMapLightDir", {W(p_), F(0), F(-4), F(3)}), 1u);
  EXPECT_EQ(Call("SetShadowBox", {W(p_), F(-1), F(-2), F(-3), F(4), F(5), F(6)}), 1u);
  EXPECT_EQ(Call("SetShadowSlopeBias", {W(p_), F(0.25f)}), 1u);
  EXPECT_EQ(Call("SetShadowFilterMag", {W(p_), F(0.5f)}), 1u);
  const harroengine::CScene& s = Scene();
  EXPECT_EQ(s.shadowMapType, 1);
  EXPECT_EQ(s.shadowLightLookPosition.z, 3.0f);
  EXPECT_EQ(s.shadowLightDirection.y, -4.0f) << "not normalised";
  EXPECT_EQ(s.shadowLightDirection.z, 3.0f);
  EXPECT_EQ(std::vector<float>(s.shadowBox.begin(), s.shadowBox.end()),
            (std::vector<float>{-1, -2, -3, 4, 5, 6}));
  EXPECT_EQ(s.shadowSlopeBias, 0.25f);
  EXPECT_EQ(s.shadowFilterMagnitude, 0.5f);
}

TEST_F(HarroViewFunctionsTest, FogComesBackAndABadViewIsWhite) {
  EXPECT_EQ(Call("GetFogNear", {W(p_)}), F(1.0f));
  EXPECT_EQ(Call("GetFogFar", {W(p_)}), F(10.0f));
  EXPECT_EQ(Call("SetFogType", {W(p_), W(2)}), 1u);
  EXPECT_EQ(Call("SetFogNear", {W(p_), F(3.0f)}), 1u);
  EXPECT_EQ(Call("SetFogFar", {W(p_), F(30.0f)}), 1u);
  // Any non-zero word counts as true, so -1 reads back as 1.
  EXPECT_EQ(Call("SetDrawTextureFog", {W(p_), W(-1)}), 1u);
  EXPECT_EQ(Call("GetFogType", {W(p_)}), 2u);
  EXPECT_EQ(Call("GetFogNear", {W(p_)}), F(3.0f));
  EXPECT_EQ(Call("GetFogFar", {W(p_)}), F(30.0f));
  EXPECT_EQ(Call("GetDrawTextureFog", {W(p_)}), 1u);

  // Set by hand to something other than 1, so that the colour setter is seen to put alpha back to
  // 1 although it takes only three components.
  Scene().fogColor.a = 0.5f;
  EXPECT_EQ(Call("SetFogColor", {W(p_), F(0.25f), F(0.5f), F(0.75f)}), 1u);
  EXPECT_EQ(Scene().fogColor.a, 1.0f);
  uintptr_t result = 0;
  EXPECT_EQ(Read3("GetFogColor", p_, &result), (std::vector<float>{0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(result, kUntouched) << "no result word";
  // No plug-in was made under this id; the getter still writes all three outputs.
  EXPECT_EQ(Read3("GetFogColor", p_ + 1, &result), (std::vector<float>{1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(result, kUntouched);
}

}  // namespace
}  // namespace harro_view_functions_test
}  // namespace harrotest
