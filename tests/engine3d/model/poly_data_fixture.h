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
