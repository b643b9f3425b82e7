// The ".opr" property text: PRP definitions applied by name to the meshes chosen by
// the latest "Mesh" or "MeshPart" definition.
#include <span>

#include "engine3d/engine_error.h"
#include "engine3d/load_stop.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/model/prp_parser.h"

namespace harroengine {

namespace {

using Values = std::span<const PRPValue>;

// The text starts empty, which SelectMeshes takes as every mesh, so definitions ahead of the first
// "Mesh" or "MeshPart" apply to the whole model.
struct Selection {
  std::string text;
  bool partMode = false;
};

bool OneIdentifier(Values v) {
  return v.size() == 1 && v[0].type == PRPValue::kIdentifier;
}

bool Numbers(Values v, size_t count) {
  if (v.size() != count) return false;
  for (const PRPValue& value : v)
    if (!IsPRPNumber(value)) return false;
  return true;
}

// Identifiers are compared exactly: "True" is false.
bool IsTrue(Values v) {
  // Reads v[0] unchecked; callers must have passed OneIdentifier first.
  return v[0].identifier == "true";
}

// Answers true even for an empty list, so a selection that matches no mesh is not an error.
template <typename Apply>
bool ForEach(const std::vector<CPolyMesh*>& meshes, Apply apply) {
  for (CPolyMesh* mesh : meshes) apply(*mesh);
  return true;
}

// Each answers false for values of the wrong count or type: the walk then stops.
using Handler = bool (*)(Values, const std::vector<CPolyMesh*>&, Selection&);

// Only records the choice; ApplyProperties looks up the meshes afterwards. Values after the first
// are ignored.
bool Select(Values v, Selection& selection, bool partMode) {
  if (v.empty() || v[0].type != PRPValue::kString) return false;
  selection.text = v[0].string;
  selection.partMode = partMode;
  return true;
}

// The field is a template argument, so each instance is a plain function that fits the Handler
// pointer. An identifier other than "true" clears the flag, while a number, as in "ZWrite = 1", is
// refused.
template <bool CPolyMesh::*Field>
bool SetFlag(Values v, const std::vector<CPolyMesh*>& meshes, Selection&) {
  if (!OneIdentifier(v)) return false;
  return ForEach(meshes, [&](CPolyMesh& m) { m.*Field = IsTrue(v); });
}

template <float CPolyMesh::*Field>
bool SetNumber(Values v, const std::vector<CPolyMesh*>& meshes, Selection&) {
  if (!Numbers(v, 1)) return false;
  return ForEach(meshes, [&](CPolyMesh& m) { m.*Field = PRPNumber(v[0]); });
}

struct Definition {
  const char* name;
  Handler apply;
};

// Names are matched exactly, case included. A handler checks count and types before it touches a
// mesh, so a refused definition changes none.
const Definition kDefinitions[] = {
    {"Mesh",
     [](Values v, const std::vector<CPolyMesh*>&, Selection& s) { return Select(v, s, false); }},
    {"MeshPart",
     [](Values v, const std::vector<CPolyMesh*>&, Selection& s) { return Select(v, s, true); }},
    {"DrawShadow", SetFlag<&CPolyMesh::draw_shadow>},
    {"ZWrite", SetFlag<&CPolyMesh::z_write>},
    {"UVScroll",
     [](Values v, const std::vector<CPolyMesh*>& meshes, Selection&) {
       if (!Numbers(v, 2)) return false;
       return ForEach(meshes, [&](CPolyMesh& m) {
         m.uv_scroll_u = PRPNumber(v[0]);
         m.uv_scroll_v = PRPNumber(v[1]);
       });
     }},
    {"SpecularColor",
     [](Values v, const std::vector<CPolyMesh*>& meshes, Selection&) {
       if (!Numbers(v, 3)) return false;
       return ForEach(meshes, [&](CPolyMesh& m) {
         // The text gives three components; the fourth is fixed at 1.
         m.specular_color = {PRPNumber(v[0]), PRPNumber(v[1]), PRPNumber(v[2]), 1.0f};
       });
     }},
    {"SpecularPower", SetNumber<&CPolyMesh::specular_power>},
    {"ParallaxScale", SetNumber<&CPolyMesh::parallax_scale>},
    {"ReliefScale", SetNumber<&CPolyMesh::relief_scale>},
    {"HeightDetection", SetFlag<&CPolyMesh::height_detection>},
    {"BlendMode",
     [](Values v, const std::vector<CPolyMesh*>& meshes, Selection&) {
       if (!OneIdentifier(v)) return false;
       // Any identifier but "Add" selects mode 0 and is not reported.
       const int mode = v[0].identifier == "Add" ? 1 : 0;
       return ForEach(meshes, [&](CPolyMesh& m) { m.blend_mode = mode; });
     }},
    {"MeshCombinable", SetFlag<&CPolyMesh::combinable>},
    {"SkyDome", SetFlag<&CPolyMesh::sky_dome>},
    // Outline settings of another renderer: accepted, without effect.
    {"Edge", [](Values, const std::vector<CPolyMesh*>&, Selection&) { return true; }},
    {"EdgeSize", [](Values, const std::vector<CPolyMesh*>&, Selection&) { return true; }},
    {"EdgeColor", [](Values, const std::vector<CPolyMesh*>&, Selection&) { return true; }},
};

}  // namespace

// Part mode matches anywhere in the name: "arm" picks "arm_l" and "forearm", while whole mode
// picks only "arm". The pointers are borrowed from the mesh list and must not outlive its entries.
std::vector<CPolyMesh*> CPolyData::SelectMeshes(std::string_view selection, bool partMode) const {
  std::vector<CPolyMesh*> chosen;
  for (const std::unique_ptr<CPolyMesh>& mesh : meshes_) {
    if (mesh == nullptr) continue;
    const bool match =
        selection.empty() ||
        (partMode ? mesh->name.find(selection) != std::string::npos : mesh->name == selection);
    if (match) chosen.push_back(mesh.get());
  }
  return chosen;
}

// The whole text is parsed before any mesh is touched, so a syntax error changes nothing. A
// failure during the walk is different: the definitions applied before it keep their effect.
bool CPolyData::ApplyProperties(std::string_view text) {
  PRPDefinitionList definitions;
  if (!ParsePRP(text, definitions)) return ReportEngineError(messages::engine3d::kPrpParseFailed);
  Selection selection;
  // The chosen meshes change only with the selection: found again then, not for each
  // definition, so a long text over many meshes costs its definitions plus its
  // selections.
  std::vector<CPolyMesh*> meshes = SelectMeshes(selection.text, selection.partMode);
  for (const PRPDefinition& definition : definitions) {
    if (LoadStopped()) return false;
    const Definition* found = nullptr;
    for (const Definition& d : kDefinitions)
      if (definition.name == d.name) found = &d;
    // An unknown name ends the walk instead of being skipped, which is why settings without effect
    // still need a table entry.
    if (found == nullptr)
      return ReportEngineError(messages::engine3d::kPrpUnknownDefinition, definition.name.c_str());
    // The handler overwrites the selection in place, so the old one is copied to tell whether it
    // changed. No handler alters a mesh name, so an unchanged selection still fits the list in
    // hand.
    const Selection before = selection;
    if (!found->apply(definition.values, meshes, selection)) return false;
    if (selection.text != before.text || selection.partMode != before.partMode)
      meshes = SelectMeshes(selection.text, selection.partMode);
  }
  return true;
}

}  // namespace harroengine
