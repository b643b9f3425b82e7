// The Direct3D-shaped engine as its users see it: the engine, its listeners and
// the managed device objects it hands out. Keep every declaration order: callers
// use the slots. Objects handed out by the engine start with count 2 (the caller's
// reference and their manager's); callers only Release them, never delete.
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "common/main_system.h"
#include "common/surface.h"

namespace graphengine {

// Answered by the main system; the first request makes the engine.
inline constexpr common::GUID kGraphEngineGuid = common::kGraphEngineGuid;

// Vertex element codes of the element-type lists given to IVertexBuffer::Create.
enum VertexElement : int32_t {
  kElementPositionRhw = 0,  // x, y, z, rhw: only as a fixed-function format bit
  kElementPosition = 1,     // x, y, z
  kElementNormal = 2,
  kElementTangent = 3,
  kElementDiffuse = 4,  // ARGB colour, 4 bytes
  kElementSpecular = 5,
  kElementTexCoord0 = 6,  // u, v
  kElementTexCoord1 = 7,
  kElementTexCoord2 = 8,
  kElementBlendIndices = 9,   // 4 bytes
  kElementBlendWeights = 10,  // 4 floats
};
inline constexpr int32_t kElementCodeCount = 11;

// Render-texture format kinds.
inline constexpr int32_t kFormatKindA8R8G8B8 = 1;
inline constexpr int32_t kFormatKindA16B16G16R16F = 2;
inline constexpr int32_t kFormatKindR32F = 3;

}  // namespace graphengine

// A Direct3D listener; the engine borrows it (never counts it).
class IDXPlugin : public IInterface {
 public:
  // False stops this frame's Direct3D drawing.
  virtual bool Prepare() = 0;
  // Inside the scene.
  virtual bool Draw() = 0;
  // The Direct3D path is dropped: the listener frees its device objects.
  virtual void ReleaseResources() = 0;
  // One true answer makes the shell draw the frame through the device.
  virtual bool IsEnabled() = 0;

 protected:
  ~IDXPlugin() = default;
};

class IVertexBuffer : public IInterface {
 public:
  // `elementTypes` holds `elementCount` VertexElement codes, in vertex order.
  virtual bool Create(int32_t vertexCount, const int32_t* elementTypes, int32_t elementCount,
                      bool dynamic) = 0;
  virtual void ReleaseResource() = 0;
  virtual bool IsCreated() = 0;
  // The whole buffer; null when there is none or the lock fails.
  virtual void* Lock() = 0;
  virtual bool Unlock() = 0;
  virtual int32_t GetVertexCount() = 0;
  // Makes this buffer stream 0; false until it was filled (Unlock).
  virtual bool Bind() = 0;
  virtual bool DrawTriangleList(int32_t startVertex, int32_t primitiveCount) = 0;
  virtual bool DrawIndexedTriangleList(int32_t baseVertexIndex, int32_t minIndex,
                                       int32_t vertexCount, int32_t startIndex,
                                       int32_t primitiveCount) = 0;
  virtual bool DrawTriangleStrip() = 0;
  virtual bool DrawLineList() = 0;
  // Set by Unlock; cleared when the device resource is dropped.
  virtual bool IsFilled() = 0;

 protected:
  ~IVertexBuffer() = default;
};

class IIndexBuffer : public IInterface {
 public:
  virtual bool Create(int32_t count, bool use32Bit) = 0;
  virtual void ReleaseResource() = 0;
  virtual bool IsFilled() = 0;
  virtual void* Lock() = 0;
  virtual bool Unlock() = 0;
  virtual bool IsCreated() = 0;
  virtual int32_t GetCount() = 0;
  virtual bool Is16Bit() = 0;
  virtual bool Bind() = 0;

 protected:
  ~IIndexBuffer() = default;
};

class IViewport : public IInterface {
 public:
  // Saves the device's viewport and sets this one; false when already applied.
  virtual bool Apply() = 0;
  // Sets the saved viewport back; true when not applied.
  virtual bool Restore() = 0;
  // The corner may lie left of or above the target, or past it.
  virtual int32_t GetX() = 0;
  virtual int32_t GetY() = 0;
  virtual uint32_t GetWidth() = 0;
  virtual uint32_t GetHeight() = 0;
  virtual float GetMinZ() = 0;
  virtual float GetMaxZ() = 0;
  // Stores the values only; Apply sends them.
  virtual void Set(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ) = 0;

