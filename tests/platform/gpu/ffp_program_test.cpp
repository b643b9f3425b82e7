/*
 * Checks how fixed-function Direct3D state becomes GLSL, first as text and then as pixels. The
 * state goes into FfpInputs, MakeFfpKey reduces it to the part that affects the shaders,
 * GenerateFfpProgram writes the vertex and fragment source from that key, and ValidateFfpProgram
 * compiles the result. Most of these tests start from one sprite state and change a field or two,
 * so a failure points at that change. The last test sets the same kind of state through the OpenGL
 * device instead and reads the drawn pixels back; it is skipped where there is no context.
 */
#include "platform/gpu/ffp_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"

namespace ffp_program_test {
namespace {

using namespace platform::gpu;

// The baseline the key and program tests modify: a pre-transformed vertex with a colour and one
// coordinate set, and stage 0 multiplying texture by diffuse for both colour and alpha. The last
// stage field is the texture coordinate set it samples. Stages from 1 on keep their initial state,
// so a test that wants a second stage has to fill it in.
FfpInputs SpriteInputs() {
  FfpInputs in;
  in.vertex = FfpVertexFormatFromFvf(fvf::kXyzRhw | fvf::kDiffuse | fvf::kTex1);
  in.stages[0] = {
      top::kModulate, ta::kTexture, ta::kDiffuse, top::kModulate, ta::kTexture, ta::kDiffuse, 0};
  return in;
}

TEST(FfpProgramTest, VertexFormatFromFvf) {
  const FfpVertexFormat sprite = FfpVertexFormatFromFvf(fvf::kXyzRhw | fvf::kDiffuse | fvf::kTex1);
  EXPECT_TRUE(sprite.pretransformed);
  EXPECT_TRUE(sprite.diffuse);
  EXPECT_EQ(sprite.texCoordSets, 1);
  const FfpVertexFormat model = FfpVertexFormatFromFvf(fvf::kXyz | fvf::kNormal | fvf::kTex2);
  EXPECT_FALSE(model.pretransformed);
  EXPECT_FALSE(model.diffuse);
  EXPECT_EQ(model.texCoordSets, 2);
}

// Apart from vertex format and lighting the inputs are as constructed, so this pins the initial
// stage states. Stage 0 takes kCurrent as its second colour argument, which in Direct3D means the
// diffuse colour when no stage came before it. Stage 1 starts disabled, which ends the count at 1.
TEST(FfpProgramTest, DefaultsModulateTextureAndDiffuseOnStageZeroOnly) {
  FfpInputs in;
  in.vertex = {false, true, 1};
  in.lighting = false;
  const FfpKey key = MakeFfpKey(in);
  EXPECT_EQ(key.stageCount, 1);
  EXPECT_EQ(key.stages[0].colorOp, top::kModulate);
  EXPECT_EQ(key.stages[0].colorArg1, ta::kTexture);
  EXPECT_EQ(key.stages[0].colorArg2, ta::kCurrent);
  EXPECT_EQ(key.stages[0].alphaOp, top::kSelectArg1);
  EXPECT_EQ(key.stages[0].alphaArg2, 0);  // SELECTARG1 ignores it
  EXPECT_EQ(key.alphaFunc, 0);
  EXPECT_TRUE(FfpStageSamplesTexture(key, 0));
  EXPECT_FALSE(FfpStageSamplesTexture(key, 1));
}

// States a program cannot tell apart give one key; states it can give different ones.
TEST(FfpProgramTest, KeysIgnoreWhatTheProgramCannotSee) {
  const FfpKey base = MakeFfpKey(SpriteInputs());
  // Each change must be normalised away by MakeFfpKey. Stage 1 of the sprite is disabled and ends
  // the cascade, so neither its arguments nor stage 2 can reach the output. If such a change
  // leaked into the key, identical programs would be generated under different keys.
  const std::vector<std::pair<const char*, std::function<void(FfpInputs&)>>> same = {
      {"state after a disabled stage", [](FfpInputs& in) { in.stages[2].colorOp = top::kAdd; }},
      {"arguments of a disabled stage",
       [](FfpInputs& in) { in.stages[1].colorArg1 = ta::kTFactor; }},
      {"function of an alpha test that is off", [](FfpInputs& in) { in.alphaFunc = cmp::kLess; }},
      {"lighting of pre-transformed vertices", [](FfpInputs& in) { in.lighting = false; }},
      {"texture coordinates nobody samples", [](FfpInputs& in) { in.vertex.texCoordSets = 3; }},
  };
  for (const auto& [what, change] : same) {
    FfpInputs in = SpriteInputs();
    change(in);
    EXPECT_EQ(MakeFfpKey(in), base) << what;
  }
  // The opposite error is worse: if one of these changes were lost from the key, two states
  // needing different shaders would share one program.
  const std::vector<std::pair<const char*, std::function<void(FfpInputs&)>>> differ = {
      {"a second stage", [](FfpInputs& in) { in.stages[1].colorOp = top::kAdd; }},
      {"an enabled alpha test",
       [](FfpInputs& in) {
         in.alphaTestEnable = true;
         in.alphaFunc = cmp::kGreaterEqual;
       }},
      {"alpha replication", [](FfpInputs& in) { in.stages[0].colorArg2 |= ta::kAlphaReplicate; }},
      {"no vertex colour", [](FfpInputs& in) { in.vertex.diffuse = false; }},
  };
  for (const auto& [what, change] : differ) {
    FfpInputs in = SpriteInputs();
    change(in);
    EXPECT_NE(MakeFfpKey(in), base) << what;
  }
  // A select operation reads one argument, so the other must not split the key: diffuse and
  // texture factor as the second argument of kSelectArg1 give equal keys.
  FfpInputs selectOnly = SpriteInputs();
  selectOnly.stages[0].colorOp = top::kSelectArg1;
  FfpInputs otherArg2 = selectOnly;
  otherArg2.stages[0].colorArg2 = ta::kTFactor;
  EXPECT_EQ(MakeFfpKey(selectOnly), MakeFfpKey(otherArg2));
}

// One change to the sprite state and the source text it must produce. The strings are matched
// literally, spaces included, so rewording the generator's output breaks them even when its
// meaning is unchanged. An empty list checks nothing.
struct ProgramCase {
  const char* name;
  std::function<void(FfpInputs&)> change;
  std::vector<std::string> vertexHas;
  std::vector<std::string> fragmentHas;
  std::vector<std::string> fragmentLacks;
};

TEST(FfpProgramTest, ProgramsCarryTheStageSemantics) {
  const std::vector<ProgramCase> cases = {
      {"sprite with alpha test",
       [](FfpInputs& in) {
         // The test compares on the 0 to 255 scale after rounding: an alpha of 0.5 gives
         // floor(127.5 + 0.5) = 128, which passes a reference of 128. The reference is a uniform,
         // so changing it needs no other program.
         in.alphaTestEnable = true;
         in.alphaFunc = cmp::kGreaterEqual;
       },
       {"1.0 / aPosition.w", "aPosition.xy + 0.5 - uViewport.xy"},
       {"texture(uTexture0, vTexCoord0)", "x1.rgb * x2.rgb", "x1.a * x2.a",
        "floor(current.a * 255.0 + 0.5) >= uAlphaRef)) discard"},
       {}},
      {"stage 0 disabled: the vertex colour",
       [](FfpInputs& in) { in.stages[0].colorOp = top::kDisable; },
       {"vDiffuse = aDiffuse"},
       {"oColor = current"},
       {"sampler2D", "discard"}},
      {"premultiplication on stage 1",
       [](FfpInputs& in) {
         // Colour is multiplied by its own alpha, while the disabled alpha operation hands the
         // current alpha on unchanged. No argument names the texture, so uTexture1 must not appear
         // although the stage is active.
         in.stages[1] = {top::kModulate,
                         ta::kCurrent | ta::kAlphaReplicate,
                         ta::kCurrent,
                         top::kDisable,
                         0,
                         0,
                         1};
       },
       {},
       {"vec4(current.a)", "r.a = current.a"},
       {"uTexture1"}},
      {"current blended with the texture by current alpha",
       [](FfpInputs& in) {
         // GLSL's mix weights its second value by the third, so x1, the current colour, gets the
         // alpha: at 0.25 the result is a quarter current and three quarters texture. The sampler
         // follows the stage number but the coordinates follow the stage's last field, hence
         // uTexture1 with vTexCoord0.
         in.stages[1] = {
             top::kBlendCurrentAlpha, ta::kCurrent, ta::kTexture, top::kDisable, 0, 0, 0};
       },
       {},
       {"mix(x2.rgb, x1.rgb, current.a)", "texture(uTexture1, vTexCoord0)"},
       {}},
      {"texture factor added",
       [](FfpInputs& in) {
         in.stages[1] = {
             top::kAdd, ta::kTFactor, ta::kCurrent, top::kAdd, ta::kTFactor, ta::kCurrent, 1};
       },
       {},
       {"vec4 x1 = uTextureFactor", "x1.rgb + x2.rgb"},
       {"uTexture1"}},
      {"a stage reading texture coordinates the vertex lacks",
       [](FfpInputs& in) {
         // Asks for coordinate set 1 while the sprite vertex has just set 0. The generator must
         // substitute zero coordinates, as naming a missing varying would not compile.
         in.stages[1] = {top::kModulate, ta::kCurrent, ta::kTexture, top::kDisable, 0, 0, 1};
       },
       {},
       {"texture(uTexture1, vec2(0.0))"},
       {}},
      {"complement",
       [](FfpInputs& in) { in.stages[0].colorArg2 = ta::kDiffuse | ta::kComplement; },
       {},
       {"(vec4(1.0) - diffuse)"},
       {}},
      {"alpha test that never passes",
       [](FfpInputs& in) {
         // Nothing can pass, so the discard is unconditional and no comparison with the reference
         // is written.
         in.alphaTestEnable = true;
         in.alphaFunc = cmp::kNever;
       },
       {},
       {"  discard;\n"},
       {"uAlphaRef)"}},
      {"untransformed and lit without lights",
       [](FfpInputs& in) {
         // Lighting with no lights gives black but keeps the vertex alpha. In the position, y is
         // flipped and the added term is scaled by p.w, so that after the perspective divide it is
         // a constant 1 / uViewport.w whatever the depth.
         in.vertex = {false, true, 1};
         in.lighting = true;
       },
       {"-p.y + p.w / uViewport.w", "vDiffuse = vec4(0.0, 0.0, 0.0, aDiffuse.a)"},
       {},
       {}},
      {"untransformed without vertex colour or lighting",
       [](FfpInputs& in) {
         // A missing vertex colour counts as opaque white, so modulating with it leaves the
         // texture unchanged.
         in.vertex = {false, false, 1};
         in.lighting = false;
       },
       {"vDiffuse = vec4(1.0)"},
       {},
       {}},
  };
  for (const ProgramCase& c : cases) {
    FfpInputs in = SpriteInputs();
    c.change(in);
    const FfpProgram program = GenerateFfpProgram(MakeFfpKey(in));
    for (const std::string& s : c.vertexHas) {
      EXPECT_NE(program.vertex.find(s), std::string::npos) << c.name << ": " << s;
    }
    for (const std::string& s : c.fragmentHas) {
      EXPECT_NE(program.fragment.find(s), std::string::npos) << c.name << ": " << s;
    }
    for (const std::string& s : c.fragmentLacks) {
      EXPECT_EQ(program.fragment.find(s), std::string::npos) << c.name << ": " << s;
    }
    // Matching substrings does not prove the source is valid GLSL, so each case is compiled too.
    std::string log;
    EXPECT_TRUE(ValidateFfpProgram(program, &log)) << c.name << "\n" << log;
  }
}

// Every operation, as colour and as alpha operation, on every vertex format, compiles.
TEST(FfpProgramTest, EveryOperationCompiles) {
  const FfpVertexFormat formats[] = {{true, true, 1}, {false, false, 0}, {false, true, 2}};
  // Relies on the operation constants being consecutive from kDisable to kLerp.
  for (uint32_t op = top::kDisable; op <= top::kLerp; ++op) {
    for (const FfpVertexFormat& format : formats) {
      FfpInputs in;
      in.vertex = format;
      // Stage 0 varies just its alpha operation. Were its colour operation varied as well,
      // kDisable would end the cascade there and stage 1 would drop out.
      in.stages[0] = {
          top::kModulate, ta::kTexture, ta::kDiffuse, op, ta::kTexture, ta::kTFactor, 0};
      // Stage 1 reads coordinate set 1, which only the third format has, so the missing-coordinate
      // path is compiled with the operations too.
      in.stages[1] = {op, ta::kCurrent, ta::kTexture | ta::kComplement,
                      op, ta::kDiffuse, ta::kCurrent | ta::kAlphaReplicate,
                      1};
      const FfpProgram program = GenerateFfpProgram(MakeFfpKey(in));
      std::string log;
      EXPECT_TRUE(ValidateFfpProgram(program, &log)) << "op " << op << "\n"
                                                     << program.fragment << log;
    }
  }
}

TEST(FfpProgramTest, ValidationReportsTheCompilerMessage) {
  std::string log;
  // The vertex source uses an undeclared name and the fragment source is valid, so the failure has
  // to come from the first, and the log must quote the name.
  EXPECT_FALSE(ValidateFfpProgram(
      {"#version 330 core\nvoid main() { nonsense; }\n", "#version 330 core\nvoid main() {}\n"},
      &log));
  EXPECT_NE(log.find("nonsense"), std::string::npos) << log;
}

}  // namespace

namespace {

using namespace platform::gpu;

// The member order is the one the vertex format prescribes: position at byte 0, colour at 16,
// coordinates at 20. The size, 28 bytes, is passed as the stream's stride.
struct SpriteVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};

// The generated programs on the OpenGL device: texture x diffuse, premultiplied on
// stage 1, then an alpha test that rejects the same quad.
TEST(FfpProgramGlTest, StagesAndAlphaTestDrawAsDirect3DDoes) {
  if (!OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context here";
  const auto adapter = CreateOpenGLAdapter();
  PresentParameters parameters;
  parameters.backBufferWidth = 4;
  parameters.backBufferHeight = 4;
  const auto device = adapter->CreateDevice(parameters, create::kHardwareVertexProcessing);
  ASSERT_NE(device, nullptr);

  // With a single texel, all coordinates inside the quad read the same colour, and filtering
  // cannot affect the result.
  const TextureHandle texture = device->CreateTexture(1, 1, 1, 0, fmt::kA8R8G8B8, pool::kManaged);
  LockedRect locked;
  ASSERT_TRUE(device->LockTexture(texture, 0, nullptr, 0, locked));
  const uint8_t grey[4] = {0x80, 0x80, 0x80, 0xFF};  // blue, green, red, alpha
  std::memcpy(locked.bits, grey, 4);
  ASSERT_TRUE(device->UnlockTexture(texture, 0));

  constexpr uint32_t kFvf = fvf::kXyzRhw | fvf::kDiffuse | fvf::kTex1;
  const uint32_t colour = 0x80FF8040;  // alpha 0x80, red 0xFF, green 0x80, blue 0x40
  // Direct3D 9 puts pixel centres at whole coordinates, so -0.5 to 3.5 covers pixels 0 to 3
  // exactly. The vertex shader's added 0.5 turns that into 0 to 4, the full width of the target.
  const SpriteVertex quad[6] = {
      {-0.5f, -0.5f, 0.5f, 1.0f, colour, 0, 0}, {3.5f, -0.5f, 0.5f, 1.0f, colour, 1, 0},
      {-0.5f, 3.5f, 0.5f, 1.0f, colour, 0, 1},  {-0.5f, 3.5f, 0.5f, 1.0f, colour, 0, 1},
      {3.5f, -0.5f, 0.5f, 1.0f, colour, 1, 0},  {3.5f, 3.5f, 0.5f, 1.0f, colour, 1, 1},
  };
  const VertexBufferHandle buffer =
      device->CreateVertexBuffer(sizeof quad, usage::kWriteOnly, kFvf, pool::kDefault);
  void* bytes = device->LockVertexBuffer(buffer, 0, 0, 0);
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes, quad, sizeof quad);
  ASSERT_TRUE(device->UnlockVertexBuffer(buffer));

  ASSERT_TRUE(device->SetFVF(kFvf));
  ASSERT_TRUE(device->SetStreamSource(0, buffer, 0, sizeof(SpriteVertex)));
  ASSERT_TRUE(device->SetTexture(0, texture));
  device->SetRenderState(rs::kZEnable, zb::kFalse);
  device->SetRenderState(rs::kCullMode, cull::kNone);
  device->SetTextureStageState(0, tss::kColorOp, top::kModulate);
  device->SetTextureStageState(0, tss::kColorArg2, ta::kDiffuse);
  // Alpha comes from the vertex alone, 0x80, not from the opaque texture. Both the
  // premultiplication and the alpha test below depend on that value.
  device->SetTextureStageState(0, tss::kAlphaOp, top::kSelectArg2);
  device->SetTextureStageState(0, tss::kAlphaArg2, ta::kDiffuse);
  device->SetTextureStageState(1, tss::kColorOp, top::kModulate);
  device->SetTextureStageState(1, tss::kColorArg1, ta::kCurrent | ta::kAlphaReplicate);
  device->SetTextureStageState(1, tss::kColorArg2, ta::kCurrent);

  const SurfaceHandle backBuffer = device->GetBackBuffer();
  // An ASSERT inside the lambda returns from the lambda, not from the test, so after a failed draw
  // the readback still runs and may report further failures.
  auto draw = [&] {
    ASSERT_TRUE(device->BeginScene());
    ASSERT_TRUE(device->DrawPrimitive(prim::kTriangleList, 0, 2));
    ASSERT_TRUE(device->EndScene());
  };
  ASSERT_TRUE(device->Clear(clear::kTarget, 0xFF000000, 1.0f, 0));
  draw();
  uint8_t pixels[4][16];
  ASSERT_TRUE(device->ReadRenderTarget(backBuffer, pixels, 16));
  // red: 0x80/255 (texture) x 1 (diffuse) x 0x80/255 (alpha) = 64; green 32; blue 16.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = &pixels[y][x * 4];
      // The bytes are blue, green, red, alpha, so index 2 is red. The tolerance of 2 allows for
      // rounding.
      EXPECT_NEAR(p[2], 64, 2) << x << "," << y;
      EXPECT_NEAR(p[1], 32, 2) << x << "," << y;
      EXPECT_NEAR(p[0], 16, 2) << x << "," << y;
    }
  }

  // Alpha 0x80 fails "at least 0x81": the black clear stays.
  device->SetRenderState(rs::kAlphaTestEnable, 1);
  device->SetRenderState(rs::kAlphaFunc, cmp::kGreaterEqual);
  device->SetRenderState(rs::kAlphaRef, 0x81);
  // The first draw left red at 64; without this clear a rejected quad could not be told from a
  // drawn one.
  ASSERT_TRUE(device->Clear(clear::kTarget, 0xFF000000, 1.0f, 0));
  draw();
  ASSERT_TRUE(device->ReadRenderTarget(backBuffer, pixels, 16));
  // Byte 6 of row 1 is the red of pixel (1, 1): 1 * 4 + 2.
  EXPECT_EQ(pixels[1][6], 0);
  // ... and passes "at least 0x80".
  device->SetRenderState(rs::kAlphaRef, 0x80);
  // No clear is needed here, as the rejected draw left the target black.
  draw();
  ASSERT_TRUE(device->ReadRenderTarget(backBuffer, pixels, 16));
  EXPECT_NEAR(pixels[1][6], 64, 2);
}

}  // namespace
}  // namespace ffp_program_test
