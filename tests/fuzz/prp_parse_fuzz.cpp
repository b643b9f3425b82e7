// The property-text parser over arbitrary bytes, then the same text applied to a
// model's meshes. A parse that succeeds gives only well-formed definitions, and an
// applied text changes nothing but the mesh properties it names.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "engine3d/model/poly_data.h"
#include "engine3d/model/prp_parser.h"
#include "tests/fuzz/engine_errors_quiet.h"

namespace prp_parse_fuzz {

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietEngineErrors();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  harroengine::PRPDefinitionList definitions;
  if (harroengine::ParsePRP(text, definitions)) {
    for (const harroengine::PRPDefinition& d : definitions) {
      Check(!d.name.empty() && !d.values.empty());
      for (const harroengine::PRPValue& v : d.values) Check(v.type >= 0 && v.type <= 3);
    }
  }

  auto* model = new harroengine::CPolyData("fuzz", nullptr, nullptr);
  for (const char* name : {"Body", "arm_L", ""}) {
    model->Meshes().push_back(std::make_unique<harroengine::CPolyMesh>(0, 0, false, false, false));
    model->Meshes().back()->SetNameFlags(name);
  }
  model->ApplyProperties(text);
  for (const auto& mesh : model->Meshes()) {
    Check(mesh->triangles.empty() && mesh->merge_count == 0 && mesh->material_index == 0);
    Check(mesh->blend_mode == 0 || mesh->blend_mode == 1);
  }
  model->Release();
  platform::TakeTranscript();
  return 0;
}

}  // namespace prp_parse_fuzz
