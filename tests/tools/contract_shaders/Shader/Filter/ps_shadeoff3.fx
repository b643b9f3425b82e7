// Three taps along one axis (c0-c2: the offsets), averaged.

float4 taps[3] : register(c0);
sampler source : register(s0);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  return (tex2D(source, uv + taps[0].xy) + tex2D(source, uv + taps[1].xy) +
          tex2D(source, uv + taps[2].xy)) / 3.0;
}
