// Depth of field from its inputs alone: c0 = (far clip, focus distance, g, 0), the
// scene on stage 0, its blur on stage 1, the depth map on stage 2.

float4 lens : register(c0);
sampler scene : register(s0);
sampler blurred : register(s1);
sampler depthMap : register(s2);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float depth = tex2D(depthMap, uv).r * lens.x;
  float coc = saturate(lens.z * abs(depth - lens.y) / max(depth, 0.0001));
  return lerp(tex2D(scene, uv), tex2D(blurred, uv), coc);
}
