// One POL model written for any version 0 to 5 that holds every case the reader
// treats apart: weights to renormalise or keep, six links, polygons out of height
// order, an empty mesh slot, a mesh without colours but with alphas, a trailer
// mesh in the early versions, nested materials and bones.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/writers/pol_writer.h"

namespace poltest {

inline tools::PolWriterVertex Vertex(float x, float y, float z,
                                     std::vector<tools::PolWriterLink> links) {
  tools::PolWriterVertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.links = std::move(links);
  return v;
}

// Corner k of polygon `tag` has the normal (tag + k, 10 + k, 20 + k): each corner
// tells where it came from after the reader reorders corners and polygons.
inline tools::PolWriterPolygon Polygon(uint32_t a, uint32_t b, uint32_t c, uint32_t tag) {
  tools::PolWriterPolygon p;
  const uint32_t vertices[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    p.vertex[k] = vertices[k];
    p.uv[0][k] = static_cast<uint32_t>(k);
    p.uv[1][k] = 3 + static_cast<uint32_t>(k % 2);
    p.uv[2][k] = 5;
    p.color[k] = static_cast<uint32_t>(k % 2);
    p.alpha[k] = k == 1 ? 1 : 0;
    p.corner_byte[k] = k == 1 ? 0 : 1;
    p.normal[k][0] = static_cast<float>(tag + static_cast<uint32_t>(k));
    p.normal[k][1] = static_cast<float>(10 + k);
    p.normal[k][2] = static_cast<float>(20 + k);
  }
  p.sub_material = tag;
  return p;
}

inline tools::PolWriterModel Model(int32_t version) {
  using tools::PolWriterMaterial;
  using tools::PolWriterMesh;
  using tools::PolWriterTexture;
  tools::PolWriterModel model;
  model.version = version;

  PolWriterMaterial plain{"plain", {PolWriterTexture{"a.bmp", 1, 2.0f, 0.5f}}, 0, {}};
  PolWriterMaterial parent{"parent", {PolWriterTexture{"p.bmp", 8, 1.0f, 1.0f}}, 1, {}};
  PolWriterMaterial c0{"c0", {PolWriterTexture{"c0.bmp", 6, 1.0f, 1.0f}}, 0, {}};
  PolWriterMaterial c1{"c1", {}, 0, {}};
  if (version >= 4) c1.children.push_back(PolWriterMaterial{"g", {}, 0, {}});
  parent.children = {c0, c1};
  // 0x80000000 is negative as a count: a container listing no entries.
  PolWriterMaterial marked{"marked", {}, version >= 4 ? 7u : 0x80000000u, {}};
  model.materials = {plain, parent, marked};

  PolWriterMesh body;
  body.name = "body";
  body.material = 1;
  body.vertices = {
      Vertex(1, 2, 3, {{0, 0.125f}, {1, 0.125f}, {2, 0.125f}, {3, 0.125f}}),  // sum 0.5
      Vertex(4, 5, 6, {{0, 0.51f}, {1, 0.51f}}),                              // sum 1.02
      Vertex(7, 1, 9, {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}}),
      Vertex(0, 3, 0, {{0, 0.1f}, {1, 0.3f}, {2, 0.05f}, {3, 0.2f}, {4, 0.25f}, {5, 0.1f}}),
      Vertex(0, 4, 0, {{77, 1.0f}}),  // no bone has id 77
  };
  body.uv_blocks[0] = {{0.0f, 0.0f}, {0.25f, -0.75f}, {1.0f, 0.5f}};
  body.uv_blocks[1] = {{0.5f, 0.5f}, {0.125f, -1.0f}};
  body.uv_blocks[2] = {{0.75f, 0.25f}};
  body.colors.resize(2);
  body.colors[0].argb = 0x80112233u;
  body.colors[0].r = 1.0f;
  body.colors[0].g = 0.5f;
  body.colors[0].b = 0.0f;
  body.colors[1].argb = 0x01445566u;
  body.colors[1].r = 2.0f;  // outside 0..1: clamped
  body.colors[1].g = -1.0f;
  body.colors[1].b = 0.25f;
  body.alphas = {0x10, 0x20};
  body.corner_bytes = {7, 9};
  // Lowest y in file order: 2, 1, 2, 3.
  body.polygons = {Polygon(0, 1, 3, 100), Polygon(2, 1, 0, 101), Polygon(0, 4, 1, 102),
                   Polygon(3, 4, 1, 103)};
  PolWriterMesh dropped;
  dropped.name = "dropped";
  dropped.vertices = {Vertex(9, 9, 9, {})};
  body.trailer = {dropped};

  PolWriterMesh arm;
  arm.name = "arm";
  arm.material = 0;
  arm.vertices = {Vertex(0, 0, 0, {{0, 1.0f}}), Vertex(1, 0, 0, {{0, 1.0f}}),
                  Vertex(0, 1, 0, {{1, 1.0f}})};
  arm.uv_blocks[0] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
  arm.alphas = {0x40};
  tools::PolWriterPolygon p = Polygon(0, 1, 2, 0);
  for (int k = 0; k < 3; ++k) p.alpha[k] = 0;
  arm.polygons = {p};

  model.meshes = {body, std::nullopt, arm};
  for (uint32_t id = 0; id < 6; ++id) {
    tools::PolWriterBone bone;
    bone.name = "bone" + std::to_string(id);
    bone.id = id;
    bone.parent_id = id == 0 ? 0xFFFFFFFFu : id - 1;
    bone.x = 10.0f * static_cast<float>(id);
    bone.y = 20.0f;
    bone.z = 30.0f;
    bone.rotation_w = 0.5f;
    bone.rotation_x = 0.1f;
    bone.rotation_y = 0.2f;
    bone.rotation_z = 0.3f;
    model.bones.push_back(bone);
  }
  return model;
}

}  // namespace poltest
