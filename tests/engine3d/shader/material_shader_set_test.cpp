/*
 * Drives the material shader set on a recording device and checks the variant keys, constant
 * registers, bindings and bone palettes that come out. A test fills the fixture's draw parameters,
 * context and render config, lets Set() make the set on first use, and calls Begin() or
 * BeginShadowMap(). The keys are then read from the noting shader source and from the set, and the
 * registers are parsed back from the device log and compared with values worked out here, mostly
 * in glm doubles. Device caps have to be changed before the set is made, and the log is cleared
 * after that, so that it holds the calls of one draw. The plain palette tests need no device and
 * compare the kept and batched conversions with simple ones.
 */
#include "engine3d/shader/material_shader_set.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_access.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/dual_quaternion.hpp>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/skeleton/pose.h"
#include "tests/engine3d/shader/material_set_fixture.h"

namespace {

using common::Matrix4;
using harroengine::CDrawContext;
using harroengine::CDrawParam;
using materialtest::MaterialSetTest;
using materialtest::Registers;

// The expected keys are built from these literals, so a field that moves in the set's keys fails
// the tests. The cases below add the other fields in place: bit 0 environment mapping, 1 skinning,
// 2 the debug mode, 5 the laps, 9 the Z pass, 12 the light map, 13 the fog, 15 the sky dome, 17
// the bump mode, 20 the shadow map variant, 25 the precision, 26 the pixel shader and 30 specular.
// A lit textured draw is thus 0x18000090.
constexpr uint32_t kFamily = 3u << 27;
constexpr uint32_t kMaterialTexture = 1u << 4;
constexpr uint32_t kLit = 1u << 7;
constexpr uint32_t kModel3 = 1u << 24;
constexpr uint32_t kReceive = 1u << 16;

// ---------------------------------------------------------------------------------
// Variant keys

struct KeyCase {
  const char* name;
  // Gets the fixture as well as the draw, because a case may have to change the device's caps.
  // That works only if the set is made after this runs.
  std::function<void(MaterialSetTest&, CDrawParam&, CDrawContext&)> setUp;
  uint32_t vertexKey;
};

// The case functions are plain lambdas outside the class and cannot reach the fixture's protected
// members, so the two they and ResetDraw need are passed on publicly here.
class MaterialKeyTest : public MaterialSetTest {
 public:
  void WithoutModel3() { WithoutShaderModel3(); }
  ITexture* AnyTexture() { return Texture(); }
  // The draw every case starts from: lit, textured, receiving, no modes.
  void ResetDraw();
};

// Each case changes the draw that ResetDraw leaves, so its key is the plain lit textured key with
// the named fields added or taken away. A case with an empty function, or one whose change has no
// effect, expects the plain key itself.
std::vector<KeyCase> KeyCases() {
  return {
      {"a lit textured draw", [](auto&, auto&, auto&) {}, kFamily | kLit | kMaterialTexture},
      {"the sky dome is neither lit nor textured, so no environment or fog",
       [](auto&, CDrawParam& p, CDrawContext& c) { p.skyDome = p.fixedUV = true, c.fog = 1; },
       kFamily | 1u << 15},
      {"a shadow receiver on model 3 has no bump field",
       [](auto&, CDrawParam& p, CDrawContext& c) {
         // ResetDraw has already set receiveShadow, so one split is enough for the receive bit.
         // Bump is asked for and dropped from its field, yet the model 3 bit it brought stays in
         // the key.
         p.bump = true, c.splitCount = 1, c.renderConfig.bumpMode = 1;
       },
       kFamily | kLit | kMaterialTexture | kReceive | kModel3},
      {"receiving needs shadow splits", [](auto&, CDrawParam& p, auto&) { p.bump = false; },
       kFamily | kLit | kMaterialTexture},
      {"a screen projection receives without splits",
       [](auto&, CDrawParam& p, auto&) { p.screenProjection = true; },
       kFamily | kLit | kMaterialTexture | kReceive},
      {"bump on model 3",
       [](auto&, CDrawParam& p, CDrawContext& c) { p.bump = true, c.renderConfig.bumpMode = 2; },
       kFamily | kLit | kMaterialTexture | 2u << 17 | kModel3},
      {"no model 3 gives model 2 and no bump",
       [](MaterialSetTest& t, CDrawParam& p, CDrawContext& c) {
         // The cast holds because the tests that run these cases are built on MaterialKeyTest. The
         // caps are lowered before Begin makes the set, which is when the model is read.
         static_cast<MaterialKeyTest&>(t).WithoutModel3();
         p.bump = true, c.renderConfig.bumpMode = 2;
       },
       kFamily | kLit | kMaterialTexture},
      {"debug mode 2 keeps lighting only",
       [](auto&, CDrawParam& p, CDrawContext& c) {
         // Environment mapping, receiving, the light map and fog are all asked for, so the key
         // shows that the debug mode takes each of them out, along with the texture bit, and
         // leaves lighting.
         p.fixedUV = p.screenProjection = true, p.stage1Texture = p.texture;
         c.lightMapMode = 1, c.fog = 1, c.shaderDebugMode = 2;
       },
       kFamily | kLit | 2u << 2},
      {"debug mode 3 keeps the texture too",
       [](auto&, CDrawParam& p, CDrawContext& c) {
         // The same requests as for mode 2; the one difference expected, apart from the mode's own
         // field, is that the texture bit stays.
         p.fixedUV = p.screenProjection = true, p.stage1Texture = p.texture;
         c.lightMapMode = 1, c.fog = 1, c.shaderDebugMode = 3;
       },
       kFamily | kLit | kMaterialTexture | 3u << 2},
      {"an unlit draw has no fog, specular or bump (the model stays 3)",
       [](auto&, CDrawParam& p, CDrawContext& c) {
         // Each of these would set a field in a lit draw. Without lighting they are dropped, but
         // the bump request still leaves model 3 in the key.
         p.noLighting = p.bump = true, p.specularPower = 8;
         c.fog = 2, c.specularMode = 1, c.renderConfig.bumpMode = 1;
       },
       kFamily | kMaterialTexture | kModel3},
      {"draw option 1 at 0 allows no lighting",
       [](auto&, auto&, CDrawContext& c) { c.drawOption1 = 0; }, kFamily | kMaterialTexture},
      {"specular",
       [](auto&, CDrawParam& p, CDrawContext& c) { p.specularPower = 8, c.specularMode = 1; },
       kFamily | kLit | kMaterialTexture | 1u << 30},
      {"a specular power of 0 is no specular",
       [](auto&, CDrawParam&, CDrawContext& c) { c.specularMode = 1; },
       kFamily | kLit | kMaterialTexture},
      {"stage 3 alone laps 1", [](auto&, CDrawParam& p, auto&) { p.stage3Texture = p.texture; },
       kFamily | kLit | kMaterialTexture | 1u << 5},
      {"stages 3 and 4 lap 2",
       [](auto&, CDrawParam& p, auto&) { p.stage3Texture = p.stage4Texture = p.texture; },
       kFamily | kLit | kMaterialTexture | 2u << 5},
      {"stage 4 alone laps 3", [](auto&, CDrawParam& p, auto&) { p.stage4Texture = p.texture; },
       kFamily | kLit | kMaterialTexture | 3u << 5},
      {"a light map texture without the mode",
       [](auto&, CDrawParam& p, auto&) { p.stage1Texture = p.texture; },
       kFamily | kLit | kMaterialTexture},
      {"a light map",
       [](auto&, CDrawParam& p, CDrawContext& c) {
         // Both the texture and the mode are needed: the case before this one has the texture
         // alone and gets the plain key.
         p.stage1Texture = p.texture, c.lightMapMode = 1;
       },
       kFamily | kLit | kMaterialTexture | 1u << 12},
      {"environment mapping needs a texture",
       [](auto&, CDrawParam& p, auto&) { p.fixedUV = true, p.texture = nullptr; }, kFamily | kLit},
      {"environment mapping", [](auto&, CDrawParam& p, auto&) { p.fixedUV = true; },
       kFamily | kLit | kMaterialTexture | 1u},
      {"skinned on the GPU",
       [](auto&, CDrawParam& p, auto&) {
         // The draw keeps pointers to these two vectors after the lambda has returned, so they
         // need static storage. An empty palette is accepted, which lets the key be tested without
         // any bones.
         static const std::vector<Matrix4> bones;
         static const std::vector<int32_t> none;
         p.skinned = true, p.boneMatrices = &bones, p.boneIndices = &none;
       },
       kFamily | kLit | kMaterialTexture | 1u << 1},
      {"Z, scattering fog and full precision",
       [](auto&, CDrawParam& p, CDrawContext& c) {
         // Three independent fields in one key: bit 9 for the Z pass, the value 2 at bit 13 for
         // the fog, and bit 25 for the precision.
         p.zPass = true, c.fog = 2, c.shaderPrecisionMode = 1;
       },
       kFamily | kLit | kMaterialTexture | 1u << 9 | 2u << 13 | 1u << 25},
  };
}

// The draw parameters are replaced whole, which also drops pointers an earlier case left. In the
// context just the fields the cases change are put back, because the light list that SetUp stored
// there has to stay.
void MaterialKeyTest::ResetDraw() {
  param_ = CDrawParam();
  param_.texture = AnyTexture();
  param_.receiveShadow = true;
  context_.fog = context_.splitCount = context_.shaderDebugMode = context_.lightMapMode = 0;
  context_.specularMode = context_.shaderPrecisionMode = config_.bumpMode = 0;
  // Has to be non-zero here, since 0 takes lighting away and the base draw is lit.
  context_.drawOption1 = 1;
}

// Runs each case on a set of its own and checks both what the source was asked for and what the
// set says is current.
TEST_F(MaterialKeyTest, EachDrawGetsTheKeyOfItsFieldsAfterTheSetsRules) {
  const platform::gpu::Caps caps = Log().caps;
  for (const KeyCase& c : KeyCases()) {
    SCOPED_TRACE(c.name);
    // One case lowers the caps, so they are put back before each. The old set goes too: the new
    // one then reads these caps and has no cached shader that would keep a request from being
    // noted.
    Log().caps = caps;
    set_.reset();
    source_.requests.clear();
    ResetDraw();
    c.setUp(*this, param_, context_);
    EXPECT_TRUE(Begin());
    // The pixel shader's key is the vertex shader's with bit 26 added: 0x18000090 for the plain
    // draw gives 0x1c000090.
    const uint32_t pixelKey = c.vertexKey | 1u << 26;
    // The comparison covers order and number as well: one vertex request, then one pixel request,
    // and nothing else.
    EXPECT_EQ(source_.requests,
              (std::vector<std::pair<char, uint32_t>>{{'v', c.vertexKey}, {'p', pixelKey}}));
    EXPECT_EQ(Set().CurrentVertexKey(), c.vertexKey);
    EXPECT_EQ(Set().CurrentPixelKey(), pixelKey);
  }
}

// One set keeps the keys of the last variant asked for: a change of any input the
// keys are made from, and the way back, gives the keys a fresh set would.
TEST_F(MaterialKeyTest, AKeptSetGivesEachDrawItsOwnKeyAfterAnyOther) {
  // The key of the draw ResetDraw makes. Each case is entered from it and the next one returns to
  // it on the same set, with no EndShaders between, so a stale kept key would show up in either
  // direction.
  const uint32_t plainKey = kFamily | kLit | kMaterialTexture;
  std::vector<KeyCase> cases = KeyCases();
  // The context's inputs, each alone.
  cases.push_back(
      {"fog alone", [](auto&, auto&, CDrawContext& c) { c.fog = 1; }, plainKey | 1u << 13});
  // These three change one context field each, so a set that forgets to compare that field when it
  // decides whether its kept keys still hold would fail here.
  cases.push_back({"full precision alone",
                   [](auto&, auto&, CDrawContext& c) { c.shaderPrecisionMode = 1; },
                   plainKey | 1u << 25});
  cases.push_back({"debug mode 1 alone",
                   [](auto&, auto&, CDrawContext& c) { c.shaderDebugMode = 1; },
                   plainKey | 1u << 2});
  for (const KeyCase& c : cases) {
    // Shader model 3 is read once, when a set is made.
    if (std::string(c.name).find("model 3 gives") != std::string::npos) continue;
    SCOPED_TRACE(c.name);
    ResetDraw();
    ASSERT_TRUE(Begin());
    EXPECT_EQ(Set().CurrentVertexKey(), plainKey);
    EXPECT_EQ(Set().CurrentPixelKey(), plainKey | 1u << 26);
    c.setUp(*this, param_, context_);
    EXPECT_TRUE(Begin());
    EXPECT_EQ(Set().CurrentVertexKey(), c.vertexKey);
    EXPECT_EQ(Set().CurrentPixelKey(), c.vertexKey | 1u << 26);
  }
  // The shadow map's variants go through the same keys, and the main pass's after them.
  ResetDraw();
  // ResetDraw left receiveShadow on, so with one split the main pass that follows the shadow map
  // gains the receive bit. The shadow map's own key has neither that bit nor lighting, but the
  // value 1 at bit 20.
  context_.splitCount = 1;
  EXPECT_TRUE(Set().BeginShadowMap(true, false, param_, context_));
  EXPECT_EQ(Set().CurrentVertexKey(), kFamily | kMaterialTexture | 1u << 20);
  EXPECT_TRUE(Begin());
  EXPECT_EQ(Set().CurrentVertexKey(), plainKey | kReceive);
}

// SetUp's mode 2 and the mode 3 tried at the end are accepted; the others have to fail before a
// shader is requested or the device is called.
TEST_F(MaterialSetTest, RenderModesWithoutShadersFailBeforeAnyShaderIsTouched) {
  param_.texture = Texture();
  // Made ahead of the loop, so that the device calls of creating the set and its lookup are
  // cleared from the log and cannot be taken for calls of Begin.
  Set();
  for (int32_t mode : {0, 1, 4}) {
    Log().Clear();
    config_.renderMode = mode;
    EXPECT_FALSE(Begin()) << mode;
    EXPECT_TRUE(source_.requests.empty());
    EXPECT_TRUE(Log().calls.empty());
  }
  config_.renderMode = 3;
  EXPECT_TRUE(Begin());
}

// The shadow variants keep only these fields whatever the frame's modes: no fog
// reaches their key, so a game's shader compiles the variants its contract names, and
// no fog reaches their registers (the engine lays it over the shadow frame): the scene
// constants c0-c6 are not sent, nor c8.
TEST_F(MaterialSetTest, ShadowMapKeysFollowTheReceiveFlagAndTheSplitCountAlone) {
  // The field at bit 20 is 1 for a receiver with one split, 2 for a receiver with three, and 3 for
  // a draw that does not receive, even with three splits. Skinning adds bit 1.
  struct Case {
    bool receive;
    int32_t splits;
    bool skinned;
    uint32_t key;
  };
  static const std::vector<Matrix4> bones;
  static const std::vector<int32_t> none;
  // No texture is given to the draw in this test, and the texture bit is expected all the same
  // outside debug mode 2.
  param_.boneMatrices = &bones;
  param_.boneIndices = &none;
  for (const Case& c : {Case{true, 3, false, kFamily | kMaterialTexture | 2u << 20},
                        Case{true, 1, false, kFamily | kMaterialTexture | 1u << 20},
                        Case{false, 3, true, kFamily | kMaterialTexture | 3u << 20 | 1u << 1}}) {
    {
      for (const int32_t debugMode : {0, 2}) {
        SCOPED_TRACE(std::to_string(c.key) + " debug " + std::to_string(debugMode));
        context_.splitCount = c.splits;
        // In the main pass these would add fog, light map or specular fields, or take lighting
        // away. None of them may change the shadow key; of the frame's modes here just the debug
        // mode does.
        context_.fog = 3, context_.lightMapMode = context_.specularMode = 1;
        context_.shaderDebugMode = debugMode;
        param_.noLighting = true;  // as the meshes' shadow projection draws are
        Log().Clear();
        ASSERT_TRUE(Set().BeginShadowMap(c.receive, c.skinned, param_, context_));
        // Shader debug mode 2 leaves out the texture too.
        const uint32_t key = (debugMode == 2 ? c.key & ~kMaterialTexture : c.key) |
                             static_cast<uint32_t>(debugMode) << 2;
        EXPECT_EQ(Set().CurrentVertexKey(), key);
        EXPECT_EQ(Set().CurrentPixelKey(), key | 1u << 26);
        const Registers ps = PixelRegisters();
        // c0 and c7 are left out of this list because the shadow map pass does send them: the
        // split depths and the texture scale.
        for (const uint32_t reg : {1u, 2u, 3u, 4u, 5u, 6u, 8u}) EXPECT_EQ(ps.count(reg), 0u) << reg;
      }
    }
  }
}

// ---------------------------------------------------------------------------------
// Constants against a double-precision reference

// Our row-vector matrices read column by column are glm's column-vector form.
glm::dmat4 Column(const Matrix4& m) {
  // The 16 floats are stored row by row and glm reads them as columns, which is the transpose that
  // turns row vectors into column vectors. The translation in m[12] to m[14] lands in column 3.
  // Products are then written right to left, as projection * view * world.
  return glm::dmat4(glm::make_mat4(m.m));
}

// The way back from Column: glm hands out its floats column after column, and that is the row
// order of Matrix4, so a straight copy is enough.
Matrix4 FromGlm(const glm::mat4& column) {
  Matrix4 m;
  std::copy(glm::value_ptr(column), glm::value_ptr(column) + 16, m.m);
  return m;
}

// The tolerance is absolute up to 1 and relative above it: 2e-5 for a wanted 0.5, but 0.004 for a
// wanted 200. The ASSERT leaves this helper alone when the register was not sent, so the missing
// entry is not read and the caller goes on to its next check.
void ExpectRegister(const Registers& registers, uint32_t r, const glm::dvec4& want) {
  SCOPED_TRACE("register " + std::to_string(r));
  const auto got = registers.find(r);
  ASSERT_NE(got, registers.end());
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(got->second[i], want[i], 2e-5 * std::max(1.0, std::abs(want[i]))) << i;
}

// A matrix setter sends the transposed matrix: register r + i holds column i.
void ExpectMatrix(const Registers& registers, uint32_t r, const glm::dmat4& column) {
  // Column i of the row-vector matrix is row i of glm's form. For a world matrix at register 0
  // this puts the x translation, 1.5 in these tests, into the w of c0.
  for (int i = 0; i < 4; ++i) ExpectRegister(registers, r + i, glm::row(column, i));
}

// Adds a camera, a light list and four bones with fixed values to the fixture, chosen so that a
// wrong index, a swapped product or a missing transpose changes the numbers.
class MaterialConstantsTest : public MaterialSetTest {
 protected:
  void SetUp() override {
    MaterialSetTest::SetUp();
    // Translation, rotation about a slanted axis and uneven scale together, so that the order of
    // multiplication matters in every product made from it.
    param_.world = FromGlm(glm::translate(glm::mat4(1), {1.5f, -2.0f, 3.25f}) *
                           glm::rotate(glm::mat4(1), 0.7f, glm::normalize(glm::vec3(1, 2, 3))) *
                           glm::scale(glm::mat4(1), {1.2f, 0.8f, 1.1f}));
    context_.view = FromGlm(glm::lookAtLH(glm::vec3(3, 4, -9), glm::vec3(0, 1, 0), {0, 1, 0}));
    context_.projection = FromGlm(glm::perspectiveLH_ZO(0.9f, 4.0f / 3.0f, 0.5f, 200.0f));
    context_.eyePosition = {3, 4, -9};
    context_.farClip = 200;
    context_.targetWidth = 640;
    context_.targetHeight = 480;
    lights_->values.resize(41);
    // Each value differs from its neighbours and is exact in a float, so a wrong index shows:
    // value 4 is 0.75 and value 40 is 5.25. Two are then overwritten: 9 gives the direction in
    // values 8 to 10 mixed signs, and 22, which would have been 3, becomes the 0.6 used in c23.
    for (size_t n = 0; n < 41; ++n) lights_->values[n] = 0.25f + 0.125f * static_cast<float>(n);
    lights_->values[9] = -3;
    lights_->values[22] = 0.6f;
    for (int b = 0; b < 4; ++b) {
      // Rotation and translation without scale, since a dual quaternion holds nothing more. The
      // last bone turns by 3.1 radians, so the w of its rotation is close to 0.
      const glm::mat4 pose =
          glm::translate(glm::mat4(1), {0.5f * b, 1.0f - b, 0.25f * b * b}) *
          glm::rotate(glm::mat4(1), 0.4f + 0.9f * b, glm::normalize(glm::vec3(b, 1, 2 - b)));
      bones_.push_back(FromGlm(pose));
    }
  }

