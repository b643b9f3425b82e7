// Screen-space ambient occlusion from the depth map on stage 0 (view depth over the
// far clip). Each of the 24 spiral samples (c3-c26, xy a view-space offset at the
// pixel's depth) is read on both sides of the pixel: the middle of the two depths
// lies on the pixel's own surface where that is flat, a tilted ground as much as a
// wall square to the view, and nearer the camera in a crease or beside something in
// front. Nearer by more than the depth map's rounding, a pair occludes fully up to
// q7 nearer and fades out between q7 and q8.
// An occluder counts only within its sample's reach: a pair whose nearer side lies
// in front of the pixel by up to the sample's radius counts fully, by twice the
// radius not at all, so a thing far in front of the ground leaves no halo on it.
// A pair with a sample on nothing (depth 0) occludes nothing. The depth map reaches
// past the view on every side, as far as the samples of what lies beyond a few
// units from the camera reach; a pair with a sample off it knows nothing and is left
// out, and the sum is over the pairs left in.
// The engine lays the fog over the occlusion as over the pixel it shades.
// c0 = (strength q3, 1 / (q8 - q7), q8, 0), c1 = (near clip, far clip, the depth
// map's texel: 1 / width, 1 / height),
// c2 = (t, t x H / W, 1 / t, W / (t x H)) with t = tan(fov / 2) of the depth map.
// Writes the occlusion as alpha and its complement as colour.

float4 g_ssao : register(c0);
float4 g_clip : register(c1);
float4 g_projection : register(c2);
float4 g_samples[24] : register(c3);
sampler g_depth : register(s0);

bool OnMap(float2 uv) {
  return uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0;
}

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float depth = tex2D(g_depth, uv).r * g_clip.y;
  float occlusion = 0;
  float pairs = 0;
  if (depth > 0.0) {
    // A view-space offset at this depth in texture units: 0.5 / (t x depth) per unit
    // across, the aspect-corrected amount down.
    float2 toUv = float2(0.5 * g_projection.z, -0.5 / g_projection.y) / depth;
    // The depth map holds 16-bit floats: about 1 / 2048 of the depth either way.
    float flat = depth * 0.004;
    // Each pixel of a 4 x 4 block turns the spiral its own sixteenth of a half turn
    // (ordered by a Bayer matrix), so the samples' outlines do not stand in steps
    // round an occluder: the blur averages a block's turns. The band round the view
    // is whole blocks, so a pixel turns alike whatever the view's size.
    float2 pixel = floor(uv / g_clip.zw);
    float4 bits = fmod(floor(pixel.xyxy / float4(1.0, 1.0, 2.0, 2.0)), 2.0);
    float2 bayer = 2.0 * abs(bits.xz - bits.yw) + bits.yw;
    float turn = 3.1415927 / 16.0 * (4.0 * bayer.x + bayer.y + 0.5);
    float2x2 spin = float2x2(cos(turn), -sin(turn), sin(turn), cos(turn));
    for (int k = 0; k < 24; ++k) {
      float2 sample = mul(spin, g_samples[k].xy);
      float reach = length(sample);
      float2 offset = sample * toUv;
      float2 uvA = uv + offset;
      float2 uvB = uv - offset;
      float a = tex2D(g_depth, uvA).r * g_clip.y;
      float b = tex2D(g_depth, uvB).r * g_clip.y;
      float nearer = depth - 0.5 * (a + b);
      float lead = depth - min(a, b);
      bool used = OnMap(uvA) && OnMap(uvB);
      pairs += used ? 1.0 : 0.0;
      if (used && a > 0.0 && b > 0.0 && reach > 0.0 && nearer > flat) {
        float range = saturate((g_ssao.z - nearer) * g_ssao.y);
        float within = saturate(2.0 - lead / reach);
        occlusion += range * within;
      }
    }
  }
  float a = pairs > 0.0 ? saturate(occlusion / pairs * g_ssao.x) : 0.0;
  return float4(1.0 - a, 1.0 - a, 1.0 - a, a);
}
