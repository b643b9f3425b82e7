/*
 * An in-memory graphics device and its adapter, which check calls and track state as Direct3D 9
 * would but draw nothing. Resources live in maps keyed by id, and textures own surfaces that sit
 * in the same map as render targets, so locks, copies, clears and reads all reach the same bytes.
 * Clears and stretches do change those bytes, while draws and shader calls are only validated. The
 * limits and supported formats come from a shared NullAnswers. Most calls fail while the device is
 * lost, and recovery needs TestCooperativeLevel to be called before Reset.
 */
#include "platform/gpu/null_device.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <vector>

namespace platform::gpu {
namespace {

// Direct3D's displacement-map sampler and the four vertex-texture samplers.
constexpr uint32_t kFirstSpecialSampler = 256;
constexpr uint32_t kLastSpecialSampler = 260;
constexpr uint32_t kRenderTargets = 4;

// Shared by every recording device, so a handle of one is refused by another.
std::atomic<uint32_t> g_nextId{1};
// Ids start at 1, which leaves 0 free to mean no owner in Surface. They are not handed out again
// when a resource is dropped, so a stale handle finds nothing.
uint32_t NextId() {
  return g_nextId.fetch_add(1);
}

// Zero stands for a format this device does not store, and the creation checks use it as their
// test for that.
uint32_t BytesPerPixel(uint32_t format) {
  switch (format) {
    case fmt::kA8:
      return 1;
    case fmt::kR5G6B5:
    case fmt::kD16:
    case fmt::kR16F:
      return 2;
    case fmt::kR8G8B8:
      return 3;
    case fmt::kA8R8G8B8:
    case fmt::kX8R8G8B8:
    case fmt::kD32:
    case fmt::kD24S8:
    case fmt::kD24X8:
    case fmt::kR32F:
      return 4;
    case fmt::kA16B16G16R16F:
      return 8;
    case fmt::kA32B32G32R32F:
      return 16;
    default:
      return 0;
  }
}

bool IsDepthFormat(uint32_t format) {
  return format == fmt::kD16 || format == fmt::kD32 || format == fmt::kD24S8 ||
         format == fmt::kD24X8;
}

// Depth testing depends on how the device was created, so it is settled before the table is
// searched. A state absent from the table reads as 0.
uint32_t DefaultRenderState(uint32_t state, bool autoDepth) {
  if (state == rs::kZEnable && !autoDepth) return zb::kFalse;
  for (const RenderStateDefault& d : kRenderStateDefaults) {
    if (d.state == state) return d.value;
  }
  return 0;
}

// The accepted numbers have gaps between them, so one range check from lowest to highest would let
// invalid types through.
bool ValidStageState(uint32_t type) {
  return (type >= tss::kColorOp && type <= tss::kTexCoordIndex) || (type >= 22 && type <= 24) ||
         (type >= tss::kColorArg0 && type <= tss::kResultArg) || type == tss::kConstant;
}

bool ValidSampler(uint32_t stage) {
  return stage < kSamplerStageCount ||
         (stage >= kFirstSpecialSampler && stage <= kLastSpecialSampler);
}

struct Buffer {
  std::vector<uint8_t> bytes;
  uint32_t usage = 0;
  uint32_t format = 0;  // FVF or index format
  // A count, not a flag: a buffer may be locked again while locked, and each lock needs its own
  // unlock.
  int locks = 0;
};

struct Surface {
  SurfaceDesc desc;
  // Bytes from one row to the next, with no padding: width times the bytes per pixel.
  uint32_t pitch = 0;
  std::vector<uint8_t> bytes;
  uint32_t owner = 0;  // texture id for a texture level, else 0
  // Unlike a buffer, a surface takes one lock at a time.
  bool locked = false;
};

struct Texture {
  uint32_t format = 0;
  uint32_t usage = 0;
  // Index 0 is the largest level. The ids lead into the device's surface map, where the pixels
  // are.
  std::vector<uint32_t> levels;  // surface ids
};

// The device proper. Its state goes from kOk to kLost through ForceDeviceLoss, to kNotReset
// through TestCooperativeLevel, and back to kOk through Reset. Handles are looked up on use, so
// one that was released, or belongs to another device, is refused without touching memory.
class NullDevice final : public IDevice {
 public:
  NullDevice(std::shared_ptr<const NullAnswers> answers, const PresentParameters& p)
      : answers_(std::move(answers)), parameters_(p) {
    // Runs in the body because it reads both the answers and the parameters, which must be set
    // first.
    MakeDefaultTargets();
  }

