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
// A pair with a sample on nothing (depth 0) occludes nothing. A sample off the frame
// (the clamped edge texel is not what lies there) takes the depth of what lies where
// the way to it leaves the frame, carried on as the pixel's own surface runs: near
// the edge a pixel is shaded as it would be in a wider frame, and bare ground stays
// bare. A pair with both samples off the frame knows nothing and is left out; the sum
// is over the pairs left in.
// Fog covers the occlusion as it covers what is occluded: the result is weighted by
// what the fog leaves of the pixel's colour (the Z map's green).
// c0 = (strength q3, 1 / (q8 - q7), q8, 0), c1 = (near clip, far clip, the Z map's
// texel: 1 / width, 1 / height),
// c2 = (t, t x H / W, 1 / t, W / (t x H)) with t = tan(fov / 2).
// Writes the occlusion as alpha and its complement as colour.

float4 g_ssao : register(c0);
float4 g_clip : register(c1);
float4 g_projection : register(c2);
float4 g_samples[24] : register(c3);
sampler g_depth : register(s0);

bool OnFrame(float2 uv) {
  return uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0;
}

float DepthAt(float2 uv) {
  return tex2D(g_depth, uv).r * g_clip.y;
}

// 1 / depth at `uv`, or 0 off the frame and on nothing.
float InverseAt(float2 uv) {
  float d = DepthAt(uv);
  return OnFrame(uv) && d > 0.0 ? 1.0 / d : 0.0;
}

// Whether two changes of 1 / depth a texel tell the same surface: within a tenth,
// or within the depth map's rounding (`noise`) where the surface runs level.
bool Agree(float a, float b, float noise) {
  return abs(a - b) <= 0.1 * max(abs(a), abs(b)) + noise;
}

// The change of 1 / depth a texel on one side of the pixel (1 / depth `inv`), along
// `step` (a texel, signed), on the pixel's own surface: over eight texels where that
// agrees with two (one surface runs through them), else over two where that agrees
// with one. y: 1 where one of them holds.
float2 SideSlope(float2 uv, float2 step, float inv, float noise) {
  float far = InverseAt(uv + 8.0 * step);
  float mid = InverseAt(uv + 2.0 * step);
  float next = InverseAt(uv + step);
  float sFar = (far - inv) / 8.0, sMid = (mid - inv) / 2.0, sNext = next - inv;
  if (far > 0.0 && mid > 0.0 && Agree(sFar, sMid, noise / 2.0)) return float2(sFar, 1.0);
  if (mid > 0.0 && next > 0.0 && Agree(sMid, sNext, noise)) return float2(sMid, 1.0);
  return float2(0.0, 0.0);
}

// How 1 / depth (`inv` at the pixel) changes a texel along `texel` on the pixel's own
// surface, y 1 where that can be told: both sides' mean where they agree, else the
// side that changes less (the other may reach something in front or behind).
float2 InverseSlope(float2 uv, float2 texel, float inv) {
  float noise = 0.002 * inv;
  float2 p = SideSlope(uv, texel, inv, noise);
  float2 m = SideSlope(uv, -texel, inv, noise);
  m.x = -m.x;
  if (p.y > 0.0 && m.y > 0.0) {
    if (Agree(p.x, m.x, noise / 2.0)) return float2(0.5 * (p.x + m.x), 1.0);
    return float2(abs(p.x) < abs(m.x) ? p.x : m.x, 1.0);
  }
  return p.y > 0.0 ? p : m;
}

// The depth of a sample `offset` from the pixel that lies off the frame: what lies
// where the way to it leaves the frame, carried on as the pixel's surface runs (1 /
// depth changing evenly across the screen, by `slope` a texture unit): the ground
// under an occluder goes on as ground, an occluder across the edge as one. 0, nothing,
// where nothing lies at the edge or the surface runs past the far clip.
float BeyondEdge(float2 uv, float2 offset, float2 texel, float2 slope) {
  float2 room = max(float2(offset.x > 0.0 ? 1.0 - uv.x : uv.x, offset.y > 0.0 ? 1.0 - uv.y : uv.y) -
                        0.5 * texel, 0.0);
  float2 share = room / max(abs(offset), 1e-9);
  // Carried on from the middle of the edge texel, which is what it holds.
  float2 edgeUv = (floor((uv + offset * saturate(min(share.x, share.y))) / texel) + 0.5) * texel;
  float edge = DepthAt(edgeUv);
  if (edge <= 0.0) return 0.0;
  float at = 1.0 / edge + dot(uv + offset - edgeUv, slope);
  return at * g_clip.y > 1.0 ? 1.0 / at : 0.0;
}

