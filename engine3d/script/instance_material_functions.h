// The "HarroEngine" functions of an instance's model materials, its point list, its
// column and its target list.
#pragma once

#include <cstdint>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

// 0 without a loaded model.
int32_t GetInstanceNumofMaterial(int32_t plugin, int32_t instance);
// By position in the model's material table.
bool GetInstanceMaterialName(int32_t plugin, int32_t instance, int32_t material, RefString name);
// Points 0 to 15; reading another point gives the origin and still true.
bool SetInstancePointPos(int32_t plugin, int32_t instance, int32_t point, float x, float y,
                         float z);
bool GetInstancePointPos(int32_t plugin, int32_t instance, int32_t point, RefFloat x, RefFloat y,
                         RefFloat z);

bool GetInstanceColumnPos(int32_t plugin, int32_t instance, RefFloat x, RefFloat y, RefFloat z);
float GetInstanceColumnHeight(int32_t plugin, int32_t instance);
float GetInstanceColumnRadius(int32_t plugin, int32_t instance);
float GetInstanceColumnAngle(int32_t plugin, int32_t instance);
float GetInstanceColumnAngleP(int32_t plugin, int32_t instance);
float GetInstanceColumnAngleB(int32_t plugin, int32_t instance);
bool SetInstanceColumnPos(int32_t plugin, int32_t instance, float x, float y, float z);
bool SetInstanceColumnHeight(int32_t plugin, int32_t instance, float height);
bool SetInstanceColumnRadius(int32_t plugin, int32_t instance, float radius);
bool SetInstanceColumnAngle(int32_t plugin, int32_t instance, float heading);
bool SetInstanceColumnAngleP(int32_t plugin, int32_t instance, float pitch);
bool SetInstanceColumnAngleB(int32_t plugin, int32_t instance, float bank);
bool GetInstanceDrawColumn(int32_t plugin, int32_t instance);
bool SetInstanceDrawColumn(int32_t plugin, int32_t instance, bool on);

// Targets 0 to 15 hold instance numbers of the same view; -1 is unset.
bool SetInstanceTarget(int32_t plugin, int32_t instance, int32_t target, int32_t value);
int32_t GetInstanceTarget(int32_t plugin, int32_t instance, int32_t target);

}  // namespace harroengine::script
