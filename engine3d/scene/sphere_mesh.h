// A unit sphere of 16 rings by 16 segments that draws itself half transparent,
// scaled and moved onto a bound; and the shadow sphere, which shows a skinned
// model's bounding sphere while debug mode 2 is on. Both draw in pass 6 only.
#pragma once

#include <cstdint>

#include "common/vecmath.h"
#include "engine3d/draw_instance.h"

class IGraphEngine;
class IIndexBuffer;
class IVertexBuffer;

namespace harroengine {

inline constexpr uint32_t kSphereColor = 0x80FF0000;
inline constexpr int32_t kSphereRings = 16;  // both poles included
inline constexpr int32_t kSphereSegments = 16;

// One sphere vertex as the buffer holds it.
struct SphereVertex {
  common::Vec3 position;
  common::Vec3 normal;
  uint32_t color;
};

// A centre and a radius.
struct SphereBound {
  common::Vec3 centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
};

class CSphere : public CDrawInstance {
 public:
  CSphere() = default;
  ~CSphere() override { ReleaseBuffers(); }
  CSphere(const CSphere&) = delete;
  CSphere& operator=(const CSphere&) = delete;

  bool Create(IGraphEngine* engine);
  // Refills buffers whose contents the device lost, then scales by the radius and
  // moves to the centre.
  bool Place(const SphereBound& bound);
  bool Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) override;
  float GetDepth() override { return 0.0f; }
  void ReleaseBuffers();

  int32_t VertexCount() const { return (rings_ - 2) * segments_ + 2; }
  int32_t IndexCount() const { return (rings_ - 2) * segments_ * 6; }
  bool Built() const { return built_; }
  const common::Matrix4& Placement() const { return placement_; }
  IVertexBuffer* VertexBuffer() const { return vertexBuffer_; }
  IIndexBuffer* IndexBuffer() const { return indexBuffer_; }

 private:
  bool CreateVertexBuffer(IGraphEngine* engine);
  bool FillVertexBuffer();
  bool CreateIndexBuffer(IGraphEngine* engine);
  bool FillIndexBuffer();

  int32_t rings_ = 0;
  int32_t segments_ = 0;
  IVertexBuffer* vertexBuffer_ = nullptr;  // counted
  IIndexBuffer* indexBuffer_ = nullptr;    // counted
  bool built_ = false;
  common::Matrix4 placement_ = common::MatrixIdentity();
};

class CMotionObjectShadowSphere final : public CDrawInstance {
 public:
  CMotionObjectShadowSphere() = default;
  ~CMotionObjectShadowSphere() override = default;

  bool Create(IGraphEngine* engine);
  // Drops the device buffers; Create builds them again.
  void Free() { sphere_.ReleaseBuffers(); }
  bool Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) override {
    return sphere_.Draw(pass, context, engine);
  }
  // Drawn before everything the renderer sorts by depth.
  float GetDepth() override;

  CSphere& Sphere() { return sphere_; }

 private:
  CSphere sphere_;
};

}  // namespace harroengine