  Registers Pixel() { return PixelRegisters(); }
  glm::dvec4 V(int first) const {  // four light values
    const auto& v = lights_->values;
    return {v[first], v[first + 1], v[first + 2], v[first + 3]};
  }

  std::vector<Matrix4> bones_;
  // Out of order, with bone 2 twice and bone 1 unused, so palette slots and bone numbers cannot be
  // mixed up unnoticed: slot 0 is bone 3.
  std::vector<int32_t> palette_ = {3, 0, 2, 2};
};

// Switches on as many optional registers as one draw can have, then checks each against the
// reference and the total against the count, so that an extra upload fails too.
TEST_F(MaterialConstantsTest, BeginSendsEveryRegisterAsTheReferenceComputesIt) {
  param_.texture = Texture();
  // Makes the draw a receiver without any splits. It brings the screen matrix at c12 and takes the
  // bump field out of the key.
  param_.screenProjection = true;
  param_.skinned = true;
  param_.boneMatrices = &bones_;
  param_.boneIndices = &palette_;
  param_.bump = true;
  config_.bumpMode = 1;
  param_.mulColor[0] = 0.5f, param_.mulColor[1] = 0.25f, param_.mulColor[2] = 0.75f;
  param_.mulColor[3] = 0.1f;  // never sent
  // This becomes the w of c16, in place of the fourth multiply colour.
  param_.alpha = 0.6f;
  param_.addColor[0] = 0.1f, param_.addColor[1] = 0.2f, param_.addColor[2] = 0.3f;
  param_.addColor[3] = 0.4f;
  param_.textureParams[0] = 2, param_.textureParams[1] = 3, param_.textureParams[2] = 0.5f;
  param_.specularColor[0] = 0.9f, param_.specularColor[1] = 0.8f, param_.specularColor[2] = 0.7f;
  param_.specularPower = 12;
  param_.parallaxScale = 0.03f, param_.reliefScale = 0.07f;
  param_.uvOffset[0] = 0.125f, param_.uvOffset[1] = -0.5f;
  context_.specularMode = 1;
  context_.fog = 2;
  Set();
  Log().Clear();
  ASSERT_TRUE(Begin());

  const Registers vs = VertexRegisters();
  const glm::dmat4 w = Column(param_.world);
  const glm::dmat4 wv = Column(context_.view) * w;
  const glm::dmat4 wvp = Column(context_.projection) * wv;
  // Takes clip space to texture space, written column by column: x becomes 0.5x + (0.5 +
  // 0.5/640)w, and y is flipped as well as halved. The left edge, x = -1 at w = 1, comes out at
  // 0.5/640, half a pixel of the 640 wide target.
  const glm::dmat4 screen =
      glm::dmat4(0.5, 0, 0, 0, 0, -0.5, 0, 0, 0, 0, 1, 0, 0.5 / 640 + 0.5, 0.5 / 480 + 0.5, 0, 1) *
      wvp;
  ExpectMatrix(vs, 0, w);
  ExpectMatrix(vs, 4, wv);
  ExpectMatrix(vs, 8, wvp);
  ExpectMatrix(vs, 12, screen);
  ExpectRegister(vs, 16, {0.5, 0.25, 0.75, 0.6});
  ExpectRegister(vs, 17, {0.1, 0.2, 0.3, 0.4});
  const auto& v = lights_->values;
  // Values 20 and 21 are 2.75 and 2.875, so the sum is 5.625 and c24 starts with about 0.1778 and
  // -5.625.
  const double g = v[22];
  const double sum = double(v[20]) + v[21];
  ExpectRegister(vs, 18, {3, 4, -9, 0});
  ExpectRegister(vs, 19, {v[27], v[28], v[29], 0});
  ExpectRegister(vs, 20, {v[30], v[31], v[32], 0});
  // The w is the reciprocal of value 23: 3.125 gives 0.32. A zero there has its own rule, tested
  // further down.
  ExpectRegister(vs, 21, {v[20], v[21], v[22], 1.0 / v[23]});
  ExpectRegister(vs, 22, glm::dvec4(glm::normalize(glm::dvec3(v[24], v[25], v[26])), 0));
  // With g = 0.6 the middle two are -1.2 and 1.36, and the last is 0.16 * 2.875 * 0.785398, about
  // 0.3613. The constants are given to as many digits as the comparison needs.
  ExpectRegister(
      vs, 23,
      {v[20] * 3 * 3.141592 * 0.0625, -2 * g, g * g + 1, (1 - g) * (1 - g) * v[21] * 0.785398});
  ExpectRegister(vs, 24, {1 / sum, -sum, 0, 0});
  ExpectRegister(vs, 28, {0.125, -0.5, 0, 0});
  for (size_t i = 0; i < palette_.size(); ++i) {
    SCOPED_TRACE("bone " + std::to_string(i));
    // Slot i takes two registers from c30 on: the rotation at c30 + 2i and the dual part right
    // after it. Slot 3 is thus c36 and c37.
    const glm::dmat4 bone = Column(bones_[static_cast<size_t>(palette_[i])]);
    const glm::dualquat dq(glm::quat_cast(glm::mat3(bone)), glm::vec3(bone[3]));
    const auto real = vs.at(30 + 2 * static_cast<uint32_t>(i));
    // A quaternion and its negative are the same rotation, and glm may pick the other one. The
    // sign is taken from the w and x parts and applied to both halves, because the dual part has
    // to flip together with the real one.
    const double sign = real[3] * dq.real.w + real[0] * dq.real.x < 0 ? -1 : 1;
    ExpectRegister(vs, 30 + 2 * static_cast<uint32_t>(i),
                   sign * glm::dvec4(dq.real.x, dq.real.y, dq.real.z, dq.real.w));
    ExpectRegister(vs, 31 + 2 * static_cast<uint32_t>(i),
                   sign * glm::dvec4(dq.dual.x, dq.dual.y, dq.dual.z, dq.dual.w));
  }
  // 16 registers of matrices, c18 to c24, the two colours, the UV scroll and two for each of the
  // four slots make 34.
  EXPECT_EQ(vs.size(), 16u + 7 + 2 + 1 + 2 * palette_.size());

  const Registers ps = Pixel();
  // Sent negated and with unit length: values 8 to 10 are 1.25, -3 and 1.5, so c0 starts with
  // about -0.349, 0.838 and -0.419.
  const glm::dvec3 d = glm::normalize(glm::dvec3(v[8], v[9], v[10]));
  ExpectRegister(ps, 0, glm::dvec4(-d, 0));
  ExpectRegister(ps, 1, {v[11], v[12], v[13], 0});
  ExpectRegister(ps, 2, {v[14], v[15], v[16], 0});
  ExpectRegister(ps, 3, {v[17], v[18], v[19], 0});
  ExpectRegister(ps, 4, V(0));
  // Values 3 to 7 are 0.625, 0.75, 0.875, 1 and 1.125, which gives 0.46875, 0.875, 0.984375 and
  // about 0.889.
  ExpectRegister(
      ps, 5, {double(v[3]) * v[4], double(v[5]) * v[6], double(v[5]) * v[7], double(v[6]) / v[7]});
  ExpectRegister(ps, 6, {3, 4, -9, 200});
  ExpectRegister(ps, 7, {2, 3, 0.5, 1});
  // The power is divided by 32 to match the specular lookup, whose rows span the powers from 0 to
  // just under 32: 12 gives 0.375, which is row 96 of 256.
  ExpectRegister(ps, 8, {0.9, 0.8, 0.7, 12.0 / 32});
  // The receiver's key has no bump, but the model-3 request still sends its scales.
  ExpectRegister(ps, 9, {0.03, 0.07, 0, 0});
  EXPECT_EQ(ps.size(), 10u);
  EXPECT_EQ(Set().CurrentVertexKey() & (3u << 17), 0u);
}

// Products an object kept are sent only under the camera they were made under; marked
// ones (a scaled copy of the true ones) show which were read.
TEST_F(MaterialConstantsTest, KeptCameraProductsServeOnlyTheCameraTheyWereMadeUnder) {
  param_.texture = Texture();
  param_.screenProjection = true;
  const glm::dmat4 w = Column(param_.world);
  const glm::dmat4 wv = Column(context_.view) * w;
  const glm::dmat4 wvp = Column(context_.projection) * wv;
  harroengine::CameraProducts kept;
  kept.view = context_.view;
  kept.projection = context_.projection;
  // Neither product is the right one for this camera: one is twice and the other three times the
  // world matrix. Their numbers in the registers therefore prove that the kept products were read
  // and not worked out anew.
  kept.worldView = FromGlm(glm::mat4(2.0 * Column(param_.world)));
  kept.worldViewProjection = FromGlm(glm::mat4(3.0 * Column(param_.world)));
  param_.cameraProducts = &kept;
  struct Case {
    const char* name;
    int changed;  // 0 none, 1 the view, 2 the projection
  };
  for (const Case c :
       {Case{"same camera", 0}, Case{"other view", 1}, Case{"other projection", 2}}) {
    SCOPED_TRACE(c.name);
    // Both matrices are copied afresh for each case, so that a change made for the last one does
    // not linger and each case differs from the draw's camera in one element at most.
    kept.view = context_.view, kept.projection = context_.projection;
    if (c.changed == 1) kept.view.m[12] += 1.0f;
    if (c.changed == 2) kept.projection.m[0] *= 1.5f;
    set_.reset();  // every register sent anew
    Set();
    Log().Clear();
    ASSERT_TRUE(Begin());
    const Registers vs = VertexRegisters();
    // A change in either matrix rules out both products: under another projection the world-view
    // is worked out anew too, although it does not depend on the projection.
    const glm::dmat4 sentWv = c.changed == 0 ? 2.0 * w : wv;
    const glm::dmat4 sentWvp = c.changed == 0 ? 3.0 * w : wvp;
    const glm::dmat4 toScreen(0.5, 0, 0, 0, 0, -0.5, 0, 0, 0, 0, 1, 0, 0.5 / 640 + 0.5,
                              0.5 / 480 + 0.5, 0, 1);
    ExpectMatrix(vs, 0, w);
    ExpectMatrix(vs, 4, sentWv);
    ExpectMatrix(vs, 8, sentWvp);
    // The screen matrix is made from whichever product was sent, so a kept one reaches c12 as
    // well.
    ExpectMatrix(vs, 12, toScreen * sentWvp);
  }
}

TEST_F(MaterialConstantsTest, OptionalRegistersStayUnsentAndShortLightListsReadZero) {
  WithoutShaderModel3();
  param_.bump = true;  // model 2 drops it: no pixel c9
  config_.bumpMode = 1;
  param_.texture = Texture();
  param_.fixedUV = true;  // environment mapping: no UV scroll
  // Eight values, where the registers read up to index 32. The last one is 0, so that the quotient
  // of values 6 and 7 in c5 has a zero divisor.
  lights_->values.assign({1, 2, 3, 4, 5, 6, 7, 0});
  context_.fog = 2;
  Set();
  Log().Clear();
  ASSERT_TRUE(Begin());
  const Registers vs = VertexRegisters();
  const Registers ps = Pixel();
  // No screen projection, no UV scroll under environment mapping and no skinning.
  for (uint32_t absent : {12u, 28u, 30u}) EXPECT_EQ(vs.count(absent), 0u) << absent;
  for (uint32_t absent : {8u, 9u}) EXPECT_EQ(ps.count(absent), 0u) << absent;
  // The direction lies past the end of the list and reads as a zero vector; normalizing it has to
  // give zeros and not NaN.
  ExpectRegister(ps, 0, {0, 0, 0, 0});
  ExpectRegister(ps, 3, {0, 0, 0, 0});
  // 7 / 0 is sent as 0, not as infinity. The same holds for the reciprocals in c21 and c24 below,
  // whose divisors are past the end of the list.
  ExpectRegister(ps, 5, {4 * 5, 6 * 7, 6 * 0, 0});
  ExpectRegister(vs, 21, {0, 0, 0, 0});
  ExpectRegister(vs, 23, {0, 0, 1, 0});
  ExpectRegister(vs, 24, {0, 0, 0, 0});

  // Without fog scattering only the camera goes to c18.
  EXPECT_TRUE(Set().EndShaders());
  context_.fog = 1;
  Log().Clear();
  ASSERT_TRUE(Begin());
  // This counts calls, not registers: a single upload can cover a whole run of them.
  EXPECT_EQ(Log().Lines("SetVertexShaderConstantF").size(), 3u);
  ExpectRegister(VertexRegisters(), 18, {3, 4, -9, 0});
}

// The Z map's draws tell the sample's shader where to cut an alpha-tested material
// (pixel c10.x, 0 for none); no other draw sends c10.
TEST_F(MaterialConstantsTest, TheZMapsDrawsSendTheirCutAndNoOtherDrawDoes) {
  param_.texture = Texture();
  // The cut 0 is sent as well, so a Z draw does not inherit the cut of the material before it.
  for (const float cut : {harroengine::kSpriteAlphaCut, 0.0f}) {
    for (const bool z : {true, false}) {
      SCOPED_TRACE(std::to_string(cut) + (z ? " Z map" : " colour"));
      param_.zPass = z;
      // Left set for the colour draw too, which shows that the pass and not the value decides
      // whether c10 is sent.
      param_.alphaCut = cut;
      Set();
      Log().Clear();
      ASSERT_TRUE(Begin());
      const Registers ps = PixelRegisters();
      if (z) {
        ExpectRegister(ps, 10, {cut, 0, 0, 0});
      } else {
        EXPECT_EQ(ps.count(10), 0u);
      }
    }
  }
}

TEST_F(MaterialConstantsTest, BeginShadowMapSendsTheSplitMatricesAndDepths) {
  context_.splitCount = 3;
  for (int i = 0; i < 3; ++i) {
    // Each split gets its own eye height, width, offset and depth, so registers filled from the
    // wrong record differ. The light's view-projection is filled in as well, although the register
    // count below leaves no place for it.
    harroengine::ShadowSplitRecord& s = context_.shadowSplits[static_cast<size_t>(i)];
    s.lightView = FromGlm(glm::lookAtLH(glm::vec3(10, 20 + i, -5), glm::vec3(0), {0, 1, 0}));
    s.lightViewProjection = FromGlm(glm::orthoLH_ZO(-10.f - i, 10.f, -8.f, 8.f, 1.f, 50.f));
    s.textureMatrix = FromGlm(glm::translate(glm::mat4(1), {0.5f, 0.5f + i, 0}) *
                              glm::scale(glm::mat4(1), {0.5f, -0.5f, 1.0f}));
    s.splitDepth = 10.0f * static_cast<float>(i + 1);
  }
  param_.skinned = true;
  param_.boneMatrices = &bones_;
  param_.boneIndices = &palette_;
  // Where an alpha-tested receiver reads its texture: the main pass's scroll and scale.
  param_.uvOffset[0] = 0.25f;
  param_.uvOffset[1] = 0.5f;
  param_.textureParams[0] = 2.0f;
  param_.textureParams[1] = 3.0f;
  Set();
  Log().Clear();
  ASSERT_TRUE(Set().BeginShadowMap(true, true, param_, context_));
  const Registers vs = VertexRegisters();
  const glm::dmat4 w = Column(param_.world);
  ExpectMatrix(vs, 0, w);
  ExpectMatrix(vs, 4, Column(context_.shadowSplits[2].lightView) * w);  // the last split wins
  ExpectMatrix(vs, 8, Column(context_.projection) * Column(context_.view) * w);
  // Split i has its world-to-texture matrix at c16 + 4i: c16, c20 and c24.
  for (uint32_t i = 0; i < 3; ++i)
    ExpectMatrix(vs, 16 + 4 * i, Column(context_.shadowSplits[i].textureMatrix) * w);
  ExpectRegister(vs, 28, {0.25f, 0.5f, 0, 0});
  // Three matrices from c0, three from c16, the UV scroll and two registers for each of the four
  // bones: 33.
  EXPECT_EQ(vs.size(), 12u + 12 + 1 + 2 * palette_.size());
  const Registers ps = PixelRegisters();
  // The depths of the three splits as set above, with 1 in the w.
  ExpectRegister(ps, 0, {10, 20, 30, 1});
  ExpectRegister(ps, 7, {2, 3, 0, 0});
  // Nothing of the fog: the engine lays it over the shadow frame.
  EXPECT_EQ(ps.size(), 2u);

  // One split in use: c20 onward are not written, and c4 is that split's.
  context_.splitCount = 1;
  ASSERT_TRUE(Set().EndShaders());
  Log().Clear();
  ASSERT_TRUE(Set().BeginShadowMap(true, false, param_, context_));
  const Registers one = VertexRegisters();
  ExpectMatrix(one, 4, Column(context_.shadowSplits[0].lightView) * w);
  EXPECT_EQ(one.count(20), 0u);
  // The draw still says it is skinned; the argument of BeginShadowMap is what decides here, and it
  // is false.
  EXPECT_EQ(one.count(30), 0u);

  // More splits in use than records fails.
  context_.splitCount = 4;
  EXPECT_FALSE(Set().BeginShadowMap(true, false, param_, context_));
}

// ---------------------------------------------------------------------------------
// Binding, caching and the scene constants

size_t SceneUploads(platform::gpu::RecordingLog& log) {
  size_t n = 0;
  for (const std::string& line : log.Lines("SetPixelShaderConstantF"))
    n += line.rfind("SetPixelShaderConstantF(0, 7,", 0) == 0;
  return n;
}

// Follows one set through repeat draws, the end of a pass, another variant and a reset, and tells
// from the log and the source what was bound, uploaded or requested again at each stage.
TEST_F(MaterialSetTest, TwoDrawsOfOneVariantSendTheSceneConstantsOnce) {
  param_.texture = Texture();
  Set();
  Log().Clear();
  ASSERT_TRUE(Begin());
  lights_->values[0] = 9;  // not sent again until the next bind
  ASSERT_TRUE(Begin());
  EXPECT_EQ(SceneUploads(Log()), 1u);
  // The second draw finds its shaders bound already, so it neither binds nor asks the source.
  EXPECT_EQ(Log().Count("SetVertexShader"), 1u);
  EXPECT_EQ(Log().Count("SetPixelShader"), 1u);
  EXPECT_EQ(source_.requests.size(), 2u);

  // The end of a pass unbinds both; the next draw binds from the cache and resends.
  ASSERT_TRUE(Set().EndShaders());
  // 0 stands for nothing bound. The shaders themselves stay cached, so the request count does not
  // move below.
  EXPECT_EQ(Set().CurrentVertexKey(), 0u);
  ASSERT_TRUE(Begin());
  EXPECT_EQ(SceneUploads(Log()), 2u);
  // The light value changed before the second draw arrives now, since the new bind sends the scene
  // constants again.
  EXPECT_EQ(PixelRegisters().at(4)[0], 9.0f);
  EXPECT_EQ(source_.requests.size(), 2u);

  // Another variant binds, and sends them for its own shaders.
  param_.noLighting = true;
  ASSERT_TRUE(Begin());
  EXPECT_EQ(SceneUploads(Log()), 3u);
  // One more vertex and one more pixel request, for the unlit variant.
  EXPECT_EQ(source_.requests.size(), 4u);

  // Reset drops the cache: the source is asked again.
  Set().Reset();
  // Reset lets go of the specular lookup too, and the Begin that follows still succeeds without
  // it.
  EXPECT_EQ(Set().SpecularLookupTexture(), nullptr);
  ASSERT_TRUE(Begin());
  EXPECT_EQ(source_.requests.size(), 6u);
}

TEST_F(MaterialSetTest, DrawersStartThroughTheContextsOwnSet) {
  param_.texture = Texture();
  // The context has no set yet, and the result is a plain failure without a request to the source.
  EXPECT_FALSE(harroengine::BeginInstanceShader(context_, param_));
  EXPECT_TRUE(source_.requests.empty());
  context_.renderConfig.shaderSet.reset(
      new harroengine::CShaderSet(engine_, &source_, resources_.get()));
  EXPECT_TRUE(harroengine::BeginInstanceShader(context_, param_));
  EXPECT_EQ(context_.renderConfig.shaderSet->CurrentVertexKey(), kFamily | kLit | kMaterialTexture);
  // The context is a member and outlives TearDown, so its set is dropped here, while the texture
  // and the device still exist.
  context_.renderConfig.shaderSet.reset();
}

// EndShaders unbinds the pixel shader first and stops if that fails, so the vertex shader and its
// key stay as they were.
TEST_F(MaterialSetTest, APixelShaderThatWillNotUnbindKeepsTheVertexShaderBound) {
  param_.texture = Texture();
  ASSERT_TRUE(Begin());
  const uint32_t key = Set().CurrentVertexKey();
  Log().Clear();
  Log().failing = {"SetPixelShader"};
  EXPECT_FALSE(Set().EndShaders());
  EXPECT_EQ(Set().CurrentVertexKey(), key);
  Set().Reset();
  // Neither EndShaders nor Reset went on to the vertex shader after the pixel shader's call
  // failed.
  EXPECT_EQ(Log().Count("SetVertexShader"), 0u);
  EXPECT_EQ(Set().CurrentVertexKey(), 0u);  // forgotten with the cache all the same

  Log().failing.clear();
  ASSERT_TRUE(Begin());
  Log().Clear();
  Set().Reset();
  // With the device answering again, Reset unbinds each of the two exactly once.
  EXPECT_EQ(Log().Lines("SetPixelShader"), std::vector<std::string>{"SetPixelShader(0)"});
  EXPECT_EQ(Log().Lines("SetVertexShader"), std::vector<std::string>{"SetVertexShader(0)"});
}

TEST_F(MaterialSetTest, TexturesGoToTheirStagesAndTheLookupToStage7) {
  param_.texture = param_.stage1Texture = param_.stage3Texture = Texture();
  Set();
  Log().Clear();
  ASSERT_TRUE(Begin());
  std::vector<std::string> stages;
  // Cutting each line at its first comma leaves the stage and drops the texture argument. The list
  // has to match in order and length, so stages 2 and 4, which have no texture here, may not be
  // touched at all.
  for (const std::string& line : Log().Lines("SetTexture"))
    stages.push_back(line.substr(0, line.find(',')));
  EXPECT_EQ(stages, (std::vector<std::string>{"SetTexture(0", "SetTexture(1", "SetTexture(3",
                                              "SetTexture(7"}));
}

TEST_F(MaterialSetTest, AShaderThatCannotStartFailsTheDraw) {
  param_.texture = Texture();
  source_.refuse = true;
  EXPECT_FALSE(Begin());
  EXPECT_TRUE(TakeMessages().empty());  // the source reports its own failures
  source_.refuse = false;
  EXPECT_TRUE(Begin());  // a refusal is not cached

  // Unbinds first: with the variant still bound, Begin would have no reason to call SetPixelShader
  // and could not fail there.
  ASSERT_TRUE(Set().EndShaders());
  Log().failing = {"SetPixelShader"};
  EXPECT_FALSE(Begin());
  char key[16];
  // The message carries the pixel shader's key, 0x1c000090 here, which fits the buffer with room
  // to spare.
  std::snprintf(key, sizeof key, "0x%08x", kFamily | kLit | kMaterialTexture | 1u << 26);
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{
                                common::FormatString(messages::engine3d::kShaderStartFailed, key)});
}

