/*
 * Looks up an instance's model and answers counts, mesh details and info texts without changing
 * the model. Model counts go through CountOfModel with a small lambda, mesh queries through
 * StatisticsMeshOf; both start at StatisticsModelOf, so a missing instance and an instance without
 * poly data give the same answer. The info texts are asked of the instance itself, with no test
 * for a model here.
 */
#include "engine3d/script/mesh_statistics_functions.h"

#include "engine3d/model/poly_data.h"
#include "engine3d/model/poly_mesh.h"
#include "engine3d/script/instance_lookup.h"

namespace harroengine::script {

namespace {

const CPolyData* StatisticsModelOf(int32_t plugin, int32_t instance) {
  const CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr ? target->polyData : nullptr;
}

// The mesh at a position of the model's list, or null.
const CPolyMesh* StatisticsMeshOf(int32_t plugin, int32_t instance, int32_t mesh) {
  // The model is tested before its list is read, and the index must lie from 0 to size - 1: a list
  // of 3 meshes takes 0, 1 and 2.
  const CPolyData* model = StatisticsModelOf(plugin, instance);
  if (model == nullptr || mesh < 0 || static_cast<size_t>(mesh) >= model->Meshes().size())
    return nullptr;
  // The model keeps ownership; the pointer is only borrowed. The slot itself may be empty, so
  // callers must still test for null.
  return model->Meshes()[static_cast<size_t>(mesh)].get();
}

// A count of the model, 0 without one.
template <class Count>
int32_t CountOfModel(int32_t plugin, int32_t instance, Count count) {
  const CPolyData* model = StatisticsModelOf(plugin, instance);
  // The lambdas may return size_t; the cast here brings their counts to the script's integer in
  // one place.
  return model != nullptr ? static_cast<int32_t>(count(*model)) : 0;
}

}  // namespace

int32_t GetInstanceNumofPolygon(int32_t plugin, int32_t instance) {
  return CountOfModel(plugin, instance, [](const CPolyData& m) { return m.TriangleCount(); });
}
int32_t GetInstanceNumofVertex(int32_t plugin, int32_t instance) {
  return CountOfModel(plugin, instance, [](const CPolyData& m) { return m.Positions().size(); });
}
int32_t GetInstanceNumofNormal(int32_t plugin, int32_t instance) {
  return CountOfModel(plugin, instance, [](const CPolyData& m) { return m.VertexKeys().size(); });
}
int32_t GetInstanceNumofMesh(int32_t plugin, int32_t instance) {
  return CountOfModel(plugin, instance, [](const CPolyData& m) { return m.Meshes().size(); });
}
int32_t GetInstanceTextureMemorySize(int32_t plugin, int32_t instance) {
  return CountOfModel(plugin, instance,
                      [](const CPolyData& m) { return m.GetTextureMemorySize(); });
}

bool GetInstanceMeshName(int32_t plugin, int32_t instance, int32_t mesh, RefString name) {
  const CPolyMesh* m = StatisticsMeshOf(plugin, instance, mesh);
  if (m == nullptr) return false;
  name.Set(m->name);
  return true;
}
int32_t GetInstanceMeshMaterialIndex(int32_t plugin, int32_t instance, int32_t mesh) {
  // The mesh pointer may be null here; LoadFrom is given -1 as the answer for that case.
  return LoadFrom<CPolyMesh, int>(StatisticsMeshOf(plugin, instance, mesh),
                                  &CPolyMesh::material_index, -1);
}
int32_t GetInstanceMeshMaterialID(int32_t plugin, int32_t instance, int32_t mesh) {
  return LoadFrom<CPolyMesh, int>(StatisticsMeshOf(plugin, instance, mesh),
                                  &CPolyMesh::sub_material_index, -1);
}
int32_t GetInstanceMeshNumofPolygon(int32_t plugin, int32_t instance, int32_t mesh) {
  const CPolyMesh* m = StatisticsMeshOf(plugin, instance, mesh);
  // 0 means either a mesh without triangles or no mesh at all.
  return m != nullptr ? static_cast<int32_t>(m->triangles.size()) : 0;
}
bool IsInstanceMeshAlphaBlending(int32_t plugin, int32_t instance, int32_t mesh) {
  return LoadFrom<CPolyMesh, bool>(StatisticsMeshOf(plugin, instance, mesh), &CPolyMesh::alpha,
                                   false);
}

void GetInstanceInfoText(int32_t plugin, int32_t instance, RefString text) {
  const CInstance* target = InstanceOf(plugin, instance);
  // Set is called on both paths, unlike in GetInstanceMeshName, which leaves the name untouched on
  // failure.
  text.Set(target != nullptr ? target->GetInfoText() : std::string());
}
void GetInstanceMaterialInfoText(int32_t plugin, int32_t instance, RefString text) {
  const CInstance* target = InstanceOf(plugin, instance);
  text.Set(target != nullptr ? target->GetMaterialInfoText() : std::string());
}

}  // namespace harroengine::script
