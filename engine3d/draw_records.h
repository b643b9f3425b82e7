// The records every 3D draw passes around: what one draw asks for (CDrawParam),
// the frame's settings the renderer hands every drawer (CDrawContext with its
// CRenderConfig and shadow splits), and an off-screen target (CRenderTarget).
// They sit at the bottom of the 3D engine because the drawers of every floor
// include them; the renderer above fills them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/vecmath.h"

class IGraphEngine;
class IIndexBuffer;
class IRenderTexture;
class ITexture;
class IVertexBuffer;

namespace graphengine {
class CDeviceStateCache;
}

namespace harroengine {

class CDrawContext;
class CLightParamList;
class CShaderSet;
class CSharedObject;

// Bone matrices with a generation that changes at every write, so a draw can tell
// an unchanged pose without reading it. Generations are unique over all poses of
// the process; a copy holds the same matrices and keeps the generation. Writing
// only through Write makes a write without a new generation impossible.
class CBonePose {
 public:
  CBonePose() = default;
  CBonePose(const CBonePose&) = default;
  CBonePose& operator=(const CBonePose&) = default;  // no moves: a moved-from pose would change

  const std::vector<common::Matrix4>& Matrices() const { return matrices_; }
  uint64_t Generation() const { return generation_; }
  template <class Writer>
  void Write(Writer&& writer) {
    writer(matrices_);
    generation_ = NextBonePoseGeneration();
  }

 private:
  static uint64_t NextBonePoseGeneration();

  std::vector<common::Matrix4> matrices_;
  uint64_t generation_ = NextBonePoseGeneration();
};

// An object's world matrix times a camera's, kept while neither moves, beside the
// camera they were made under: a draw under another camera makes its own.
struct CameraProducts {
  common::Matrix4 view = common::MatrixIdentity();
  common::Matrix4 projection = common::MatrixIdentity();
  common::Matrix4 worldView = common::MatrixIdentity();
  common::Matrix4 worldViewProjection = common::MatrixIdentity();
};

// The alpha below which an alpha-tested ("(sprite)") material is cut: the main pass's
// test reference 192 of 255. The Z map's and the shadow maps' shaders cut by it
// themselves.
inline constexpr float kSpriteAlphaCut = 192.0f / 255.0f;

// One draw's inputs, built on the drawer's stack; every pointer is borrowed.
// How the material shaders read it:
//   noLighting      the draw is unlit (lighting field off)
//   alphaCut        the Z map: the alpha below which the material's shader drops a
//                   pixel (an alpha-tested material), 0 for none
//   skyDome         neither lit nor textured, whatever else is asked
//   receiveShadow   shadow receive, while the frame has shadow splits
//   screenProjection  shadow receive in any frame (the screen matrix is sent)
//   fixedUV         environment mapping: no UV scroll
//   textureParams   the four material factors
//   stage1Texture   the light map; stage3/stage4Texture pick the texture lapping
class CDrawParam {
 public:
  CDrawParam() = default;
  virtual ~CDrawParam() = default;
  CDrawParam(const CDrawParam&) = default;
  CDrawParam& operator=(const CDrawParam&) = default;

