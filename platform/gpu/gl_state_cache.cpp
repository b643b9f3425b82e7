/*
 * Turns Direct3D 9 render and sampler states into GL values, then sends GL only what differs from
 * the last call. DrawStateFrom and SamplerParamsFrom do the translation without touching GL;
 * StateCache's methods compare and send. What was sent is held in optionals, where empty means
 * unknown and forces the next call through. This holds only while the record matches the context:
 * GL state changed elsewhere calls for Invalidate, and a deleted texture, buffer or program for
 * the matching Forget method.
 */
#include "platform/gpu/gl_state_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace platform::gpu::gl {
namespace {

// True (and the value kept) when `value` is not what was sent last.
template <typename T>
bool Changed(std::optional<T>& sent, const T& value) {
  if (sent && *sent == value) return false;
  sent = value;
  return true;
}

}  // namespace

DrawState DrawStateFrom(const uint32_t* rs, bool depthAttached) {
  DrawState s;
  const uint32_t mask = rs[rs::kColorWriteEnable];
  // One bit per channel from red up: a mask of 5 gives {true, false, true, false}, so red and blue
  // are written.
  s.colorMask = {(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0};
  s.blend = rs[rs::kAlphaBlendEnable] != 0;
  if (s.blend) {
    GLenum src = GL_ONE, dst = GL_ZERO, srcA = GL_ONE, dstA = GL_ZERO;
    BlendPair(rs[rs::kSrcBlend], rs[rs::kDestBlend], src, dst);
    // Alpha starts with the colour's equation and, in the else branch, its factors; it gets its
    // own only when separate alpha blending is on.
    GLenum op = BlendEquation(rs[rs::kBlendOp]), opA = op;
    if (rs[rs::kSeparateAlphaBlendEnable] != 0) {
      BlendPair(rs[rs::kSrcBlendAlpha], rs[rs::kDestBlendAlpha], srcA, dstA);
      opA = BlendEquation(rs[rs::kBlendOpAlpha]);
    } else {
      srcA = src;
      dstA = dst;
    }
    s.blendFunc = {src, dst, srcA, dstA};
    s.blendEquation = {op, opA};
    s.blendColor = UnpackColor(rs[rs::kBlendFactor]);
  }
  // Without a depth attachment the test is off whatever the states say. GL writes no depth while
  // the test is disabled, so the function and mask are left at their defaults.
  s.depthTest = depthAttached && rs[rs::kZEnable] != zb::kFalse;
  if (s.depthTest) {
    s.depthFunc = CompareFunc(rs[rs::kZFunc]);
    s.depthMask = rs[rs::kZWriteEnable] != 0 ? GL_TRUE : GL_FALSE;
  }
  // The flip to top-row-first storage turns Direct3D's clockwise (front) into
  // OpenGL's counter-clockwise.
  switch (rs[rs::kCullMode]) {
    case cull::kCw:
      s.cullFace = GL_FRONT;
      break;
    case cull::kCcw:
      s.cullFace = GL_BACK;
      break;
    default:
      s.cullFace = GL_NONE;
      break;
  }
  const uint32_t fillMode = rs[rs::kFillMode];
  s.polygonMode = fillMode == fill::kPoint       ? GL_POINT
                  : fillMode == fill::kWireframe ? GL_LINE
                                                 : GL_FILL;
  s.multisample = rs[rs::kMultiSampleAntiAlias] != 0;
  return s;
}

SamplerParams SamplerParamsFrom(const uint32_t* s, uint32_t maxAnisotropy) {
  SamplerParams p;
  p.wrap = {AddressMode(s[samp::kAddressU]), AddressMode(s[samp::kAddressV]),
            AddressMode(s[samp::kAddressW])};
  p.border = UnpackColor(s[samp::kBorderColor]);
  const uint32_t mag = s[samp::kMagFilter];
  const uint32_t min = s[samp::kMinFilter];
  const uint32_t mip = s[samp::kMipFilter];
  // The fallbacks differ: an unlisted magnification filter becomes linear, an unlisted
  // minification filter nearest.
  p.magFilter = mag == texf::kPoint || mag == texf::kNone ? GL_NEAREST : GL_LINEAR;
  const bool minLinear = min == texf::kLinear || min == texf::kAnisotropic;
  // GL folds the mip filter into the minification filter. Linear with mip point becomes
  // GL_LINEAR_MIPMAP_NEAREST; with no mip filter it stays GL_LINEAR, which samples the base level
  // alone.
  p.minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
  if (mip == texf::kPoint) {
    p.minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  } else if (mip == texf::kLinear || mip == texf::kAnisotropic) {
    p.minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  }
  // The bias is a float stored in the state's bits.
  float bias = 0.0f;
  std::memcpy(&bias, &s[samp::kMipMapLodBias], sizeof(bias));
  // A NaN would also differ from itself in BindSampler and be sent again at every bind.
  p.lodBias = std::isfinite(bias) ? bias : 0.0f;
  // Direct3D's state is the index of the largest level allowed, hence the lower bound of GL's
  // level of detail.
  p.minLod = static_cast<float>(s[samp::kMaxMipLevel]);
  // With a limit of 16, a request for 32 gives 16 and one for 0 gives 1; without an anisotropic
  // filter it is 1. At a limit of 1 or less the field keeps its default.
  if (maxAnisotropy > 1) {
    const bool anisotropic = min == texf::kAnisotropic || mag == texf::kAnisotropic;
    p.anisotropy = static_cast<float>(
        anisotropic ? std::clamp<uint32_t>(s[samp::kMaxAnisotropy], 1, maxAnisotropy) : 1);
  }
  return p;
}

// Empties the whole record, so each state is sent afresh the next time it is asked for.
void StateCache::Invalidate() {
  *this = StateCache();
}

void StateCache::SetEnabled(std::optional<bool>& sent, GLenum capability, bool on) {
  if (!Changed(sent, on)) return;
  if (on) {
    glEnable(capability);
  } else {
    glDisable(capability);
  }
}

// Values that depend on a switch are sent only while it is on. GL keeps them while it is off, so
// turning blending back on with the same factors costs just the glEnable.
void StateCache::Apply(const DrawState& s) {
  SetColorMask(s.colorMask);
  SetEnabled(blend_, GL_BLEND, s.blend);
  if (s.blend) {
    if (Changed(blendFunc_, s.blendFunc)) {
      glBlendFuncSeparate(s.blendFunc[0], s.blendFunc[1], s.blendFunc[2], s.blendFunc[3]);
    }
    if (Changed(blendEquation_, s.blendEquation)) {
      glBlendEquationSeparate(s.blendEquation[0], s.blendEquation[1]);
    }
    if (Changed(blendColor_, s.blendColor)) {
      glBlendColor(s.blendColor[0], s.blendColor[1], s.blendColor[2], s.blendColor[3]);
    }
  }
  SetEnabled(depthTest_, GL_DEPTH_TEST, s.depthTest);
  if (s.depthTest && Changed(depthFunc_, s.depthFunc)) glDepthFunc(s.depthFunc);
  SetDepthMask(s.depthMask);
  SetEnabled(cull_, GL_CULL_FACE, s.cullFace != GL_NONE);
  if (s.cullFace != GL_NONE && Changed(cullFace_, s.cullFace)) glCullFace(s.cullFace);
  if (Changed(polygonMode_, s.polygonMode)) glPolygonMode(GL_FRONT_AND_BACK, s.polygonMode);
  SetEnabled(multisample_, GL_MULTISAMPLE, s.multisample);
  // Each Apply leaves the scissor test off, so a caller that wants it must enable it afterwards.
  SetScissorTest(false);
}

void StateCache::SetColorMask(const std::array<GLboolean, 4>& mask) {
  if (Changed(colorMask_, mask)) glColorMask(mask[0], mask[1], mask[2], mask[3]);
}

void StateCache::SetDepthMask(GLboolean mask) {
  if (Changed(depthMask_, mask)) glDepthMask(mask);
}

void StateCache::SetScissorTest(bool on) {
  SetEnabled(scissor_, GL_SCISSOR_TEST, on);
}

void StateCache::SetViewport(const std::array<GLint, 4>& rect,
                             const std::array<float, 2>& depthRange) {
  if (Changed(viewport_, rect)) glViewport(rect[0], rect[1], rect[2], rect[3]);
  if (Changed(depthRange_, depthRange)) glDepthRange(depthRange[0], depthRange[1]);
}

void StateCache::UseProgram(GLuint program) {
  if (Changed(program_, program)) glUseProgram(program);
}

// Units beyond the cached range are ignored. The active unit moves only when a bind is really
// sent, so callers can't count on it being `unit` afterwards.
void StateCache::BindTexture(GLuint unit, GLuint texture) {
  if (unit >= kCachedUnits || !Changed(textures_[unit], texture)) return;
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
}

void StateCache::BindSampler(GLuint unit, GLuint sampler, const SamplerParams& p) {
  if (unit >= kCachedUnits) return;
  std::optional<SamplerParams>& sent = samplerParams_[unit];
  // A different sampler object, or none sent yet: every parameter goes.
  const bool all = !sent || samplers_[unit] != sampler;
  if (all || sent->wrap != p.wrap) {
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, p.wrap[0]);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, p.wrap[1]);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, p.wrap[2]);
  }
  if (all || sent->border != p.border) {
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, p.border.data());
  }
  if (all || sent->magFilter != p.magFilter) {
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, p.magFilter);
  }
  if (all || sent->minFilter != p.minFilter) {
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, p.minFilter);
  }
  if (all || sent->lodBias != p.lodBias) {
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, p.lodBias);
  }
  if (all || sent->minLod != p.minLod) glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, p.minLod);
  if (p.anisotropy > 0.0f && (all || sent->anisotropy != p.anisotropy)) {
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, p.anisotropy);
  }
  sent = p;
  if (Changed(samplers_[unit], sampler)) glBindSampler(unit, sampler);
}

