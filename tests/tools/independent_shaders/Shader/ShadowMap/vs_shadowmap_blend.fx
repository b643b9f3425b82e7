// A skinned caster: c0 World x light view-projection, c4 on the bones.

float4x4 mWorldLight : register(c0);
float4 vBones[250] : register(c4);

VS_OUTPUT vs(VS_INPUT v) {
  float4 qr = float4(0, 0, 0, 0);
  float4 qd = float4(0, 0, 0, 0);
  for (int k = 0; k < 4; ++k) {
    float4 r = vBones[(int)v.boneIndex[k] * 2];
    float s = v.boneWeight[k] * sign(dot(r, vBones[(int)v.boneIndex.x * 2]) + 1e-9);
    qr += r * s;
    qd += vBones[(int)v.boneIndex[k] * 2 + 1] * s;
  }
  float n = rsqrt(dot(qr, qr));
  qr *= n;
  qd *= n;
  float3 pos = v.position.xyz;
  pos += 2.0 * cross(qr.xyz, cross(qr.xyz, pos) + qr.w * pos);
  pos += 2.0 * (qr.w * qd.xyz - qd.w * qr.xyz + cross(qr.xyz, qd.xyz));
  VS_OUTPUT o;
  o.position = mul(float4(pos, 1.0), mWorldLight);
  o.lightClip = o.position;
  return o;
}
