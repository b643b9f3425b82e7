// Models for the mesh build and combining tests: POL images from our writer read
// back into a poly data, hand-made materials, and meshes whose corners carry a tag
// in their position index so that their order can be followed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/model/pol_data.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/model/poly_mesh_build.h"
#include "tools/writers/pol_writer.h"

namespace meshtest {

inline std::unique_ptr<harroengine::CPolyMaterial> Material(const std::string& name,
                                                            int children = 0) {
  auto m = std::make_unique<harroengine::CPolyMaterial>();
  m->name = name;
  m->sprite = name.find("(sprite)") != std::string::npos;
  m->has_sub_materials = children > 0;
  for (int i = 0; i < children; ++i) m->children.push_back(Material(name + std::to_string(i)));
  return m;
}

// A triangle of three vertices of its own, all at height y (the reader stores
// polygons by lowest y), each linked to the given bone ids (none for a model
// without bones); corner k's normal x is its vertex index.
inline void AddTriangle(tools::PolWriterMesh& mesh, float y, uint32_t sub,
                        const std::vector<int32_t>& boneIds = {}) {
  const uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
  for (int k = 0; k < 3; ++k) {
    tools::PolWriterVertex v;
    v.x = static_cast<float>(k);
    v.y = y;
    if (!boneIds.empty()) v.links = {{boneIds[static_cast<size_t>(k) % boneIds.size()], 1.0f}};
    mesh.vertices.push_back(v);
  }
  tools::PolWriterPolygon p;
  for (uint32_t k = 0; k < 3; ++k) {
    p.vertex[k] = first + k;
    p.normal[k][0] = static_cast<float>(first + k);
    p.normal[k][1] = 1.0f;
  }
  p.sub_material = sub;
  mesh.polygons.push_back(p);
}

inline tools::PolWriterMesh Mesh(const std::string& name, uint32_t material) {
  tools::PolWriterMesh mesh;
  mesh.name = name;
  mesh.material = material;
  mesh.uv_blocks[0] = {{0.5f, -0.5f}};
  return mesh;
}

// An empty poly data of the test's own, and its POL read back.
class PolyDataHolder {
 public:
  PolyDataHolder() : data_(new harroengine::CPolyData("model", nullptr, nullptr)) {}
  ~PolyDataHolder() { data_->Release(); }
  PolyDataHolder(const PolyDataHolder&) = delete;
  PolyDataHolder& operator=(const PolyDataHolder&) = delete;

  harroengine::CPolyData& Data() { return *data_; }
  harroengine::CPolyData::MeshList& Meshes() { return data_->Meshes(); }
  harroengine::CPolyData::MaterialMap& Materials() { return data_->Materials(); }

  bool Read(const tools::PolWriterModel& model) {
    const std::vector<uint8_t> image = tools::WritePOL(model);
    return !image.empty() && pol_.Read(image.data(), image.size());
  }
  // The model read back, then its meshes built over the materials given.
  bool Build(const tools::PolWriterModel& model,
             harroengine::VertexKeyLookup lookup = harroengine::VertexKeyLookup::kHashed) {
    return Read(model) && harroengine::CPolyMeshBuilder(*data_, pol_, lookup).BuildMeshes();
  }
  const CPOLData& Pol() const { return pol_; }

 private:
  harroengine::CPolyData* data_;
  CPOLData pol_;
};

}  // namespace meshtest
