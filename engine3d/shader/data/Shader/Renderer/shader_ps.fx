// Material pixel shader.
//
// The lighting formula (lit variants, nLighting = 1):
//   k     = saturate(vertex colour x c16 + c17) in rgb, vertex alpha x c16.w in
//           alpha                                                   (vertex stage)
//   b     = k x tex0(uv0 x c7.xy)               (tex0 read when nTexture = 1)
//   n     = unit world normal (normal-mapped when nBumpMode > 0)
//   d     = dot(n, c0.xyz)                      (c0: unit vector towards the light)
//   light = c2.rgb + c1.rgb x saturate(d) + c3.rgb x saturate(-d)
//   rgb   = b.rgb x light, alpha = b.a
//   specular (nSpecularMode > 0): + c8.rgb x c1.rgb x lookup(saturate(dot(n, h)), c8.w)
//          with h = unit(c0.xyz + unit(camera - position)) and the lookup texture on
//          stage 7 holding pow(column, 32 x row)
// Unlit variants keep rgb = b.rgb. The layer textures (stages 3 and 4, uv0 x c7.zw)
// are laid over the base by their alpha before lighting, the light map (stage 1,
// second uv set) multiplies after it, then fog applies: fog types 1 and 3 lay the
// fog colour c4.rgb over by amount = saturate(saturate((c5.x + c5.y z) z) x c4.w),
// z the view depth over the far clip, so no strength takes it past the fog colour.
//
// With SHADOW the shader instead writes how much the pixel is shadowed (1 in shadow,
// 0 lit) from the shadow maps on stages 2, 3 and 4, and the base texture's alpha for
// the alpha test of sprite materials; shadow mode 3 draws non-receivers, which write
// 0. A point is lit within the depth its surface spans across the taps (the vertex
// stage's inscatter), so a caster that receives shows no acne at bias 0. With nZ = 1
// it writes the view depth over the far clip (red, green and blue), and drops what an
// alpha-tested material's test cuts away (c10.x: the reference). The engine lays the
// fog over the shadows and the occlusion itself.

#ifdef SHADOW
float4 g_splitDepth : register(c0);  // clip-space depth where splits 0, 1, 2 begin
float4 g_uvScale : register(c7);     // base u, v
#else
float4 g_toLight : register(c0);
float4 g_lightColour : register(c1);
float4 g_ambientColour : register(c2);
float4 g_backColour : register(c3);
float4 g_fogColour : register(c4);  // rgb colour, w strength
float4 g_fogParam : register(c5);   // x linear and y square term over the depth
float4 g_camera : register(c6);     // w: far clip
float4 g_uvScale : register(c7);    // base u, v; layer u, v
float4 g_specular : register(c8);   // rgb colour, w power / 32
float4 g_bumpScale : register(c9);  // parallax scale, relief scale
float4 g_cut : register(c10);       // Z map: the alpha an alpha-tested material is cut below
#endif

sampler g_base : register(s0);
#ifdef SHADOW
sampler g_split0 : register(s2);
sampler g_split1 : register(s3);
sampler g_split2 : register(s4);
#else
sampler g_lightMap : register(s1);
sampler g_normalMap : register(s2);
sampler g_layer0 : register(s3);
sampler g_layer1 : register(s4);
sampler g_specularLookup : register(s7);
#endif

// 24-bit depth in the colour channels, as ps_shadowmap.fx writes it.
float DecodeDepth(float4 texel) {
  return dot(texel.rgb, float3(1.0, 1.0 / 255.0, 1.0 / 65025.0));
}

#ifdef SHADOW
// A texel no caster reached holds the far value (the clear colour, or a caster at
// the far plane): it shadows nothing, whatever lies beyond the map's depth range.
// `span`: how far behind the stored depth the surface itself may lie.
float ShadowTap(sampler map, float3 coord, float2 offset, float span) {
  float d = DecodeDepth(tex2D(map, coord.xy + offset));
  return d < 1.0 && coord.z > d + span ? 1.0 : 0.0;
}

float ShadowOf(sampler map, float4 t, float span) {
  float3 coord = t.xyz / t.w;
  if (nShadowMode == 1) return ShadowTap(map, coord, 0, span);
  // Soft shadows: four taps around the point.
  const float s = 1.0 / 1024.0;
  return 0.25 * (ShadowTap(map, coord, float2(-s, -s), span) +
                 ShadowTap(map, coord, float2(s, -s), span) +
                 ShadowTap(map, coord, float2(-s, s), span) +
                 ShadowTap(map, coord, float2(s, s), span));
}
#else
// How much of the fog colour fog types 1 and 3 lay over the pixel, within 0..1
// whatever the strength (c4.w) or the terms (c5.xy); what is not a number lays none.
float FogAmount(PS_INPUT i) {
  float z = i.depth.x / max(g_camera.w, 1e-5);
  float term = (g_fogParam.x + g_fogParam.y * z) * z;
  term = term > 0.0 ? min(term, 1.0) : 0.0;
  float amount = term * g_fogColour.w;
  return amount > 0.0 ? min(amount, 1.0) : 0.0;
}
#endif

