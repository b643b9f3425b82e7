/*
 * Makes line lists and draws them. The builders append coloured segments to an instance's lines
 * through AddLine: a found path, debug circles, or the collision shapes of a skeleton's bones.
 * CLineListView::Build writes the lines it is given, tinted, into a vertex buffer with two
 * vertices per line, and Draw issues that buffer in a single pass.
 */
#include "engine3d/scene/line_list.h"

#include <cfloat>
#include <cstring>

#include "common/interface.h"
#include "engine3d/draw_records.h"
#include "engine3d/scene/debug_lines.h"
#include "engine3d/scene/instance.h"
#include "engine3d/shader/material_shader_set.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

namespace {

// The order must follow DebugLineVertex, position then colour, because Build copies those structs
// into the buffer byte for byte.
constexpr int32_t kLineListElements[] = {graphengine::kElementPosition,
                                         graphengine::kElementDiffuse};
constexpr int32_t kLineListColorOpDiffuse = 2;
constexpr int32_t kLineListPass = 1;
constexpr float kDebugCircleStepDegrees = 360.0f / kDebugCircleSegments;

// The first point is an offset from the centre, turned about the origin before the centre is
// added. It must be perpendicular to the turn's axis, or the circle comes out too small.
void AddCircle(CInstance& target, const common::Vec3& centre, const common::Vec3& first,
               common::Matrix4 (*turn)(float), uint32_t color) {
  common::Vec3 points[kDebugCircleSegments];
  for (int32_t i = 0; i < kDebugCircleSegments; ++i) {
    const common::Vec3 p = common::TransformCoord(turn(i * kDebugCircleStepDegrees), first);
    points[i] = {centre.x + p.x, centre.y + p.y, centre.z + p.z};
  }
  // The last segment ends on the first point itself, so every circle closes exactly
  // where a turn by 360 degrees would leave a rounding gap.
  for (int32_t i = 0; i < kDebugCircleSegments; ++i) {
    AddLine(target, points[i], color, points[(i + 1) % kDebugCircleSegments], color);
  }
}

common::Vec3 Offset(const common::Vec3& p, const common::Vec3& d) {
  return {p.x + d.x, p.y + d.y, p.z + d.z};
}

}  // namespace

