// Shaders compiled from the game's sources: which files make a request's text, the
// text the compiler is handed, failures with their messages, and the compile cache.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "common/path.h"
#include "engine3d/message_texts.h"
#include "engine3d/shader/shader_header.h"
#include "platform/debug_output.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_compiler_process.h"
#include "tests/engine3d/shader/shader_manager_fixture.h"
#include "tests/platform/gpu/hostile_shader_sources.h"
#include "tests/support/line_ends.h"

namespace {

using harroengine::CShaderManager;
using harroengine::ShaderKind;
using shadertest::kFilterPs;
using shadertest::kMaterialFamily;
using shadertest::kMaterialPs;
using shadertest::kMaterialVs;
using shadertest::kShadowBlendVs;
using shadertest::kShadowFamily;
using shadertest::kShadowPs;
using shadertest::kShadowVs;
using shadertest::kVsOutput;
using shadertest::ShaderManagerTest;

constexpr uint32_t kPixel = harroengine::kShaderKeyPixel;
constexpr uint32_t kModel3 = harroengine::kShaderKeyModel3;
constexpr uint32_t kFull = harroengine::kShaderKeyFullPrecision;
constexpr uint32_t kFilterFamily = uint32_t{harroengine::kShaderFamilyFilter}
                                   << harroengine::kShaderFamilyShift;

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(FilterShaderKeyTest, NamesAndKeysOfTheFilterTable) {
  const struct {
    bool full;
    const char* name;
    int32_t model;
    uint32_t key;
  } cases[] = {
      {false, "ps_brightness.fx", 20, 0x0C000001u},
      {true, "ps_shadeoff3.fx", 20, 0x0E000003u},
      {false, "ps_ssao.fx", 30, 0x0D00000Au},
      {true, "ps_dof.fx", 30, 0x0F00000Bu},
      {false, "ps_shadeoff11w.fx", 20, 0x0C00000Eu},
      {false, "ps_shadeoff15w.fx", 20, 0x0C00000Fu},
      {false, "ps_shadeoff4.fx", 20, 0},
      {false, "PS_DOF.FX", 20, 0},
      {false, "", 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(harroengine::MakeFilterShaderKey(c.full, c.name, c.model), c.key);
    if (c.key != 0) {
      EXPECT_EQ(harroengine::FilterShaderName(c.key), c.name);
    }
  }
  EXPECT_EQ(harroengine::FilterShaderName(0x0C000000u), "");
  EXPECT_EQ(harroengine::FilterShaderName(kMaterialFamily | kPixel | 3), "");
  EXPECT_EQ(harroengine::FilterShaderName(0), "");
}

TEST(ShaderRequestTest, FilesProfilesAndFlagsOfEachFamily) {
  const struct {
    ShaderKind kind;
    uint32_t key;
    const char* main;
    const char* second;
    const char* profile;
    uint32_t flags;
  } cases[] = {
      {ShaderKind::kVertex, kMaterialFamily, "Data\\Shader\\Renderer\\shader_vs.fx",
       "Data\\Shader\\Renderer\\shader_vs_output.fx", "vs_2_0", 32},
      {ShaderKind::kPixel, kMaterialFamily | kPixel | kModel3 | kFull,
       "Data\\Shader\\Renderer\\shader_ps.fx", "Data\\Shader\\Renderer\\shader_vs_output.fx",
       "ps_3_0", 0},
      {ShaderKind::kVertex, kShadowFamily | kModel3, "Data\\Shader\\ShadowMap\\vs_shadowmap.fx",
       "Data\\Shader\\ShadowMap\\shader_vs_output.fx", "vs_3_0", 32},
      {ShaderKind::kVertex, kShadowFamily | kFull | 1,
       "Data\\Shader\\ShadowMap\\vs_shadowmap_blend.fx",
       "Data\\Shader\\ShadowMap\\shader_vs_output.fx", "vs_2_0", 0},
      {ShaderKind::kPixel, kShadowFamily | kPixel | 1, "Data\\Shader\\ShadowMap\\ps_shadowmap.fx",
       "Data\\Shader\\ShadowMap\\shader_vs_output.fx", "ps_2_0", 32},
      {ShaderKind::kPixel, kFilterFamily | kPixel | 14, "Data\\Shader\\Filter\\ps_shadeoff11w.fx",
       "", "ps_2_0", 32},
      // A vertex request of a filter key, or of no family, takes the material files.
      {ShaderKind::kVertex, kFilterFamily | kPixel | 14, "Data\\Shader\\Renderer\\shader_vs.fx",
       "Data\\Shader\\Renderer\\shader_vs_output.fx", "vs_2_0", 32},
      {ShaderKind::kVertex, 0, "Data\\Shader\\Renderer\\shader_vs.fx",
       "Data\\Shader\\Renderer\\shader_vs_output.fx", "vs_2_0", 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.main);
    std::string main, second;
    EXPECT_TRUE(harroengine::ShaderSourceFiles(c.kind, c.key, main, second));
    EXPECT_EQ(main, c.main);
    EXPECT_EQ(second, c.second);
    EXPECT_STREQ(harroengine::ShaderProfile(c.kind, c.key), c.profile);
    EXPECT_EQ(harroengine::ShaderCompileFlags(c.key), c.flags);
  }
  std::string main = "x", second = "y";
  EXPECT_FALSE(harroengine::ShaderSourceFiles(ShaderKind::kPixel, kPixel, main, second));
  EXPECT_EQ(main + second, "");
}

TEST_F(ShaderManagerTest, TheSourceIsTheSecondFileThenTheMainFileThenOneNul) {
  WriteSources();
  CShaderManager manager(engine_);
  const struct {
    ShaderKind kind;
    uint32_t key;
    std::string source;
  } cases[] = {
      {ShaderKind::kVertex, kMaterialFamily, std::string(kVsOutput) + kMaterialVs},
      {ShaderKind::kPixel, kMaterialFamily | kPixel, std::string(kVsOutput) + kMaterialPs},
      {ShaderKind::kVertex, kShadowFamily, std::string(kVsOutput) + kShadowVs},
      {ShaderKind::kVertex, kShadowFamily | 1, std::string(kVsOutput) + kShadowBlendVs},
      {ShaderKind::kPixel, kShadowFamily | kPixel, std::string(kVsOutput) + kShadowPs},
      {ShaderKind::kPixel, kFilterFamily | kPixel | 10, kFilterPs},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> source;
    ASSERT_TRUE(manager.LoadSource(c.kind, c.key, source)) << c.key;
    EXPECT_EQ(Text(source), c.source + '\0') << c.key;
  }
  // An empty main file still ends in its NUL.
  game_.Write("Data/Shader/Filter/ps_dof.fx", "");
  std::vector<uint8_t> source;
  ASSERT_TRUE(manager.LoadSource(ShaderKind::kPixel, kFilterFamily | kPixel | 11, source));
  EXPECT_EQ(source, std::vector<uint8_t>{0});
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ShaderManagerTest, CompiledCodeIsThePlatformCompilersContainerOfHeaderAndSource) {
  WriteSources();
  CShaderManager manager(engine_);
  const struct {
    ShaderKind kind;
    uint32_t key;
    std::string source;
  } cases[] = {
      {ShaderKind::kVertex, kMaterialFamily | (2u << 20), std::string(kVsOutput) + kMaterialVs},
      {ShaderKind::kPixel, kMaterialFamily | kPixel | kModel3 | (1u << 4),
       std::string(kVsOutput) + kMaterialPs},
      {ShaderKind::kVertex, kShadowFamily | 1, std::string(kVsOutput) + kShadowBlendVs},
      {ShaderKind::kPixel, kFilterFamily | kPixel | 3, kFilterPs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::vector<uint8_t> header, expected, code;
    harroengine::BuildShaderHeader(c.key, header);
    ASSERT_TRUE(platform::CompileShader(Text(header) + c.source,
                                        harroengine::ShaderEntryPoint(c.kind),
                                        harroengine::ShaderProfile(c.kind, c.key), expected));
    ASSERT_TRUE(manager.CompileFromSource(c.kind, c.key, code));
    EXPECT_EQ(code, expected);
  }
  IVertexShader* vertex = manager.GetVertexShader(kMaterialFamily);
  ASSERT_NE(vertex, nullptr);
  vertex->Release();
  IPixelShader* pixel = manager.GetPixelShader(kFilterFamily | kPixel | 12);
  ASSERT_NE(pixel, nullptr);
  pixel->Release();
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ShaderManagerTest, FailuresGiveANullShaderAndTheirMessage) {
  WriteSources();
  game_.Write("Data/Shader/Renderer/shader_ps.fx", "float4 ps(VS_OUTPUT i) : COLOR0 { return q; }");
  CShaderManager manager(engine_);

  EXPECT_EQ(manager.GetPixelShader(kMaterialFamily | kPixel), nullptr);
  std::vector<std::string> messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  const std::string compileFailed = common::FormatString(
      messages::engine3d::kPixelShaderCompileFailed, "Data/Shader/Renderer/shader_ps.fx", "");
  EXPECT_EQ(messages[0].rfind(compileFailed, 0), 0u) << messages[0];
  EXPECT_GT(messages[0].size(), compileFailed.size()) << "the compiler's text is missing";

  const struct {
    const char* name;
    ShaderKind kind;
    uint32_t key;
    std::vector<std::string> messages;
  } cases[] = {
      {"a missing main file",
       ShaderKind::kPixel,
       kFilterFamily | kPixel | 1,
       {common::FormatString(messages::engine3d::kShaderFileReadFailed,
                             "Data/Shader/Filter/ps_brightness.fx")}},
      {"a filter number without a file",
       ShaderKind::kPixel,
       kFilterFamily | kPixel,
       {common::FormatString(messages::engine3d::kShaderFileReadFailed, "Data/Shader/Filter/")}},
      {"a pixel key of no family", ShaderKind::kPixel, kPixel | 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(manager.GetPixelShader(c.key), nullptr);
    EXPECT_EQ(TakeMessages(), c.messages);
  }

  std::filesystem::remove(game_.path() / "Data/Shader/ShadowMap/shader_vs_output.fx");
  EXPECT_EQ(manager.GetVertexShader(kShadowFamily), nullptr);
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{
                                common::FormatString(messages::engine3d::kShaderFileReadFailed,
                                                     "Data/Shader/ShadowMap/shader_vs_output.fx")});

  // The device refusing compiled code is quiet, for either kind.
  Log().failing = {"CreateVertexShader", "CreatePixelShader"};
  EXPECT_EQ(manager.GetVertexShader(kMaterialFamily), nullptr);
  EXPECT_EQ(manager.GetPixelShader(kFilterFamily | kPixel | 3), nullptr);
  EXPECT_TRUE(TakeMessages().empty());
}

// A compile failure reaches the log as well as its box, worded as in the box, once a
// run for each text however often it is asked for (a failing view asks at every
// frame, through every manager): a syntax error, a compiler that is not there, and
// each other text on its own line.
TEST_F(ShaderManagerTest, ACompileFailureIsLoggedAsInItsBoxOnceForEachText) {
  WriteSources();
  std::vector<std::string> logged;
  platform::SetDebugOutputObserver([&](std::string_view line) { logged.emplace_back(line); });
  const auto ask = [this](const char* file, const std::string& text, uint32_t key) {
    game_.Write(file, text);
    for (int frame = 0; frame < 3; ++frame) {
      CShaderManager manager(engine_);
      EXPECT_EQ(key & kPixel ? static_cast<void*>(manager.GetPixelShader(key))
                             : static_cast<void*>(manager.GetVertexShader(key)),
                nullptr);
    }
    const std::vector<std::string> boxes = TakeMessages();
    EXPECT_EQ(boxes.size(), 3u);
    return boxes.empty() ? std::string() : boxes[0];
  };
  const std::string pixel =
      ask("Data/Shader/Renderer/shader_ps.fx",
          "float4 ps(VS_OUTPUT i) : COLOR0 { return logged_once_ps; }", kMaterialFamily | kPixel);
  EXPECT_NE(pixel.find("logged_once_ps"), std::string::npos) << pixel;
  const std::string vertex = ask("Data/Shader/ShadowMap/vs_shadowmap.fx",
                                 "VS_OUTPUT vs() { return logged_once_vs; }", kShadowFamily);
  EXPECT_NE(vertex.find("logged_once_vs"), std::string::npos) << vertex;
  platform::SetShaderCompilerForTesting("/nonexistent/zornarun-shaderc", {});
  const std::string missing =
      ask("Data/Shader/Filter/ps_ssao.fx", "float4 ps() : COLOR0 { return 0; } // logged once",
          kFilterFamily | kPixel | 10);
  platform::SetShaderCompilerForTesting("", {});
  EXPECT_NE(missing.find("the shader compiler is not installed"), std::string::npos) << missing;
  platform::SetDebugOutputObserver(nullptr);
  EXPECT_EQ(logged, (std::vector<std::string>{pixel + "\n", vertex + "\n", missing + "\n"}));
}

// A material shader is the output file joined in front of the main file (four lines
// here): a line of each file is named with that file, the main file's lines counted
// from its own top.
TEST_F(ShaderManagerTest, MessagesNameTheLinesOfEachJoinedFile) {
  WriteSources();
  CShaderManager manager(engine_);
  const struct {
    const char* name;
    const char* output;
    const char* main;
    const char* mark;
  } cases[] = {
      {"the main file's third line", kVsOutput,
       "float4 ps(VS_OUTPUT i) : COLOR0 {\r\n  float4 c = i.color;\r\n  return q;\r\n}\r\n",
       " Data/Shader/Renderer/shader_ps.fx:3:"},
      {"the joined file's third line",
       "struct VS_OUTPUT {\r\n  float4 pos : POSITION;\r\n  undeclared_type color;\r\n};\r\n",
       kMaterialPs, " Data/Shader/Renderer/shader_vs_output.fx:3:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harroengine::ClearShaderCompileCache();
    game_.Write("Data/Shader/Renderer/shader_vs_output.fx", c.output);
    game_.Write("Data/Shader/Renderer/shader_ps.fx", c.main);
    EXPECT_EQ(manager.GetPixelShader(kMaterialFamily | kPixel), nullptr);
    const std::vector<std::string> messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.mark), std::string::npos) << messages[0];
    EXPECT_EQ(messages[0].find("0:7:"), std::string::npos) << messages[0];
  }
}

// The compiler's part of a compile-failure box, as lines; "" when `box` is no such
// box for `main`.
std::vector<std::string> CompilerLines(const std::string& box, ShaderKind kind,
                                       const std::string& main) {
  const std::string head = common::FormatString(kind == ShaderKind::kVertex
                                                    ? messages::engine3d::kVertexShaderCompileFailed
                                                    : messages::engine3d::kPixelShaderCompileFailed,
                                                main.c_str(), "");
  if (box.rfind(head, 0) != 0) return {};
  std::vector<std::string> lines;
  std::string line;
  for (size_t at = head.size(); at <= box.size(); ++at) {
    if (at == box.size() || box[at] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += box[at];
    }
  }
  return lines;
}

// What an author is told of a file, each case once: a sampler bound to a constant
// register is refused at the compile with the file, the line and the cause (the device
// would refuse it later, saying nothing of either); the compiler's lines name the main
// file by its path, not "0:"; a file that cannot be read is named once in the log
// (stderr), as a compile failure is, however often it is asked for.
TEST_F(ShaderManagerTest, WhatAnAuthorIsTold) {
  WriteSources();
  const auto ask = [this](uint32_t key, int times) {
    for (int i = 0; i < times; ++i) {
      CShaderManager manager(engine_);
      EXPECT_EQ(manager.GetPixelShader(key), nullptr);
    }
    return TakeMessages();
  };
  const uint32_t dof = harroengine::MakeFilterShaderKey(false, "ps_dof.fx", 20);
  {
    SCOPED_TRACE("a sampler on a constant register");
    game_.Write(
        "Data/Shader/Filter/ps_dof.fx",
        "float4 lens : register(c0);\r\nsampler scene : register(c2);\r\n"
        "float4 ps(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(scene, uv) * lens; }\r\n");
    const std::vector<std::string> boxes = ask(dof, 1);
    ASSERT_EQ(boxes.size(), 1u);
    const std::vector<std::string> lines =
        CompilerLines(boxes[0], ShaderKind::kPixel, "Data/Shader/Filter/ps_dof.fx");
    ASSERT_FALSE(lines.empty()) << boxes[0];
    EXPECT_EQ(lines[0],
              "ERROR: Data/Shader/Filter/ps_dof.fx:2: sampler 'scene' is bound to register c2: a "
              "sampler takes a sampler register (s0 to s15)");
  }
  {
    SCOPED_TRACE("the main file's line");
    game_.Write("Data/Shader/Filter/ps_dof.fx",
                "\r\nfloat4 ps(float2 uv : TEXCOORD0) : COLOR0 { return undeclared; }\r\n");
    const std::vector<std::string> boxes = ask(dof, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("ERROR: Data/Shader/Filter/ps_dof.fx:2:"), std::string::npos)
        << boxes[0];
    EXPECT_EQ(boxes[0].find(" 0:"), std::string::npos) << boxes[0];
  }
  {
    SCOPED_TRACE("a missing file");
    std::vector<std::string> logged;
    platform::SetDebugOutputObserver([&](std::string_view line) { logged.emplace_back(line); });
    std::filesystem::remove(game_.path() / "Data/Shader/Filter/ps_dof.fx");
    const std::vector<std::string> boxes = ask(dof, 3);
    platform::SetDebugOutputObserver(nullptr);
    const std::string text = common::FormatString(messages::engine3d::kShaderFileReadFailed,
                                                  "Data/Shader/Filter/ps_dof.fx");
    EXPECT_EQ(boxes, std::vector<std::string>(3, text));
    EXPECT_EQ(logged, std::vector<std::string>{text + "\n"});
  }
}

// The sample's own shader files, each with an error on its first line: every request
// that reads the file fails with a box naming line 1 of that file by its path,
// whatever the header in front holds. One compiler message a line; paths in the
// system's form.
TEST_F(ShaderManagerTest, AnErrorOnAFilesFirstLineIsLineOneOfThatFile) {
  namespace fs = std::filesystem;
  const fs::path sample = fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader";
  constexpr uint32_t kSoftShadow = 2u << 20;  // two defines more in the header
  const auto filter = [](const char* name) {
    return harroengine::MakeFilterShaderKey(false, name, 20);
  };
  constexpr ShaderKind kVs = ShaderKind::kVertex, kPs = ShaderKind::kPixel;
  const struct {
    const char* file;  // the broken one, under Data/Shader
    ShaderKind kind;
    uint32_t key;
    const char* main;  // the file the box names
  } cases[] = {
      {"Renderer/shader_vs.fx", kVs, kMaterialFamily, "Renderer/shader_vs.fx"},
      {"Renderer/shader_vs.fx", kVs, kMaterialFamily | kSoftShadow | kModel3,
       "Renderer/shader_vs.fx"},
      {"Renderer/shader_ps.fx", kPs, kMaterialFamily | kPixel, "Renderer/shader_ps.fx"},
      {"Renderer/shader_ps.fx", kPs, kMaterialFamily | kPixel | kSoftShadow,
       "Renderer/shader_ps.fx"},
      {"Renderer/shader_vs_output.fx", kVs, kMaterialFamily, "Renderer/shader_vs.fx"},
      {"Renderer/shader_vs_output.fx", kPs, kMaterialFamily | kPixel | kSoftShadow,
       "Renderer/shader_ps.fx"},
      {"ShadowMap/vs_shadowmap.fx", kVs, kShadowFamily, "ShadowMap/vs_shadowmap.fx"},
      {"ShadowMap/vs_shadowmap_blend.fx", kVs, kShadowFamily | 1,
       "ShadowMap/vs_shadowmap_blend.fx"},
      {"ShadowMap/ps_shadowmap.fx", kPs, kShadowFamily | kPixel | kSoftShadow,
       "ShadowMap/ps_shadowmap.fx"},
      {"ShadowMap/shader_vs_output.fx", kVs, kShadowFamily | 1, "ShadowMap/vs_shadowmap_blend.fx"},
      {"Filter/ps_dof.fx", kPs, filter("ps_dof.fx"), "Filter/ps_dof.fx"},
      {"Filter/ps_shadeoff3.fx", kPs, filter("ps_shadeoff3.fx"), "Filter/ps_shadeoff3.fx"},
      {"Filter/ps_shadeoff3w.fx", kPs, filter("ps_shadeoff3w.fx"), "Filter/ps_shadeoff3w.fx"},
      {"Filter/ps_shadeoff11w.fx", kPs, filter("ps_shadeoff11w.fx"), "Filter/ps_shadeoff11w.fx"},
      {"Filter/ps_ssao.fx", kPs, filter("ps_ssao.fx"), "Filter/ps_ssao.fx"},
  };
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(sample)) files += e.is_regular_file();
  ASSERT_EQ(files, 12u) << "a file of the sample has no case";
  CShaderManager manager(engine_);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.key));
    harroengine::ClearShaderCompileCache();
    fs::remove_all(game_.path() / "Data");
    fs::create_directories(game_.path() / "Data");
    fs::copy(sample, game_.path() / "Data/Shader", fs::copy_options::recursive);
    const fs::path broken = game_.path() / "Data/Shader" / c.file;
    std::ifstream in(broken, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    std::ofstream(broken, std::ios::binary | std::ios::trunc) << "float broken = ;\r\n" << text;

    EXPECT_EQ(c.kind == kVs ? static_cast<void*>(manager.GetVertexShader(c.key))
                            : static_cast<void*>(manager.GetPixelShader(c.key)),
              nullptr);
    const std::vector<std::string> boxes = TakeMessages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].find('\\'), std::string::npos) << boxes[0];
    const std::vector<std::string> lines =
        CompilerLines(boxes[0], c.kind, std::string("Data/Shader/") + c.main);
    ASSERT_GE(lines.size(), 2u) << boxes[0];
    const std::string named = std::string("Data/Shader/") + c.file;
    const std::string colonMark = named + ":1:";
    const std::string parenthesisMark = named + "(1):";
    bool colon = false, parenthesis = false;
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      // Each line one message, of the compiler's own shapes.
      const bool error = line.rfind("ERROR: ", 0) == 0 || line.rfind("WARNING: ", 0) == 0;
      EXPECT_TRUE(error || line.find("): error at column") != std::string::npos);
      EXPECT_EQ(line.find("ERROR:", 1), std::string::npos);
      if (error) {
        const std::string rest = line.substr(line.find(' ') + 1);
        const size_t first = rest.find(':');
        const size_t second = rest.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos || second == first + 1 ||
            rest.find_first_not_of("0123456789", first + 1) != second)
          continue;  // no line mark
        EXPECT_EQ(rest.substr(0, second + 1), colonMark);
        colon = true;
      } else {
        EXPECT_EQ(line.rfind(parenthesisMark, 0), 0u);
        parenthesis = true;
      }
    }
    EXPECT_TRUE(colon && parenthesis) << boxes[0];
  }
}

