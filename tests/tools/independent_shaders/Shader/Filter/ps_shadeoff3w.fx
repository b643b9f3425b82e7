// Three weighted taps along one axis: c0-c2 = (x offset, y offset, weight).

float4 vTap[3] : register(c0);
sampler tSource : register(s0);

float4 ps(float2 at : TEXCOORD0) : COLOR0 {
  float4 sum = tex2D(tSource, at + vTap[0].xy) * vTap[0].z +
               tex2D(tSource, at + vTap[1].xy) * vTap[1].z +
               tex2D(tSource, at + vTap[2].xy) * vTap[2].z;
  return sum / (vTap[0].z + vTap[1].z + vTap[2].z);
}
