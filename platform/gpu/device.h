// The graphics device: a Direct3D-9-shaped interface the graphics engine calls with
// Direct3D's own numbers (render, sampler and texture-stage states, formats, usages,
// primitive types, vertex formats and declaration types keep their documented values,
// named below). Two backends: OpenGL 3.3 core (a window context or an offscreen EGL
// one) and a recording fake that logs every call. Every Direct3D convention (top row
// first, the half-pixel offset, 1/rhw, the depth range, the default states) is the
// OpenGL backend's business; callers see Direct3D.
//
// Handles are small typed ids, 0 = none. Ids are never reused within a process, so a
// handle kept across a device loss or from another device is simply refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
struct NativeWindow;
}

namespace platform::gpu {

// ---------------------------------------------------------------------------------
// Direct3D 9 numbers.

// Results (HRESULT values) of TestCooperativeLevel and Present.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kErrDeviceLost = 0x88760868;
inline constexpr uint32_t kErrDeviceNotReset = 0x88760869;
inline constexpr uint32_t kErrNotAvailable = 0x8876086A;
inline constexpr uint32_t kErrInvalidCall = 0x8876086C;

namespace fmt {  // D3DFORMAT
inline constexpr uint32_t kUnknown = 0;
inline constexpr uint32_t kR8G8B8 = 20;
inline constexpr uint32_t kA8R8G8B8 = 21;  // bytes in memory: blue, green, red, alpha
inline constexpr uint32_t kX8R8G8B8 = 22;
inline constexpr uint32_t kR5G6B5 = 23;
inline constexpr uint32_t kA8 = 28;
inline constexpr uint32_t kD32 = 71;
inline constexpr uint32_t kD24S8 = 75;
inline constexpr uint32_t kD24X8 = 77;
inline constexpr uint32_t kD16 = 80;
inline constexpr uint32_t kIndex16 = 101;
inline constexpr uint32_t kIndex32 = 102;
inline constexpr uint32_t kR16F = 111;
inline constexpr uint32_t kA16B16G16R16F = 113;
inline constexpr uint32_t kR32F = 114;
inline constexpr uint32_t kA32B32G32R32F = 116;
}  // namespace fmt

namespace usage {  // D3DUSAGE_*
inline constexpr uint32_t kRenderTarget = 0x00000001;
inline constexpr uint32_t kDepthStencil = 0x00000002;
inline constexpr uint32_t kWriteOnly = 0x00000008;
inline constexpr uint32_t kDynamic = 0x00000200;
inline constexpr uint32_t kAutoGenMipMap = 0x00000400;
}  // namespace usage

namespace pool {  // D3DPOOL
inline constexpr uint32_t kDefault = 0;
inline constexpr uint32_t kManaged = 1;
inline constexpr uint32_t kSystemMem = 2;
inline constexpr uint32_t kScratch = 3;
}  // namespace pool

namespace lock {  // D3DLOCK_*
inline constexpr uint32_t kReadOnly = 0x00000010;
inline constexpr uint32_t kNoSysLock = 0x00000800;
inline constexpr uint32_t kNoOverwrite = 0x00001000;
inline constexpr uint32_t kDiscard = 0x00002000;
}  // namespace lock

enum class ResourceType : uint32_t {  // D3DRESOURCETYPE
  kSurface = 1,
  kVolume = 2,
  kTexture = 3,
  kVolumeTexture = 4,
  kCubeTexture = 5,
  kVertexBuffer = 6,
  kIndexBuffer = 7,
};

namespace prim {  // D3DPRIMITIVETYPE
inline constexpr uint32_t kPointList = 1;
inline constexpr uint32_t kLineList = 2;
inline constexpr uint32_t kLineStrip = 3;
inline constexpr uint32_t kTriangleList = 4;
inline constexpr uint32_t kTriangleStrip = 5;
inline constexpr uint32_t kTriangleFan = 6;
}  // namespace prim

namespace fvf {  // D3DFVF_*
inline constexpr uint32_t kXyz = 0x002;
inline constexpr uint32_t kXyzRhw = 0x004;
inline constexpr uint32_t kPositionMask = 0x400E;
inline constexpr uint32_t kNormal = 0x010;
inline constexpr uint32_t kPSize = 0x020;
inline constexpr uint32_t kDiffuse = 0x040;
inline constexpr uint32_t kSpecular = 0x080;
inline constexpr uint32_t kTexCountMask = 0xF00;
inline constexpr uint32_t kTexCountShift = 8;
inline constexpr uint32_t kTex1 = 0x100;
inline constexpr uint32_t kTex2 = 0x200;
inline constexpr uint32_t kTex3 = 0x300;
}  // namespace fvf

namespace dtype {  // D3DDECLTYPE
inline constexpr uint8_t kFloat1 = 0;
inline constexpr uint8_t kFloat2 = 1;
inline constexpr uint8_t kFloat3 = 2;
inline constexpr uint8_t kFloat4 = 3;
inline constexpr uint8_t kD3dColor = 4;
inline constexpr uint8_t kUByte4 = 5;
inline constexpr uint8_t kShort2 = 6;
inline constexpr uint8_t kShort4 = 7;
inline constexpr uint8_t kUByte4N = 8;
inline constexpr uint8_t kUnused = 17;
}  // namespace dtype

namespace declmethod {  // D3DDECLMETHOD
inline constexpr uint8_t kDefault = 0;
}

namespace declusage {  // D3DDECLUSAGE
inline constexpr uint8_t kPosition = 0;
inline constexpr uint8_t kBlendWeight = 1;
inline constexpr uint8_t kBlendIndices = 2;
inline constexpr uint8_t kNormal = 3;
inline constexpr uint8_t kPSize = 4;
inline constexpr uint8_t kTexCoord = 5;
inline constexpr uint8_t kTangent = 6;
inline constexpr uint8_t kBinormal = 7;
inline constexpr uint8_t kPositionT = 9;
inline constexpr uint8_t kColor = 10;
inline constexpr uint8_t kFog = 11;
}  // namespace declusage

// D3DRENDERSTATETYPE
namespace rs {
inline constexpr uint32_t kZEnable = 7;
inline constexpr uint32_t kFillMode = 8;
inline constexpr uint32_t kShadeMode = 9;
inline constexpr uint32_t kZWriteEnable = 14;
inline constexpr uint32_t kAlphaTestEnable = 15;
inline constexpr uint32_t kLastPixel = 16;
inline constexpr uint32_t kSrcBlend = 19;
inline constexpr uint32_t kDestBlend = 20;
inline constexpr uint32_t kCullMode = 22;
inline constexpr uint32_t kZFunc = 23;
inline constexpr uint32_t kAlphaRef = 24;
inline constexpr uint32_t kAlphaFunc = 25;
inline constexpr uint32_t kDitherEnable = 26;
inline constexpr uint32_t kAlphaBlendEnable = 27;
inline constexpr uint32_t kFogEnable = 28;
inline constexpr uint32_t kSpecularEnable = 29;
inline constexpr uint32_t kStencilEnable = 52;
inline constexpr uint32_t kTextureFactor = 60;
inline constexpr uint32_t kClipping = 136;
inline constexpr uint32_t kLighting = 137;
inline constexpr uint32_t kAmbient = 139;
inline constexpr uint32_t kColorVertex = 141;
inline constexpr uint32_t kNormalizeNormals = 143;
inline constexpr uint32_t kDiffuseMaterialSource = 145;
inline constexpr uint32_t kMultiSampleAntiAlias = 161;
inline constexpr uint32_t kMultiSampleMask = 162;
inline constexpr uint32_t kColorWriteEnable = 168;
inline constexpr uint32_t kBlendOp = 171;
inline constexpr uint32_t kScissorTestEnable = 174;
inline constexpr uint32_t kSlopeScaleDepthBias = 175;
inline constexpr uint32_t kAntialiasedLineEnable = 176;
inline constexpr uint32_t kBlendFactor = 193;
inline constexpr uint32_t kDepthBias = 195;
inline constexpr uint32_t kSeparateAlphaBlendEnable = 206;
inline constexpr uint32_t kSrcBlendAlpha = 207;
inline constexpr uint32_t kDestBlendAlpha = 208;
inline constexpr uint32_t kBlendOpAlpha = 209;
}  // namespace rs

namespace zb {  // D3DZBUFFERTYPE
inline constexpr uint32_t kFalse = 0;
inline constexpr uint32_t kTrue = 1;
}  // namespace zb

namespace fill {  // D3DFILLMODE
inline constexpr uint32_t kPoint = 1;
inline constexpr uint32_t kWireframe = 2;
inline constexpr uint32_t kSolid = 3;
}  // namespace fill

namespace blend {  // D3DBLEND
inline constexpr uint32_t kZero = 1;
inline constexpr uint32_t kOne = 2;
inline constexpr uint32_t kSrcColor = 3;
inline constexpr uint32_t kInvSrcColor = 4;
inline constexpr uint32_t kSrcAlpha = 5;
inline constexpr uint32_t kInvSrcAlpha = 6;
inline constexpr uint32_t kDestAlpha = 7;
inline constexpr uint32_t kInvDestAlpha = 8;
inline constexpr uint32_t kDestColor = 9;
inline constexpr uint32_t kInvDestColor = 10;
inline constexpr uint32_t kSrcAlphaSat = 11;
inline constexpr uint32_t kBlendFactor = 14;
inline constexpr uint32_t kInvBlendFactor = 15;
}  // namespace blend

namespace blendop {  // D3DBLENDOP
inline constexpr uint32_t kAdd = 1;
inline constexpr uint32_t kSubtract = 2;
inline constexpr uint32_t kRevSubtract = 3;
inline constexpr uint32_t kMin = 4;
inline constexpr uint32_t kMax = 5;
}  // namespace blendop

namespace cmp {  // D3DCMPFUNC
inline constexpr uint32_t kNever = 1;
inline constexpr uint32_t kLess = 2;
inline constexpr uint32_t kEqual = 3;
inline constexpr uint32_t kLessEqual = 4;
inline constexpr uint32_t kGreater = 5;
inline constexpr uint32_t kNotEqual = 6;
inline constexpr uint32_t kGreaterEqual = 7;
inline constexpr uint32_t kAlways = 8;
}  // namespace cmp

namespace cull {  // D3DCULL
inline constexpr uint32_t kNone = 1;
inline constexpr uint32_t kCw = 2;
inline constexpr uint32_t kCcw = 3;
}  // namespace cull

// D3DSAMPLERSTATETYPE and its values
namespace samp {
inline constexpr uint32_t kAddressU = 1;
inline constexpr uint32_t kAddressV = 2;
inline constexpr uint32_t kAddressW = 3;
inline constexpr uint32_t kBorderColor = 4;
inline constexpr uint32_t kMagFilter = 5;
inline constexpr uint32_t kMinFilter = 6;
inline constexpr uint32_t kMipFilter = 7;
inline constexpr uint32_t kMipMapLodBias = 8;
inline constexpr uint32_t kMaxMipLevel = 9;
inline constexpr uint32_t kMaxAnisotropy = 10;
}  // namespace samp

namespace taddress {  // D3DTEXTUREADDRESS
inline constexpr uint32_t kWrap = 1;
inline constexpr uint32_t kMirror = 2;
inline constexpr uint32_t kClamp = 3;
inline constexpr uint32_t kBorder = 4;
inline constexpr uint32_t kMirrorOnce = 5;
}  // namespace taddress

namespace texf {  // D3DTEXTUREFILTERTYPE
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kPoint = 1;
inline constexpr uint32_t kLinear = 2;
inline constexpr uint32_t kAnisotropic = 3;
}  // namespace texf

// D3DTEXTURESTAGESTATETYPE and its values
namespace tss {
inline constexpr uint32_t kColorOp = 1;
inline constexpr uint32_t kColorArg1 = 2;
inline constexpr uint32_t kColorArg2 = 3;
inline constexpr uint32_t kAlphaOp = 4;
inline constexpr uint32_t kAlphaArg1 = 5;
inline constexpr uint32_t kAlphaArg2 = 6;
inline constexpr uint32_t kTexCoordIndex = 11;
inline constexpr uint32_t kTextureTransformFlags = 24;
inline constexpr uint32_t kColorArg0 = 26;
inline constexpr uint32_t kAlphaArg0 = 27;
inline constexpr uint32_t kResultArg = 28;
inline constexpr uint32_t kConstant = 32;
}  // namespace tss

namespace top {  // D3DTEXTUREOP
inline constexpr uint32_t kDisable = 1;
inline constexpr uint32_t kSelectArg1 = 2;
inline constexpr uint32_t kSelectArg2 = 3;
inline constexpr uint32_t kModulate = 4;
inline constexpr uint32_t kModulate2x = 5;
inline constexpr uint32_t kModulate4x = 6;
inline constexpr uint32_t kAdd = 7;
inline constexpr uint32_t kAddSigned = 8;
inline constexpr uint32_t kAddSigned2x = 9;
inline constexpr uint32_t kSubtract = 10;
inline constexpr uint32_t kAddSmooth = 11;
inline constexpr uint32_t kBlendDiffuseAlpha = 12;
inline constexpr uint32_t kBlendTextureAlpha = 13;
inline constexpr uint32_t kBlendFactorAlpha = 14;
inline constexpr uint32_t kBlendTextureAlphaPm = 15;
inline constexpr uint32_t kBlendCurrentAlpha = 16;
inline constexpr uint32_t kPreModulate = 17;
inline constexpr uint32_t kModulateAlphaAddColor = 18;
inline constexpr uint32_t kModulateColorAddAlpha = 19;
inline constexpr uint32_t kModulateInvAlphaAddColor = 20;
inline constexpr uint32_t kModulateInvColorAddAlpha = 21;
inline constexpr uint32_t kDotProduct3 = 24;
inline constexpr uint32_t kMultiplyAdd = 25;
inline constexpr uint32_t kLerp = 26;
}  // namespace top

namespace ta {  // D3DTA_*: argument selector plus modifier bits
inline constexpr uint32_t kSelectMask = 0x0000000F;
inline constexpr uint32_t kDiffuse = 0x00000000;
inline constexpr uint32_t kCurrent = 0x00000001;
inline constexpr uint32_t kTexture = 0x00000002;
inline constexpr uint32_t kTFactor = 0x00000003;
inline constexpr uint32_t kSpecular = 0x00000004;
inline constexpr uint32_t kTemp = 0x00000005;
inline constexpr uint32_t kConstant = 0x00000006;
inline constexpr uint32_t kComplement = 0x00000010;
inline constexpr uint32_t kAlphaReplicate = 0x00000020;
}  // namespace ta

namespace ts {  // D3DTRANSFORMSTATETYPE
inline constexpr uint32_t kView = 2;
inline constexpr uint32_t kProjection = 3;
inline constexpr uint32_t kTexture0 = 16;
inline constexpr uint32_t kWorld = 256;
}  // namespace ts

namespace clear {  // D3DCLEAR_*
inline constexpr uint32_t kTarget = 0x1;
inline constexpr uint32_t kZBuffer = 0x2;
inline constexpr uint32_t kStencil = 0x4;
}  // namespace clear

namespace present {  // D3DPRESENT_INTERVAL_*
inline constexpr uint32_t kIntervalDefault = 0;
inline constexpr uint32_t kIntervalOne = 1;
inline constexpr uint32_t kIntervalImmediate = 0x80000000;
}  // namespace present

namespace create {  // D3DCREATE_* behaviour flags
inline constexpr uint32_t kPureDevice = 0x10;
inline constexpr uint32_t kSoftwareVertexProcessing = 0x20;
inline constexpr uint32_t kHardwareVertexProcessing = 0x40;
}  // namespace create

namespace devcaps {  // D3DDEVCAPS_*
inline constexpr uint32_t kHwTransformAndLight = 0x00010000;
inline constexpr uint32_t kPureDevice = 0x00100000;
}  // namespace devcaps

namespace filtercaps {  // D3DPTFILTERCAPS_*
inline constexpr uint32_t kMinPoint = 0x00000100;
inline constexpr uint32_t kMinLinear = 0x00000200;
inline constexpr uint32_t kMinAnisotropic = 0x00000400;
inline constexpr uint32_t kMipPoint = 0x00010000;
inline constexpr uint32_t kMipLinear = 0x00020000;
inline constexpr uint32_t kMagPoint = 0x01000000;
inline constexpr uint32_t kMagLinear = 0x02000000;
inline constexpr uint32_t kMagAnisotropic = 0x04000000;
}  // namespace filtercaps

namespace texfilter {  // D3DTEXF_* for StretchRect
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kPoint = 1;
inline constexpr uint32_t kLinear = 2;
}  // namespace texfilter

constexpr uint32_t VertexShaderVersion(uint32_t major, uint32_t minor) {
  return 0xFFFE0000u | (major << 8) | minor;
}
constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor) {
  return 0xFFFF0000u | (major << 8) | minor;
}

