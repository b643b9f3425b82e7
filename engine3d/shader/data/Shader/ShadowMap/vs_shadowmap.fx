// A rigid shadow caster.

float4x4 g_worldLightViewProj : register(c0);

VS_OUTPUT vs(VS_INPUT i) {
  VS_OUTPUT o;
  o.pos = mul(float4(i.pos.xyz, 1.0), g_worldLightViewProj);
  o.depth = o.pos.zw;
  o.uv = i.uv0;
  return o;
}
