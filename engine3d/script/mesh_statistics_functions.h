// The "HarroEngine" functions that read a loaded model's statistics: its counts, its
// meshes by position in the model's mesh list, its texture memory and its info
// texts. Without a model (or for a mesh outside the list, or an emptied mesh slot)
// each gives its failure answer.
#pragma once

#include <cstdint>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

int32_t GetInstanceNumofPolygon(int32_t plugin, int32_t instance);
// Positions of the model.
int32_t GetInstanceNumofVertex(int32_t plugin, int32_t instance);
// Vertex keys: each distinct position, normal and texture coordinates.
int32_t GetInstanceNumofNormal(int32_t plugin, int32_t instance);
int32_t GetInstanceNumofMesh(int32_t plugin, int32_t instance);
bool GetInstanceMeshName(int32_t plugin, int32_t instance, int32_t mesh, RefString name);
int32_t GetInstanceMeshMaterialIndex(int32_t plugin, int32_t instance, int32_t mesh);
// The mesh's sub-material index.
int32_t GetInstanceMeshMaterialID(int32_t plugin, int32_t instance, int32_t mesh);
int32_t GetInstanceMeshNumofPolygon(int32_t plugin, int32_t instance, int32_t mesh);
bool IsInstanceMeshAlphaBlending(int32_t plugin, int32_t instance, int32_t mesh);
int32_t GetInstanceTextureMemorySize(int32_t plugin, int32_t instance);
// Both texts are emptied on any failure rather than left as they were.
void GetInstanceInfoText(int32_t plugin, int32_t instance, RefString text);
void GetInstanceMaterialInfoText(int32_t plugin, int32_t instance, RefString text);

}  // namespace harroengine::script
