// The text every shader compiled from source begins with: the variant key's fields
// as HLSL "static int" constants, and SHADOW / SOFTSHADOW defines, so one set of
// source files yields every variant. Generated for every family; a filter's or a
// shadow map's low key bits feed the same lines.
#pragma once

#include <cstdint>
#include <vector>

namespace harroengine {

// The key's fields as the header shows them (two-bit fields give 0 to 3).
struct ShaderHeaderFields {
  int32_t dirLights = 0;        // bits 22-23
  int32_t shadowMode = 0;       // bits 20-21
  int32_t bumpMode = 0;         // bits 17-18
  int32_t specularMode = 0;     // bits 30-31
  int32_t fog = 0;              // bits 13-14
  int32_t lightMap = 0;         // bit 12
  int32_t z = 0;                // bit 9
  int32_t lighting = 0;         // bit 7
  int32_t textureLapping = 0;   // bits 5-6
  int32_t texture = 0;          // bit 4
  int32_t vertexOperation = 0;  // bit 1
  int32_t envMapping = 0;       // bit 0
  int32_t skyDome = 0;          // bit 15
};

ShaderHeaderFields UnpackShaderKeyForHeader(uint32_t key);

// Replaces `out` with the header text (CR LF line ends). Always true.
bool BuildShaderHeader(uint32_t key, std::vector<uint8_t>& out);

}  // namespace harroengine
