#include "parts/flat/flat_placement.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/messages.h"
#include "common/path.h"

namespace partsengine {
namespace {

constexpr float kPlacementPi = 3.1415927f;

FlatMatrix FromProjection(const PartsProjection& camera) {
  FlatMatrix r;
  std::copy(camera.matrix, camera.matrix + 16, &r.m[0][0]);
  return r;
}

// Gauss-Jordan with partial pivoting; the identity for a singular matrix.
FlatMatrix Inverse(const FlatMatrix& a) {
  double m[4][8];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      m[i][j] = a.m[i][j];
      m[i][j + 4] = i == j ? 1.0 : 0.0;
    }
  }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    }
    if (m[pivot][c] == 0.0) return FlatMatrix::Identity();
    std::swap(m[c], m[pivot]);
    const double d = m[c][c];
    for (double& v : m[c]) v /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == c || m[r][c] == 0.0) continue;
      const double f = m[r][c];
      for (int k = 0; k < 8; ++k) m[r][k] -= f * m[c][k];
    }
  }
  FlatMatrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) r.m[i][j] = static_cast<float>(m[i][j + 4]);
  }
  return r;
}

void TransformRow(const float v[4], const FlatMatrix& m, float out[4]) {
  for (int j = 0; j < 4; ++j) {
    out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
  }
}

// A point through the matrix, divided by its w when that is not 0.
void TransformPoint(float x, float y, float z, const FlatMatrix& m, float out[3]) {
  const float v[4] = {x, y, z, 1.0f};
  float r[4];
  TransformRow(v, m, r);
  for (int i = 0; i < 3; ++i) out[i] = r[3] != 0.0f ? r[i] / r[3] : r[i];
}

FlatMatrix Rotation(int axis, float degrees) {
  const float a = degrees * kPlacementPi / 180.0f, c = std::cos(a), s = std::sin(a);
  FlatMatrix r = FlatMatrix::Identity();
  const int i = axis == 0 ? 1 : 0, j = axis == 2 ? 1 : 2;
  r.m[i][i] = c, r.m[j][j] = c;
  // Y turns the other way round, as in the parts projection.
  const float sign = axis == 1 ? -1.0f : 1.0f;
  r.m[i][j] = sign * s, r.m[j][i] = -sign * s;
  return r;
}

struct Camera {
  FlatMatrix p, q;
  float zMid = 0, halfW = 0, halfH = 0;
};

bool Prepare(const PartsProjection* camera, Camera& c) {
  if (camera == nullptr || camera->width <= 0 || camera->height <= 0) return false;
  c.p = FromProjection(*camera);
  c.q = Inverse(c.p);
  c.zMid = camera->nearZ + (camera->farZ - camera->nearZ) * 0.5f;
  c.halfW = static_cast<float>(camera->width) * 0.5f;
  c.halfH = static_cast<float>(camera->height) * 0.5f;
  return true;
}

// The spot of the mid-depth plane seen at pixel offset (x, y) from the centre.
void WorldPoint(const Camera& c, float x, float y, float out[3]) {
  float depth[3];
  TransformPoint(0, 0, c.zMid, c.p, depth);
  TransformPoint(x / c.halfW, -y / c.halfH, depth[2], c.q, out);
}

}  // namespace

FlatMatrix FlatMatrix::Identity() {
  FlatMatrix r;
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
  return r;
}

FlatMatrix operator*(const FlatMatrix& a, const FlatMatrix& b) {
  FlatMatrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  }
  return r;
}

bool CollectFlatKeyChain(IFlatGraphicLayer* from, FlatKeyChain& chain) {
  for (IFlatGraphicLayer* layer = from; layer != nullptr; layer = layer->GetParent()) {
    const CFlatKeyDataGraphic* key = layer->GetKey(layer->GetFrame());
    if (key == nullptr) return false;
    chain.push_back(*key);
  }
  return true;
}

PartsProjection MakeFlatCamera(int32_t width, int32_t height, float fieldOfView) {
  PartsProjection p;
  p.fieldOfView = fieldOfView;
  if (width <= 0 || height <= 0) return p;
  const float n = p.nearZ, f = p.farZ;
  const float g = std::tan(fieldOfView * 0.5f * kPlacementPi / 180.0f);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float values[16] = {1.0f / g, 0,           0, 0, 0, w / (h * g),        0, 0, 0,
                            0,        f / (f - n), 1, 0, 0, -(f * n) / (f - n), 0};
  std::copy(std::begin(values), std::end(values), p.matrix);
  p.width = width;
  p.height = height;
  p.nearWidth = g * n;
  p.nearHeight = h * (g * n) / w;
  p.farWidth = g * f;
  p.farHeight = h * (g * f) / w;
  return p;
}

