// The plain models of the collision grids and the path search, for tests and
// benchmarks: every query walks all faces, shared edges are found pair by pair,
// the search walks plain open and closed lists; and repeatable random terrains.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/collision/path_finder.h"

namespace collision_reference {

using common::Vec3;

struct Face {
  std::array<Vec3, 3> p;
  std::array<int32_t, 3> ids;
};

inline bool FacesUp(const Face& f) {
  return common::TriangleNormal(f.p[0], f.p[1], f.p[2]).y > 0;
}

inline bool InsidePlan(const Face& f, float x, float z) {
  for (int e = 0; e < 3; ++e) {
    const Vec3& i = f.p[e];
    const Vec3& j = f.p[(e + 1) % 3];
    const float a = i.z - j.z, b = j.x - i.x, c = i.x * j.z - j.x * i.z;
    if (!(a * x + b * z + c <= 0.0f)) return false;
  }
  return true;
}

inline float PlaneHeight(const Face& f, float x, float z) {
  const Vec3 n = common::TriangleNormal(f.p[0], f.p[1], f.p[2]);
  const float d = -(n.x * f.p[0].x + n.y * f.p[0].y + n.z * f.p[0].z);
  return (-n.x * x - n.z * z - d) / n.y;
}

inline std::optional<float> Height(const std::vector<Face>& faces, float x, float z) {
  std::optional<float> best;
  for (const Face& f : faces) {
    if (!FacesUp(f) || !InsidePlan(f, x, z)) continue;
    const float h = PlaneHeight(f, x, z);
    if (!best || h > *best) best = h;
  }
  return best;
}

// Per upward face: whether each edge is met by another upward face, all pairs.
inline std::vector<std::array<bool, 3>> SharedAllPairs(const std::vector<Face>& up) {
  std::vector<std::array<bool, 3>> shared(up.size(), {false, false, false});
  for (size_t i = 0; i < up.size(); ++i) {
    for (int e = 0; e < 3; ++e) {
      const int32_t u = up[i].ids[e], w = up[i].ids[(e + 1) % 3];
      for (size_t j = 0; j < up.size() && !shared[i][e]; ++j) {
        if (j == i) continue;
        for (int k = 0; k < 3; ++k) {
          const int32_t a = up[j].ids[k], b = up[j].ids[(k + 1) % 3];
          if ((a == u && b == w) || (a == w && b == u)) shared[i][e] = true;
        }
      }
    }
  }
  return shared;
}

inline std::vector<Face> UpwardFaces(const std::vector<Face>& faces) {
  std::vector<Face> up;
  for (const Face& f : faces) {
    if (FacesUp(f)) up.push_back(f);
  }
  return up;
}

inline Vec3 Normalized(float x, float z) {
  const float length = std::sqrt(x * x + z * z);
  if (length == 0.0f) return {x, 0.0f, z};
  const float scale = 1.0f / length;
  return {x * scale, 0.0f, z * scale};
}

// A model's upward faces and their shared edges, found once.
struct Walkable {
  explicit Walkable(const std::vector<Face>& faces)
      : all(faces), up(UpwardFaces(faces)), shared(SharedAllPairs(up)) {}
  std::vector<Face> all;
  std::vector<Face> up;
  std::vector<std::array<bool, 3>> shared;
};

// The movement of a circle over every boundary edge of every upward face.
inline Vec3 Move(const Walkable& model, Vec3 from, Vec3 to, float r) {
  const std::vector<Face>& up = model.up;
  const std::vector<std::array<bool, 3>>& shared = model.shared;
  Vec3 out = to;
  float best = 3.40282347e38f;
  for (size_t i = 0; i < up.size(); ++i) {
    for (int e = 0; e < 3; ++e) {
      if (shared[i][e]) continue;
      const Vec3 &p0 = up[i].p[e], &p1 = up[i].p[(e + 1) % 3];
      const float dx = p1.x - p0.x, dz = p1.z - p0.z, mx = to.x - from.x, mz = to.z - from.z;
      const float s = dz * mx - dx * mz;
      if (s == 0.0f) continue;
      const float u = (dx * (from.z - p0.z) - (from.x - p0.x) * dz) / s;
      const float v = (mx * (from.z - p0.z) - mz * (from.x - p0.x)) / s;
      if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) continue;
      const float cx = from.x + mx * u, cz = from.z + mz * u;
      const float q = (cx - from.x) * (cx - from.x) + (cz - from.z) * (cz - from.z);
      if (q < best) {
        best = q;
        const Vec3 n = Normalized(dz, -dx);
        out = {cx + r * n.x, 0.0f, cz + r * n.z};
      }
    }
  }
  Vec3 pos = out;
  auto corner = [&](const Vec3& c) {
    const float dx = pos.x - c.x, dz = pos.z - c.z;
    if (dx * dx + dz * dz <= r * r) {
      const Vec3 n = Normalized(dx, dz);
      pos = {c.x + r * n.x, 0.0f, c.z + r * n.z};
    }
  };
  for (size_t i = 0; i < up.size(); ++i) {
    for (int e = 0; e < 3; ++e) {
      if (shared[i][e]) continue;
      const Vec3 &p0 = up[i].p[e], &p1 = up[i].p[(e + 1) % 3];
      const float dx = p1.x - p0.x, dz = p1.z - p0.z, l2 = dx * dx + dz * dz;
      if (l2 != 0.0f) {
        const float t = ((pos.z - p0.z) * dz + (pos.x - p0.x) * dx) / l2;
        if (t >= 0 && t <= 1) {
          const float ex = p0.x + t * dx, ez = p0.z + t * dz;
          if ((ex - pos.x) * (ex - pos.x) + (ez - pos.z) * (ez - pos.z) <= r * r) {
            const Vec3 n = Normalized(dz, -dx);
            pos = {ex + r * n.x, 0.0f, ez + r * n.z};
          }
        }
      }
      corner(p0);
      corner(p1);
    }
  }
  pos.y = Height(up, pos.x, pos.z).value_or(0.0f);
  return pos;
}