// The requests that read each file joined in front of main files: every main file it
// is joined to, each kind.
struct JoinedFile {
  const char* path;  // under Data/Shader
  std::vector<std::pair<ShaderKind, uint32_t>> requests;
};
const JoinedFile kJoinedFiles[] = {
    {"Renderer/shader_vs_output.fx",
     {{ShaderKind::kVertex, kMaterialFamily}, {ShaderKind::kPixel, kMaterialFamily | kPixel}}},
    {"ShadowMap/shader_vs_output.fx",
     {{ShaderKind::kVertex, kShadowFamily},
      {ShaderKind::kVertex, kShadowFamily | 1},
      {ShaderKind::kPixel, kShadowFamily | kPixel}}},
};

bool Asks(CShaderManager& manager, ShaderKind kind, uint32_t key) {
  if (kind == ShaderKind::kVertex) {
    IVertexShader* shader = manager.GetVertexShader(key);
    if (shader != nullptr) shader->Release();
    return shader != nullptr;
  }
  IPixelShader* shader = manager.GetPixelShader(key);
  if (shader != nullptr) shader->Release();
  return shader != nullptr;
}

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// How often `line` stands as a whole line in `text`.
size_t LinesOf(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    const bool starts = at == 0 || text[at - 1] == '\n';
    const size_t end = at + line.size();
    count += starts && (end == text.size() || text[end] == '\n');
  }
  return count;
}

