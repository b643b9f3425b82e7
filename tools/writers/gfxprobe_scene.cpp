/*
 * Draws a fixed set of small pictures through a graphics engine, a few features to each, and reads
 * them back as BGRA images. Plain functions supply the texels, rectangles and colours, and the
 * Draw functions turn them into vertices and textures. Each picture goes through Scene::Picture,
 * which renders into a new target and appends the image to the Result; a part that fails is noted
 * in `skipped` and the next ones still run. The capture must be drawn before the render texture
 * part, which uses its target as a texture. RenderOffscreen runs the scene on an engine it creates
 * and tears down itself.
 */
#include "tools/writers/gfxprobe_scene.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "graphics/device/graph_engine.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/surface/surface_factory.h"
#include "platform/files/host_files.h"
#include "platform/shader/shader_compiler.h"
#include "tools/writers/device_reason.h"
#include "tools/writers/png_writer.h"

namespace tools::gfxprobe {

// ---- The inputs ------------------------------------------------------------------

Bgra FromArgb(uint32_t argb) {
  // The lowest byte comes first: 0xFFE02010 gives blue 0x10, green 0x20, red 0xE0 and alpha 0xFF.
  return {static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
          static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 24)};
}

// Blue and red run against each other along x and green follows y, so a texel's colour tells its
// position. Nothing wraps up to x = 127 and y = 31, where blue is 254, green 248 and red 1.
Bgra GradientTexel(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(2 * x), static_cast<uint8_t>(8 * y),
          static_cast<uint8_t>(255 - 2 * x), 255};
}

// Alpha grows by 2 a column, plus 1 on odd rows, so 128 columns and two rows hold every alpha from
// 0 to 255. Red is meant to wrap, while alpha is capped at 255.
Bgra PatternTexel(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(255 - 2 * x), static_cast<uint8_t>(8 * y + 4),
          static_cast<uint8_t>((5 * x + 7 * y) & 0xFF),
          static_cast<uint8_t>(std::min(255, 2 * x + (y & 1)))};
}

// Columns are 16 pixels apart with quads 12 wide, and the two halves meet at y = 16. Mode 3 spans
// x from 50 to 62, the right edge being exclusive.
PixelRect BlendQuad(int32_t mode, bool top) {
  const int32_t left = 16 * mode + 2;
  return top ? PixelRect{left, 2, left + 12, 16} : PixelRect{left, 16, left + 12, 30};
}

// A tighter spacing than the blend quads: mode 2 spans x from 29 to 41, leaving 2 pixels between
// neighbours.
PixelRect ColorOpQuad(int32_t mode) {
  return {14 * mode + 1, 2, 14 * mode + 13, 30};
}

PixelRect AlphaOpQuad(int32_t mode) {
  // Columns count from the first mode drawn, so kAlphaOpFirst itself sits at x = 2.
  const int32_t column = mode - kAlphaOpFirst;
  return {16 * column + 2, 2, 16 * column + 14, 30};
}

Bgra CheckerTexel(int32_t x, int32_t y) {
  static constexpr uint32_t kTexels[2][2] = {{0xFFE02010, 0xFF10E040}, {0xFF3050F0, 0xFFF0F0F0}};
  return FromArgb(kTexels[y & 1][x & 1]);
}

// The first two panels run half a texture past both edges, where clamping and wrapping differ; two
// texture widths over 32 pixels make a texel of the 2x2 checker 8 pixels wide. The other two show
// the texture once, with texels 16 pixels wide. Every other panel number gets the last case.
FilterPanel FilterPanelOf(int32_t panel) {
  const PixelRect rect{32 * panel, 0, 32 * panel + 32, 32};
  switch (panel) {
    case 0:
      return {rect, false, false, -0.5f, 1.5f};
    case 1:
      return {rect, false, true, -0.5f, 1.5f};
    case 2:
      return {rect, true, true, 0.0f, 1.0f};
    default:
      return {rect, true, false, 0.0f, 1.0f};
  }
}

// No range check: `quad` must be from 0 to kIndexedQuadCount - 1. The rectangles differ in place
// and height, so a quad drawn from the wrong vertices shows.
PixelRect IndexedQuad(int32_t quad) {
  static constexpr PixelRect kRects[kIndexedQuadCount] = {
      {4, 4, 28, 28}, {36, 2, 60, 20}, {68, 10, 92, 30}, {100, 4, 124, 28}};
  return kRects[quad];
}

