/*
 * Tests vertex and pixel shader objects against an engine whose device writes its calls to a log.
 * The fixture compiles two small sources, creates and binds one shader of each kind, and empties
 * the log. Each test then sets constants or breaks something, and compares the logged uploads and
 * the answers with what it expects. At the centre is the record each shader keeps of the floats it
 * last sent: equal floats cost no device call until the record is dropped by a bind, an unbind or
 * a device loss.
 */
#include "graphics/device/shaders.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shader/shader_compiler.h"
#include "tests/graphics/device/engine_support.h"

namespace shader_test {
namespace {

const char kVertexSource[] = R"(
float4x4 g_world : register(c0);
float4 main(float4 pos : POSITION) : POSITION { return mul(pos, g_world); }
)";
const char kPixelSource[] = R"(
float4 g_colour : register(c0);
float4 main() : COLOR0 { return g_colour; }
)";

// Both shaders are compiled on the first call, whichever is asked for, and kept for the rest of
// the process, so the returned reference and its data() stay valid between calls.
const std::vector<uint8_t>& Code(bool vertex) {
  static const auto compile = [](const char* source, const char* profile) {
    std::vector<uint8_t> code;
    // An ASSERT would not build here, since it returns without a value. A failed compile is
    // reported and the test goes on with whatever code holds.
    EXPECT_TRUE(platform::CompileShader(source, "main", profile, code));
    return code;
  };
  static const std::vector<uint8_t> vs = compile(kVertexSource, "vs_2_0");
  static const std::vector<uint8_t> ps = compile(kPixelSource, "ps_2_0");
  return vertex ? vs : ps;
}

class ShaderTest : public graphtest::EngineTest {
 protected:
  // The base set-up comes first because it provides engine_. An ASSERT that fails here leaves the
  // later pointers null, which TearDown allows for.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(engine_->CreateDevice());
    vs_ = engine_->CreateVertexShader();
    ps_ = engine_->CreatePixelShader();
    ASSERT_TRUE(vs_->Create(Code(true).data(), static_cast<int32_t>(Code(true).size())));
    ASSERT_TRUE(ps_->Create(Code(false).data(), static_cast<int32_t>(Code(false).size())));
    ASSERT_TRUE(vs_->Bind());
    ASSERT_TRUE(ps_->Bind());
    // Creating and binding have logged calls of their own; without this the counts in the tests
    // would be off.
    Log().Clear();
  }
  void TearDown() override {
    // The shaders go before the base tear-down. In the test that releases the engine early, this
    // is also where they are released after it.
    if (vs_ != nullptr) vs_->Release();
    if (ps_ != nullptr) ps_->Release();
    EngineTest::TearDown();
  }

  std::vector<std::string> VertexUploads() { return Log().Lines("SetVertexShaderConstantF"); }
  std::vector<std::string> PixelUploads() { return Log().Lines("SetPixelShaderConstantF"); }

  IVertexShader* vs_ = nullptr;
  IPixelShader* ps_ = nullptr;
};

// A logged upload reads start register, register count, then the floats. Two equal sets give one
// line; the bind makes the third set go out, so two lines in all.
TEST_F(ShaderTest, UnchangedConstantsAreNotSentAgainUntilTheNextBind) {
  EXPECT_TRUE(vs_->SetFloat4(3, 1, 2, 3, 4));
  EXPECT_TRUE(vs_->SetFloat4(3, 1, 2, 3, 4));
  EXPECT_EQ(VertexUploads(), std::vector<std::string>{"SetVertexShaderConstantF(3, 1, [1 2 3 4])"});
  ASSERT_TRUE(vs_->Bind());
  EXPECT_TRUE(vs_->SetFloat4(3, 1, 2, 3, 4));
  EXPECT_EQ(VertexUploads().size(), 2u);

  // SetFloat is the same four floats as SetFloat4 (v, 0, 0, 0).
  EXPECT_TRUE(ps_->SetFloat4(0, 1.0f, 0, 0, 0));
  EXPECT_TRUE(ps_->SetFloat(0, 1.0f));
  EXPECT_EQ(PixelUploads(), std::vector<std::string>{"SetPixelShaderConstantF(0, 1, [1 0 0 0])"});
  // The record is per start register: another start sends, a new value sends.
  EXPECT_TRUE(ps_->SetFloat(1, 1.0f));
  EXPECT_TRUE(ps_->SetFloat(0, 2.0f));
  EXPECT_EQ(PixelUploads().size(), 3u);
  // Unbinding drops the record as a bind does: the value 2 was sent just before, yet it goes out
  // again as the fourth upload.
  ASSERT_TRUE(ps_->Unbind());
  EXPECT_TRUE(ps_->SetFloat(0, 2.0f));
  EXPECT_EQ(PixelUploads().size(), 4u);
}

