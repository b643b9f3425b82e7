// Joined in front of the shadow-map shaders: a caster's position in light space.

struct VS_INPUT {
  float4 pos : POSITION;
  float4 blendIndices : BLENDINDICES;
  float4 blendWeights : BLENDWEIGHT;
};

// depth: light-space z and w.
struct VS_OUTPUT {
  float4 pos : POSITION;
  float2 depth : TEXCOORD0;
};

struct PS_INPUT {
  float2 depth : TEXCOORD0;
};
