// Depth of field: the blur (stage 1) of the scene drawn over nothing (stage 0, colour
// and alpha 0 where nothing lies) goes over the view on the host's target as far as
// the circle of confusion at the pixel's depth (stage 2: view depth over the far
// clip) reaches. c0 = (far clip, focus distance L, g, 0); the circle's diameter in
// pixels is g x |depth - L| / depth, fully blurred from one pixel on.
// The blurred colour is taken back from what was drawn over black (divided by the
// blurred alpha) and laid on by the circle times that alpha: where the scene lies in
// focus, or nothing of it, the view stays as it was drawn.

float4 g_dof : register(c0);
sampler g_scene : register(s0);
sampler g_blurred : register(s1);
sampler g_depth : register(s2);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float depth = tex2D(g_depth, uv).r * g_dof.x;
  float coc = depth > 0.0 ? g_dof.z * abs(depth - g_dof.y) / depth : 0.0;
  float4 blurred = tex2D(g_blurred, uv);
  float cover = saturate(blurred.a);
  return float4(saturate(blurred.rgb / max(cover, 1.0 / 255.0)), saturate(coc) * cover);
}
