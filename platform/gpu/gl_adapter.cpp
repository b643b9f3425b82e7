/*
 * Answers what the GPU can do and hands out the adapter that makes devices. EnsureProbed opens an
 * offscreen context on first need and stores its limits and sample counts in the one AdapterInfo,
 * or modest defaults when no context comes up. The capability and multisample queries read that
 * record under its lock, while format queries use the format table alone. CreateAdapter goes
 * through a replaceable factory and falls back to OpenGL.
 */
#include "platform/gpu/gl_adapter.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>

#include "platform/gpu/ffp_program.h"
#include "platform/gpu/gl_context.h"
#include "platform/gpu/gl_device.h"
#include "platform/gpu/gl_formats.h"

namespace platform::gpu {
namespace gl {
namespace {

// Needs a current context, since the anisotropy and texture size limits come from GL queries; the
// other values are fixed by the backend.
Caps ReadCaps() {
  Caps caps;
  caps.devCaps = devcaps::kHwTransformAndLight | devcaps::kPureDevice;
  caps.vertexShaderVersion = VertexShaderVersion(3, 0);
  caps.pixelShaderVersion = PixelShaderVersion(3, 0);
  caps.textureFilterCaps = filtercaps::kMinPoint | filtercaps::kMinLinear | filtercaps::kMipPoint |
                           filtercaps::kMipLinear | filtercaps::kMagPoint | filtercaps::kMagLinear;
  caps.maxAnisotropy = 1;
  if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
      epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
    GLfloat maxAnisotropy = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
    caps.maxAnisotropy = std::max<uint32_t>(1, static_cast<uint32_t>(maxAnisotropy));
    // The anisotropic filter bits go with a limit above 1, so a caller that sees them can ask for
    // at least 2.
    if (caps.maxAnisotropy > 1) {
      caps.textureFilterCaps |= filtercaps::kMinAnisotropic | filtercaps::kMagAnisotropic;
    }
  }
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  caps.maxTextureWidth = caps.maxTextureHeight = static_cast<uint32_t>(maxSize);
  caps.maxSimultaneousTextures = kFfpStageCount;
  caps.maxVertexShaderConst = kConstRegisters;
  return caps;
}

// Mesa rounds an unsupported count up, so a count is supported only when a
// renderbuffer made with it reports exactly it.
std::vector<uint32_t> ProbeSampleCounts() {
  std::vector<uint32_t> counts;
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  for (uint32_t n : {2u, 4u, 8u, 16u}) {
    // The counts ascend, so the first one above the limit ends the search: with a limit of 8, 2, 4
    // and 8 are tried and 16 is not.
    if (static_cast<GLint>(n) > maxSamples) break;
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, n, GL_RGBA8, 4, 4);
    GLint got = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &got);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &rb);
    // A request for 2 that reports 4 is dropped here; 4 still gets in by its own turn.
    if (glGetError() == GL_NO_ERROR && got == static_cast<GLint>(n)) counts.push_back(n);
  }
  return counts;
}

}  // namespace

AdapterInfo& Info() {
  static AdapterInfo info;
  return info;
}

void LearnFromCurrentContext(AdapterInfo& info, const std::string& kind) {
  info.caps = ReadCaps();
  info.sampleCounts = ProbeSampleCounts();
  info.known = true;
  info.glWorks = true;
  info.kind = kind;
}

