#include "platform/shader/shader_compiler.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug_output.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"

namespace {

using platform::CompiledShader;
using platform::CompileShader;
using platform::ReadShaderContainer;
using platform::WriteShaderContainer;

// Positions in screen pixels go through a matrix in c0-c3; the colour is scaled by c4.
const char kVertexSource[] = R"(
float4x4 g_toClip : register(c0);
float4 g_colourScale : register(c4);
float g_unused : register(c6);
struct VS_IN { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD1; };
struct VS_OUT { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD1; };
VS_OUT main(VS_IN i) {
  VS_OUT o;
  o.pos = mul(i.pos, g_toClip);
  o.colour = i.colour * g_colourScale;
  o.uv = i.uv;
  return o;
}
)";

const char kPixelSource[] = R"(
sampler2D g_tex : register(s2);
float4 g_tint : register(c1);
float g_texWeight : register(c3);
float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD1) : COLOR0 {
  return colour * g_tint + tex2D(g_tex, uv) * g_texWeight;
}
)";

CompiledShader Compile(const char* source, const char* profile) {
  CompiledShader out;
  std::string error;
  EXPECT_TRUE(CompileShader(source, "main", profile, out, &error)) << error;
  return out;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

TEST(ShaderCompilerTest, VertexShaderMapsRegistersAndSemantics) {
  const CompiledShader vs = Compile(kVertexSource, "vs_3_0");
  EXPECT_EQ(vs.stage, platform::ShaderStage::kVertex);
  EXPECT_EQ(vs.shaderModel, 3);
  // g_unused lies past the last register read: the array ends before it.
  EXPECT_EQ(vs.constantRegisters, 5u);
  const std::vector<platform::ShaderConstant> constants = {{"g_toClip", 0, 4},
                                                           {"g_colourScale", 4, 1}};
  EXPECT_EQ(vs.constants, constants);
  const std::vector<platform::ShaderInput> inputs = {
      {"zin_POSITION0", platform::kUsagePosition, 0, 0},
      {"zin_COLOR0", platform::kUsageColor, 0, 1},
      {"zin_TEXCOORD1", platform::kUsageTexCoord, 1, 2}};
  EXPECT_EQ(vs.inputs, inputs);
  EXPECT_TRUE(vs.samplers.empty());
  EXPECT_TRUE(Contains(vs.glsl, "#version 330"));
  EXPECT_TRUE(Contains(vs.glsl, "uniform vec4 zvs_c[5];"));
  EXPECT_TRUE(Contains(vs.glsl, "out vec4 zv_COLOR0;"));
  EXPECT_TRUE(Contains(vs.glsl, "gl_Position = "));
  EXPECT_TRUE(Contains(vs.glsl, "zorna_halfpixel * gl_Position.w"));
}

TEST(ShaderCompilerTest, PixelShaderMapsSamplersAndVaryings) {
  const CompiledShader ps = Compile(kPixelSource, "ps_2_0");
  EXPECT_EQ(ps.stage, platform::ShaderStage::kPixel);
  EXPECT_EQ(ps.shaderModel, 2);
  EXPECT_EQ(ps.constantRegisters, 4u);
  const std::vector<platform::ShaderConstant> constants = {{"g_tint", 1, 1}, {"g_texWeight", 3, 1}};
  EXPECT_EQ(ps.constants, constants);
  const std::vector<platform::ShaderSampler> samplers = {{"zps_s2", 2}};
  EXPECT_EQ(ps.samplers, samplers);
  EXPECT_TRUE(ps.inputs.empty());
  EXPECT_TRUE(Contains(ps.glsl, "uniform vec4 zps_c[4];"));
  EXPECT_TRUE(Contains(ps.glsl, "uniform sampler2D zps_s2;"));
  EXPECT_TRUE(Contains(ps.glsl, "in vec4 zv_COLOR0;"));
  EXPECT_TRUE(Contains(ps.glsl, "in vec2 zv_TEXCOORD1;"));
}

// The constant array ends at the highest register read when every index is a
// constant; a computed index keeps every register declared.
TEST(ShaderCompilerTest, ConstantArrayEndsAtTheLastRegisterRead) {
  struct Case {
    const char* source;
    const char* profile;
    uint32_t registers;
    const char* declaration;
    std::vector<platform::ShaderConstant> constants;
  };
  const char* const kPalette =
      "float4 g_scale : register(c0);\n"
      "float4 g_palette[8] : register(c2);\n"
      "float4 main(float4 p : POSITION, float4 b : BLENDINDICES) : POSITION {\n"
      "  return p * g_scale + g_palette[%s]; }";
  auto palette = [&](const char* index) {
    std::string text(kPalette);
    text.replace(text.find("%s"), 2, index);
    return text;
  };
  const std::string fixed = palette("1"), computed = palette("(int)b.x");
  const Case cases[] = {
      {fixed.c_str(),
       "vs_3_0",
       4,
       "uniform vec4 zvs_c[4];",
       {{"g_scale", 0, 1}, {"g_palette", 2, 2}}},
      {computed.c_str(),
       "vs_3_0",
       10,
       "uniform vec4 zvs_c[10];",
       {{"g_scale", 0, 1}, {"g_palette", 2, 8}}},
      {"float4 g_tint : register(c1); float4 g_later : register(c9);\n"
       "float4 main(float4 c : COLOR0) : COLOR0 { return c * g_tint; }",
       "ps_2_0",
       2,
       "uniform vec4 zps_c[2];",
       {{"g_tint", 1, 1}}},
  };
  for (const Case& c : cases) {
    const CompiledShader shader = Compile(c.source, c.profile);
    EXPECT_EQ(shader.constantRegisters, c.registers) << c.source;
    EXPECT_TRUE(Contains(shader.glsl, c.declaration)) << shader.glsl;
    EXPECT_EQ(shader.constants, c.constants) << c.source;
    const std::vector<uint8_t> bytes = WriteShaderContainer(shader);
    CompiledShader back;
    ASSERT_TRUE(ReadShaderContainer(bytes.data(), bytes.size(), back)) << c.source;
    EXPECT_EQ(back, shader);
  }
}

// The compiler's messages come one a line; the caller that takes them tells them, and
// only a failure no one takes is a debug line.
TEST(ShaderCompilerTest, FailureAnswersFalseWithItsMessagesOneALine) {
  struct Case {
    const char* source;
    const char* entry;
    const char* profile;
    const char* inMessage;
    size_t lines;  // messages at least
  };
  const Case cases[] = {
      {"float4 main() : COLOR0 { return undefined_thing; }", "main", "ps_2_0", "undefined_thing",
       3},
      {"float x = ;\r\nfloat4 main() : COLOR0 { return undefined_thing; }", "main", "ps_2_0",
       "0:1: 'initializer' : Expected", 4},
      {kPixelSource, "main", "ps_4_0", "ps_4_0", 1},
      {kPixelSource, "other", "ps_2_0", "Entry point not found", 1},
      {"float4 c[300] : register(c0);\n"
       "float4 main(float4 p : POSITION) : POSITION { return p * c[299]; }",
       "main", "vs_2_0", "256", 1},
      {"float4 main(float4 p : WHATEVER) : POSITION { return p; }", "main", "vs_2_0", "WHATEVER",
       1},
      // A register inside an array's, in either order: the source names both.
      {"float4 taps[4] : register(c0);\nfloat4 stray : register(c2);\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR0 { return taps[(int)t.x] + stray; }",
       "main", "ps_3_0", "constants 'taps' (c0 to c3) and 'stray' (c2) share registers", 1},
      {"float4 stray : register(c2);\nfloat4 taps[4] : register(c0);\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR0 { return taps[(int)t.x] + stray; }",
       "main", "ps_3_0", "'taps' (c0 to c3)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inMessage);
    std::vector<std::string> lines;
    platform::SetDebugOutputObserver([&](std::string_view line) { lines.emplace_back(line); });
    std::vector<uint8_t> code = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(CompileShader(c.source, c.entry, c.profile, code, &error));
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(CompileShader(c.source, c.entry, c.profile, code));
    platform::SetDebugOutputObserver(nullptr);
    EXPECT_EQ(code, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(Contains(error, c.inMessage)) << error;
    EXPECT_GE(static_cast<size_t>(std::count(error.begin(), error.end(), '\n')) + 1, c.lines)
        << error;
    EXPECT_FALSE(Contains(error, "\n\n") || Contains(error, "\r") || Contains(error, " \n"))
        << error;
    EXPECT_NE(error.front(), '\n');
    EXPECT_NE(error.back(), '\n');
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Contains(lines[0], c.inMessage)) << lines[0];
  }
}

// Legalising runs only for SPIR-V holding textures or samplers where SPIRV-Cross
// cannot take them as they stand; elsewhere the tables must be what the legalised
// compile gives. A texture handed to a helper (directly, on to another, or through
// a local written once) stays a sampler parameter; one written twice must still be
// legalised into the texture it ends up as.
TEST(ShaderCompilerTest, SkippedLegalisingKeepsTheTables) {
  enum Expect { kSameTables, kSamplerParameter, kLegalised };
  struct Case {
    const char* source;
    const char* profile;
    Expect expect;
    const char* inGlsl;
  };
  const Case cases[] = {
      {kVertexSource, "vs_2_0", kSameTables, ""},
      {kPixelSource, "ps_3_0", kSameTables, ""},
      {"float4 w[4] : register(c0);\n"
       "float4 main(float4 p : POSITION, float4 b : BLENDWEIGHT) : POSITION {\n"
       "  float4 acc = 0; float k[4] = {b.x, b.y, b.z, b.w};\n"
       "  for (int i = 0; i < 4; ++i) acc += w[i] * k[i];\n"
       "  return p + acc; }",
       "vs_3_0", kSameTables, ""},
      {"sampler2D g_a : register(s0); sampler2D g_b : register(s3); float4 g_k : register(c2);\n"
       "float4 Tap(sampler2D s, float2 uv) { return tex2D(s, uv) * g_k; }\n"
       "float4 Two(sampler2D s, float2 uv) { sampler2D t = s; return Tap(t, uv) + Tap(s, uv.yx); "
       "}\n"
       "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return Two(g_a, uv) + Tap(g_b, uv.yx); }",
       "ps_2_0", kSamplerParameter, "Two(zps_s0, "},
      {"sampler2D g_a : register(s0); sampler2D g_b : register(s3);\n"
       "float4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
       "  sampler2D s = g_a; s = g_b; return tex2D(s, uv); }",
       "ps_2_0", kLegalised, "texture(zps_s3, "},
  };
  for (const Case& c : cases) {
    CompiledShader legal, plain;
    platform::SetShaderLegalisingAlwaysForTesting(true);
    ASSERT_TRUE(CompileShader(c.source, "main", c.profile, legal)) << c.source;
    platform::SetShaderLegalisingAlwaysForTesting(false);
    ASSERT_TRUE(CompileShader(c.source, "main", c.profile, plain)) << c.source;
    EXPECT_EQ(plain.constantRegisters, legal.constantRegisters) << c.source;
    EXPECT_EQ(plain.constants, legal.constants) << c.source;
    EXPECT_EQ(plain.samplers, legal.samplers) << c.source;
    EXPECT_EQ(plain.inputs, legal.inputs) << c.source;
    EXPECT_TRUE(Contains(plain.glsl, c.inGlsl)) << plain.glsl;
    if (c.expect == kLegalised) {
      EXPECT_EQ(plain.glsl, legal.glsl);
      EXPECT_FALSE(Contains(plain.glsl, "(sampler2D")) << plain.glsl;
    }
    if (c.expect == kSamplerParameter) {
      EXPECT_TRUE(Contains(plain.glsl, "(sampler2D s, vec2 ")) << plain.glsl;
      EXPECT_FALSE(Contains(plain.glsl, "sampler2D t")) << plain.glsl;
    }
  }
}

// A constant read by several instructions (a matrix narrowed by a cast: one read a
// column) is held in a local: the row-major matrix keeps its transpose, and every
// reader takes the local, each column from the one it was cut from.
TEST(ShaderCompilerTest, SharedConstantReadsKeepTheirValue) {
  struct Case {
    const char* body;
    std::vector<size_t> columnsRead;  // of each local holding the matrix, in order
  };
  const Case cases[] = {
      {"o.pos = float4(normalize(mul(i.n, (float3x3)g_m)), 1);", {3}},
      {"o.pos = float4(mul(i.n, (float3x3)g_m), 0) + mul(i.pos, (float4x3)g_m).xyzz;", {3, 4}},
      {"o.pos = mul(i.pos, g_m) + g_m[1];", {}},
  };
  const std::string held = " = transpose(mat4(zvs_c[0], zvs_c[1], zvs_c[2], zvs_c[3]));";
  for (const Case& c : cases) {
    const std::string source = std::string(
                                   "float4x4 g_m : register(c0);\n"
                                   "struct VS_IN { float4 pos : POSITION; float3 n : NORMAL; };\n"
                                   "struct VS_OUT { float4 pos : POSITION; };\n"
                                   "VS_OUT main(VS_IN i) { VS_OUT o;\n") +
                               c.body + "\nreturn o; }\n";
    const std::string glsl = Compile(source.c_str(), "vs_3_0").glsl;
    std::vector<size_t> columnsRead;
    for (size_t at = glsl.find(held); at != std::string::npos; at = glsl.find(held, at + 1)) {
      const size_t name = glsl.rfind("mat4 ", at) + 5;
      const std::string column = glsl.substr(name, at - name) + "[";
      size_t reads = 0;
      for (size_t p = glsl.find(column); p != std::string::npos; p = glsl.find(column, p + 1))
        ++reads;
      columnsRead.push_back(reads);
    }
    EXPECT_EQ(columnsRead, c.columnsRead) << glsl;
  }
}

// An entry `main(IN i)` returning an `OUT o` after `body`, with `helper` before it;
// a pixel shader's position comes in as a texture coordinate and leaves as a colour.
std::string InOutShader(bool vertex, const char* helper, const std::string& body) {
  return std::string("struct IN { float4 pos : ") + (vertex ? "POSITION" : "TEXCOORD1") +
         "; float4 colour : COLOR0; float2 uv : TEXCOORD0; };\n"
         "struct OUT { float4 pos : " +
         (vertex ? "POSITION" : "COLOR1") + "; float4 colour : COLOR0; };\n" + helper +
         "\nOUT main(IN i) { OUT o;\n" + body + "\n}\n";
}

// An entry function that only reads members of its input struct (whole or a part)
// reads the inputs themselves: no struct is copied on the way in, and the table
// still lists an input it never reads. One that writes a member, or hands the
// struct on, keeps the copy.
TEST(ShaderCompilerTest, InputStructReadInPlace) {
  struct Case {
    const char* profile;
    const char* body;
    bool inPlace;
  };
  const Case cases[] = {
      {"vs_3_0", "o.pos = i.pos * i.colour.w; o.colour = i.colour;", true},
      {"ps_3_0", "o.pos = i.pos * i.colour.w; o.colour = i.colour.zyxw;", true},
      {"vs_3_0", "i.colour.w = 1; o.pos = i.pos; o.colour = i.colour;", false},
      {"vs_3_0", "o.pos = i.pos; o.colour = Tint(i);", false},
  };
  for (const Case& c : cases) {
    const bool vertex = c.profile[0] == 'v';
    const std::string source =
        InOutShader(vertex, "float4 Tint(IN i) { return i.colour * i.uv.x; }",
                    c.body + std::string("\nreturn o;"));
    const CompiledShader shader = Compile(source.c_str(), c.profile);
    EXPECT_EQ(!Contains(shader.glsl, "IN i;"), c.inPlace) << shader.glsl;
    EXPECT_EQ(Contains(shader.glsl, "_main()"), c.inPlace) << shader.glsl;
    EXPECT_EQ(shader.inputs.size(), vertex ? 3u : 0u) << shader.glsl;
  }
}

// An entry function that builds its result in one local, reaching only members of
// it (or setting it whole from a constant), and returns it once writes the outputs
// themselves: no struct comes back to be copied member by member. Two returns, or
// the local handed on whole, keep the copy. Either way the pair draws the same.
TEST(ShaderCompilerTest, OutputStructWrittenInPlace) {
  struct Case {
    const char* profile;
    const char* body;
    bool inPlace;
  };
  const Case cases[] = {
      {"vs_3_0", "o.pos = i.pos; o.colour = i.colour; o.colour.w = o.pos.x; return o;", true},
      {"vs_3_0", "o = (OUT)0; o.pos = i.pos; o.colour.xy = i.uv; return o;", true},
      {"vs_3_0", "o.pos = i.pos; o.colour = i.colour; Tint(o, i.uv.x); return o;", false},
      {"vs_3_0", "o.pos = i.pos; o.colour = 0; if (i.uv.x > 0) return o; o.colour = 1; return o;",
       false},
      {"ps_3_0", "o.pos = i.colour; o.colour = i.pos * i.uv.y; return o;", true},
  };
  for (const Case& c : cases) {
    const bool vertex = c.profile[0] == 'v';
    const std::string source =
        InOutShader(vertex, "void Tint(inout OUT o, float k) { o.colour *= k; }", c.body);
    const CompiledShader shader = Compile(source.c_str(), c.profile);
    EXPECT_EQ(!Contains(shader.glsl, "flattenTemp"), c.inPlace) << shader.glsl;
    EXPECT_EQ(Contains(shader.glsl, "void _main("), c.inPlace) << shader.glsl;
    EXPECT_EQ(!Contains(shader.glsl, "struct OUT"), c.inPlace) << shader.glsl;
  }
}

// Statics set by a constant at the top and only read decide their `if`s at compile
// time: the branch not taken, code after a return that became certain, functions
// only those called and the statics themselves are gone. A static anything could
// write keeps every branch.
TEST(ShaderCompilerTest, StartupStaticsDecideBranches) {
  const std::string helpers =
      "float4 g_k : register(c0); sampler2D g_map : register(s5);\n"
      "float4 Alpha(float4 c) { return c * g_k; }\n"
      "float4 Beta(float4 c) { return c + g_k; }\n"
      "float4 Gamma(float4 c) { return tex2D(g_map, c.xy); }\n"
      "void Set(out int m) { m = 1; }\n";
  struct Case {
    const char* statics;
    const char* body;
    std::vector<const char*> kept, dropped;
    bool sampler;
  };
  const Case cases[] = {
      {"static int nMode = 2; static bool bOn = true;",
       "if (nMode == 1) return Gamma(c); else if (nMode >= 2 && bOn) c = Alpha(c);\n"
       "else c = Beta(c); return c;",
       {"Alpha("},
       {"Beta(", "Gamma(", "nMode", "bOn", "Set("},
       false},
      {"static int nMode = 2; static uint nOther = 0u;",
       "if (!(nMode != 2) || nOther == 9u) return Gamma(c); return Alpha(c);",
       {"Gamma("},
       {"Alpha(", "Beta(", "nMode", "nOther"},
       true},
      {"static int nMode = 2;",
       "switch ((int)c.x) { case 1: if (nMode == 2) return Gamma(c); break;\n"
       "default: c = Alpha(c); break; }\n"
       "if (nMode == 3) return Beta(c); return c;",
       {"Gamma(", "Alpha("},
       {"Beta(", "nMode"},
       true},
      {"static int nMode = 2;",
       "if (c.x > 0) nMode = 1; if (nMode == 1) return Gamma(c); return Alpha(c);",
       {"Gamma(", "Alpha(", "nMode"},
       {"Beta("},
       true},
      {"static int nMode = 2;",
       "Set(nMode); if (nMode == 1) return Gamma(c); return Alpha(c);",
       {"Gamma(", "Alpha(", "nMode", "Set("},
       {"Beta("},
       true},
      {"static int nMode = 2; static int nMode2 = nMode + 1;",
       "if (nMode2 == 3) return Alpha(c); return Gamma(c);",
       {"Gamma(", "Alpha(", "nMode = 2;"},
       {"Beta("},
       true},
  };
  for (const Case& c : cases) {
    const std::string source = std::string(c.statics) + "\n" + helpers +
                               "float4 main(float4 c : COLOR0) : COLOR0 {\n" + c.body + "\n}\n";
    const CompiledShader ps = Compile(source.c_str(), "ps_3_0");
    for (const char* name : c.kept) EXPECT_TRUE(Contains(ps.glsl, name)) << name << "\n" << ps.glsl;
    for (const char* name : c.dropped)
      EXPECT_FALSE(Contains(ps.glsl, name)) << name << "\n" << ps.glsl;
    EXPECT_EQ(ps.samplers.size(), c.sampler ? 1u : 0u) << source;
  }
}

TEST(ShaderContainerTest, RoundTrips) {
  for (const CompiledShader& shader :
       {Compile(kVertexSource, "vs_2_0"), Compile(kPixelSource, "ps_3_0")}) {
    const std::vector<uint8_t> bytes = WriteShaderContainer(shader);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::memcmp(bytes.data(), "ZSHC", 4), 0);
    CompiledShader back;
    ASSERT_TRUE(ReadShaderContainer(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back, shader);
    // Every shorter prefix and one byte more are refused.
    for (size_t n = 0; n < bytes.size(); ++n)
      EXPECT_FALSE(ReadShaderContainer(bytes.data(), n, back)) << n;
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(ReadShaderContainer(longer.data(), longer.size(), back));
  }
}

TEST(ShaderContainerTest, RefusesMalformedTables) {
  const CompiledShader good = Compile(kVertexSource, "vs_2_0");
  const std::pair<const char*, std::function<void(CompiledShader&)>> cases[] = {
      {"stage", [](CompiledShader& s) { s.stage = static_cast<platform::ShaderStage>(2); }},
      {"model", [](CompiledShader& s) { s.shaderModel = 4; }},
      {"empty glsl", [](CompiledShader& s) { s.glsl.clear(); }},
      {"nul in glsl", [](CompiledShader& s) { s.glsl[5] = '\0'; }},
      {"registers", [](CompiledShader& s) { s.constantRegisters = 257; }},
      {"constant past the array", [](CompiledShader& s) { s.constants[0].firstRegister = 5; }},
      {"empty constant", [](CompiledShader& s) { s.constants[0].registerCount = 0; }},
      {"name", [](CompiledShader& s) { s.constants[0].name = "bad name"; }},
      {"leading digit", [](CompiledShader& s) { s.inputs[0].glslName = "0in"; }},
      {"sampler register",
       [](CompiledShader& s) {
         s.samplers.push_back({"zvs_s16", 16});
       }},
      {"usage", [](CompiledShader& s) { s.inputs[0].usage = 14; }},
      {"location", [](CompiledShader& s) { s.inputs[0].location = 16; }},
      {"pixel inputs", [](CompiledShader& s) { s.stage = platform::ShaderStage::kPixel; }},
  };
  for (const auto& [what, change] : cases) {
    CompiledShader bad = good;
    change(bad);
    const std::vector<uint8_t> bytes = WriteShaderContainer(bad);
    CompiledShader back;
    EXPECT_FALSE(ReadShaderContainer(bytes.data(), bytes.size(), back)) << what;
  }
  std::vector<uint8_t> bytes = WriteShaderContainer(good);
  CompiledShader back;
  bytes[4] = 2;  // version
  EXPECT_FALSE(ReadShaderContainer(bytes.data(), bytes.size(), back));
  bytes = WriteShaderContainer(good);
  bytes[0] = 'X';
  EXPECT_FALSE(ReadShaderContainer(bytes.data(), bytes.size(), back));
  EXPECT_FALSE(ReadShaderContainer(nullptr, 0, back));
}

// The pair drawn on the OpenGL device: a quad given in Direct3D screen pixels from
// (1.5, 0.5) to (4.5, 2.5) covers the pixel centres x 2-4, y 1-2 under Direct3D 9's
// rule, and its colour is vertex colour x c4 (vertex) x c1 (pixel).
TEST(ShaderCompilerTest, PairDrawsOnTheOpenGLDevice) {
  namespace gpu = platform::gpu;
  if (!gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context";
  std::vector<uint8_t> vsCode, psCode;
  ASSERT_TRUE(CompileShader(kVertexSource, "main", "vs_2_0", vsCode));
  ASSERT_TRUE(CompileShader(kPixelSource, "main", "ps_2_0", psCode));
  auto adapter = gpu::CreateOpenGLAdapter();
  gpu::PresentParameters params;
  params.backBufferWidth = 8;
  params.backBufferHeight = 4;
  auto device = adapter->CreateDevice(params, gpu::create::kHardwareVertexProcessing);
  ASSERT_NE(device, nullptr);
  const gpu::VertexShaderHandle vs = device->CreateVertexShader(vsCode.data(), vsCode.size());
  const gpu::PixelShaderHandle ps = device->CreatePixelShader(psCode.data(), psCode.size());
  ASSERT_TRUE(vs);
  ASSERT_TRUE(ps);
  // A pixel container is no vertex shader, and a malformed one no shader at all.
  EXPECT_FALSE(device->CreateVertexShader(psCode.data(), psCode.size()));
  EXPECT_FALSE(device->CreatePixelShader(psCode.data(), psCode.size() - 1));

  struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
  };
  const uint32_t argb = 0xFF808080;
  const Vertex quad[4] = {{1.5f, 0.5f, 0, argb, 0, 0},
                          {4.5f, 0.5f, 0, argb, 0, 0},
                          {1.5f, 2.5f, 0, argb, 0, 0},
                          {4.5f, 2.5f, 0, argb, 0, 0}};
  const gpu::VertexBufferHandle vb =
      device->CreateVertexBuffer(sizeof(quad), gpu::usage::kWriteOnly, 0, gpu::pool::kManaged);
  ASSERT_TRUE(vb);
  void* bytes = device->LockVertexBuffer(vb, 0, 0, 0);
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes, quad, sizeof(quad));
  ASSERT_TRUE(device->UnlockVertexBuffer(vb));
  const gpu::VertexElement elements[] = {
      {0, 0, gpu::dtype::kFloat3, 0, gpu::declusage::kPosition, 0},
      {0, 12, gpu::dtype::kD3dColor, 0, gpu::declusage::kColor, 0},
      {0, 16, gpu::dtype::kFloat2, 0, gpu::declusage::kTexCoord, 1},
      gpu::kVertexElementEnd};
  const gpu::VertexDeclarationHandle decl = device->CreateVertexDeclaration(elements);
  ASSERT_TRUE(decl);

  // Screen pixels to clip space, row vectors: x' = x / 4 - 1, y' = 1 - y / 2.
  const float toClip[16] = {0.25f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
  float columns[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) columns[4 * i + j] = toClip[4 * j + i];
  const float scale[4] = {2.0f, 1.0f, 0.5f, 1.0f};  // vertex c4
  const float tint[4] = {1.0f, 0.5f, 1.0f, 1.0f};   // pixel c1
  const float noTexture[4] = {0, 0, 0, 0};          // pixel c3
  ASSERT_TRUE(device->BeginScene());
  ASSERT_TRUE(device->Clear(gpu::clear::kTarget, 0xFF000000, 1.0f, 0));
  ASSERT_TRUE(device->SetRenderState(gpu::rs::kCullMode, gpu::cull::kNone));
  ASSERT_TRUE(device->SetRenderState(gpu::rs::kZEnable, gpu::zb::kFalse));
  ASSERT_TRUE(device->SetVertexShader(vs));
  ASSERT_TRUE(device->SetPixelShader(ps));
  ASSERT_TRUE(device->SetVertexShaderConstantF(0, columns, 4));
  ASSERT_TRUE(device->SetVertexShaderConstantF(4, scale, 1));
  ASSERT_TRUE(device->SetPixelShaderConstantF(1, tint, 1));
  ASSERT_TRUE(device->SetPixelShaderConstantF(3, noTexture, 1));
  ASSERT_TRUE(device->SetVertexDeclaration(decl));
  ASSERT_TRUE(device->SetStreamSource(0, vb, 0, sizeof(Vertex)));
  ASSERT_TRUE(device->DrawPrimitive(gpu::prim::kTriangleStrip, 0, 2));
  ASSERT_TRUE(device->EndScene());

  std::vector<uint8_t> pixels(8 * 4 * 4);
  ASSERT_TRUE(device->ReadRenderTarget(device->GetBackBuffer(), pixels.data(), 8 * 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = &pixels[(y * 8 + x) * 4];
      const bool inside = x >= 2 && x <= 4 && y >= 1 && y <= 2;
      // Red 0x80 x 2 saturates, green 0x80 x 1 x 0.5, blue 0x80 x 0.5 x 1.
      const int blue = inside ? 0x40 : 0, green = inside ? 0x40 : 0, red = inside ? 0xFF : 0;
      EXPECT_NEAR(p[0], blue, 1) << x << "," << y;
      EXPECT_NEAR(p[1], green, 1) << x << "," << y;
      EXPECT_NEAR(p[2], red, 1) << x << "," << y;
    }
  device->Release(vb);
  device->Release(decl);
  device->Release(vs);
  device->Release(ps);
}

}  // namespace
