// Ambient occlusion: c0 = (strength, 1 / (q8 - q7), q8, 0), c1 = (near, far),
// c2 = (t, t H / W, 1 / t, W / (t H)), c3-c26 the samples' view-space offsets; the
// Z map on stage 0. Each sample is read on both sides; their mean nearer than the
// pixel by a little occludes, fading out past q8. The occlusion goes out in alpha.

float4 vParams : register(c0);
float4 vClip : register(c1);
float4 vTangents : register(c2);
float4 vSpiral[24] : register(c3);
sampler tDepth : register(s0);

float4 ps(float2 at : TEXCOORD0) : COLOR0 {
  float centre = tex2D(tDepth, at).r * vClip.y;
  float shade = 0.0;
  if (centre > 0.0) {
    float2 perUnit = float2(0.5 * vTangents.z, -0.5 / vTangents.y) / centre;
    for (int k = 0; k < 24; ++k) {
      float2 step = vSpiral[k].xy * perUnit;
      float a = tex2D(tDepth, at + step).r * vClip.y;
      float b = tex2D(tDepth, at - step).r * vClip.y;
      float rise = centre - (a + b) * 0.5;
      if (min(a, b) > 0.0 && rise > centre * 0.005) shade += saturate((vParams.z - rise) * vParams.y);
    }
  }
  float occlusion = saturate(shade * vParams.x / 24.0);
  return float4(1.0 - occlusion, 1.0 - occlusion, 1.0 - occlusion, occlusion);
}