uint32_t IndexedColour(int32_t quad) {
  static constexpr uint32_t kColours[kIndexedQuadCount] = {0xFFFF8000, 0xFF00C0FF, 0xFF80FF40,
                                                           0xFFC040A0};
  return kColours[quad];
}

ShaderQuad ShaderQuadOf(int32_t quad) {
  if (quad == 0) {
    return {{8, 4, 56, 28},
            0xFF80C040,
            {1.0f, 0.5f, 2.0f, 1.0f},
            {0.5f, 1.0f, 1.0f, 1.0f},
            {0.125f, 0.0f, 0.25f, 0.0f}};
  }
  return {{72, 4, 120, 28},
          0xFFFFFFFF,
          {0.25f, 0.5f, 0.75f, 1.0f},
          {1.0f, 1.0f, 0.5f, 1.0f},
          {0.0f, 0.25f, 0.0f, 0.0f}};
}

// The matrix fills registers c0 to c3, hence the scale at c4. DrawShaders sets constants by
// register number and not by name, so the numbers must change in both places.
const char* const kShaderVertexSource = R"(
float4x4 g_toClip : register(c0);
float4 g_colourScale : register(c4);
struct VsOut {
  float4 position : POSITION;
  float4 colour : COLOR0;
};
VsOut main(float4 position : POSITION, float4 colour : COLOR0) {
  VsOut o;
  o.position = mul(position, g_toClip);
  o.colour = colour * g_colourScale;
  return o;
}
)";

// With the vertex shader, a pixel comes out as diffuse * scale * tint + offset in each channel.
const char* const kShaderPixelSource = R"(
float4 g_tint : register(c0);
float4 g_offset : register(c1);
float4 main(float4 colour : COLOR0) : COLOR0 { return colour * g_tint + g_offset; }
)";