  VertexBufferHandle CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvfCode,
                                        uint32_t) override {
    if (!Usable() || length == 0) return {};
    const VertexBufferHandle h{NextId()};
    // The contents start as zeros, and the vector is not resized later, so a locked pointer holds
    // until the buffer is dropped.
    vertexBuffers_[h.id] = {std::vector<uint8_t>(length), usage, fvfCode, 0};
    return (h);
  }

  IndexBufferHandle CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format,
                                      uint32_t) override {
    if (!Usable() || length == 0) return {};
    if (format != fmt::kIndex16 && format != fmt::kIndex32) return {};
    const IndexBufferHandle h{NextId()};
    indexBuffers_[h.id] = {std::vector<uint8_t>(length), usage, format, 0};
    return (h);
  }

  TextureHandle CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                              uint32_t format, uint32_t poolKind) override {
    if (!Usable() || width == 0 || height == 0 || BytesPerPixel(format) == 0 ||
        width > answers_->caps.maxTextureWidth || height > answers_->caps.maxTextureHeight ||
        answers_->unsupportedFormats.count(format) != 0) {
      return {};
    }
    if ((usage & usage::kRenderTarget) && poolKind != pool::kDefault) return {};
    // Counts the levels down to 1 x 1, halving each side but never below 1: 8 x 2 goes to 4 x 1, 2
    // x 1 and 1 x 1, which makes 4 levels.
    uint32_t full = 1;
    for (uint32_t w = width, h = height; w > 1 || h > 1;
         w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) {
      ++full;
    }
    // Zero asks for the full chain, and a request for more levels than exist is cut to it.
    const uint32_t count = levels == 0 ? full : std::min(levels, full);
    const TextureHandle h{NextId()};
    Texture& t = textures_[h.id];
    t.format = format;
    t.usage = usage;
    for (uint32_t i = 0; i < count; ++i) {
      // The shift alone would reach 0 on the shorter side: level 2 of an 8 x 2 texture is 2 x 1,
      // since 2 >> 2 is 0.
      t.levels.push_back(
          AddSurface(std::max(width >> i, 1u), std::max(height >> i, 1u), format, usage, 0, h.id));
    }
    return (h);
  }

  SurfaceHandle CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                   uint32_t multiSampleType, uint32_t, bool) override {
    if (!Usable() || width == 0 || height == 0 || BytesPerPixel(format) == 0 ||
        IsDepthFormat(format) || !SamplesSupported(multiSampleType)) {
      return {};
    }
    return (
        SurfaceHandle{AddSurface(width, height, format, usage::kRenderTarget, multiSampleType, 0)});
  }

  SurfaceHandle CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                          uint32_t multiSampleType, uint32_t, bool) override {
    if (!Usable() || width == 0 || height == 0 || !IsDepthFormat(format) ||
        !SamplesSupported(multiSampleType)) {
      return {};
    }
    return (
        SurfaceHandle{AddSurface(width, height, format, usage::kDepthStencil, multiSampleType, 0)});
  }

  VertexDeclarationHandle CreateVertexDeclaration(const VertexElement* elements) override {
    // Elements are counted up to the one whose stream is 0xFF, or 64 at most, which bounds the
    // walk if that end mark is absent. Only an empty list is refused; the elements themselves are
    // not kept.
    size_t count = 0;
    for (const VertexElement* e = elements; e && e->stream != 0xFF && count < 64; ++e) ++count;
    if (!Usable() || !elements || count == 0) return {};
    const VertexDeclarationHandle h{NextId()};
    declarations_.insert(h.id);
    return (h);
  }

  // The bytecode is neither parsed nor stored. The id is all that SetVertexShader needs to
  // recognise the shader.
  VertexShaderHandle CreateVertexShader(const void* code, size_t size) override {
    if (!Usable() || !code || size == 0) return {};
    const VertexShaderHandle h{NextId()};
    vertexShaders_.insert(h.id);
    return (h);
  }

  PixelShaderHandle CreatePixelShader(const void* code, size_t size) override {
    if (!Usable() || !code || size == 0) return {};
    const PixelShaderHandle h{NextId()};
    pixelShaders_.insert(h.id);
    return (h);
  }

  // Releasing a bound resource also unbinds it, so a later draw fails its check instead of
  // counting on a buffer that is gone. No state check is needed: after a loss the maps are empty
  // and the erase finds nothing.
  void Release(VertexBufferHandle h) override {
    vertexBuffers_.erase(h.id);
    if (stream_ == h) stream_ = {};
  }
  void Release(IndexBufferHandle h) override {
    indexBuffers_.erase(h.id);
    if (indices_ == h) indices_ = {};
  }
  void Release(TextureHandle h) override {
    const auto it = textures_.find(h.id);
    if (it == textures_.end()) return;
    // The levels go through DropSurface, which also unbinds any of them in use as a render target
    // or depth surface. It leaves the texture map alone, so the iterator stays valid until the
    // erase below.
    for (const uint32_t level : it->second.levels) DropSurface(level);
    textures_.erase(it);
    for (auto& t : stageTextures_) {
      if (t == h) t = {};
    }
  }
  void Release(SurfaceHandle h) override {
    const auto it = surfaces_.find(h.id);
    // Texture levels and the device's own surfaces are not the caller's to release.
    if (it == surfaces_.end() || it->second.owner != 0 || h == backBuffer_ || h == autoDepth_) {
      return;
    }
    DropSurface(h.id);
  }
  void Release(VertexDeclarationHandle h) override {
    declarations_.erase(h.id);
    if (declaration_ == h) declaration_ = {};
  }
  void Release(VertexShaderHandle h) override {
    vertexShaders_.erase(h.id);
    if (vertexShader_ == h) vertexShader_ = {};
  }
  void Release(PixelShaderHandle h) override {
    pixelShaders_.erase(h.id);
    if (pixelShader_ == h) pixelShader_ = {};
  }

  void* LockVertexBuffer(VertexBufferHandle h, uint32_t offset, uint32_t size, uint32_t) override {
    return LockBuffer(vertexBuffers_, h.id, offset, size);
  }
  bool UnlockVertexBuffer(VertexBufferHandle h) override {
    return UnlockBuffer(vertexBuffers_, h.id);
  }
  void* LockIndexBuffer(IndexBufferHandle h, uint32_t offset, uint32_t size, uint32_t) override {
    return LockBuffer(indexBuffers_, h.id, offset, size);
  }
  bool UnlockIndexBuffer(IndexBufferHandle h) override { return UnlockBuffer(indexBuffers_, h.id); }

  // Gives a pointer straight into the level's storage, with the pitch of the full row even for a
  // partial rect. For a 64-wide four-byte format, a rect starting at left 4, top 2 begins at byte
  // 2 * 256 + 4 * 4 = 528. A rect that is empty or leaves the level is refused.
  bool LockTexture(TextureHandle h, uint32_t level, const Rect* rect, uint32_t,
                   LockedRect& out) override {
    Surface* s = Level(h, level);
    if (!Usable() || !s || s->locked || s->desc.multiSampleType != 0) return false;
    Rect whole{0, 0, static_cast<int32_t>(s->desc.width), static_cast<int32_t>(s->desc.height)};
    const Rect r = rect ? *rect : whole;
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
        r.right > whole.right || r.bottom > whole.bottom) {
      return false;
    }
    const uint32_t bpp = BytesPerPixel(s->desc.format);
    // Set only after every check has passed, so a refused lock does not leave the level locked.
    s->locked = true;
    out.pitch = static_cast<int32_t>(s->pitch);
    out.bits =
        s->bytes.data() + static_cast<size_t>(r.top) * s->pitch + static_cast<size_t>(r.left) * bpp;
    return true;
  }
  bool UnlockTexture(TextureHandle h, uint32_t level) override {
    Surface* s = Level(h, level);
    if (!Usable() || !s || !s->locked) return false;
    s->locked = false;
    return true;
  }
  uint32_t GetLevelCount(TextureHandle h) override {
    const auto it = textures_.find(h.id);
    return it == textures_.end() ? 0 : static_cast<uint32_t>(it->second.levels.size());
  }

  // The handle names the level's own storage, not a copy. It dies with the texture, and releasing
  // it alone does nothing.
  SurfaceHandle GetSurfaceLevel(TextureHandle h, uint32_t level) override {
    const auto it = textures_.find(h.id);
    if (!Usable() || it == textures_.end() || level >= it->second.levels.size()) {
      return {};
    }
    return SurfaceHandle{it->second.levels[level]};
  }
  SurfaceHandle GetBackBuffer() override { return Usable() ? backBuffer_ : SurfaceHandle{}; }
  bool GetSurfaceDesc(SurfaceHandle h, SurfaceDesc& out) override {
    const Surface* s = Find(h);
    if (!Usable() || !s) return false;
    out = s->desc;
    return true;
  }
  // Reads single-sampled 32-bit colour surfaces only. The caller's pitch may be wider than a row,
  // so rows are copied one by one and the bytes between them are left untouched.
  bool ReadRenderTarget(SurfaceHandle h, void* bytes, int32_t pitch) override {
    const Surface* s = Find(h);
    if (!Usable() || !s || !bytes || s->desc.multiSampleType != 0 ||
        (s->desc.format != fmt::kA8R8G8B8 && s->desc.format != fmt::kX8R8G8B8) ||
        pitch < static_cast<int32_t>(s->desc.width * 4)) {
      return false;
    }
    for (uint32_t y = 0; y < s->desc.height; ++y) {
      std::memcpy(static_cast<uint8_t*>(bytes) + static_cast<size_t>(y) * pitch,
                  s->bytes.data() + static_cast<size_t>(y) * s->pitch, s->desc.width * 4);
    }
    return true;
  }
  // Copies between surfaces with nearest-texel scaling. Both rects are clipped first, and the
  // scale comes from the clipped sizes; if either ends up empty the call fails.
  bool StretchRect(SurfaceHandle source, const Rect* sourceRect, SurfaceHandle dest,
                   const Rect* destRect, uint32_t) override {
    const Surface* from = Find(source);
    Surface* to = Find(dest);
    // As Direct3D does, the two 32-bit colour formats convert into each other: a
    // target without alpha reads as opaque. Depth copies into a surface of its format.
    const auto colour32 = [](uint32_t f) { return f == fmt::kA8R8G8B8 || f == fmt::kX8R8G8B8; };
    if (!Usable() || !from || !to ||
        (from->desc.format != to->desc.format &&
         !(colour32(from->desc.format) && colour32(to->desc.format)))) {
      return false;
    }
    // The fourth byte of a source without alpha may hold anything, so the copy overwrites it with
    // 0xFF. In the other direction the byte is copied as it is.
    const bool opaque = from->desc.format == fmt::kX8R8G8B8 && to->desc.format == fmt::kA8R8G8B8;
    const Rect fr = Clipped(sourceRect, *from);
    const Rect tr = Clipped(destRect, *to);
    if (fr.right <= fr.left || fr.bottom <= fr.top || tr.right <= tr.left || tr.bottom <= tr.top) {
      return false;
    }
    // Nearest texel: the filter only changes how a real device scales.
    const uint32_t bpp = BytesPerPixel(from->desc.format);
    const int32_t fw = fr.right - fr.left, fh = fr.bottom - fr.top;
    const int32_t tw = tr.right - tr.left, th = tr.bottom - tr.top;
    for (int32_t y = 0; y < th; ++y) {
      // Multiplying in 64 bits keeps large sizes from overflowing. As y stays below th, the result
      // stays inside the source rect: 2 rows stretched to 4 read rows 0, 0, 1, 1.
      const int32_t sy = fr.top + static_cast<int32_t>(static_cast<int64_t>(y) * fh / th);
      for (int32_t x = 0; x < tw; ++x) {
        const int32_t sx = fr.left + static_cast<int32_t>(static_cast<int64_t>(x) * fw / tw);
        std::memcpy(to->bytes.data() + static_cast<size_t>(tr.top + y) * to->pitch +
                        static_cast<size_t>(tr.left + x) * bpp,
                    from->bytes.data() + static_cast<size_t>(sy) * from->pitch +
                        static_cast<size_t>(sx) * bpp,
                    bpp);
        if (opaque) {
          // Texels are stored blue first, so alpha is the byte at offset 3, the order Clear writes
          // as well.
          to->bytes[static_cast<size_t>(tr.top + y) * to->pitch +
                    static_cast<size_t>(tr.left + x) * bpp + 3] = 0xFF;
        }
      }
    }
    return true;
  }

  // Only a surface made with render-target usage is accepted. Targets other than 0 may be cleared
  // with a null handle.
  bool SetRenderTarget(uint32_t index, SurfaceHandle surface) override {
    if (!Usable() || index >= kRenderTargets) return false;
    const Surface* s = Find(surface);
    if (surface && (!s || !(s->desc.usage & usage::kRenderTarget))) return false;
    if (index == 0 && !s) return false;  // target 0 can never be none
    renderTargets_[index] = surface;
    // Setting target 0 resets the viewport to the whole surface, as Direct3D 9 does, so a caller
    // wanting a smaller one must set it afterwards.
    if (index == 0) viewport_ = {0, 0, s->desc.width, s->desc.height, 0.0f, 1.0f};
    return true;
  }
  SurfaceHandle GetRenderTarget(uint32_t index) override {
    if (!Usable() || index >= kRenderTargets) return {};
    return renderTargets_[index];
  }
  // A null handle is valid here and leaves the device without a depth surface, after which Clear
  // refuses depth and stencil flags.
  bool SetDepthStencilSurface(SurfaceHandle surface) override {
    const Surface* s = Find(surface);
    if (!Usable() || (surface && (!s || !IsDepthFormat(s->desc.format)))) {
      return false;
    }
    depth_ = surface;
    return true;
  }
  SurfaceHandle GetDepthStencilSurface() override { return Usable() ? depth_ : SurfaceHandle{}; }
  bool SetViewport(const Viewport& v) override {
    if (!Usable()) return false;
    // The check sees only the viewport, not the current target, so Clear does its own clipping.
    if (!IsViewportInRange(v)) return false;
    viewport_ = v;
    return true;
  }
  bool GetViewport(Viewport& out) override {
    if (!Usable()) return false;
    out = viewport_;
    return true;
  }

  // Any state number is accepted and remembered, known or not.
  bool SetRenderState(uint32_t state, uint32_t value) override {
    if (!Usable()) return false;
    renderStates_[state] = value;
    return true;
  }
  bool GetRenderState(uint32_t state, uint32_t& value) override {
    if (!Usable()) return false;
    const auto it = renderStates_.find(state);
    // Only states that were set are in the map; the others answer with their default, which for
    // depth testing depends on the automatic depth surface.
    value = it != renderStates_.end()
                ? it->second
                : DefaultRenderState(state, parameters_.enableAutoDepthStencil);
    return true;
  }
  // Checks the sampler and type numbers only; the value is not kept.
  bool SetSamplerState(uint32_t stage, uint32_t type, uint32_t) override {
    return Usable() && ValidSampler(stage) && type >= samp::kAddressU && type <= 13;
  }
  bool SetTextureStageState(uint32_t stage, uint32_t type, uint32_t) override {
    return Usable() && stage < kTextureStageCount && ValidStageState(type);
  }
  bool SetTexture(uint32_t stage, TextureHandle texture) override {
    if (!Usable() || !ValidSampler(stage)) return false;
    if (texture && textures_.count(texture.id) == 0) return false;
    // The special samplers are accepted but not remembered, as the array has no slots for them.
    if (stage < kSamplerStageCount) stageTextures_[stage] = texture;
    return true;
  }
  bool SetTransform(uint32_t, const float* matrix) override { return Usable() && matrix; }

  bool SetStreamSource(uint32_t stream, VertexBufferHandle buffer, uint32_t, uint32_t) override {
    if (!Usable() || stream >= 16) return false;
    if (buffer && vertexBuffers_.count(buffer.id) == 0) return false;
    // Only stream 0 is remembered, because it is the one the draw calls require.
    if (stream == 0) stream_ = buffer;
    return true;
  }
  bool SetIndices(IndexBufferHandle buffer) override {
    if (!Usable() || (buffer && indexBuffers_.count(buffer.id) == 0)) return false;
    indices_ = buffer;
    return true;
  }
  bool SetFVF(uint32_t fvfCode) override {
    if (!Usable()) return false;
    fvf_ = fvfCode;
    // A vertex format code and a declaration are two ways to describe the same input, so setting
    // the code drops the declaration.
    declaration_ = {};
    return true;
  }
  bool SetVertexDeclaration(VertexDeclarationHandle declaration) override {
    if (!Usable()) return false;
    if (declaration && declarations_.count(declaration.id) == 0) return false;
    declaration_ = declaration;
    return true;
  }

  bool SetVertexShader(VertexShaderHandle shader) override {
    if (!Usable() || (shader && vertexShaders_.count(shader.id) == 0)) {
      return false;
    }
    vertexShader_ = shader;
    return true;
  }
  bool SetPixelShader(PixelShaderHandle shader) override {
    if (!Usable() || (shader && pixelShaders_.count(shader.id) == 0)) {
      return false;
    }
    pixelShader_ = shader;
    return true;
  }
  bool SetPixelFog(const PixelFog*) override { return Usable(); }
  bool SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
    // The sum is taken in 64 bits: a start of 0xFFFFFFFF with a count of 1 would wrap to 0 in 32
    // bits and pass.
    return Usable() && data && count > 0 &&
           static_cast<uint64_t>(start) + count <= answers_->caps.maxVertexShaderConst;
  }
  bool SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
    // Shader model 3 has 224 pixel constant registers.
    return Usable() && data && count > 0 && static_cast<uint64_t>(start) + count <= 224;
  }

  // Writes colour only. Depth and stencil flags need a bound depth surface, but its bytes and the
  // given values are not used. A colour target whose texels are not four bytes is accepted and
  // left unchanged.
  bool Clear(uint32_t flags, uint32_t color, float, uint32_t) override {
    if (!Usable() || flags == 0) return false;
    if ((flags & (clear::kZBuffer | clear::kStencil)) && !depth_) return false;
    Surface* target = Find(renderTargets_[0]);
    if ((flags & clear::kTarget) && target && BytesPerPixel(target->desc.format) == 4) {
      // The target's part of the viewport, which may reach past any of its edges.
      const int64_t left = std::max<int64_t>(viewport_.x, 0);
      const int64_t top = std::max<int64_t>(viewport_.y, 0);
      // Widened before adding, so the sum cannot overflow. With x = 10 and a width of 100 on a
      // 64-wide target, columns 10 to 63 are filled; a viewport wholly outside gives an empty
      // range, and the loops do not run.
      const int64_t right =
          std::min<int64_t>(int64_t{viewport_.x} + viewport_.width, target->desc.width);
      const int64_t bottom =
          std::min<int64_t>(int64_t{viewport_.y} + viewport_.height, target->desc.height);
      // Lowest byte first, which is blue, green, red, alpha: 0x80112233 is stored as 33 22 11 80.
      const uint8_t pixel[4] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                                static_cast<uint8_t>(color >> 16),
                                static_cast<uint8_t>(color >> 24)};
      for (int64_t y = top; y < bottom; ++y) {
        for (int64_t x = left; x < right; ++x) {
          std::memcpy(target->bytes.data() + static_cast<size_t>(y) * target->pitch + x * 4, pixel,
                      4);
        }
      }
    }
    return true;
  }
  // Scenes do not nest: a second begin fails until EndScene is called.
  bool BeginScene() override {
    if (!Usable() || inScene_) return false;
    inScene_ = true;
    return true;
  }
  bool EndScene() override {
    if (!Usable() || !inScene_) return false;
    inScene_ = false;
    return true;
  }
  // Reports whether the draw would be allowed: inside a scene, with a known primitive type and a
  // buffer on stream 0. No pixel changes.
  bool DrawPrimitive(uint32_t type, uint32_t, uint32_t) override {
    return Usable() && inScene_ && ValidPrimitive(type) && stream_;
  }
  bool DrawIndexedPrimitive(uint32_t type, int32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t) override {
    return Usable() && inScene_ && ValidPrimitive(type) && stream_ && indices_;
  }
  uint32_t Present() override {
    if (state_ != State::kOk) return kErrDeviceLost;
    return kOk;
  }

  bool GetDeviceCaps(Caps& out) override {
    out = answers_->caps;
    return true;
  }
  // The first call after a loss reports the device lost and moves it on, so the next one reports
  // that it can be reset. A polling caller thus sees both answers in order, and this is the only
  // step that makes Reset possible after a loss.
  uint32_t TestCooperativeLevel() override {
    switch (state_) {
      case State::kOk:
        return kOk;
      case State::kLost:
        state_ = State::kNotReset;
        return kErrDeviceLost;
      case State::kNotReset:
        return kErrDeviceNotReset;
    }
    return kOk;
  }

  // Every resource goes at once, the back buffer included, so old handles stay invalid even after
  // a successful Reset.
  void ForceDeviceLoss() override {
    DropEverything();
    state_ = State::kLost;
  }
  // Refused until TestCooperativeLevel has been called after the loss. On a working device it
  // succeeds too, and there as well it drops every resource and all render states, so the caller
  // must create them again.
  bool Reset() override {
    if (state_ == State::kLost) return false;
    DropEverything();
    MakeDefaultTargets();
    state_ = State::kOk;
    return true;
  }

 private:
  enum class State { kOk, kLost, kNotReset };

  bool Usable() const { return state_ == State::kOk; }

  // Bit n of the mask stands for n samples, so 4 samples test bit 4. Zero, meaning no
  // multisampling, always passes, and the limit of 32 comes first because a wider shift is
  // undefined.
  bool SamplesSupported(uint32_t samples) const {
    return samples == 0 || (samples < 32 && (answers_->multiSampleCounts & (1u << samples)));
  }

  static bool ValidPrimitive(uint32_t type) {
    return type >= prim::kPointList && type <= prim::kTriangleFan;
  }

  // Adds a zero-filled surface and returns its id. Callers must check the format beforehand, since
  // an unknown one has a pitch of 0 and gets no storage.
  uint32_t AddSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t usage,
                      uint32_t samples, uint32_t owner) {
    const uint32_t id = NextId();
    Surface& s = surfaces_[id];
    s.desc = {format, usage, width, height, samples};
    s.pitch = width * BytesPerPixel(format);
    // Widened before the multiplication, so that a large surface does not wrap in 32 bits.
    s.bytes.assign(static_cast<size_t>(s.pitch) * height, 0);
    s.owner = owner;
    return id;
  }

  // The one way to remove a single surface: it clears each binding to it, so no target or depth
  // slot names a surface that is gone. The viewport stays as it was, even when target 0 falls back
  // to the back buffer.
  void DropSurface(uint32_t id) {
    surfaces_.erase(id);
    for (auto& t : renderTargets_) {
      if (t.id == id) t = {};
    }
    if (depth_.id == id) depth_ = {};
    // Direct3D keeps target 0 set; falling back to the back buffer keeps that true.
    if (!renderTargets_[0]) renderTargets_[0] = backBuffer_;
  }

  // The pointer stays valid while other surfaces are added, since map entries do not move, but not
  // once this surface is dropped.
  Surface* Find(SurfaceHandle h) {
    const auto it = surfaces_.find(h.id);
    return it == surfaces_.end() ? nullptr : &it->second;
  }

  Surface* Level(TextureHandle h, uint32_t level) {
    const auto it = textures_.find(h.id);
    if (it == textures_.end() || level >= it->second.levels.size()) return nullptr;
    return Find(SurfaceHandle{it->second.levels[level]});
  }

  // No rect means the whole surface. One that lies outside comes back inverted, as 70 to 80 on a
  // 64-wide surface becomes 70 to 64, so the caller must test for an empty result.
  static Rect Clipped(const Rect* r, const Surface& s) {
    const Rect whole{0, 0, static_cast<int32_t>(s.desc.width), static_cast<int32_t>(s.desc.height)};
    if (!r) return whole;
    return {std::max(r->left, 0), std::max(r->top, 0), std::min(r->right, whole.right),
            std::min(r->bottom, whole.bottom)};
  }

  void* LockBuffer(std::map<uint32_t, Buffer>& buffers, uint32_t id, uint32_t offset,
                   uint32_t size) {
    const auto it = buffers.find(id);
    if (!Usable() || it == buffers.end()) return nullptr;
    std::vector<uint8_t>& bytes = it->second.bytes;
    // Comparing against the space left avoids adding offset and size, which could wrap; the first
    // test keeps the subtraction from going below zero. A size of 0 asks for everything from the
    // offset on.
    if (offset > bytes.size() || (size != 0 && size > bytes.size() - offset)) return nullptr;
    ++it->second.locks;
    return bytes.data() + offset;
  }

  bool UnlockBuffer(std::map<uint32_t, Buffer>& buffers, uint32_t id) {
    const auto it = buffers.find(id);
    // An unlock without a matching lock fails, which keeps the count from going below zero.
    if (!Usable() || it == buffers.end() || it->second.locks == 0) return false;
    --it->second.locks;
    return true;
  }

  // Builds the surfaces the device itself owns, for the constructor and for Reset. A zero size
  // takes the answers' default, each side on its own, and an unknown format becomes X8R8G8B8.
  void MakeDefaultTargets() {
    const uint32_t width =
        parameters_.backBufferWidth ? parameters_.backBufferWidth : answers_->backBufferWidth;
    const uint32_t height =
        parameters_.backBufferHeight ? parameters_.backBufferHeight : answers_->backBufferHeight;
    const uint32_t format = parameters_.backBufferFormat == fmt::kUnknown
                                ? fmt::kX8R8G8B8
                                : parameters_.backBufferFormat;
    backBuffer_ = SurfaceHandle{
        AddSurface(width, height, format, usage::kRenderTarget, parameters_.multiSampleType, 0)};
    renderTargets_[0] = backBuffer_;
    if (parameters_.enableAutoDepthStencil) {
      autoDepth_ = SurfaceHandle{AddSurface(width, height, parameters_.autoDepthStencilFormat,
                                            usage::kDepthStencil, parameters_.multiSampleType, 0)};
      depth_ = autoDepth_;
    }
    viewport_ = {0, 0, width, height, 0.0f, 1.0f};
  }

  // Forgets all resources and bindings but keeps the parameters, so that Reset can rebuild from
  // them. The state and viewport are left to the callers. Bindings are cleared directly, because
  // DropSurface would put the back buffer back on target 0.
  void DropEverything() {
    vertexBuffers_.clear();
    indexBuffers_.clear();
    textures_.clear();
    surfaces_.clear();
    declarations_.clear();
    vertexShaders_.clear();
    pixelShaders_.clear();
    renderStates_.clear();
    renderTargets_ = {};
    stageTextures_ = {};
    backBuffer_ = autoDepth_ = depth_ = {};
    stream_ = {};
    indices_ = {};
    declaration_ = {};
    fvf_ = 0;
    vertexShader_ = {};
    pixelShader_ = {};
    inScene_ = false;
  }

  // Shared with the adapter and read at each call, not copied.
  std::shared_ptr<const NullAnswers> answers_;
  PresentParameters parameters_;
  State state_ = State::kOk;

  std::map<uint32_t, Buffer> vertexBuffers_;
  std::map<uint32_t, Buffer> indexBuffers_;
  std::map<uint32_t, Texture> textures_;
  std::map<uint32_t, Surface> surfaces_;
  std::set<uint32_t> declarations_;
  std::set<uint32_t> vertexShaders_;
  std::set<uint32_t> pixelShaders_;

  std::map<uint32_t, uint32_t> renderStates_;
  std::array<SurfaceHandle, kRenderTargets> renderTargets_{};
  std::array<TextureHandle, kSamplerStageCount> stageTextures_{};
  SurfaceHandle backBuffer_;
  // Kept apart from depth_, so Release still refuses this surface while another one is bound.
  SurfaceHandle autoDepth_;
  SurfaceHandle depth_;
  Viewport viewport_;
  VertexBufferHandle stream_;
  IndexBufferHandle indices_;
  VertexDeclarationHandle declaration_;
  uint32_t fvf_ = 0;
  VertexShaderHandle vertexShader_;
  PixelShaderHandle pixelShader_;
  bool inScene_ = false;
};