 protected:
  ~IViewport() = default;
};

class IDepthSurface : public IInterface {
 public:
  // `antiAliasMode` 0 to 4: none, 2, 4, 8, 16 samples.
  virtual bool Create(int32_t width, int32_t height, int32_t antiAliasMode) = 0;
  virtual void ReleaseResource() = 0;
  // Saves the device's depth surface and sets this one; false while one is saved.
  virtual bool BeginUse() = 0;
  virtual bool EndUse() = 0;

 protected:
  ~IDepthSurface() = default;

 public:
  // After the slots: one the shaders read, a depth texture of one sample a pixel;
  // sampled, it gives the depth (0 at the near plane, 1 at the far) in every channel.
  // False where the device makes none.
  virtual bool CreateReadable(int32_t width, int32_t height) = 0;
  // Copies `width` x `height` pixels from (x, y) of the device's depth surface as it is
  // bound now into this one's corner, a multisampled one resolved. Both rectangles
  // must lie within their surfaces, and this one must be readable.
  virtual bool CopyFromBound(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual bool SetToStage(int32_t stage) = 0;
  virtual bool UnsetFromStage(int32_t stage) = 0;
  // The size it was made at (0 before).
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
};

class ITexture : public IInterface {
 public:
  virtual bool CreateFromSurface(ISurface* surface, bool mipMaps) = 0;
  virtual void ReleaseResource() = 0;
  // Uploads the kept surface again.
  virtual bool Upload() = 0;
  virtual bool IsCreated() = 0;
  virtual bool HasPixel() = 0;
  virtual bool HasAlpha() = 0;
  // Powers of two.
  virtual int32_t GetTextureWidth() = 0;
  virtual int32_t GetTextureHeight() = 0;
  // The image (surface) size.
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual bool SetToStage(int32_t stage) = 0;

 protected:
  ~ITexture() = default;
};

class IRenderTexture : public IInterface {
 public:
  // `formatKind` one of kFormatKind*; `antiAliasMode` 0 to 4.
  virtual bool Create(int32_t width, int32_t height, int32_t levels, int32_t formatKind,
                      int32_t antiAliasMode, bool withDepth) = 0;
  virtual void ReleaseResource() = 0;
  virtual bool IsCreated() = 0;
  // A second BeginRender before EndRender is refused.
  virtual bool BeginRender() = 0;
  virtual bool EndRender() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual bool SetToStage(int32_t stage) = 0;
  virtual bool UnsetFromStage(int32_t stage) = 0;
  // Blue, green and red of every pixel; the surface must have the same size.
  virtual bool CopyToSurface(ISurface* surface) = 0;

 protected:
  ~IRenderTexture() = default;
};

// Shaders take compiled code (on Linux our own container, see
// platform/shader/shader_compiler.h) and keep a copy for a device rebuild. Constant
// registers are float4; setters skip an upload whose floats are already in force.
class IPixelShader : public IInterface {
 public:
  virtual bool Create(const void* code, int32_t size) = 0;
  virtual void ReleaseResource() = 0;
  virtual bool Bind() = 0;
  virtual bool Unbind() = 0;
  virtual bool HasCode() = 0;
  virtual bool SetFloat(int32_t reg, float value) = 0;
  virtual bool SetFloat4(int32_t reg, float x, float y, float z, float w) = 0;
  // `count` floats; below 1 answers false.
  virtual bool SetFloatArray(int32_t reg, const float* values, int32_t count) = 0;
  // 16 floats row after row; sent transposed.
  virtual bool SetMatrix(int32_t reg, const float* matrix) = 0;