// ---------------------------------------------------------------------------------
// Bone palette

TEST_F(MaterialSetTest, ABonePaletteNamingABoneTheDrawLacksFailsAndSendsNothing) {
  // Three matrices, so 2 is the highest index a palette may name.
  const std::vector<Matrix4> bones(3, common::MatrixIdentity());
  struct Case {
    const char* name;
    bool withBones;
    std::vector<int32_t> indices;
    bool ok;
    // Two registers for each index, so three indices give 6; a draw that fails gives none.
    size_t paletteRegisters;
  };
  const std::vector<Case> cases = {
      {"every index inside", true, {0, 2, 1}, true, 6},
      {"an index past the end", true, {0, 3}, false, 0},
      {"a negative index", true, {-1}, false, 0},
      {"no bone matrices", false, {0}, false, 0},
      {"an empty palette", true, {}, true, 0},
  };
  param_.skinned = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    param_.boneMatrices = c.withBones ? &bones : nullptr;
    param_.boneIndices = &c.indices;
    // Unbinding makes the next Begin send its palette in full. It has to succeed in the first
    // round too, when nothing is bound yet.
    ASSERT_TRUE(Set().EndShaders());
    Log().Clear();
    EXPECT_EQ(Begin(), c.ok);
    size_t palette = 0;
    // The palette starts at c30 and no other vertex register lies above that, so counting from
    // there counts the palette.
    for (const auto& [reg, value] : VertexRegisters()) palette += reg >= 30;
    EXPECT_EQ(palette, c.paletteRegisters);
    Log().Clear();
    // The shadow map pass has to accept and refuse the same palettes as the main pass.
    EXPECT_EQ(Set().BeginShadowMap(false, true, param_, context_), c.ok);
  }
  param_.boneMatrices = &bones;
  // A missing index list fails, unlike the empty one above, which is a valid draw.
  param_.boneIndices = nullptr;
  EXPECT_FALSE(Begin());
}