// Answers capability questions from the same NullAnswers that it hands to its devices, so a format
// or sample count refused here is refused there too.
class NullAdapter final : public IAdapter {
 public:
  explicit NullAdapter(std::shared_ptr<const NullAnswers> answers) : answers_(std::move(answers)) {}

  bool GetDeviceCaps(Caps& out) override {
    out = answers_->caps;
    return true;
  }
  // The adapter format and the resource type play no part: a format counts as supported when it
  // has a known size and is not listed as unsupported.
  bool CheckDeviceFormat(uint32_t, ResourceType, uint32_t format) override {
    return BytesPerPixel(format) != 0 && answers_->unsupportedFormats.count(format) == 0;
  }
  bool CheckDeviceMultiSampleType(uint32_t, uint32_t multiSampleType) override {
    return multiSampleType == 0 ||
           (multiSampleType < 32 && (answers_->multiSampleCounts & (1u << multiSampleType)));
  }
  std::unique_ptr<IDevice> CreateDevice(const PresentParameters& p, uint32_t) override {
    // Checked before construction, because the device's constructor makes its multisampled targets
    // and has no way to report a refusal.
    if (!CheckDeviceMultiSampleType(fmt::kX8R8G8B8, p.multiSampleType)) return nullptr;
    return std::make_unique<NullDevice>(answers_, p);
  }
  std::string Name() const override { return "null"; }

