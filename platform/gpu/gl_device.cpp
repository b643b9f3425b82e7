#include "platform/gpu/gl_device.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/debug_output.h"
#include "platform/end_signal.h"
#include "platform/gpu/device.h"
#include "platform/gpu/ffp_program.h"
#include "platform/gpu/fog_sum.h"
#include "platform/gpu/gl_adapter.h"
#include "platform/gpu/gl_context.h"
#include "platform/gpu/gl_formats.h"
#include "platform/gpu/gl_programs.h"
#include "platform/gpu/gl_resources.h"
#include "platform/gpu/gl_state_cache.h"
#include "platform/gpu/glsl_rewrite.h"
#include "platform/gpu/mip_levels.h"
#include "platform/shader/shader_compiler.h"
#include "platform/window/window.h"

namespace platform::gpu::gl {
namespace {

constexpr uint32_t kStages = kSamplerStageCount;
static_assert(kTextureStageCount == static_cast<uint32_t>(kFfpStageCount));
constexpr uint32_t kStageStateCount = 33;
constexpr GLuint kUploadUnit = 16;  // texture unit for uploads, never sampled
constexpr uint32_t kMaxTextureSide = 16384;

std::atomic<uint32_t> g_nextId{1};
uint32_t NextId() {
  return g_nextId.fetch_add(1);
}

// The constant registers [first, end) written since the last upload.
struct WrittenRegisters {
  uint32_t first = kConstRegisters;
  uint32_t end = 0;
  void Add(uint32_t from, uint32_t to) {
    first = std::min(first, from);
    end = std::max(end, to);
  }
  void All() { Add(0, kConstRegisters); }
};

class GlDevice final : public IDevice {
 public:
  explicit GlDevice(const PresentParameters& parameters) : parameters_(parameters) {}
  ~GlDevice() override { Teardown(); }

  bool Init() {
    context_ = GlContext::Create(parameters_.window);
    if (context_ == nullptr) return false;
    clearTextures_ = epoxy_has_gl_extension("GL_ARB_clear_texture");
    {
      AdapterInfo& info = Info();
      std::lock_guard<std::mutex> hold(info.lock);
      if (!info.glWorks) LearnFromCurrentContext(info, context_->Kind());
    }
    uint32_t width = parameters_.backBufferWidth;
    uint32_t height = parameters_.backBufferHeight;
    if (width == 0 || height == 0) {
      int32_t w = 0, h = 0;
      if (!GetClientSize(parameters_.window, w, h) && !context_->GetDrawableSize(w, h)) {
        w = h = 0;
      }
      if (width == 0) width = static_cast<uint32_t>(std::max(w, 0));
      if (height == 0) height = static_cast<uint32_t>(std::max(h, 0));
    }
    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide) {
      // Each device asked for meets it again (one per vertex processing tried).
      DebugOutputOnce("OpenGL device: back-buffer size", "OpenGL device: no back-buffer size");
      return false;
    }
    backWidth_ = width;
    backHeight_ = height;
    if (!CreateDeviceObjects()) return false;
    const uint32_t interval = parameters_.presentationInterval;
    context_->SetSwapInterval(interval == present::kIntervalImmediate ? 0 : 1);
    return true;
  }

  // --- resources -------------------------------------------------------------

  VertexBufferHandle CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t code,
                                        uint32_t) override {
    Touch();
    Buffer buffer;
    if (!MakeBuffer(length, usage, code, buffer)) return {};
    const uint32_t id = NextId();
    vertexBuffers_.emplace(id, std::move(buffer));
    return {id};
  }