// A model's pose drawn by its meshes, passes and variants: the device always ends up
// holding the draw's own registers, and only a draw that would resend the very
// registers the bound shader holds sends nothing.
TEST_F(MaterialSetTest, APoseSendsItsPaletteWheneverTheBoundRegistersDiffer) {
  harroengine::CBonePose pose;
  std::mt19937 random(77);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  // Six bones, each turned about Y and moved along x by random amounts. Since the generator goes
  // on from call to call, a second write gives different matrices.
  const auto newPose = [&](std::vector<Matrix4>& bones) {
    bones.resize(6);
    for (Matrix4& m : bones) {
      m = common::MatrixRotationY(3.0f * unit(random));
      m.at(3, 0) = unit(random);
    }
  };
  pose.Write(newPose);
  // Both palettes have four slots, c30 to c37, and share bones 0 and 5 in different places. The
  // second one therefore overwrites the first completely, and going back needs a new upload.
  const std::vector<int32_t> meshes[2] = {{0, 1, 2, 5}, {5, 4, 3, 0}};
  struct Step {
    const char* name;
    int write;  // 0 none, 1 new matrices, 2 the same bytes
    int mesh;
    bool unlit;  // another variant
    bool endPass;
    // Whether exactly one palette upload is expected in this step, as opposed to none.
    bool sent;
  };
  const Step steps[] = {
      {"first draw", 0, 0, false, false, true},
      {"the same draw again", 0, 0, false, false, false},
      {"another mesh", 0, 1, false, false, true},
      {"back to the first mesh", 0, 0, false, false, true},
      {"a new pose", 1, 0, false, false, true},
      {"a write of the same bytes", 2, 0, false, false, false},  // the device skips it
      {"another variant", 0, 0, true, false, true},
      {"back to the first variant", 0, 0, false, false, true},
      {"after the end of a pass", 0, 0, false, true, true},
      {"a new pose in another variant", 1, 1, true, false, true},
  };
  param_.skinned = true;
  param_.bonePose = &pose;
  // Kept over all the steps, because a step that uploads nothing is right only if what earlier
  // steps left still matches its draw.
  Registers device;  // what the device holds, later uploads winning
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.write == 1) pose.Write(newPose);
    // The matrices do not change, but it is a write like any other to the pose.
    if (step.write == 2) pose.Write([](std::vector<Matrix4>&) {});
    if (step.endPass) {
      ASSERT_TRUE(Set().EndShaders());
    }
    param_.noLighting = step.unlit;
    param_.boneIndices = &meshes[step.mesh];
    Log().Clear();
    ASSERT_TRUE(Begin());
    size_t paletteUploads = 0;
    for (const std::string& line : Log().Lines("SetVertexShaderConstantF"))
      paletteUploads += line.find("(30,") != std::string::npos;
    EXPECT_EQ(paletteUploads, step.sent ? 1u : 0u);
    for (const auto& [reg, value] : VertexRegisters()) device[reg] = value;
    std::vector<float> want(meshes[step.mesh].size() * 8);
    // Made from the current matrices each time. Eight floats to a bone and four to a register:
    // float 13 is element 1 of c33.
    harroengine::MakeBonePalette(pose.Matrices(), meshes[step.mesh], want.data());
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_NEAR(device.at(30 + static_cast<uint32_t>(i / 4))[i % 4], want[i], 1e-5f) << i;
  }
}

