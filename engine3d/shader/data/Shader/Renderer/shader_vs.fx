// Material vertex shader. Positions and normals arrive in model space; skinned
// variants first move them by the blend of up to four bones.

float4x4 g_world : register(c0);
float4x4 g_worldView : register(c4);  // World x light view of the last split with SHADOW
float4x4 g_worldViewProj : register(c8);
#ifdef SHADOW
float4x4 g_shadowTexture[3] : register(c16);  // World x texture matrix of splits 0-2
#else
float4 g_multiplyColour : register(c16);
float4 g_addColour : register(c17);
float4 g_camera : register(c18);
float4 g_scatterSun : register(c19);
float4 g_scatterSky : register(c20);
float4 g_scatterBeta : register(c21);  // w: 1 / distance unit
float4 g_scatterSunDir : register(c22);
float4 g_scatterPhase : register(c23);
float4 g_scatterTotal : register(c24);  // x: 1 / (Rayleigh + Mie), y: -(Rayleigh + Mie)
#endif
float4 g_uvScroll : register(c28);
// Two registers a bone: the dual quaternion's real part, then its dual part.
float4 g_bones[226] : register(c30);

float3 RotateByQuaternion(float4 q, float3 p) {
  return p + 2.0 * cross(q.xyz, cross(q.xyz, p) + q.w * p);
}

// Blends the bones' dual quaternions (each turned to the first one's hemisphere) and
// moves the point and the normal by the unit result.
void Skin(VS_INPUT i, out float3 pos, out float3 normal, out float3 tangent) {
  float4 real = 0;
  float4 dual = 0;
  float4 first = g_bones[(int)i.blendIndices.x * 2];
  for (int k = 0; k < 4; ++k) {
    int bone = (int)i.blendIndices[k] * 2;
    float4 r = g_bones[bone];
    float4 d = g_bones[bone + 1];
    float w = i.blendWeights[k] * (dot(r, first) < 0.0 ? -1.0 : 1.0);
    real += r * w;
    dual += d * w;
  }
  float len = length(real);
  len = len > 0.0 ? len : 1.0;
  real /= len;
  dual /= len;
  float3 moved = 2.0 * (real.w * dual.xyz - dual.w * real.xyz + cross(real.xyz, dual.xyz));
  pos = RotateByQuaternion(real, i.pos.xyz) + moved;
  normal = RotateByQuaternion(real, i.normal);
  tangent = RotateByQuaternion(real, i.tangent);
}

#ifdef SHADOW
// The depth a surface spans, in one split's map, across `reach` of the map's width
// from a point: how far behind the stored depth of a nearby texel the surface itself
// lies. `p` and the unit normal `n` in model space; `m` model to the split's map
// (u, v across it, z its depth), projective for the warped splits.
float DepthSpan(float3 p, float3 n, float4x4 m, float reach) {
  float3 side = abs(n.y) < 0.9 ? float3(0, 1, 0) : float3(1, 0, 0);
  float3 t = normalize(cross(n, side));
  float3 b = cross(n, t);
  float4 c = mul(float4(p, 1.0), m);
  float4 dt = mul(float4(t, 0.0), m);
  float4 db = mul(float4(b, 0.0), m);
  // The derivatives of (u, v, z) = c.xyz / c.w along t and b.
  float3 a = (dt.xyz * c.w - c.xyz * dt.w) / (c.w * c.w);
  float3 e = (db.xyz * c.w - c.xyz * db.w) / (c.w * c.w);
  float3 g = cross(a, e);  // the surface's normal in the map's space
  float across = abs(g.x) + abs(g.y);
  // Nearly edge-on to the light the surface takes no light to lose: the span is
  // bounded, so its shadow keeps to the casters.
  float slope = min(across / max(abs(g.z), 1e-6 * across + 1e-12), 16.0);
  return slope * reach + 0.0002;
}
#endif

VS_OUTPUT vs(VS_INPUT i) {
  VS_OUTPUT o = (VS_OUTPUT)0;
  float3 modelPos = i.pos.xyz;
  float3 modelNormal = i.normal;
  float3 modelTangent = i.tangent;
  if (nVertexOperation == 1) Skin(i, modelPos, modelNormal, modelTangent);
  float4 p = float4(modelPos, 1.0);

  o.pos = mul(p, g_worldViewProj);
  o.worldPos = mul(p, g_world).xyz;
  o.normal = normalize(mul(modelNormal, (float3x3)g_world));
  o.depth = float4(o.pos.w, 0, o.pos.z, 0);
  o.uv = float4(i.uv0, i.uv1);

#ifdef SHADOW
  o.colour = i.colour;
  // An alpha-tested receiver is cut where the main pass cuts it.
  o.uv.xy += g_uvScroll.xy;
  o.extra0 = mul(p, g_shadowTexture[0]);
  o.extra1 = mul(p, g_shadowTexture[1]);
  o.extra2 = mul(p, g_shadowTexture[2]);
  // A receiver that casts too meets its own depth in the map: it is lit where it lies
  // within what it spans across the taps' reach (half a texel's diagonal and the soft
  // taps' offset, for maps of 256 texels and more), so no bias is needed against acne.
  float3 n = normalize(modelNormal);
  const float reach = 3.0 / 1024.0;
  o.inscatter = float4(DepthSpan(modelPos, n, g_shadowTexture[0], reach), 0, 0, 0);
  if (nShadowMode == 2) {
    o.inscatter.y = DepthSpan(modelPos, n, g_shadowTexture[1], reach);
    o.inscatter.z = DepthSpan(modelPos, n, g_shadowTexture[2], reach);
  }
#else
  // The draw's alpha is c16.w alone: c17.a, the add colour's alpha, is 1 for an
  // instance whose ambient was never set, and would make every draw opaque.
  o.colour.rgb = saturate(i.colour.rgb * g_multiplyColour.rgb + g_addColour.rgb);
  o.colour.a = saturate(i.colour.a * g_multiplyColour.a);
  float3 toEye = g_camera.xyz - o.worldPos;
  o.depth.y = length(toEye);
  if (nEnvMapping == 1) {
    // Sphere map from the view-space normal.
    float3 viewNormal = normalize(mul(modelNormal, (float3x3)g_worldView));
    o.uv.xy = viewNormal.xy * float2(0.5, -0.5) + 0.5;
  } else if (nTexture == 1) {
    o.uv.xy += g_uvScroll.xy;
  }
  if (nBumpMode > 0) {
    float3 t = normalize(mul(modelTangent, (float3x3)g_world));
    o.extra0 = float4(t, 0);
    o.extra1 = float4(cross(o.normal, t), 0);
  }
  o.extra2 = float4(1, 1, 1, 1);
  if (nFog == 2 && SkyDome == 0) {
    // Daylight scattering: extinction along the view ray and the light scattered
    // into it, Rayleigh and Henyey-Greenstein phases.
    float s = o.depth.y * g_scatterBeta.w;
    float3 extinction = exp(g_scatterTotal.y * s);
    float cosTheta = dot(-toEye / max(o.depth.y, 1e-5), g_scatterSunDir.xyz);
    float rayleigh = g_scatterPhase.x * (1.0 + cosTheta * cosTheta);
    float mie = g_scatterPhase.w / pow(max(g_scatterPhase.z + g_scatterPhase.y * cosTheta, 1e-4), 1.5);
    o.extra2 = float4(extinction, 1);
    o.inscatter = float4((rayleigh + mie) * g_scatterTotal.x * (1.0 - extinction) * g_scatterSun.rgb +
                             (1.0 - extinction) * g_scatterSky.rgb, 0);
  }
#endif
  return o;
}
