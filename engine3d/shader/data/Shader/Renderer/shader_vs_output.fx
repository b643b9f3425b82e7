// Joined in front of shader_vs.fx and shader_ps.fx: what the vertex stage hands the
// pixel stage. Each stage declares its own constant registers.

struct VS_INPUT {
  float4 pos : POSITION;
  float3 normal : NORMAL;
  float4 colour : COLOR0;
  float2 uv0 : TEXCOORD0;
  float2 uv1 : TEXCOORD1;
  float3 tangent : TANGENT;
  float4 blendIndices : BLENDINDICES;
  float4 blendWeights : BLENDWEIGHT;
};

// depth: x view depth (clip w), y distance to the camera, z clip z (z / x is the
// depth the shadow splits are bounded by).
// With SHADOW, extra0-2 are the shadow-map coordinates of splits 0-2 and inscatter.xyz
// how far behind each split's stored depth the surface may lie and still be lit;
// otherwise extra0 and extra1 hold the world tangent and binormal, extra2 the fog's
// extinction and inscatter its in-scattered light.
struct VS_OUTPUT {
  float4 pos : POSITION;
  float4 colour : COLOR0;
  float4 uv : TEXCOORD0;
  float3 normal : TEXCOORD1;
  float3 worldPos : TEXCOORD2;
  float4 depth : TEXCOORD3;
  float4 extra0 : TEXCOORD4;
  float4 extra1 : TEXCOORD5;
  float4 extra2 : TEXCOORD6;
  float4 inscatter : TEXCOORD7;
};

struct PS_INPUT {
  float4 colour : COLOR0;
  float4 uv : TEXCOORD0;
  float3 normal : TEXCOORD1;
  float3 worldPos : TEXCOORD2;
  float4 depth : TEXCOORD3;
  float4 extra0 : TEXCOORD4;
  float4 extra1 : TEXCOORD5;
  float4 extra2 : TEXCOORD6;
  float4 inscatter : TEXCOORD7;
};