// The palette's batched conversion against the plain functions, bit for bit, over
// sizes on both sides of the batch widths, with every case of the matrix-to-
// quaternion conversion (and malformed matrices) mixed in one block.
TEST(BonePaletteTest, MatchesThePlainConversionBitForBitAtEverySize) {
  std::mt19937 random(54);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<Matrix4> bones;
  // No turn, a half turn about each axis, and a third of a turn about the diagonal. The half turns
  // have w = 0 and a different largest diagonal element each, and the last has three equal ones,
  // so the branches of the matrix-to-quaternion conversion are all met.
  for (const common::Quaternion& q : {common::Quaternion{0, 0, 0, 1},
                                      {1, 0, 0, 0},
                                      {0, 1, 0, 0},
                                      {0, 0, 1, 0},
                                      {0.5f, 0.5f, 0.5f, 0.5f}}) {
    bones.push_back(common::MatrixFromQuaternion(q));
  }
  for (int i = 0; i < 300; ++i) {
    Matrix4 m;
    // One matrix in seven, 42 of the 300, is random numbers and may convert to NaN.
    if (i % 7 == 6) {  // not a rotation at all
      for (float& e : m.m) e = 3.0f * unit(random);
    } else {
      common::Quaternion q{unit(random), unit(random), unit(random), unit(random)};
      const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
      m = common::MatrixFromQuaternion({q.x / n, q.y / n, q.z / n, q.w / n});
      m.at(3, 0) = 10 * unit(random), m.at(3, 1) = 10 * unit(random), m.at(3, 2) = unit(random);
    }
    bones.push_back(m);
  }
  std::uniform_int_distribution<int32_t> pick(0, static_cast<int32_t>(bones.size()) - 1);
  // The first five indices are the special matrices above, so any size from 5 on has them side by
  // side at the start of the block; the rest are drawn from all 305.
  for (size_t size : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 113, 226, 305}) {
    SCOPED_TRACE(size);
    std::vector<int32_t> indices;
    for (size_t i = 0; i < size; ++i)
      indices.push_back(i < 5 ? static_cast<int32_t>(i) : pick(random));
    // One float more than the palette needs, filled with 7, so that a write past the end is seen.
    std::vector<float> got(size * 8 + 1, 7.0f);
    harroengine::MakeBonePalette(bones, indices, got.data());
    EXPECT_EQ(got.back(), 7.0f);  // nothing past the end
    for (size_t i = 0; i < size; ++i) {
      const Matrix4& bone = bones[static_cast<size_t>(indices[i])];
      // The reference handles one bone at a time through the plain functions, with the translation
      // taken from m[12] to m[14].
      const harroengine::CDualQuaternion dq = harroengine::CDualQuaternion::FromRotationTranslation(
          common::QuaternionFromMatrix(bone), {bone.m[12], bone.m[13], bone.m[14]});
      const float want[8] = {dq.real.x, dq.real.y, dq.real.z, dq.real.w,
                             dq.dual.x, dq.dual.y, dq.dual.z, dq.dual.w};
      for (size_t e = 0; e < 8; ++e) {
        const float g = got[i * 8 + e];
        // Two NaNs count as equal whatever their bits. Anything else is compared as bytes, so 0
        // and -0 are different.
        if (std::isnan(want[e]) && std::isnan(g)) continue;
        ASSERT_EQ(std::memcmp(&g, &want[e], sizeof g), 0)
            << "bone " << i << " (matrix " << indices[i] << "), float " << e << ": " << g
            << " != " << want[e];
      }
    }
  }
}

