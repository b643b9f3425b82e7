// Wide eleven-tap blur along one axis: ten taps between texel pairs (weight 2) and
// the centre (weight 1), twenty-one texels averaged. The taps are written out, so
// no loop over the registers reaches the generated shader.

float4 g_taps[11] : register(c0);
sampler g_source : register(s0);

#define TAP(k) tex2D(g_source, uv + g_taps[k].xy) * g_taps[k].z

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float4 sum = TAP(0) + TAP(1) + TAP(2) + TAP(3) + TAP(4) + TAP(5) + TAP(6) + TAP(7) + TAP(8) +
               TAP(9) + TAP(10);
  float weight = g_taps[0].z + g_taps[1].z + g_taps[2].z + g_taps[3].z + g_taps[4].z +
                 g_taps[5].z + g_taps[6].z + g_taps[7].z + g_taps[8].z + g_taps[9].z +
                 g_taps[10].z;
  return sum / max(weight, 1e-5);
}