// The lines of `text` that name a place in `file`: "ERROR: FILE:N: ..." and
// "FILE(N): ...".
std::vector<std::string> PlacesIn(const std::string& text, const std::string& file) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.find(file + ":") != std::string::npos || line.find(file + "(") != std::string::npos)
      lines.push_back(line);
  }
  return lines;
}

// Compile-failure boxes in `text`, of either kind.
size_t CompileFailures(const std::string& text) {
  size_t count = 0;
  for (const char* format : {messages::engine3d::kVertexShaderCompileFailed,
                             messages::engine3d::kPixelShaderCompileFailed}) {
    const std::string head(format, std::string_view(format).find("%s"));
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1))
      ++count;
  }
  return count;
}

// A frame that meets one error of a joined file in the compile of every main file it
// is joined to (its box gathers them all) tells it once, in the box and in the log;
// the next frame's box tells it again (whether that box shows is the engine's), the
// log does not. The same words of each main file are each told.
TEST_F(ShaderManagerTest, AJoinedFilesErrorIsToldOnceInAFramesBox) {
  CShaderManager manager(engine_);
  // One frame's reports, as the engine gathers them: the text of its box.
  const auto frame = [&](const JoinedFile& joined) {
    harroengine::SetEngineErrorsImmediate(false);
    for (const auto& [kind, key] : joined.requests) EXPECT_FALSE(Asks(manager, kind, key)) << key;
    harroengine::SetEngineErrorsImmediate(true);
    harroengine::FlushEngineErrors();
    const std::vector<std::string> boxes = TakeMessages();
    EXPECT_EQ(boxes.size(), 1u);
    return boxes.empty() ? std::string() : boxes[0];
  };
  for (const JoinedFile& joined : kJoinedFiles) {
    SCOPED_TRACE(joined.path);
    const std::string shown = std::string("Data/Shader/") + joined.path;
    const std::string broken =
        std::string("// first\r\nstatic float broken = undeclared;\r\n") + kVsOutput;
    std::vector<std::string> logged;
    platform::SetDebugOutputObserver([&](std::string_view line) { logged.emplace_back(line); });
    harroengine::ClearShaderCompileCache();
    WriteSources();
    game_.Write(shown, broken);
    std::vector<std::string> places;
    for (int f = 0; f < 2; ++f) {
      const std::string box = frame(joined);
      EXPECT_EQ(CompileFailures(box), 1u) << box;
      places = PlacesIn(box, shown);
      ASSERT_FALSE(places.empty()) << box;
      EXPECT_EQ(places[0].rfind("ERROR: " + shown + ":2: ", 0), 0u) << box;
      for (const std::string& line : places) EXPECT_EQ(LinesOf(box, line), 1u) << box;
    }
    ASSERT_EQ(logged.size(), 1u);
    for (const std::string& line : places) EXPECT_EQ(LinesOf(logged[0], line), 1u) << logged[0];

    // The joined file sound and every main file broken with the same words: each is
    // its own place, told in the box and logged.
    game_.Write(shown, kVsOutput);
    size_t mains = 0;
    for (const auto& [kind, key] : joined.requests) {
      std::string main, second;
      harroengine::ShaderSourceFiles(kind, key, main, second);
      const std::string mainShown = common::ShownPath(main);
      game_.Write(mainShown, "static float here = nowhere;\r\n" + game_.Read(mainShown));
      ++mains;
    }
    const std::string box = frame(joined);
    EXPECT_EQ(CompileFailures(box), mains) << box;
    platform::SetDebugOutputObserver(nullptr);
    EXPECT_EQ(logged.size(), 1 + mains);
  }
}