float3 SurfaceNormal(PS_INPUT i, inout float2 uv) {
  float3 n = normalize(i.normal);
#ifndef SHADOW
  if (nBumpMode > 0) {
    float3 t = normalize(i.extra0.xyz);
    float3 b = normalize(i.extra1.xyz);
    float3 toEye = normalize(g_camera.xyz - i.worldPos);
    float2 viewTs = float2(dot(toEye, t), dot(toEye, b));
    if (nBumpMode >= 2) {
      // The normal map's alpha is the inverted height: parallax, then (mode 3) three
      // more steps scaled by the relief scale.
      float h = 1.0 - tex2D(g_normalMap, uv).a;
      uv += (h - 0.5) * g_bumpScale.x * viewTs;
      if (nBumpMode == 3) {
        for (int k = 0; k < 3; ++k) {
          h = 1.0 - tex2D(g_normalMap, uv).a;
          uv += (h - 0.5) * g_bumpScale.y * viewTs;
        }
      }
    }
    float3 m = tex2D(g_normalMap, uv).rgb * 2.0 - 1.0;
    n = normalize(m.x * t + m.y * b + m.z * n);
  }
#endif
  return n;
}

float4 ps(PS_INPUT i) : COLOR0 {
#ifdef SHADOW
  // The alpha an alpha-tested (sprite) receiver is cut by: its texture's, read where
  // the main pass reads it, so a cut-out texel hides no shadow behind it.
  float alpha = tex2D(g_base, i.uv.xy * g_uvScale.xy).a;
  if (nShadowMode == 3) return float4(0, 0, 0, alpha);
  float shadow = ShadowOf(g_split0, i.extra0, i.inscatter.x);
  if (nShadowMode == 2) {
    // Each split holds the slice from its own depth to the next one's.
    float depth = i.depth.z / i.depth.x;
    if (depth > g_splitDepth.y) shadow = ShadowOf(g_split1, i.extra1, i.inscatter.y);
    if (depth > g_splitDepth.z) shadow = ShadowOf(g_split2, i.extra2, i.inscatter.z);
  }
  return float4(shadow, shadow, shadow, alpha);
#else
  float2 uv = i.uv.xy * g_uvScale.xy;
  float3 n = SurfaceNormal(i, uv);
  float4 b = i.colour;
  if (nTexture == 1) {
    float4 base = tex2D(g_base, uv);
    float2 layerUv = i.uv.xy * g_uvScale.zw;
    if (TextureLapping == 1 || TextureLapping == 2) {
      float4 layer = tex2D(g_layer0, layerUv);
      base.rgb = lerp(base.rgb, layer.rgb, layer.a);
    }
    if (TextureLapping >= 2) {
      float4 layer = tex2D(g_layer1, layerUv);
      base.rgb = lerp(base.rgb, layer.rgb, layer.a);
    }
    b *= base;
  }
  if (nZ == 1) {
    if (g_cut.x > 0.0) clip(b.a - g_cut.x);
    float z = i.depth.x / max(g_camera.w, 1e-5);
    return float4(z, z, z, b.a);
  }
  float3 rgb = b.rgb;
  if (nLighting == 1) {
    float d = dot(n, g_toLight.xyz);
    float3 light = g_ambientColour.rgb + g_lightColour.rgb * saturate(d) +
                   g_backColour.rgb * saturate(-d);
    rgb *= light;
    if (nSpecularMode > 0) {
      float3 h = normalize(g_toLight.xyz + normalize(g_camera.xyz - i.worldPos));
      float s = tex2D(g_specularLookup, float2(saturate(dot(n, h)), g_specular.w)).r;
      rgb += g_specular.rgb * g_lightColour.rgb * s;
    }
  }
  if (nLightMap == 1) rgb *= tex2D(g_lightMap, i.uv.zw).rgb;
  if (SkyDome == 0) {
    if (nFog == 1 || nFog == 3) {
      rgb = lerp(rgb, g_fogColour.rgb, FogAmount(i));
    } else if (nFog == 2) {
      rgb = rgb * i.extra2.rgb + i.inscatter.rgb;
    }
  }
  return float4(rgb, b.a);
#endif
}