// ---------------------------------------------------------------------------------
// Records.

template <typename Tag>
struct Handle {
  uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(Handle a, Handle b) { return a.id == b.id; }
  friend bool operator!=(Handle a, Handle b) { return a.id != b.id; }
  friend bool operator<(Handle a, Handle b) { return a.id < b.id; }
};
using VertexBufferHandle = Handle<struct VertexBufferTag>;
using IndexBufferHandle = Handle<struct IndexBufferTag>;
using TextureHandle = Handle<struct TextureTag>;
// A colour render target (a texture level, a multisampled target, the back buffer) or
// a depth-stencil surface.
using SurfaceHandle = Handle<struct SurfaceTag>;
using VertexDeclarationHandle = Handle<struct VertexDeclarationTag>;
using VertexShaderHandle = Handle<struct VertexShaderTag>;
using PixelShaderHandle = Handle<struct PixelShaderTag>;

struct Rect {  // RECT: right and bottom exclusive
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct LockedRect {
  int32_t pitch = 0;  // bytes from one row to the next
  void* bits = nullptr;
};

// The largest viewport side, and how far past the target's corner either way a
// viewport's own corner may lie.
inline constexpr uint32_t kMaxViewportSide = 16384;

// D3DVIEWPORT9, but the rectangle may reach past the render target or lie wholly
// outside it (a view partly off the screen): the target's part of it is drawn and
// cleared, mapped as if the target were larger.
struct Viewport {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  float minZ = 0.0f;
  float maxZ = 1.0f;
};

// Fog laid over a pixel shader's colour by the device (SetPixelFog): the colour
// output's red, green and blue, saturated, are multiplied by what the fog leaves at
// the fragment's own view depth, z = fromClip[0] zc + fromClip[1] wc + fromClip[2] of
// its clip position (Direct3D's, z 0 at the near clip).
// Type 1 (by the depth's share s = z perFar of the far clip):
//   1 - clamp(strength clamp((linear + square s) s, 0, 1), 0, 1);
// type 2 (scattering): exp(extinction z perUnit |(ray.x, ray.y, 1)|), the ray's
// (x, y) being (rayX, rayY) times the fragment's place across the viewport, -1..1.
// fog_sum.h writes these sums once for the device's shaders and the engine's.
struct PixelFog {
  int32_t type = 1;
  float linear = 0.0f;
  float square = 0.0f;
  float strength = 0.0f;
  float perFar = 0.0f;
  float perUnit = 0.0f;
  float extinction = 0.0f;
  float fromClip[3] = {0.0f, 0.0f, 0.0f};
  float rayX = 0.0f;
  float rayY = 0.0f;
};

inline bool IsViewportInRange(const Viewport& v) {
  const auto limit = static_cast<int64_t>(kMaxViewportSide);
  return v.width <= kMaxViewportSide && v.height <= kMaxViewportSide && v.x >= -limit &&
         v.x <= limit && v.y >= -limit && v.y <= limit;
}

struct SurfaceDesc {
  uint32_t format = fmt::kUnknown;
  uint32_t usage = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t multiSampleType = 0;  // sample count, 0 = none
};

struct VertexElement {  // D3DVERTEXELEMENT9; a list ends with kVertexElementEnd
  uint16_t stream = 0;
  uint16_t offset = 0;
  uint8_t type = dtype::kFloat3;
  uint8_t method = declmethod::kDefault;
  uint8_t usage = declusage::kPosition;
  uint8_t usageIndex = 0;
};
inline constexpr VertexElement kVertexElementEnd{0xFF, 0, dtype::kUnused, 0, 0, 0};

// The part of D3DCAPS9 the engine reads.
struct Caps {
  uint32_t devCaps = 0;
  uint32_t vertexShaderVersion = 0;
  uint32_t pixelShaderVersion = 0;
  uint32_t textureFilterCaps = 0;
  uint32_t maxAnisotropy = 1;
  uint32_t maxTextureWidth = 0;
  uint32_t maxTextureHeight = 0;
  uint32_t maxSimultaneousTextures = 0;
  uint32_t maxVertexShaderConst = 0;  // float4 registers
};

// D3DPRESENT_PARAMETERS, as the engine fills it. The device is always windowed.
struct PresentParameters {
  uint32_t backBufferWidth = 0;  // 0: the window's client size
  uint32_t backBufferHeight = 0;
  uint32_t backBufferFormat = fmt::kUnknown;  // kUnknown: kX8R8G8B8
  uint32_t multiSampleType = 0;               // sample count, 0 = none
  NativeWindow* window = nullptr;             // null: offscreen only
  bool enableAutoDepthStencil = false;
  uint32_t autoDepthStencilFormat = fmt::kD16;
  uint32_t presentationInterval = present::kIntervalDefault;
};

// ---------------------------------------------------------------------------------
// Every state the devices interpret, with Direct3D's value on a new or reset device.
// One list: the devices' reset and the graphics engine's base state both walk it, so
// a state added here is reset and based everywhere. A state outside it is kept and
// answered but draws nothing differently.

inline constexpr uint32_t kTextureStageCount = 8;   // texture-stage states
inline constexpr uint32_t kSamplerStageCount = 16;  // sampler states

struct RenderStateDefault {
  uint32_t state;
  uint32_t value;
};

// kZEnable's default is for a device with an automatic depth surface (as the engine
// makes it); without one it is zb::kFalse.
inline constexpr RenderStateDefault kRenderStateDefaults[] = {
    {rs::kZEnable, zb::kTrue},
    {rs::kFillMode, fill::kSolid},
    {rs::kShadeMode, 2},  // D3DSHADE_GOURAUD
    {rs::kZWriteEnable, 1},
    {rs::kAlphaTestEnable, 0},
    {rs::kLastPixel, 1},
    {rs::kSrcBlend, blend::kOne},
    {rs::kDestBlend, blend::kZero},
    {rs::kCullMode, cull::kCcw},
    {rs::kZFunc, cmp::kLessEqual},
    {rs::kAlphaRef, 0},
    {rs::kAlphaFunc, cmp::kAlways},
    {rs::kDitherEnable, 0},
    {rs::kAlphaBlendEnable, 0},
    {rs::kFogEnable, 0},
    {rs::kSpecularEnable, 0},
    {rs::kStencilEnable, 0},
    {rs::kTextureFactor, 0xFFFFFFFF},
    {rs::kClipping, 1},
    {rs::kLighting, 1},
    {rs::kAmbient, 0},
    {rs::kColorVertex, 1},
    {rs::kNormalizeNormals, 0},
    {rs::kDiffuseMaterialSource, 1},  // D3DMCS_COLOR1
    {rs::kMultiSampleAntiAlias, 1},
    {rs::kMultiSampleMask, 0xFFFFFFFF},
    {rs::kColorWriteEnable, 0xF},
    {rs::kBlendOp, blendop::kAdd},
    {rs::kScissorTestEnable, 0},
    {rs::kSlopeScaleDepthBias, 0},
    {rs::kAntialiasedLineEnable, 0},
    {rs::kBlendFactor, 0xFFFFFFFF},
    {rs::kDepthBias, 0},
    {rs::kSeparateAlphaBlendEnable, 0},
    {rs::kSrcBlendAlpha, blend::kOne},
    {rs::kDestBlendAlpha, blend::kZero},
    {rs::kBlendOpAlpha, blendop::kAdd},
};

// A texture-stage state's default on stage 0 and on the others; the coordinate index
// defaults to the stage's own number.
struct StageStateDefault {
  uint32_t type;
  uint32_t first;
  uint32_t others;
  bool stageNumber = false;
  constexpr uint32_t On(uint32_t stage) const {
    return stageNumber ? stage : stage == 0 ? first : others;
  }
};

inline constexpr StageStateDefault kStageStateDefaults[] = {
    {tss::kColorOp, top::kModulate, top::kDisable},
    {tss::kColorArg1, ta::kTexture, ta::kTexture},
    {tss::kColorArg2, ta::kCurrent, ta::kCurrent},
    {tss::kAlphaOp, top::kSelectArg1, top::kDisable},
    {tss::kAlphaArg1, ta::kTexture, ta::kTexture},
    {tss::kAlphaArg2, ta::kCurrent, ta::kCurrent},
    {tss::kTexCoordIndex, 0, 0, true},
    {tss::kTextureTransformFlags, 0, 0},
    {tss::kColorArg0, ta::kCurrent, ta::kCurrent},
    {tss::kAlphaArg0, ta::kCurrent, ta::kCurrent},
    {tss::kResultArg, ta::kCurrent, ta::kCurrent},
    {tss::kConstant, 0, 0},
};

// Alike on every sampler stage.
struct SamplerStateDefault {
  uint32_t type;
  uint32_t value;
};

inline constexpr SamplerStateDefault kSamplerStateDefaults[] = {
    {samp::kAddressU, taddress::kWrap},
    {samp::kAddressV, taddress::kWrap},
    {samp::kAddressW, taddress::kWrap},
    {samp::kBorderColor, 0},
    {samp::kMagFilter, texf::kPoint},
    {samp::kMinFilter, texf::kPoint},
    {samp::kMipFilter, texf::kNone},
    {samp::kMipMapLodBias, 0},
    {samp::kMaxMipLevel, 0},
    {samp::kMaxAnisotropy, 1},
};

// Each the identity.
inline constexpr uint32_t kTransformStates[] = {
    ts::kView,         ts::kProjection,   ts::kTexture0,     ts::kTexture0 + 1,
    ts::kTexture0 + 2, ts::kTexture0 + 3, ts::kTexture0 + 4, ts::kTexture0 + 5,
    ts::kTexture0 + 6, ts::kTexture0 + 7, ts::kWorld,
};
inline constexpr float kIdentityTransform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// ---------------------------------------------------------------------------------
// The device. Every call needs the device not lost; while it is lost, creations
// answer a null handle and other calls false (TestCooperativeLevel tells why).

class IDevice {
 public:
  virtual ~IDevice() = default;

