#include "engine3d/collision/plan_grid.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "common/vecmath.h"
#include "engine3d/vector_helpers.h"

namespace harroengine {
namespace {

// Far beyond any grid the cell limits allow, yet exact in an int64_t.
constexpr float kCellClamp = 1099511627776.0f;  // 2^40

struct Extent {
  float minX, maxX, minZ, maxZ;
};

Extent ExtentOf(const PlanTriangle& t) {
  Extent e{t.points[0].x, t.points[0].x, t.points[0].z, t.points[0].z};
  for (int i = 1; i < 3; ++i) {
    e.minX = std::min(e.minX, t.points[i].x);
    e.maxX = std::max(e.maxX, t.points[i].x);
    e.minZ = std::min(e.minZ, t.points[i].z);
    e.maxZ = std::max(e.maxZ, t.points[i].z);
  }
  return e;
}

bool Finite(const PlanTriangle& t) {
  for (const common::Vec3& p : t.points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.z)) return false;
  }
  return true;
}

// A push to r from `anchor` along the plan direction (dx, dz); a zero direction
// leaves the position on the anchor itself.
common::Vec3 PushedFrom(const common::Vec3& anchor, float dx, float dz, float r) {
  const common::Vec3 n = Vec3Normalize({dx, 0.0f, dz});
  return {anchor.x + r * n.x, 0.0f, anchor.z + r * n.z};
}

bool PushFromCorner(const common::Vec3& corner, common::Vec3& pos, float r) {
  const float dx = pos.x - corner.x;
  const float dz = pos.z - corner.z;
  if (!(dx * dx + dz * dz <= r * r)) return false;
  pos = PushedFrom(corner, dx, dz, r);
  return true;
}

}  // namespace

int64_t TruncCell(float v) {
  if (std::isnan(v)) return -static_cast<int64_t>(kCellClamp) * 4;
  return static_cast<int64_t>(std::clamp(v, -kCellClamp, kCellClamp));
}

int64_t CellOf(float v) {
  return v < 0.0f ? TruncCell(v) - 1 : TruncCell(v);
}

bool SegmentsIntersect2D(float a, float b, float c, float d, float e, float f, float g, float h) {
  const float m = (h - f) * (c - a) - (g - e) * (d - b);
  if (m == 0.0f) return false;
  const float l = (g - e) * (b - f) - (h - f) * (a - e);
  const float u = (c - a) * (b - f) - (d - b) * (a - e);
  if (m > 0.0f) return 0.0f <= l && l <= m && 0.0f <= u && u <= m;
  return m <= l && l <= 0.0f && m <= u && u <= 0.0f;
}

bool PlanTriangle::ContainsPlan(float x, float z) const {
  for (const common::Vec3& line : edgeLines) {
    if (!(line.x * x + line.y * z + line.z <= 0.0f)) return false;
  }
  return true;
}

float PlanTriangle::HeightAt(float x, float z) const {
  return (-plane.a * x - plane.c * z - plane.d) / plane.b;
}

bool MakePlanTriangle(const common::Vec3& p0, const common::Vec3& p1, const common::Vec3& p2,
                      PlanTriangle& out) {
  const common::Vec3 n = common::TriangleNormal(p0, p1, p2);
  if (!(n.y > 0.0f)) return false;
  out.points = {p0, p1, p2};
  for (int e = 0; e < 3; ++e) {
    const common::Vec3& i = out.points[e];
    const common::Vec3& j = out.points[(e + 1) % 3];
    out.edgeLines[e] = {i.z - j.z, j.x - i.x, i.x * j.z - j.x * i.z};
  }
  out.plane = {n.x, n.y, n.z, -common::DotProduct3(n, p0)};
  return true;
}

void CPlanCells::Clear() {
  minX_ = maxX_ = minZ_ = maxZ_ = sizeX_ = sizeZ_ = 0;
  start_.clear();
  entries_.clear();
}