FlatMatrix ComputeFlatSpriteTransform(const PartsProjection* camera, float x, float y, float scaleX,
                                      float scaleY, float rotateX, float rotateY, float rotateZ) {
  Camera c;
  if (!Prepare(camera, c)) return FlatMatrix::Identity();
  float world[3];
  WorldPoint(c, x, y, world);
  FlatMatrix m = FlatMatrix::Identity();
  m.m[0][0] = scaleX;
  m.m[1][1] = scaleY;
  if (rotateY != 0.0f) m = m * Rotation(1, -rotateY);
  if (rotateX != 0.0f) m = m * Rotation(0, -rotateX);
  if (rotateZ != 0.0f) m = m * Rotation(2, -rotateZ);
  m.m[3][0] = world[0];
  m.m[3][1] = world[1];
  m.m[3][2] = 0;
  m.m[3][3] = 1;
  return m;
}

ProjectedPoint ComputeFlatViewPoint(const PartsProjection* camera, float x, float y,
                                    const FlatMatrix& matrix) {
  Camera c;
  if (!Prepare(camera, c)) return {};
  float world[3];
  WorldPoint(c, x, y, world);
  float t[3];
  TransformPoint(world[0], world[1], 0, matrix, t);
  const float v[4] = {t[0], t[1], c.zMid + t[2], 1.0f};
  float r[4];
  TransformRow(v, c.p, r);
  const float w = r[3];
  if (w != 0.0f) {
    for (int i = 0; i < 3; ++i) r[i] /= w;
  }
  return {r[0] * c.halfW, -r[1] * c.halfH, r[2], w};
}

FlatLook CombineFlatKeys(const PartsProjection* camera, const FlatKeyChain& chain) {
  FlatLook look;
  for (const CFlatKeyDataGraphic& key : chain) {
    const int32_t mul[3] = {key.mulR, key.mulG, key.mulB};
    const int32_t add[3] = {key.addR, key.addG, key.addB};
    for (int i = 0; i < 3; ++i) {
      look.mul[i] = std::clamp(mul[i] * look.mul[i] / 255, 0, 255);
      look.add[i] = std::clamp(add[i] + look.add[i], 0, 255);
    }
    look.alpha = key.alpha * look.alpha / 255;
    if (look.drawMethod == 0) look.drawMethod = key.drawMethod;
    look.flipHorizontal ^= key.flipHorizontal;
    look.flipVertical ^= key.flipVertical;
    const FlatMatrix flip = ComputeFlatSpriteTransform(
        camera, 0, 0, key.flipHorizontal ? -1.0f : 1.0f, key.flipVertical ? -1.0f : 1.0f, 0, 0, 0);
    const FlatMatrix anchor = ComputeFlatSpriteTransform(
        camera, static_cast<float>(-key.anchorX), static_cast<float>(-key.anchorY), 1, 1, 0, 0, 0);
    const FlatMatrix place =
        ComputeFlatSpriteTransform(camera, static_cast<float>(key.x), static_cast<float>(key.y),
                                   key.scaleX, key.scaleY, key.rotateX, key.rotateY, key.rotateZ);
    look.matrix = look.matrix * flip * anchor * place;
  }
  return look;
}

int32_t FlatStopMotionIndex(int32_t frame, int32_t hold, int32_t mode, int32_t count) {
  if (mode == 0 || count <= 1 || hold <= 0) return 0;
  const int32_t index = std::max(frame, 0) / hold;
  if (mode == 1 || count == 2) return index % count;
  if (mode == 2) {
    const int32_t m = index % (2 * count - 2);
    return m < count ? m : 2 * count - 2 - m;
  }
  return std::min(index, count - 1);
}

