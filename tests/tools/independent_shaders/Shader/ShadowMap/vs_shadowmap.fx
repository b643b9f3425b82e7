// A caster: c0 World x light view-projection.

float4x4 mWorldLight : register(c0);

VS_OUTPUT vs(VS_INPUT v) {
  VS_OUTPUT o;
  o.position = mul(float4(v.position.xyz, 1.0), mWorldLight);
  o.lightClip = o.position;
  return o;
}
