/*
 * Draws shadow casters into a map seen from the light, and works out the matrices that later find
 * a world point in that map. A split is fitted either to a sphere around its casters or, with a
 * perspective warp, to a depth slice of the camera's view. CShadowMap expects Create, SetFrame, a
 * fit, Begin, then BeginInstance or DrawDisc for the casters, and End; the fit and the bias it
 * holds feed the shaders' constants. CShadowMapSet owns one map per split and copies its own frame
 * values into a split before fitting it and again before drawing it.
 */
#include "engine3d/core/shadow_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/shader/shader_manager.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

using common::Matrix4;
using common::Vec3;

namespace {

constexpr uint32_t kShadowVertexKey = 0x10000000u;
constexpr uint32_t kShadowPixelKey = 0x14000000u;
// The material keys' texture bit, the generated header's nTexture: set in the key of
// the cut casters' pixel shader alone.
constexpr uint32_t kShadowCutoutKeyBit = 1u << 4;
// The bias goes out whenever a pixel shader is bound, the cut threshold when the cut variant is
// bound, and the texture coordinates' scale and offset for each cut caster.
constexpr int32_t kPixelBiasRegister = 0;
constexpr int32_t kPixelUvRegister = 1;
constexpr int32_t kPixelCutRegister = 2;
constexpr int32_t kDebugQuadSize = 128;

// Clears the pointer after dropping the reference, so a second Release finds null and does not
// drop it twice.
template <typename T>
void DropRef(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Points are row vectors, with the translation in row 3, so the left matrix acts first:
// Times(view, projection) goes through the view and then the projection.
Matrix4 Times(const Matrix4& a, const Matrix4& b) {
  Matrix4 product = a;
  common::MultiplyMatrix4x4InPlace(product, b);
  return product;
}

Vec3 Unit(Vec3 v) {
  common::NormalizeVector3(v);
  return v;
}

Vec3 Add3(const Vec3& a, const Vec3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// unit(a x b); when a and b are parallel, any unit vector square to a, so a light
// straight along the camera's view still gives a finite frame.
Vec3 UnitCross(const Vec3& a, const Vec3& b) {
  // The test is on the squared length, so for unit vectors a sine below about one millionth counts
  // as parallel.
  Vec3 c = common::CrossProduct3(a, b);
  if (common::DotProduct3(c, c) > 1e-12f) return Unit(c);
  // Takes an axis well away from a. For a unit a with |a.x| below 0.9 the cross product with x is
  // at least about 0.43 long, and otherwise the one with y is at least 0.9 long, so Unit never
  // gets a near-zero vector.
  const Vec3 axis = std::fabs(a.x) < 0.9f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
  return Unit(common::CrossProduct3(a, axis));
}

// The bias comes last, so `texture` takes a world point right through to the map's coordinates,
// while lightViewProjection stops at clip space for drawing the casters.
ShadowFit FinishFit(const Matrix4& view, const Matrix4& projection, const Matrix4& bias) {
  ShadowFit fit;
  fit.lightView = view;
  fit.lightProjection = projection;
  fit.lightViewProjection = Times(view, projection);
  fit.texture = Times(fit.lightViewProjection, bias);
  return fit;
}

// The eight clip-space corners of the slice through `toSpace`.
void SliceCorners(const Matrix4& toSpace, float zn, float zf, Vec3 out[8]) {
  // zn and zf are projected depths, as the projection writes them, not distances from the camera.
  // The four corners at zn come first.
  int32_t k = 0;
  for (float z : {zn, zf}) {
    for (float y : {-1.0f, 1.0f}) {
      for (float x : {-1.0f, 1.0f}) out[k++] = common::TransformCoord(toSpace, {x, y, z});
    }
  }
}

}  // namespace

int32_t ShadowMapSize(int32_t level) {
  if (level < 0) level = 0;
  // Level 0 gives 4096, level 2 gives 1024 and level 12 gives 1; from 13 on the shift yields 0,
  // which is raised to 1. Large levels skip the shift, since shifting a 32-bit value by 32 or more
  // is undefined.
  const int32_t size = level >= 31 ? 0 : 4096 >> level;
  return size == 0 ? 1 : size;
}

// Skinning takes the lowest bit: without full precision the rigid shader is 0x10000000 and the
// skinned one 0x10000001.
uint32_t ShadowMapVertexShaderKey(bool fullPrecision, bool skinned) {
  return kShadowVertexKey + (fullPrecision ? kShaderKeyFullPrecision : 0u) + (skinned ? 1u : 0u);
}

uint32_t ShadowMapPixelShaderKey(bool fullPrecision, bool cutout) {
  return kShadowPixelKey + (fullPrecision ? kShaderKeyFullPrecision : 0u) +
         (cutout ? kShadowCutoutKeyBit : 0u);
}

Matrix4 ShadowTextureBias(int32_t width, int32_t height) {
  Matrix4 m = common::MatrixIdentity();
  m.at(0, 0) = 0.5f;
  m.at(1, 1) = -0.5f;
  // Clip x of -1 lands on 0.5 / width, the centre of the first texel, and not on its edge. The y
  // scale is negative because texture rows run downwards. The offsets sit in row 3 and are
  // multiplied by w, so they still hold after the divide by w.
  m.at(3, 0) = 0.5f / static_cast<float>(width) + 0.5f;
  m.at(3, 1) = 0.5f / static_cast<float>(height) + 0.5f;
  return m;
}

// The centre is the middle of the box around the centres, and the radius then grows to hold each
// whole sphere. Centres at x = 0 and 10 with radii 1 and 3 give centre 5 and radius max(5 + 1, 5 +
// 3) = 8. The result encloses them all but need not be the smallest sphere that does.
ShadowBound BoundingSphereOfSpheres(const std::vector<ShadowBound>& spheres) {
  ShadowBound out;
  if (spheres.empty()) return out;
  Vec3 lo = spheres[0].centre;
  Vec3 hi = lo;
  for (const ShadowBound& s : spheres) {
    lo = {std::min(lo.x, s.centre.x), std::min(lo.y, s.centre.y), std::min(lo.z, s.centre.z)};
    hi = {std::max(hi.x, s.centre.x), std::max(hi.y, s.centre.y), std::max(hi.z, s.centre.z)};
  }
  out.centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  for (const ShadowBound& s : spheres) {
    const Vec3 d = common::Subtract3(s.centre, out.centre);
    out.radius = std::max(out.radius, std::sqrt(common::DotProduct3(d, d)) + s.radius);
  }
  return out;
}

ShadowFit FitShadowToObjects(const std::vector<ShadowBound>& casters, const Vec3& light,
                             const Vec3& cameraForward, const Matrix4& bias) {
  ShadowBound sphere = BoundingSphereOfSpheres(casters);
  // Also catches a NaN radius.
  if (!(sphere.radius > 0.0f)) sphere.radius = 0.1f;
  const float r = sphere.radius;
  const Vec3& c = sphere.centre;
  const Vec3 right = UnitCross(Unit(cameraForward), light);
  const Vec3 up = UnitCross(light, right);
  // The eye stands one radius before the centre against the light, so the sphere's depth runs from
  // 0 to 2r. This needs a light of unit length, which SetFrame provides.
  const Matrix4 view =
      common::MatrixLookAtLH({c.x - r * light.x, c.y - r * light.y, c.z - r * light.z}, c, up);
  Matrix4 scale = common::MatrixIdentity();
  scale.at(0, 0) = 1.0f / r;
  scale.at(1, 1) = 1.0f / r;
  // Depths 0 to 2r become 0 to 1: with r = 5 the scale is 0.1. x and y, from -r to r, become -1 to
  // 1.
  scale.at(2, 2) = 1.0f / (2.0f * r);
  // The scale is part of the light view and the projection is the identity, so lightView from this
  // fit already ends in clip space.
  return FinishFit(Times(view, scale), common::MatrixIdentity(), bias);
}

// Chooses how far before the slice the warp's centre lies: a short distance gives the near part
// more of the map, a long one spreads texels evenly. The slice's projected depths are first taken
// back to view depths through the inverse projection.
float SliceTargetDistance(const ShadowCamera& camera, const Vec3& light, float zn, float zf) {
  const Matrix4 toView = common::MatrixInverse(camera.projection);
  const float nearDepth = common::TransformCoord(toView, {0.0f, 0.0f, zn}).z;
  const float farDepth = common::TransformCoord(toView, {0.0f, 0.0f, zf}).z;
  // The light's angle to the view: along it no warp helps, and the centre moves away
  // (the fit tends to an orthographic one).
  const Vec3 across = common::CrossProduct3(Unit(camera.forward), Unit(light));
  // The floor of 0.01 avoids a division by zero for a light along the view, and limits the stretch
  // to a hundred times.
  const float sine = std::max(std::sqrt(common::DotProduct3(across, across)), 0.01f);
  // For view depths 1 and 100 and a light square to the view, k = 1 + sqrt(100) = 11; at the
  // smallest sine it is 1100.
  const float k = (nearDepth + std::sqrt(nearDepth * farDepth)) / sine;
  // A projection without depth gives no distance to spread over.
  return std::isfinite(k) && k > kMinShadowTargetDistance ? k : kMinShadowTargetDistance;
}

ShadowFit FitShadowToSlice(const ShadowCamera& camera, const Vec3& light, float targetDistance,
                           float zn, float zf, const Matrix4& bias) {
  const Vec3 d = Unit(light);
  const Vec3 f = Unit(camera.forward);
  // The warp's centre sits K before the slice; at K <= 0 the corners' ratios to it
  // divide by zero or turn sign.
  const float k =
      targetDistance > 0.0f ? targetDistance : SliceTargetDistance(camera, light, zn, zf);
  // This leaves the part of the view direction that is square to the light, so y in the light's
  // frame runs away from the camera. The warp below works along that axis.
  const Vec3 up = UnitCross(d, UnitCross(f, d));
  const Vec3& pc = camera.position;
  const Matrix4 l1 = common::MatrixLookAtLH(pc, Add3(pc, d), up);
  // Undoes the projection and then the view, giving clip space to world. It is used twice, for a
  // frame at the camera and then for one at the warp's centre.
  const Matrix4 fromClip =
      Times(common::MatrixInverse(camera.projection), common::MatrixInverse(camera.view));

  Vec3 corners[8];
  SliceCorners(Times(fromClip, l1), zn, zf, corners);
  Vec3 lo = corners[0];
  Vec3 hi = lo;
  for (const Vec3& p : corners) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  // Putting the eye midway in x and z makes the slice lie evenly around the y axis, so a single
  // scale for each of the two serves both sides.
  const float cx = (lo.x + hi.x) / 2.0f;
  const float cz = (lo.z + hi.z) / 2.0f;
  // In the second frame the slice runs from y = k to y = far. With a slice 20 deep along y and k =
  // 11, far is 31.
  const float far = (hi.y - lo.y) + k;
  const Vec3 eye = common::TransformCoord(common::MatrixInverse(l1), {cx, lo.y - k, cz});
  const Matrix4 l2 = common::MatrixLookAtLH(eye, Add3(eye, d), up);

  SliceCorners(Times(fromClip, l2), zn, zf, corners);
  // The warp divides by y, so the extents are measured as ratios to y; scaling by the largest
  // brings the corners within -1 to 1. The eye lies k before the slice, which keeps y positive
  // here.
  float ax = 0.0f;
  float az = 0.0f;
  for (const Vec3& p : corners) {
    ax = std::max(ax, std::fabs(p.x / p.y));
    az = std::max(az, std::fabs(p.z / p.y));
  }
  // A slice of no width (a degenerate projection) keeps finite matrices.
  if (!(ax > 0.0f)) ax = 1.0f;
  if (!(az > 0.0f)) az = 1.0f;

  // A perspective along y: w becomes y, and y itself goes to 0 at k and 1 at far. With k = 11 and
  // far = 31 the terms are 1.55 and -17.05, so y = 11 gives 0 and y = 31 gives (48.05 - 17.05) /
  // 31 = 1.
  Matrix4 warp = {};
  warp.at(0, 0) = 1.0f / ax;
  warp.at(1, 1) = far / (far - k);
  warp.at(1, 3) = 1.0f;
  warp.at(2, 2) = 1.0f / az;
  warp.at(3, 1) = -far * k / (far - k);
  // The warp leaves y in 0..1 and z in -1..1, the reverse of what clip space wants. This takes y
  // to 2y - 1 and z to z / 2 + 0.5, with w unchanged.
  const Matrix4 remap = {{1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.5f, 0, 0, -1, 0.5f, 1}};
  return FinishFit(l2, Times(warp, remap), bias);
}

// A flat disc of radius 1 in the plane y = 0, as a fan: the rim's vertices first, the centre last,
// at index `segments`. The indices are 16-bit, so `segments` must not exceed 65535.
void ShadowDiscGeometry(int32_t segments, std::vector<Vec3>& vertices,
                        std::vector<uint16_t>& indices) {
  vertices.clear();
  indices.clear();
  for (int32_t i = 0; i < segments; ++i) {
    const Matrix4 turn =
        common::MatrixRotationY(static_cast<float>(i) * 360.0f / static_cast<float>(segments));
    vertices.push_back(common::TransformCoord(turn, {0.0f, 0.0f, 1.0f}));
  }
  vertices.push_back({0.0f, 0.0f, 0.0f});
  const auto centre = static_cast<uint16_t>(segments);
  for (int32_t i = 0; i < segments; ++i) {
    indices.push_back(static_cast<uint16_t>(i));
    // The last triangle closes on vertex 0: with 4 segments it is 3, 0, 4.
    indices.push_back(static_cast<uint16_t>(i + 1 < segments ? i + 1 : 0));
    indices.push_back(centre);
  }
}

// ---- CShadowMap ----------------------------------------------------------------------

CShadowMap::CShadowMap(IGraphEngine* engine) : engine_(engine) {}

CShadowMap::~CShadowMap() {
  Release();
}

bool CShadowMap::Create(int32_t level, int32_t precision) {
  // Lets a map be created again at another level or precision. A Create that fails partway leaves
  // ready_ false, and the objects made so far wait for the next Release.
  Release();
  const int32_t size = ShadowMapSize(level);
  level_ = level;
  precision_ = precision;
  // The shaders first: a view whose shaders fail is built again every frame, and
  // must not make and drop its megabytes of buffers each time.
  const bool full = precision != 0;
  // The shader manager has to be set before Create; without one the pointers stay null and the
  // failure below is reported. The cut casters' shader is left out here, because UseCutout fetches
  // it on first need and can do without it.
  if (shaderManager_ != nullptr) {
    vertexShader_ = shaderManager_->GetVertexShader(ShadowMapVertexShaderKey(full, false));
    skinnedVertexShader_ = shaderManager_->GetVertexShader(ShadowMapVertexShaderKey(full, true));
    pixelShader_ = shaderManager_->GetPixelShader(ShadowMapPixelShaderKey(full));
  }
  if (vertexShader_ == nullptr || skinnedVertexShader_ == nullptr || pixelShader_ == nullptr) {
    return ReportEngineError("%s", messages::engine3d::kShadowMapShaderFailed);
  }
  renderTexture_ = engine_->CreateRenderTexture();
  depthSurface_ = engine_->CreateDepthSurface();
  if (renderTexture_ == nullptr || depthSurface_ == nullptr ||
      !renderTexture_->Create(size, size, 1, graphengine::kFormatKindA8R8G8B8, 0, false) ||
      !depthSurface_->Create(size, size, 0)) {
    return ReportEngineError("%s", messages::engine3d::kShadowMapBufferFailed);
  }
  width_ = height_ = size;
  // Both fits build this into their texture matrix, so a fit made before Create would not match
  // the map's size.
  bias_ = ShadowTextureBias(width_, height_);

  constexpr int32_t kPositionOnly[] = {graphengine::kElementPosition};
  discVertices_ = engine_->CreateVertexBuffer();
  discIndices_ = engine_->CreateIndexBuffer();
  // One vertex more than the rim for the centre, and three indices to each segment, matching what
  // ShadowDiscGeometry produces.
  if (discVertices_ == nullptr || discIndices_ == nullptr ||
      !discVertices_->Create(kShadowDiscSegments + 1, kPositionOnly, 1, false) ||
      !discIndices_->Create(kShadowDiscSegments * 3, false) || !FillDisc()) {
    return ReportEngineError("%s", messages::engine3d::kShadowMapBufferFailed);
  }
  if (!debugQuad_.Create(engine_, 0.0f, 0.0f, kDebugQuadSize, kDebugQuadSize, 0xFFFFFFFFu, 1.0f,
                         1.0f)) {
    return ReportEngineError("%s", messages::engine3d::kShadowMapDebugFailed);
  }
  ready_ = true;
  return true;
}

bool CShadowMap::FillDisc() {
  std::vector<Vec3> vertices;
  std::vector<uint16_t> indices;
  ShadowDiscGeometry(kShadowDiscSegments, vertices, indices);
  // Restore calls this too, so a buffer that still has its contents is not written again. The copy
  // relies on Vec3 having the layout of a position-only vertex.
  if (!discVertices_->IsFilled()) {
    void* bytes = discVertices_->Lock();
    if (bytes == nullptr) return false;
    std::memcpy(bytes, vertices.data(), vertices.size() * sizeof(Vec3));
    if (!discVertices_->Unlock()) return false;
  }
  if (!discIndices_->IsFilled()) {
    void* bytes = discIndices_->Lock();
    if (bytes == nullptr) return false;
    std::memcpy(bytes, indices.data(), indices.size() * sizeof(uint16_t));
    if (!discIndices_->Unlock()) return false;
  }
  return true;
}

void CShadowMap::Release() {
  // Closes a pass still open, for instance after a Begin that failed partway, before its surfaces
  // are dropped. rendering_ is set only once both surfaces exist and have begun.
  if (rendering_) {
    renderTexture_->EndRender();
    depthSurface_->EndUse();
    rendering_ = false;
  }
  DropRef(depthSurface_);
  DropRef(renderTexture_);
  DropRef(discVertices_);
  DropRef(discIndices_);
  DropRef(vertexShader_);
  DropRef(skinnedVertexShader_);
  DropRef(pixelShader_);
  DropRef(cutoutPixelShader_);
  cutoutUnavailable_ = cutoutBound_ = false;
  // Points at one of the shaders dropped above and holds no reference of its own, so it is just
  // cleared.
  current_ = nullptr;
  currentSkinned_ = false;
  sentPalette_ = 0;
  debugQuad_.Release();
  ready_ = false;
  level_ = 0;
}

// Only stores the values; nothing is fitted or sent here. It has to come before the fit, which
// reads camera and light, and before Begin, which sends the bias. A target distance of 0 or less
// lets FitShadowToSlice choose one.
void CShadowMap::SetFrame(const ShadowCamera& camera, const Vec3& light, float bias,
                          float targetDistance) {
  camera_ = camera;
  light_ = Unit(light);
  shadowBias_ = bias;
  targetDistance_ = targetDistance;
}

void CShadowMap::FitObjects(const std::vector<ShadowBound>& casters) {
  fit_ = FitShadowToObjects(casters, light_, camera_.forward, bias_);
}

// zn and zf are depths after the projection, since the slice's corners are taken back from clip
// space.
void CShadowMap::FitSplit(float zn, float zf) {
  fit_ = FitShadowToSlice(camera_, light_, targetDistance_, zn, zf, bias_);
}

// Starts both surfaces or neither: if the depth surface refuses, the colour target is ended again.
// A second call while a pass is open is refused.
bool CShadowMap::BeginTarget() {
  if (rendering_ || renderTexture_ == nullptr || depthSurface_ == nullptr) return false;
  if (!renderTexture_->BeginRender()) return false;
  if (!depthSurface_->BeginUse()) {
    renderTexture_->EndRender();
    return false;
  }
  rendering_ = true;
  return true;
}

bool CShadowMap::Begin() {
  if (pixelShader_ == nullptr || renderTexture_ == nullptr) return false;
  // The opaque shader is bound below, so the flag has to say so before UseCutout compares against
  // it.
  cutoutBound_ = false;
  if (!BeginTarget() || !engine_->ClearTargetAndZ(0xFFFFFFFFu, 1.0f)) return false;
  // The casters draw without blending or test, whatever drew before the map.
  engine_->SetBaseStates();
  SetDrawStates(engine_, {});
  return pixelShader_->Bind() &&
         pixelShader_->SetFloat4(kPixelBiasRegister, shadowBias_, 0.0f, 0.0f, 0.0f);
}

bool CShadowMap::UseCutout(const ShadowCutout* cutout) {
  // The cut is the shader's own, in a variant of its own: an opaque caster's shader
  // has no cut to make, and keeps the device's early depth test. A game's shader that
  // knows nothing of the cut draws the caster whole, and no test the device makes can
  // take its output alpha for it.
  bool cut = cutout != nullptr && cutout->texture != nullptr && !cutoutUnavailable_;
  if (cut && cutoutPixelShader_ == nullptr) {
    if (shaderManager_ != nullptr) {
      cutoutPixelShader_ =
          shaderManager_->GetPixelShader(ShadowMapPixelShaderKey(precision_ != 0, true));
    }
    // Reported once by the manager; the casters then draw whole.
    cutoutUnavailable_ = cutoutPixelShader_ == nullptr;
    cut = !cutoutUnavailable_;
  }
  // Casters of the same kind in a row cost no further bind. When the variant does change, the bias
  // is sent again along with it, because Begin sent it to the opaque shader alone.
  if (cut != cutoutBound_) {
    IPixelShader* shader = cut ? cutoutPixelShader_ : pixelShader_;
    if (!shader->Bind() || !shader->SetFloat4(kPixelBiasRegister, shadowBias_, 0.0f, 0.0f, 0.0f) ||
        (cut && !shader->SetFloat4(kPixelCutRegister, kSpriteAlphaCut, 0.0f, 0.0f, 0.0f))) {
      return false;
    }
    cutoutBound_ = cut;
  }
  if (!cut) return true;
  // Set for each cut caster, even when the shader stays bound, as texture and coordinates may
  // differ. Clamping is off so that coordinates beyond 0..1 repeat the texture.
  return engine_->SetTextureClamp(0, false) && engine_->SetTextureFilter(0, cutoutFilter_, true) &&
         cutout->texture->SetToStage(0) &&
         cutoutPixelShader_->SetFloat4(kPixelUvRegister, cutout->uvScale[0], cutout->uvScale[1],
                                       cutout->uvOffset[0], cutout->uvOffset[1]);
}

bool CShadowMap::BeginInstance(const Matrix4& world, bool skinned, const CBonePose* bones,
                               const std::vector<int32_t>* palette, const ShadowCutout* cutout) {
  if (!UseCutout(cutout)) return false;
  // A rigid caster after a skinned one, or the reverse, needs the other vertex shader, so the
  // bound one is let go first. Sorting casters by kind saves binds.
  if (current_ != nullptr && currentSkinned_ != skinned) {
    if (!current_->Unbind()) return false;
    current_ = nullptr;
  }
  if (current_ == nullptr) {
    IVertexShader* shader = skinned ? skinnedVertexShader_ : vertexShader_;
    if (shader == nullptr || !shader->Bind()) return false;
    current_ = shader;
    currentSkinned_ = skinned;
    sentPalette_ = 0;  // a bind forgets the shader's registers
  }
  // A mirrored caster turns its winding: the map holds the same faces as unmirrored.
  if (!engine_->SetCullMode(MirrorsWinding(world) ? kMirroredCullMode : kUsualCullMode)) {
    return false;
  }
  // Uses the fit as it stands, so the split must be fitted before its casters are drawn.
  const Matrix4 w = Times(world, fit_.lightViewProjection);
  if (!skinned || palette == nullptr || palette->empty()) return current_->SetMatrix(0, w.m);
  if (bones == nullptr) return false;
  // The palette from c4 on, two registers a bone; a pose drawn into the split again
  // is neither converted nor sent again.
  const CBonePaletteCache::Block block =
      boneCache_.Gather(bones->Matrices(), bones->Generation(), std::span<const int32_t>(*palette));
  if (block.registers == nullptr || !current_->SetMatrix(0, w.m)) return false;
  // An equal serial means that these registers are the ones last sent to the bound shader, so just
  // the matrix had to change.
  if (block.serial == sentPalette_) return true;
  // Cleared before sending, so that an upload that fails is not taken for a finished one by the
  // next caster. 0 stands for nothing sent.
  sentPalette_ = 0;
  // Two registers of four floats make 8 floats a bone, so a palette of 20 bones sends 160.
  if (!current_->SetFloatArray(kPaletteRegister, block.registers,
                               static_cast<int32_t>(palette->size() * 8))) {
    return false;
  }
  sentPalette_ = block.serial;
  return true;
}

// Draws the unit disc as an opaque, rigid caster, with size and place coming from `world`. It goes
// through BeginInstance, so it belongs between Begin and End like other casters.
bool CShadowMap::DrawDisc(const Matrix4& world) {
  if (discIndices_ == nullptr || discVertices_ == nullptr) return false;
  if (!discIndices_->Bind() || !discVertices_->Bind()) return false;
  if (!BeginInstance(world, false, nullptr, nullptr)) return false;
  return discVertices_->DrawIndexedTriangleList(0, 0, discVertices_->GetVertexCount(), 0,
                                                discIndices_->GetCount() / 3);
}

bool CShadowMap::End() {
  engine_->SetCullMode(kUsualCullMode);
  if (current_ != nullptr) {
    if (!current_->Unbind()) return false;
    current_ = nullptr;
    sentPalette_ = 0;
  }
  // Unbinds the variant that UseCutout left bound, which need not be the one Begin bound.
  IPixelShader* bound = cutoutBound_ ? cutoutPixelShader_ : pixelShader_;
  if (bound == nullptr || !bound->Unbind()) return false;
  cutoutBound_ = false;
  currentSkinned_ = false;
  if (!rendering_) return false;
  // Both surfaces are ended before the results are joined, so a failure of the first does not
  // leave the second in use.
  const bool ended = renderTexture_->EndRender();
  const bool depthEnded = depthSurface_->EndUse();
  rendering_ = false;
  return ended && depthEnded;
}

bool CShadowMap::DrawDebug(IGraphEngine* engine) {
  if (renderTexture_ == nullptr) return false;
  if (!engine->SetBaseStates() || !engine->SetBlendMode(0) || !engine->SetZEnable(false) ||
      !engine->SetZWriteEnable(false) || !engine->SetColorOp(0, 5) ||
      !renderTexture_->SetToStage(0)) {
    return false;
  }
  // The result is held back so that the map leaves stage 0 even when the draw fails; a texture
  // left there could not cleanly become the render target again.
  const bool drawn = debugQuad_.Draw();
  return renderTexture_->UnsetFromStage(0) && drawn;
}

bool CShadowMap::Restore() {
  sentPalette_ = 0;  // a reset empties the registers
  if (!debugQuad_.Restore()) return false;
  // A map without disc buffers has nothing to refill, which counts as success.
  if (discVertices_ == nullptr || discIndices_ == nullptr) return true;
  return FillDisc();
}

// ---- CShadowMapSet -------------------------------------------------------------------

bool CShadowMapSet::Create(int32_t count, int32_t level, int32_t precision, IGraphEngine* engine) {
  // Drops the old splits first. A count of 0 or less then gives an empty set and still succeeds.
  Release();
  for (int32_t i = 0; i < count; ++i) {
    auto split = std::make_unique<CShadowMap>(engine);
    split->SetShaderManager(shaderManager_);
    // A split joins the set only when it is complete. If one fails, those made before it stay, so
    // Count() can be lower than the number asked for.
    if (!split->Create(level, precision)) return false;
    splits_.push_back(std::move(split));
  }
  level_ = level;
  precision_ = precision;
  return true;
}

void CShadowMapSet::Release() {
  // Destroying the maps releases their device objects, so pointers got from Split are no longer
  // valid after this.
  splits_.clear();
}

bool CShadowMapSet::Restore() {
  for (const auto& split : splits_) {
    if (!split->Restore()) return false;
  }
  return true;
}

// The set keeps ownership of the map. An index out of range gives null, which the callers below
// turn into false or an identity matrix.
CShadowMap* CShadowMapSet::Split(int32_t i) const {
  if (i < 0 || i >= Count()) return nullptr;
  return splits_[static_cast<size_t>(i)].get();
}

// The set's values are the master copy, and whatever was set on a split directly is overwritten
// here.
void CShadowMapSet::CopyFrame(CShadowMap& split) const {
  split.SetFrame(camera_, light_, splitBias_, splitTargetDistance_);
  split.SetCutoutFilter(cutoutFilter_);
}

bool CShadowMapSet::UpdateSplit(int32_t i, int32_t method, const std::vector<ShadowBound>& casters,
                                float nearDepth, float farDepth) {
  CShadowMap* split = Split(i);
  if (split == nullptr) return false;
  CopyFrame(*split);
  // Method 0 fits the casters' sphere and ignores the depths; method 1 fits the slice and ignores
  // the casters. Another method returns false and leaves the earlier fit in place.
  if (method == 0) {
    split->FitObjects(casters);
  } else if (method == 1) {
    split->FitSplit(nearDepth, farDepth);
  } else {
    return false;
  }
  return true;
}

bool CShadowMapSet::BeginSplit(int32_t i) {
  CShadowMap* split = Split(i);
  if (split == nullptr) return false;
  // Brings the bias and the cutout filter up to date but does not fit again. After a change of
  // camera or light, UpdateSplit has to run first, or the casters are drawn with the old matrices.
  CopyFrame(*split);
  return split->Begin();
}

Matrix4 CShadowMapSet::GetLightView(int32_t i) const {
  const CShadowMap* split = Split(i);
  return split != nullptr ? split->Fit().lightView : common::MatrixIdentity();
}

Matrix4 CShadowMapSet::GetLightViewProjection(int32_t i) const {
  const CShadowMap* split = Split(i);
  return split != nullptr ? split->Fit().lightViewProjection : common::MatrixIdentity();
}

Matrix4 CShadowMapSet::GetTextureMatrix(int32_t i) const {
  // After the warped fit of method 1, w varies from point to point, so the result must be divided
  // by w before it serves as a map coordinate.
  const CShadowMap* split = Split(i);
  return split != nullptr ? split->Fit().texture : common::MatrixIdentity();
}

}  // namespace harroengine