void CFlatSpriteView::Load(const std::string& name, CFlatData* document, int32_t hold,
                           int32_t mode) {
  if (document == nullptr) return;
  Clear();
  document_ = document;
  document_->AddRef();
  const auto add = [this](ICGSurface* image) {
    SpriteHandle& handle = handles_.emplace_back(context_.sprite);
    handle.SetSurface(image);
    handle.SetShow(false);
  };
  if (mode == 0) {
    add(document->FindImage(name));
    return;
  }
  if (hold <= 0) return;
  hold_ = hold;
  mode_ = mode;
  if (ICGSurface* image = document->FindImage(name)) add(image);
  const std::string base = common::RemoveExtension(name);
  const std::string extension = common::GetExtensionLower(name);
  for (int32_t i = 1;; ++i) {
    ICGSurface* image =
        document->FindImage(common::FormatString("%s_%02d.%s", base.c_str(), i, extension.c_str()));
    if (image == nullptr) break;
    add(image);
  }
}

void CFlatSpriteView::Clear() {
  for (SpriteHandle& handle : handles_) {
    if (handle.HasSprite()) handle.Delete();
  }
  handles_.clear();
  hold_ = 1;
  mode_ = 0;
  if (document_ != nullptr) std::exchange(document_, nullptr)->Release();
}

void CFlatSpriteView::HideAll() {
  for (SpriteHandle& handle : handles_) {
    if (handle.HasSprite()) handle.SetShow(false);
  }
}

void CFlatSpriteView::Draw(int32_t frame, int32_t& z, bool show, const FlatKeyChain& chain) {
  if (document_ == nullptr || handles_.empty() || chain.empty()) return;
  const int32_t count = static_cast<int32_t>(handles_.size());
  if (mode_ == 0 || count == 1) {
    Place(handles_.front(), z, show, chain);
    return;
  }
  HideAll();
  Place(handles_[static_cast<size_t>(FlatStopMotionIndex(frame, hold_, mode_, count))], z, show,
        chain);
}

void CFlatSpriteView::Place(SpriteHandle& handle, int32_t& z, bool show,
                            const FlatKeyChain& chain) {
  if (!handle.HasSprite()) return;
  ISurface* surface = SpriteEngineBridge::GetSpriteSurface(handle.Number());
  if (surface == nullptr) return;
  const FlatLook look = CombineFlatKeys(context_.camera, chain);
  const float w = static_cast<float>(surface->GetWidth());
  const float h = static_cast<float>(surface->GetHeight());
  float ua = 0, ub = w, va = 0, vb = h;
  if (look.flipHorizontal) std::swap(ua, ub);
  if (look.flipVertical) std::swap(va, vb);
  const ProjectedPoint c[4] = {ComputeFlatViewPoint(context_.camera, 0, 0, look.matrix),
                               ComputeFlatViewPoint(context_.camera, w, 0, look.matrix),
                               ComputeFlatViewPoint(context_.camera, 0, h, look.matrix),
                               ComputeFlatViewPoint(context_.camera, w, h, look.matrix)};
  handle.SetBlendRate(std::clamp(look.alpha, 0, 255));
  handle.SetMultiplyColor(look.mul[0], look.mul[1], look.mul[2]);
  handle.SetAddColor(look.add[0], look.add[1], look.add[2], 0);
  handle.SetDrawMethod(look.drawMethod);
  handle.SetZ(z++);
  handle.SetShow(show);
  handle.SetTransformMode(1);
  // Flipping swaps corners as well as texture coordinates, so corner 1 stays at the
  // visual top left.
  const int flips = (look.flipHorizontal ? 1 : 0) | (look.flipVertical ? 2 : 0);
  const float uv[4][2] = {{ua, va}, {ub, va}, {ua, vb}, {ub, vb}};
  float values[24];
  for (int i = 0; i < 4; ++i) {
    const ProjectedPoint& p = c[i ^ flips];
    const float corner[6] = {p.x, p.y, p.z, p.w, uv[i][0], uv[i][1]};
    std::copy(corner, corner + 6, values + 6 * i);
  }
  handle.SetTransform(values);
}

void CFlatSpriteView::CollectSpriteNumbers(std::vector<int32_t>& numbers) const {
  for (const SpriteHandle& handle : handles_) numbers.push_back(handle.Number());
}

void DrawFlatLayerImage(IFlatGraphicLayer* layer, CFlatSpriteView& image, int32_t frame, int32_t& z,
                        bool show) {
  FlatKeyChain chain;
  if (!CollectFlatKeyChain(layer, chain)) return;
  image.Draw(frame, z, show, chain);
}

}  // namespace partsengine
