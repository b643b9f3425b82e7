#include "engine3d/shader/shader_header.h"

#include "common/file_image.h"
#include "common/messages.h"

namespace harroengine {
namespace {

int32_t Bits(uint32_t key, int first, int count) {
  return static_cast<int32_t>((key >> first) & ((1u << count) - 1u));
}

}  // namespace

ShaderHeaderFields UnpackShaderKeyForHeader(uint32_t key) {
  ShaderHeaderFields f;
  f.dirLights = Bits(key, 22, 2);
  f.shadowMode = Bits(key, 20, 2);
  f.bumpMode = Bits(key, 17, 2);
  f.specularMode = Bits(key, 30, 2);
  f.fog = Bits(key, 13, 2);
  f.lightMap = Bits(key, 12, 1);
  f.z = Bits(key, 9, 1);
  f.lighting = Bits(key, 7, 1);
  f.textureLapping = Bits(key, 5, 2);
  f.texture = Bits(key, 4, 1);
  f.vertexOperation = Bits(key, 1, 1);
  f.envMapping = Bits(key, 0, 1);
  f.skyDome = Bits(key, 15, 1);
  return f;
}

bool BuildShaderHeader(uint32_t key, std::vector<uint8_t>& out) {
  const ShaderHeaderFields f = UnpackShaderKeyForHeader(key);
  // ORDER: the source files see these names in this order; the tab runs line the
  // values up in the text as generated, and are part of the bytes.
  const struct {
    const char* name;  // with the tabs before its "="
    int32_t value;
  } lines[] = {
      {"nShaderModel\t\t", 20},  // also for a model-3 profile
      {"nNumofDirLight\t", f.dirLights},
      {"nNumofPointLight\t", 0},
      {"nShadowMode\t\t", f.shadowMode},
      {"nBumpMode\t\t", f.bumpMode},
      {"nSpecularMode\t", f.specularMode},
      {"nFog\t\t\t\t", f.fog},
      {"nLightMap\t\t", f.lightMap},
      {"nGlare\t\t\t", 0},
      {"nZ\t\t\t\t", f.z},
      {"nWater\t\t\t", 0},
      {"nLighting\t\t", f.lighting},
      {"nSoftFogEdge\t\t", 0},
      {"nSSS\t\t\t\t", 0},
      {"TextureLapping\t", f.textureLapping},
      {"nTexture\t\t\t", f.texture},
      {"nDebug\t\t\t", 0},
      {"nVertexOperation\t", f.vertexOperation},
      {"nEnvMapping\t\t", f.envMapping},
      {"nSSAO\t\t\t", 0},
      {"SkyDome\t\t\t", f.skyDome},
  };
  fileimage::CFileImageMaker image;
  for (const auto& line : lines)
    image.WriteString(common::FormatString("static int %s= %d;\r\n", line.name, line.value));
  if (f.shadowMode > 0) image.WriteString("\r\n#define SHADOW\r\n");
  if (f.shadowMode >= 2) image.WriteString("\r\n#define SOFTSHADOW\r\n");
  out = std::move(image.bytes);
  return true;
}

}  // namespace harroengine
