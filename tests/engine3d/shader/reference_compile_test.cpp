// The reference sources compiled with and without the SPIR-V legalising passes: the
// compiler skips them where SPIRV-Cross takes glslang's output as it stands, and
// that must never change a table the device binds by, nor leave GLSL that holds a
// texture in a local.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/shader/shader_header.h"
#include "engine3d/shader/shader_manager.h"
#include "platform/shader/shader_compiler.h"
#include "tests/engine3d/shader/screen_fixture.h"

namespace {

using harroengine::ShaderKind;

// Puts the process-wide legalising switch back after each test. The compile loop turns it on, and
// a failed ASSERT there leaves the test at once; TearDown still runs, so later tests don't compile
// with the passes forced.
class ReferenceCompileTest : public shadertest::ShaderEngineTest {
 protected:
  void TearDown() override {
    platform::SetShaderLegalisingAlwaysForTesting(false);
    ShaderEngineTest::TearDown();
  }
};

// shadowMode fills bits 20 and 21 only, so it must be 0 to 3: 3 sets both bits, while 4 would land
// on bit 22, which is already set, and repeat the key of mode 0.
constexpr uint32_t Material(uint32_t shadowMode) {
  return (uint32_t{harroengine::kShaderFamilyMaterial} << harroengine::kShaderFamilyShift) |
         harroengine::kShaderKeyFullPrecision | (1u << 22) | (shadowMode << 20) | (1u << 17) |
         (1u << 13) | (1u << 7) | (2u << 5) | (1u << 4) | 1u;
}

constexpr uint32_t ShadowMap(bool skinned) {
  return (uint32_t{harroengine::kShaderFamilyShadowMap} << harroengine::kShaderFamilyShift) |
         (skinned ? 1u : 0u);
}

TEST_F(ReferenceCompileTest, SkippingTheLegalisingPassesKeepsEveryTable) {
  struct Request {
    ShaderKind kind;
    uint32_t key;
  };
  std::vector<Request> requests;
  // Each model adds 16 requests, eight material, three shadow map and five filter shaders, so 32
  // keys are compiled, each of them twice.
  for (uint32_t model : {0u, harroengine::kShaderKeyModel3}) {
    for (uint32_t shadowMode = 0; shadowMode < 4; ++shadowMode) {
      requests.push_back({ShaderKind::kVertex, Material(shadowMode) | model});
      requests.push_back(
          {ShaderKind::kPixel, Material(shadowMode) | model | harroengine::kShaderKeyPixel});
    }
    requests.push_back({ShaderKind::kVertex, ShadowMap(false) | model});
    requests.push_back({ShaderKind::kVertex, ShadowMap(true) | model});
    requests.push_back(
        {ShaderKind::kPixel, ShadowMap(false) | model | harroengine::kShaderKeyPixel});
    for (const char* filter :
         {"ps_shadeoff3.fx", "ps_shadeoff3w.fx", "ps_shadeoff11w.fx", "ps_ssao.fx", "ps_dof.fx"})
      requests.push_back({ShaderKind::kPixel,
                          harroengine::MakeFilterShaderKey(true, filter, model != 0 ? 30 : 20)});
  }
  // A sampler or texture declared inside a function body: GLSL 330 refuses it.
  const std::regex opaqueLocal(R"(\n +(sampler|texture)\w* +\w+ *[;=])");
  // No engine is needed, as the manager is only asked for source text here.
  harroengine::CShaderManager manager(nullptr);
  for (const Request& r : requests) {
    SCOPED_TRACE(testing::Message() << "key " << std::hex << r.key);
    std::vector<uint8_t> header, source;
    harroengine::BuildShaderHeader(r.key, header);
    ASSERT_TRUE(manager.LoadSource(r.kind, r.key, source));
    std::string text(header.begin(), header.end());
    // The last byte of the loaded source is left out of the text, so a successful LoadSource has
    // to yield at least one byte.
    text.append(source.begin(), source.end() - 1);
    const char* entry = harroengine::ShaderEntryPoint(r.kind);
    const char* profile = harroengine::ShaderProfile(r.kind, r.key);
    platform::CompiledShader legal, plain;
    std::string error;
    platform::SetShaderLegalisingAlwaysForTesting(true);
    ASSERT_TRUE(platform::CompileShader(text, entry, profile, legal, &error)) << error;
    // False only stops forcing the passes; the compiler then decides for itself. Both compiles
    // take the same text, entry and profile, so a difference between the tables can come only from
    // the passes.
    platform::SetShaderLegalisingAlwaysForTesting(false);
    ASSERT_TRUE(platform::CompileShader(text, entry, profile, plain, &error)) << error;
    EXPECT_EQ(plain.constantRegisters, legal.constantRegisters);
    EXPECT_EQ(plain.constants, legal.constants);
    EXPECT_EQ(plain.samplers, legal.samplers);
    EXPECT_EQ(plain.inputs, legal.inputs);
    // The pattern wants a line break and at least one space before the type, so "uniform sampler2D
    // s;" at the start of a line passes while an indented "sampler2D s = t;" fails. A call such as
    // "texture(s, uv)" has no second word and doesn't match.
    EXPECT_FALSE(std::regex_search(plain.glsl, opaqueLocal)) << plain.glsl;
  }
}

}  // namespace
