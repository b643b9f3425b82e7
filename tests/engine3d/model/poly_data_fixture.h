// Poly data made by hand for the tests of what reads and changes a loaded model,
// held by a reference that is given back at the end of the scope.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine3d/model/poly_data.h"

namespace polydatatest {

struct PolyDataRef {
  explicit PolyDataRef(harroengine::CTextureCache* textures = nullptr)
      : data(new harroengine::CPolyData("model", textures, nullptr)) {}
  ~PolyDataRef() { data->Release(); }
  PolyDataRef(const PolyDataRef&) = delete;
  PolyDataRef& operator=(const PolyDataRef&) = delete;
  harroengine::CPolyData* operator->() const { return data; }

  harroengine::CPolyMesh& AddMesh(std::string_view name, int material = 0, int subMaterial = 0) {
    auto mesh =
        std::make_unique<harroengine::CPolyMesh>(material, subMaterial, false, false, false);
    mesh->SetNameFlags(name);
    data->Meshes().push_back(std::move(mesh));
    return *data->Meshes().back();
  }

  harroengine::CPolyData* data;
};

}  // namespace polydatatest

#include "tools/writers/pol_writer.h"

namespace polydatatest {

// A box of 8 vertices and 12 triangles named "box" on one plain material, without
// bones, its UVs strictly inside 0 to 1 once v is shifted. The bottom face's
// corners carry the normal (0, 1, 0), every other corner (0, 0, 0), so the four
// bottom vertices each give two vertex keys and the four top ones one: 12 keys.
inline tools::PolWriterModel BoxModel() {
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"plain", {}, 0, {}}};
  tools::PolWriterMesh box;
  box.name = "box";
  for (int i = 0; i < 8; ++i)
    box.vertices.push_back({static_cast<float>(i & 1),
                            static_cast<float>(i >> 2),
                            static_cast<float>((i >> 1) & 1),
                            {}});
  box.uv_blocks[0] = {{0.25f, -0.75f}, {0.75f, -0.25f}, {0.5f, -0.5f}};
  const uint32_t faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                 {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 3, 7}, {1, 7, 5}};
  for (int f = 0; f < 12; ++f) {
    tools::PolWriterPolygon p;
    for (int k = 0; k < 3; ++k) {
      p.vertex[k] = faces[f][k];
      p.uv[0][k] = static_cast<uint32_t>(k);
      p.normal[k][1] = f < 2 ? 1.0f : 0.0f;
    }
    box.polygons.push_back(p);
  }
  model.meshes.push_back(box);
  return model;
}

}  // namespace polydatatest