// Eight floats fill two registers, so a start of 254 takes 254 and 255, the last that fits, while
// 255 would need a register 256.
TEST_F(ShaderTest, TheRecordHoldsForEveryStartRegister) {
  const float eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const int32_t reg : {0, 1, 130, 254}) {
    SCOPED_TRACE(reg);
    Log().Clear();
    EXPECT_TRUE(vs_->SetFloatArray(reg, eight, 8));
    EXPECT_TRUE(vs_->SetFloatArray(reg, eight, 8));
    // The same floats under another length are another record entry's worth.
    EXPECT_TRUE(vs_->SetFloatArray(reg, eight, 4));
    EXPECT_TRUE(vs_->SetFloatArray(reg, eight, 4));
    // One upload for the length of eight and one for the length of four; the repeats added none.
    EXPECT_EQ(VertexUploads().size(), 2u);
    ASSERT_TRUE(vs_->Bind());
    EXPECT_TRUE(vs_->SetFloatArray(reg, eight, 4));
    EXPECT_EQ(VertexUploads().size(), 3u);
  }
  // Past the device's registers nothing is taken as sent.
  for (const int32_t reg : {255, 256, 4000}) {
    SCOPED_TRACE(reg);
    // Asked twice on purpose: if the refused floats had been recorded, the second call would find
    // them unchanged and answer true.
    EXPECT_FALSE(vs_->SetFloatArray(reg, eight, 8));
    EXPECT_FALSE(vs_->SetFloatArray(reg, eight, 8));
  }
}

