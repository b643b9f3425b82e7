// Wide eleven-tap blur along one axis: ten taps between texel pairs (weight 2) and
// the centre (weight 1), twenty-one texels averaged.

float4 g_taps[11] : register(c0);
sampler g_source : register(s0);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float4 sum = 0;
  float weight = 0;
  for (int k = 0; k < 11; ++k) {
    sum += tex2D(g_source, uv + g_taps[k].xy) * g_taps[k].z;
    weight += g_taps[k].z;
  }
  return sum / max(weight, 1e-5);
}