// A file's text as an editor may save it: UTF-8 with its mark, or UTF-16 of either
// byte order with its mark or without.
std::string Saved(const std::string& ascii, const std::string& as) {
  if (as == "UTF-8") return "\xEF\xBB\xBF" + ascii;
  const bool big = as.find("big") != std::string::npos;
  std::string out = as.find("marked") == std::string::npos ? "" : big ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    out += big ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

// Every file of a joined request saved with a UTF-8 mark compiles as without it; one
// saved as UTF-16 is refused, the box naming that file, its line 1 and the encoding.
TEST_F(ShaderManagerTest, AFileIsReadAsItWasSaved) {
  CShaderManager manager(engine_);
  for (const JoinedFile& joined : kJoinedFiles) {
    for (const auto& [kind, key] : joined.requests) {
      std::string main, second;
      harroengine::ShaderSourceFiles(kind, key, main, second);
      SCOPED_TRACE(main);
      WriteSources();
      std::vector<uint8_t> plain, marked;
      ASSERT_TRUE(manager.CompileFromSource(kind, key, plain));
      for (const std::string& file : {second, main}) {
        const std::string shown = common::ShownPath(file);
        const std::string text = game_.Read(shown);
        game_.Write(shown, Saved(text, "UTF-8"));
        ASSERT_TRUE(manager.CompileFromSource(kind, key, marked)) << shown;
        EXPECT_EQ(marked, plain) << shown;
      }
      for (const std::string& file : {second, main}) {
        const std::string shown = common::ShownPath(file);
        for (const char* as : {"UTF-16 little-endian, marked", "UTF-16 big-endian, marked",
                               "UTF-16 little-endian", "UTF-16 big-endian"}) {
          SCOPED_TRACE(shown + " as " + as);
          WriteSources();
          game_.Write(shown, Saved(game_.Read(shown), as));
          EXPECT_FALSE(Asks(manager, kind, key));
          const std::vector<std::string> boxes = TakeMessages();
          ASSERT_EQ(boxes.size(), 1u);
          const std::string endian =
              std::string(as).find("big") != std::string::npos ? "big" : "little";
          EXPECT_NE(boxes[0].find("\nERROR: " + shown + ":1: the file is UTF-16 " + endian +
                                  "-endian text"),
                    std::string::npos)
              << boxes[0];
        }
      }
    }
  }
}

// A vertex file whose output (declared in the joined file) holds no position is
// refused, for every main vertex file, with that file and its entry point's line: no
// shader that would draw nothing is made.
TEST_F(ShaderManagerTest, AVertexFileThatWritesNoPositionIsRefused) {
  CShaderManager manager(engine_);
  for (const JoinedFile& joined : kJoinedFiles) {
    harroengine::ClearShaderCompileCache();
    WriteSources();
    game_.Write(std::string("Data/Shader/") + joined.path,
                Replaced(kVsOutput, "float4 pos : POSITION;", "float4 pos : TEXCOORD7;"));
    for (const auto& [kind, key] : joined.requests) {
      if (kind != ShaderKind::kVertex) continue;
      std::string main, second;
      harroengine::ShaderSourceFiles(kind, key, main, second);
      SCOPED_TRACE(main);
      EXPECT_FALSE(Asks(manager, kind, key));
      const std::vector<std::string> boxes = TakeMessages();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(CompilerLines(boxes[0], kind, common::ShownPath(main)),
                std::vector<std::string>{"ERROR: " + common::ShownPath(main) +
                                         ":2: the vertex shader 'vs' writes no POSITION: its "
                                         "result or an out parameter needs the semantic POSITION "
                                         "(or SV_Position)"});
    }
  }
}

using testsupport::WithLineEnds;

// The joined file and the main file each end their lines as their editor saved them,
// a CR ending the one and an LF beginning the other included: a line of each is named
// with that file and its line, counted as in the file alone.
TEST_F(ShaderManagerTest, EachJoinedFileCountsItsOwnLineEnds) {
  WriteSources();
  CShaderManager manager(engine_);
  const std::string output =
      "struct VS_OUTPUT {@  float4 pos : POSITION;@  float4 color : COLOR0;@};@";
  const std::string main =
      "@float4 ps(VS_OUTPUT i) : COLOR0 {@  float4 c = i.color;@  return c;@}@";
  const char* const kKinds[] = {"\n", "\r\n", "\r", "mixed"};
  for (const char* outputEnds : kKinds) {
    for (const char* mainEnds : kKinds) {
      SCOPED_TRACE(testing::Message()
                   << "output " << static_cast<int>(outputEnds[0]) << "/" << std::strlen(outputEnds)
                   << ", main " << static_cast<int>(mainEnds[0]) << "/" << std::strlen(mainEnds));
      const auto ask = [&](const std::string& o, const std::string& m) {
        game_.Write("Data/Shader/Renderer/shader_vs_output.fx", WithLineEnds(o, outputEnds));
        game_.Write("Data/Shader/Renderer/shader_ps.fx", WithLineEnds(m, mainEnds));
        const bool made = Asks(manager, ShaderKind::kPixel, kMaterialFamily | kPixel);
        const std::vector<std::string> boxes = TakeMessages();
        return made ? std::string() : boxes.empty() ? std::string("no box") : boxes[0];
      };
      EXPECT_EQ(ask(output, main), "");
      const std::string inMain = ask(output, Replaced(main, "return c;", "return q;"));
      EXPECT_NE(inMain.find("\nERROR: Data/Shader/Renderer/shader_ps.fx:4: 'q'"), std::string::npos)
          << inMain;
      const std::string inOutput =
          ask(Replaced(output, "float4 color", "undeclared_type color"), main);
      EXPECT_NE(inOutput.find("\nERROR: Data/Shader/Renderer/shader_vs_output.fx:3: "),
                std::string::npos)
          << inOutput;
    }
  }
}

// An author's files as the C rules read them, joined as the engine joins them, with
// each kind of line end: the joined file's last line ends with the file (a last line
// that is code, a comment, a comment or a directive ending in a backslash), a
// backslash at a line's end joins the next line wherever it stands (a comment's line
// too), __LINE__ counts in the main file's own lines, and 0xFF 0xFE is a mark only at
// a file's top. Each compiles to what the plain files compile to, or is refused with
// its file, line and cause, as is a position or a colour written in part.
TEST_F(ShaderManagerTest, AnAuthorsFilesAreReadAsTheCRulesReadThem) {
  const std::string output =
      "struct VS_OUTPUT {@  float4 pos : POSITION;@  float4 color : COLOR0;@};";
  const std::string pixel =
      "float4 ps(VS_OUTPUT i) : COLOR0 {@  float4 c = i.color * k;@  return c;@}@";
  const std::string withK = "static float k = 2;@" + pixel;
  const std::string vertex =
      "VS_OUTPUT vs(float4 p : POSITION) {@  VS_OUTPUT o;@  o.pos = p;@  o.color = p;@  return "
      "o;@}@";
  const std::string outputFile = "Data/Shader/Renderer/shader_vs_output.fx";
  const std::string pixelFile = "Data/Shader/Renderer/shader_ps.fx";
  const std::string vertexFile = "Data/Shader/Renderer/shader_vs.fx";
  const struct {
    const char* name;
    ShaderKind kind;
    std::string output, main;
    std::string sameAsOutput, sameAsMain;  // what the files compile as; empty: refused
    std::string place = "", cause = "";    // of a refusal: "FILE:LINE", the message
  } cases[] = {
      {"the joined file's last line is code", ShaderKind::kPixel, output, withK, output + "@",
       withK},
      {"the joined file's last line is a comment", ShaderKind::kPixel, output + "@// the output",
       withK, output + "@", withK},
      {"the joined file's last line is a comment ending in a backslash", ShaderKind::kPixel,
       output + "@// the output \\", withK, output + "@", withK},
      {"... and a line end", ShaderKind::kPixel, output + "@// the output \\@", withK, output + "@",
       withK},
      {"the joined file's last line is a directive", ShaderKind::kPixel, output + "@#define k 2",
       pixel, output + "@", "#define k 2@" + pixel},
      {"a line of the main file after the joined file's last line", ShaderKind::kPixel, output,
       Replaced(withK, "return c", "return q"), "", "", pixelFile + ":4", "'q'"},
      {"the joined file's last line", ShaderKind::kPixel, output + "@undeclared_t x;", withK, "",
       "", outputFile + ":5", "'declaration' : Expected"},
      {"a splice in a name and a string's neighbour", ShaderKind::kPixel, output + "@",
       "static float k = 2;@flo\\@at4 ps(VS_OUTPUT i) : COLOR0 {@  float4 c = i.co\\@lor * k;@"
       "  return c;@}@",
       output + "@", withK},
      {"a line after splices", ShaderKind::kPixel, output + "@",
       "static float k = 2;@flo\\@at4 ps(VS_OUTPUT i) : COLOR0 {@  float4 c = i.co\\@lor * k;@"
       "  return q;@}@",
       "", "", pixelFile + ":6", "'q'"},
      {"a comment ending in a backslash goes on", ShaderKind::kPixel, output + "@",
       "static float k = 2;@// k is 0 from here \\@static float k = 0;@" + pixel, output + "@",
       withK},
      {"__LINE__ counts the main file's lines", ShaderKind::kPixel, output + "@",
       "#if __LINE__ == 1 && defined(__FILE__)@static float k = 2;@#endif@" + pixel, output + "@",
       withK},
      {"__LINE__ after #line", ShaderKind::kPixel, output + "@",
       "#line 40@#if __LINE__ == 40@static float k = 2;@#endif@" + pixel, output + "@", withK},
      {"0xFF 0xFE in a comment", ShaderKind::kPixel, output + "@",
       "// \xFF\xFE\xFE\xFF@static float k = 2;@" + pixel, output + "@", "//@" + withK},
      {"0xFE 0xFF at the main file's top", ShaderKind::kPixel, output + "@", "\xFE\xFF" + withK, "",
       "", pixelFile + ":1", "the file is UTF-16 big-endian text: save it as Shift-JIS"},
      {"a position's .xy", ShaderKind::kVertex, output + "@",
       Replaced(vertex, "o.pos = p;", "o.pos.xy = p.xy;"), "", "", vertexFile + ":1",
       "the vertex shader 'vs' writes only .xy of its POSITION output 'pos': all four components "
       "need a value"},
      {"a position's .xyw", ShaderKind::kVertex, output + "@",
       Replaced(vertex, "o.pos = p;", "o.pos.xyw = p.xyw;"), "", "", vertexFile + ":1",
       "the vertex shader 'vs' writes only .xyw of its POSITION output 'pos': all four "
       "components need a value"},
      {"a position's .xy, then .zw on a branch", ShaderKind::kVertex, output + "@",
       Replaced(vertex, "o.pos = p;", "o.pos.xy = p.xy;@  if (p.z > 0) o.pos.zw = p.zw;"),
       output + "@",
       Replaced(vertex, "o.pos = p;", "o.pos.xy = p.xy;@  if (p.z > 0) o.pos.zw = p.zw;")},
      {"a colour's .rgb", ShaderKind::kPixel, output + "@",
       "float4 ps(VS_OUTPUT i) : COLOR0 {@  float4 c;@  c.rgb = i.color.rgb;@  return c;@}@", "",
       "", pixelFile + ":1",
       "the pixel shader 'ps' writes only .xyz of its COLOR result: all four components need a "
       "value"},
  };
  CShaderManager manager(engine_);
  const auto compile = [&](ShaderKind kind, const std::string& o, const std::string& m,
                           std::vector<uint8_t>& code) {
    harroengine::ClearShaderCompileCache();
    game_.Write(outputFile, o);
    game_.Write(kind == ShaderKind::kPixel ? pixelFile : vertexFile, m);
    const uint32_t key = kind == ShaderKind::kPixel ? kMaterialFamily | kPixel : kMaterialFamily;
    return manager.CompileFromSource(kind, key, code);
  };
  for (const char* kind : {"\n", "\r\n", "\r", "mixed"}) {
    SCOPED_TRACE(kind == std::string("mixed") ? "mixed"
                 : kind[0] == '\n'            ? "LF"
                 : kind[1] == '\n'            ? "CR LF"
                                              : "CR");
    WriteSources();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<uint8_t> code, expected;
      const bool made =
          compile(c.kind, WithLineEnds(c.output, kind), WithLineEnds(c.main, kind), code);
      const std::vector<std::string> boxes = TakeMessages();
      if (!c.sameAsMain.empty()) {
        ASSERT_TRUE(made) << testing::PrintToString(boxes);
        ASSERT_TRUE(compile(c.kind, WithLineEnds(c.sameAsOutput, kind),
                            WithLineEnds(c.sameAsMain, kind), expected))
            << testing::PrintToString(TakeMessages());
        EXPECT_EQ(code, expected);
        continue;
      }
      EXPECT_FALSE(made);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find("\nERROR: " + c.place + ": " + c.cause), std::string::npos)
          << boxes[0];
    }
  }
}

