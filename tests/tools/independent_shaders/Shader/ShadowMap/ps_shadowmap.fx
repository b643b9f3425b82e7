// The caster's light-space depth plus the bias (c0.x): whole 255ths of it in red,
// whole 255ths of the rest in green, the remainder in blue.

float4 vBias : register(c0);

float4 ps(PS_INPUT i) : COLOR0 {
  float depth = min(i.lightClip.z / i.lightClip.w + vBias.x, 0.998);
  float red = floor(depth * 255.0);
  float rest = depth * 255.0 - red;
  float green = floor(rest * 255.0);
  return float4(red / 255.0, green / 255.0, rest * 255.0 - green, 1.0);
}
