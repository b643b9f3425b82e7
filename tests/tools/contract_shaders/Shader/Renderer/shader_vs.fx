// Material vertex shader from its inputs alone: c0 World, c4 World x View (with
// SHADOW: World x light view), c8 World x View x Projection; c16-c17 the multiply
// and add colours, c18 the camera, c19-c24 scattering; with SHADOW c16, c20, c24 the
// splits' World x texture matrices; c28 the uv scroll; c30 on two registers a bone.
// The draw's alpha is c16.w: c17.a is 1 unless the script set the ambient.

float4x4 world : register(c0);
float4x4 worldView : register(c4);
float4x4 worldViewProjection : register(c8);
#ifdef SHADOW
float4x4 splitTexture[3] : register(c16);
#else
float4 multiplyColour : register(c16);
float4 addColour : register(c17);
float4 camera : register(c18);
float4 beta : register(c21);
float4 total : register(c24);
#endif
float4 uvScroll : register(c28);
float4 bones[226] : register(c30);

// The point moved by the blend of the bones' dual quaternions.
float3 Skinned(VS_INPUT i) {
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
  return p + 2.0 * (real.w * dual.xyz - dual.w * real.xyz + cross(real.xyz, dual.xyz));
}

#ifdef SHADOW
// The model-space length of two texels of a 512-texel map at `p`: the inverse of how
// fast the map's u and v move there.
float Lift(float4 p, float4x4 m) {
  float4 c = mul(p, m);
  float3 du = (float3(m[0].x, m[1].x, m[2].x) * c.w - float3(m[0].w, m[1].w, m[2].w) * c.x) /
              (c.w * c.w);
  float3 dv = (float3(m[0].y, m[1].y, m[2].y) * c.w - float3(m[0].w, m[1].w, m[2].w) * c.y) /
              (c.w * c.w);
  return (2.0 / 512.0) / max(max(length(du), length(dv)), 1e-6);
}
#endif

VS_OUTPUT vs(VS_INPUT i) {
  VS_OUTPUT o = (VS_OUTPUT)0;
  float4 p = float4(nVertexOperation == 1 ? Skinned(i) : i.pos.xyz, 1.0);
  o.pos = mul(p, worldViewProjection);
  o.normal = normalize(mul(i.normal, (float3x3)world));
  o.uv = float4(i.uv0 + uvScroll.xy, i.uv1);
  o.depth = float4(mul(p, worldView).z, 0, o.pos.z, o.pos.w);
#ifdef SHADOW
  o.colour = i.colour;
  // Each split looks up a point pushed off the surface along its normal, by what two
  // texels of a 512-texel map span there: a caster that receives does not meet its
  // own depth (no acne without a bias).
  float3 n = normalize(i.normal);
  o.shadow0 = mul(float4(p.xyz + n * Lift(p, splitTexture[0]), 1.0), splitTexture[0]);
  o.shadow1 = mul(float4(p.xyz + n * Lift(p, splitTexture[1]), 1.0), splitTexture[1]);
  o.shadow2 = mul(float4(p.xyz + n * Lift(p, splitTexture[2]), 1.0), splitTexture[2]);
#else
  o.colour = float4(saturate(i.colour.rgb * multiplyColour.rgb + addColour.rgb),
                    saturate(i.colour.a * multiplyColour.a));
  o.depth.y = length(camera.xyz - mul(p, world).xyz);
  o.fog = float4(1, 1, 1, 0);
  if (nFog == 2) {
    float3 extinction = exp(total.y * o.depth.y * beta.w);
    o.fog = float4(extinction, 0);
  }
#endif
  return o;
}
