// What the OpenGL device last sent of the context's state, so a draw sends only what
// differs (the way Direct3D 9 drops a state set to the value it already has: a state
// set twice, or changed and changed back between two draws, sends nothing the second
// time). Every change of a cached item goes through here; Invalidate forgets all of
// it, for a new context after a reset or loss. Internal to the OpenGL backend.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <optional>

#include "platform/gpu/gl_formats.h"

namespace platform::gpu::gl {

inline constexpr uint32_t kRenderStateCount = 256;
inline constexpr uint32_t kSamplerStateCount = 14;
inline constexpr GLuint kCachedUnits = 16;  // sampler stages
inline constexpr GLuint kMaxAttributes = 16;

// Blend, depth, cull, fill, multisample and colour mask of a draw, in GL terms.
struct DrawState {
  std::array<GLboolean, 4> colorMask{GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  bool blend = false;
  std::array<GLenum, 4> blendFunc{GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};  // src, dst, srcA, dstA
  std::array<GLenum, 2> blendEquation{GL_FUNC_ADD, GL_FUNC_ADD};
  std::array<float, 4> blendColor{};
  bool depthTest = false;
  GLenum depthFunc = GL_LEQUAL;
  GLboolean depthMask = GL_FALSE;
  GLenum cullFace = GL_NONE;  // GL_NONE: no culling
  GLenum polygonMode = GL_FILL;
  bool multisample = true;
};

// From Direct3D's render states (kRenderStateCount of them); depth testing needs a
// depth surface attached.
DrawState DrawStateFrom(const uint32_t* renderStates, bool depthAttached);

struct SamplerParams {
  std::array<GLint, 3> wrap{GL_REPEAT, GL_REPEAT, GL_REPEAT};
  std::array<float, 4> border{};
  GLint magFilter = GL_NEAREST;
  GLint minFilter = GL_NEAREST;
  float lodBias = 0.0f;
  float minLod = 0.0f;
  float anisotropy = 0.0f;  // 0: the context has no anisotropic filtering
};

// From one stage's Direct3D sampler states (kSamplerStateCount of them).
SamplerParams SamplerParamsFrom(const uint32_t* samplerStates, uint32_t maxAnisotropy);

class StateCache {
 public:
  void Invalidate();

  void Apply(const DrawState& state);
  void SetColorMask(const std::array<GLboolean, 4>& mask);
  void SetDepthMask(GLboolean mask);
  void SetScissorTest(bool on);
  void SetViewport(const std::array<GLint, 4>& rect, const std::array<float, 2>& depthRange);

  void UseProgram(GLuint program);
  // The element buffer of the device's one vertex array object.
  void BindElementBuffer(GLuint buffer);
  void BindTexture(GLuint unit, GLuint texture);  // GL_TEXTURE_2D
  void BindSampler(GLuint unit, GLuint sampler, const SamplerParams& params);

  // An attribute read from `buffer` (bound to GL_ARRAY_BUFFER), or disabled and
  // reading opaque white, as Direct3D's missing diffuse colour does.
  void SetAttribArray(GLuint location, GLuint buffer, const AttribFormat& format, GLsizei stride,
                      uintptr_t offset);
  void SetAttribWhite(GLuint location);
  // SetAttribWhite for every location outside `arrays` (bit n: location n); those
  // already white cost nothing.
  void SetAttribsWhiteExcept(uint32_t arrays);

  // Deleting an object unbinds it and frees its name for reuse: forget it.
  void ForgetTexture(GLuint texture);
  void ForgetBuffer(GLuint buffer);
  void ForgetProgram(GLuint program);

 private:
  struct Attrib {
    bool enabled = false;
    GLuint buffer = 0;
    AttribFormat format{};
    GLsizei stride = 0;
    uintptr_t offset = 0;
  };

  void SetEnabled(std::optional<bool>& sent, GLenum capability, bool on);

  std::optional<std::array<GLboolean, 4>> colorMask_;
  std::optional<bool> blend_;
  std::optional<std::array<GLenum, 4>> blendFunc_;
  std::optional<std::array<GLenum, 2>> blendEquation_;
  std::optional<std::array<float, 4>> blendColor_;
  std::optional<bool> depthTest_;
  std::optional<GLenum> depthFunc_;
  std::optional<GLboolean> depthMask_;
  std::optional<bool> cull_;
  std::optional<GLenum> cullFace_;
  std::optional<GLenum> polygonMode_;
  std::optional<bool> multisample_;
  std::optional<bool> scissor_;
  std::optional<std::array<GLint, 4>> viewport_;
  std::optional<std::array<float, 2>> depthRange_;
  std::optional<GLuint> program_;
  std::optional<GLuint> arrayBuffer_;
  std::optional<GLuint> elementBuffer_;
  std::array<std::optional<GLuint>, kCachedUnits> textures_;
  std::array<std::optional<GLuint>, kCachedUnits> samplers_;
  std::array<std::optional<SamplerParams>, kCachedUnits> samplerParams_;
  std::array<std::optional<Attrib>, kMaxAttributes> attribs_;
  uint32_t white_ = 0;  // bit n: location n was last made white
};

}  // namespace platform::gpu::gl