  IndexBufferHandle CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format,
                                      uint32_t) override {
    Touch();
    if (format != fmt::kIndex16 && format != fmt::kIndex32) return {};
    Buffer buffer;
    if (!MakeBuffer(length, usage, format, buffer)) return {};
    const uint32_t id = NextId();
    indexBuffers_.emplace(id, std::move(buffer));
    return {id};
  }

  TextureHandle CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                              uint32_t format, uint32_t pool) override {
    Touch();
    // Nor is one made once the game is ending: clearing a large one's levels takes
    // as long as filling them.
    if (Ending() || !Enter()) return {};
    FormatInfo info;
    if (!LookupFormat(format, info)) return {};
    // A depth texture: one level of a depth format, for depth copies and the shaders.
    const bool depth = (usage & usage::kDepthStencil) != 0;
    if (info.depth != depth ||
        (depth && (levels > 1 || pool != pool::kDefault || (usage & usage::kRenderTarget) != 0))) {
      return {};
    }
    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide) {
      return {};
    }
    // Sampled, it gives its depth in every channel.
    if (depth) info.swizzle = {GL_RED, GL_RED, GL_RED, GL_RED};
    if ((usage & usage::kRenderTarget) != 0 && (!info.renderable || pool != pool::kDefault)) {
      return {};
    }
    // Mesa keeps GL_RGBA8 red first and converts each texel of a GL_BGRA upload on the
    // CPU (4x a copy for 800 x 600 on llvmpipe); the bytes go in as they are and the
    // sampler swaps red and blue back. Render targets stay blue first: blits and
    // drawing cannot swap.
    if (format == fmt::kA8R8G8B8 && (usage & usage::kRenderTarget) == 0) {
      info.format = GL_RGBA;
      info.swizzle = {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA};
    }
    uint32_t chain = 1;
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1) ++chain;
    const bool autoGen = (usage & usage::kAutoGenMipMap) != 0;
    const uint32_t glLevels = (levels == 0 || autoGen) ? chain : std::min(levels, chain);
    Texture texture;
    texture.usage = usage;
    texture.format = format;
    texture.pool = pool;
    texture.info = info;
    texture.reportedLevels = autoGen ? 1 : glLevels;
    glGenTextures(1, &texture.name);
    glActiveTexture(GL_TEXTURE0 + kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Textures start as zeros. Cleared in place, no level passes through a buffer of
    // zeros of its size here (each first touch of its pages costs, 16 MiB for a
    // shadow map) nor is copied from one.
    std::vector<uint8_t> zeros;
    if (!clearTextures_) zeros.assign(static_cast<size_t>(width) * height * info.bytes, 0);
    for (uint32_t level = 0; level < glLevels; ++level) {
      TextureLevel entry;
      entry.width = std::max(width >> level, 1u);
      entry.height = std::max(height >> level, 1u);
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(info.internal),
                   static_cast<GLsizei>(entry.width), static_cast<GLsizei>(entry.height), 0,
                   info.format, info.type, clearTextures_ ? nullptr : zeros.data());
      if (clearTextures_) {
        glClearTexImage(texture.name, static_cast<GLint>(level), info.format, info.type, nullptr);
      }
      texture.levels.push_back(std::move(entry));
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(glLevels - 1));
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, info.swizzle.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &texture.name);
      return {};
    }
    const uint32_t id = NextId();
    textures_.emplace(id, std::move(texture));
    return {id};
  }

  SurfaceHandle CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                   uint32_t multiSampleType, uint32_t, bool) override {
    Touch();
    FormatInfo info;
    if (!LookupFormat(format, info) || !info.renderable) return {};
    return MakeRenderbuffer(width, height, format, info, multiSampleType, false, true);
  }

  SurfaceHandle CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                          uint32_t multiSampleType, uint32_t, bool) override {
    Touch();
    FormatInfo info;
    if (!LookupFormat(format, info) || !info.depth) return {};
    return MakeRenderbuffer(width, height, format, info, multiSampleType, true, true);
  }

  VertexDeclarationHandle CreateVertexDeclaration(const VertexElement* elements) override {
    Touch();
    if (!Enter() || elements == nullptr) return {};
    std::vector<VertexElement> list;
    for (size_t i = 0; elements[i].stream != 0xFF; ++i) {
      AttribFormat format;
      if (i >= 64 || !AttribFormatOf(elements[i].type, format)) return {};
      list.push_back(elements[i]);
    }
    const uint32_t id = NextId();
    declarations_.emplace(id, std::move(list));
    return {id};
  }

  VertexShaderHandle CreateVertexShader(const void* code, size_t size) override {
    Touch();
    return {MakeShader(code, size, ShaderStage::kVertex, vertexShaders_)};
  }

  PixelShaderHandle CreatePixelShader(const void* code, size_t size) override {
    Touch();
    return {MakeShader(code, size, ShaderStage::kPixel, pixelShaders_)};
  }

  void Release(VertexBufferHandle handle) override {
    Touch();
    auto it = vertexBuffers_.find(handle.id);
    if (it == vertexBuffers_.end()) return;
    if (Enter()) DeleteBuffer(it->second.name);
    if (stream_.buffer == handle.id) stream_ = {};
    vertexBuffers_.erase(it);
  }

  void Release(IndexBufferHandle handle) override {
    Touch();
    auto it = indexBuffers_.find(handle.id);
    if (it == indexBuffers_.end()) return;
    if (Enter()) DeleteBuffer(it->second.name);
    if (indices_ == &it->second) indices_ = nullptr;
    indexBuffers_.erase(it);
  }

  void Release(TextureHandle handle) override {
    Touch();
    auto it = textures_.find(handle.id);
    if (it == textures_.end()) return;
    for (TextureLevel& level : it->second.levels) {
      if (level.surface) DropSurface(level.surface.id);
    }
    if (Enter()) {
      glDeleteTextures(1, &it->second.name);
      cache_.ForgetTexture(it->second.name);
    }
    for (uint32_t& stage : stageTextures_) {
      if (stage == handle.id) stage = 0;
    }
    textures_.erase(it);
  }

  void Release(SurfaceHandle handle) override {
    Touch();
    auto it = surfaces_.find(handle.id);
    if (it == surfaces_.end() || !it->second.owned) return;
    DropSurface(handle.id);
  }

  void Release(VertexDeclarationHandle handle) override {
    Touch();
    if (declarations_.erase(handle.id) != 0 && declaration_ == handle.id) declaration_ = 0;
  }

  void Release(VertexShaderHandle handle) override {
    Touch();
    ReleaseShader(handle.id, vertexShaders_, vertexShader_);
  }

  void Release(PixelShaderHandle handle) override {
    Touch();
    ReleaseShader(handle.id, pixelShaders_, pixelShader_);
  }

  void* LockVertexBuffer(VertexBufferHandle handle, uint32_t offset, uint32_t size,
                         uint32_t flags) override {
    Touch();
    return LockBuffer(vertexBuffers_, handle.id, offset, size, flags);
  }
  bool UnlockVertexBuffer(VertexBufferHandle handle) override {
    Touch();
    return UnlockBuffer(vertexBuffers_, handle.id);
  }
  void* LockIndexBuffer(IndexBufferHandle handle, uint32_t offset, uint32_t size,
                        uint32_t flags) override {
    Touch();
    return LockBuffer(indexBuffers_, handle.id, offset, size, flags);
  }
  bool UnlockIndexBuffer(IndexBufferHandle handle) override {
    Touch();
    return UnlockBuffer(indexBuffers_, handle.id);
  }

  bool LockTexture(TextureHandle handle, uint32_t level, const Rect* rect, uint32_t flags,
                   LockedRect& out) override {
    Touch();
    // Once the game is ending no texture is filled: for a large one the zeros of the
    // lock, the copy into it, the upload and the mip levels take seconds the end would
    // wait for.
    if (Ending() || !Enter()) return false;
    auto it = textures_.find(handle.id);
    if (it == textures_.end()) return false;
    Texture& texture = it->second;
    // Render targets and depth textures live on the GPU only (Direct3D refuses to lock
    // them too).
    if ((texture.usage & (usage::kRenderTarget | usage::kDepthStencil)) != 0) return false;
    if (level >= texture.reportedLevels) return false;
    TextureLevel& entry = texture.levels[level];
    if (entry.locked) return false;
    Rect r{0, 0, static_cast<int32_t>(entry.width), static_cast<int32_t>(entry.height)};
    if (rect != nullptr) {
      if (rect->left < 0 || rect->top < 0 || rect->right > r.right || rect->bottom > r.bottom ||
          rect->left >= rect->right || rect->top >= rect->bottom) {
        return false;
      }
      r = *rect;
    }
    const size_t pitch = static_cast<size_t>(entry.width) * texture.info.bytes;
    if (entry.shadow.empty()) entry.shadow.assign(pitch * entry.height, 0);
    entry.locked = true;
    entry.readOnly = (flags & lock::kReadOnly) != 0;
    entry.rect = r;
    out.pitch = static_cast<int32_t>(pitch);
    out.bits = entry.shadow.data() + static_cast<size_t>(r.top) * pitch +
               static_cast<size_t>(r.left) * texture.info.bytes;
    return true;
  }

  bool UnlockTexture(TextureHandle handle, uint32_t level) override {
    Touch();
    if (!Enter()) return false;
    auto it = textures_.find(handle.id);
    if (it == textures_.end() || level >= it->second.levels.size()) return false;
    Texture& texture = it->second;
    TextureLevel& entry = texture.levels[level];
    if (!entry.locked) return false;
    entry.locked = false;
    if (entry.readOnly) return true;
    // The end came while the texels were written: nothing is uploaded.
    if (Ending()) return false;
    const Rect& r = entry.rect;
    glActiveTexture(GL_TEXTURE0 + kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(entry.width));
    const size_t pitch = static_cast<size_t>(entry.width) * texture.info.bytes;
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, r.right - r.left,
                    r.bottom - r.top, texture.info.format, texture.info.type,
                    entry.shadow.data() + static_cast<size_t>(r.top) * pitch +
                        static_cast<size_t>(r.left) * texture.info.bytes);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const bool made =
        level != 0 || (texture.usage & usage::kAutoGenMipMap) == 0 || MakeMipLevels(texture, r);
    glBindTexture(GL_TEXTURE_2D, 0);
    return glGetError() == GL_NO_ERROR && made;
  }

  // The levels below the first, from its rectangle `changed` down; the texture is bound.
  // False when the game began to end on the way: the levels are left half made.
  static bool MakeMipLevels(Texture& texture, const Rect& changed) {
    const MipTexels kind = MipTexelsOf(texture.format);
    if (kind == MipTexels::kNone) {
      glGenerateMipmap(GL_TEXTURE_2D);
      return true;
    }
    const uint32_t bytes = texture.info.bytes;
    MipRegion region{static_cast<uint32_t>(changed.left), static_cast<uint32_t>(changed.top),
                     static_cast<uint32_t>(changed.right), static_cast<uint32_t>(changed.bottom)};
    for (size_t level = 1; level < texture.levels.size(); ++level) {
      const TextureLevel& above = texture.levels[level - 1];
      TextureLevel& entry = texture.levels[level];
      region = HalvedRegion(region, above.width, above.height);
      if (entry.shadow.empty()) {
        // Made whole the first time: the level held only the zeros it was made with.
        entry.shadow.assign(size_t{entry.width} * entry.height * bytes, 0);
        region = {0, 0, entry.width, entry.height};
      }
      // In bands of about a million texels, each after a look at the end flag: the
      // first level of an 8192 x 8192 texture alone is 16 million.
      const uint32_t band = std::max(1u, (1u << 20) / std::max(1u, region.right - region.left));
      for (uint32_t top = region.top; top < region.bottom; top += band) {
        if (Ending()) {
          glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
          return false;
        }
        MipRegion rows = region;
        rows.top = top;
        rows.bottom = std::min(region.bottom, top + band);
        HalveRegion(kind, bytes, above.shadow.data(), above.width, above.height,
                    entry.shadow.data(), rows);
      }
      glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(entry.width));
      glTexSubImage2D(
          GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(region.left),
          static_cast<GLint>(region.top), static_cast<GLsizei>(region.right - region.left),
          static_cast<GLsizei>(region.bottom - region.top), texture.info.format, texture.info.type,
          entry.shadow.data() + (size_t{region.top} * entry.width + region.left) * bytes);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
  }

  uint32_t GetLevelCount(TextureHandle handle) override {
    auto it = textures_.find(handle.id);
    return it == textures_.end() ? 0 : it->second.reportedLevels;
  }

  SurfaceHandle GetSurfaceLevel(TextureHandle handle, uint32_t level) override {
    if (lost_) return {};
    auto it = textures_.find(handle.id);
    if (it == textures_.end() || level >= it->second.reportedLevels) return {};
    TextureLevel& entry = it->second.levels[level];
    if (!entry.surface) {
      Surface surface;
      surface.texture = handle.id;
      surface.level = level;
      surface.width = entry.width;
      surface.height = entry.height;
      surface.format = it->second.format;
      surface.usage = it->second.usage;
      surface.depth = it->second.info.depth;
      const uint32_t id = NextId();
      surfaces_.emplace(id, surface);
      entry.surface = {id};
    }
    return entry.surface;
  }

  SurfaceHandle GetBackBuffer() override { return lost_ ? SurfaceHandle{} : backBuffer_; }

  bool GetSurfaceDesc(SurfaceHandle handle, SurfaceDesc& out) override {
    auto it = surfaces_.find(handle.id);
    if (lost_ || it == surfaces_.end()) return false;
    out.format = it->second.format;
    out.usage = it->second.usage;
    out.width = it->second.width;
    out.height = it->second.height;
    out.multiSampleType = it->second.samples;
    return true;
  }

  bool ReadRenderTarget(SurfaceHandle handle, void* bytes, int32_t pitch) override {
    Touch();
    if (!Enter() || bytes == nullptr) return false;
    auto it = surfaces_.find(handle.id);
    if (it == surfaces_.end()) return false;
    const Surface& s = it->second;
    if (s.depth || s.samples != 0) return false;
    if (s.format != fmt::kA8R8G8B8 && s.format != fmt::kX8R8G8B8) return false;
    if (pitch < static_cast<int32_t>(s.width * 4)) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    AttachColor(GL_READ_FRAMEBUFFER, s);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const GLenum order = StoredRedFirst(s) ? GL_RGBA : GL_BGRA;
    uint8_t* out = static_cast<uint8_t*>(bytes);
    if (pitch % 4 == 0) {
      glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
      glReadPixels(0, 0, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height), order,
                   GL_UNSIGNED_BYTE, out);
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
      std::vector<uint8_t> row(static_cast<size_t>(s.width) * 4);
      for (uint32_t y = 0; y < s.height; ++y) {
        glReadPixels(0, static_cast<GLint>(y), static_cast<GLsizei>(s.width), 1, order,
                     GL_UNSIGNED_BYTE, row.data());
        std::memcpy(out + static_cast<size_t>(y) * pitch, row.data(), row.size());
      }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFbo_);
    return glGetError() == GL_NO_ERROR;
  }

  bool StretchRect(SurfaceHandle source, const Rect* sourceRect, SurfaceHandle dest,
                   const Rect* destRect, uint32_t filter) override {
    Touch();
    if (!Enter()) return false;
    auto src = surfaces_.find(source.id);
    auto dst = surfaces_.find(dest.id);
    if (src == surfaces_.end() || dst == surfaces_.end()) return false;
    const Surface& s = src->second;
    const Surface& d = dst->second;
    if (s.depth != d.depth || d.samples != 0 || (s.depth && s.format != d.format)) return false;
    if (dest.id == backBuffer_.id) shownIntact_ = false;
    if (StoredRedFirst(s) != StoredRedFirst(d)) return false;  // a blit cannot swap red and blue
    const Rect sr = sourceRect != nullptr ? *sourceRect : WholeRect(s);
    const Rect dr = destRect != nullptr ? *destRect : WholeRect(d);
    if (!InsideSurface(sr, s) || !InsideSurface(dr, d)) return false;
    const bool sameSize =
        sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
    if (s.samples != 0 && !sameSize) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFbo_);
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    if (s.depth) {
      AttachDepth(GL_READ_FRAMEBUFFER, &s);
      AttachDepth(GL_DRAW_FRAMEBUFFER, &d);
      mask = GL_DEPTH_BUFFER_BIT;
    } else {
      AttachColor(GL_READ_FRAMEBUFFER, s);
      AttachColor(GL_DRAW_FRAMEBUFFER, d);
    }
    cache_.SetScissorTest(false);
    // Both are stored top row first, so the rectangles map straight across.
    glBlitFramebuffer(
        sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, mask,
        (filter == texfilter::kLinear && !s.depth && !sameSize) ? GL_LINEAR : GL_NEAREST);
    if (s.depth) {
      AttachDepth(GL_READ_FRAMEBUFFER, nullptr);
      AttachDepth(GL_DRAW_FRAMEBUFFER, nullptr);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
    return glGetError() == GL_NO_ERROR;
  }

  // --- output ------------------------------------------------------------------

  bool SetRenderTarget(uint32_t index, SurfaceHandle surface) override {
    Touch();
    if (lost_) return false;
    if (index != 0) return !surface;  // one colour target
    auto it = surfaces_.find(surface.id);
    if (it == surfaces_.end() || it->second.depth) return false;
    if (it->second.renderbuffer == 0) {
      auto texture = textures_.find(it->second.texture);
      if (texture == textures_.end() || (texture->second.usage & usage::kRenderTarget) == 0) {
        return false;
      }
    }
    renderTarget_ = surface.id;
    viewport_ = Viewport{0, 0, it->second.width, it->second.height, 0.0f, 1.0f};
    return true;
  }

  SurfaceHandle GetRenderTarget(uint32_t index) override {
    return (lost_ || index != 0) ? SurfaceHandle{} : SurfaceHandle{renderTarget_};
  }

  bool SetDepthStencilSurface(SurfaceHandle surface) override {
    Touch();
    if (lost_) return false;
    if (!surface) {
      depthSurface_ = 0;
      return true;
    }
    auto it = surfaces_.find(surface.id);
    if (it == surfaces_.end() || !it->second.depth) return false;
    depthSurface_ = surface.id;
    return true;
  }

  SurfaceHandle GetDepthStencilSurface() override {
    return lost_ ? SurfaceHandle{} : SurfaceHandle{depthSurface_};
  }

  bool SetViewport(const Viewport& viewport) override {
    Touch();
    // GL clips to the framebuffer what reaches past it; within these bounds it takes
    // the rectangle as given.
    if (lost_ || !IsViewportInRange(viewport)) return false;
    viewport_ = viewport;
    return true;
  }

  bool GetViewport(Viewport& out) override {
    if (lost_) return false;
    out = viewport_;
    return true;
  }

  // --- states --------------------------------------------------------------------

  bool SetRenderState(uint32_t state, uint32_t value) override {
    Touch();
    if (lost_ || state >= kRenderStateCount) return false;
    renderStates_[state] = value;
    return true;
  }

  bool GetRenderState(uint32_t state, uint32_t& value) override {
    if (lost_ || state >= kRenderStateCount) return false;
    value = renderStates_[state];
    return true;
  }

  bool SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) override {
    Touch();
    if (lost_ || stage >= kStages || type >= kSamplerStateCount) return false;
    samplerStates_[stage][type] = value;
    return true;
  }

  bool SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override {
    Touch();
    if (lost_ || stage >= static_cast<uint32_t>(kFfpStageCount) || type >= kStageStateCount) {
      return false;
    }
    stageStates_[stage][type] = value;
    return true;
  }

  bool SetTexture(uint32_t stage, TextureHandle texture) override {
    Touch();
    if (lost_ || stage >= kStages) return false;
    if (texture && textures_.count(texture.id) == 0) return false;
    stageTextures_[stage] = texture.id;
    return true;
  }

  bool SetTransform(uint32_t state, const float* matrix) override {
    Touch();
    if (lost_ || matrix == nullptr) return false;
    std::array<float, 16> m;
    std::memcpy(m.data(), matrix, sizeof(m));
    transforms_[state] = m;
    return true;
  }

  // --- input ------------------------------------------------------------------------

  bool SetStreamSource(uint32_t stream, VertexBufferHandle buffer, uint32_t offset,
                       uint32_t stride) override {
    Touch();
    if (lost_ || stream != 0) return false;
    if (buffer && vertexBuffers_.count(buffer.id) == 0) return false;
    stream_ = {buffer.id, offset, stride};
    return true;
  }

  bool SetIndices(IndexBufferHandle buffer) override {
    Touch();
    if (lost_) return false;
    if (!buffer) {
      indices_ = nullptr;
      return true;
    }
    auto it = indexBuffers_.find(buffer.id);
    if (it == indexBuffers_.end()) return false;
    indices_ = &it->second;
    return true;
  }

  bool SetFVF(uint32_t code) override {
    Touch();
    if (lost_) return false;
    fvf_ = code;
    declaration_ = 0;
    return true;
  }

  bool SetVertexDeclaration(VertexDeclarationHandle declaration) override {
    Touch();
    if (lost_) return false;
    if (declaration && declarations_.count(declaration.id) == 0) return false;
    declaration_ = declaration.id;
    if (declaration) fvf_ = 0;
    return true;
  }

  // --- shaders -----------------------------------------------------------------------

  bool SetVertexShader(VertexShaderHandle shader) override {
    Touch();
    if (lost_) return false;
    if (shader && vertexShaders_.count(shader.id) == 0) return false;
    vertexShader_ = shader.id;
    return true;
  }

  bool SetPixelShader(PixelShaderHandle shader) override {
    Touch();
    if (lost_) return false;
    if (shader && pixelShaders_.count(shader.id) == 0) return false;
    pixelShader_ = shader.id;
    return true;
  }

  bool SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
    return SetConstants(vertexConstants_, vertexWritten_, start, data, count);
  }

  bool SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
    return SetConstants(pixelConstants_, pixelWritten_, start, data, count);
  }

  bool SetPixelFog(const PixelFog* fog) override {
    Touch();
    if (lost_) return false;
    pixelFog_.reset();
    if (fog != nullptr) pixelFog_ = *fog;
    return true;
  }

  // --- frame ----------------------------------------------------------------------------

  bool Clear(uint32_t flags, uint32_t color, float z, uint32_t) override {
    Touch();
    if (!Enter()) return false;
    if (!PrepareFramebuffer()) return false;
    GLbitfield mask = 0;
    if (flags & clear::kTarget) {
      cache_.SetColorMask({GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE});
      const std::array<float, 4> rgba = UnpackColor(color);
      glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
      mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & clear::kZBuffer) && attachedDepth_ != 0) {
      cache_.SetDepthMask(GL_TRUE);
      glClearDepth(std::clamp(z, 0.0f, 1.0f));
      mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (mask == 0) return (flags & (clear::kTarget | clear::kZBuffer)) != 0;
    // Direct3D clears the viewport's rectangle only.
    cache_.SetScissorTest(true);
    glScissor(viewport_.x, viewport_.y, static_cast<GLsizei>(viewport_.width),
              static_cast<GLsizei>(viewport_.height));
    glClear(mask);
    cache_.SetScissorTest(false);
    return glGetError() == GL_NO_ERROR;
  }

  bool BeginScene() override {
    if (lost_ || inScene_) return false;
    inScene_ = true;
    return true;
  }

  bool EndScene() override {
    if (lost_ || !inScene_) return false;
    inScene_ = false;
    if (Enter()) glFlush();
    return true;
  }

  bool DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override {
    GLenum mode = 0;
    GLsizei count = 0;
    if (!PrimitiveMode(type, primitiveCount, mode, count)) return false;
    if (!PrepareDraw()) return false;
    glDrawArrays(mode, static_cast<GLint>(startVertex), count);
    return DrawSucceeded();
  }

  bool DrawIndexedPrimitive(uint32_t type, int32_t baseVertexIndex, uint32_t, uint32_t,
                            uint32_t startIndex, uint32_t primitiveCount) override {
    GLenum mode = 0;
    GLsizei count = 0;
    if (!PrimitiveMode(type, primitiveCount, mode, count)) return false;
    if (indices_ == nullptr) return false;
    const uint32_t size = indices_->format == fmt::kIndex32 ? 4 : 2;
    if ((static_cast<uint64_t>(startIndex) + static_cast<uint64_t>(count)) * size >
        indices_->length) {
      return false;
    }
    if (!PrepareDraw()) return false;
    cache_.BindElementBuffer(indices_->name);
    glDrawElementsBaseVertex(
        mode, count, size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * size), baseVertexIndex);
    return DrawSucceeded();
  }

  uint32_t Present() override {
    Touch();
    if (lost_) return kErrDeviceLost;
    if (!Enter()) return kErrDeviceLost;
    if (!context_->HasWindow()) {
      EndFrame(false);
      return kOk;
    }
    auto it = surfaces_.find(backBuffer_.id);
    if (it == surfaces_.end()) return kErrInvalidCall;
    const Surface& back = it->second;
    GLuint source = readFbo_;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    AttachColor(GL_READ_FRAMEBUFFER, back);
    cache_.SetScissorTest(false);
    if (back.samples != 0) {
      // A multisampled picture cannot be flipped by the resolving blit itself.
      if (resolveBuffer_ == 0) {
        glGenRenderbuffers(1, &resolveBuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveBuffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(back.width),
                              static_cast<GLsizei>(back.height));
      }
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFbo_);
      glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                resolveBuffer_);
      glBlitFramebuffer(0, 0, back.width, back.height, 0, 0, back.width, back.height,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
      source = blitFbo_;
    }
    int32_t width = 0, height = 0;
    context_->GetDrawableSize(width, height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const bool sameSize =
        width == static_cast<int32_t>(back.width) && height == static_cast<int32_t>(back.height);
    // Row 0 of the back buffer is the top of the window: flip into the window's
    // bottom-up framebuffer.
    glBlitFramebuffer(0, 0, back.width, back.height, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
    context_->Swap();
    EndFrame(true);
    shownIntact_ = true;
    return kOk;
  }

  bool PresentAgain() override {
    if (!shownIntact_ || lost_ || context_ == nullptr || !context_->HasWindow()) return false;
    return Present() == kOk;
  }

  // --- queries -----------------------------------------------------------------------------

  bool GetDeviceCaps(Caps& out) override {
    if (context_ == nullptr) return false;
    AdapterInfo& info = Info();
    std::lock_guard<std::mutex> hold(info.lock);
    out = info.caps;
    return true;
  }

  uint32_t TestCooperativeLevel() override {
    if (!lost_) return kOk;
    if (!lossReported_) {
      lossReported_ = true;
      return kErrDeviceLost;
    }
    return kErrDeviceNotReset;
  }

  void ForceDeviceLoss() override {
    Touch();
    if (lost_) return;
    DebugOutput("OpenGL device: lost (test hook)");
    Teardown();
    lost_ = true;
    lossReported_ = false;
  }

  bool Reset() override {
    Touch();
    Teardown();
    lost_ = true;
    context_ = GlContext::Create(parameters_.window);
    if (context_ == nullptr) return false;
    lost_ = false;
    if (!CreateDeviceObjects()) {
      Teardown();
      lost_ = true;
      return false;
    }
    lossReported_ = false;
    return true;
  }

 private:
  struct Stream {
    uint32_t buffer = 0;
    uint32_t offset = 0;
    uint32_t stride = 0;
  };

  bool Enter() { return !lost_ && context_ != nullptr && context_->MakeCurrent(); }

  // A present bounds the frames the driver still works on. Nothing else makes its
  // queue wait: a frame that reads back no picture it drew (one whose view failed
  // before the pass that samples its shadow map) would let the driver queue frame
  // after frame, each holding its work. Offscreen, the frame is done when it is
  // shown; in a window one frame may still be drawn while the next is built, as a
  // chain of two buffers allows.
  void EndFrame(bool window) {
    GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    if (window) std::swap(done, frameFence_);
    if (done == nullptr) return;
    glClientWaitSync(done, 0, kPresentWaitNs);
    glDeleteSync(done);
  }

  static Rect WholeRect(const Surface& s) {
    return {0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height)};
  }
  static bool InsideSurface(const Rect& r, const Surface& s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<int32_t>(s.width) && r.bottom <= static_cast<int32_t>(s.height);
  }

  void DefaultStates() {
    renderStates_.fill(0);
    for (const RenderStateDefault& d : kRenderStateDefaults) renderStates_[d.state] = d.value;
    if (!parameters_.enableAutoDepthStencil) renderStates_[rs::kZEnable] = zb::kFalse;
    for (auto& stage : samplerStates_) {
      stage.fill(0);
      for (const SamplerStateDefault& d : kSamplerStateDefaults) stage[d.type] = d.value;
    }
    for (uint32_t i = 0; i < stageStates_.size(); ++i) {
      stageStates_[i].fill(0);
      for (const StageStateDefault& d : kStageStateDefaults) stageStates_[i][d.type] = d.On(i);
    }
    stageTextures_.fill(0);
    transforms_.clear();
    stream_ = {};
    indices_ = nullptr;
    fvf_ = 0;
    declaration_ = 0;
    vertexShader_ = pixelShader_ = 0;
    pixelFog_.reset();
    vertexConstants_.fill(0.0f);
    pixelConstants_.fill(0.0f);
    vertexWritten_.All();
    pixelWritten_.All();
    inScene_ = false;
  }

  bool CreateDeviceObjects() {
    const uint32_t samples = parameters_.multiSampleType;
    if (samples != 0) {
      AdapterInfo& info = Info();
      std::lock_guard<std::mutex> hold(info.lock);
      if (std::find(info.sampleCounts.begin(), info.sampleCounts.end(), samples) ==
          info.sampleCounts.end()) {
        const std::string line =
            "OpenGL device: " + std::to_string(samples) + " samples not supported";
        DebugOutputOnce(line, line);
        return false;
      }
    }
    cache_.Invalidate();
    {
      AdapterInfo& info = Info();
      std::lock_guard<std::mutex> hold(info.lock);
      maxAnisotropy_ = info.caps.maxAnisotropy;
    }
    // The one vertex array object, bound for the context's life.
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenFramebuffers(1, &drawFbo_);
    // Both bindings stay on drawFbo_: whatever binds another framebuffer binds it back.
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
    glGenFramebuffers(1, &readFbo_);
    glGenFramebuffers(1, &blitFbo_);
    glGenSamplers(kStages, samplers_.data());
    // Direct3D samples a stage without a texture as opaque white.
    glGenTextures(1, &whiteTexture_);
    glActiveTexture(GL_TEXTURE0 + kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, whiteTexture_);
    const uint32_t white = 0xFFFFFFFF;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // So do a shader's cube and volume samplers: the device makes no texture of those
    // kinds, so each unit keeps a white one of each bound for good.
    glGenTextures(1, &whiteCube_);
    glBindTexture(GL_TEXTURE_CUBE_MAP, whiteCube_);
    for (GLenum face = 0; face < 6; ++face) {
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 1, 1, 0, GL_BGRA,
                   GL_UNSIGNED_BYTE, &white);
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
    glGenTextures(1, &whiteVolume_);
    glBindTexture(GL_TEXTURE_3D, whiteVolume_);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    for (GLuint unit = 0; unit < kStages; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_CUBE_MAP, whiteCube_);
      glBindTexture(GL_TEXTURE_3D, whiteVolume_);
    }
    glActiveTexture(GL_TEXTURE0 + kUploadUnit);
    glFrontFace(GL_CCW);  // Direct3D's clockwise, seen through the top-row-first flip
    glEnable(GL_PROGRAM_POINT_SIZE);
    glDisable(GL_DITHER);

    const uint32_t backFormat =
        parameters_.backBufferFormat == fmt::kA8R8G8B8 ? fmt::kA8R8G8B8 : fmt::kX8R8G8B8;
    FormatInfo info;
    LookupFormat(backFormat, info);
    backBuffer_ =
        MakeRenderbuffer(backWidth_, backHeight_, backFormat, info, samples, false, false);
    if (!backBuffer_) return false;
    DefaultStates();
    renderTarget_ = backBuffer_.id;
    depthSurface_ = 0;
    if (parameters_.enableAutoDepthStencil) {
      FormatInfo depthInfo;
      if (!LookupFormat(parameters_.autoDepthStencilFormat, depthInfo) || !depthInfo.depth) {
        return false;
      }
      const SurfaceHandle depth =
          MakeRenderbuffer(backWidth_, backHeight_, parameters_.autoDepthStencilFormat, depthInfo,
                           samples, true, false);
      if (!depth) return false;
      depthSurface_ = depth.id;
    }
    viewport_ = Viewport{0, 0, backWidth_, backHeight_, 0.0f, 1.0f};
    attachedColor_ = attachedDepth_ = 0;
    framebufferComplete_ = false;
    shownIntact_ = false;
    return glGetError() == GL_NO_ERROR;
  }

  // Deletes every GL object and forgets every handle; the context goes too.
  void Teardown() {
    if (context_ != nullptr && context_->MakeCurrent()) {
      for (auto& [id, b] : vertexBuffers_) glDeleteBuffers(1, &b.name);
      for (auto& [id, b] : indexBuffers_) glDeleteBuffers(1, &b.name);
      for (auto& [id, t] : textures_) glDeleteTextures(1, &t.name);
      for (auto& [id, s] : surfaces_) {
        if (s.renderbuffer != 0) glDeleteRenderbuffers(1, &s.renderbuffer);
      }
      for (auto& [id, s] : vertexShaders_) glDeleteShader(s.object);
      for (auto& [id, s] : pixelShaders_) DeleteShaderObjects(s);
      programs_.DeleteAll();
      glDeleteSamplers(kStages, samplers_.data());
      glDeleteTextures(1, &whiteTexture_);
      glDeleteTextures(1, &whiteCube_);
      glDeleteTextures(1, &whiteVolume_);
      glDeleteRenderbuffers(1, &resolveBuffer_);
      glDeleteFramebuffers(1, &drawFbo_);
      glDeleteFramebuffers(1, &readFbo_);
      glDeleteFramebuffers(1, &blitFbo_);
      glDeleteVertexArrays(1, &vao_);
      if (frameFence_ != nullptr) glDeleteSync(frameFence_);
      glFinish();
    }
    frameFence_ = nullptr;
    vertexBuffers_.clear();
    indexBuffers_.clear();
    textures_.clear();
    surfaces_.clear();
    declarations_.clear();
    vertexShaders_.clear();
    pixelShaders_.clear();
    programs_ = ProgramCache();
    samplers_.fill(0);
    whiteTexture_ = whiteCube_ = whiteVolume_ = resolveBuffer_ = drawFbo_ = readFbo_ = blitFbo_ =
        vao_ = 0;
    backBuffer_ = {};
    shownIntact_ = false;
    renderTarget_ = depthSurface_ = attachedColor_ = attachedDepth_ = 0;
    stream_ = {};
    indices_ = nullptr;
    declaration_ = vertexShader_ = pixelShader_ = 0;
    stageTextures_.fill(0);
    context_.reset();
  }

  void DeleteBuffer(GLuint name) {
    glDeleteBuffers(1, &name);
    cache_.ForgetBuffer(name);
  }

  bool MakeBuffer(uint32_t length, uint32_t usage, uint32_t format, Buffer& out) {
    if (!Enter() || length == 0 || length > (1u << 30)) return false;
    out.length = length;
    out.usage = usage;
    out.format = format;
    out.shadow.assign(length, 0);
    glGenBuffers(1, &out.name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, out.name);
    glBufferData(GL_COPY_WRITE_BUFFER, length, out.shadow.data(),
                 (usage & usage::kDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteBuffers(1, &out.name);
      return false;
    }
    return true;
  }

  void* LockBuffer(std::unordered_map<uint32_t, Buffer>& map, uint32_t id, uint32_t offset,
                   uint32_t size, uint32_t flags) {
    if (lost_) return nullptr;
    auto it = map.find(id);
    if (it == map.end() || it->second.locked) return nullptr;
    Buffer& b = it->second;
    if (offset >= b.length) return nullptr;
    if (size == 0) size = b.length - offset;
    if (static_cast<uint64_t>(offset) + size > b.length) return nullptr;
    b.locked = true;
    b.readOnly = (flags & lock::kReadOnly) != 0;
    b.lockOffset = offset;
    b.lockSize = size;
    return b.shadow.data() + offset;
  }

  bool UnlockBuffer(std::unordered_map<uint32_t, Buffer>& map, uint32_t id) {
    if (!Enter()) return false;
    auto it = map.find(id);
    if (it == map.end() || !it->second.locked) return false;
    Buffer& b = it->second;
    b.locked = false;
    if (b.readOnly) return true;
    glBindBuffer(GL_COPY_WRITE_BUFFER, b.name);
    glBufferSubData(GL_COPY_WRITE_BUFFER, b.lockOffset, b.lockSize, b.shadow.data() + b.lockOffset);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return glGetError() == GL_NO_ERROR;
  }

  SurfaceHandle MakeRenderbuffer(uint32_t width, uint32_t height, uint32_t format,
                                 const FormatInfo& info, uint32_t samples, bool depth, bool owned) {
    if (!Enter()) return {};
    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide) {
      return {};
    }
    if (samples != 0) {
      AdapterInfo& adapter = Info();
      std::lock_guard<std::mutex> hold(adapter.lock);
      if (std::find(adapter.sampleCounts.begin(), adapter.sampleCounts.end(), samples) ==
          adapter.sampleCounts.end()) {
        return {};
      }
    }
    Surface surface;
    surface.width = width;
    surface.height = height;
    surface.format = format;
    surface.samples = samples;
    surface.depth = depth;
    surface.owned = owned;
    surface.usage = depth ? usage::kDepthStencil : usage::kRenderTarget;
    glGenRenderbuffers(1, &surface.renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, surface.renderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(samples), info.internal,
                                     static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteRenderbuffers(1, &surface.renderbuffer);
      return {};
    }
    const uint32_t id = NextId();
    surfaces_.emplace(id, surface);
    return {id};
  }

  void DropSurface(uint32_t id) {
    auto it = surfaces_.find(id);
    if (it == surfaces_.end()) return;
    if (it->second.renderbuffer != 0 && Enter()) {
      glDeleteRenderbuffers(1, &it->second.renderbuffer);
    }
    if (renderTarget_ == id) renderTarget_ = 0;
    if (depthSurface_ == id) depthSurface_ = 0;
    if (attachedColor_ == id || attachedDepth_ == id) {
      // The attachment points at a deleted object: make the next use re-attach.
      attachedColor_ = attachedDepth_ = 0;
      framebufferComplete_ = false;
      if (Enter()) {
        glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
      }
    }
    surfaces_.erase(it);
  }

  uint32_t MakeShader(const void* code, size_t size, ShaderStage stage,
                      std::unordered_map<uint32_t, Shader>& map) {
    if (!Enter() || code == nullptr || size == 0) return 0;
    Shader shader;
    if (!ReadShaderContainer(code, size, shader.compiled) || shader.compiled.stage != stage) {
      DebugOutput("OpenGL device: not a shader container of this stage");
      return 0;
    }
    const GLenum type = stage == ShaderStage::kVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
    // GLSL the driver has compiled before is left to the first link that needs it,
    // which a kept program binary usually spares.
    if (!programs_.CompiledBefore(type, shader.compiled.glsl)) {
      // Refused here rather than at every draw's link: the caller can still compile its
      // source again (text from a cache that only sums right).
      if (!DefinesMain(shader.compiled.glsl)) {
        DebugOutput("OpenGL device: shader defines no main function");
        return 0;
      }
      std::string error;
      shader.object = CompileStage(type, shader.compiled.glsl, error);
      if (shader.object == 0) {
        DebugOutput("OpenGL device: shader does not compile: " + error);
        return 0;
      }
      programs_.NoteCompiled(type, shader.compiled.glsl);
    }
    const uint32_t id = NextId();
    map.emplace(id, std::move(shader));
    return id;
  }

  void ReleaseShader(uint32_t id, std::unordered_map<uint32_t, Shader>& map, uint32_t& current) {
    auto it = map.find(id);
    if (it == map.end()) return;
    const bool live = Enter();
    if (live) DeleteShaderObjects(it->second);
    programs_.ForgetShader(id, &map == &vertexShaders_, live, cache_);
    if (current == id) current = 0;
    map.erase(it);
  }

  bool SetConstants(std::array<float, kConstRegisters * 4>& file, WrittenRegisters& written,
                    uint32_t start, const float* data, uint32_t count) {
    if (lost_ || data == nullptr) return false;
    if (static_cast<uint64_t>(start) + count > kConstRegisters) return false;
    written.Add(start, start + count);
    std::memcpy(file.data() + start * 4, data, static_cast<size_t>(count) * 4 * sizeof(float));
    return true;
  }

  // --- framebuffer ---------------------------------------------------------------------------

  // A level of a texture kept red first (see CreateTexture).
  bool StoredRedFirst(const Surface& s) const {
    if (s.renderbuffer != 0 || s.depth) return false;
    auto it = textures_.find(s.texture);
    return it != textures_.end() && it->second.info.format == GL_RGBA &&
           it->second.format == fmt::kA8R8G8B8;
  }

  void AttachColor(GLenum target, const Surface& s) {
    if (s.renderbuffer != 0) {
      glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
      glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.renderbuffer);
    } else {
      glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
      glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[s.texture].name,
                             static_cast<GLint>(s.level));
    }
  }

  void AttachDepth(GLenum target, const Surface* s) {
    const bool stencil = s != nullptr && s->format == fmt::kD24S8;
    const GLenum point = stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glFramebufferRenderbuffer(target, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (s != nullptr && s->renderbuffer == 0) {  // a depth texture's level
      glFramebufferTexture2D(target, point, GL_TEXTURE_2D, textures_[s->texture].name,
                             static_cast<GLint>(s->level));
      return;
    }
    glFramebufferRenderbuffer(target, point, GL_RENDERBUFFER, s != nullptr ? s->renderbuffer : 0);
  }

  bool PrepareFramebuffer() {
    auto color = surfaces_.find(renderTarget_);
    if (color == surfaces_.end()) return false;
    if (renderTarget_ == backBuffer_.id) shownIntact_ = false;
    const Surface* depth = nullptr;
    auto d = surfaces_.find(depthSurface_);
    // Direct3D pairs a depth surface only with a target of its sample count that it
    // covers; GL would clip every draw and clear to a smaller one (a render texture
    // larger than the back buffer got only the back buffer's corner).
    if (d != surfaces_.end() && d->second.samples == color->second.samples &&
        d->second.width >= color->second.width && d->second.height >= color->second.height) {
      depth = &d->second;
    }
    const uint32_t depthId = depth != nullptr ? depthSurface_ : 0;
    if (attachedColor_ != renderTarget_) {
      AttachColor(GL_FRAMEBUFFER, color->second);
      attachedColor_ = renderTarget_;
      framebufferComplete_ = false;
    }
    if (attachedDepth_ != depthId) {
      AttachDepth(GL_FRAMEBUFFER, depth);
      attachedDepth_ = depthId;
      framebufferComplete_ = false;
    }
    // The buffers and the completeness hold until an attachment changes.
    if (!framebufferComplete_) {
      glDrawBuffer(GL_COLOR_ATTACHMENT0);
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        if (depth == nullptr) return false;
        AttachDepth(GL_FRAMEBUFFER, nullptr);
        attachedDepth_ = 0;
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
      }
      framebufferComplete_ = true;
    }
    // Rows are stored top first, so Direct3D's y is the framebuffer's y.
    cache_.SetViewport({viewport_.x, viewport_.y, static_cast<GLsizei>(viewport_.width),
                        static_cast<GLsizei>(viewport_.height)},
                       {viewport_.minZ, viewport_.maxZ});
    return true;
  }

  // --- drawing -----------------------------------------------------------------------------------

  const std::vector<VertexElement>* CurrentElements() {
    if (declaration_ != 0) {
      auto it = declarations_.find(declaration_);
      return it == declarations_.end() ? nullptr : &it->second;
    }
    if (fvfElementsCode_ != fvf_) {
      fvfElements_ = ElementsFromFvf(fvf_);
      fvfElementsCode_ = fvf_;
    }
    return &fvfElements_;
  }

  FfpInputs CurrentFfpInputs(const FfpVertexFormat& format) const {
    FfpInputs inputs;
    for (int i = 0; i < kFfpStageCount; ++i) {
      const auto& s = stageStates_[static_cast<size_t>(i)];
      inputs.stages[static_cast<size_t>(i)] = {
          s[tss::kColorOp],   s[tss::kColorArg1], s[tss::kColorArg2],    s[tss::kAlphaOp],
          s[tss::kAlphaArg1], s[tss::kAlphaArg2], s[tss::kTexCoordIndex]};
    }
    inputs.alphaTestEnable = renderStates_[rs::kAlphaTestEnable] != 0;
    inputs.alphaFunc = renderStates_[rs::kAlphaFunc];
    inputs.lighting = renderStates_[rs::kLighting] != 0;
    inputs.vertex = format;
    return inputs;
  }

  bool BindVertexInputs(const Program& program, const std::vector<VertexElement>& elements) {
    auto vb = vertexBuffers_.find(stream_.buffer);
    if (vb == vertexBuffers_.end() || stream_.stride == 0) return false;
    uint32_t enabled = 0;
    for (const auto& [location, semantic] : program.inputs) {
      if (location >= kMaxAttributes) continue;
      const VertexElement* match = nullptr;
      for (const VertexElement& e : elements) {
        uint8_t usage = e.usage == declusage::kPositionT ? declusage::kPosition : e.usage;
        if (e.stream == 0 && usage == semantic.first && e.usageIndex == semantic.second) {
          match = &e;
          break;
        }
      }
      AttribFormat format;
      if (match == nullptr || !AttribFormatOf(match->type, format)) continue;
      cache_.SetAttribArray(location, vb->second.name, format, static_cast<GLsizei>(stream_.stride),
                            static_cast<uintptr_t>(stream_.offset) + match->offset);
      enabled |= 1u << location;
    }
    cache_.SetAttribsWhiteExcept(enabled);
    return true;
  }

  void BindTextures(const Program& program) {
    for (uint32_t unit : program.units) {
      if (unit >= kStages) continue;
      auto it = textures_.find(stageTextures_[unit]);
      cache_.BindTexture(unit, it != textures_.end() ? it->second.name : whiteTexture_);
      cache_.BindSampler(unit, samplers_[unit],
                         SamplerParamsFrom(samplerStates_[unit].data(), maxAnisotropy_));
    }
  }

  // The viewport's uniforms, sent only when this program last had other values: most
  // draws keep both program and viewport.
  void SetViewportUniforms(Program& p) {
    const float width = static_cast<float>(std::max(viewport_.width, 1u));
    const float height = static_cast<float>(std::max(viewport_.height, 1u));
    const float values[6] = {static_cast<float>(viewport_.x),
                             static_cast<float>(viewport_.y),
                             width,
                             height,
                             viewport_.minZ,
                             viewport_.maxZ};
    if (p.viewportSent && std::memcmp(values, p.sentViewport, sizeof(values)) == 0) return;
    std::memcpy(p.sentViewport, values, sizeof(values));
    p.viewportSent = true;
    if (p.viewport >= 0) glUniform4f(p.viewport, values[0], values[1], width, height);
    if (p.depthRange >= 0) glUniform2f(p.depthRange, viewport_.minZ, viewport_.maxZ);
    if (p.halfPixel >= 0) glUniform2f(p.halfPixel, 1.0f / width, 1.0f / height);
  }

  // The registers of `file` the program reads among `written`, the only ones that can
  // differ from what it last got, unless all equal it. With `trim`, only the run from
  // the first to the last that differ; without, the whole run (a caller writes the
  // registers it changed, and finding the ends costs more than Mesa's copy of the rest).
  static void SendConstants(GLint location, uint32_t declared, uint32_t active, bool contiguous,
                            const float* file, const WrittenRegisters& written, bool trim,
                            std::vector<float>& sent) {
    const uint32_t count = std::min({declared, active, kConstRegisters});
    if (location < 0 || count == 0) return;
    if (sent.empty()) sent.assign(static_cast<size_t>(count) * 4, 0.0f);
    uint32_t first = written.first, last = std::min(written.end, count);
    if (first >= last) return;
    constexpr size_t kRegister = 4 * sizeof(float);
    if (std::memcmp(&sent[first * 4], file + first * 4, (last - first) * kRegister) == 0) return;
    --last;
    if (trim) {
      while (std::memcmp(&sent[first * 4], file + first * 4, kRegister) == 0) ++first;
      while (std::memcmp(&sent[last * 4], file + last * 4, kRegister) == 0) --last;
    }
    if (!contiguous) first = 0;
    const uint32_t run = last - first + 1;
    std::memcpy(&sent[first * 4], file + first * 4, run * kRegister);
    glUniform4fv(location + static_cast<GLint>(first), static_cast<GLsizei>(run), file + first * 4);
  }

  void SetUniforms(Program& p) {
    SetViewportUniforms(p);
    const uint32_t factor = renderStates_[rs::kTextureFactor];
    if (p.textureFactor >= 0 && p.sentTextureFactor != factor) {
      glUniform4fv(p.textureFactor, 1, UnpackColor(factor).data());
      p.sentTextureFactor = factor;
    }
    const uint32_t ref = renderStates_[rs::kAlphaRef] & 0xFF;
    if (p.alphaRef >= 0 && p.sentAlphaRef != ref) {
      if (p.alphaRefType == GL_INT) {
        glUniform1i(p.alphaRef, static_cast<GLint>(ref));
      } else {
        glUniform1f(p.alphaRef, static_cast<float>(ref));
      }
      p.sentAlphaRef = ref;
    }
    if (p.alphaFunc >= 0) {
      const GLint func =
          FfpAlphaTestFunc(renderStates_[rs::kAlphaTestEnable] != 0, renderStates_[rs::kAlphaFunc]);
      if (p.sentAlphaFunc != func) {
        glUniform1i(p.alphaFunc, func);
        p.sentAlphaFunc = func;
      }
    }
    if ((p.fog >= 0 || p.fogDepth >= 0) && pixelFog_.has_value()) SetFogUniform(p, *pixelFog_);
    vertexWritten_.All();
    pixelWritten_.All();
    SetWrittenConstants(p, true);
  }

  // WithPixelEpilogue's sum for `fog`.
  static uint32_t FogKind(const PixelFog& fog) {
    if (fog.type == 2) return kFogScattering;
    return fog.square == 0.0f ? kFogAffine : kFogQuadratic;
  }

  // The fog's registers (kPixelFogUniform, kFogDepthUniform), the ray's from the
  // viewport: rows are stored top first, so gl_FragCoord's y runs down as the
  // viewport's does.
  void SetFogUniform(Program& p, const PixelFog& fog) {
    const float width = static_cast<float>(std::max(viewport_.width, 1u));
    const float height = static_cast<float>(std::max(viewport_.height, 1u));
    const float x = static_cast<float>(viewport_.x), y = static_cast<float>(viewport_.y);
    // Type 1 hands on the depth's share of the far clip, or without a square term the
    // amount before its clamp, which is affine in it.
    const uint32_t kind = FogKind(fog);
    const FogSumTerms t = MakeFogSumTerms(fog);
    const float scale = kind == kFogScattering ? 1.0f
                        : kind == kFogAffine   ? FogAffineScale(t, fog.perFar)
                                               : fog.perFar;
    const float values[(kPixelFogRegisters + 1) * 4] = {
        t.a, t.b, t.cap, t.k, 2.0f * fog.rayX / width, -2.0f * fog.rayY / height,
        -(1.0f + 2.0f * x / width) * fog.rayX, (1.0f + 2.0f * y / height) * fog.rayY,
        // The vertex stage's clip z runs -w..w: Direct3D's is (z + w) / 2.
        0.5f * fog.fromClip[0] * scale, (0.5f * fog.fromClip[0] + fog.fromClip[1]) * scale,
        fog.fromClip[2] * scale, 0.0f};
    if (p.fogSent && std::memcmp(values, p.sentFog, sizeof(values)) == 0) return;
    std::memcpy(p.sentFog, values, sizeof(values));
    p.fogSent = true;
    if (p.fog >= 0) glUniform4fv(p.fog, kPixelFogRegisters, values);
    if (p.fogDepth >= 0) glUniform4fv(p.fogDepth, 1, values + kPixelFogRegisters * 4);
  }

  // The constant registers written since the last upload, the only uniforms that can
  // differ from what `p` last got when it was the last draw's program.
  void SetWrittenConstants(Program& p, bool trim) {
    SendConstants(p.vertexConstants, p.vertexConstantCount, p.vertexConstantsActive,
                  p.vertexConstantsContiguous, vertexConstants_.data(), vertexWritten_, trim,
                  p.sentVertexConstants);
    SendConstants(p.pixelConstants, p.pixelConstantCount, p.pixelConstantsActive,
                  p.pixelConstantsContiguous, pixelConstants_.data(), pixelWritten_, trim,
                  p.sentPixelConstants);
    vertexWritten_ = {};
    pixelWritten_ = {};
  }

  // Every call but the constants, the draws and the queries may change what a draw
  // binds: the next draw goes the whole way.
  void Touch() { readyProgram_ = nullptr; }

  // A draw with only new constants since a checked draw meets no error that draw's
  // check did not (the ranges are checked here first); any error it leaves stays
  // flagged for the next check, and asking each time costs a call a draw.
  bool DrawSucceeded() {
    if (constantsOnly_ || glGetError() == GL_NO_ERROR) return true;
    Touch();
    return false;
  }

  bool PrepareDraw() {
    if (!Enter()) return false;
    // Draw after draw with only new constants between (an instance after another):
    // program, inputs, textures and states stay as the last draw left them.
    if (readyProgram_ != nullptr) {
      SetWrittenConstants(*readyProgram_, false);
      constantsOnly_ = true;
      return true;
    }
    constantsOnly_ = false;
    if (!PrepareFramebuffer()) return false;
    const std::vector<VertexElement>* elements = CurrentElements();
    if (elements == nullptr || elements->empty()) return false;
    const FfpVertexFormat format = VertexFormatOf(*elements);
    Program* program = nullptr;
    auto vs = vertexShaders_.find(vertexShader_);
    auto ps = pixelShaders_.find(pixelShader_);
    Shader* vertex = vs != vertexShaders_.end() ? &vs->second : nullptr;
    const bool alphaTest = FfpAlphaTestFunc(renderStates_[rs::kAlphaTestEnable] != 0,
                                            renderStates_[rs::kAlphaFunc]) != 0;
    const uint32_t fog = pixelFog_.has_value() ? FogKind(*pixelFog_) << kEpilogueFogShift : 0u;
    const uint32_t epilogue = (alphaTest ? kEpilogueAlphaTest : 0u) | fog;
    if (vertexShader_ == 0 && pixelShader_ == 0) {
      program = programs_.Ffp(CurrentFfpInputs(format), cache_);
    } else if (pixelShader_ == 0) {
      if (vertex != nullptr) {
        program =
            programs_.VertexShaderFfp(vertexShader_, *vertex, CurrentFfpInputs(format), cache_);
      }
    } else if (ps != pixelShaders_.end() && (vertexShader_ == 0 || vertex != nullptr)) {
      program = programs_.ShaderPair(vertexShader_, vertex, pixelShader_, ps->second, epilogue,
                                     format, cache_);
    }
    if (program == nullptr) return false;
    cache_.UseProgram(program->name);
    if (!BindVertexInputs(*program, *elements)) return false;
    BindTextures(*program);
    cache_.Apply(DrawStateFrom(renderStates_.data(), attachedDepth_ != 0));
    SetUniforms(*program);
    readyProgram_ = program;
    return true;
  }

  PresentParameters parameters_;
  std::unique_ptr<GlContext> context_;
  bool lost_ = false;
  bool clearTextures_ = false;  // GL_ARB_clear_texture
  bool lossReported_ = false;
  bool inScene_ = false;
  uint32_t backWidth_ = 0;
  uint32_t backHeight_ = 0;

  std::unordered_map<uint32_t, Buffer> vertexBuffers_;
  std::unordered_map<uint32_t, Buffer> indexBuffers_;
  std::unordered_map<uint32_t, Texture> textures_;
  std::unordered_map<uint32_t, Surface> surfaces_;
  std::unordered_map<uint32_t, std::vector<VertexElement>> declarations_;
  std::unordered_map<uint32_t, Shader> vertexShaders_;
  std::unordered_map<uint32_t, Shader> pixelShaders_;
  ProgramCache programs_;

  GLuint vao_ = 0;
  GLuint drawFbo_ = 0;
  GLuint readFbo_ = 0;
  GLuint blitFbo_ = 0;
  GLuint whiteTexture_ = 0;
  GLuint whiteCube_ = 0;
  GLuint whiteVolume_ = 0;
  GLuint resolveBuffer_ = 0;
  GLsync frameFence_ = nullptr;  // the last presented frame's end
  std::array<GLuint, kStages> samplers_{};
  StateCache cache_;

  SurfaceHandle backBuffer_;
  // The back buffer still holds what the window was last shown.
  bool shownIntact_ = false;
  uint32_t renderTarget_ = 0;
  uint32_t depthSurface_ = 0;
  uint32_t attachedColor_ = 0;
  uint32_t attachedDepth_ = 0;
  bool framebufferComplete_ = false;  // with the attached surfaces
  Viewport viewport_;

  std::array<uint32_t, kRenderStateCount> renderStates_{};
  std::array<std::array<uint32_t, kSamplerStateCount>, kStages> samplerStates_{};
  std::array<std::array<uint32_t, kStageStateCount>, kFfpStageCount> stageStates_{};
  std::array<uint32_t, kStages> stageTextures_{};
  std::map<uint32_t, std::array<float, 16>> transforms_;
  Stream stream_;
  const Buffer* indices_ = nullptr;  // in indexBuffers_, whose entries stay put
  uint32_t fvf_ = 0;
  uint32_t declaration_ = 0;
  std::vector<VertexElement> fvfElements_;
  std::optional<uint32_t> fvfElementsCode_;  // the code fvfElements_ was made from
  uint32_t maxAnisotropy_ = 1;
  uint32_t vertexShader_ = 0;
  uint32_t pixelShader_ = 0;
  std::optional<PixelFog> pixelFog_;  // over the pixel shaders' output while set
  std::array<float, kConstRegisters * 4> vertexConstants_{};
  std::array<float, kConstRegisters * 4> pixelConstants_{};
  WrittenRegisters vertexWritten_, pixelWritten_;  // since the last draw's upload
  Program* readyProgram_ = nullptr;                // the last draw's, while nothing else changed
  bool constantsOnly_ = false;                     // the last draw sent constants alone
};

}  // namespace

std::unique_ptr<IDevice> CreateGlDevice(const PresentParameters& parameters) {
  auto device = std::make_unique<GlDevice>(parameters);
  if (!device->Init()) return nullptr;
  return device;
}

}  // namespace platform::gpu::gl
