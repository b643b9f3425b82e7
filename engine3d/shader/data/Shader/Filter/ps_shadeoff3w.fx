// Wide three-tap blur along one axis: the side taps sit between two texels, so each
// stands for two (weight 2 in c0.z and c2.z, the centre 1): five texels averaged.
// The taps are written out, so no loop over the registers reaches the generated shader.

float4 g_taps[3] : register(c0);
sampler g_source : register(s0);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float4 sum = tex2D(g_source, uv + g_taps[0].xy) * g_taps[0].z +
               tex2D(g_source, uv + g_taps[1].xy) * g_taps[1].z +
               tex2D(g_source, uv + g_taps[2].xy) * g_taps[2].z;
  float weight = g_taps[0].z + g_taps[1].z + g_taps[2].z;
  return sum / max(weight, 1e-5);
}
