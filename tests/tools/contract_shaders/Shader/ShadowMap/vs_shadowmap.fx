// A shadow caster: c0 World x light view-projection.

float4x4 worldLight : register(c0);

VS_OUTPUT vs(VS_INPUT i) {
  VS_OUTPUT o;
  o.pos = mul(float4(i.pos.xyz, 1.0), worldLight);
  o.depth = o.pos.zw;
  return o;
}