// The joined file and the main file are each read by their own encoding, whichever
// carries the UTF-8 mark: in the marked one a UTF-8 character ending in a Shift-JIS
// lead byte, then a backslash, joins the next line to its comment; in the unmarked one
// a Shift-JIS character ending in 0x5C ends its comment's line. Both requests of the
// files compile to what the same files without those characters compile to, and a
// line after them is named with its own file's number.
TEST_F(ShaderManagerTest, JoinedFilesAreEachReadByTheirOwnEncoding) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string utf8 = "\xE3\x81\x82", sjis = "\x83\x5C";
  // In the UTF-8 file the line after the character repeats a member, which only the
  // splice keeps out; in the Shift-JIS file it is the member the colour needs.
  const std::string utf8Output = mark + "struct VS_OUTPUT {\r\n  float4 pos : POSITION;\r\n  // " +
                                 utf8 +
                                 "\\\r\n  float4 pos : POSITION;\r\n"
                                 "  float4 color : COLOR0;\r\n};\r\n";
  const std::string sjisOutput = "struct VS_OUTPUT {\r\n  float4 pos : POSITION;\r\n  // " + sjis +
                                 "\r\n  float4 color : COLOR0;\r\n};\r\n";
  const auto pixel = [](const std::string& comment) {
    return "float4 ps(VS_OUTPUT i) : COLOR0 {\r\n  float4 c = 0;\r\n  // " + comment +
           "\r\n  c = i.color;\r\n  return c;\r\n}\r\n";
  };
  const auto vertex = [](const std::string& comment) {
    return "VS_OUTPUT vs(float4 p : POSITION) {\r\n  VS_OUTPUT o = (VS_OUTPUT)0;\r\n  // " +
           comment + "\r\n  o.pos = p;\r\n  return o;\r\n}\r\n";
  };
  const std::string pixelFile = "Data/Shader/Renderer/shader_ps.fx";
  const std::string vertexFile = "Data/Shader/Renderer/shader_vs.fx";
  const std::string outputFile = "Data/Shader/Renderer/shader_vs_output.fx";
  CShaderManager manager(engine_);
  for (const bool outputMarked : {true, false}) {
    SCOPED_TRACE(outputMarked ? "the joined file marked" : "the main file marked");
    harroengine::ClearShaderCompileCache();
    WriteSources();
    // What the files compile to without the characters: the lines they keep out gone.
    game_.Write(outputFile, kVsOutput);
    game_.Write(pixelFile, outputMarked ? pixel("ab") : pixel("ab\\"));
    game_.Write(vertexFile, outputMarked ? vertex("ab") : vertex("ab\\"));
    std::vector<uint8_t> plainPixel, plainVertex, code;
    ASSERT_TRUE(
        manager.CompileFromSource(ShaderKind::kPixel, kMaterialFamily | kPixel, plainPixel));
    ASSERT_TRUE(manager.CompileFromSource(ShaderKind::kVertex, kMaterialFamily, plainVertex));
    game_.Write(outputFile, outputMarked ? utf8Output : sjisOutput);
    game_.Write(pixelFile, outputMarked ? pixel(sjis) : mark + pixel(utf8 + "\\"));
    game_.Write(vertexFile, outputMarked ? vertex(sjis) : mark + vertex(utf8 + "\\"));
    ASSERT_TRUE(manager.CompileFromSource(ShaderKind::kPixel, kMaterialFamily | kPixel, code))
        << testing::PrintToString(TakeMessages());
    EXPECT_EQ(code, plainPixel);
    ASSERT_TRUE(manager.CompileFromSource(ShaderKind::kVertex, kMaterialFamily, code))
        << testing::PrintToString(TakeMessages());
    EXPECT_EQ(code, plainVertex);
    game_.Write(pixelFile, Replaced(game_.Read(pixelFile), "return c", "return q"));
    EXPECT_FALSE(Asks(manager, ShaderKind::kPixel, kMaterialFamily | kPixel));
    const std::vector<std::string> boxes = TakeMessages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\nERROR: " + pixelFile + ":5: 'q'"), std::string::npos) << boxes[0];
  }
}

