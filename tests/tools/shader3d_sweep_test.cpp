// zorna-tool shader3d sweep: which variants it draws, and how a broken source stops it.
#include "tools/shader3d_sweep.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/shader/shader_manager.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tests/platform/gpu/hostile_shader_sources.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"

namespace shader3d_sweep_test {
namespace {

namespace fs = std::filesystem;
using tools::shader3d::SweepVariant;

// The first two tests take the variant list apart without drawing: Field cuts a bit range out of a
// key, so Field(0x14000000, 27, 2) is 2, and IsMaterial uses it to tell material variants from the
// rest. They check coverage of the default set and the rules that keys of the whole set obey. The
// fixture tests then run the sweep on a game folder with a private copy of the shader sources,
// damage one source and check the exit code and the text on stderr.
uint32_t Field(uint32_t key, int shift, int bits) {
  return (key >> shift) & ((1u << bits) - 1);
}
// Both bits, 27 and 28, must be set. The key rules in these tests apply to material variants only,
// since other keys use the same bits differently.
bool IsMaterial(const SweepVariant& v) {
  return Field(v.pixelKey, 27, 2) == 3;
}

TEST(ShaderSweepVariantsTest, DefaultSetTakesEveryFieldValueInBothModels) {
  // False asks for the default set, true further down for the whole one.
  const std::vector<SweepVariant> variants = tools::shader3d::SweepVariants(false);
  EXPECT_GT(variants.size(), 20u);
  // Material fields: shift, width (the shadow mode without its light-count bits).
  const std::pair<int, int> fields[] = {{0, 1},  {1, 1},  {2, 2},  {4, 1},  {5, 2},
                                        {7, 1},  {9, 1},  {12, 1}, {13, 2}, {15, 1},
                                        {16, 1}, {17, 2}, {25, 1}, {30, 1}};
  for (uint32_t model3 : {0u, 1u}) {
    for (const auto& field : fields) {
      const int shift = field.first, bits = field.second;
      // A field one bit wide runs through 0 and 1, one of two bits through 0 to 3. A single
      // material variant per value is enough, so combinations of fields are not demanded.
      for (uint32_t value = 0; value < (1u << bits); ++value) {
        EXPECT_TRUE(std::any_of(variants.begin(), variants.end(),
                                [&](const SweepVariant& v) {
                                  return IsMaterial(v) && Field(v.vertexKey, 24, 1) == model3 &&
                                         Field(v.vertexKey, shift, bits) == value;
                                }))
            << "bits " << shift << " value " << value << " model3 " << model3;
      }
    }
  }
  for (uint32_t mode = 1; mode <= 3; ++mode) {
    // Four bits are compared although the mode needs two, so a variant counts only if bits 22 and
    // 23 are zero.
    EXPECT_TRUE(std::any_of(
        variants.begin(), variants.end(),
        [&](const SweepVariant& v) { return IsMaterial(v) && Field(v.pixelKey, 20, 4) == mode; }))
        << "shadow mode " << mode;
  }
  for (const SweepVariant& v : variants) {
    if (IsMaterial(v)) {
      // A material's two shaders share one set of fields; the pixel key differs only by its marker
      // bit. A mismatch would pair a vertex shader with a pixel shader built for other inputs.
      EXPECT_EQ(v.pixelKey, v.vertexKey | harroengine::kShaderKeyPixel);
    }
  }
  // The set drops duplicates, so equal sizes mean that no variant is drawn twice.
  const std::set<SweepVariant> set(variants.begin(), variants.end());
  EXPECT_EQ(set.size(), variants.size());
  // Two vertex keys share one pixel key here, so both pairs have to be listed, not just each
  // shader once.
  EXPECT_TRUE(set.count({0x10000000u, 0x14000000u}) && set.count({0x10000001u, 0x14000000u}));
  for (const char* filter :
       {"ps_shadeoff3.fx", "ps_shadeoff3w.fx", "ps_shadeoff11w.fx", "ps_dof.fx"}) {
    // Filter variants carry 0 as their vertex key and are identified by the pixel key alone.
    EXPECT_TRUE(set.count({0, harroengine::MakeFilterShaderKey(false, filter, 20)})) << filter;
  }
  EXPECT_TRUE(set.count({0, harroengine::MakeFilterShaderKey(false, "ps_ssao.fx", 30)}));
}

// Every key of the whole set obeys the material set's rules: what a frame can
// actually ask for.
TEST(ShaderSweepVariantsTest, WholeSetHoldsOnlyReachableKeys) {
  const std::vector<SweepVariant> variants = tools::shader3d::SweepVariants(true);
  // Guards against the flag being ignored, in which case the checks below would only repeat the
  // default set.
  EXPECT_GT(variants.size(), tools::shader3d::SweepVariants(false).size());
  for (const SweepVariant& v : variants) {
    if (!IsMaterial(v)) continue;
    const uint32_t key = v.vertexKey;
    const bool lit = Field(key, 7, 1), sky = Field(key, 15, 1), shadow = Field(key, 20, 2) > 0;
    SCOPED_TRACE(key);
    // Unlit, no specular, bump or fog: the shadow projection and the Z map among them.
    if (!lit) {
      // The fields are unsigned, so their sum is 0 only if each of them is 0.
      EXPECT_EQ(Field(key, 30, 1) + Field(key, 17, 2) + Field(key, 13, 2), 0u);
    }
    // Being unlit, these keys also fall under the previous rule and can have none of its three
    // fields set.
    if (shadow || Field(key, 9, 1) != 0) {
      EXPECT_EQ(lit, false);
    }
    if (sky) {
      EXPECT_EQ(Field(key, 4, 1) + Field(key, 7, 1), 0u);
    }
    // Bump mapping only on model 3; the shadow projection always on model 2.
    if (Field(key, 17, 2) > 0) {
      EXPECT_EQ(Field(key, 24, 1), 1u);
    }
    if (shadow) {
      EXPECT_EQ(Field(key, 24, 1), 0u);
    }
    if (shadow) {
      // Bit 4 is fixed by bits 2 and 3: it is 0 if they hold 2 and 1 otherwise. Together with the
      // sky rule above, a shadow key with the sky bit passes only if bits 2 and 3 hold 2.
      EXPECT_EQ(Field(key, 4, 1), Field(key, 2, 2) == 2 ? 0u : 1u);
    }
  }
}

// Both stderr switches are global, so TearDown restores them before the base class cleans up. Only
// then can a test compare stderr from its first to its last character without affecting later
// tests.
class ShaderSweepToolTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetTranscriptToStderr(false);
    platform::SetDebugOutputToStderr(false);
    fs::create_directories(game_.path() / "Data");
    // The copy lets a test overwrite a shader without touching the source tree. Data has to exist
    // first, because the copy creates only the last folder of its target.
    fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader",
             game_.path() / "Data/Shader", fs::copy_options::recursive);
  }
  void TearDown() override {
    platform::SetDebugOutputToStderr(true);
    platform::SetTranscriptToStderr(true);
    GameFolderTest::TearDown();
  }
};

