// The "HarroEngine" functions of a view's loading state, debug info mode, light
// parameters, threaded loading, model cache, suspension and instance count.
#pragma once

#include <cstdint>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

// Whether an instance or an instance view still waits for a loader thread, or the
// renderer's views are not yet those of the instances.
bool IsLoading(int32_t plugin);
int32_t GetDebugInfoMode(int32_t plugin);
bool SetDebugInfoMode(int32_t plugin, int32_t mode);

bool ResetLightParam(int32_t plugin);
// Indices inside the scene's list and finite values only; a refused value changes
// nothing.
bool SetLightParam(int32_t plugin, int32_t index, float value);
float GetLightParam(int32_t plugin, int32_t index);

bool SetThreadLoadingMode(int32_t plugin, bool on);
bool IsThreadLoadingMode(int32_t plugin);
// The poly-data cache lets go of every model; instances keep theirs.
bool ClearCache(int32_t plugin);
bool Suspend(int32_t plugin);
bool IsSuspend(int32_t plugin);
bool Resume(int32_t plugin);
// The array becomes 256 counts; every rendered pixel adds one to the count of its
// blue, its green and its red level.
bool GetHistogram(int32_t plugin, IVMArray* counts);
// Slots, emptied ones included.
int32_t GetNumofInstance(int32_t plugin);

}  // namespace harroengine::script