 protected:
  ~IPixelShader() = default;
};

class IVertexShader : public IInterface {
 public:
  virtual bool Create(const void* code, int32_t size) = 0;
  virtual void ReleaseResource() = 0;
  virtual bool Bind() = 0;
  virtual bool Unbind() = 0;
  virtual bool SetFloat(int32_t reg, float value) = 0;
  virtual bool SetFloat4(int32_t reg, float x, float y, float z, float w) = 0;
  virtual bool SetFloatArray(int32_t reg, const float* values, int32_t count) = 0;
  virtual bool SetMatrix(int32_t reg, const float* matrix) = 0;
  // `count` matrices of 16 floats, each sent transposed.
  virtual bool SetMatrixArray(int32_t reg, const float* matrices, int32_t count) = 0;

 protected:
  ~IVertexShader() = default;
};

// The engine. Slots 15 to 20 and the render settings 29 to 41 need a device
// (HasDevice); the factories 6 to 13 work without one.
class IGraphEngine : public IInterface {
 public:
  virtual bool CreateDevice() = 0;  // 2
  virtual bool HasDevice() = 0;
  virtual bool AddDXPlugin(IDXPlugin* plugin) = 0;
  virtual bool RemoveDXPlugin(IDXPlugin* plugin) = 0;
  virtual IDepthSurface* CreateDepthSurface() = 0;  // 6
  virtual IIndexBuffer* CreateIndexBuffer() = 0;
  virtual IPixelShader* CreatePixelShader() = 0;
  virtual IRenderTexture* CreateRenderTexture() = 0;
  virtual ITexture* CreateTexture() = 0;  // 10
  virtual IVertexBuffer* CreateVertexBuffer() = 0;
  virtual IVertexShader* CreateVertexShader() = 0;
  virtual IViewport* CreateViewport() = 0;
  // Shared per surface; the first request decides the mip-maps flag. Null on failure.
  virtual ITexture* GetCachedTexture(ISurface* surface, bool mipMaps) = 0;
  virtual bool ClearTarget(uint32_t color) = 0;  // 15
  virtual bool ClearTargetAndZ(uint32_t color, float z) = 0;
  virtual bool ClearZ(float z) = 0;
  virtual bool BeginScene() = 0;
  virtual bool EndScene() = 0;
  virtual bool Present() = 0;  // 20
  virtual bool IsRenderTargetFormatSupported(int32_t formatKind) = 0;
  virtual int32_t GetAntiAliasingMode() = 0;
  virtual bool IsMultiSampleSupported(int32_t antiAliasMode) = 0;
  virtual bool SupportsShaderModel2() = 0;
  virtual bool SupportsShaderModel3() = 0;  // 25
  virtual bool SupportsAnisotropicFilter() = 0;
  virtual int32_t GetMaxAnisotropy() = 0;
  virtual void ResetRenderStates() = 0;  // 28
  virtual bool SetTextureFilter(int32_t stage, int32_t filterKind, bool linearMipFilter) = 0;
  virtual bool SetTextureClamp(int32_t stage, bool clamp) = 0;  // 30
  virtual bool SetBlendMode(int32_t mode) = 0;
  virtual bool SetAlphaTest(bool enable, int32_t reference) = 0;
  virtual bool SetColorOp(int32_t stage, int32_t mode) = 0;
  virtual bool SetAlphaOp(int32_t stage, int32_t mode) = 0;
  virtual bool SetZEnable(bool enable) = 0;  // 35
  virtual bool SetZWriteEnable(bool enable) = 0;
  virtual bool SetColorWriteEnable(bool enable) = 0;
  virtual bool SetLighting(bool enable) = 0;
  virtual bool SetWireframe(bool enable) = 0;
  virtual bool SetTextureFactor(uint32_t color) = 0;  // 40
  virtual bool SetCullMode(int32_t mode) = 0;
  // Bytes held by every listed object, those waiting for the purge included.
  virtual int32_t GetUsedVideoMemorySize() = 0;  // 42

 protected:
  // Slot 43.
  virtual ~IGraphEngine() = default;

 public:
  // After the slots: every state the device interprets at the device's own default,
  // through the state cache. A pass that must not depend on what was drawn before it
  // starts here and then sets what it draws with. Needs a device.
  virtual bool SetBaseStates() = 0;
};