TEST_F(ShaderSweepToolTest, ABrokenSourceStopsTheSweepAtItsKey) {
  game_.Write("Data/Shader/Filter/ps_dof.fx", "float4 ps( { }");
  const std::string game = game_.path().string();
  const auto run = tooltest::RunTool(tools::Shader3d, {"shader3d", "sweep", "--game", game});
  // Has to come before the checks: without a device the run fails for another reason and never
  // reaches the compiler. The skip also leaves out the usage cases at the end.
  if (run.err.find("no graphics device") != std::string::npos) GTEST_SKIP() << run.err;
  EXPECT_EQ(run.rc, tools::kFailureExitCode);
  EXPECT_EQ(run.out, "");
  // The reason is left empty and the text compared as a prefix, so the test does not depend on the
  // compiler's wording. The message is converted from Shift-JIS because the tool's output is
  // UTF-8.
  const std::string message = platform::SjisToUtf8Lossy(common::FormatString(
      messages::engine3d::kPixelShaderCompileFailed, "Data/Shader/Filter/ps_dof.fx", ""));
  EXPECT_EQ(run.err.rfind(message, 0), 0u) << run.err;
  const std::string line = "zorna-tool shader3d: " + game + ": pixel shader 0x0c00000b failed\n";
  // Without this stop a shorter stderr would make the subtraction below wrap around, and substr
  // would throw.
  ASSERT_GE(run.err.size(), line.size());
  EXPECT_EQ(run.err.substr(run.err.size() - line.size()), line);

  tooltest::ExpectOutcomes(tools::Shader3d,
                           {{{"shader3d", "sweep"}, tools::kUsageExitCode, "zorna-tool shader3d:"},
                            {{"shader3d", "sweep", "--game", game, "--fast"},
                             tools::kUsageExitCode,
                             "zorna-tool shader3d:"},
                            {{"shader3d", "sweep", "--game", game + "/none"},
                             tools::kFailureExitCode,
                             "zorna-tool shader3d: " + game + "/none: no such folder"}});
}

// The sources of a hostile game folder stop the sweep as a broken one does, with
// the compiler's reason, where they used to take the process down or its memory.
TEST_F(ShaderSweepToolTest, SourcesPastTheLimitsStopTheSweepWithTheirReason) {
  const fs::path vs = game_.path() / "Data/Shader/Renderer/shader_vs.fx";
  // Read once, before the loop, so each case puts its prefix before the intact source and not
  // before the previous case's.
  const std::string material = game_.Read("Data/Shader/Renderer/shader_vs.fx");
  const std::string game = game_.path().string();
  const struct {
    const char* name;
    std::string prefix;
    const char* reason;
  } cases[] = {
      {"brackets nested 10,000 deep", shadertest::NestedBrackets(10000),
       "brackets nest more than 128 deep"},
      {"macros doubling 40 times", shadertest::DoublingMacros(40), "more than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game_.Write("Data/Shader/Renderer/shader_vs.fx", c.prefix + material);
    const auto run = tooltest::RunTool(tools::Shader3d, {"shader3d", "sweep", "--game", game});
    if (run.err.find("no graphics device") != std::string::npos) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.rc, tools::kFailureExitCode);
    const std::string message = platform::SjisToUtf8Lossy(common::FormatString(
        messages::engine3d::kVertexShaderCompileFailed, "Data/Shader/Renderer/shader_vs.fx", ""));
    EXPECT_EQ(run.err.rfind(message, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    // The key itself is left open, as any variant that uses this source may be the first to fail.
    EXPECT_NE(run.err.find(": vertex shader 0x"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace shader3d_sweep_test
