// Screen-space building blocks of the renderer's passes. CScreenQuad is a rectangle of
// four pre-transformed vertices that draws a texture in render-target pixels, placed
// half a pixel up and left so texel centres land on pixel centres. CBlurBuffer is a
// separable blur: a source render texture goes horizontally into target A, then
// vertically into target B, through one of the shade-off filter pixel shaders.
#pragma once

#include <cstdint>
#include <string>

#include "engine3d/draw_records.h"

class IGraphEngine;
class IPixelShader;
class IRenderTexture;
class IVertexBuffer;

namespace harroengine {

class CShaderManager;

// One vertex as the quad's buffer holds it (element kinds 0, 4 and 6).
struct ScreenQuadVertex {
  float x, y, z, rhw;
  uint32_t colour;  // 0xAARRGGBB
  float u, v;
};
static_assert(sizeof(ScreenQuadVertex) == 28);

// A quad's four vertices in triangle-strip order; (u0, v0) the coordinates of the
// left and top edges.
void ScreenQuadVertices(float x, float y, float width, float height, uint32_t colour, float u,
                        float v, ScreenQuadVertex out[4], float u0 = 0.0f, float v0 = 0.0f,
                        float z = 0.5f);

class CScreenQuad {
 public:
  CScreenQuad() = default;
  ~CScreenQuad() { Release(); }
  CScreenQuad(const CScreenQuad&) = delete;
  CScreenQuad& operator=(const CScreenQuad&) = delete;

  // (u, v) are the coordinates of the right and bottom edges; left and top have 0.
  bool Create(IGraphEngine* engine, float x, float y, float width, float height, uint32_t colour,
              float u, float v);
  // Refills a buffer that lost its contents in a device reset; true when nothing was lost.
  bool Restore();
  // Puts the created quad's top left corner at (x, y), refilling only on a change.
  bool MoveTo(float x, float y);
  // Its corner and size, refilling only on a change.
  bool SetRect(float x, float y, float width, float height);
  // The texture coordinates of the left, top, right and bottom edges, refilling only
  // on a change: the quad shows that part of its texture.
  bool SetTextureRect(float left, float top, float right, float bottom);
  // The depth every vertex has (0.5 from Create), refilling only on a change.
  bool SetDepth(float depth);
  bool Draw();
  void Release();

  IVertexBuffer* vertexBuffer = nullptr;
  IGraphEngine* engine = nullptr;  // borrowed from Create; the buffer's engine
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  uint32_t colour = 0;
  float u = 0.0f;
  float v = 0.0f;
  float u0 = 0.0f;
  float v0 = 0.0f;
  float z = 0.5f;
  bool ready = false;

 private:
  bool Fill(const ScreenQuadVertex vertices[4]);
  // The vertices of these values, filled in.
  bool Refill(float qx, float qy, float right, float bottom, float left, float top, float depth);
};

// Tap register k of a pass along one axis: (x offset, y offset, weight, 0), offsets in
// texture coordinates over `size` texels.
struct BlurTap {
  float offset = 0.0f;
  float weight = 0.0f;
};
// The taps of `count` along an axis of `size` texels: wide taps sit between texel
// pairs (weight 2) around a centre of weight 1; plain taps on whole texels, weight 0.
void BlurTaps(int32_t count, bool wide, float size, BlurTap* out);
// "ps_shadeoff%d%s.fx" with the tap count and "w" for wide taps.
std::string BlurShaderName(int32_t count, bool wide);

class CBlurBuffer {
 public:
  static constexpr int32_t kMaxTaps = 15;

  CBlurBuffer() = default;
  ~CBlurBuffer() { Release(); }
  CBlurBuffer(const CBlurBuffer&) = delete;
  CBlurBuffer& operator=(const CBlurBuffer&) = delete;

  // Set by the owner before Create; borrowed.
  void SetShaderManager(CShaderManager* manager) { shaderManager = manager; }
  bool Create(int32_t width, int32_t height, int32_t tapCount, int32_t precision,
              IGraphEngine* engine, bool wideTaps);
  // Whether `manager` makes the shader Create would fetch (a failure is reported).
  static bool ShaderMade(CShaderManager* manager, int32_t tapCount, int32_t precision,
                         bool wideTaps);
  // Blurs `source` (width x height) into target B; target A keeps the horizontal pass.
  bool Apply(IGraphEngine* engine, IRenderTexture* source, int32_t width, int32_t height);
  void Release();

  // The blurred result.
  IRenderTexture* Result() const { return targetB.renderTexture; }

  bool wide = false;
  CRenderTarget targetA;
  CRenderTarget targetB;
  CScreenQuad quad;
  int32_t tapCount = 3;
  int32_t precision = 0;
  IPixelShader* pixelShader = nullptr;
  CShaderManager* shaderManager = nullptr;

 private:
  // The taps and the quad when `ready`, and the end of the target's rendering always.
  bool Pass(CRenderTarget& target, bool vertical, float size, bool ready);
};

}  // namespace harroengine
