// The material shaders every model, billboard, line list and particle view is
// drawn with, in the main pass and in the shadow projection. Each draw's variant is
// a key built from its draw parameters and the frame's context; the set binds the
// variant's shaders (from its caches or its shader source), the draw's textures and
// its constants. Consecutive draws of one variant touch no shader object and send
// the scene constants only on the first draw after a bind.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "engine3d/draw_records.h"
#include "engine3d/shader/shader_manager.h"

namespace harroengine {

class CResourceManager;

// Where the set gets a variant it has not cached: a new reference, or null (the
// source reports its own failure).
class IShaderSource {
 public:
  virtual IVertexShader* GetVertexShader(uint32_t key) = 0;
  virtual IPixelShader* GetPixelShader(uint32_t key) = 0;

 protected:
  ~IShaderSource() = default;
};

// The shader manager as a source.
class CManagerShaderSource final : public IShaderSource {
 public:
  explicit CManagerShaderSource(CShaderManager* manager) : manager_(manager) {}
  IVertexShader* GetVertexShader(uint32_t key) override;
  IPixelShader* GetPixelShader(uint32_t key) override;

 private:
  CShaderManager* manager_;
};

// The fields of a material key, each ORed in at its place without masking.
struct MaterialKeyFields {
  uint32_t environment = 0;
  uint32_t vertexOperation = 0;  // skinned on the GPU
  uint32_t debugMode = 0;
  uint32_t texture = 0;
  uint32_t textureLapping = 0;
  uint32_t lighting = 0;
  uint32_t z = 0;
  uint32_t lightMap = 0;
  uint32_t fog = 0;
  uint32_t skyDome = 0;
  uint32_t shadowReceive = 0;
  uint32_t bump = 0;
  uint32_t shadowMode = 0;
  uint32_t shaderModel3 = 0;
  uint32_t fullPrecision = 0;
  uint32_t specular = 0;
};

uint32_t MakeMaterialVertexShaderKey(const MaterialKeyFields& fields);
uint32_t MakeMaterialPixelShaderKey(const MaterialKeyFields& fields);

// What a draw asks of the variant before the set's rules apply.
struct MaterialRequest {
  bool lighting = false;
  bool textured = false;
  bool stage3 = false;
  bool stage4 = false;
  int32_t shaderModel = 20;  // 20 or 30
  int32_t shadowMode = 0;
  int32_t bump = 0;
  int32_t specular = 0;
  int32_t lightMap = 0;
  bool shadowReceive = false;
  bool vertexOperation = false;
  bool environment = false;
  bool z = false;
  bool skyDome = false;

  bool operator==(const MaterialRequest&) const = default;
};

// The key fields a request gets in a frame: the sky dome, debug modes and the
// shadow receive override what the draw asked for.
MaterialKeyFields SelectMaterialFields(const MaterialRequest& request, const CDrawContext& context);

// The request BeginShadowMap makes.
MaterialRequest MakeShadowMapRequest(bool receiveShadow, bool skinned, const CDrawParam& param,
                                     const CDrawContext& context);

// The fog type the frame's colour passes give a lit surface: the context's, none in
// the shader debug modes that leave fog out.
int32_t ColourPassFog(const CDrawContext& context);

// The fog the colour passes lay over a lit surface, as the engine lays it over the
// shadow frame and the occlusion: (fog type, linear term, square term, strength) and
// (1 / distance unit, -(Rayleigh + Mie), 0, 0), each light value finite. The type is
// ColourPassFog's.
void ScreenFogConstants(const CDrawContext& context, float out[8]);

// The request Begin makes for a main-pass draw; false when the render mode allows
// no material shaders.
bool MakeMainPassRequest(const CDrawParam& param, const CDrawContext& context,
                         const CRenderConfig& config, bool shaderModel3, MaterialRequest& request);

// Eight floats per index, the dual quaternion (real part first) of that bone's
// rotation and translation. Every index must be valid for `bones`.
void MakeBonePalette(const std::vector<common::Matrix4>& bones, std::span<const int32_t> indices,
                     float* out);

// MakeBonePalette that keeps each bone's converted registers with a copy of the
// matrix they came from, and converts only bones whose matrix bytes differ from the
// copy: the meshes and passes of one model in a frame share their bone matrices.
// Pointers are never trusted, so callers may reuse or refill their vectors freely.
class CBonePaletteCache {
 public:
  void Make(const std::vector<common::Matrix4>& bones, std::span<const int32_t> indices,
            float* out);
  void Clear();

  // A draw's registers in palette order, with a serial that only a block of the same
  // floats carries. Blocks are kept by (pose generation, indices), so a repeated
  // draw of an unchanged pose reads and copies nothing; generation 0 is unknown and
  // always made afresh. Null when an index is outside `bones`. The pointer holds
  // until the next call.
  struct Block {
    const float* registers = nullptr;
    uint64_t serial = 0;
  };
  Block Gather(const std::vector<common::Matrix4>& bones, uint64_t generation,
               std::span<const int32_t> indices);

 private:
  struct KeptBlock {
    uint64_t generation = 0;
    std::vector<int32_t> indices;
    std::vector<float> registers;
    uint64_t serial = 0;
    uint64_t lastUse = 0;
  };
  // Enough for the meshes of a model in both passes.
  static constexpr size_t kKeptBlocks = 8;