// The nearest hit by view depth over every upward face.
inline std::optional<Vec3> Pick(const Walkable& model, const Vec3& p0, const Vec3& p1,
                                const common::Matrix4& view) {
  std::optional<Vec3> hit;
  float best = 3.40282347e38f;
  for (const Face& f : model.up) {
    const Vec3 n = common::TriangleNormal(f.p[0], f.p[1], f.p[2]);
    const common::Plane plane{n.x, n.y, n.z, -(n.x * f.p[0].x + n.y * f.p[0].y + n.z * f.p[0].z)};
    Vec3 p;
    if (!common::IntersectSegmentPlane(p0, p1, plane, p)) continue;
    bool inside = true;
    for (int e = 0; e < 3; ++e) {
      const Vec3 a{f.p[e].x - p.x, f.p[e].y - p.y, f.p[e].z - p.z};
      const Vec3 b{f.p[(e + 1) % 3].x - p.x, f.p[(e + 1) % 3].y - p.y, f.p[(e + 1) % 3].z - p.z};
      const Vec3 c = common::CrossProduct3(a, b);
      if (!(n.x * c.x + n.y * c.y + n.z * c.z >= 0.0f)) inside = false;
    }
    if (!inside) continue;
    const float depth = common::TransformCoord(view, p).z;
    if (depth < best) {
      best = depth;
      hit = p;
    }
  }
  return hit;
}

