// Writes the caster's light-space depth plus the bias as colour: 24 bits spread over
// red, green and blue (the material shader's DecodeDepth reads it back). The
// alpha-tested casters' variant (nTexture = 1) is cut by its texture on stage 0 as
// the main pass cuts it (c2.x the reference); the others have no cut to make.

float4 g_bias : register(c0);
float4 g_uvTransform : register(c1);  // the texture's u, v scale, then its scroll
float4 g_cut : register(c2);
sampler g_base : register(s0);

float4 ps(PS_INPUT i) : COLOR0 {
  if (nTexture == 1) {
    clip(tex2D(g_base, (i.uv + g_uvTransform.zw) * g_uvTransform.xy).a - g_cut.x);
  }
  float d = saturate(i.depth.x / i.depth.y + g_bias.x);
  float3 e = frac(d * float3(1.0, 255.0, 65025.0));
  e -= e.yzz * float3(1.0 / 255.0, 1.0 / 255.0, 0.0);
  // d = 1 wraps to 0 under frac; the far plane stays the farthest depth.
  if (d >= 1.0) e = float3(1, 1, 1);
  return float4(e, 1.0);
}
