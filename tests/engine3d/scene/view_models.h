// Hand-made POL models for pictures of 3D views: textured quads and a cube, with
// corners in engine units and the winding the renderer draws as front faces.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <glm/glm.hpp>

#include "tools/writers/pol_writer.h"

namespace viewmodels {

inline constexpr float kInch = 1.0f / 0.0254f;  // POL positions are inches

// A quad of four corners (engine units) with one normal, as two triangles.
inline void AddQuad(tools::PolWriterMesh& mesh, const std::array<glm::vec3, 4>& c, glm::vec3 normal,
                    const std::array<int32_t, 4>& bones = {0, 0, 0, 0}) {
  const auto first = static_cast<uint32_t>(mesh.vertices.size());
  for (int k = 0; k < 4; ++k) {
    tools::PolWriterVertex v{c[k].x * kInch, c[k].y * kInch, c[k].z * kInch, {}};
    if (bones[k] != 0) v.links = {{bones[k], 1.0f}};
    mesh.vertices.push_back(v);
  }
  for (const std::array<uint32_t, 3>& t : {std::array<uint32_t, 3>{0, 1, 2}, {0, 2, 3}}) {
    tools::PolWriterPolygon p;
    for (int k = 0; k < 3; ++k) {
      p.vertex[k] = first + t[k];
      p.uv[0][k] = t[k];
      p.normal[k][0] = normal.x;
      p.normal[k][1] = normal.y;
      p.normal[k][2] = normal.z;
    }
    mesh.polygons.push_back(p);
  }
}

inline tools::PolWriterMesh PlainMesh(const std::string& name, uint32_t material) {
  tools::PolWriterMesh mesh;
  mesh.name = name;
  mesh.material = material;
  mesh.uv_blocks[0] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  mesh.colors = {tools::PolWriterColor{}};
  mesh.alphas = {255};
  return mesh;
}

inline tools::PolWriterMaterial Textured(const std::string& name, const std::string& texture) {
  return tools::PolWriterMaterial{name, {{texture, 1}}, 0, {}};
}

// A cube of side 2 about the origin, each face its own outward normal.
inline tools::PolWriterModel Cube() {
  tools::PolWriterModel model;
  model.materials = {Textured("skin", "skin.png")};
  tools::PolWriterMesh mesh = PlainMesh("cube", 0);
  for (int axis = 0; axis < 3; ++axis) {
    for (float side : {-1.0f, 1.0f}) {
      glm::vec3 n(0.0f);
      n[axis] = side;
      const glm::vec3 u = axis == 0 ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
      const glm::vec3 v = glm::cross(u, n);  // clockwise seen from outside
      AddQuad(mesh, {n - u - v, n + u - v, n + u + v, n - u + v}, n);
    }
  }
  model.meshes.push_back(mesh);
  return model;
}

// Faces -Z (towards the camera): corners bottom-left, bottom-right, top-right,
// top-left, each bound wholly to its bone (0: none).
inline void AddFacingQuad(tools::PolWriterMesh& mesh, glm::vec2 low, glm::vec2 high, float z,
                          const std::array<int32_t, 4>& bones = {0, 0, 0, 0}) {
  AddQuad(mesh,
          {glm::vec3(low.x, low.y, z), {high.x, low.y, z}, {high.x, high.y, z}, {low.x, high.y, z}},
          {0, 0, -1}, bones);
}

}  // namespace viewmodels
