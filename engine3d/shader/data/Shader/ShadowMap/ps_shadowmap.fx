// Writes the caster's light-space depth plus the bias as colour: 24 bits spread over
// red, green and blue (the material shader's DecodeDepth reads it back).

float4 g_bias : register(c0);

float4 ps(PS_INPUT i) : COLOR0 {
  float d = saturate(i.depth.x / i.depth.y + g_bias.x);
  float3 e = frac(d * float3(1.0, 255.0, 65025.0));
  e -= e.yzz * float3(1.0 / 255.0, 1.0 / 255.0, 0.0);
  // d = 1 wraps to 0 under frac; the far plane stays the farthest depth.
  if (d >= 1.0) e = float3(1, 1, 1);
  return float4(e, 1.0);
}
