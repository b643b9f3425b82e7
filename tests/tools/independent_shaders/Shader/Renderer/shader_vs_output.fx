// A third set, written from the contracts alone and otherwise than the other two:
// what the material vertex stage hands on.

struct VS_INPUT {
  float4 position : POSITION;
  float3 normal : NORMAL;
  float4 diffuse : COLOR0;
  float2 texcoord : TEXCOORD0;
  float2 lightmapTexcoord : TEXCOORD1;
  float4 boneIndex : BLENDINDICES;
  float4 boneWeight : BLENDWEIGHT;
};

// viewDepth: the view-space depth; clipDepth: clip z and w; where: the split maps'
// coordinates (SHADOW) or the scattering's extinction (colour passes).
struct VS_OUTPUT {
  float4 position : POSITION;
  float4 diffuse : COLOR0;
  float2 texcoord : TEXCOORD0;
  float3 worldNormal : TEXCOORD1;
  float viewDepth : TEXCOORD2;
  float2 clipDepth : TEXCOORD3;
  float4 where0 : TEXCOORD4;
  float4 where1 : TEXCOORD5;
  float4 where2 : TEXCOORD6;
};

struct PS_INPUT {
  float4 diffuse : COLOR0;
  float2 texcoord : TEXCOORD0;
  float3 worldNormal : TEXCOORD1;
  float viewDepth : TEXCOORD2;
  float2 clipDepth : TEXCOORD3;
  float4 where0 : TEXCOORD4;
  float4 where1 : TEXCOORD5;
  float4 where2 : TEXCOORD6;
};
