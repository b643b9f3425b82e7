// The caster's light-space depth plus the bias (c0.x), in two bytes: red the coarse
// part, green the fine.

float4 bias : register(c0);

float4 ps(PS_INPUT i) : COLOR0 {
  float d = saturate(i.depth.x / i.depth.y + bias.x);
  float fine = frac(d * 255.0);
  return float4(d - fine / 255.0, fine, 0, 1);
}
