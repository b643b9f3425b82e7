// Coloured 3D line segments in world space: the lines a type-9 instance holds
// (added by the script, a found path, or a skeleton's debug display) and the
// drawable that streams them through one dynamic vertex buffer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/draw_instance.h"
#include "engine3d/vector_helpers.h"

class IGraphEngine;
class IVertexBuffer;

namespace harroengine {

class CInstance;

class CLine {
 public:
  CLine() = default;
  CLine(const CPoint& from, const CPoint& to) : start(from), end(to) {}
  virtual ~CLine() = default;
  CLine(const CLine&) = default;
  CLine& operator=(const CLine&) = default;

  CPoint start;
  CPoint end;
};

// The colours of bone collision shapes in their debug display; the alpha byte is
// 0 in all three, as the display has always drawn them.
inline constexpr uint32_t kCollisionLineSelectedA = 0x0040FFFF;
inline constexpr uint32_t kCollisionLineSelectedB = 0x00FFFF40;
inline constexpr uint32_t kCollisionLineOther = 0x00FF40FF;
inline constexpr uint32_t kPathLineColor = 0xFFFFFFFF;
// Each of the three circles of DrawDebugCircles.
inline constexpr int32_t kDebugCircleSegments = 20;

// Each 8-bit channel a x b / 255, divided as integers.
uint32_t ColorModulate(uint32_t a, uint32_t b);

// Appends one line to the target's list.
void AddLine(CInstance& target, const common::Vec3& start, uint32_t startColor,
             const common::Vec3& end, uint32_t endColor);
// Replaces the target's lines by the source's last found path, one white line per
// neighbouring pair of points. True.
bool BuildPathLineList(CInstance& target, const CInstance& source);
// Replaces the target's lines by circles (and for two-point shapes, four joining
// lines) of every bone collision shape of the source's skeleton whose linked bone
// exists; shapes `selectedA` and `selectedB` get their own colours. True.
bool BuildBoneCollisionDebugLines(CInstance& target, const CInstance& source, int32_t selectedA,
                                  int32_t selectedB);
// Appends three circles of 20 segments about the centre: about Y (starting at
// +x), about X (starting at +y), about Z (starting at +x).
void DrawDebugCircles(const common::Vec3& centre, CInstance& target, float radius, uint32_t color);

// The drawable of a type-9 view: two vertices (position, colour) per line, drawn
// in pass 1 as a line list.
class CLineListView final : public CDrawInstance {
 public:
  CLineListView() = default;
  ~CLineListView() override;
  CLineListView(const CLineListView&) = delete;
  CLineListView& operator=(const CLineListView&) = delete;

  // Writes the lines, each end's colour modulated by the tint (r, g, b, a in 0..1).
  // The buffer is made again only when the number of lines changes; no lines:
  // true, nothing changes.
  bool Build(IGraphEngine* engine, const common::Matrix4& view, std::span<const CLine> lines,
             const float tint[4], bool depthTest, bool depthWrite);
  bool Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) override;
  // Drawn after everything the renderer sorts by depth.
  float GetDepth() override;

  IVertexBuffer* VertexBuffer() const { return vertexBuffer_; }
  int32_t LineCount() const { return lineCount_; }
  bool DepthTest() const { return depthTest_; }
  bool DepthWrite() const { return depthWrite_; }

 private:
  IVertexBuffer* vertexBuffer_ = nullptr;  // counted
  int32_t lineCount_ = 0;
  bool depthTest_ = true;
  bool depthWrite_ = true;
};

}  // namespace harroengine
