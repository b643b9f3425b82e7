// What the shadow-map vertex stage hands the pixel stage: the light-space depth.

struct VS_INPUT {
  float4 pos : POSITION;
  float4 blendIndices : BLENDINDICES;
  float4 blendWeights : BLENDWEIGHT;
};

struct VS_OUTPUT {
  float4 pos : POSITION;
  float2 depth : TEXCOORD0;
};

struct PS_INPUT {
  float2 depth : TEXCOORD0;
};
