// Material vertex stage: c0 World, c4 World x View (World x the last split's light
// view with SHADOW), c8 World x View x Projection, c16 multiply colour (w the draw's
// alpha), c17 add colour, c18 the camera, c19-c24 scattering, c28 uv scroll, c30 on
// the bones (two registers each, the dual quaternion's real part first); with SHADOW
// c16, c20, c24 World x each split's texture matrix.

float4x4 mWorld : register(c0);
float4x4 mWorldView : register(c4);
float4x4 mWorldViewProj : register(c8);
#ifdef SHADOW
float4x4 mSplit0 : register(c16);
float4x4 mSplit1 : register(c20);
float4x4 mSplit2 : register(c24);
#else
float4 vMultiply : register(c16);
float4 vAdd : register(c17);
float4 vEye : register(c18);
float4 vScatterBeta : register(c21);
float4 vScatterSum : register(c24);
#endif
float4 vScroll : register(c28);
float4 vBones[200] : register(c30);

// The bone blend as one dual quaternion, normalised, applied to the point.
float3 Blend(float3 pos, float4 index, float4 weight) {
  float4 qr = float4(0, 0, 0, 0);
  float4 qd = float4(0, 0, 0, 0);
  for (int k = 0; k < 4; ++k) {
    float4 r = vBones[(int)index[k] * 2];
    float4 d = vBones[(int)index[k] * 2 + 1];
    float s = weight[k] * sign(dot(r, vBones[(int)index.x * 2]) + 1e-9);
    qr += r * s;
    qd += d * s;
  }
  float n = rsqrt(dot(qr, qr));
  qr *= n;
  qd *= n;
  float3 t = 2.0 * (qr.w * qd.xyz - qd.w * qr.xyz + cross(qr.xyz, qd.xyz));
  float3 v = pos + 2.0 * cross(qr.xyz, cross(qr.xyz, pos) + qr.w * pos);
  return v + t;
}

#ifdef SHADOW
// The point pushed towards the light by what a surface at this slope spans across
// about a texel of a 512-texel map, in model units; nothing for a surface facing
// away, which is in its own shadow anyway.
float4 TowardsLight(float3 pos, float3 normal, float4x4 split) {
  float3 away = normalize(float3(mWorldView[0].z, mWorldView[1].z, mWorldView[2].z));
  float facing = dot(normal, -away);
  float4 c = mul(float4(pos, 1.0), split);
  float2 du = float2(length(float3(split[0].x, split[1].x, split[2].x) * c.w -
                            float3(split[0].w, split[1].w, split[2].w) * c.x),
                     length(float3(split[0].y, split[1].y, split[2].y) * c.w -
                            float3(split[0].w, split[1].w, split[2].w) * c.y)) /
              (c.w * c.w);
  float texel = (1.0 / 512.0) / max(max(du.x, du.y), 1e-6);
  float slope = sqrt(saturate(1.0 - facing * facing)) / max(facing, 0.1);
  float lift = facing > 0.0 ? texel * min(0.5 + slope, 2.0) : 0.0;
  return float4(pos - away * lift, 1.0);
}
#endif

VS_OUTPUT vs(VS_INPUT v) {
  VS_OUTPUT o = (VS_OUTPUT)0;
  float3 pos = nVertexOperation == 1 ? Blend(v.position.xyz, v.boneIndex, v.boneWeight)
                                     : v.position.xyz;
  float4 p = float4(pos, 1.0);
  o.position = mul(p, mWorldViewProj);
  o.worldNormal = normalize(mul(float4(v.normal, 0.0), mWorld).xyz);
  o.viewDepth = mul(p, mWorldView).z;
  o.clipDepth = o.position.zw;
  o.texcoord = v.texcoord + vScroll.xy;
#ifdef SHADOW
  o.diffuse = v.diffuse;
  float3 n = normalize(v.normal);
  o.where0 = mul(TowardsLight(pos, n, mSplit0), mSplit0);
  o.where1 = mul(TowardsLight(pos, n, mSplit1), mSplit1);
  o.where2 = mul(TowardsLight(pos, n, mSplit2), mSplit2);
#else
  float3 rgb = saturate(v.diffuse.rgb * vMultiply.rgb + vAdd.rgb);
  o.diffuse = float4(rgb, saturate(v.diffuse.a * vMultiply.w));
  o.where0 = float4(1, 1, 1, 1);
  if (nFog == 2) {
    float distance = length(mul(p, mWorld).xyz - vEye.xyz);
    o.where0 = exp(vScatterSum.y * distance * vScatterBeta.w).xxxx;
  }
#endif
  return o;
}
