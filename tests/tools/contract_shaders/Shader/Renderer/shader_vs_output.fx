// What the material vertex stage hands the pixel stage.

struct VS_INPUT {
  float4 pos : POSITION;
  float3 normal : NORMAL;
  float4 colour : COLOR0;
  float2 uv0 : TEXCOORD0;
  float2 uv1 : TEXCOORD1;
  float4 blendIndices : BLENDINDICES;
  float4 blendWeights : BLENDWEIGHT;
};

// shadow: the shadow-map coordinates of splits 0-2; depth: x the view depth, y the
// distance to the camera, z / w the clip-space depth.
struct VS_OUTPUT {
  float4 pos : POSITION;
  float4 colour : COLOR0;
  float4 uv : TEXCOORD0;
  float3 normal : TEXCOORD1;
  float4 depth : TEXCOORD2;
  float4 shadow0 : TEXCOORD3;
  float4 shadow1 : TEXCOORD4;
  float4 shadow2 : TEXCOORD5;
  float4 fog : TEXCOORD6;
};

struct PS_INPUT {
  float4 colour : COLOR0;
  float4 uv : TEXCOORD0;
  float3 normal : TEXCOORD1;
  float4 depth : TEXCOORD2;
  float4 shadow0 : TEXCOORD3;
  float4 shadow1 : TEXCOORD4;
  float4 shadow2 : TEXCOORD5;
  float4 fog : TEXCOORD6;
};