// Multiplies the four 8-bit channels separately and rounds down. 0x80 by 0x80 is 128 * 128 / 255 =
// 64, or 0x40, and 0xFF leaves the other factor unchanged; a result never exceeds 255, so it
// cannot spill into the next channel.
uint32_t ColorModulate(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t channel = ((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255;
    out |= channel << shift;
  }
  return out;
}

void AddLine(CInstance& target, const common::Vec3& start, uint32_t startColor,
             const common::Vec3& end, uint32_t endColor) {
  target.lines.emplace_back(CPoint(start.x, start.y, start.z, startColor),
                            CPoint(end.x, end.y, end.z, endColor));
}

bool BuildPathLineList(CInstance& target, const CInstance& source) {
  const std::vector<common::Vec3>& path = source.pathFinder.Path();
  target.lines.clear();
  // Starting at 1 pairs each point with the one before: four points give three lines, and a path
  // of none or one gives an empty list.
  for (size_t i = 1; i < path.size(); ++i) {
    AddLine(target, path[i - 1], kPathLineColor, path[i], kPathLineColor);
  }
  return true;
}

// Appends one circle about each axis. The X circle starts on the Y axis because a point on the X
// axis would not move when turned about X.
void DrawDebugCircles(const common::Vec3& centre, CInstance& target, float radius, uint32_t color) {
  AddCircle(target, centre, {radius, 0.0f, 0.0f}, common::MatrixRotationY, color);
  AddCircle(target, centre, {0.0f, radius, 0.0f}, common::MatrixRotationX, color);
  AddCircle(target, centre, {radius, 0.0f, 0.0f}, common::MatrixRotationZ, color);
}

bool BuildBoneCollisionDebugLines(CInstance& target, const CInstance& source, int32_t selectedA,
                                  int32_t selectedB) {
  const std::vector<CBoneCollisionShape>& shapes = source.skeleton.collision_shapes.shapes;
  const int32_t boneCount = source.skeleton.bone_list.Count();
  target.lines.clear();
  for (size_t i = 0; i < shapes.size(); ++i) {
    const CBoneCollisionShape& shape = shapes[i];
    const int32_t bone = shape.linked_bone;
    if (bone < 0 || bone >= boneCount) continue;
    const auto index = static_cast<int32_t>(i);
    // The selections are places in the shape list, not bone numbers; if both name the same shape,
    // selectedA's colour wins.
    const uint32_t color = index == selectedA   ? kCollisionLineSelectedA
                           : index == selectedB ? kCollisionLineSelectedB
                                                : kCollisionLineOther;
    if (shape.kind == CBoneCollisionShape::kSphere) {
      DrawDebugCircles(source.TransformPosByBone(bone, shape.point), target,
                       shape.radius * target.scale.x, color);
    } else if (shape.kind == CBoneCollisionShape::kTwoPoint) {
      const float r = shape.radius;
      DrawDebugCircles(source.TransformPosByBone(bone, shape.point), target, r, color);
      DrawDebugCircles(source.TransformPosByBone(bone, shape.point2), target, r, color);
      // Four lines join the two end spheres along their sides. The offsets are added before the
      // bone transform, so they turn with the bone.
      const common::Vec3 offsets[] = {
          {0.0f, -r, 0.0f}, {0.0f, r, 0.0f}, {0.0f, 0.0f, r}, {0.0f, 0.0f, -r}};
      for (const common::Vec3& d : offsets) {
        AddLine(target, source.TransformPosByBone(bone, Offset(shape.point, d)), color,
                source.TransformPosByBone(bone, Offset(shape.point2, d)), color);
      }
    }
  }
  return true;
}

CLineListView::~CLineListView() {
  common::SafeRelease(vertexBuffer_);
}

float CLineListView::GetDepth() {
  return FLT_MAX;
}

bool CLineListView::Build(IGraphEngine* engine, const common::Matrix4& /*view*/,
                          std::span<const CLine> lines, const float tint[4], bool depthTest,
                          bool depthWrite) {
  const auto n = static_cast<int32_t>(lines.size());
  if (n < 1) return true;
  // The buffer is created again only when the line count changes; with the same count its vertices
  // are just rewritten. lineCount_ is stored after Create succeeds, so a failure is tried again by
  // the next Build with that count.
  if (n != lineCount_) {
    if (vertexBuffer_ == nullptr) vertexBuffer_ = engine->CreateVertexBuffer();
    if (vertexBuffer_ == nullptr) return false;
    if (!vertexBuffer_->Create(2 * n, kLineListElements, 2, true)) return false;
    lineCount_ = n;
  }
  auto* out = static_cast<uint8_t*>(vertexBuffer_->Lock());
  if (out == nullptr) return false;
  const uint32_t tint32 = ColorToARGB(tint[0], tint[1], tint[2], tint[3]);
  for (const CLine& line : lines) {
    const DebugLineVertex ends[2] = {
        {{line.start.x, line.start.y, line.start.z}, ColorModulate(line.start.color, tint32)},
        {{line.end.x, line.end.y, line.end.z}, ColorModulate(line.end.color, tint32)}};
    std::memcpy(out, ends, sizeof(ends));
    out += sizeof(ends);
  }
  if (!vertexBuffer_->Unlock()) return false;
  depthTest_ = depthTest;
  depthWrite_ = depthWrite;
  return true;
}

bool CLineListView::Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) {
  // Another pass, or a buffer not yet created, is no failure, so it returns true without touching
  // the device state.
  if (pass != kLineListPass || context == nullptr || vertexBuffer_ == nullptr ||
      !vertexBuffer_->IsCreated()) {
    return true;
  }
  CDrawParam param;
  param.noLighting = true;
  param.receiveShadow = false;
  engine->SetZEnable(depthTest_);
  engine->SetZWriteEnable(depthWrite_);
  engine->SetColorOp(0, kLineListColorOpDiffuse);
  if (!vertexBuffer_->Bind() || !BeginInstanceShader(*context, param)) return false;
  return vertexBuffer_->DrawLineList();
}

}  // namespace harroengine
