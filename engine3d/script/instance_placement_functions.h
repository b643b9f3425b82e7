// The "HarroEngine" functions that make, load, type and release scene instances and
// place them in the world.
#pragma once

#include <cstdint>
#include <string>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

// The new instance's number: the lowest free slot, else a new one; -1 on failure.
int32_t CreateInstance(int32_t plugin);
// A bad or empty instance slot is released already: true.
bool ReleaseInstance(int32_t plugin, int32_t instance);
bool LoadInstance(int32_t plugin, int32_t instance, std::string name);
// Light-parameter instances only; the file is named relative to the game folder.
bool SaveInstance(int32_t plugin, int32_t instance, std::string file);
bool IsExistInstanceData(int32_t plugin, int32_t instance, std::string name);
bool GetInstanceName(int32_t plugin, int32_t instance, RefString name);
// Another type drops what was loaded; the placement stays.
bool SetInstanceType(int32_t plugin, int32_t instance, int32_t type);

bool SetInstancePos(int32_t plugin, int32_t instance, float x, float y, float z);
bool GetInstancePos(int32_t plugin, int32_t instance, RefFloat x, RefFloat y, RefFloat z);
bool SetInstanceVector(int32_t plugin, int32_t instance, float x, float y, float z);
bool SetInstanceAngle(int32_t plugin, int32_t instance, float heading);
bool SetInstanceAngleP(int32_t plugin, int32_t instance, float pitch);
bool SetInstanceAngleB(int32_t plugin, int32_t instance, float bank);
bool GetInstanceAngle(int32_t plugin, int32_t instance, RefFloat heading);
bool GetInstanceAngleP(int32_t plugin, int32_t instance, RefFloat pitch);
bool GetInstanceAngleB(int32_t plugin, int32_t instance, RefFloat bank);
// A failure answers the scale of a new instance, 1.0.
float GetInstanceScaleX(int32_t plugin, int32_t instance);
float GetInstanceScaleY(int32_t plugin, int32_t instance);
float GetInstanceScaleZ(int32_t plugin, int32_t instance);
bool SetInstanceScaleX(int32_t plugin, int32_t instance, float scale);
bool SetInstanceScaleY(int32_t plugin, int32_t instance, float scale);
bool SetInstanceScaleZ(int32_t plugin, int32_t instance, float scale);
bool SetInstanceZBias(int32_t plugin, int32_t instance, float bias);
float GetInstanceZBias(int32_t plugin, int32_t instance);
// The four corners of a billboard, 0 to 3.
bool SetInstanceVertexPos(int32_t plugin, int32_t instance, int32_t vertex, float x, float y,
                          float z);

}  // namespace harroengine::script
