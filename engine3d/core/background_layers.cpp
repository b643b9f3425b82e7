#include "engine3d/core/background_layers.h"

#include "common/interface.h"
#include "common/path.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/texture_cache.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

uint32_t BlendRateToAlphaFactor(float rate) {
  if (!(rate >= 0.0f)) return 0;  // NaN too
  if (rate > 1.0f) return 0xFF000000u;
  return static_cast<uint32_t>(rate * 255.0f) << 24;
}

void CBackgroundCG::Layer::Drop() {
  if (texture != nullptr) texture->Release();
  texture = nullptr;
  if (entry != nullptr) entry->Release();
  entry = nullptr;
  quad.reset();
}

CTextureCacheEntry* CBackgroundCG::Entry(size_t layer) const {
  return layer < layers_.size() ? layers_[layer].entry : nullptr;
}

const CScreenQuad* CBackgroundCG::Quad(size_t layer) const {
  return layer < layers_.size() ? layers_[layer].quad.get() : nullptr;
}

bool CBackgroundCG::Build(const common::Vec3& quakeOffset,
                          const std::vector<BackgroundCGLayer>& layers,
                          const CViewportRect& viewport, IGraphEngine* engine) {
  quakeOffset_ = quakeOffset;
  if (!Load(layers, engine) || !BuildQuads(layers, viewport, engine)) return false;
  records_.resize(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    const BackgroundCGLayer& layer = layers[i];
    records_[i] = {layer.position, layer.magnification, layer.quakeMagnification, layer.blendRate,
                   layer.show};
  }
  return true;
}

bool CBackgroundCG::Load(const std::vector<BackgroundCGLayer>& layers, IGraphEngine* engine) {
  if (layers_.size() > layers.size()) {
    for (size_t i = layers.size(); i < layers_.size(); ++i) layers_[i].Drop();
  }
  layers_.resize(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    Layer& layer = layers_[i];
    const BackgroundCGLayer& source = layers[i];
    // A layer keeps what it loaded, or that its picture failed, while it names the
    // same picture: a missing file is reported once, not every frame.
    if (layer.loaded && layer.name == source.name && layer.number == source.cgNumber) continue;
    if (!LoadLayer(layer, source, engine)) return false;
  }
  return true;
}

bool CBackgroundCG::LoadLayer(Layer& layer, const BackgroundCGLayer& source, IGraphEngine* engine) {
  layer.Drop();
  layer.loaded = true;
  layer.name = source.cgNumber != -1 ? std::string() : source.name;
  layer.number = source.cgNumber;
  if (source.cgNumber != -1) {
    if (textureCache_ != nullptr) layer.entry = textureCache_->GetCGTexture(source.cgNumber);
    if (layer.entry == nullptr) {
      ReportEngineError(messages::engine3d::kBackgroundCGNumberFailed, source.cgNumber);
      return true;
    }
  } else if (!source.name.empty()) {
    if (textureCache_ != nullptr)
      layer.entry = textureCache_->GetTexture(source.name + ".bmp", false);
    if (layer.entry == nullptr) {
      ReportEngineError(messages::engine3d::kBackgroundCGNameFailed,
                        common::ShownPath(source.name).c_str());
      return true;
    }
  } else {
    return true;
  }
  ISurface* surface = layer.entry->GetDrawSurface();
  layer.texture = graphengine::CreatePow2SurfaceTexture(surface, engine);
  if (layer.texture != nullptr) return true;
  if (surface != nullptr) {
    ReportEngineError(messages::engine3d::kBackgroundTextureFailed, surface->GetWidth(),
                      surface->GetHeight());
  }
  // Not loaded: the next Build tries the device again.
  layer.Drop();
  layer.loaded = false;
  return false;
}

bool CBackgroundCG::BuildQuads(const std::vector<BackgroundCGLayer>& layers,
                               const CViewportRect& viewport, IGraphEngine* engine) {
  for (size_t i = 0; i < layers_.size(); ++i) {
    Layer& layer = layers_[i];
    layer.quad.reset();
    ISurface* full = layer.entry != nullptr ? layer.entry->GetSurface() : nullptr;
    if (full == nullptr || layer.texture == nullptr) continue;
    const BackgroundCGLayer& source = layers[i];
    const float m = source.magnification;
    const float k = source.quakeMagnification;
    layer.offsetX = source.position.x + kQuakeScale * quakeOffset_.x * k;
    layer.offsetY = source.position.y + kQuakeScale * quakeOffset_.y * k;
    const float x = static_cast<float>(viewport.x) + layer.offsetX;
    const float y = static_cast<float>(viewport.y) + layer.offsetY;
    // The texture is padded to powers of two: its picture ends at width / W, height / H.
    const graphengine::SurfaceTextureRecord& t = *layer.texture;
    const float u = static_cast<float>(t.width) / static_cast<float>(t.textureWidth);
    const float v = static_cast<float>(t.height) / static_cast<float>(t.textureHeight);
    layer.quad = std::make_unique<CScreenQuad>();
    if (!layer.quad->Create(engine, x, y, static_cast<float>(full->GetWidth()) * m,
                            static_cast<float>(full->GetHeight()) * m, 0xFFFFFFFFu, u, v)) {
      return false;
    }
  }
  return true;
}

bool CBackgroundCG::Draw(IGraphEngine* engine) {
  for (size_t i = 0; i < layers_.size() && i < records_.size(); ++i) {
    const Layer& layer = layers_[i];
    const BackgroundDrawRecord& record = records_[i];
    if (layer.texture == nullptr || !record.show) continue;
    if (!engine->SetBaseStates() || !engine->SetZEnable(false) || !engine->SetZWriteEnable(false) ||
        !engine->SetLighting(false)) {
      return false;
    }
    const bool alpha = layer.entry->HasAlphaChannel();
    const bool blended = record.blendRate != 1.0f || alpha;
    const bool states = blended
                            ? engine->SetBlendMode(1) && engine->SetAlphaOp(0, alpha ? 7 : 3) &&
                                  engine->SetTextureFactor(BlendRateToAlphaFactor(record.blendRate))
                            : engine->SetBlendMode(0) && engine->SetAlphaOp(0, 1);
    if (!states || !engine->SetColorOp(0, 1) || !engine->SetTextureFilter(0, 1, false) ||
        !layer.texture->texture->SetToStage(0)) {
      return false;
    }
    if (layer.quad == nullptr || !layer.quad->Draw()) return false;
    if (!engine->SetLighting(true) || !engine->SetTextureFactor(0xFFFFFFFFu)) return false;
  }
  return true;
}

bool CBackgroundCG::PlaceAt(float x, float y) {
  for (Layer& layer : layers_) {
    if (layer.quad != nullptr && !layer.quad->MoveTo(x + layer.offsetX, y + layer.offsetY)) {
      return false;
    }
  }
  return true;
}

bool CBackgroundCG::DrawShapes() const {
  for (size_t i = 0; i < layers_.size() && i < records_.size(); ++i) {
    const Layer& layer = layers_[i];
    if (layer.texture == nullptr || !records_[i].show) continue;
    if (layer.quad == nullptr || !layer.quad->Draw()) return false;
  }
  return true;
}

void CBackgroundCG::Release() {
  for (Layer& layer : layers_) layer.Drop();
  layers_.clear();
  records_.clear();
}

}  // namespace harroengine
