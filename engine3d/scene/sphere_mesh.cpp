/*
 * Builds a unit sphere as an indexed triangle list and draws it half transparent over a bound.
 * Create sets the ring and segment counts first, because the buffer sizes and both fill steps are
 * derived from them. Place refills lost buffers and turns a centre and radius into the matrix that
 * Draw passes to the shader, so it belongs before Draw. The shadow sphere forwards its work to an
 * inner sphere and differs in the depth it reports.
 */
#include "engine3d/scene/sphere_mesh.h"

#include <cfloat>
#include <cmath>

#include "common/interface.h"
#include "engine3d/draw_records.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/vector_helpers.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

namespace {

constexpr int32_t kSphereElements[] = {graphengine::kElementPosition, graphengine::kElementNormal,
                                       graphengine::kElementDiffuse};
// The locked buffer is written through SphereVertex, so the struct must have no padding: 12 + 12 +
// 4 = 28 bytes.
static_assert(sizeof(SphereVertex) == 28, "position, normal and colour elements");
constexpr int32_t kSpherePass = 6;
constexpr int32_t kSphereBlendAlpha = 1;
constexpr int32_t kSphereOpDiffuse = 2;
constexpr float kSphereAlpha = 0.5f;

}  // namespace

void CSphere::ReleaseBuffers() {
  common::SafeRelease(vertexBuffer_);
  common::SafeRelease(indexBuffer_);
  built_ = false;
}

bool CSphere::Create(IGraphEngine* engine) {
  ReleaseBuffers();
  rings_ = kSphereRings;
  segments_ = kSphereSegments;
  if (!CreateVertexBuffer(engine) || !FillVertexBuffer() || !CreateIndexBuffer(engine) ||
      !FillIndexBuffer()) {
    return false;
  }
  built_ = true;
  return true;
}

bool CSphere::CreateVertexBuffer(IGraphEngine* engine) {
  common::SafeRelease(vertexBuffer_);
  vertexBuffer_ = engine->CreateVertexBuffer();
  return vertexBuffer_ != nullptr &&
         vertexBuffer_->Create(VertexCount(), kSphereElements, 3, false);
}

bool CSphere::FillVertexBuffer() {
  if (vertexBuffer_ == nullptr) return false;
  auto* out = static_cast<SphereVertex*>(vertexBuffer_->Lock());
  if (out == nullptr) return false;
  int32_t v = 0;
  out[v++] = {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, kSphereColor};
  for (int32_t r = 1; r <= rings_ - 2; ++r) {
    // With 16 rings the poles are rings 0 and 15, and r runs from 1 to 14. At r = 5 theta is 5 /
    // 15 * 180 = 60 degrees, so y is 0.5 and rho, the ring's radius, is the root of 0.75, about
    // 0.866.
    const float theta = static_cast<float>(r) / static_cast<float>(rings_ - 1) * 180.0f;
    const float y = common::TransformCoord(common::MatrixRotationZ(theta), {0.0f, 1.0f, 0.0f}).y;
    const float rho = std::sqrt(1.0f - y * y);
    for (int32_t s = 0; s < segments_; ++s) {
      const float phi = static_cast<float>(s) * 360.0f / static_cast<float>(segments_);
      const common::Vec3 p = common::TransformCoord(common::MatrixRotationY(phi), {0.0f, y, rho});
      out[v++] = {p, Vec3Normalize(p), kSphereColor};
    }
  }
  out[v] = {{0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, kSphereColor};
  return vertexBuffer_->Unlock();
}

bool CSphere::CreateIndexBuffer(IGraphEngine* engine) {
  common::SafeRelease(indexBuffer_);
  indexBuffer_ = engine->CreateIndexBuffer();
  // The 1 + 14 * 16 + 1 = 226 vertices fit 16-bit indices, and FillIndexBuffer writes that width.
  return indexBuffer_ != nullptr && indexBuffer_->Create(IndexCount(), false);
}

bool CSphere::FillIndexBuffer() {
  if (indexBuffer_ == nullptr) return false;
  auto* out = static_cast<uint16_t*>(indexBuffer_->Lock());
  if (out == nullptr) return false;
  const int32_t n = segments_;
  const int32_t vertices = VertexCount();
  auto put = [&out](int32_t a, int32_t b, int32_t c) {
    *out++ = static_cast<uint16_t>(a);
    *out++ = static_cast<uint16_t>(b);
    *out++ = static_cast<uint16_t>(c);
  };
  // The top cap joins the pole, vertex 0, to the first ring. The remainder closes the circle: with
  // n = 16, i = 16 gives the triangle 0, 16, 1.
  for (int32_t i = 1; i <= n; ++i) put(0, i, i % n + 1);
  // Two triangles fill each gap between neighbouring rings; e and d are the first vertices of the
  // upper and lower ring, 1 and 17 for k = 0. The 13 bands give 416 triangles and the caps 32, and
  // 448 * 3 is the 1344 of IndexCount.
  for (int32_t k = 0; k <= rings_ - 4; ++k) {
    const int32_t e = k * n + 1;
    const int32_t d = (k + 1) * n + 1;
    for (int32_t j = 0; j < n; ++j) {
      put(e + j, d + j, d + (j + 1) % n);
      put(e + j, d + (j + 1) % n, e + (j + 1) % n);
    }
  }
  // The last ring starts at 226 - 16 - 1 = 209 and the bottom pole is 225. The next vertex comes
  // before the current one here, which keeps the winding of the bands above.
  const int32_t c = vertices - n - 1;
  for (int32_t j = 0; j < n; ++j) put(c + (j + 1) % n, c + j, vertices - 1);
  return indexBuffer_->Unlock();
}

bool CSphere::Place(const SphereBound& bound) {
  if (vertexBuffer_ != nullptr && !vertexBuffer_->IsFilled() && !FillVertexBuffer()) {
    return false;
  }
  if (indexBuffer_ != nullptr && !indexBuffer_->IsFilled() && !FillIndexBuffer()) {
    return false;
  }
  const float r = bound.radius;
  common::Matrix4 scale = common::MatrixIdentity();
  scale.at(0, 0) = r;
  scale.at(1, 1) = r;
  scale.at(2, 2) = r;
  MatrixMultiply(scale, common::MatrixTranslation(bound.centre), placement_);
  return true;
}

bool CSphere::Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) {
  if (pass != kSpherePass || context == nullptr || vertexBuffer_ == nullptr ||
      indexBuffer_ == nullptr || !built_) {
    return true;
  }
  CDrawParam param;
  param.world = placement_;
  param.alpha = kSphereAlpha;
  param.receiveShadow = false;
  engine->SetBlendMode(kSphereBlendAlpha);
  engine->SetZEnable(true);
  // Depth is tested but not written, so the half transparent sphere does not hide what is drawn
  // behind it later.
  engine->SetZWriteEnable(false);
  engine->SetColorOp(0, kSphereOpDiffuse);
  engine->SetAlphaOp(0, kSphereOpDiffuse);
  if (!BeginInstanceShader(*context, param)) return false;
  if (!vertexBuffer_->Bind() || !indexBuffer_->Bind()) return false;
  return vertexBuffer_->DrawIndexedTriangleList(0, 0, VertexCount(), 0, IndexCount() / 3);
}

bool CMotionObjectShadowSphere::Create(IGraphEngine* engine) {
  return sphere_.Create(engine);
}

float CMotionObjectShadowSphere::GetDepth() {
  return -FLT_MAX;
}

}  // namespace harroengine
