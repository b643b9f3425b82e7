// Writes the caster's light-space depth plus the bias as colour: 24 bits spread over
// red, green and blue (the material shader's DecodeDepth reads it back). With
// nTexture = 1 (an alpha-tested caster) alpha is its texture's, for the alpha test
// that cuts it as the main pass does; otherwise 1.

float4 g_bias : register(c0);
float4 g_uvTransform : register(c1);  // the texture's u, v scale, then its scroll
sampler g_base : register(s0);

float4 ps(PS_INPUT i) : COLOR0 {
  float d = saturate(i.depth.x / i.depth.y + g_bias.x);
  float3 e = frac(d * float3(1.0, 255.0, 65025.0));
  e -= e.yzz * float3(1.0 / 255.0, 1.0 / 255.0, 0.0);
  // d = 1 wraps to 0 under frac; the far plane stays the farthest depth.
  if (d >= 1.0) e = float3(1, 1, 1);
  float alpha = 1.0;
  if (nTexture == 1) alpha = tex2D(g_base, (i.uv + g_uvTransform.zw) * g_uvTransform.xy).a;
  return float4(e, alpha);
}