  // Resources. Creation answers a null handle on failure.
  virtual VertexBufferHandle CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf,
                                                uint32_t pool) = 0;
  virtual IndexBufferHandle CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format,
                                              uint32_t pool) = 0;
  // levels 0: the full chain. A depth format with usage::kDepthStencil (one level,
  // the default pool) makes a depth texture: its level is a depth surface (to draw
  // with, and a StretchRect source or destination of its format), and sampled it gives
  // its depth in every channel.
  virtual TextureHandle CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                      uint32_t usage, uint32_t format, uint32_t pool) = 0;
  virtual SurfaceHandle CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                           uint32_t multiSampleType, uint32_t quality,
                                           bool lockable) = 0;
  virtual SurfaceHandle CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                  uint32_t multiSampleType, uint32_t quality,
                                                  bool discard) = 0;
  // elements ends with kVertexElementEnd.
  virtual VertexDeclarationHandle CreateVertexDeclaration(const VertexElement* elements) = 0;
  // code: the shader container made by platform::CompileShader.
  virtual VertexShaderHandle CreateVertexShader(const void* code, size_t size) = 0;
  virtual PixelShaderHandle CreatePixelShader(const void* code, size_t size) = 0;

  // Releasing a null or unknown handle does nothing; a released resource is unbound
  // from wherever it was set.
  virtual void Release(VertexBufferHandle handle) = 0;
  virtual void Release(IndexBufferHandle handle) = 0;
  virtual void Release(TextureHandle handle) = 0;
  // Only surfaces from CreateRenderTarget / CreateDepthStencilSurface; texture levels
  // and the back buffer belong to their owner.
  virtual void Release(SurfaceHandle handle) = 0;
  virtual void Release(VertexDeclarationHandle handle) = 0;
  virtual void Release(VertexShaderHandle handle) = 0;
  virtual void Release(PixelShaderHandle handle) = 0;

  // Lock/unlock: offset and size 0 lock the whole buffer.
  virtual void* LockVertexBuffer(VertexBufferHandle handle, uint32_t offset, uint32_t size,
                                 uint32_t flags) = 0;
  virtual bool UnlockVertexBuffer(VertexBufferHandle handle) = 0;
  virtual void* LockIndexBuffer(IndexBufferHandle handle, uint32_t offset, uint32_t size,
                                uint32_t flags) = 0;
  virtual bool UnlockIndexBuffer(IndexBufferHandle handle) = 0;
  // rect null: the whole level. Texture bytes are the format's memory layout
  // (kA8R8G8B8: blue, green, red, alpha), row 0 on top.
  virtual bool LockTexture(TextureHandle handle, uint32_t level, const Rect* rect, uint32_t flags,
                           LockedRect& out) = 0;
  virtual bool UnlockTexture(TextureHandle handle, uint32_t level) = 0;
  virtual uint32_t GetLevelCount(TextureHandle handle) = 0;

  // Surfaces. A texture level's surface lives as long as its texture (no release).
  virtual SurfaceHandle GetSurfaceLevel(TextureHandle handle, uint32_t level) = 0;
  virtual SurfaceHandle GetBackBuffer() = 0;
  virtual bool GetSurfaceDesc(SurfaceHandle handle, SurfaceDesc& out) = 0;
  // GetRenderTargetData plus the lock of the system-memory copy: the whole surface,
  // row 0 on top, into bytes at pitch. Only kA8R8G8B8 and kX8R8G8B8 non-multisampled
  // colour surfaces; others answer false.
  virtual bool ReadRenderTarget(SurfaceHandle handle, void* bytes, int32_t pitch) = 0;
  // Rectangles null: the whole surfaces. Depth copies into depth of the same format,
  // texel for texel.
  virtual bool StretchRect(SurfaceHandle source, const Rect* sourceRect, SurfaceHandle dest,
                           const Rect* destRect, uint32_t filter) = 0;

  // Output. SetRenderTarget(0, x) also sets the viewport to the whole target, as
  // Direct3D does. GetRenderTarget / GetDepthStencilSurface hand out the current
  // handle (no reference to release).
  virtual bool SetRenderTarget(uint32_t index, SurfaceHandle surface) = 0;
  virtual SurfaceHandle GetRenderTarget(uint32_t index) = 0;
  virtual bool SetDepthStencilSurface(SurfaceHandle surface) = 0;
  virtual SurfaceHandle GetDepthStencilSurface() = 0;
  // False for a side above kMaxViewportSide or a corner beyond it either way.
  virtual bool SetViewport(const Viewport& viewport) = 0;
  virtual bool GetViewport(Viewport& out) = 0;

  // States (Direct3D numbers and values).
  virtual bool SetRenderState(uint32_t state, uint32_t value) = 0;
  virtual bool GetRenderState(uint32_t state, uint32_t& value) = 0;
  virtual bool SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) = 0;
  virtual bool SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
  virtual bool SetTexture(uint32_t stage, TextureHandle texture) = 0;
  // 16 floats, row after row (Direct3D's row-vector matrices). The OpenGL backend
  // records them only: its fixed-function stage takes untransformed positions as
  // clip space (identity transforms); programmable shaders do their own.
  virtual bool SetTransform(uint32_t state, const float* matrix) = 0;

  // Input.
  virtual bool SetStreamSource(uint32_t stream, VertexBufferHandle buffer, uint32_t offset,
                               uint32_t stride) = 0;
  virtual bool SetIndices(IndexBufferHandle buffer) = 0;
  virtual bool SetFVF(uint32_t fvf) = 0;
  virtual bool SetVertexDeclaration(VertexDeclarationHandle declaration) = 0;

  // Shaders; a null handle returns to the fixed-function stage. Constants are float4
  // registers: count is the number of registers.
  virtual bool SetVertexShader(VertexShaderHandle shader) = 0;
  virtual bool SetPixelShader(PixelShaderHandle shader) = 0;
  virtual bool SetVertexShaderConstantF(uint32_t startRegister, const float* data,
                                        uint32_t count) = 0;
  virtual bool SetPixelShaderConstantF(uint32_t startRegister, const float* data,
                                       uint32_t count) = 0;
  // Fog over every later draw's pixel shader output (PixelFog), until set to null;
  // draws without a pixel shader are left as they are. False: this device lays no
  // such fog (the draws then go without it).
  virtual bool SetPixelFog(const PixelFog* fog) { return fog == nullptr; }

  // Frame. Clear covers the viewport (flags from clear::, colour ARGB).
  virtual bool Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;
  virtual bool BeginScene() = 0;
  virtual bool EndScene() = 0;
  virtual bool DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) = 0;
  virtual bool DrawIndexedPrimitive(uint32_t type, int32_t baseVertexIndex, uint32_t minIndex,
                                    uint32_t numVertices, uint32_t startIndex,
                                    uint32_t primitiveCount) = 0;
  // Shows the whole back buffer in the device window; kOk, or kErrDeviceLost.
  virtual uint32_t Present() = 0;
  // Shows the window's last presented picture again when nothing has been drawn into
  // the back buffer since (a window exposed while the game stands still); false when
  // it cannot, and without a window.
  virtual bool PresentAgain() { return false; }

  // Queries.
  virtual bool GetDeviceCaps(Caps& out) = 0;
  // kOk, kErrDeviceLost or kErrDeviceNotReset.
  virtual uint32_t TestCooperativeLevel() = 0;

  // Test hook: the device is lost now. Every resource handle becomes invalid (the
  // OpenGL backend deletes every GL object); TestCooperativeLevel answers
  // kErrDeviceLost once, then kErrDeviceNotReset until Reset. The engine's answer is
  // to release everything, drop this device and make a new one.
  virtual void ForceDeviceLoss() = 0;
  // Direct3D's Reset with the parameters the device was made with: a fresh device
  // state (default states, no resources), cooperative level kOk again.
  virtual bool Reset() = 0;
};