// Takes the lock itself, and std::mutex is not recursive, so callers run this before locking the
// info. The lock is held during the whole probe, which makes a second thread wait for the finished
// record.
void EnsureProbed() {
  AdapterInfo& info = Info();
  std::lock_guard<std::mutex> hold(info.lock);
  if (info.known) return;
  std::unique_ptr<GlContext> probe = GlContext::Create(nullptr);
  if (probe == nullptr) {
    // No offscreen context: answer what OpenGL 3.3 guarantees; a window device
    // that comes up later fills in the real values.
    info.caps = Caps{};
    info.caps.devCaps = devcaps::kHwTransformAndLight;
    info.caps.vertexShaderVersion = VertexShaderVersion(3, 0);
    info.caps.pixelShaderVersion = PixelShaderVersion(3, 0);
    info.caps.textureFilterCaps = filtercaps::kMinPoint | filtercaps::kMinLinear |
                                  filtercaps::kMagPoint | filtercaps::kMagLinear |
                                  filtercaps::kMipPoint | filtercaps::kMipLinear;
    info.caps.maxTextureWidth = info.caps.maxTextureHeight = 1024;
    info.caps.maxSimultaneousTextures = kFfpStageCount;
    info.caps.maxVertexShaderConst = kConstRegisters;
    // Marked known although the probe failed, so later calls don't try again; glWorks stays false
    // and the sample count list stays empty, which refuses multisampling.
    info.known = true;
    return;
  }
  LearnFromCurrentContext(info, probe->Kind());
}

namespace {

class GlAdapter final : public IAdapter {
 public:
  bool GetDeviceCaps(Caps& out) override {
    EnsureProbed();
    AdapterInfo& info = Info();
    std::lock_guard<std::mutex> hold(info.lock);
    out = info.caps;
    return true;
  }

  // The order of the tests decides: depth-stencil use needs a depth format, and a depth format
  // without that use passes as a surface but not as a texture. Only then does render-target use
  // ask for a renderable format.
  bool CheckDeviceFormat(uint32_t use, ResourceType type, uint32_t format) override {
    FormatInfo info;
    switch (type) {
      case ResourceType::kVertexBuffer:
        return format == fmt::kUnknown || format == 100;  // D3DFMT_VERTEXDATA
      case ResourceType::kIndexBuffer:
        return format == fmt::kIndex16 || format == fmt::kIndex32;
      case ResourceType::kTexture:
      case ResourceType::kSurface:
        if (!LookupFormat(format, info)) return false;
        if ((use & usage::kDepthStencil) != 0) return info.depth;
        if (info.depth) return type == ResourceType::kSurface;
        if ((use & usage::kRenderTarget) != 0) return info.renderable;
        return true;
      default:
        return false;
    }
  }

  // Zero samples means no multisampling and passes for any format. Other counts must match a
  // probed one exactly, so 3 is refused even where 4 is listed.
  bool CheckDeviceMultiSampleType(uint32_t surfaceFormat, uint32_t samples) override {
    if (samples == 0) return true;
    FormatInfo format;
    if (!LookupFormat(surfaceFormat, format) || !(format.renderable || format.depth)) {
      return false;
    }
    EnsureProbed();
    AdapterInfo& info = Info();
    std::lock_guard<std::mutex> hold(info.lock);
    return std::find(info.sampleCounts.begin(), info.sampleCounts.end(), samples) !=
           info.sampleCounts.end();
  }

  std::unique_ptr<IDevice> CreateDevice(const PresentParameters& parameters, uint32_t) override {
    return CreateGlDevice(parameters);
  }

  std::string Name() const override { return "opengl"; }
};

}  // namespace
}  // namespace gl

namespace {
// Null selects the OpenGL adapter.
std::atomic<AdapterFactory> g_factory{nullptr};
}  // namespace

std::unique_ptr<IAdapter> CreateOpenGLAdapter() {
  return std::make_unique<gl::GlAdapter>();
}

void SetAdapterFactory(AdapterFactory factory) {
  g_factory.store(factory);
}

std::unique_ptr<IAdapter> CreateAdapter() {
  // Loaded once, so the pointer tested is the pointer called even if another thread sets the
  // factory in between.
  const AdapterFactory factory = g_factory.load();
  return factory != nullptr ? factory() : CreateOpenGLAdapter();
}

// Writes kind, when given, whatever the result is.
bool OpenGLAvailable(std::string* kind) {
  gl::EnsureProbed();
  gl::AdapterInfo& info = gl::Info();
  std::lock_guard<std::mutex> hold(info.lock);
  if (kind != nullptr) *kind = info.kind;
  return info.glWorks;
}

}  // namespace platform::gpu