// The kept palette against converting every draw afresh, over random frames: the
// caller's vectors are edited in place, regrown, shrunk and swapped between models,
// with single floats flipped to a NaN, a signed zero or a nearby value, repeated
// and duplicated indices, and palettes on both sides of the batch widths. The same
// frames go through poses, whose every write gives a new generation (also one that
// leaves the bytes as they were), drawn by a few meshes with their own palettes so
// kept blocks come back; a block's serial must always stand for the same floats.
TEST(BonePaletteTest, TheKeptPaletteMatchesAFreshConversionOverRandomDraws) {
  std::mt19937 random(5454);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const auto randomBone = [&] {
    common::Quaternion q{unit(random), unit(random), unit(random), unit(random)};
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    Matrix4 m = common::MatrixFromQuaternion({q.x / n, q.y / n, q.z / n, q.w / n});
    m.at(3, 0) = 10 * unit(random), m.at(3, 1) = unit(random), m.at(3, 2) = unit(random);
    return m;
  };
  harroengine::CBonePose models[3];
  for (size_t i = 0; i < 3; ++i) {
    models[i].Write([&](std::vector<Matrix4>& bones) {
      // Model sizes of 5, 130 and 300 bones, so that short and long palettes both occur.
      for (size_t b = 0; b < std::array<size_t, 3>{5, 130, 300}[i]; ++b)
        bones.push_back(randomBone());
    });
  }
  std::vector<int32_t> meshes[3][3];  // each model's meshes' palettes
  // Two caches tested side by side: the first is given just the bones and indices, the second also
  // the pose's generation, and it hands back a block with a serial.
  harroengine::CBonePaletteCache cache, blocks;
  std::map<uint64_t, std::vector<float>> serials;
  for (int draw = 0; draw < 3000; ++draw) {
    const size_t model = random() % 3;
    harroengine::CBonePose& pose = models[model];
    bool resized = false;
    // Out of 12, the values 0 to 2 change the model, 3 to 5 write it without changing a byte, and
    // 6 to 11 do not write at all.
    const uint32_t change = random() % 12;
    if (change < 6)
      pose.Write([&](std::vector<Matrix4>& bones) {
        switch (change) {
          case 0:  // a new pose of the whole model
            for (Matrix4& m : bones) m = randomBone();
            break;
          case 1: {  // one float of one bone
            float& e = bones[random() % bones.size()].m[random() % 16];
            // Small changes that a loose comparison would miss: a NaN is unequal even to itself,
            // -0 equals 0 as a float but not as bytes, and nextafter moves to the neighbouring
            // float.
            const float changes[] = {std::nanf(""), -0.0f, 0.0f, std::nextafter(e, 2.0f), -e};
            e = changes[random() % 5];
            break;
          }
          case 2:  // the model grows or shrinks
            // Grows or shrinks by up to four bones and keeps at least one: 5 bones become 1 to 9.
            // The sum is made signed before 4 is taken off, so it cannot wrap around.
            bones.resize(static_cast<size_t>(std::max<int64_t>(
                             1, static_cast<int64_t>(bones.size() + random() % 9) - 4)),
                         randomBone());
            resized = true;
            break;
          default:  // the same bytes again
            break;
        }
      });  // else drawn again unwritten
    const std::vector<Matrix4>& bones = pose.Matrices();
    if (resized) {
      // The kept indices may name bones that are gone, so each mesh of this model picks new ones
      // before it is drawn again.
      for (std::vector<int32_t>& palette : meshes[model]) palette.clear();
    }
    std::vector<int32_t>& indices = meshes[model][random() % 3];
    if (indices.empty() || random() % 10 == 0) {
      indices.clear();
      // Either as many slots as the model has bones or fewer than 20, and 226 at the most. Zero is
      // possible, so empty palettes are drawn as well.
      const size_t size = std::min<size_t>(random() % 2 ? bones.size() : random() % 20, 226);
      std::uniform_int_distribution<int32_t> pick(0, static_cast<int32_t>(bones.size()) - 1);
      for (size_t i = 0; i < size; ++i) indices.push_back(pick(random));
    }
    const size_t size = indices.size();
    std::vector<float> want(size * 8), got(size * 8 + 1, 7.0f);
    harroengine::MakeBonePalette(bones, indices, want.data());
    cache.Make(bones, indices, got.data());
    ASSERT_EQ(got.back(), 7.0f) << "draw " << draw;
    ASSERT_TRUE(want.empty() ||
                std::memcmp(got.data(), want.data(), want.size() * sizeof(float)) == 0)
        << "draw " << draw << ", " << size << " bones of " << bones.size();
    // In about one draw of eight the pose passes as one of unknown generation, 0, which the cache
    // has to convert without keeping it.
    const uint64_t generation = random() % 8 == 0 ? 0 : pose.Generation();
    const harroengine::CBonePaletteCache::Block block = blocks.Gather(bones, generation, indices);
    // The indices lie inside the matrices here, so a block is due each time, for an empty palette
    // too.
    ASSERT_NE(block.registers, nullptr)
        << "draw " << draw << ", " << size << " bones of " << bones.size() << ", largest "
        << (indices.empty() ? -1 : *std::max_element(indices.begin(), indices.end()));
    // Copied out, because the registers belong to the cache while the map below outlives its
    // blocks.
    const std::vector<float> gathered(block.registers, block.registers + size * 8);
    ASSERT_TRUE(want.empty() ||
                std::memcmp(gathered.data(), want.data(), want.size() * sizeof(float)) == 0)
        << "draw " << draw << ", generation " << generation;
    // The first block with a serial is stored under it; when the serial comes back, its floats
    // have to be the same bytes.
    const auto [known, isNew] = serials.try_emplace(block.serial, gathered);
    ASSERT_TRUE(isNew || (known->second.size() == gathered.size() &&
                          std::memcmp(known->second.data(), gathered.data(),
                                      gathered.size() * sizeof(float)) == 0))
        << "draw " << draw << ": serial " << block.serial << " came back with other floats";
    if (random() % 50 == 0) cache.Clear();
    // The map of serials is not cleared along with the blocks, so a serial given out before a
    // Clear may not return afterwards with other floats.
    if (random() % 70 == 0) blocks.Clear();
  }
}