// The Direct3D object: adapter 0, HAL device type, adapter format kX8R8G8B8.
class IAdapter {
 public:
  virtual ~IAdapter() = default;
  virtual bool GetDeviceCaps(Caps& out) = 0;
  // CheckDeviceFormat: a resource of that type, usage and format can be made.
  virtual bool CheckDeviceFormat(uint32_t usage, ResourceType type, uint32_t format) = 0;
  // CheckDeviceMultiSampleType (windowed): sample count 0 is always supported.
  virtual bool CheckDeviceMultiSampleType(uint32_t surfaceFormat, uint32_t multiSampleType) = 0;
  // Null on failure; behaviour: create:: flags.
  virtual std::unique_ptr<IDevice> CreateDevice(const PresentParameters& parameters,
                                                uint32_t behaviour) = 0;
  // One word for logs and probes ("opengl", "recording").
  virtual std::string Name() const = 0;
};

// The OpenGL backend (never null; its device creation fails when no context can be made).
std::unique_ptr<IAdapter> CreateOpenGLAdapter();

// Which backend CreateAdapter makes; tests install the recording one. Null: OpenGL.
using AdapterFactory = std::unique_ptr<IAdapter> (*)();
void SetAdapterFactory(AdapterFactory factory);
std::unique_ptr<IAdapter> CreateAdapter();

}  // namespace platform::gpu
