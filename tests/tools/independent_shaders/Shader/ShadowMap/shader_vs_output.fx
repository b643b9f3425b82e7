// What the caster's vertex stage hands on: its light-space depth.

struct VS_INPUT {
  float4 position : POSITION;
  float4 boneIndex : BLENDINDICES;
  float4 boneWeight : BLENDWEIGHT;
};

struct VS_OUTPUT {
  float4 position : POSITION;
  float4 lightClip : TEXCOORD0;
};

struct PS_INPUT {
  float4 lightClip : TEXCOORD0;
};