// A vertex main file that never gives the position its joined file declares a value,
// and a pixel main file whose result has no COLOR semantic, are refused at the compile
// with the main file, the entry point's line and the cause.
TEST_F(ShaderManagerTest, AFileThatWritesNoPositionOrNoColourIsToldWithItsLine) {
  CShaderManager manager(engine_);
  const struct {
    ShaderKind kind;
    uint32_t key;
    const char* file;
    std::string text;
    std::string message;
  } cases[] = {
      {ShaderKind::kVertex, kMaterialFamily, "Data/Shader/Renderer/shader_vs.fx",
       "// no position\r\nVS_OUTPUT vs(float4 p : POSITION) {\r\n  VS_OUTPUT o;\r\n"
       "  o.color = p;\r\n  return o;\r\n}\r\n",
       ":2: the vertex shader 'vs' never gives its POSITION output 'pos' a value"},
      {ShaderKind::kPixel, kMaterialFamily | kPixel, "Data/Shader/Renderer/shader_ps.fx",
       "\r\n\r\nfloat4 ps(VS_OUTPUT i) : TEXCOORD0 {\r\n  return i.color;\r\n}\r\n",
       ":3: the pixel shader 'ps' writes no COLOR: its result or an out parameter needs the "
       "semantic COLOR (or SV_Target)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteSources();
    game_.Write(c.file, c.text);
    EXPECT_FALSE(Asks(manager, c.kind, c.key));
    const std::vector<std::string> boxes = TakeMessages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(CompilerLines(boxes[0], c.kind, c.file),
              std::vector<std::string>{"ERROR: " + std::string(c.file) + c.message});
  }
}

// However many messages a compile makes, and however long: a box shows one a line,
// the first of them, each within its width, and says how many more there were.
TEST(ShaderMessagesTest, ABoxShowsABoundedNumberOfBoundedLines) {
  using harroengine::kShownCompilerMessageBytes;
  using harroengine::kShownCompilerMessages;
  using harroengine::ShownCompilerMessages;
  const std::string cut = messages::engine3d::kShaderMessageCut;
  const auto more = [](int n) {
    return common::FormatString(messages::engine3d::kShaderMessagesMore, n);
  };
  const auto numbered = [](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "ERROR: 0:" + std::to_string(i + 1) + ": x\n";
    return text;
  };
  const auto firstOf = [&](size_t count) {
    std::string text = numbered(count);
    text.pop_back();
    return text;
  };
  const std::string longLine(10000, 'y');
  // 239 bytes, then a two-byte character that would end past the width.
  const std::string pairAtTheEdge = std::string(kShownCompilerMessageBytes - 1, 'z') + "\x82\xa0";
  const struct {
    const char* name;
    std::string errors;
    std::string shown;
  } cases[] = {
      {"none", "", ""},
      {"empty lines and line ends", "\r\n a \r\n\n\nb\n", " a\nb"},
      {"as many as a box shows", numbered(kShownCompilerMessages), firstOf(kShownCompilerMessages)},
      {"one more", numbered(kShownCompilerMessages + 1),
       firstOf(kShownCompilerMessages) + "\n" + more(1)},
      {"thousands", numbered(5000), firstOf(kShownCompilerMessages) + "\n" + more(4980)},
      {"a line of any length", "a\n" + longLine + "\nb",
       "a\n" + longLine.substr(0, kShownCompilerMessageBytes) + cut + "\nb"},
      {"a line just as wide", std::string(kShownCompilerMessageBytes, 'w'),
       std::string(kShownCompilerMessageBytes, 'w')},
      {"a character across the edge", pairAtTheEdge,
       pairAtTheEdge.substr(0, kShownCompilerMessageBytes - 1) + cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShownCompilerMessages(c.errors), c.shown);
  }
}

// Through a real compile: a message of any length reaches the box cut to its width.
TEST_F(ShaderManagerTest, ALongMessageIsCutInTheBox) {
  WriteSources();
  CShaderManager manager(engine_);
  game_.Write("Data/Shader/Filter/ps_ssao.fx", "#error " + std::string(20000, 'x') + "\r\n");
  EXPECT_EQ(manager.GetPixelShader(harroengine::MakeFilterShaderKey(false, "ps_ssao.fx", 20)),
            nullptr);
  const std::vector<std::string> boxes = TakeMessages();
  ASSERT_EQ(boxes.size(), 1u);
  const std::vector<std::string> lines =
      CompilerLines(boxes[0], ShaderKind::kPixel, "Data/Shader/Filter/ps_ssao.fx");
  ASSERT_FALSE(lines.empty()) << boxes[0];
  for (const std::string& line : lines)
    EXPECT_LE(line.size(), harroengine::kShownCompilerMessageBytes +
                               std::strlen(messages::engine3d::kShaderMessageCut));
  EXPECT_NE(boxes[0].find("#error"), std::string::npos) << boxes[0];
}

// A source past the compiler's limits fails as any broken source does: a null shader
// and the compile message with the reason, and the next request compiles.
TEST_F(ShaderManagerTest, SourcesPastTheLimitsFailWithTheirReasonAndTheGameGoesOn) {
  WriteSources();
  CShaderManager manager(engine_);
  const std::string vs = "Data/Shader/Renderer/shader_vs.fx";
  const std::string oversized(platform::kMaxShaderSourceBytes + 100, ' ');
  const struct {
    const char* name;
    std::string source;
    const char* reason;
  } cases[] = {
      {"brackets nested 10,000 deep", shadertest::NestedBrackets(10000) + kMaterialVs,
       "brackets nest more than 128 deep"},
      {"macros doubling 40 times", shadertest::DoublingMacros(40) + kMaterialVs, "more than"},
      {"a file past the size limit", oversized + kMaterialVs, "the source is larger than 512 KiB"},
  };
  const std::string compileFailed =
      common::FormatString(messages::engine3d::kVertexShaderCompileFailed, vs.c_str(), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game_.Write("Data/Shader/Renderer/shader_vs.fx", c.source);
    EXPECT_EQ(manager.GetVertexShader(kMaterialFamily), nullptr);
    const std::vector<std::string> messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(compileFailed, 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    IPixelShader* pixel = manager.GetPixelShader(kMaterialFamily | kPixel);
    ASSERT_NE(pixel, nullptr) << "another request still compiles";
    pixel->Release();
  }
  game_.Write("Data/Shader/Renderer/shader_vs.fx", kMaterialVs);
  IVertexShader* vertex = manager.GetVertexShader(kMaterialFamily);
  ASSERT_NE(vertex, nullptr);
  vertex->Release();
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ShaderManagerTest, WithoutACompilerEveryCompileFailsWithAnEmptyText) {
  WriteSources();
  harroengine::SetShaderCompilerAbsentForTesting(true);
  CShaderManager manager(engine_);
  EXPECT_EQ(manager.GetVertexShader(kMaterialFamily | (1u << 3)), nullptr);
  EXPECT_EQ(manager.GetPixelShader(kFilterFamily | kPixel | 10), nullptr);
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{
                                common::FormatString(messages::engine3d::kVertexShaderCompileFailed,
                                                     "Data/Shader/Renderer/shader_vs.fx", ""),
                                common::FormatString(messages::engine3d::kPixelShaderCompileFailed,
                                                     "Data/Shader/Filter/ps_ssao.fx", "")}));
}

