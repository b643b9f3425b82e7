// The reference material shaders drawn by the material shader set on OpenGL: a lit,
// textured triangle against a CPU rendering of the lighting formula stated atop
// shader_ps.fx, with glm's projection for where it lands.
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine3d/draw_records.h"
#include "engine3d/engine_error.h"
#include "engine3d/resource/light_param_list.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/shader/shader_manager.h"
#include "tests/engine3d/shader/screen_fixture.h"

namespace {

using harroengine::CRenderTarget;

// Draws small scenes through the engine's shaders into an off-screen target, reads the pixels back
// and checks them against values worked out on the CPU. The lit triangle goes through the material
// shader set, and its reference is rebuilt from the same matrices in double precision. The shadow
// test first fills a shadow map, then binds it as a texture while the receiver is drawn. In both,
// a target has to be ended before it is read or sampled. Pixels on a geometric or texel border are
// left out, since rounding may take them either way.
constexpr int32_t kSize = 64;
constexpr int32_t kTexture = 8;

// Copied byte for byte into the vertex buffer, so the order and size of the fields must agree with
// kElements: 12 bytes of position, 12 of normal, 4 of colour and 8 of uv, 36 in all without
// padding.
struct Vertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;
  float u, v;
};
constexpr int32_t kElements[] = {graphengine::kElementPosition, graphengine::kElementNormal,
                                 graphengine::kElementDiffuse, graphengine::kElementTexCoord0};

// Left half and right half of the texture.
constexpr shadertest::Texel kLeft{40, 80, 120, 255};
// Differs from kLeft in red, green and blue, so sampling the wrong half shows in each of them.
// Without specular no channel clips: even at full light, 0.5 + 1.2, the largest value 120 gives
// 204.
constexpr shadertest::Texel kRight{90, 30, 60, 255};

// No transpose is needed, because the two conventions cancel out: glm keeps a translation in m[3],
// which becomes row 3 here, where a row-vector matrix expects it. Rounding to float happens only
// in this step; the reference keeps the doubles.
common::Matrix4 RowMajor(const glm::dmat4& m) {
  common::Matrix4 out;
  // glm multiplies column vectors: its m[i][j] is our row-vector matrix's (i, j).
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.at(i, j) = static_cast<float>(m[i][j]);
  return out;
}

class MaterialPictureTest : public shadertest::ShaderEngineTest {
 protected:
  void SetUp() override {
    ShaderEngineTest::SetUp();
    // The skip leaves SetUp at once, but TearDown still runs, so everything created below may be
    // null there.
    if (!StartEngine(false)) GTEST_SKIP() << "no OpenGL device here";
    manager_ = std::make_unique<harroengine::CShaderManager>(engine_);
    source_ = std::make_unique<harroengine::CManagerShaderSource>(manager_.get());
    resources_ =
        std::make_unique<harroengine::CResourceManager>(nullptr, nullptr, factory_, nullptr);
    lights_ = new harroengine::CLightParamList();
  }
  void TearDown() override {
    // Goes from the user to the used: the set holds raw pointers to the source, the resources and
    // the engine, and the source holds one to the manager. The base class takes the engine down
    // last.
    set_.reset();
    if (lights_ != nullptr) lights_->Release();
    resources_.reset();
    source_.reset();
    manager_.reset();
    ShaderEngineTest::TearDown();
  }

  // The caller owns the returned texture and has to release it. The surface is only needed until
  // the texture has been made from it.
  ITexture* HalvesTexture() {
    ISurface* surface = NewSurface(kTexture, kTexture);
    for (int32_t y = 0; y < kTexture; ++y)
      for (int32_t x = 0; x < kTexture; ++x)
        std::memcpy(surface->GetPixelAddress(x, y), x < kTexture / 2 ? &kLeft : &kRight, 4);
    ITexture* texture = engine_->CreateTexture();
    EXPECT_TRUE(texture->CreateFromSurface(surface, false));
    surface->Release();
    return texture;
  }

  // Draws the triangle and compares every pixel with the reference.
  void DrawLitTriangle(bool specular);

  std::unique_ptr<harroengine::CShaderManager> manager_;
  std::unique_ptr<harroengine::CManagerShaderSource> source_;
  std::unique_ptr<harroengine::CResourceManager> resources_;
  // Null until a test makes one. Each drawing pass replaces it with a new set, while the shader
  // manager is kept for the whole test.
  std::unique_ptr<harroengine::CShaderSet> set_;
  // Reference counted, so it is released and not deleted.
  harroengine::CLightParamList* lights_ = nullptr;
};

