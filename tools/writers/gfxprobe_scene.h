// The graphics probe: a fixed scene drawn only through the graphics engine, each
// part into a render texture that is read back with CopyToSurface. The tool writes
// the pictures as PNG files; the tests compare them with pictures computed on the
// CPU from the inputs below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IGraphEngine;

namespace tools::gfxprobe {

// Every picture but the capture has this size; the source textures too, so that a
// pixel samples the texel at the same place.
inline constexpr int32_t kWidth = 128;
inline constexpr int32_t kHeight = 32;
inline constexpr int32_t kCaptureSide = 32;

struct Bgra {
  uint8_t b = 0, g = 0, r = 0, a = 0;
  bool operator==(const Bgra&) const = default;
};

// A pixel rectangle, right and bottom exclusive.
struct PixelRect {
  int32_t left, top, right, bottom;
  bool Contains(int32_t x, int32_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
};

Bgra FromArgb(uint32_t argb);

// The background of most pictures (opaque) and the pattern texture (its alpha rises
// by 2 a column, odd rows one more), both kWidth x kHeight.
Bgra GradientTexel(int32_t x, int32_t y);
Bgra PatternTexel(int32_t x, int32_t y);

// "blend": the gradient, then for each blend mode 0 to 6 two quads of diffuse colour
// (colour and alpha select the diffuse), the top one kBlendTop, the bottom one
// kBlendBottom.
inline constexpr int32_t kBlendModeCount = 7;
inline constexpr uint32_t kBlendTop = 0x80E04010;
inline constexpr uint32_t kBlendBottom = 0x30208040;
PixelRect BlendQuad(int32_t mode, bool top);

// "colorops": black, then for each colour mode 0 to 8 one opaque quad sampling the
// pattern 1:1 with diffuse kOpsDiffuse and texture factor kOpsFactor.
// "alphaops": the gradient, then for each alpha mode 1 to 8 one quad whose colour is
// the pattern's (colour mode 1) blended with blend mode 1.
inline constexpr int32_t kColorOpCount = 9;
inline constexpr int32_t kAlphaOpFirst = 1;
inline constexpr int32_t kAlphaOpCount = 9;
inline constexpr uint32_t kOpsDiffuse = 0x9040A0E0;
inline constexpr uint32_t kOpsFactor = 0xC0603090;
PixelRect ColorOpQuad(int32_t mode);
PixelRect AlphaOpQuad(int32_t mode);

// "filter": four 32 x 32 panels of the 2 x 2 checker: point + wrap and point + clamp
// with texture coordinates -0.5 to 1.5, linear + clamp and linear + wrap with 0 to 1.
Bgra CheckerTexel(int32_t x, int32_t y);
struct FilterPanel {
  PixelRect rect;
  bool linear;
  bool clamp;
  float u0, u1;  // the same range for v
};
inline constexpr int32_t kFilterPanelCount = 4;
FilterPanel FilterPanelOf(int32_t panel);

// "alphatest": the gradient, then the pattern (colour and alpha mode 1, blend mode 0)
// over the top half with the alpha test at kAlphaRefTop, over the bottom half at
// kAlphaRefBottom.
inline constexpr int32_t kAlphaRefTop = 128;
inline constexpr int32_t kAlphaRefBottom = 201;

// "capture": a kCaptureSide square render texture cleared to kCaptureClear, the
// pattern's top-left corner drawn 1:1 (opaque) into kCapturePattern, then kBlendTop
// added (blend mode 2) over kCaptureAdd; read back by CopyToSurface.
// "rendertex": the gradient, then the capture drawn as a texture 1:1 at
// kRenderTexNear and twice as large (point filtering) at kRenderTexLarge.
inline constexpr uint32_t kCaptureClear = 0xFF204060;
inline constexpr PixelRect kCapturePattern{4, 4, 28, 28};
inline constexpr PixelRect kCaptureAdd{12, 0, 20, 32};
inline constexpr PixelRect kRenderTexNear{8, 0, 40, 32};
inline constexpr PixelRect kRenderTexLarge{56, -16, 120, 48};

// "indexed": black, then four flat quads of untransformed vertices (position,
// diffuse and specular colour: a vertex declaration) from one 16-bit index list, in
// two draws (the second from base vertex 8).
inline constexpr int32_t kIndexedQuadCount = 4;
PixelRect IndexedQuad(int32_t quad);
uint32_t IndexedColour(int32_t quad);

// "shader": black, then two quads drawn by the vertex/pixel shader pair: the vertex
// shader maps pixels to clip space by a matrix constant and scales the vertex colour
// by c4; the pixel shader answers colour * c0 + c1.
struct ShaderQuad {
  PixelRect rect;
  uint32_t diffuse;
  float scale[4];   // vertex c4
  float tint[4];    // pixel c0
  float offset[4];  // pixel c1
};
inline constexpr int32_t kShaderQuadCount = 2;
ShaderQuad ShaderQuadOf(int32_t quad);
extern const char* const kShaderVertexSource;
extern const char* const kShaderPixelSource;

struct Image {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;  // rows top first; alpha 255 (the read-back has none)
  Bgra At(int32_t x, int32_t y) const;
};

struct Result {
  std::vector<Image> images;
  // Parts left out, each with its reason.
  std::vector<std::string> skipped;
};

// Draws every part on an engine that has a device; a part that fails is listed in
// `skipped` instead. False only when nothing could be drawn.
bool RenderScene(IGraphEngine& engine, Result& result);

// Makes an offscreen engine, creates its device (OpenGL) and renders the scene.
// False when no device can be made (*error says why).
bool RenderOffscreen(Result& result, std::string* error = nullptr);

// libpng's simplified writer, as `zorna-tool cg topng` writes: RGB rows.
bool WritePng(const Image& image, const std::string& path);

}  // namespace tools::gfxprobe
