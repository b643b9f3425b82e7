// The "HarroEngine" functions of an instance's motions: loading the motion and the
// next motion, their timers, blending, swapping and freeing, and the frame rate.
// Setters store what they are given, without range checks.
#pragma once

#include <cstdint>
#include <string>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

bool LoadInstanceMotion(int32_t plugin, int32_t instance, std::string motion);
int32_t GetInstanceMotionState(int32_t plugin, int32_t instance);
float GetInstanceMotionFrame(int32_t plugin, int32_t instance);
bool SetInstanceMotionState(int32_t plugin, int32_t instance, int32_t state);
bool SetInstanceMotionFrame(int32_t plugin, int32_t instance, float frame);
bool SetInstanceMotionFrameRange(int32_t plugin, int32_t instance, float begin, float end);
bool SetInstanceMotionLoopFrameRange(int32_t plugin, int32_t instance, float begin, float end);

// Always on a loader thread; a particle-effect instance ignores it.
bool LoadInstanceNextMotion(int32_t plugin, int32_t instance, std::string motion);
bool SetInstanceNextMotionState(int32_t plugin, int32_t instance, int32_t state);
bool SetInstanceNextMotionFrame(int32_t plugin, int32_t instance, float frame);
bool SetInstanceNextMotionFrameRange(int32_t plugin, int32_t instance, float begin, float end);
bool SetInstanceNextMotionLoopFrameRange(int32_t plugin, int32_t instance, float begin, float end);

bool SetInstanceMotionBlendRate(int32_t plugin, int32_t instance, float rate);
bool SetInstanceMotionBlend(int32_t plugin, int32_t instance, bool on);
bool IsInstanceMotionBlend(int32_t plugin, int32_t instance);
bool GetInstanceMotionBlendPutTime(int32_t plugin, int32_t instance);
// On: the next-motion timer advances with the motion timer.
bool SetInstanceMotionBlendPutTime(int32_t plugin, int32_t instance, bool on);
// The two timers and the two motions change places.
bool SwapInstanceMotion(int32_t plugin, int32_t instance);
// A running next-motion load goes on.
bool FreeInstanceNextMotion(int32_t plugin, int32_t instance);

float GetInstanceFPS(int32_t plugin, int32_t instance);
bool SetInstanceFPS(int32_t plugin, int32_t instance, float fps);

}  // namespace harroengine::script