float4 ps(float2 uv : TEXCOORD0) : COLOR0 {
  float2 texel = g_clip.zw;
  float4 here = tex2D(g_depth, uv);
  float depth = here.r * g_clip.y;
  float occlusion = 0;
  float pairs = 0;
  if (depth > 0.0) {
    // A view-space offset at this depth in texture units: 0.5 / (t x depth) per unit
    // across, the aspect-corrected amount down.
    float2 toUv = float2(0.5 * g_projection.z, -0.5 / g_projection.y) / depth;
    // The depth map holds 16-bit floats: about 1 / 2048 of the depth either way.
    float flat = depth * 0.004;
    // The pixel's surface, wanted only where a sample may reach off the frame (the
    // radii run from the first sample's to the last's); where it cannot be told, a
    // sample off the frame cannot be carried on and its pair is left out.
    float inv = 1.0 / depth;
    float2 slope = 0;
    bool surface = false;
    float widest = max(length(g_samples[0].xy), length(g_samples[23].xy));
    if (any(min(uv, 1.0 - uv) < widest * abs(toUv))) {
      float2 slopeX = InverseSlope(uv, float2(texel.x, 0.0), inv);
      float2 slopeY = InverseSlope(uv, float2(0.0, texel.y), inv);
      slope = float2(slopeX.x, slopeY.x) / texel;
      surface = slopeX.y > 0.0 && slopeY.y > 0.0;
    }
    // Each pixel turns the spiral its own way (interleaved gradient noise on the
    // pixel grid), so the samples' outlines do not stand in steps round an occluder:
    // the blur averages the turns of neighbouring pixels.
    float2 pixel = floor(uv / texel);
    float turn = 3.1415927 * frac(52.982919 * frac(dot(pixel, float2(0.06711056, 0.00583715))));
    float2x2 spin = float2x2(cos(turn), -sin(turn), sin(turn), cos(turn));
    for (int k = 0; k < 24; ++k) {
      float2 sample = mul(spin, g_samples[k].xy);
      float reach = length(sample);
      float2 offset = sample * toUv;
      float2 uvA = uv + offset;
      float2 uvB = uv - offset;
      bool onA = OnFrame(uvA);
      bool onB = OnFrame(uvB);
      // The texels read are the ones the offsets land in; one off the frame is the
      // mirror of the other's, so the pair stays even about the pixel.
      float2 snapA = (floor(uvA / texel) + 0.5) * texel;
      float2 snapB = (floor(uvB / texel) + 0.5) * texel;
      float a = onA ? DepthAt(uvA) : BeyondEdge(uv, uv - snapB, texel, slope);
      float b = onB ? DepthAt(uvB) : BeyondEdge(uv, uv - snapA, texel, slope);
      float nearer = depth - 0.5 * (a + b);
      float lead = depth - min(a, b);
      bool used = (onA && onB) || (surface && (onA || onB));
      pairs += used ? 1.0 : 0.0;
      // A depth carried on past the edge rounds twice as far as one read.
      float tolerance = onA && onB ? flat : 2.0 * flat;
      if (used && a > 0.0 && b > 0.0 && reach > 0.0 && nearer > tolerance) {
        float range = saturate((g_ssao.z - nearer) * g_ssao.y);
        float within = saturate(2.0 - lead / reach);
        occlusion += range * within;
      }
    }
  }
  float a = pairs > 0.0 ? saturate(occlusion / pairs * g_ssao.x) * saturate(here.g) : 0.0;
  return float4(1.0 - a, 1.0 - a, 1.0 - a, a);
}
