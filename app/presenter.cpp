#include "app/presenter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/message_texts.h"
#include "app/present_filter_shader.h"
#include "common/interface.h"
#include "common/messages.h"
#include "graphics/device/texture.h"
#include "platform/debug_output.h"
#include "platform/shader/shader_compiler.h"

namespace trov0 {

namespace {

using namespace messages::app;

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr int32_t kFilterLinear = 0;
constexpr int32_t kFilterShader = 1;
constexpr int32_t kSamplePoint = 0;
constexpr int32_t kSampleLinear = 1;
constexpr int32_t kColorOpSelectTexture = 1;

// A target of another size than the surface: the frame is scaled up or down to it.
// A target with no area (a window not yet sized) has nothing to scale to.
bool Rescaled(FrameSize target, FrameSize surface) {
  return target.width > 0 && target.height > 0 && target != surface;
}

}  // namespace

FrameSize ScaledFrameSize(FrameSize s, FrameSize t) {
  if (s.width <= 0 || s.height <= 0 || t.width <= 0 || t.height <= 0) return s;
  // 64 bits: a product of two sides passes int32 on large screens. A side that
  // rounds to nothing keeps one pixel, so the frame still shows and takes clicks.
  const int64_t d = int64_t{s.height} * t.width / s.width;
  if (t.height < d) {
    const int64_t w = int64_t{s.width} * t.height / s.height;
    return {static_cast<int32_t>(std::max<int64_t>(w, 1)), t.height};
  }
  return {t.width, static_cast<int32_t>(std::max<int64_t>(d, 1))};
}

FramePoint FrameOffset(FrameSize target, FrameSize scaled, bool noOffset) {
  if (noOffset) return {};
  return {std::max((target.width - scaled.width) / 2, 0),
          std::max((target.height - scaled.height) / 2, 0)};
}

FrameSize UpdateTextureSize(FrameSize surface) {
  return {graphengine::NextPowerOfTwo(surface.width), graphengine::NextPowerOfTwo(surface.height)};
}

std::array<QuadVertex, 4> FrameQuad(FramePoint o, FrameSize drawn, FrameSize surface,
                                    FrameSize texture) {
  const float u = static_cast<float>(surface.width) / static_cast<float>(texture.width);
  const float v = static_cast<float>(surface.height) / static_cast<float>(texture.height);
  // Half a pixel up and left: Direct3D 9 puts pixel centres on whole coordinates.
  const float left = static_cast<float>(o.x) - 0.5f;
  const float top = static_cast<float>(o.y) - 0.5f;
  const float right = left + static_cast<float>(drawn.width);
  const float bottom = top + static_cast<float>(drawn.height);
  return {{
      {left, bottom, 0.5f, 1.0f, kWhite, 0.0f, v},
      {left, top, 0.5f, 1.0f, kWhite, 0.0f, 0.0f},
      {right, bottom, 0.5f, 1.0f, kWhite, u, v},
      {right, top, 0.5f, 1.0f, kWhite, u, 0.0f},
  }};
}

bool WantsDevicePresentation(const PresentConditions& c) {
  return c.hasDevice || (!c.noOffset && Rescaled(c.target, c.surface)) || c.pluginEnabled ||
         c.waitVSync != 0;
}

bool WantsRenderTexture(const PresentConditions& c) {
  return c.hasDevice && c.pluginEnabled && Rescaled(c.target, c.surface);
}

int32_t EffectiveFilter(int32_t filter, bool shaderMade) {
  return filter == kFilterShader && shaderMade ? kFilterShader : kFilterLinear;
}

ViewPlacement PlaceView(FrameSize surface, FrameSize target, bool noOffset) {
  ViewPlacement p;
  p.placed = true;
  p.noOffset = noOffset;
  p.surface = surface;
  p.target = target;
  p.scaled = ScaledFrameSize(surface, target);
  p.offset = FrameOffset(target, p.scaled, noOffset);
  return p;
}

FrameSize DrawnFrameSize(const ViewPlacement& p) {
  return p.noOffset ? p.surface : p.scaled;
}

bool ClientToViewPoint(const ViewPlacement& p, int32_t x, int32_t y, int32_t& viewX,
                       int32_t& viewY) {
  if (!p.placed || p.noOffset) {
    viewX = x;
    viewY = y;
    return x >= 0 && y >= 0 && x < p.surface.width && y < p.surface.height;
  }
  const int32_t dx = x - p.offset.x;
  const int32_t dy = y - p.offset.y;
  if (p.scaled.width <= 0 || p.scaled.height <= 0) return false;
  viewX = static_cast<int32_t>(int64_t{dx} * p.surface.width / p.scaled.width);
  viewY = static_cast<int32_t>(int64_t{dy} * p.surface.height / p.scaled.height);
  return dx >= 0 && dy >= 0 && dx < p.scaled.width && dy < p.scaled.height;
}

bool ViewToClientPoint(const ViewPlacement& p, int32_t viewX, int32_t viewY, int32_t& x,
                       int32_t& y) {
  if (!p.placed) {
    x = viewX;
    y = viewY;
    return viewX >= 0 && viewY >= 0 && viewX < p.surface.width && viewY < p.surface.height;
  }
  if (p.surface.width <= 0 || p.surface.height <= 0) return false;
  x = static_cast<int32_t>(int64_t{p.scaled.width} * viewX / p.surface.width) + p.offset.x;
  y = static_cast<int32_t>(int64_t{p.scaled.height} * viewY / p.surface.height) + p.offset.y;
  return x >= 0 && y >= 0 && x < p.target.width && y < p.target.height;
}

FilterConstants MakeFilterConstants(FrameSize surface, FrameSize texture) {
  FilterConstants c;
  const float tw = static_cast<float>(texture.width);
  const float th = static_cast<float>(texture.height);
  float* r = c.registers.data();
  r[0] = tw;
  r[1] = th;
  r[4] = static_cast<float>(surface.width - 1) / tw;
  r[5] = static_cast<float>(surface.height - 1) / th;
  int32_t reg = 2;
  for (int32_t j = -1; j <= 2; ++j) {
    for (int32_t i = -1; i <= 2; ++i, ++reg) {
      r[reg * 4 + 0] = static_cast<float>(i) / tw;
      r[reg * 4 + 1] = static_cast<float>(j) / th;
    }
  }
  return c;
}

const std::vector<uint8_t>& FilterShaderCode() {
  static const std::vector<uint8_t> code = [] {
    std::vector<uint8_t> out;
    std::string error;
    if (!platform::CompileShader(kBicubicFilterSource, "main", "ps_3_0", out, &error)) {
      platform::DebugOutput("present filter shader: " + error);
      out.clear();
    }
    return out;
  }();
  return code;
}

// ---- Direct3DPresenter ----------------------------------------------------------

void Direct3DPresenter::Release() {
  common::SafeRelease(shader_);
  common::SafeRelease(quad_);
  common::SafeRelease(updateTexture_);
  common::SafeRelease(renderTexture_);
  common::SafeRelease(engine_);
  source_ = nullptr;
  target_ = {};
}

bool Direct3DPresenter::Matches(bool renderTexture, FrameSize target, int32_t filter) const {
  return IsSetUp() && (renderTexture_ != nullptr) == renderTexture && target_ == target &&
         filter_ == filter;
}

bool Direct3DPresenter::SetUp(graphengine::CGraphEngine* engine, ISurface* surface,
                              bool renderTexture, FrameSize target, int32_t filter, bool noOffset) {
  Release();
  if (engine == nullptr || surface == nullptr || !engine->CreateDevice()) return false;
  engine->AddRef();
  engine_ = engine;
  noOffset_ = noOffset;
  source_ = surface;
  surface_ = {surface->GetWidth(), surface->GetHeight()};
  texture_ = UpdateTextureSize(surface_);
  target_ = target;
  scaled_ = PlaceView(surface_, target_, noOffset).scaled;
  scaling_ = !noOffset && Rescaled(target_, surface_);

  if (renderTexture) {
    renderTexture_ = engine_->CreateRenderTexture();
    if (renderTexture_ == nullptr ||
        !renderTexture_->Create(texture_.width, texture_.height, 1,
                                graphengine::kFormatKindA8R8G8B8, engine_->GetAntiAliasingMode(),
                                true)) {
      common::ShowMessageBox(kRenderTargetCreateFailed, texture_.width, texture_.height);
      return false;
    }
  }
  // The engine makes every ITexture as a CTexture.
  auto* update = static_cast<graphengine::CTexture*>(engine_->CreateTexture());
  updateTexture_ = update;
  if (update != nullptr) update->SetRepeatEdgeOnUpload(true);
  if (update == nullptr || !update->CreateFromSurface(surface, false)) {
    common::ShowMessageBox("%s", kUpdateTextureCreateFailed);
    return false;
  }
  quad_ = engine_->CreateVertexBuffer();
  const int32_t elements[] = {graphengine::kElementPositionRhw, graphengine::kElementDiffuse,
                              graphengine::kElementTexCoord0};
  if (quad_ == nullptr || !quad_->Create(4, elements, 3, false)) {
    common::ShowMessageBox("%s", kVertexBufferCreateFailed);
    return false;
  }
  if (!FillQuad()) return false;
  if (filter == kFilterShader && engine_->SupportsShaderModel3()) {
    const std::vector<uint8_t>& code = FilterShaderCode();
    shader_ = engine_->CreatePixelShader();
    if (code.empty() || shader_ == nullptr ||
        !shader_->Create(code.data(), static_cast<int32_t>(code.size()))) {
      common::ShowMessageBox("%s", kShaderLoadFailed);
      return false;
    }
  }
  filter_ = filter;
  return true;
}

bool Direct3DPresenter::FillQuad() {
  if (quad_ == nullptr) return false;
  const ViewPlacement p = Placement();
  const auto vertices = FrameQuad(p.offset, DrawnFrameSize(p), surface_, texture_);
  void* locked = quad_->Lock();
  if (locked == nullptr) return false;
  std::memcpy(locked, vertices.data(), sizeof(vertices));
  return quad_->Unlock();
}

ViewPlacement Direct3DPresenter::Placement() const {
  ViewPlacement p = PlaceView(surface_, target_, noOffset_);
  p.placed = IsSetUp();
  return p;
}

bool Direct3DPresenter::SetQuadStates(int32_t filter) {
  // From the device's defaults: the frame drawn before (sprites, views) leaves its own.
  return engine_->SetBaseStates() && engine_->SetZEnable(false) &&
         engine_->SetZWriteEnable(false) && engine_->SetColorOp(0, kColorOpSelectTexture) &&
         engine_->SetBlendMode(0) &&
         engine_->SetTextureFilter(0, filter == kFilterShader ? kSamplePoint : kSampleLinear,
                                   false) &&
         engine_->SetTextureClamp(0, true);
}

bool Direct3DPresenter::DrawQuad(FrameSize shaderTexture) {
  const bool useShader = EffectiveFilter(filter_, shader_ != nullptr) == kFilterShader;
  if (useShader) {
    const FilterConstants c = MakeFilterConstants(surface_, shaderTexture);
    if (!shader_->Bind() ||
        !shader_->SetFloatArray(0, c.registers.data(), static_cast<int32_t>(c.registers.size()))) {
      return false;
    }
  }
  const bool drawn = quad_->Bind() && quad_->DrawTriangleStrip();
  if (useShader && !shader_->Unbind()) return false;
  return drawn;
}

bool Direct3DPresenter::DrawSurface() {
  if (!updateTexture_->Upload()) return false;
  engine_->ResetRenderStates();
  const int32_t filter = scaling_ ? EffectiveFilter(filter_, shader_ != nullptr) : kFilterLinear;
  if (!SetQuadStates(filter) || !engine_->ClearTargetAndZ(kBlack, 1.0f) || !engine_->BeginScene())
    return false;
  const bool drawn = updateTexture_->SetToStage(0) &&
                     (scaling_ ? DrawQuad(texture_) : quad_->Bind() && quad_->DrawTriangleStrip());
  return engine_->EndScene() && drawn;
}

bool Direct3DPresenter::DrawPlugins() {
  if (!engine_->PrepareDXPlugins()) return false;
  engine_->ResetRenderStates();
  if (!engine_->BeginScene()) return false;
  const bool drawn = engine_->DrawDXPlugins();
  return engine_->EndScene() && drawn;
}

bool Direct3DPresenter::DrawPluginsScaled() {
  if (!engine_->PrepareDXPlugins()) return false;
  engine_->ResetRenderStates();
  if (!engine_->ClearTargetAndZ(kBlack, 1.0f) || !engine_->BeginScene()) return false;
  if (!renderTexture_->BeginRender()) {
    engine_->EndScene();
    return false;
  }
  if (!engine_->DrawDXPlugins()) {
    renderTexture_->EndRender();
    engine_->EndScene();
    return false;
  }
  const FrameSize rt{renderTexture_->GetWidth(), renderTexture_->GetHeight()};
  const bool drawn = renderTexture_->EndRender() &&
                     SetQuadStates(EffectiveFilter(filter_, shader_ != nullptr)) &&
                     renderTexture_->SetToStage(0) && DrawQuad(rt);
  return engine_->EndScene() && drawn;
}

bool Direct3DPresenter::DrawFrame(bool pluginEnabled) {
  if (!IsSetUp()) return false;
  if (!pluginEnabled) return DrawSurface();
  if (scaling_ && renderTexture_ != nullptr) return DrawPluginsScaled();
  return DrawPlugins();
}

}  // namespace trov0
