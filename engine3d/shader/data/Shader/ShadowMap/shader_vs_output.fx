// Joined in front of the shadow-map shaders: a caster's position in light space.

struct VS_INPUT {
  float4 pos : POSITION;
  float2 uv0 : TEXCOORD0;
  float4 blendIndices : BLENDINDICES;
  float4 blendWeights : BLENDWEIGHT;
};

// depth: light-space z and w; uv: where an alpha-tested caster reads its texture.
struct VS_OUTPUT {
  float4 pos : POSITION;
  float2 depth : TEXCOORD0;
  float2 uv : TEXCOORD1;
};

struct PS_INPUT {
  float2 depth : TEXCOORD0;
  float2 uv : TEXCOORD1;
};
