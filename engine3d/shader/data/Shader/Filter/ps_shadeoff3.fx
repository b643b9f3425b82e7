// Three-tap blur along one axis: the taps (c0-c2, xy the offset in texture
// coordinates) are averaged with equal weights.

float4 g_taps[3] : register(c0);
sampler g_source : register(s0);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float4 sum = 0;
  for (int k = 0; k < 3; ++k) sum += tex2D(g_source, uv + g_taps[k].xy);
  return sum / 3.0;
}