// Rows are packed without gaps and the coordinates are not checked. In an image 128 wide, (3, 2)
// starts at byte (2 * 128 + 3) * 4 = 1036.
Bgra Image::At(int32_t x, int32_t y) const {
  const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// ---- Drawing ---------------------------------------------------------------------

namespace {

// One reference to a managed object, released at scope end.
template <typename T>
class Held {
 public:
  // Takes over the caller's reference without adding one, so the caller must not release it as
  // well.
  explicit Held(T* object = nullptr) : object_(object) {}
  ~Held() {
    if (object_ != nullptr) object_->Release();
  }
  // A copy would release the same reference twice. MakeSurface can still return a Held by value,
  // because its return expressions are built directly in the caller's object.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return object_; }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};

// Counted surfaces (the locked kind): textures keep a reference.
Held<ISurface> MakeSurface(int32_t width, int32_t height,
                           const std::function<Bgra(int32_t, int32_t)>& texel) {
  auto* surface = new surfacefactory::CSurface(true);
  if (!surface->Allocate(width, height, true, true)) {
    surface->Release();
    return Held<ISurface>();
  }
  for (int32_t y = 0; y < height; ++y) {
    // Asking for the address of each row avoids assuming that rows lie next to each other in
    // memory.
    uint8_t* p = surface->GetPixelAddress(0, y);
    for (int32_t x = 0; x < width; ++x, p += 4) {
      const Bgra c = texel(x, y);
      p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    }
  }
  return Held<ISurface>(surface);
}

// The caller owns the returned reference. The surface is needed just for the creation and this
// function's reference to it goes at scope end; null means that the surface or the texture could
// not be made.
ITexture* MakeTexture(IGraphEngine& engine, int32_t width, int32_t height,
                      const std::function<Bgra(int32_t, int32_t)>& texel) {
  Held<ISurface> surface = MakeSurface(width, height, texel);
  if (!surface) return nullptr;
  ITexture* texture = engine.CreateTexture();
  if (!texture->CreateFromSurface(surface.get(), false)) {
    texture->Release();
    return nullptr;
  }
  return texture;
}

// Pre-transformed vertices: x, y, z, rhw in Direct3D pixels, diffuse, u, v.
struct RhwVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
// Must list the fields of RhwVertex in their order, because Upload copies the structs as raw
// bytes: 16 for the position, 4 for the diffuse colour and 8 for the coordinates.
constexpr int32_t kRhwElements[] = {graphengine::kElementPositionRhw, graphengine::kElementDiffuse,
                                    graphengine::kElementTexCoord0};

// Quads of one picture in one buffer; quad i is vertices 6i to 6i + 5.
class QuadBatch {
 public:
  int32_t Add(const PixelRect& r, uint32_t diffuse, float u0, float v0, float u1, float v1) {
    // Pixel centres sit on integers: edges half a pixel before them.
    const float x0 = static_cast<float>(r.left) - 0.5f, x1 = static_cast<float>(r.right) - 0.5f;
    // A rectangle from 16 to 28 gets edges at 15.5 and 27.5, which cover pixels 16 to 27 and no
    // others.
    const float y0 = static_cast<float>(r.top) - 0.5f, y1 = static_cast<float>(r.bottom) - 0.5f;
    const RhwVertex tl{x0, y0, 0.5f, 1.0f, diffuse, u0, v0};
    const RhwVertex tr{x1, y0, 0.5f, 1.0f, diffuse, u1, v0};
    const RhwVertex bl{x0, y1, 0.5f, 1.0f, diffuse, u0, v1};
    const RhwVertex br{x1, y1, 0.5f, 1.0f, diffuse, u1, v1};
    // Two triangles with the same winding that share the edge from bottom left to top right.
    vertices_.insert(vertices_.end(), {tl, tr, bl, bl, tr, br});
    // The number that Draw expects, counted from 0 in the order of adding.
    return static_cast<int32_t>(vertices_.size() / 6 - 1);
  }
  // Texture coordinates that put texel (x, y) of a texture of that size on pixel (x, y).
  int32_t AddMapped(const PixelRect& r, uint32_t diffuse, int32_t texWidth, int32_t texHeight) {
    // On a texture 128 wide, left = 32 gives u = 0.25 at x = 31.5, so the centre of pixel 32 reads
    // 32.5 / 128, the centre of texel 32.
    return Add(r, diffuse, static_cast<float>(r.left) / texWidth,
               static_cast<float>(r.top) / texHeight, static_cast<float>(r.right) / texWidth,
               static_cast<float>(r.bottom) / texHeight);
  }

  // Call it once, after the last Add and before the first Draw: the buffer is sized for the
  // vertices present now, and quads added later would not be in it.
  bool Upload(IGraphEngine& engine) {
    buffer_ = engine.CreateVertexBuffer();
    if (!buffer_->Create(static_cast<int32_t>(vertices_.size()), kRhwElements, 3, false)) {
      return false;
    }
    void* bytes = buffer_->Lock();
    if (bytes == nullptr) return false;
    std::memcpy(bytes, vertices_.data(), vertices_.size() * sizeof(RhwVertex));
    return buffer_->Unlock();
  }
  // Binds on each call, so other buffers may be bound between two draws.
  bool Draw(int32_t quad) { return buffer_->Bind() && buffer_->DrawTriangleList(6 * quad, 2); }

  ~QuadBatch() {
    if (buffer_ != nullptr) buffer_->Release();
  }

 private:
  std::vector<RhwVertex> vertices_;
  IVertexBuffer* buffer_ = nullptr;
};

// The states every picture starts from: nothing culled, no depth, no lighting.
void StartStates(IGraphEngine& engine) {
  // The reset goes first, since the calls below replace some of the states it sets.
  engine.ResetRenderStates();
  engine.SetCullMode(0);
  engine.SetZEnable(false);
  engine.SetZWriteEnable(false);
  engine.SetLighting(false);
}

// Sets every stage state that the parts vary, so a part calls this first and then changes what it
// tests. In this scene operation 1 goes with textured quads and 2 with plain coloured ones.
void TextureStates(IGraphEngine& engine, int32_t blendMode) {
  engine.SetColorOp(0, 1);
  engine.SetAlphaOp(0, 1);
  // Without filtering, and with coordinates from AddMapped, each pixel shows exactly one texel.
  engine.SetTextureFilter(0, 0, false);
  engine.SetTextureClamp(0, true);
  engine.SetBlendMode(blendMode);
}

// Copies the target into a surface in memory, then row by row into a tightly packed image. The
// image is added to the result after the copy has succeeded, so a failure leaves no partial entry.
bool ReadBack(IRenderTexture& target, const std::string& name, Result& result) {
  const int32_t width = target.GetWidth(), height = target.GetHeight();
  Held<ISurface> surface = MakeSurface(width, height, [](int32_t, int32_t) {
    return Bgra{0, 0, 0, 255};
  });
  if (!surface || !target.CopyToSurface(surface.get())) return false;
  Image image{name, width, height, {}};
  image.bgra.resize(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(&image.bgra[static_cast<size_t>(y) * width * 4], surface->GetPixelAddress(0, y),
                static_cast<size_t>(width) * 4);
  }
  result.images.push_back(std::move(image));
  return true;
}

// Shared by the parts: the engine and the two source textures.
struct Scene {
  // The scene borrows all four; RenderScene keeps the textures alive until the last part is done.
  IGraphEngine& engine;
  ITexture* gradient;
  ITexture* pattern;
  Result& result;

  // Renders `draw` into a new target of that size and reads it back as `name`;
  // the target is handed out in *kept when asked for.
  bool Picture(const std::string& name, int32_t width, int32_t height, uint32_t clear,
               const std::function<bool()>& draw, IRenderTexture** kept = nullptr) {
    IRenderTexture* target = engine.CreateRenderTexture();
    bool ok = target->Create(width, height, 1, graphengine::kFormatKindA8R8G8B8, 0, false) &&
              target->BeginRender();
    if (ok) {
      // Set anew for each picture, so that states left by the previous part, even one that stopped
      // early, do not carry over.
      StartStates(engine);
      ok = engine.ClearTarget(clear) && engine.BeginScene();
      if (ok) {
        ok = draw();
        // EndScene stands before `ok` so that it also runs after a failed draw; the other way
        // round, && would skip it and leave the scene open. EndRender below follows the same rule.
        ok = engine.EndScene() && ok;
      }
      ok = target->EndRender() && ok;
    }
    // Reads back after EndRender, when the target is no longer being drawn to.
    ok = ok && ReadBack(*target, name, result);
    // The caller receives the target's reference on full success and must release it. Otherwise
    // the target is released here and *kept stays untouched, so the caller should set it to null
    // beforehand.
    if (ok && kept != nullptr) {
      *kept = target;
    } else {
      target->Release();
    }
    return ok;
  }

  // The gradient as quad `quad` of the batch (added by AddBackground).
  bool DrawBackground(QuadBatch& batch, int32_t quad) {
    // Leaves operation 1, blend mode 0 and the gradient on stage 0, which the quads drawn next
    // inherit unless they set their own.
    TextureStates(engine, 0);
    return gradient->SetToStage(0) && batch.Draw(quad);
  }
  // The parts call this before their other Adds, because they count on the background being quad 0
  // and their own quads starting at 1.
  int32_t AddBackground(QuadBatch& batch) {
    return batch.AddMapped({0, 0, kWidth, kHeight}, 0xFFFFFFFF, kWidth, kHeight);
  }
};

bool DrawBlend(Scene& s) {
  return s.Picture("blend", kWidth, kHeight, 0xFF000000, [&] {
    QuadBatch batch;
    const int32_t background = s.AddBackground(batch);
    for (int32_t mode = 0; mode < kBlendModeCount; ++mode) {
      // With all coordinates 0 the whole quad has one colour.
      batch.Add(BlendQuad(mode, true), kBlendTop, 0, 0, 0, 0);
      batch.Add(BlendQuad(mode, false), kBlendBottom, 0, 0, 0, 0);
    }
    if (!batch.Upload(s.engine) || !s.DrawBackground(batch, background)) return false;
    // Has to follow DrawBackground, which sets both operations to 1.
    s.engine.SetColorOp(0, 2);
    s.engine.SetAlphaOp(0, 2);
    for (int32_t mode = 0; mode < kBlendModeCount; ++mode) {
      if (!s.engine.SetBlendMode(mode)) return false;
      // After the background each mode has two quads: mode 3 is quads 7 and 8.
      if (!batch.Draw(1 + 2 * mode) || !batch.Draw(2 + 2 * mode)) return false;
    }
    return true;
  });
}

bool DrawColorOps(Scene& s) {
  return s.Picture("colorops", kWidth, kHeight, 0xFF000000, [&] {
    QuadBatch batch;
    // There is no background in this batch, so the quad number equals the mode.
    for (int32_t mode = 0; mode < kColorOpCount; ++mode) {
      batch.AddMapped(ColorOpQuad(mode), kOpsDiffuse, kWidth, kHeight);
    }
    if (!batch.Upload(s.engine)) return false;
    TextureStates(s.engine, 0);
    s.engine.SetTextureFactor(kOpsFactor);
    if (!s.pattern->SetToStage(0)) return false;
    for (int32_t mode = 0; mode < kColorOpCount; ++mode) {
      if (!s.engine.SetColorOp(0, mode) || !batch.Draw(mode)) return false;
    }
    return true;
  });
}

bool DrawAlphaOps(Scene& s) {
  return s.Picture("alphaops", kWidth, kHeight, 0xFF000000, [&] {
    QuadBatch batch;
    const int32_t background = s.AddBackground(batch);
    for (int32_t mode = kAlphaOpFirst; mode < kAlphaOpCount; ++mode) {
      batch.AddMapped(AlphaOpQuad(mode), kOpsDiffuse, kWidth, kHeight);
    }
    if (!batch.Upload(s.engine) || !s.DrawBackground(batch, background)) return false;
    // Needed again after the background, as these quads use blend mode 1 in place of 0.
    TextureStates(s.engine, 1);
    s.engine.SetTextureFactor(kOpsFactor);
    if (!s.pattern->SetToStage(0)) return false;
    for (int32_t mode = kAlphaOpFirst; mode < kAlphaOpCount; ++mode) {
      // Quad 1 belongs to kAlphaOpFirst, the background being quad 0.
      if (!s.engine.SetAlphaOp(0, mode) || !batch.Draw(1 + mode - kAlphaOpFirst)) return false;
    }
    return true;
  });
}

bool DrawFilter(Scene& s) {
  // Held outside the callback, so the texture lives until the picture has been finished and read
  // back.
  Held<ITexture> checker(MakeTexture(s.engine, 2, 2, CheckerTexel));
  if (!checker) return false;
  return s.Picture("filter", kWidth, kHeight, 0xFF000000, [&] {
    QuadBatch batch;
    for (int32_t panel = 0; panel < kFilterPanelCount; ++panel) {
      const FilterPanel p = FilterPanelOf(panel);
      // The same range serves both axes.
      batch.Add(p.rect, 0xFFFFFFFF, p.u0, p.u0, p.u1, p.u1);
    }
    if (!batch.Upload(s.engine)) return false;
    TextureStates(s.engine, 0);
    if (!checker->SetToStage(0)) return false;
    for (int32_t panel = 0; panel < kFilterPanelCount; ++panel) {
      const FilterPanel p = FilterPanelOf(panel);
      // The filter and the clamp change between draws, so each panel is a draw of its own.
      if (!s.engine.SetTextureFilter(0, p.linear ? 1 : 0, false)) return false;
      if (!s.engine.SetTextureClamp(0, p.clamp) || !batch.Draw(panel)) return false;
    }
    return true;
  });
}

bool DrawAlphaTest(Scene& s) {
  return s.Picture("alphatest", kWidth, kHeight, 0xFF000000, [&] {
    QuadBatch batch;
    const int32_t background = s.AddBackground(batch);
    // Both halves are mapped against the full texture size, so together they show one unbroken
    // pattern. They are separate quads because the reference value can change only between draws.
    batch.AddMapped({0, 0, kWidth, kHeight / 2}, 0xFFFFFFFF, kWidth, kHeight);
    batch.AddMapped({0, kHeight / 2, kWidth, kHeight}, 0xFFFFFFFF, kWidth, kHeight);
    if (!batch.Upload(s.engine) || !s.DrawBackground(batch, background)) return false;
    if (!s.pattern->SetToStage(0)) return false;
    // The pattern's alpha rises with x, so the reference value decides at which column the outcome
    // of the test changes.
    s.engine.SetAlphaTest(true, kAlphaRefTop);
    if (!batch.Draw(1)) return false;
    s.engine.SetAlphaTest(true, kAlphaRefBottom);
    if (!batch.Draw(2)) return false;
    s.engine.SetAlphaTest(false, 0);
    return true;
  });
}

bool DrawCapture(Scene& s, IRenderTexture** capture) {
  return s.Picture(
      "capture", kCaptureSide, kCaptureSide, kCaptureClear,
      [&] {
        QuadBatch batch;
        // Divides by the pattern's size and not the target's, which keeps one texel to a pixel
        // here too.
        batch.AddMapped(kCapturePattern, 0xFFFFFFFF, kWidth, kHeight);
        batch.Add(kCaptureAdd, kBlendTop, 0, 0, 0, 0);
        if (!batch.Upload(s.engine)) return false;
        TextureStates(s.engine, 0);
        if (!s.pattern->SetToStage(0) || !batch.Draw(0)) return false;
        // The second quad is plain colour, blended over the pattern with mode 2.
        s.engine.SetColorOp(0, 2);
        s.engine.SetAlphaOp(0, 2);
        s.engine.SetBlendMode(2);
        return batch.Draw(1);
      },
      capture);
}

bool DrawRenderTexture(Scene& s, IRenderTexture& capture) {
  return s.Picture("rendertex", kWidth, kHeight, 0xFF000000, [&] {
    QuadBatch batch;
    const int32_t background = s.AddBackground(batch);
    batch.Add(kRenderTexNear, 0xFFFFFFFF, 0, 0, 1, 1);
    batch.Add(kRenderTexLarge, 0xFFFFFFFF, 0, 0, 1, 1);
    if (!batch.Upload(s.engine) || !s.DrawBackground(batch, background)) return false;
    if (!capture.SetToStage(0)) return false;
    // The result is kept so that the capture is taken off the stage even when a draw fails;
    // RenderScene releases it soon after.
    const bool drawn = batch.Draw(1) && batch.Draw(2);
    return capture.UnsetFromStage(0) && drawn;
  });
}

// Untransformed vertices through a vertex declaration (the specular colour needs one).
struct DeclVertex {
  float x, y, z;
  uint32_t diffuse, specular;
};
// Mirrors DeclVertex, 12 + 4 + 4 = 20 bytes, because the vertices are copied as raw bytes.
constexpr int32_t kDeclElements[] = {graphengine::kElementPosition, graphengine::kElementDiffuse,
                                     graphengine::kElementSpecular};

// Direct3D's viewport maps clip -1 to the pixel centre 0; edges half a pixel before.
float ClipX(int32_t x, int32_t width) {
  // With a width of 128, x = 0 gives -1.0078125, which is half a pixel (1/128 in clip units)
  // outside the left edge.
  return (2.0f * (static_cast<float>(x) - 0.5f)) / static_cast<float>(width) - 1.0f;
}
// Clip space points up while rows count down, hence the subtraction: with a height of 32, y = 0
// gives 1.03125.
float ClipY(int32_t y, int32_t height) {
  return 1.0f - (2.0f * (static_cast<float>(y) - 0.5f)) / static_cast<float>(height);
}

bool DrawIndexed(Scene& s) {
  return s.Picture("indexed", kWidth, kHeight, 0xFF000000, [&] {
    std::vector<DeclVertex> vertices;
    for (int32_t q = 0; q < kIndexedQuadCount; ++q) {
      const PixelRect r = IndexedQuad(q);
      const uint32_t c = IndexedColour(q);
      const float x0 = ClipX(r.left, kWidth), x1 = ClipX(r.right, kWidth);
      const float y0 = ClipY(r.top, kHeight), y1 = ClipY(r.bottom, kHeight);
      // Four shared corners a quad: top left, top right, bottom left, bottom right. The index list
      // relies on this order.
      vertices.insert(
          vertices.end(),
          {{x0, y0, 0.5f, c, 0}, {x1, y0, 0.5f, c, 0}, {x0, y1, 0.5f, c, 0}, {x1, y1, 0.5f, c, 0}});
    }
    // Two quads' worth of indices, drawn twice: the second time from base vertex 8.
    const uint16_t order[] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    Held<IVertexBuffer> vb(s.engine.CreateVertexBuffer());
    Held<IIndexBuffer> ib(s.engine.CreateIndexBuffer());
    if (!vb->Create(static_cast<int32_t>(vertices.size()), kDeclElements, 3, false) ||
        !ib->Create(12, false)) {
      return false;
    }
    void* vbytes = vb->Lock();
    void* ibytes = ib->Lock();
    if (vbytes == nullptr || ibytes == nullptr) return false;
    std::memcpy(vbytes, vertices.data(), vertices.size() * sizeof(DeclVertex));
    std::memcpy(ibytes, order, sizeof(order));
    if (!vb->Unlock() || !ib->Unlock()) return false;
    s.engine.SetColorOp(0, 2);
    s.engine.SetAlphaOp(0, 2);
    s.engine.SetBlendMode(0);
    // The base is added to each index, so index 5 of the second call means vertex 13, the top
    // right corner of quad 3. The two calls cover exactly four quads; another kIndexedQuadCount
    // would need other calls.
    return vb->Bind() && ib->Bind() && vb->DrawIndexedTriangleList(0, 0, 8, 0, 4) &&
           vb->DrawIndexedTriangleList(8, 0, 8, 0, 4);
  });
}

// Fills `why` when compiling or creating the shaders fails. A failed draw leaves it empty, and
// RenderScene then gives its general reason.
bool DrawShaders(Scene& s, std::string& why) {
  std::vector<uint8_t> vsCode, psCode;
  std::string error;
  if (!platform::CompileShader(kShaderVertexSource, "main", "vs_2_0", vsCode, &error) ||
      !platform::CompileShader(kShaderPixelSource, "main", "ps_2_0", psCode, &error)) {
    why = "the shaders do not compile: " + error;
    return false;
  }
  // Created before the picture is begun, so a refusal does not cost a render target.
  Held<IVertexShader> vs(s.engine.CreateVertexShader());
  Held<IPixelShader> ps(s.engine.CreatePixelShader());
  if (!vs->Create(vsCode.data(), static_cast<int32_t>(vsCode.size())) ||
      !ps->Create(psCode.data(), static_cast<int32_t>(psCode.size()))) {
    why = "the device refuses the shaders";
    return false;
  }
  return s.Picture("shader", kWidth, kHeight, 0xFF000000, [&] {
    std::vector<DeclVertex> vertices;
    for (int32_t q = 0; q < kShaderQuadCount; ++q) {
      const ShaderQuad sq = ShaderQuadOf(q);
      // Unlike DrawIndexed, this part keeps its vertices in pixels and lets the shader's matrix
      // convert them. A left edge of 8 becomes 7.5, and with a width of 128 it lands at 2 * 7.5 /
      // 128 - 1 = -0.8828125.
      const float x0 = static_cast<float>(sq.rect.left) - 0.5f;
      const float x1 = static_cast<float>(sq.rect.right) - 0.5f;
      const float y0 = static_cast<float>(sq.rect.top) - 0.5f;
      const float y1 = static_cast<float>(sq.rect.bottom) - 0.5f;
      const uint32_t c = sq.diffuse;
      vertices.insert(vertices.end(), {{x0, y0, 0.5f, c, 0},
                                       {x1, y0, 0.5f, c, 0},
                                       {x0, y1, 0.5f, c, 0},
                                       {x0, y1, 0.5f, c, 0},
                                       {x1, y0, 0.5f, c, 0},
                                       {x1, y1, 0.5f, c, 0}});
    }
    Held<IVertexBuffer> vb(s.engine.CreateVertexBuffer());
    if (!vb->Create(static_cast<int32_t>(vertices.size()), kDeclElements, 3, false)) return false;
    void* bytes = vb->Lock();
    if (bytes == nullptr) return false;
    std::memcpy(bytes, vertices.data(), vertices.size() * sizeof(DeclVertex));
    if (!vb->Unlock() || !vb->Bind()) return false;
    // Pixels to clip space, row vectors: x' = 2x / width - 1, y' = 1 - 2y / height.
    const float toClip[16] = {
        2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    s.engine.SetBlendMode(0);
    bool ok = vs->Bind() && ps->Bind() && vs->SetMatrix(0, toClip);
    // The first failure ends the loop without returning, so the shaders are still unbound below.
    for (int32_t q = 0; ok && q < kShaderQuadCount; ++q) {
      const ShaderQuad sq = ShaderQuadOf(q);
      // The constants are set before each draw, which lets one buffer and one pair of shaders
      // serve quads with different values.
      ok = vs->SetFloat4(4, sq.scale[0], sq.scale[1], sq.scale[2], sq.scale[3]) &&
           ps->SetFloat4(0, sq.tint[0], sq.tint[1], sq.tint[2], sq.tint[3]) &&
           ps->SetFloatArray(1, sq.offset, 4) && vb->DrawTriangleList(6 * q, 2);
    }
    // Back to the fixed-function stages for whatever draws next.
    return vs->Unbind() && ps->Unbind() && ok;
  });
}

}  // namespace

// True as soon as one picture exists, so a caller that needs them all must look at `skipped` as
// well.
bool RenderScene(IGraphEngine& engine, Result& result) {
  if (!engine.HasDevice()) return false;
  Held<ITexture> gradient(MakeTexture(engine, kWidth, kHeight, GradientTexel));
  Held<ITexture> pattern(MakeTexture(engine, kWidth, kHeight, PatternTexel));
  if (!gradient || !pattern) return false;
  Scene s{engine, gradient.get(), pattern.get(), result};

  // The drawing has already happened when this runs, as the argument is evaluated first; it just
  // records a failure.
  const auto part = [&](const char* name, bool drawn) {
    if (!drawn) result.skipped.push_back(std::string(name) + ": the engine could not draw it");
  };
  part("blend", DrawBlend(s));
  part("colorops", DrawColorOps(s));
  part("alphaops", DrawAlphaOps(s));
  part("filter", DrawFilter(s));
  part("alphatest", DrawAlphaTest(s));
  // Stays null unless the capture was drawn and read back, which decides below whether there is
  // anything to show.
  IRenderTexture* capture = nullptr;
  part("capture", DrawCapture(s, &capture));
  if (capture != nullptr) {
    part("rendertex", DrawRenderTexture(s, *capture));
    // Picture handed over its reference, so it is given back here after the last use.
    capture->Release();
  } else {
    result.skipped.push_back("rendertex: no capture to draw");
  }
  part("indexed", DrawIndexed(s));
  std::string why;
  if (!DrawShaders(s, why)) {
    result.skipped.push_back("shader: " + (why.empty() ? "the engine could not draw it" : why));
  }
  engine.ResetRenderStates();
  // The purge belongs to the concrete class and not to the interface, so other engines go without
  // it.
  if (auto* concrete = dynamic_cast<graphengine::CGraphEngine*>(&engine)) {
    concrete->PurgeUnusedObjects();
  }
  return !result.images.empty();
}

namespace {

// The options a shell would give: no anti-aliasing, no vertical sync.
class CProbeOptions final : public IDXOption {
 public:
  bool Set(int32_t option, int32_t value) override {
    // Two options exist, 0 and 1, and both start at 0; other numbers are refused without touching
    // the array.
    if (option < 0 || option > 1) return false;
    values_[option] = value;
    return true;
  }
  bool Get(int32_t option, int32_t* value) override {
    if (option < 0 || option > 1) return false;
    *value = values_[option];
    return true;
  }

 private:
  int32_t values_[2] = {0, 0};
};

}  // namespace

bool RenderOffscreen(Result& result, std::string* error) {
  // The engine is given a pointer to this local, so the engine must be released before the
  // function returns.
  CProbeOptions options;
  auto* engine = new graphengine::CGraphEngine();
  // The window and the options go in before CreateDevice, which needs them to set up the device.
  engine->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
  engine->SetDXOption(&options);
  bool ok = engine->CreateDevice();
  if (!ok) {
    // The text is written on failure alone, and callers may pass null for it.
    if (error != nullptr) *error = NoDeviceReason();
  } else {
    ok = RenderScene(*engine, result);
    if (!ok && error != nullptr) *error = "the engine drew nothing";
  }
  // Runs on every path, also when no device could be created: plugins first, then Direct3D, and
  // the engine's own reference last.
  engine->ReleaseDXPlugins();
  engine->ReleaseDirect3D();
  engine->Release();
  return ok;
}

bool WritePng(const Image& image, const std::string& path) {
  std::vector<uint8_t> rows(static_cast<size_t>(image.width) * image.height * 3);
  for (size_t i = 0, n = static_cast<size_t>(image.width) * image.height; i < n; ++i) {
    // Keeps blue, green and red in that order and drops alpha, so a pixel shrinks from 4 bytes to
    // 3 and the picture's transparency is not saved.
    std::memcpy(&rows[i * 3], &image.bgra[i * 4], 3);
  }
  return WritePngFile(path, image.width, image.height, rows.data(), false);
}

}  // namespace tools::gfxprobe
