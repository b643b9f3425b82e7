// Screen-space ambient occlusion from the depth map on stage 0 (view depth over the
// far clip). Each of the 24 spiral samples (c3-c26, xy in view units at depth 1)
// is projected to the screen at the pixel's depth and read on both sides of the
// pixel: the middle of the two depths lies on the pixel's own surface where that is
// flat, a tilted ground as much as a wall square to the view, and nearer the camera
// in a crease or beside something in front. Nearer by more than the depth map's
// rounding, it occludes fully up to q7 nearer and fades out between q7 and q8. A
// sample on nothing (depth 0) leaves its pair out.
// c0 = (strength q3, 1 / (q8 - q7), q8, 0), c1 = (near clip, far clip),
// c2 = (t, t x H / W, 1 / t, W / (t x H)) with t = tan(fov / 2).
// Writes the occlusion as alpha and its complement as colour.

float4 g_ssao : register(c0);
float4 g_clip : register(c1);
float4 g_projection : register(c2);
float4 g_samples[24] : register(c3);
sampler g_depth : register(s0);

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float depth = tex2D(g_depth, uv).r * g_clip.y;
  float occlusion = 0;
  if (depth > 0.0) {
    // A view-space offset at this depth in texture units: 0.5 / (t x depth) per unit
    // across, the aspect-corrected amount down.
    float2 toUv = float2(0.5 * g_projection.z, -0.5 / g_projection.y) / depth;
    // The depth map holds 16-bit floats: about 1 / 2048 of the depth either way.
    float flat = depth * 0.004;
    for (int k = 0; k < 24; ++k) {
      float2 offset = g_samples[k].xy * toUv;
      float a = tex2D(g_depth, uv + offset).r * g_clip.y;
      float b = tex2D(g_depth, uv - offset).r * g_clip.y;
      float nearer = depth - 0.5 * (a + b);
      float near = g_ssao.z - nearer;
      if (a > 0.0 && b > 0.0 && nearer > flat && near > 0.0) {
        occlusion += saturate(near * g_ssao.y);
      }
    }
  }
  float a = saturate(occlusion / 24.0 * g_ssao.x);
  return float4(1.0 - a, 1.0 - a, 1.0 - a, a);
}
