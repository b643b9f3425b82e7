// What the fog leaves of a colour, written once for the three places that weigh by it:
// the device's GLSL over the shadow receivers (glsl_rewrite.cpp), the engine's HLSL
// over the occlusion's composite, and the C++ that both are held to. The sums are
// macros over clamp, exp, sqrt and dot, which HLSL and GLSL have and fogsum gives C++;
// a shader's text is a sum expanded over its own names and turned into a string
// (ZORNA_FOG_TEXT), so no encoding can weigh by another sum.
//
// The strength is taken into the terms, so that one clamp bounds the amount
// (FogSumTerms): fog types 1 and 3 lay amount = (a + b s) s at the depth's share s of
// the far clip, a and b the linear and square terms times the strength, and leave
// 1 - clamp(amount, 0, cap), cap the strength within 0..1. At any strength that is the
// colour passes' 1 - clamp(strength clamp((linear + square s) s, 0, 1), 0, 1).
// Without a square term the amount is a s, affine in the position: a vertex stage can
// hand it on whole (its depth's coefficients times FogAffineScale), and the pixel
// stage only clamps. Scattering (type 2) leaves exp(k z |(ray.x, ray.y, 1)|) at view
// depth z, k the extinction over the distance unit, ray the view ray at depth 1.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/gpu/device.h"

// clang-format off
#define ZORNA_FOG_AMOUNT(a, b, share) (((a) + (b) * (share)) * (share))
#define ZORNA_FOG_LEAVE(amount, cap) (1.0f - clamp((amount), 0.0f, (cap)))
#define ZORNA_FOG_SCATTERING_LEAVE(k, depth, ray) \
  exp((k) * (depth) * sqrt(1.0f + dot((ray), (ray))))
// clang-format on

// A sum's shader text, its arguments expanded first.
#define ZORNA_FOG_TEXT(...) ZORNA_FOG_TEXT_OF(__VA_ARGS__)
#define ZORNA_FOG_TEXT_OF(...) #__VA_ARGS__

namespace platform::gpu {

// The terms the sums read, as the shaders get them in one register.
struct FogSumTerms {
  float a = 0.0f;    // strength x linear
  float b = 0.0f;    // strength x square
  float cap = 0.0f;  // the strength within 0..1
  float k = 0.0f;    // extinction x 1 / the distance unit
};

inline FogSumTerms MakeFogSumTerms(const PixelFog& fog) {
  return {fog.strength * fog.linear, fog.strength * fog.square,
          std::clamp(fog.strength, 0.0f, 1.0f), fog.extinction * fog.perUnit};
}

// What a vertex stage scales the view depth by to hand on the amount of a sum without
// a square term.
inline float FogAffineScale(const FogSumTerms& t, float perFar) {
  return t.a * perFar;
}

// The shaders' functions, as C++ evaluates the sums. clamp is min(max(x, low), high);
// what is not a number comes out as `low`, as the GPUs' max gives the other operand.
namespace fogsum {

struct float2 {
  float x = 0.0f, y = 0.0f;
};

inline float clamp(float x, float low, float high) {
  const float above = x > low ? x : low;
  return above < high ? above : high;
}
inline float exp(float x) {
  return std::exp(x);
}
inline float sqrt(float x) {
  return std::sqrt(x);
}
inline float dot(float2 u, float2 v) {
  return u.x * v.x + u.y * v.y;
}

// Types 1 and 3 at the depth's share of the far clip.
inline float ShareLeave(const FogSumTerms& t, float share) {
  return ZORNA_FOG_LEAVE(ZORNA_FOG_AMOUNT(t.a, t.b, share), t.cap);
}
// Scattering at view depth `depth` along the ray (x, y, 1).
inline float ScatteringLeave(const FogSumTerms& t, float depth, float rayX, float rayY) {
  const float2 ray{rayX, rayY};
  return ZORNA_FOG_SCATTERING_LEAVE(t.k, depth, ray);
}

}  // namespace fogsum

}  // namespace platform::gpu