bool CPlanCells::Build(std::span<const PlanTriangle* const> triangles) {
  Clear();
  if (triangles.empty()) return true;
  float lowX = 3.40282347e38f, highX = -3.40282347e38f;
  float lowZ = lowX, highZ = highX;
  for (const PlanTriangle* t : triangles) {
    if (!Finite(*t)) return false;
    const Extent e = ExtentOf(*t);
    lowX = std::min(lowX, e.minX);
    highX = std::max(highX, e.maxX);
    lowZ = std::min(lowZ, e.minZ);
    highZ = std::max(highZ, e.maxZ);
  }
  // Widened like every polygon's own cells: below zero truncation rounds up, so a
  // point query near the far edge of a wholly negative model lands one cell past
  // CellOf of the largest coordinate.
  const int64_t minX = CellOf(lowX) - 1, maxX = CellOf(highX) + 1;
  const int64_t minZ = CellOf(lowZ) - 1, maxZ = CellOf(highZ) + 1;
  const int64_t sizeX = maxX - minX + 1, sizeZ = maxZ - minZ + 1;
  if (sizeX > kMaxCells || sizeZ > kMaxCells || sizeX * sizeZ > kMaxCells) return false;

  // Two passes over the same clipped ranges: count per cell, then fill in order.
  std::vector<uint32_t> start(static_cast<size_t>(sizeX * sizeZ) + 1, 0);
  auto forEachCell = [&](const PlanTriangle& t, auto&& visit) {
    const Extent e = ExtentOf(t);
    const int64_t x0 = std::max(CellOf(e.minX) - 1, minX), x1 = std::min(CellOf(e.maxX) + 1, maxX);
    const int64_t z0 = std::max(CellOf(e.minZ) - 1, minZ), z1 = std::min(CellOf(e.maxZ) + 1, maxZ);
    for (int64_t z = z0; z <= z1; ++z) {
      for (int64_t x = x0; x <= x1; ++x) visit((x - minX) + (z - minZ) * sizeX);
    }
  };
  int64_t total = 0;
  for (const PlanTriangle* t : triangles) {
    const Extent e = ExtentOf(*t);
    const int64_t w = std::min(CellOf(e.maxX) + 1, maxX) - std::max(CellOf(e.minX) - 1, minX) + 1;
    const int64_t h = std::min(CellOf(e.maxZ) + 1, maxZ) - std::max(CellOf(e.minZ) - 1, minZ) + 1;
    total += w * h;
    if (total > kMaxEntries) return false;
  }
  for (const PlanTriangle* t : triangles) forEachCell(*t, [&](int64_t cell) { ++start[cell + 1]; });
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<int32_t> entries(static_cast<size_t>(total));
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (size_t i = 0; i < triangles.size(); ++i) {
    forEachCell(*triangles[i],
                [&](int64_t cell) { entries[next[cell]++] = static_cast<int32_t>(i); });
  }
  minX_ = minX, maxX_ = maxX, minZ_ = minZ, maxZ_ = maxZ, sizeX_ = sizeX, sizeZ_ = sizeZ;
  start_ = std::move(start);
  entries_ = std::move(entries);
  return true;
}

std::span<const int32_t> CPlanCells::Cell(int64_t cx, int64_t cz) const {
  if (Empty() || cx < minX_ || cx > maxX_ || cz < minZ_ || cz > maxZ_) return {};
  const size_t cell = static_cast<size_t>((cx - minX_) + (cz - minZ_) * sizeX_);
  return {entries_.data() + start_[cell], start_[cell + 1] - start_[cell]};
}

bool CPlanCells::Clip(int64_t& x0, int64_t& x1, int64_t& z0, int64_t& z1) const {
  if (Empty() || x1 < minX_ || x0 > maxX_ || z1 < minZ_ || z0 > maxZ_) return false;
  x0 = std::max(x0, minX_), x1 = std::min(x1, maxX_);
  z0 = std::max(z0, minZ_), z1 = std::min(z1, maxZ_);
  return true;
}