 private:
  std::shared_ptr<const NullAnswers> answers_;
};

}  // namespace

// Defaults for a shader model 3 adapter. The texture limits are enforced by CreateTexture and the
// constant count by SetVertexShaderConstantF, so changing them changes which calls succeed.
NullAnswers::NullAnswers() {
  caps.devCaps = devcaps::kHwTransformAndLight | devcaps::kPureDevice;
  caps.vertexShaderVersion = VertexShaderVersion(3, 0);
  caps.pixelShaderVersion = PixelShaderVersion(3, 0);
  caps.textureFilterCaps = filtercaps::kMinPoint | filtercaps::kMinLinear |
                           filtercaps::kMinAnisotropic | filtercaps::kMipPoint |
                           filtercaps::kMipLinear | filtercaps::kMagPoint | filtercaps::kMagLinear |
                           filtercaps::kMagAnisotropic;
  caps.maxAnisotropy = 16;
  caps.maxTextureWidth = 8192;
  caps.maxTextureHeight = 8192;
  caps.maxSimultaneousTextures = 8;
  caps.maxVertexShaderConst = 256;
  // One bit for each sample count offered: 2, 4, 8 and 16.
  multiSampleCounts = (1u << 2) | (1u << 4) | (1u << 8) | (1u << 16);
}

std::unique_ptr<IAdapter> CreateNullAdapter(std::shared_ptr<const NullAnswers> answers) {
  return std::make_unique<NullAdapter>(std::move(answers));
}

// Makes a device without going through an adapter, so the sample count in the parameters is taken
// as given.
std::unique_ptr<IDevice> CreateNullDevice(std::shared_ptr<const NullAnswers> answers,
                                          const PresentParameters& parameters) {
  return std::make_unique<NullDevice>(std::move(answers), parameters);
}

}  // namespace platform::gpu
