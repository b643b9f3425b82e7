// Material pixel stage: c0 towards the light, c1 its colour, c2 ambient, c3 back
// light, c4 fog colour and strength, c5 the fog's linear and square terms, c6 camera
// and far clip, c7 the texture scales; the base texture on stage 0. With SHADOW:
// shadowed (1) or lit (0), from the split maps on stages 2-4, c0 where each split
// begins. With nZ: the view depth over the far clip, in red.

#ifdef SHADOW
float4 vSplitStart : register(c0);
sampler tSplit0 : register(s2);
sampler tSplit1 : register(s3);
sampler tSplit2 : register(s4);
#else
float4 vToLight : register(c0);
float4 vLight : register(c1);
float4 vAmbient : register(c2);
float4 vBack : register(c3);
float4 vFog : register(c4);
float4 vFogTerms : register(c5);
float4 vEyeFar : register(c6);
#endif
float4 vTexScale : register(c7);
sampler tBase : register(s0);

#ifdef SHADOW
// The caster's depth, as ps_shadowmap.fx packs it: whole 255ths in red and green,
// the rest in blue. The clear white holds none.
float Occluded(sampler map, float4 at) {
  float3 c = at.xyz / at.w;
  float3 packed = tex2D(map, c.xy).rgb;
  if (packed.r > 0.999) return 0.0;
  float stored = packed.r + packed.g / 255.0 + packed.b / 65025.0;
  return step(stored, c.z);
}
#endif

float4 ps(PS_INPUT i) : COLOR0 {
#ifdef SHADOW
  if (nShadowMode == 3) return float4(0, 0, 0, 1);
  float shadow = Occluded(tSplit0, i.where0);
  float split = i.clipDepth.x / i.clipDepth.y;
  if (nShadowMode == 2 && split > vSplitStart.z) shadow = Occluded(tSplit2, i.where2);
  else if (nShadowMode == 2 && split > vSplitStart.y) shadow = Occluded(tSplit1, i.where1);
  return float4(shadow.xxx, 1);
#else
  float4 colour = i.diffuse;
  if (nTexture == 1) colour *= tex2D(tBase, i.texcoord * vTexScale.xy);
  float share = i.viewDepth / vEyeFar.w;
  if (nZ == 1) return float4(share, share, share, 1);
  if (nLighting == 1) {
    float facing = dot(normalize(i.worldNormal), vToLight.xyz);
    colour.rgb *= vAmbient.rgb + vLight.rgb * max(facing, 0.0) + vBack.rgb * max(-facing, 0.0);
  }
  if (SkyDome == 0 && (nFog == 1 || nFog == 3)) {
    float amount = saturate(saturate(share * (vFogTerms.x + share * vFogTerms.y)) * vFog.w);
    colour.rgb += (vFog.rgb - colour.rgb) * amount;
  } else if (SkyDome == 0 && nFog == 2) {
    colour.rgb *= i.where0.rgb;
  }
  return colour;
#endif
}