// A kept block is found by its generation and indices, never made from a bone the
// matrices lack: an index outside them gives no block, whatever was kept before.
TEST(BonePaletteTest, GatherRefusesIndicesOutsideTheMatrices) {
  harroengine::CBonePose pose;
  pose.Write([](std::vector<Matrix4>& m) { m.assign(4, common::MatrixIdentity()); });
  harroengine::CBonePaletteCache blocks;
  // The pose has four bones, so 4 is the first index past the end.
  const std::vector<int32_t> inside = {3, 0}, past = {0, 4}, negative = {-1};
  const harroengine::CBonePaletteCache::Block first =
      blocks.Gather(pose.Matrices(), pose.Generation(), inside);
  ASSERT_NE(first.registers, nullptr);
  // The same generation and indices find the kept block again, which the equal serial shows.
  EXPECT_EQ(blocks.Gather(pose.Matrices(), pose.Generation(), inside).serial, first.serial);
  // Both ways are tried: with the generation that already has a kept block, and with 0, where
  // nothing is looked up.
  for (uint64_t generation : {pose.Generation(), uint64_t{0}}) {
    EXPECT_EQ(blocks.Gather(pose.Matrices(), generation, past).registers, nullptr);
    EXPECT_EQ(blocks.Gather(pose.Matrices(), generation, negative).registers, nullptr);
  }
  // Unknown generations are never kept.
  EXPECT_NE(blocks.Gather(pose.Matrices(), 0, inside).serial,
            blocks.Gather(pose.Matrices(), 0, inside).serial);
}

