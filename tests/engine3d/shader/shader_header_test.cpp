// The generated header byte for byte: every line of key 0, where each key field
// lands, and the shadow defines.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/shader/shader_header.h"

namespace {

std::string Header(uint32_t key) {
  std::vector<uint8_t> bytes = {'x'};
  EXPECT_TRUE(harroengine::BuildShaderHeader(key, bytes));
  return std::string(bytes.begin(), bytes.end());
}

constexpr char kKeyZero[] =
    "static int nShaderModel\t\t= 20;\r\n"
    "static int nNumofDirLight\t= 0;\r\n"
    "static int nNumofPointLight\t= 0;\r\n"
    "static int nShadowMode\t\t= 0;\r\n"
    "static int nBumpMode\t\t= 0;\r\n"
    "static int nSpecularMode\t= 0;\r\n"
    "static int nFog\t\t\t\t= 0;\r\n"
    "static int nLightMap\t\t= 0;\r\n"
    "static int nGlare\t\t\t= 0;\r\n"
    "static int nZ\t\t\t\t= 0;\r\n"
    "static int nWater\t\t\t= 0;\r\n"
    "static int nLighting\t\t= 0;\r\n"
    "static int nSoftFogEdge\t\t= 0;\r\n"
    "static int nSSS\t\t\t\t= 0;\r\n"
    "static int TextureLapping\t= 0;\r\n"
    "static int nTexture\t\t\t= 0;\r\n"
    "static int nDebug\t\t\t= 0;\r\n"
    "static int nVertexOperation\t= 0;\r\n"
    "static int nEnvMapping\t\t= 0;\r\n"
    "static int nSSAO\t\t\t= 0;\r\n"
    "static int SkyDome\t\t\t= 0;\r\n";

// kKeyZero with one line's value replaced.
std::string WithLine(const std::string& name, int value) {
  std::string text = kKeyZero;
  const size_t at = text.find("static int " + name + "\t");
  const size_t equals = text.find("= 0;", at);
  text.replace(equals, 4, "= " + std::to_string(value) + ";");
  return text;
}

TEST(ShaderHeaderTest, KeyZeroIsTwentyOneLinesWithModelTwentyAndNoDefine) {
  EXPECT_EQ(Header(0), kKeyZero);
  // The model and precision bits, the pixel and the family bits reach no line.
  EXPECT_EQ(Header(0x1F000000u), kKeyZero);
}

TEST(ShaderHeaderTest, EachFieldLandsOnItsLine) {
  const struct {
    uint32_t key;
    const char* name;
    int value;
  } cases[] = {
      {3u << 22, "nNumofDirLight", 3}, {2u << 17, "nBumpMode", 2},
      {3u << 17, "nBumpMode", 3},      {1u << 30, "nSpecularMode", 1},
      {3u << 30, "nSpecularMode", 3},  {2u << 13, "nFog", 2},
      {1u << 12, "nLightMap", 1},      {1u << 9, "nZ", 1},
      {1u << 7, "nLighting", 1},       {3u << 5, "TextureLapping", 3},
      {1u << 4, "nTexture", 1},        {1u << 1, "nVertexOperation", 1},
      {1u << 0, "nEnvMapping", 1},     {1u << 15, "SkyDome", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Header(c.key), WithLine(c.name, c.value));
  }
  // Bits that only tell cache entries apart change nothing.
  EXPECT_EQ(Header((3u << 2) | (1u << 8) | (3u << 10) | (1u << 16) | (1u << 19) | (1u << 29)),
            kKeyZero);
}

TEST(ShaderHeaderTest, ShadowModesAddTheirDefinesShadowFirst) {
  EXPECT_EQ(Header(1u << 20), WithLine("nShadowMode", 1) + "\r\n#define SHADOW\r\n");
  for (uint32_t mode : {2u, 3u})
    EXPECT_EQ(Header(mode << 20), WithLine("nShadowMode", static_cast<int>(mode)) +
                                      "\r\n#define SHADOW\r\n\r\n#define SOFTSHADOW\r\n");
}

TEST(ShaderHeaderTest, TheSkinnedShadowMapKeyGivesEnvMappingOne) {
  const uint32_t skinnedShadowVertex = (2u << 27) | (1u << 25) | 1u;
  EXPECT_EQ(Header(skinnedShadowVertex), WithLine("nEnvMapping", 1));
  EXPECT_EQ(harroengine::UnpackShaderKeyForHeader(skinnedShadowVertex).envMapping, 1);
}

}  // namespace