TEST_F(ShaderManagerTest, AVariantIsCompiledOncePerHeaderSourceAndProfile) {
  WriteSources();
  CShaderManager first(engine_), second(engine_);
  std::vector<uint8_t> code, again;
  // Bit 2 reaches no header line: the same text, so the same result.
  const uint32_t key = kMaterialFamily | (1u << 17) | (1u << 13);
  const uint64_t calls = harroengine::ShaderCompilerCallsForTesting();
  ASSERT_TRUE(first.CompileFromSource(ShaderKind::kVertex, key, code));
  const uint64_t compiled = harroengine::ShaderCompilerCallsForTesting();
  ASSERT_TRUE(second.CompileFromSource(ShaderKind::kVertex, key | (1u << 2), again));
  EXPECT_EQ(again, code);
  EXPECT_EQ(harroengine::ShaderCompilerCallsForTesting(), compiled);
  EXPECT_LE(compiled, calls + 1);

  const struct {
    const char* name;
    ShaderKind kind;
    uint32_t key;
  } misses[] = {
      {"another header", ShaderKind::kVertex, key | (1u << 20)},
      {"another profile", ShaderKind::kVertex, key | kModel3},
      {"another kind", ShaderKind::kPixel, key | kPixel},
  };
  for (const auto& m : misses) {
    SCOPED_TRACE(m.name);
    const uint64_t before = harroengine::ShaderCompilerCallsForTesting();
    ASSERT_TRUE(first.CompileFromSource(m.kind, m.key, again));
    EXPECT_NE(again, code);
    EXPECT_EQ(harroengine::ShaderCompilerCallsForTesting(), before + 1);
  }
  // A changed file is another source; so is a failure, kept with its text.
  game_.Write("Data/Shader/Renderer/shader_vs.fx", std::string(kMaterialVs) + "// changed\r\n");
  const uint64_t before = harroengine::ShaderCompilerCallsForTesting();
  ASSERT_TRUE(first.CompileFromSource(ShaderKind::kVertex, key, again));
  EXPECT_EQ(harroengine::ShaderCompilerCallsForTesting(), before + 1);
  game_.Write("Data/Shader/Renderer/shader_vs.fx", "broken");
  EXPECT_FALSE(first.CompileFromSource(ShaderKind::kVertex, key, again));
  EXPECT_FALSE(first.CompileFromSource(ShaderKind::kVertex, key, again));
  EXPECT_EQ(harroengine::ShaderCompilerCallsForTesting(), before + 2);
  const std::vector<std::string> messages = TakeMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], messages[1]);
}

