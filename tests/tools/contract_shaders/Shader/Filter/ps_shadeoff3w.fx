// Three taps along one axis (c0-c2: the offsets and weights), weighted.

float4 taps[3] : register(c0);
sampler source : register(s0);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float4 sum = 0;
  float weight = 0;
  for (int k = 0; k < 3; ++k) {
    sum += tex2D(source, uv + taps[k].xy) * taps[k].z;
    weight += taps[k].z;
  }
  return sum / weight;
}
