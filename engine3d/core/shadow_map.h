// Shadow maps: square colour targets into which the casters draw their light-space
// depth, one per split. Type 0 fits one orthographic split around the casters'
// bounding sphere; type 1 fits three splits, each to a depth slice of the camera
// frustum, with a perspective warp along the camera's view direction so that near
// ground gets more texels. The fitting is plain math, kept apart from the device
// objects so it can be checked on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/scene/instance_view.h"
#include "engine3d/scene/mesh.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/shader/screen_quad.h"

class IDepthSurface;
class IGraphEngine;
class IIndexBuffer;
class IPixelShader;
class IRenderTexture;
class IVertexBuffer;
class IVertexShader;

namespace harroengine {

class CShaderManager;

// 4096 >> level, at least 1.
int32_t ShadowMapSize(int32_t level);

// Shader keys of the shadow-map shaders (model 2; bit 25 for full precision).
uint32_t ShadowMapVertexShaderKey(bool fullPrecision, bool skinned);
// The casters' pixel shader; the cut-out key sets the texture bit (nTexture = 1): an
// alpha-tested caster's shader, which gets kSpriteAlphaCut in c2.x, its texture on
// stage 0 and its uv scale and scroll in c1.
uint32_t ShadowMapPixelShaderKey(bool fullPrecision, bool cutout = false);

// From light clip space to the map's texels: y flips and half a texel shifts.
common::Matrix4 ShadowTextureBias(int32_t width, int32_t height);

// Centre of the box around the centres; radius reaching every sphere's far side. An
// empty list gives the origin and radius 0.
ShadowBound BoundingSphereOfSpheres(const std::vector<ShadowBound>& spheres);

// The camera a split is fitted to.
struct ShadowCamera {
  common::Vec3 position{0.0f, 0.0f, 0.0f};
  common::Vec3 forward{0.0f, 0.0f, 1.0f};
  common::Matrix4 view = common::MatrixIdentity();
  common::Matrix4 projection = common::MatrixIdentity();
};

// What a fit gives: texture = viewProjection x bias.
struct ShadowFit {
  common::Matrix4 lightView = common::MatrixIdentity();
  common::Matrix4 lightProjection = common::MatrixIdentity();
  common::Matrix4 lightViewProjection = common::MatrixIdentity();
  common::Matrix4 texture = common::MatrixIdentity();
};

// The smallest target distance a slice fit uses: at 0 or below the slice would
// touch the warp's centre and its ratios divide by zero.
inline constexpr float kMinShadowTargetDistance = 0.01f;

// The target distance a slice fit takes when it is given none (0 or below): the warp
// centre that spreads the slice's texels most evenly between its near and far depth
// (zNear + sqrt(zNear zFar) in view space, farther the more the light runs along the
// view). A centre just before the slice would squeeze everything beyond its near edge
// into a few texels across.
float SliceTargetDistance(const ShadowCamera& camera, const common::Vec3& light, float zn,
                          float zf);

// Orthographic around the casters' bounding sphere (radius at least 0.1), seen
// along the unit light direction.
ShadowFit FitShadowToObjects(const std::vector<ShadowBound>& casters, const common::Vec3& light,
                             const common::Vec3& cameraForward, const common::Matrix4& bias);
// The slice of clip-space depth [zn, zf] of the camera, warped along the view
// direction from `targetDistance` before the slice to its far side.
ShadowFit FitShadowToSlice(const ShadowCamera& camera, const common::Vec3& light,
                           float targetDistance, float zn, float zf, const common::Matrix4& bias);

// The blob disc: `segments` points on the unit circle of the xz plane and the centre
// last, fanned into `segments` triangles.
inline constexpr int32_t kShadowDiscSegments = 32;
void ShadowDiscGeometry(int32_t segments, std::vector<common::Vec3>& vertices,
                        std::vector<uint16_t>& indices);

// One split.
class CShadowMap final : public IShadowMapSplit {
 public:
  explicit CShadowMap(IGraphEngine* engine);
  ~CShadowMap();
  CShadowMap(const CShadowMap&) = delete;
  CShadowMap& operator=(const CShadowMap&) = delete;

  void SetShaderManager(CShaderManager* manager) { shaderManager_ = manager; }
  bool Create(int32_t level, int32_t precision);
  void Release();

  // The set's camera and light, copied in before each fit or begin.
  void SetFrame(const ShadowCamera& camera, const common::Vec3& light, float bias,
                float targetDistance);
  void FitObjects(const std::vector<ShadowBound>& casters);
  void FitSplit(float zn, float zf);
  // The filter an alpha-tested caster's texture is read with: the main pass's.
  void SetCutoutFilter(int32_t mode) { cutoutFilter_ = mode; }