  common::Matrix4 world = common::MatrixIdentity();
  // When set, world's products with the camera, read if made under the draw's camera.
  const CameraProducts* cameraProducts = nullptr;
  const std::vector<common::Matrix4>* boneMatrices = nullptr;
  // Which of boneMatrices the shader gets, in its palette order.
  const std::vector<int32_t>* boneIndices = nullptr;
  // When set, the bone matrices and their generation; boneMatrices is not read.
  const CBonePose* bonePose = nullptr;
  bool skinned = false;
  bool receiveShadow = true;
  bool zPass = false;
  float mulColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // the fourth is never sent
  float addColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float alpha = 1.0f;
  bool noLighting = false;
  ITexture* texture = nullptr;  // stage 0
  ITexture* stage3Texture = nullptr;
  ITexture* stage2Texture = nullptr;
  ITexture* stage4Texture = nullptr;
  void* reserved1 = nullptr;
  void* reserved2 = nullptr;
  ITexture* stage1Texture = nullptr;
  bool bump = false;
  float parallaxScale = 0.1f;
  float reliefScale = 0.1f;
  bool fixedUV = false;
  float uvOffset[2] = {0.0f, 0.0f};
  float textureParams[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float specularColor[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  float specularPower = 0.0f;
  bool screenProjection = false;
  float softFogEdgeLength = 0.0f;
  bool skyDome = false;
  float alphaCut = 0.0f;
};

// What a mesh's draw in the main passes reads, copied in the build walk into one
// flat array, so the draw walk finds it in a few lines instead of in the mesh, its
// model, materials and object. Textures are looked up from their records at the
// draw: the build's texture update may replace them.
struct DrawRecord {
  using DrawFunction = bool (*)(DrawRecord& record, int32_t pass, CDrawContext& context,
                                IGraphEngine* engine);
  DrawFunction draw = nullptr;
  CDrawParam param;  // textures and camera products set by the draw
  CameraProducts products;
  const CSharedObject* textures[5] = {};  // stages 0 to 4
  IIndexBuffer* indexBuffer = nullptr;
  IVertexBuffer* vertexBuffer = nullptr;
  int32_t lowestVertex = 0;
  int32_t vertexRange = 0;
  int32_t firstIndex = 0;
  int32_t triangleCount = 0;
  bool zWrite = true;
};

// One shadow-map split as the shadow projection pass reads it.
struct ShadowSplitRecord {
  common::Matrix4 lightView = common::MatrixIdentity();
  common::Matrix4 lightViewProjection = common::MatrixIdentity();
  // Light view-projection times the bias into texture space.
  common::Matrix4 textureMatrix = common::MatrixIdentity();
  float filterMagnitude = 0.0f;
  common::Vec3 lightDirection{0.0f, 0.0f, 0.0f};
  float splitDepth = 0.0f;
};

inline constexpr int32_t kShadowSplitRecordCount = 3;

// Frees the set through the floor that defines it.
struct ShaderSetDelete {
  void operator()(CShaderSet* set) const;
};

class CRenderConfig {
 public:
  CRenderConfig() = default;
  virtual ~CRenderConfig() = default;
  CRenderConfig(const CRenderConfig&) = delete;
  CRenderConfig& operator=(const CRenderConfig&) = delete;

  int32_t renderMode = 0;
  int32_t bumpMode = 0;
  std::unique_ptr<CShaderSet, ShaderSetDelete> shaderSet;
  bool anisotropySupported = false;
  int32_t maxAnisotropy = 1;
};

class CDrawContext {
 public:
  CDrawContext() : shadowSplits(kShadowSplitRecordCount) {}
  CDrawContext(const CDrawContext&) = delete;
  CDrawContext& operator=(const CDrawContext&) = delete;

  common::Vec3 eyePosition{0.0f, 0.0f, 0.0f};
  common::Matrix4 view = common::MatrixIdentity();
  float nearClip = 0.0f;
  float farClip = 0.0f;
  common::Matrix4 projection = common::MatrixIdentity();
  int32_t textureFilterMode = 1;
  std::vector<ShadowSplitRecord> shadowSplits;
  int32_t splitCount = 0;
  // The scene's fog type while its fog is on, else 0.
  int32_t fog = 0;
  int32_t targetWidth = 1;
  int32_t targetHeight = 1;
  int32_t drawOption1 = 1;
  int32_t lightMapMode = 0;
  int32_t specularMode = 0;
  int32_t shaderPrecisionMode = 0;
  int32_t viewportWidth = 0;
  int32_t viewportHeight = 0;
  // The renderer holds a reference for the frame and swaps it each frame.
  CLightParamList* lightParams = nullptr;
  int32_t shaderDebugMode = 0;
  int32_t debugInfoMode = 0;
  const std::vector<int32_t>* debugModes = nullptr;
  // The engine's state cache when the renderer's engine has one, for the drawers'
  // repeated state runs; null sends every setter through the engine.
  graphengine::CDeviceStateCache* stateCache = nullptr;
  CRenderConfig renderConfig;
};

// An off-screen colour target, optionally with its own depth surface.
class CRenderTarget {
 public:
  CRenderTarget() = default;
  ~CRenderTarget() { Release(); }
  CRenderTarget(const CRenderTarget&) = delete;
  CRenderTarget& operator=(const CRenderTarget&) = delete;

  // One mip level; `format` a graphengine::kFormatKind*, `multisample` 0 to 4.
  // A failure reports that the video card may lack the format.
  bool Create(int32_t width, int32_t height, int32_t format, bool withDepth, int32_t multisample,
              IGraphEngine* engine);
  bool Begin();
  bool End();
  void Release();

  IRenderTexture* renderTexture = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool withDepth = false;
  int32_t multisample = 0;
  bool created = false;
};

// The filter mode the device offers: anisotropic modes fall step by step below
// maximum anisotropies 16, 8 and 4, and to linear without anisotropy.
int32_t ClampFilterMode(int32_t mode, bool anisotropySupported, int32_t maxAnisotropy);

// Clamps the mode to the device's anisotropy, sets it on stages 0 to 4 (with mip
// filtering) and linear clamped sampling on stage 7. Always true.
bool SetSamplerFilterMode(CDrawContext& context, IGraphEngine* engine, int32_t mode);

// The device's cull mode the engine draws with: counter-clockwise triangles are the
// backs that go.
inline constexpr int32_t kUsualCullMode = 2;
inline constexpr int32_t kMirroredCullMode = 1;

// Whether a world matrix mirrors (its 3 x 3 part has a negative determinant): every
// triangle drawn through it turns its winding, so its backs are the other turn.
bool MirrorsWinding(const common::Matrix4& world);

// The blending, alpha test, depth test and write, colour mask, fill and culling of a
// draw. Whatever drew before (a sprite's blending, a composite's depth states) leaves
// these on the device: a draw sets the ones it relies on. No alpha test below 0.
struct DrawStates {
  int32_t blendMode = 0;
  int32_t alphaReference = -1;
  bool zEnable = true;
  bool zWrite = true;
  bool colorWrite = true;
  bool wireframe = false;
  int32_t cullMode = kUsualCullMode;
};

// Through the engine's state cache: values already in force cost no device call.
void SetDrawStates(IGraphEngine* engine, const DrawStates& states);

// For one draw through `world` (none: not mirrored): the cull mode its winding asks
// for, and the usual one back at the scope's end, so what draws next culls as ever.
class CWorldCull {
 public:
  CWorldCull(IGraphEngine* engine, const common::Matrix4* world);
  ~CWorldCull();
  CWorldCull(const CWorldCull&) = delete;
  CWorldCull& operator=(const CWorldCull&) = delete;

 private:
  IGraphEngine* switched_ = nullptr;  // the engine whose mode is to go back
};

}  // namespace harroengine
