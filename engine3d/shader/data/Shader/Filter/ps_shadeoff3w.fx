// Wide three-tap blur along one axis: the side taps sit between two texels, so each
// stands for two (weight 2 in c0.z and c2.z, the centre 1): five texels averaged.

float4 g_taps[3] : register(c0);
sampler g_source : register(s0);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float4 sum = 0;
  float weight = 0;
  for (int k = 0; k < 3; ++k) {
    sum += tex2D(g_source, uv + g_taps[k].xy) * g_taps[k].z;
    weight += g_taps[k].z;
  }
  return sum / max(weight, 1e-5);
}
