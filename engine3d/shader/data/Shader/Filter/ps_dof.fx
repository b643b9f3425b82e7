// Depth of field: mixes the sharp image (stage 0) and its blur (stage 1) by the
// circle of confusion at the pixel's depth (stage 2: view depth over the far clip).
// c0 = (far clip, focus distance L, g, 0); the circle's diameter in pixels is
// g x |depth - L| / depth, fully blurred from one pixel on.

float4 g_dof : register(c0);
sampler g_scene : register(s0);
sampler g_blurred : register(s1);
sampler g_depth : register(s2);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float depth = tex2D(g_depth, uv).r * g_dof.x;
  float coc = depth > 0.0 ? g_dof.z * abs(depth - g_dof.y) / depth : 0.0;
  float4 sharp = tex2D(g_scene, uv);
  float4 blurred = tex2D(g_blurred, uv);
  return lerp(sharp, blurred, saturate(coc));
}