// ---------------------------------------------------------------------------------
// Specular lookup

TEST_F(MaterialSetTest, TheSpecularLookupHoldsPowersOfTheColumnByRow) {
  ISurface* surface = Set().SpecularLookupSurface();
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(surface->GetWidth(), 256);
  ASSERT_EQ(surface->GetHeight(), 256);
  for (int32_t row = 0; row < 256; ++row) {
    // The address is asked for again on each row, so the test does not rely on rows following one
    // another without a gap.
    const uint8_t* texel = surface->GetPixelAddress(0, row);
    for (int32_t column = 0; column < 256; ++column, texel += 4) {
      ASSERT_EQ(texel[0], texel[1]);
      ASSERT_EQ(texel[0], texel[2]);
      ASSERT_EQ(texel[3], 0);
      // The power is row / 8 and the base column / 256. Row 8 is the power 1, where column 128
      // gives 0.5 and so 127 after cutting 127.5.
      const double p = std::pow(column / 256.0, row / 256.0 * 32.0);
      if (row == 0) {
        ASSERT_EQ(texel[0], 255) << column;  // pow(0, 0) is 1
      } else if (column == 0) {
        ASSERT_EQ(texel[0], 0) << row;
      } else {
        // One step of leeway, since a value close to a whole number may be cut to either side of
        // it in another precision.
        ASSERT_NEAR(texel[0], std::trunc(p * 255), 1) << column << ", " << row;
      }
    }
  }
  EXPECT_NE(Set().SpecularLookupTexture(), nullptr);
  EXPECT_EQ(Set().SpecularLookupTexture()->GetWidth(), 256);
}

}  // namespace