void StateCache::BindElementBuffer(GLuint buffer) {
  if (Changed(elementBuffer_, buffer)) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
}

void StateCache::SetAttribArray(GLuint location, GLuint buffer, const AttribFormat& format,
                                GLsizei stride, uintptr_t offset) {
  if (location >= kMaxAttributes) return;
  // The bind must come first: glVertexAttribPointer takes its buffer from whatever GL_ARRAY_BUFFER
  // holds at that moment.
  if (Changed(arrayBuffer_, buffer)) glBindBuffer(GL_ARRAY_BUFFER, buffer);
  std::optional<Attrib>& sent = attribs_[location];
  if (!sent || !sent->enabled) glEnableVertexAttribArray(location);
  if (!sent || !sent->enabled || sent->buffer != buffer || sent->format != format ||
      sent->stride != stride || sent->offset != offset) {
    glVertexAttribPointer(location, format.size, format.type, format.normalized, stride,
                          reinterpret_cast<const void*>(offset));
  }
  sent = Attrib{true, buffer, format, stride, offset};
  white_ &= ~(1u << location);
}

// With its array disabled, an attribute reads one constant value for every vertex, here all ones.
// The bit in white_ mirrors this state so that SetAttribsWhiteExcept can skip the location.
void StateCache::SetAttribWhite(GLuint location) {
  if (location >= kMaxAttributes) return;
  white_ |= 1u << location;
  std::optional<Attrib>& sent = attribs_[location];
  if (sent && !sent->enabled) return;
  glDisableVertexAttribArray(location);
  glVertexAttrib4f(location, 1.0f, 1.0f, 1.0f, 1.0f);
  sent = Attrib{};
}