  // Clears the map and binds the pixel shader; the casters follow, then End.
  bool Begin();
  bool BeginTarget();
  bool BeginInstance(const common::Matrix4& world, bool skinned, const CBonePose* bones,
                     const std::vector<int32_t>* palette,
                     const ShadowCutout* cutout = nullptr) override;
  bool DrawDisc(const common::Matrix4& world) override;
  bool End();
  bool DrawDebug(IGraphEngine* engine);
  // Refills whatever a device reset emptied.
  bool Restore();

  bool Ready() const { return ready_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Level() const { return level_; }
  bool Rendering() const { return rendering_; }
  IRenderTexture* RenderTexture() const { return renderTexture_; }
  const ShadowFit& Fit() const { return fit_; }
  const common::Vec3& LightDirection() const { return light_; }
  float TargetDistance() const { return targetDistance_; }

 private:
  bool FillDisc();
  // Binds the pixel shader of a cut caster or of a whole one, with its constants and
  // a cut caster's texture; a cut-out shader that cannot be had draws casters whole.
  bool UseCutout(const ShadowCutout* cutout);

  IGraphEngine* engine_;  // borrowed
  CShaderManager* shaderManager_ = nullptr;
  bool ready_ = false;
  IRenderTexture* renderTexture_ = nullptr;
  IDepthSurface* depthSurface_ = nullptr;
  int32_t width_ = 1024;
  int32_t height_ = 1024;
  int32_t level_ = 2;
  ShadowCamera camera_;
  common::Matrix4 bias_ = common::MatrixIdentity();
  common::Vec3 light_{0.0f, -1.0f, 0.0f};
  IVertexShader* vertexShader_ = nullptr;
  IVertexShader* skinnedVertexShader_ = nullptr;
  IPixelShader* pixelShader_ = nullptr;
  // Made at the first alpha-tested caster: most scenes have none.
  IPixelShader* cutoutPixelShader_ = nullptr;
  bool cutoutUnavailable_ = false;
  bool cutoutBound_ = false;  // the cut-out shader is bound
  int32_t precision_ = 0;
  int32_t cutoutFilter_ = 1;
  IVertexShader* current_ = nullptr;
  bool currentSkinned_ = false;
  ShadowFit fit_;
  float shadowBias_ = 0.0f;
  float targetDistance_ = 1.0f;
  bool rendering_ = false;
  IVertexBuffer* discVertices_ = nullptr;
  IIndexBuffer* discIndices_ = nullptr;
  CScreenQuad debugQuad_;
  // The skinned caster's bones follow the world matrix in c0-c3.
  static constexpr int32_t kPaletteRegister = 4;
  CBonePaletteCache boneCache_;
  uint64_t sentPalette_ = 0;  // serial of the block the bound shader holds; 0: none
};

// The renderer's splits: 1 for an object fit, 3 for camera slices.
class CShadowMapSet {
 public:
  CShadowMapSet() = default;
  ~CShadowMapSet() { Release(); }
  CShadowMapSet(const CShadowMapSet&) = delete;
  CShadowMapSet& operator=(const CShadowMapSet&) = delete;

  void SetShaderManager(CShaderManager* manager) { shaderManager_ = manager; }
  // Splits made before a failing one stay.
  bool Create(int32_t count, int32_t level, int32_t precision, IGraphEngine* engine);
  void Release();
  bool Restore();

  void SetCamera(const ShadowCamera& camera) { camera_ = camera; }
  void SetLightDirection(const common::Vec3& light) { light_ = light; }
  void SetSplitBias(float bias) { splitBias_ = bias; }
  void SetSplitTargetDistance(float distance) { splitTargetDistance_ = distance; }
  // The device's filter mode for alpha-tested casters' textures (ClampFilterMode's).
  void SetCutoutFilter(int32_t mode) { cutoutFilter_ = mode; }

  // Method 0 fits the casters, 1 the slice [nearDepth, farDepth]; others fail.
  bool UpdateSplit(int32_t i, int32_t method, const std::vector<ShadowBound>& casters,
                   float nearDepth, float farDepth);
  bool BeginSplit(int32_t i);

  // Identity for an index outside the list.
  common::Matrix4 GetLightView(int32_t i) const;
  common::Matrix4 GetLightViewProjection(int32_t i) const;
  common::Matrix4 GetTextureMatrix(int32_t i) const;

  int32_t Count() const { return static_cast<int32_t>(splits_.size()); }
  bool Empty() const { return splits_.empty(); }
  CShadowMap* Split(int32_t i) const;
  int32_t Level() const { return level_; }
  int32_t Precision() const { return precision_; }

 private:
  void CopyFrame(CShadowMap& split) const;

  std::vector<std::unique_ptr<CShadowMap>> splits_;
  int32_t level_ = 1;
  int32_t precision_ = 0;
  ShadowCamera camera_;
  common::Vec3 light_{0.0f, -1.0f, 0.0f};
  float splitBias_ = 0.0f;
  float splitTargetDistance_ = 0.0f;
  int32_t cutoutFilter_ = 1;
  CShaderManager* shaderManager_ = nullptr;
};

}  // namespace harroengine
