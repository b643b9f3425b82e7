// Three taps along one axis, c0-c2 (offsets in x, y), equally weighted.

float4 vTap[3] : register(c0);
sampler tSource : register(s0);

float4 ps(float2 at : TEXCOORD0) : COLOR0 {
  float4 sum = tex2D(tSource, at + vTap[0].xy);
  sum += tex2D(tSource, at + vTap[1].xy);
  sum += tex2D(tSource, at + vTap[2].xy);
  return sum * (1.0 / 3.0);
}