TEST_F(MaterialPictureTest, LitTexturedTriangleMatchesTheReference) {
  for (const bool specular : {false, true}) {
    SCOPED_TRACE(specular ? "specular" : "diffuse");
    DrawLitTriangle(specular);
  }
}

// Draws with the engine first, then walks the target and computes each pixel anew. A failed ASSERT
// leaves only this function, so the caller's loop still goes on to the specular pass.
void MaterialPictureTest::DrawLitTriangle(bool specular) {
  // Camera, projection and world in double precision; the engine gets them rounded.
  const glm::dvec3 eye(0.5, 0.8, -4.0);
  const glm::dmat4 view = glm::lookAtLH(eye, glm::dvec3(0, 0, 0), glm::dvec3(0, 1, 0));
  // Left-handed with depth from 0 to 1. The planes 1 and 100 are repeated in the context's
  // nearClip and farClip and have to be changed together with them.
  const glm::dmat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0), 1.0, 1.0, 100.0);
  // With column vectors the rightmost step applies first: the triangle turns about its own origin
  // and is then moved.
  const glm::dmat4 world = glm::rotate(glm::translate(glm::dmat4(1.0), glm::dvec3(0.2, -0.1, 0.3)),
                                       glm::radians(-30.0), glm::dvec3(0, 1, 0));
  // Clockwise on the screen (the front face); uv spans both halves of the texture.
  const std::array<Vertex, 3> triangle = {{
      {0.0f, 1.2f, 0.0f, 0, 0, -1, 0xFFFFFFFFu, 0.5f, 0.0f},
      {1.3f, -1.0f, 0.0f, 0, 0, -1, 0xFFFFFFFFu, 1.0f, 1.0f},
      {-1.3f, -1.0f, 0.0f, 0, 0, -1, 0xFFFFFFFFu, 0.0f, 1.0f},
  }};

  harroengine::CDrawContext context;
  context.eyePosition = {static_cast<float>(eye.x), static_cast<float>(eye.y),
                         static_cast<float>(eye.z)};
  context.view = RowMajor(view);
  context.projection = RowMajor(projection);
  context.nearClip = 1.0f;
  context.farClip = 100.0f;
  context.targetWidth = context.targetHeight = kSize;
  context.lightParams = lights_;
  context.renderConfig.renderMode = 2;
  harroengine::CDrawParam param;
  param.world = RowMajor(world);
  // Keeps shadows out of the picture, as the reference has no term for them.
  param.receiveShadow = false;
  ITexture* texture = HalvesTexture();
  param.texture = texture;
  // Power 8.0625 reads lookup row 64 (exponent 8) well inside the texel.
  const float specularColour[3] = {0.3f, 0.25f, 0.2f};
  // Without this branch the specular fields keep their defaults, and the reference adds nothing to
  // the lit texel.
  if (specular) {
    context.specularMode = 1;
    param.specularPower = 8.0625f;
    std::copy(specularColour, specularColour + 3, param.specularColor);
  }

  set_ = std::make_unique<harroengine::CShaderSet>(engine_, source_.get(), resources_.get());
  ASSERT_TRUE(set_->CreateSpecularLookup());
  IVertexBuffer* buffer = engine_->CreateVertexBuffer();
  ASSERT_TRUE(buffer->Create(3, kElements, 4, false));
  std::memcpy(buffer->Lock(), triangle.data(), sizeof triangle);
  ASSERT_TRUE(buffer->Unlock());
  CRenderTarget target;
  ASSERT_TRUE(target.Create(kSize, kSize, graphengine::kFormatKindA8R8G8B8, true, 0, engine_));
  // Black marks pixels that were not drawn. This works because the light is at least 0.5 and no
  // texture channel is 0, so a drawn pixel cannot come out black.
  ASSERT_TRUE(target.Begin() && engine_->ClearTargetAndZ(0xFF000000, 1.0f) &&
              engine_->BeginScene());
  // The reference takes one whole texel of the picture and one of the specular lookup for each
  // pixel, so neither may be blended with its neighbours.
  EXPECT_TRUE(engine_->SetZEnable(true) && engine_->SetTextureFilter(0, 0, false) &&
              engine_->SetTextureClamp(0, true) && engine_->SetTextureFilter(7, 0, false) &&
              engine_->SetTextureClamp(7, true));
  EXPECT_TRUE(set_->Begin(param, context, context.renderConfig))
      << ::testing::PrintToString(TakeMessages());
  EXPECT_TRUE(buffer->Bind() && buffer->DrawTriangleList(0, 1));
  EXPECT_TRUE(set_->EndShaders());
  ASSERT_TRUE(engine_->EndScene() && target.End());
  const std::vector<shadertest::Texel> pixels = ReadBack(target.renderTexture, kSize, kSize);
  // Must stop here on a short read, as the loops below index the pixels without a check.
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kSize * kSize));
  WritePictureIfAsked(specular ? "lit_triangle_specular" : "lit_triangle", pixels, kSize, kSize);

  // The reference: screen positions (pixel centres on whole coordinates), the
  // perspective-correct uv of each pixel centre, one light value for the flat face.
  std::array<glm::dvec3, 3> screen;  // x, y, 1 / w
  // Kept for the specular term, which needs the world position of each pixel to find the direction
  // to the eye.
  std::array<glm::dvec3, 3> worldPos;
  for (int i = 0; i < 3; ++i) {
    const glm::dvec4 p = world * glm::dvec4(triangle[i].x, triangle[i].y, triangle[i].z, 1.0);
    worldPos[i] = glm::dvec3(p);
    const glm::dvec4 clip = projection * view * p;
    // Clip y points up and pixel rows run down, hence the flip. A vertex on the view axis lands at
    // 32, 32. The third component keeps 1 / w for the perspective correction below.
    screen[i] = {(clip.x / clip.w + 1.0) * 0.5 * kSize, (1.0 - clip.y / clip.w) * 0.5 * kSize,
                 1.0 / clip.w};
  }
  // A w of 0 drops the translation. The world matrix only turns and moves, so it can transform the
  // normal directly, without an inverse transpose.
  const glm::dvec3 normal = glm::normalize(glm::dvec3(world * glm::dvec4(0, 0, -1, 0)));
  const glm::dvec3 toLight = -glm::normalize(glm::dvec3(-1, -1, 1));  // parameters 8-10
  // The turned normal is about (0.5, 0, -0.866), which gives d = 0.789 and a light of 0.5 + 1.2 *
  // 0.789 = 1.446; the back light adds nothing. A left texel's red of 40 thus becomes 58.
  const double d = glm::dot(normal, toLight);
  // Parameters 14-16 ambient, 11-13 light, 17-19 back light (the defaults).
  const double light = 0.5 + 1.2 * std::max(d, 0.0) + 0.3 * std::max(-d, 0.0);

  // Twice the signed area of the triangle a, b, (x, y). It is 0 on the line through a and b and
  // changes sign across it.
  auto edge = [](const glm::dvec3& a, const glm::dvec3& b, double x, double y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
  };
  const double area = edge(screen[0], screen[1], screen[2].x, screen[2].y);
  int covered = 0, wrong = 0;
  for (int32_t py = 0; py < kSize; ++py) {
    for (int32_t px = 0; px < kSize; ++px) {
      // Each weight belongs to the corner opposite its edge. Dividing by the whole area makes the
      // three add up to 1, and all are positive just inside the triangle.
      const double w0 = edge(screen[1], screen[2], px, py) / area;
      const double w1 = edge(screen[2], screen[0], px, py) / area;
      const double w2 = edge(screen[0], screen[1], px, py) / area;
      const shadertest::Texel got = pixels[py * kSize + px];
      const bool drawn = got.r != 0 || got.g != 0 || got.b != 0;
      // Pixel centres within a hundredth of a pixel of an edge may go either way.
      const double margin = 0.01 * std::abs(area) / kSize;
      const double nearest = std::min({w0, w1, w2}) * std::abs(area) / kSize;
      // The scale is the same on both sides, so this skips a pixel when its smallest weight lies
      // between -0.01 and 0.01.
      if (std::abs(nearest) < margin) continue;
      const bool inside = w0 > 0 && w1 > 0 && w2 > 0;
      if (inside != drawn) {
        // Only the first five mismatches are printed, but each one is counted, so the final check
        // on wrong still sees them all.
        if (wrong++ < 5) ADD_FAILURE() << "pixel (" << px << ", " << py << ") drawn " << drawn;
        continue;
      }
      if (!inside) continue;
      ++covered;
      // 1 / w and u / w run linearly across the screen, while u itself does not. Both are
      // interpolated with the weights, and their quotient is the true u.
      const double iw = w0 * screen[0].z + w1 * screen[1].z + w2 * screen[2].z;
      const double u = (w0 * screen[0].z * triangle[0].u + w1 * screen[1].z * triangle[1].u +
                        w2 * screen[2].z * triangle[2].u) /
                       iw;
      // The halves meet at texel 4, which is u = 0.5. Pixels within 0.05 of a texel of it are left
      // out.
      const double texel = u * kTexture;
      if (std::abs(texel - kTexture / 2) < 0.05) continue;  // either half
      const shadertest::Texel& t = texel < kTexture / 2 ? kLeft : kRight;
      // Specular: the lookup's texel (column n.h, row 64) at the pixel's half vector.
      double shine[3] = {0, 0, 0};
      if (specular) {
        const glm::dvec3 at = (w0 * screen[0].z * worldPos[0] + w1 * screen[1].z * worldPos[1] +
                               w2 * screen[2].z * worldPos[2]) /
                              iw;
        const glm::dvec3 half = glm::normalize(toLight + glm::normalize(eye - at));
        // A dot product of 1 gives column 256, one past the last. The check on the next line skips
        // it as a whole number, so the lookup is asked for 255 at most.
        const double column = std::clamp(glm::dot(normal, half), 0.0, 1.0) * 256.0;
        if (std::abs(column - std::round(column)) < 0.1) continue;  // either texel
        const double s = harroengine::SpecularLookupValue(static_cast<int32_t>(column), 64) / 255.0;
        // The factor 1.2 is the light's strength, as in the diffuse sum. The result is scaled to
        // 0..255 so that it can be added to a lit texel byte.
        for (int c = 0; c < 3; ++c) shine[c] = specularColour[c] * 1.2 * s * 255.0;
      }
      auto lit = [&](uint8_t c, int channel) {
        return std::min(255.0, std::round(c * light + shine[channel]));
      };
      // Two steps of 255 are allowed for the shaders' float arithmetic and rounding. The count
      // goes up only on a mismatch, because && does not reach it otherwise.
      if ((std::abs(got.r - lit(t.r, 0)) > 2 || std::abs(got.g - lit(t.g, 1)) > 2 ||
           std::abs(got.b - lit(t.b, 2)) > 2) &&
          wrong++ < 5) {
        ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << int{got.r} << ", "
                      << int{got.g} << ", " << int{got.b} << "; the reference " << lit(t.r, 0)
                      << ", " << lit(t.g, 1) << ", " << lit(t.b, 2);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // More than 256 pixels must lie inside the triangle, so an empty or tiny reference cannot pass
  // unnoticed.
  EXPECT_GT(covered, kSize * kSize / 16);
  buffer->Release();
  texture->Release();
}

// A caster square drawn into a shadow map by the shadow-map shaders, then a receiver
// plane behind it drawn by the shadow projection's material shaders: the receiver is
// shadowed exactly under the square. Light and camera both look straight down +z
// through identity transforms, so shadow-map texel i and screen pixel i coincide.
TEST_F(MaterialPictureTest, ShadowProjectionFindsTheCasterInTheShadowMap) {
  // Used for the map and for the frame alike; the match of texel i with pixel i rests on the two
  // being the same size.
  constexpr int32_t kMap = 32;
  // Two clockwise triangles over x, y in [-h, h] at depth z.
  auto square = [](float h, float z) {
    return std::array<float, 18>{-h, h, z, h, h, z, -h, -h, z, h, h, z, h, -h, z, -h, -h, z};
  };
  const int32_t position[] = {graphengine::kElementPosition};
  auto buffer = [&](const std::array<float, 18>& corners) {
    IVertexBuffer* b = engine_->CreateVertexBuffer();
    EXPECT_TRUE(b->Create(6, position, 1, false));
    std::memcpy(b->Lock(), corners.data(), sizeof corners);
    EXPECT_TRUE(b->Unlock());
    return b;
  };
  // With identity transforms z is the depth itself, so the caster at 0.3 stands in front of the
  // receiver at 0.6. Its half size of 0.5 covers the middle half of the map each way, while the
  // receiver fills the frame.
  IVertexBuffer* caster = buffer(square(0.5f, 0.3f));
  IVertexBuffer* receiver = buffer(square(1.0f, 0.6f));
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  CRenderTarget map;
  ASSERT_TRUE(map.Create(kMap, kMap, graphengine::kFormatKindA8R8G8B8, true, 0, engine_));
  IVertexShader* castVs = manager_->GetVertexShader(0x10000000);
  IPixelShader* castPs = manager_->GetPixelShader(0x14000000);
  ASSERT_TRUE(castVs != nullptr && castPs != nullptr) << ::testing::PrintToString(TakeMessages());
  // The map keeps this white wherever the caster does not draw, and the receiver must come out
  // unshadowed there.
  ASSERT_TRUE(map.Begin() && engine_->ClearTargetAndZ(0xFFFFFFFF, 1.0f) && engine_->BeginScene());
  EXPECT_TRUE(engine_->SetZEnable(true) && castVs->Bind() && castPs->Bind() &&
              castVs->SetMatrix(0, identity) && castPs->SetFloat4(0, 0.001f, 0, 0, 0) &&
              caster->Bind() && caster->DrawTriangleList(0, 2) && castPs->Unbind() &&
              castVs->Unbind());
  ASSERT_TRUE(engine_->EndScene() && map.End());

  for (const int32_t splits : {1, 3}) {
    SCOPED_TRACE(splits == 1 ? "hard shadows" : "soft shadows over three splits");
    harroengine::CDrawContext context;
    context.splitCount = splits;
    for (int32_t i = 0; i < 3; ++i) {
      harroengine::ShadowSplitRecord& split = context.shadowSplits[i];
      // Half a texel on top of the usual 0.5 aims the lookup at texel centres. Pixel 8 has x = 8 /
      // 32 * 2 - 1 = -0.5, so u = -0.25 + 0.515625 = 0.265625, which is 8.5 / 32, the middle of
      // texel 8. The y scale is negative because v runs downwards.
      const float bias = 0.5f + 0.5f / kMap;
      split.textureMatrix = {{0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, bias, bias, 0, 1}};
      split.splitDepth = 10.0f * static_cast<float>(i + 1);  // every pixel in split 0
    }
    harroengine::CDrawParam param;
    set_ = std::make_unique<harroengine::CShaderSet>(engine_, source_.get(), resources_.get());
    CRenderTarget frame;
    ASSERT_TRUE(frame.Create(kMap, kMap, graphengine::kFormatKindA8R8G8B8, true, 0, engine_));
    ASSERT_TRUE(frame.Begin() && engine_->ClearTargetAndZ(0xFF000000, 1.0f) &&
                engine_->BeginScene());
    // One map serves all three stages, so the same shadow is expected whichever split a pixel is
    // looked up in.
    for (int32_t stage = 2; stage <= 4; ++stage) {
      EXPECT_TRUE(engine_->SetTextureFilter(stage, 0, false) &&
                  engine_->SetTextureClamp(stage, true) && map.renderTexture->SetToStage(stage));
    }
    EXPECT_TRUE(set_->BeginShadowMap(true, false, param, context))
        << ::testing::PrintToString(TakeMessages());
    EXPECT_TRUE(receiver->Bind() && receiver->DrawTriangleList(0, 2) && set_->EndShaders());
    ASSERT_TRUE(engine_->EndScene() && frame.End());
    // Clears the stages before the next pass sets them up again.
    for (int32_t stage = 2; stage <= 4; ++stage) map.renderTexture->UnsetFromStage(stage);

    const std::vector<shadertest::Texel> pixels = ReadBack(frame.renderTexture, kMap, kMap);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kMap * kMap));
    WritePictureIfAsked(splits == 1 ? "shadow_hard" : "shadow_soft", pixels, kMap, kMap);
    // Texel centres 8 and 24 sit on the square's edges: either answer.
    auto under = [](int32_t i) { return i > 8 && i < 24; };
    // The caster's edges at -0.5 and 0.5 fall on (-0.5 + 1) * 16 = 8 and (0.5 + 1) * 16 = 24.
    auto edge = [](int32_t i) { return i == 8 || i == 24; };
    int wrong = 0;
    for (int32_t y = 0; y < kMap; ++y) {
      for (int32_t x = 0; x < kMap; ++x) {
        if (edge(x) || edge(y)) continue;
        const shadertest::Texel t = pixels[y * kMap + x];
        // Shadow is written as white and its absence as black. No value in between is accepted,
        // even for soft shadows one pixel inside the edge.
        const int want = under(x) && under(y) ? 255 : 0;
        if ((t.r != want || t.g != want || t.b != want) && wrong++ < 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int{t.r} << ", want " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  castVs->Release();
  castPs->Release();
  caster->Release();
  receiver->Release();
}

}  // namespace
