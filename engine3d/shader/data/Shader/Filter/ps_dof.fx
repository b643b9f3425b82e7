// Depth of field, in two draws. c0 = (far clip, focus distance L, g, draw); stage 1
// the blur of the scene drawn over nothing (the copy), stage 2 the Z map (view depth
// over the far clip, 0 where nothing opaque lies).
// Draw 1, the cover, goes into the copy before it is blurred, adding its alpha: alpha
// 1 wherever the Z map holds a depth. The copy's own alpha is what its draws wrote
// (an opaque model's texture alpha, what the composites left), so depth alone tells
// what covers it.
// Draw 0 lays the blur over the view on the host's target as far as the circle of
// confusion at the pixel's depth reaches: its diameter in pixels is
// g x |depth - L| / depth, fully blurred from one pixel on. The blurred colour is taken
// back from what was drawn over black (divided by the blurred alpha) and laid on by
// the circle times that alpha: where the scene lies in focus, or nothing of it, the
// view stays as it was drawn.

float4 g_dof : register(c0);
sampler g_blurred : register(s1);
sampler g_depth : register(s2);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float z = tex2D(g_depth, uv).r;
  if (g_dof.w > 0.5) return float4(0, 0, 0, z > 0.0 ? 1.0 : 0.0);
  float depth = z * g_dof.x;
  float coc = depth > 0.0 ? g_dof.z * abs(depth - g_dof.y) / depth : 0.0;
  float4 blurred = tex2D(g_blurred, uv);
  float cover = saturate(blurred.a);
  return float4(saturate(blurred.rgb / max(cover, 1.0 / 255.0)), saturate(coc) * cover);
}
