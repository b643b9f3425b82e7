// Ambient occlusion from its inputs alone: c0 = (strength, 1 / (q8 - q7), q8, 0),
// c1 = (near clip, far clip), c2 = (t, t H / W, 1 / t, W / (t H)), c3-c26 the
// samples' view-space offsets, the depth map on stage 0. A pair of samples either
// side of the pixel occludes when their middle lies nearer than the pixel.

float4 ssao : register(c0);
float4 clip : register(c1);
float4 frustum : register(c2);
float4 samples[24] : register(c3);
sampler depthMap : register(s0);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float depth = tex2D(depthMap, uv).r * clip.y;
  float occlusion = 0;
  if (depth > 0.0) {
    float2 scale = float2(0.5 * frustum.z, -0.5 / frustum.y) / depth;
    for (int k = 0; k < 24; ++k) {
      float2 offset = samples[k].xy * scale;
      float a = tex2D(depthMap, uv + offset).r * clip.y;
      float b = tex2D(depthMap, uv - offset).r * clip.y;
      float nearer = depth - 0.5 * (a + b);
      if (a > 0.0 && b > 0.0 && nearer > 0.004 * depth) {
        occlusion += saturate((ssao.z - nearer) * ssao.y);
      }
    }
  }
  float a = saturate(occlusion / 24.0 * ssao.x);
  return float4(1.0 - a, 1.0 - a, 1.0 - a, a);
}