bool CPlanCells::Gather(int64_t x0, int64_t x1, int64_t z0, int64_t z1,
                        std::vector<int32_t>& out) const {
  out.clear();
  if (!Clip(x0, x1, z0, z1)) return false;
  for (int64_t z = z0; z <= z1; ++z) {
    for (int64_t x = x0; x <= x1; ++x) {
      const std::span<const int32_t> cell = Cell(x, z);
      out.insert(out.end(), cell.begin(), cell.end());
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

std::vector<std::array<int32_t, 3>> FacesAcrossEdges(
    std::span<const std::array<int32_t, 3>> vertexIds) {
  auto key = [](int32_t u, int32_t w) {
    const uint32_t lo = static_cast<uint32_t>(std::min(u, w));
    const uint32_t hi = static_cast<uint32_t>(std::max(u, w));
    return (uint64_t{lo} << 32) | hi;
  };
  // The first two distinct faces of each edge are all an answer can need.
  struct FirstTwo {
    int32_t first = -1, second = -1;
  };
  std::unordered_map<uint64_t, FirstTwo> edges;
  edges.reserve(vertexIds.size() * 2);
  for (size_t f = 0; f < vertexIds.size(); ++f) {
    const int32_t face = static_cast<int32_t>(f);
    for (int e = 0; e < 3; ++e) {
      FirstTwo& two = edges[key(vertexIds[f][e], vertexIds[f][(e + 1) % 3])];
      if (two.first == -1) {
        two.first = face;
      } else if (two.second == -1 && two.first != face) {
        two.second = face;
      }
    }
  }
  std::vector<std::array<int32_t, 3>> across(vertexIds.size());
  for (size_t f = 0; f < vertexIds.size(); ++f) {
    for (int e = 0; e < 3; ++e) {
      const FirstTwo& two = edges[key(vertexIds[f][e], vertexIds[f][(e + 1) % 3])];
      across[f][e] = two.first != static_cast<int32_t>(f) ? two.first : two.second;
    }
  }
  return across;
}

bool GatherCellsNear(const CPlanCells& cells, const common::Vec3& a, const common::Vec3& b, float r,
                     std::vector<int32_t>& out) {
  const int64_t x0 = std::min(TruncCell(b.x - r), TruncCell(a.x - r)) - 1;
  const int64_t x1 = std::max(TruncCell(b.x + r), TruncCell(a.x + r)) + 1;
  const int64_t z0 = std::min(TruncCell(b.z - r), TruncCell(a.z - r)) - 1;
  const int64_t z1 = std::max(TruncCell(b.z + r), TruncCell(a.z + r)) + 1;
  return cells.Gather(x0, x1, z0, z1, out);
}

bool CrossWallEdge(const common::Vec3& p0, const common::Vec3& p1, const common::Vec3& from,
                   const common::Vec3& to, float r, float& distance2, common::Vec3& point) {
  const float dx = p1.x - p0.x, dz = p1.z - p0.z;
  const float mx = to.x - from.x, mz = to.z - from.z;
  const float s = dz * mx - dx * mz;
  if (s == 0.0f) return false;
  const float u = (dx * (from.z - p0.z) - (from.x - p0.x) * dz) / s;
  const float v = (mx * (from.z - p0.z) - mz * (from.x - p0.x)) / s;
  if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) return false;
  const float cx = from.x + mx * u, cz = from.z + mz * u;
  distance2 = (cx - from.x) * (cx - from.x) + (cz - from.z) * (cz - from.z);
  point = PushedFrom({cx, 0.0f, cz}, dz, -dx, r);
  return true;
}

bool PushFromWallEdge(const common::Vec3& p0, const common::Vec3& p1, common::Vec3& pos, float r) {
  bool moved = false;
  const float dx = p1.x - p0.x, dz = p1.z - p0.z;
  const float length2 = dx * dx + dz * dz;
  if (length2 != 0.0f) {
    const float t = ((pos.z - p0.z) * dz + (pos.x - p0.x) * dx) / length2;
    if (t >= 0.0f && t <= 1.0f) {
      const float ex = p0.x + t * dx, ez = p0.z + t * dz;
      if ((ex - pos.x) * (ex - pos.x) + (ez - pos.z) * (ez - pos.z) <= r * r) {
        pos = PushedFrom({ex, 0.0f, ez}, dz, -dx, r);
        moved = true;
      }
    }
  }
  moved |= PushFromCorner(p0, pos, r);
  moved |= PushFromCorner(p1, pos, r);
  return moved;
}

bool SegmentHit(const PlanTriangle& t, const common::Vec3& p0, const common::Vec3& p1,
                const common::Matrix4& view, common::Vec3& point, float& depth) {
  common::Vec3 hit;
  if (!common::IntersectSegmentPlane(p0, p1, t.plane, hit)) return false;
  const common::Vec3 n{t.plane.a, t.plane.b, t.plane.c};
  for (int e = 0; e < 3; ++e) {
    const common::Vec3 side = common::CrossProduct3(common::Subtract3(t.points[e], hit),
                                                    common::Subtract3(t.points[(e + 1) % 3], hit));
    if (!(common::DotProduct3(n, side) >= 0.0f)) return false;
  }
  point = hit;
  depth = common::TransformCoord(view, hit).z;
  return true;
}

bool GatherPickCandidates(const CPlanCells& cells, int64_t (*cellOf)(float), const common::Vec3& p0,
                          const common::Vec3& p1, std::vector<int32_t>& out) {
  out.clear();
  const int64_t ax = cellOf(p0.x), az = cellOf(p0.z), bx = cellOf(p1.x), bz = cellOf(p1.z);
  int64_t x0 = std::min(ax, bx), x1 = std::max(ax, bx);
  int64_t z0 = std::min(az, bz), z1 = std::max(az, bz);
  if (!cells.Clip(x0, x1, z0, z1)) return false;
  auto take = [&](int64_t x, int64_t z) {
    const std::span<const int32_t> cell = cells.Cell(x, z);
    out.insert(out.end(), cell.begin(), cell.end());
  };
  take(ax, az);
  take(bx, bz);
  for (int64_t k = z0; k <= z1; ++k) {
    for (int64_t i = x0; i <= x1; ++i) {
      const float fi = static_cast<float>(i), fk = static_cast<float>(k);
      const bool meets =
          SegmentsIntersect2D(p0.x, p0.z, p1.x, p1.z, fi, fk, fi, fk + 1.0f) ||
          SegmentsIntersect2D(p0.x, p0.z, p1.x, p1.z, fi, fk, fi + 1.0f, fk) ||
          SegmentsIntersect2D(p0.x, p0.z, p1.x, p1.z, fi, fk + 1.0f, fi + 1.0f, fk + 1.0f) ||
          SegmentsIntersect2D(p0.x, p0.z, p1.x, p1.z, fi + 1.0f, fk, fi + 1.0f, fk + 1.0f);
      if (meets) take(i, k);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

}  // namespace harroengine
