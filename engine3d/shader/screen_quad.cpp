#include "engine3d/shader/screen_quad.h"

#include <cstring>

#include "common/messages.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/shader/shader_manager.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

namespace {

constexpr int32_t kNoCulling = 0;

constexpr int32_t kQuadElements[] = {graphengine::kElementPositionRhw, graphengine::kElementDiffuse,
                                     graphengine::kElementTexCoord0};

template <typename T>
void ReleaseRef(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

// ---- CScreenQuad -------------------------------------------------------------------

void ScreenQuadVertices(float x, float y, float width, float height, uint32_t colour, float u,
                        float v, ScreenQuadVertex out[4], float u0, float v0, float z) {
  // The far edges are rounded to float before the half pixel goes.
  const float left = x - 0.5f;
  const float top = y - 0.5f;
  const float right = static_cast<float>(x + width) - 0.5f;
  const float bottom = static_cast<float>(y + height) - 0.5f;
  out[0] = {left, top, z, 1.0f, colour, u0, v0};
  out[1] = {right, top, z, 1.0f, colour, u, v0};
  out[2] = {left, bottom, z, 1.0f, colour, u0, v};
  out[3] = {right, bottom, z, 1.0f, colour, u, v};
}

bool CScreenQuad::Fill(const ScreenQuadVertex vertices[4]) {
  void* bytes = vertexBuffer->Lock();
  if (bytes == nullptr) return false;
  std::memcpy(bytes, vertices, 4 * sizeof(ScreenQuadVertex));
  return vertexBuffer->Unlock();
}

bool CScreenQuad::Create(IGraphEngine* engine, float qx, float qy, float qwidth, float qheight,
                         uint32_t qcolour, float qu, float qv) {
  Release();
  vertexBuffer = engine->CreateVertexBuffer();
  if (vertexBuffer == nullptr ||
      !vertexBuffer->Create(4, kQuadElements, static_cast<int32_t>(std::size(kQuadElements)),
                            false)) {
    return ReportEngineError("%s", messages::engine3d::kScreenQuadFailed);
  }
  ScreenQuadVertex vertices[4];
  ScreenQuadVertices(qx, qy, qwidth, qheight, qcolour, qu, qv, vertices);
  if (!Fill(vertices)) return false;
  this->engine = engine;
  x = qx, y = qy, width = qwidth, height = qheight, colour = qcolour, u = qu, v = qv;
  u0 = v0 = 0.0f;
  z = 0.5f;
  ready = true;
  return true;
}

bool CScreenQuad::Refill(float qx, float qy, float right, float bottom, float left, float top,
                         float depth) {
  ScreenQuadVertex vertices[4];
  ScreenQuadVertices(qx, qy, width, height, colour, right, bottom, vertices, left, top, depth);
  if (!Fill(vertices)) return false;
  x = qx, y = qy, u = right, v = bottom, u0 = left, v0 = top, z = depth;
  return true;
}

bool CScreenQuad::Restore() {
  if (vertexBuffer == nullptr || vertexBuffer->IsFilled()) return true;
  return Refill(x, y, u, v, u0, v0, z);
}

bool CScreenQuad::MoveTo(float qx, float qy) {
  if (vertexBuffer == nullptr) return false;
  if (qx == x && qy == y) return true;
  return Refill(qx, qy, u, v, u0, v0, z);
}

bool CScreenQuad::SetRect(float qx, float qy, float qwidth, float qheight) {
  if (vertexBuffer == nullptr) return false;
  if (qx == x && qy == y && qwidth == width && qheight == height) return true;
  const float oldWidth = width, oldHeight = height;
  width = qwidth, height = qheight;
  if (Refill(qx, qy, u, v, u0, v0, z)) return true;
  width = oldWidth, height = oldHeight;
  return false;
}

bool CScreenQuad::SetTextureRect(float left, float top, float right, float bottom) {
  if (vertexBuffer == nullptr) return false;
  if (left == u0 && top == v0 && right == u && bottom == v) return true;
  return Refill(x, y, right, bottom, left, top, z);
}

bool CScreenQuad::SetDepth(float depth) {
  if (vertexBuffer == nullptr) return false;
  if (depth == z) return true;
  return Refill(x, y, u, v, u0, v0, depth);
}

bool CScreenQuad::Draw() {
  if (vertexBuffer == nullptr || !vertexBuffer->Bind()) return false;
  // Its users start from the base states and set what they draw with; a quad of a
  // negative size (a mirrored background layer) turns its winding, and still shows.
  if (engine != nullptr && !engine->SetCullMode(kNoCulling)) return false;
  return vertexBuffer->DrawTriangleStrip();
}

void CScreenQuad::Release() {
  ReleaseRef(vertexBuffer);
  engine = nullptr;
  ready = false;
}

// ---- CBlurBuffer -------------------------------------------------------------------

void BlurTaps(int32_t count, bool wide, float size, BlurTap* out) {
  const int32_t half = count / 2;
  if (!wide) {
    for (int32_t i = 0; i < count; ++i) out[i] = {static_cast<float>(i - half) / size, 0.0f};
    return;
  }
  float f = 0.5f - static_cast<float>((2 * count - 1) / 2);
  for (int32_t i = 0; i < half; ++i, f += 2.0f) out[i] = {f / size, 2.0f};
  out[half] = {0.0f, 1.0f};
  float g = (f - 0.5f) + 1.5f;
  for (int32_t i = half + 1; i < count; ++i, g += 2.0f) out[i] = {g / size, 2.0f};
}

std::string BlurShaderName(int32_t count, bool wide) {
  return common::FormatString("ps_shadeoff%d%s.fx", count, wide ? "w" : "");
}

namespace {

uint32_t BlurShaderKey(int32_t taps, int32_t fullPrecision, bool wideTaps) {
  return MakeFilterShaderKey(fullPrecision != 0, BlurShaderName(taps, wideTaps), 20);
}

}  // namespace

bool CBlurBuffer::ShaderMade(CShaderManager* manager, int32_t taps, int32_t fullPrecision,
                             bool wideTaps) {
  IPixelShader* shader = manager != nullptr
                             ? manager->GetPixelShader(BlurShaderKey(taps, fullPrecision, wideTaps))
                             : nullptr;
  if (shader == nullptr) return ReportEngineError(messages::engine3d::kPixelShaderCreateFailed);
  shader->Release();
  return true;
}

bool CBlurBuffer::Create(int32_t width, int32_t height, int32_t taps, int32_t fullPrecision,
                         IGraphEngine* engine, bool wideTaps) {
  Release();
  if (shaderManager == nullptr) return ReportEngineError(messages::engine3d::kBlurNoShaderManager);
  // The shader first: a view whose blur shader fails is built again every frame, and
  // must not make and drop its two targets each time.
  pixelShader = shaderManager->GetPixelShader(BlurShaderKey(taps, fullPrecision, wideTaps));
  if (pixelShader == nullptr)
    return ReportEngineError(messages::engine3d::kPixelShaderCreateFailed);
  // No depth surfaces: the passes neither test nor write depth, and a bound one costs
  // memory and a slower pass on a software rasteriser.
  if (!targetA.Create(width, height, graphengine::kFormatKindA8R8G8B8, false, 0, engine) ||
      !targetB.Create(width, height, graphengine::kFormatKindA8R8G8B8, false, 0, engine)) {
    ReleaseRef(pixelShader);
    return ReportEngineError(messages::engine3d::kBlurTargetFailed);
  }
  if (!quad.Create(engine, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height),
                   0xFFFFFFFFu, 1.0f, 1.0f)) {
    ReleaseRef(pixelShader);
    return false;
  }
  wide = wideTaps;
  tapCount = taps;
  precision = fullPrecision;
  return true;
}

bool CBlurBuffer::Pass(CRenderTarget& target, bool vertical, float size, bool ready) {
  BlurTap taps[kMaxTaps];
  BlurTaps(tapCount, wide, size, taps);
  float registers[kMaxTaps * 4] = {};
  for (int32_t i = 0; i < tapCount; ++i) {
    registers[i * 4 + (vertical ? 1 : 0)] = taps[i].offset;
    registers[i * 4 + 2] = taps[i].weight;
  }
  const bool drawn = ready && pixelShader->SetFloatArray(0, registers, tapCount * 4) && quad.Draw();
  // Ended whatever the draw did: a pass that fails must not leave its target bound.
  return target.End() && drawn;
}

bool CBlurBuffer::Apply(IGraphEngine* engine, IRenderTexture* source, int32_t width,
                        int32_t height) {
  if (pixelShader == nullptr || source == nullptr || targetA.renderTexture == nullptr) return false;
  if (tapCount < 1 || tapCount > kMaxTaps) return false;
  // Linear even for the plain taps, which land on texel centres: a game's own filter
  // text may place its taps between texels to read two at once.
  if (!engine->SetBaseStates() || !engine->SetZEnable(false) || !engine->SetZWriteEnable(false) ||
      !engine->SetLighting(false) || !engine->SetBlendMode(0) || !engine->SetColorOp(0, 1) ||
      !engine->SetTextureFilter(0, 1, false) || !engine->SetTextureClamp(0, true)) {
    return false;
  }
  if (!pixelShader->Bind()) return false;
  bool applied =
      targetA.Begin() && Pass(targetA, false, static_cast<float>(width), source->SetToStage(0));
  applied = applied && targetA.renderTexture->SetToStage(0) && targetB.Begin() &&
            Pass(targetB, true, static_cast<float>(height), true);
  // The shader and the stage go whatever happened: what draws next must not go
  // through them.
  const bool unset = targetA.renderTexture->UnsetFromStage(0);
  const bool unbound = pixelShader->Unbind();
  return applied && unset && unbound;
}

void CBlurBuffer::Release() {
  ReleaseRef(pixelShader);
  quad.Release();
  targetA.Release();
  targetB.Release();
  precision = 0;
}

}  // namespace harroengine
