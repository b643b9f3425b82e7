// The presenter's 16-tap filter: cubic convolution (a = -1) over point samples,
// compiled for ps_3_0 when the presenter is set up. Registers: c0 the texture
// size, c1 the largest coordinate inside the picture, c2 to c17 the tap offsets
// (row j = -1..2, within it column i = -1..2). The taps start from the centre of
// the texel at or before the pixel, so a pixel on a texel centre shows that texel.
#pragma once

namespace trov0 {

inline constexpr char kBicubicFilterSource[] = R"(
sampler2D g_source : register(s0);
float4 g_textureSize : register(c0);
float4 g_limit : register(c1);
float4 g_taps[16] : register(c2);

float4 CubicWeights(float f) {
  float g = 1.0 - f;
  return float4(-f * g * g, f * f * f - 2.0 * f * f + 1.0, -f * (g * g - g - 1.0), -g * f * f);
}

float4 main(float2 t : TEXCOORD0) : COLOR0 {
  float2 p = t * g_textureSize.xy - 0.5;
  float2 f = frac(p);
  float2 base = (p - f + 0.5) / g_textureSize.xy;
  float4 wx = CubicWeights(f.x);
  float4 wy = CubicWeights(f.y);
  float4 sum = float4(0.0, 0.0, 0.0, 0.0);
  [unroll] for (int j = 0; j < 4; ++j) {
    float4 row = float4(0.0, 0.0, 0.0, 0.0);
    [unroll] for (int i = 0; i < 4; ++i) {
      row += wx[i] * tex2D(g_source, min(base + g_taps[j * 4 + i].xy, g_limit.xy));
    }
    sum += wy[j] * row;
  }
  return sum;
}
)";

}  // namespace trov0