void StateCache::SetAttribsWhiteExcept(uint32_t arrays) {
  constexpr uint32_t kAll = (1u << kMaxAttributes) - 1u;
  // `arrays` has a bit for each location fed from a buffer. Among the lowest four locations,
  // arrays 0b0011 and white_ 0b0100 leave 0b1000, so only location 3 is set. Each step clears the
  // lowest set bit.
  for (uint32_t due = kAll & ~arrays & ~white_; due != 0; due &= due - 1u)
    SetAttribWhite(static_cast<GLuint>(std::countr_zero(due)));
}

// GL may hand a deleted name out again; a stale record would then match the new texture and skip
// its bind.
void StateCache::ForgetTexture(GLuint texture) {
  for (std::optional<GLuint>& bound : textures_) {
    if (bound == texture) bound.reset();
  }
}

void StateCache::ForgetBuffer(GLuint buffer) {
  if (arrayBuffer_ == buffer) arrayBuffer_.reset();
  if (elementBuffer_ == buffer) elementBuffer_.reset();
  for (std::optional<Attrib>& a : attribs_) {
    // Only enabled arrays refer to a buffer. Once reset, the location is enabled and its pointer
    // sent again by the next SetAttribArray, even if a new buffer has the same name.
    if (a && a->enabled && a->buffer == buffer) a.reset();
  }
}

void StateCache::ForgetProgram(GLuint program) {
  // Empty rather than 0, so the next UseProgram is sent whatever name it gets.
  if (program_ == program) program_.reset();
}

}  // namespace platform::gpu::gl
