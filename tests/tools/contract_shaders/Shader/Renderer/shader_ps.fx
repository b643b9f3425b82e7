// Material pixel shader from its inputs alone: c0 towards the light, c1 its colour,
// c2 the ambient colour, c3 the back light, c4 the fog colour and strength, c5 the
// fog terms, c6 the camera and the far clip, c7 the texture scales; the base
// texture on stage 0. With SHADOW: how much the pixel is shadowed, from the shadow
// maps on stages 2-4 (c0: where each split begins); with nZ: the view depth over
// the far clip.

#ifdef SHADOW
float4 splitDepth : register(c0);
#else
float4 toLight : register(c0);
float4 lightColour : register(c1);
float4 ambient : register(c2);
float4 backLight : register(c3);
float4 fogColour : register(c4);
float4 fogTerms : register(c5);
float4 camera : register(c6);
#endif
float4 uvScale : register(c7);

sampler base : register(s0);
sampler split0 : register(s2);
sampler split1 : register(s3);
sampler split2 : register(s4);

#ifdef SHADOW
// A texel still at the map's clear white holds no caster: whatever lies past the
// casters' light volume is lit.
float Shadowed(sampler map, float4 t) {
  float3 c = t.xyz / t.w;
  float4 stored = tex2D(map, c.xy);
  float depth = stored.r + stored.g / 255.0;
  return stored.r < 1.0 && c.z > depth ? 1.0 : 0.0;
}
#endif

float4 ps(PS_INPUT i) : COLOR0 {
#ifdef SHADOW
  if (nShadowMode == 3) return float4(0, 0, 0, 1);
  float shadow = Shadowed(split0, i.shadow0);
  if (nShadowMode == 2) {
    float depth = i.depth.z / i.depth.w;
    if (depth > splitDepth.y) shadow = Shadowed(split1, i.shadow1);
    if (depth > splitDepth.z) shadow = Shadowed(split2, i.shadow2);
  }
  return float4(shadow, shadow, shadow, 1);
#else
  float4 b = i.colour;
  if (nTexture == 1) b *= tex2D(base, i.uv.xy * uvScale.xy);
  if (nZ == 1) return float4(i.depth.x / camera.w, 0, 0, 1);
  float3 rgb = b.rgb;
  if (nLighting == 1) {
    float d = dot(normalize(i.normal), toLight.xyz);
    rgb *= ambient.rgb + lightColour.rgb * saturate(d) + backLight.rgb * saturate(-d);
  }
  if (nFog == 1 || nFog == 3) {
    float z = i.depth.x / camera.w;
    rgb = lerp(rgb, fogColour.rgb, saturate(saturate((fogTerms.x + fogTerms.y * z) * z) * fogColour.w));
  } else if (nFog == 2) {
    rgb *= i.fog.rgb;
  }
  return float4(rgb, b.a);
#endif
}