// Results, failures too, are kept by the megabyte at most: sources of 2 MiB, each
// refused for its size, are let go before they reach 64 MiB.
TEST(ShaderCompilerTest, TheCacheKeepsItsBytesBounded) {
  harroengine::ClearShaderCompileCache();
  std::string source(2u << 20, ' ');
  source.back() = '\0';
  size_t most = 0;
  for (int i = 0; i < 40; ++i) {
    source[0] = static_cast<char>('A' + i);  // another source each time
    std::vector<uint8_t> code;
    std::string errors;
    EXPECT_FALSE(harroengine::CompileShaderSource("", source, 0, "ps", "ps_2_0", 0, code, errors));
    EXPECT_NE(errors.find("larger than"), std::string::npos) << errors;
    most = std::max(most, harroengine::ShaderCompileCacheSize());
  }
  EXPECT_GE(most, 28u);
  EXPECT_LT(most, 32u);
  harroengine::ClearShaderCompileCache();
}

// Messages name the author's lines, not those of the text with the generated header
// above it (four lines here): an error on the file's third line says 0:3, from the
// preprocessor and from the compiler alike.
TEST(ShaderCompilerTest, MessagesCountLinesFromTheFileNotTheHeader) {
  harroengine::ClearShaderCompileCache();
  const std::string header = "#define A 1\n#define B 2\n#define C 3\n#define D 4\n";
  struct Case {
    const char* source;
    const char* line;
  };
  const Case cases[] = {
      {"float4 ps() : COLOR0\n{\n  return undeclared;\n}\n", "0:3:"},
      {"float4 ps() : COLOR0\n{\n#error stop\n}\n", "0:3:"},
      {"float4 ps() : COLOR0\n{\n  return float4(1, 1, 1, 1;\n}\n", "0:4:"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> code;
    std::string errors;
    EXPECT_FALSE(
        harroengine::CompileShaderSource(header, c.source, 0, "ps", "ps_2_0", 0, code, errors));
    EXPECT_NE(errors.find(c.line), std::string::npos) << c.source << "\n" << errors;
    EXPECT_EQ(errors.find("0:7:"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("0:8:"), std::string::npos) << errors;
  }
}

TEST(ShaderCompilerTest, TheFinalNulIsCountedAndNotParsed) {
  harroengine::IShaderCompiler* compiler = harroengine::GetShaderCompiler();
  ASSERT_NE(compiler, nullptr);
  const std::string text = "float4 ps() : COLOR0 { return 1; }";
  std::vector<uint8_t> withNul, withoutNul, expected;
  std::string errors;
  ASSERT_TRUE(platform::CompileShader(text, "ps", "ps_2_0", expected));
  ASSERT_TRUE(compiler->Compile(text.c_str(), static_cast<int32_t>(text.size() + 1), "ps", "ps_2_0",
                                32, withNul, errors))
      << errors;
  ASSERT_TRUE(compiler->Compile(text.c_str(), static_cast<int32_t>(text.size()), "ps", "ps_2_0", 0,
                                withoutNul, errors));
  EXPECT_EQ(withNul, expected);
  EXPECT_EQ(withoutNul, expected);
  EXPECT_FALSE(compiler->Compile("", 0, "ps", "ps_2_0", 0, withNul, errors));
  EXPECT_FALSE(compiler->Compile(text.c_str(), static_cast<int32_t>(text.size() + 1), "main",
                                 "ps_2_0", 0, withNul, errors));
  EXPECT_TRUE(withNul.empty());
  EXPECT_FALSE(errors.empty());
}

}  // namespace
