// A skinned shadow caster: c0 World x light view-projection, c4 on two registers a
// bone (the dual quaternion, real part first).

float4x4 worldLight : register(c0);
float4 bones[252] : register(c4);

VS_OUTPUT vs(VS_INPUT i) {
  float4 real = 0;
  float4 dual = 0;
  for (int k = 0; k < 4; ++k) {
    int bone = (int)i.blendIndices[k] * 2;
    real += bones[bone] * i.blendWeights[k];
    dual += bones[bone + 1] * i.blendWeights[k];
  }
  float len = length(real);
  real /= len;
  dual /= len;
  float3 p = i.pos.xyz;
  p += 2.0 * cross(real.xyz, cross(real.xyz, p) + real.w * p);
  p += 2.0 * (real.w * dual.xyz - dual.w * real.xyz + cross(real.xyz, dual.xyz));
  VS_OUTPUT o;
  o.pos = mul(float4(p, 1.0), worldLight);
  o.depth = o.pos.zw;
  return o;
}
