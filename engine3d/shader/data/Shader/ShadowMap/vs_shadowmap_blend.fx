// A skinned shadow caster: up to four bones blended as dual quaternions.

float4x4 g_worldLightViewProj : register(c0);
// Two registers a bone: the dual quaternion's real part, then its dual part.
float4 g_bones[252] : register(c4);

float3 RotateByQuaternion(float4 q, float3 p) {
  return p + 2.0 * cross(q.xyz, cross(q.xyz, p) + q.w * p);
}

VS_OUTPUT vs(VS_INPUT i) {
  float4 real = 0;
  float4 dual = 0;
  float4 first = g_bones[(int)i.blendIndices.x * 2];
  for (int k = 0; k < 4; ++k) {
    int bone = (int)i.blendIndices[k] * 2;
    float4 r = g_bones[bone];
    float w = i.blendWeights[k] * (dot(r, first) < 0.0 ? -1.0 : 1.0);
    real += r * w;
    dual += g_bones[bone + 1] * w;
  }
  float len = length(real);
  len = len > 0.0 ? len : 1.0;
  real /= len;
  dual /= len;
  float3 moved = 2.0 * (real.w * dual.xyz - dual.w * real.xyz + cross(real.xyz, dual.xyz));
  float3 p = RotateByQuaternion(real, i.pos.xyz) + moved;

  VS_OUTPUT o;
  o.pos = mul(float4(p, 1.0), g_worldLightViewProj);
  o.depth = o.pos.zw;
  o.uv = i.uv0;
  return o;
}
