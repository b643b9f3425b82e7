// Depth of field: c0 = (far clip, L, g, 0); the scene on stage 0, its blur on 1, the
// Z map (view depth over the far clip) on 2. The blur comes in by the circle of
// confusion, g x |depth - L| / depth pixels; nothing lies where the depth is 0.

float4 vLens : register(c0);
sampler tScene : register(s0);
sampler tBlurred : register(s1);
sampler tDepth : register(s2);

float4 ps(float2 at : TEXCOORD0) : COLOR0 {
  float depth = tex2D(tDepth, at).r * vLens.x;
  float circle = depth > 0.0 ? vLens.z * abs(depth - vLens.y) / depth : 0.0;
  float4 sharp = tex2D(tScene, at);
  float4 soft = tex2D(tBlurred, at);
  return sharp + (soft - sharp) * saturate(circle);
}