// The length is in floats but the device takes registers of four, so six floats send 6 / 4 = 1
// register. A zero length, a null array or a negative register is refused before any device call.
TEST_F(ShaderTest, FloatArraysCountFloatsAndSendWholeRegisters) {
  const float six[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(ps_->SetFloatArray(2, six, 0));
  EXPECT_FALSE(ps_->SetFloatArray(2, nullptr, 4));
  EXPECT_FALSE(ps_->SetFloatArray(-1, six, 4));
  EXPECT_TRUE(PixelUploads().empty());
  EXPECT_TRUE(ps_->SetFloatArray(2, six, 6));
  EXPECT_EQ(PixelUploads(), std::vector<std::string>{"SetPixelShaderConstantF(2, 1, [1 2 3 4])"});
  // All six floats were recorded: the same six send nothing, a changed fifth sends.
  EXPECT_TRUE(ps_->SetFloatArray(2, six, 6));
  EXPECT_EQ(PixelUploads().size(), 1u);
  const float changed[6] = {1, 2, 3, 4, 9, 6};
  // The fifth float is outside the one register sent, so the device receives the same [1 2 3 4]
  // again; the comparison covers all six floats.
  EXPECT_TRUE(ps_->SetFloatArray(2, changed, 6));
  EXPECT_EQ(PixelUploads().size(), 2u);
  // Unchanged means the same bytes: a signed zero is sent, the same NaN is not.
  const float zero[6] = {1, 2, 3, 4, 9, 0.0f}, negativeZero[6] = {1, 2, 3, 4, 9, -0.0f};
  EXPECT_TRUE(ps_->SetFloatArray(2, zero, 6));
  EXPECT_TRUE(ps_->SetFloatArray(2, negativeZero, 6));
  EXPECT_EQ(PixelUploads().size(), 4u);
  const float nan[6] = {1, 2, 3, 4, 9, std::nanf("")};
  EXPECT_TRUE(ps_->SetFloatArray(2, nan, 6));
  EXPECT_TRUE(ps_->SetFloatArray(2, nan, 6));
  EXPECT_EQ(PixelUploads().size(), 5u);
}

TEST_F(ShaderTest, MatricesArriveTransposed) {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The identity is its own transpose, so it must come back unchanged.
  EXPECT_EQ(graphengine::TransposedMatrices(m, 1), std::vector<float>(m, m + 16));
  // The translation sits in the last row, elements 12 to 14, and must end up in the last column,
  // elements 3, 7 and 11.
  m[12] = 7, m[13] = 8, m[14] = 9;
  const std::vector<float> t = graphengine::TransposedMatrices(m, 1);
  EXPECT_EQ(t[3], 7);
  EXPECT_EQ(t[7], 8);
  EXPECT_EQ(t[11], 9);
  EXPECT_EQ(t[12], 0);

  // Three matrices of distinct values: each element lands at its own transposed place.
  float three[48];
  for (int i = 0; i < 48; ++i) three[i] = static_cast<float>(i) + 0.5f;
  const std::vector<float> turned = graphengine::TransposedMatrices(three, 3);
  // Fatal, because the loops below index all 48 elements. With k = 1, i = 0, j = 3, for example,
  // turned[19] must be three[28], which is 28.5.
  ASSERT_EQ(turned.size(), 48u);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(turned[16 * k + 4 * i + j], three[16 * k + 4 * j + i]);

  EXPECT_TRUE(vs_->SetMatrix(0, m));
  EXPECT_EQ(VertexUploads(), std::vector<std::string>{"SetVertexShaderConstantF(0, 4, "
                                                      "[1 0 0 7 0 1 0 8 0 0 1 9 0 0 0 1])"});
  float two[32];
  for (int i = 0; i < 32; ++i) two[i] = static_cast<float>(i);
  EXPECT_FALSE(vs_->SetMatrixArray(8, two, 0));
  // Two matrices take eight registers, here from register 8.
  EXPECT_TRUE(vs_->SetMatrixArray(8, two, 2));
  ASSERT_EQ(VertexUploads().size(), 2u);
  // Second matrix, first column: elements 16, 20, 24, 28.
  EXPECT_NE(VertexUploads()[1].find("SetVertexShaderConstantF(8, 8, "), std::string::npos);
  EXPECT_NE(VertexUploads()[1].find(" 16 20 24 28 "), std::string::npos);
}

TEST_F(ShaderTest, FailedCreateKeepsNoCode) {
  EXPECT_TRUE(ps_->HasCode());
  // A refused create also drops the code the shader had before.
  EXPECT_FALSE(ps_->Create(Code(false).data(), 0));
  EXPECT_FALSE(ps_->HasCode());
  // Calls named in failing are refused by the device, so this create gets valid code and still
  // fails.
  Log().failing.insert("CreatePixelShader");
  EXPECT_FALSE(ps_->Create(Code(false).data(), static_cast<int32_t>(Code(false).size())));
  EXPECT_FALSE(ps_->HasCode());
  Log().failing.clear();
  EXPECT_TRUE(ps_->Create(Code(false).data(), static_cast<int32_t>(Code(false).size())));
  EXPECT_GE(engine_->GetUsedVideoMemorySize(),
            static_cast<int32_t>(Code(false).size() + Code(true).size()));
}

TEST_F(ShaderTest, DeviceLossRecreatesShadersWithAnEmptyRecord) {
  ASSERT_TRUE(vs_->SetFloat4(0, 1, 2, 3, 4));
  IPixelShader* emptied = engine_->CreatePixelShader();
  ASSERT_TRUE(emptied->Create(Code(false).data(), static_cast<int32_t>(Code(false).size())));
  // An emptied shader has nothing to recreate, so the restore must pass over it.
  emptied->ReleaseResource();
  EXPECT_FALSE(emptied->HasCode());
  Log().Clear();

  ASSERT_TRUE(LoseAndRestoreDevice());
  EXPECT_EQ(
      Log().Lines("CreateVertexShader"),
      std::vector<std::string>{"CreateVertexShader(" + std::to_string(Code(true).size()) + ")"});
  EXPECT_EQ(Log().Count("CreatePixelShader"), 1u);  // not the emptied one
  ASSERT_TRUE(vs_->Bind());
  EXPECT_TRUE(vs_->SetFloat4(0, 1, 2, 3, 4));  // sent again: the record went
  EXPECT_EQ(VertexUploads().size(), 1u);
  emptied->Release();

  // The steps of a loss are taken singly here, because the answer of the restore itself is
  // checked: one shader that can't be recreated makes it false.
  Log().failing.insert("CreateVertexShader");
  Device().ForceDeviceLoss();
  ASSERT_TRUE(engine_->WaitForDeviceReset());
  engine_->ReleaseDeviceResources();
  EXPECT_FALSE(engine_->RestoreDeviceResources());
}

TEST_F(ShaderTest, ShaderOutlivingTheEngineAnswersFalse) {
  engine_->Release();
  // Cleared so that nothing later in the test or the tear-down reaches the released engine through
  // this pointer.
  engine_ = nullptr;
  EXPECT_FALSE(vs_->Bind());
  EXPECT_FALSE(vs_->SetFloat4(0, 1, 2, 3, 4));
  EXPECT_FALSE(ps_->Create(Code(false).data(), static_cast<int32_t>(Code(false).size())));
  // TearDown's Release is the late one.
}

}  // namespace
}  // namespace shader_test
