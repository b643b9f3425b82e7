// Showing the main surface in the window through the graphics engine: the rules
// that size and place the frame, and the presenter that owns the quad, the update
// texture and the filter shader. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/surface.h"
#include "graphics/device/graph_engine.h"

namespace trov0 {

struct FrameSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

struct FramePoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const FramePoint&) const = default;
};

// The largest size of the frame's aspect inside the target, up or down (each side
// at least 1): a screen smaller than the view shows all of it. A target with no
// area leaves it as it is.
FrameSize ScaledFrameSize(FrameSize surface, FrameSize target);
// Centres the scaled frame in the target; never negative.
FramePoint FrameOffset(FrameSize target, FrameSize scaled, bool noOffset);
// The smallest power of two (at least 1) not below each side.
FrameSize UpdateTextureSize(FrameSize surface);

struct QuadVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(QuadVertex) == 28);

// The triangle strip at `offset` of `drawn` size showing `surface` out of a texture
// of `texture` size.
std::array<QuadVertex, 4> FrameQuad(FramePoint offset, FrameSize drawn, FrameSize surface,
                                    FrameSize texture);

// What decides between the plain copy and the device.
struct PresentConditions {
  bool hasDevice = false;
  FrameSize surface;
  FrameSize target;
  bool noOffset = false;
  bool pluginEnabled = false;
  int32_t waitVSync = 0;
};
bool WantsDevicePresentation(const PresentConditions& c);
// Drawing the plug-ins into a texture first, to scale it like the surface.
bool WantsRenderTexture(const PresentConditions& c);
// Filter 1 needs the shader; without it the frame is drawn like filter 0.
int32_t EffectiveFilter(int32_t filter, bool shaderMade);

// Client and view coordinates. `placed` is false while no placement is known (the
// view sits at the client's top-left, unscaled).
struct ViewPlacement {
  bool placed = false;
  bool noOffset = false;
  FrameSize surface;
  FrameSize target;
  FrameSize scaled;
  FramePoint offset;
};
// Where the view of `surface` size lies in a client area of `target` size, whoever
// draws it: the device's quad and the plain copy alike.
ViewPlacement PlaceView(FrameSize surface, FrameSize target, bool noOffset);
// The size the view is drawn at there.
FrameSize DrawnFrameSize(const ViewPlacement& p);
bool ClientToViewPoint(const ViewPlacement& p, int32_t x, int32_t y, int32_t& viewX,
                       int32_t& viewY);
bool ViewToClientPoint(const ViewPlacement& p, int32_t viewX, int32_t viewY, int32_t& x,
                       int32_t& y);

// The filter shader's registers: c0, c1 and the 16 tap offsets c2 to c17.
struct FilterConstants {
  std::array<float, 4 * 18> registers{};
};
FilterConstants MakeFilterConstants(FrameSize surface, FrameSize texture);

// The filter shader compiled for the device (empty when the compiler refuses it).
const std::vector<uint8_t>& FilterShaderCode();

class Direct3DPresenter {
 public:
  Direct3DPresenter() = default;
  ~Direct3DPresenter() { Release(); }
  Direct3DPresenter(const Direct3DPresenter&) = delete;
  Direct3DPresenter& operator=(const Direct3DPresenter&) = delete;

  // The engine must already have its device. False after the failure's message.
  bool SetUp(graphengine::CGraphEngine* engine, ISurface* surface, bool renderTexture,
             FrameSize target, int32_t filter, bool noOffset);
  void Release();
  // Fills the quad again (after the device came back).
  bool FillQuad();
  bool IsSetUp() const { return engine_ != nullptr; }
  bool Matches(bool renderTexture, FrameSize target, int32_t filter) const;

  // One frame: the surface, the plug-ins, or the plug-ins scaled (the four cases).
  bool DrawFrame(bool pluginEnabled);

  ViewPlacement Placement() const;
  bool IsScaling() const { return scaling_; }
  bool HasShader() const { return shader_ != nullptr; }
  FrameSize GetScaledSize() const { return scaled_; }

 private:
  bool DrawSurface();
  bool DrawPlugins();
  bool DrawPluginsScaled();
  // States for the quad and the texture (or render texture) on stage 0.
  bool SetQuadStates(int32_t filter);
  bool DrawQuad(FrameSize shaderTexture);

  graphengine::CGraphEngine* engine_ = nullptr;  // counted
  IRenderTexture* renderTexture_ = nullptr;
  ITexture* updateTexture_ = nullptr;
  ISurface* source_ = nullptr;  // borrowed
  FrameSize surface_;
  FrameSize texture_;
  FrameSize target_;
  FrameSize scaled_;
  bool noOffset_ = false;
  IVertexBuffer* quad_ = nullptr;
  IPixelShader* shader_ = nullptr;
  bool scaling_ = false;
  int32_t filter_ = 0;
};

}  // namespace trov0