  KeptBlock blocks_[kKeptBlocks];
  uint64_t clock_ = 0;
  uint64_t serials_ = 0;
  std::vector<common::Matrix4> matrices_;  // the matrix each kept entry was made from
  std::vector<float> registers_;           // eight per bone
  std::vector<uint8_t> kept_;
  std::vector<int32_t> stale_;
};

inline constexpr int32_t kSpecularLookupSize = 256;
inline constexpr float kMaxSpecularPower = 32.0f;

// Texel (column, row) of the specular lookup: pow(column / size, row / size * 32),
// as a byte.
uint8_t SpecularLookupValue(int32_t column, int32_t row);

// Registers of the material shaders.
inline constexpr int32_t kVertexWorldRegister = 0;
inline constexpr int32_t kVertexWorldViewRegister = 4;
inline constexpr int32_t kVertexScreenRegister = 12;
inline constexpr int32_t kVertexColorRegister = 16;
inline constexpr int32_t kVertexSplitTextureRegister = 16;  // shadow map: four per split
inline constexpr int32_t kVertexSceneRegister = 18;
inline constexpr int32_t kVertexUvScrollRegister = 28;
inline constexpr int32_t kVertexBonePaletteRegister = 30;
inline constexpr int32_t kPixelSceneRegister = 0;
inline constexpr int32_t kPixelSplitDepthRegister = 0;  // shadow map
inline constexpr int32_t kPixelMaterialRegister = 7;
inline constexpr int32_t kPixelSpecularRegister = 8;
inline constexpr int32_t kPixelBumpRegister = 9;
inline constexpr int32_t kPixelZCutRegister = 10;  // Z map: (alpha cut, 0, 0, 0)
inline constexpr int32_t kSpecularLookupStage = 7;

class CShaderSet {
 public:
  // All three are borrowed; without a manager every new variant fails.
  CShaderSet(IGraphEngine* engine, CShaderManager* manager, CResourceManager* resources);
  // The same over any source of shaders.
  CShaderSet(IGraphEngine* engine, IShaderSource* source, CResourceManager* resources);
  ~CShaderSet();
  CShaderSet(const CShaderSet&) = delete;
  CShaderSet& operator=(const CShaderSet&) = delete;

  // Unbinds the current shaders, drops the lookup texture and every cached shader.
  void Reset();
  bool CreateSpecularLookup();
  void ReleaseSpecularLookup();

  bool Begin(const CDrawParam& param, const CDrawContext& context, const CRenderConfig& config);
  // A draw into the shadow frame: `receiveShadow` selects the projection that
  // compares against the splits, else the plain caster variant.
  bool BeginShadowMap(bool receiveShadow, bool skinned, const CDrawParam& param,
                      const CDrawContext& context);

  bool StartVertexShader(uint32_t key);
  bool StartPixelShader(uint32_t key);
  // The end-of-pass step: unbinds both and forgets them (the pixel shader first).
  bool EndShaders();

  uint32_t CurrentVertexKey() const { return vertexKey_; }
  uint32_t CurrentPixelKey() const { return pixelKey_; }
  ITexture* SpecularLookupTexture() const { return lookupTexture_; }
  ISurface* SpecularLookupSurface() const { return lookupSurface_; }

 private:
  bool SelectVariant(const MaterialRequest& request, const CDrawContext& context);
  bool SetTextures(const CDrawParam& param);
  bool SetSceneConstants(const CDrawContext& context);
  bool SetWorldMatrices(const CDrawParam& param, const CameraProducts& products);
  bool SetBonePalette(const CDrawParam& param);
  bool SetLightMatrices(const CDrawParam& param, const CDrawContext& context);
  bool FillSpecularLookup();

  IGraphEngine* engine_;
  bool shaderModel3_ = false;
  std::map<uint32_t, IVertexShader*> vertexShaders_;
  std::map<uint32_t, IPixelShader*> pixelShaders_;
  IVertexShader* vertexShader_ = nullptr;
  uint32_t vertexKey_ = 0;
  bool vertexConstantsDue_ = false;
  IPixelShader* pixelShader_ = nullptr;
  uint32_t pixelKey_ = 0;
  bool pixelConstantsDue_ = false;
  // The keys of the last variant asked for and all they were made from: draw after
  // draw asks the same, and the keys are a function of these alone.
  struct VariantMemo {
    MaterialRequest request;
    int32_t fog = 0;
    int32_t precisionMode = 0;
    int32_t debugMode = 0;
    uint32_t vertexKey = 0;
    uint32_t pixelKey = 0;
    bool made = false;
  };
  VariantMemo variant_;
  ISurface* lookupSurface_ = nullptr;
  ITexture* lookupTexture_ = nullptr;
  CBonePaletteCache boneCache_;
  uint64_t sentPalette_ = 0;  // the block's serial the bound vertex shader holds
  CManagerShaderSource managerSource_{nullptr};
  IShaderSource* source_;
  CResourceManager* resources_;
};

// What a drawer calls to start its draw: false when the context has no shader set.
bool BeginInstanceShader(CDrawContext& context, const CDrawParam& param);

}  // namespace harroengine