// A height field of (n + 1)^2 shared vertices `step` apart from `origin`, two faces
// a square, with holes (boundary edges inside), faces listed the other way round
// (they point down and leave boundaries too), walls, and a second floor above part
// of it (its own vertices, so its edges are boundaries).
// Without `gaps` the floor is one piece: no holes, no faces facing down.
inline std::vector<Face> RandomTerrain(std::mt19937& rng, int n, Vec3 origin, float step,
                                       bool gaps = true) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Face> faces;
  auto vertex = [&](int i, int k, float lift) {
    const float wobble = std::sin(static_cast<float>(i * 7 + k * 3)) * 0.8f;
    return Vec3{origin.x + step * static_cast<float>(i), origin.y + wobble + lift,
                origin.z + step * static_cast<float>(k)};
  };
  auto add = [&](int base, int n1, int i, int k, float lift) {
    auto id = [&](int a, int b) { return base + a + b * n1; };
    Face lower{{vertex(i, k, lift), vertex(i, k + 1, lift), vertex(i + 1, k, lift)},
               {id(i, k), id(i, k + 1), id(i + 1, k)}};
    Face upper{{vertex(i + 1, k, lift), vertex(i, k + 1, lift), vertex(i + 1, k + 1, lift)},
               {id(i + 1, k), id(i, k + 1), id(i + 1, k + 1)}};
    for (Face f : {lower, upper}) {
      const float roll = gaps ? unit(rng) : 1.0f;
      if (roll < 0.06f) continue;  // a hole
      if (roll < 0.12f) std::swap(f.p[1], f.p[2]), std::swap(f.ids[1], f.ids[2]);
      faces.push_back(f);
    }
  };
  const int n1 = n + 1;
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) add(0, n1, i, k, 0.0f);
  }
  // The overhang: a raised floor over the middle third.
  const int base = n1 * n1;
  for (int k = n / 3; k < 2 * n / 3; ++k) {
    for (int i = n / 3; i < 2 * n / 3; ++i) add(base, n1, i, k, 3.0f);
  }
  // Walls: vertical faces along a few grid lines.
  int wallId = 2 * base;
  for (int i = 0; i + 1 < n; i += 3) {
    const Vec3 a = vertex(i, n / 2, 0.0f), b = vertex(i + 1, n / 2, 0.0f);
    faces.push_back({{a, Vec3{a.x, a.y + 2, a.z}, b}, {wallId, wallId + 1, wallId + 2}});
    wallId += 3;
  }
  std::shuffle(faces.begin(), faces.end(), rng);
  return faces;
}

// The search as a plain list walk: open and closed lists in the order nodes join
// them; the best open node is the first with the least cost + estimate.
inline std::vector<int32_t> ListSearch(const std::vector<harroengine::PathNode>& nodes,
                                       int32_t start, int32_t goal) {
  struct State {
    float cost = 0, estimate = 0;
    int32_t parent = -1;
  };
  std::vector<State> st(nodes.size());
  auto d2 = [](const Vec3& a, const Vec3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
  };
  std::vector<int32_t> open, closed;
  auto in = [](const std::vector<int32_t>& list, int32_t n) {
    return std::find(list.begin(), list.end(), n) != list.end();
  };
  const Vec3 target = nodes[goal].centre;
  st[start] = {0.0f, d2(target, nodes[start].centre), -1};
  open.push_back(start);
  while (!open.empty()) {
    int32_t best = -1;
    for (int32_t n : open) {
      if (!nodes[n].visible) continue;
      if (best < 0 || st[n].cost + st[n].estimate < st[best].cost + st[best].estimate) best = n;
    }
    if (best < 0) return {};
    if (best == goal) {
      std::vector<int32_t> chain;
      for (int32_t n = goal; n >= 0; n = st[n].parent) chain.push_back(n);
      std::reverse(chain.begin(), chain.end());
      return chain;
    }
    for (int32_t c : nodes[best].neighbours) {
      if (c < 0) continue;
      const float cost = st[best].cost + d2(nodes[best].centre, nodes[c].centre);
      const bool inOpen = in(open, c), inClosed = in(closed, c);
      if ((inOpen || inClosed) && !(st[c].cost > cost)) continue;
      st[c] = {cost, d2(target, nodes[c].centre), best};
      if (inClosed) closed.erase(std::find(closed.begin(), closed.end(), c));
      if (!inOpen) open.push_back(c);
    }
    open.erase(std::find(open.begin(), open.end(), best));
    closed.push_back(best);
  }
  return {};
}

}  // namespace collision_reference
