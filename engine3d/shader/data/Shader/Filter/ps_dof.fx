// Depth of field. c0 = (far clip, focus distance L, g, 0); stage 0 the scene as
// drawn, stage 1 its blur, stage 2 the Z map (view depth over the far clip, 0 where
// nothing opaque lies). The circle of confusion at the pixel's depth is
// g x |depth - L| / depth pixels across: the blur comes in with it, wholly from one
// pixel on. Where nothing lies, the scene stays as drawn.

float4 g_dof : register(c0);
sampler g_scene : register(s0);
sampler g_blurred : register(s1);
sampler g_depth : register(s2);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float4 sharp = tex2D(g_scene, uv);
  float depth = tex2D(g_depth, uv).r * g_dof.x;
  float coc = depth > 0.0 ? g_dof.z * abs(depth - g_dof.y) / depth : 0.0;
  return float4(lerp(sharp.rgb, tex2D(g_blurred, uv).rgb, saturate(coc)), sharp.a);
}
