// Three-tap blur along one axis: the taps (c0-c2, xy the offset in texture
// coordinates) are averaged with equal weights. The taps are written out, so no
// loop over the registers reaches the generated shader.

float4 g_taps[3] : register(c0);
sampler g_source : register(s0);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  return (tex2D(g_source, uv + g_taps[0].xy) + tex2D(g_source, uv + g_taps[1].xy) +
          tex2D(g_source, uv + g_taps[2].xy)) / 3.0;
}
