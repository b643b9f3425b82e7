// Eleven weighted taps along one axis: c0-c10 = (x offset, y offset, weight).

float4 vTap[11] : register(c0);
sampler tSource : register(s0);

float4 ps(float2 at : TEXCOORD0) : COLOR0 {
  float4 sum = float4(0, 0, 0, 0);
  float total = 0.0;
  for (int k = 0; k < 11; ++k) {
    sum += tex2D(tSource, at + vTap[k].xy) * vTap[k].z;
    total += vTap[k].z;
  }
  return sum / total;
}
