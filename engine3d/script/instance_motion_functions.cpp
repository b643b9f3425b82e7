/*
 * Finds an instance by its plug-in and instance numbers and acts on its two motion timers, its
 * motions or its blending fields. The timer functions go through one of two store helpers, or
 * through TimerOf alone for reading, and pick the current or the next motion by the member pointer
 * they pass, so both sets of setters share the same bodies. Nothing is kept here between calls,
 * and an instance that isn't found gives false or zero without any change.
 */
#include "engine3d/script/instance_motion_functions.h"

#include "engine3d/script/instance_lookup.h"

namespace harroengine::script {

namespace {

using Timer = MotionTimer CInstance::*;

// Joins the lookup and the choice of timer in one place. The pointer leads into the instance
// itself, so it is good only while that instance lives; the callers here use it at once and don't
// keep it.
MotionTimer* TimerOf(int32_t plugin, int32_t instance, Timer timer) {
  CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr ? &(target->*timer) : nullptr;
}

// T is deduced from both the field and the value, so the two types must match exactly: a float
// passed for the integer state wouldn't compile.
template <class T>
bool StoreInTimer(int32_t plugin, int32_t instance, Timer timer, T MotionTimer::*field, T value) {
  MotionTimer* t = TimerOf(plugin, instance, timer);
  if (t == nullptr) return false;
  t->*field = value;
  return true;
}

// Looks the timer up once and writes both ends, so a range is stored whole or not at all. The two
// ends aren't compared: 30 and 10 are stored as 30 and 10.
bool StoreRange(int32_t plugin, int32_t instance, Timer timer, float MotionTimer::*first,
                float MotionTimer::*last, float begin, float end) {
  MotionTimer* t = TimerOf(plugin, instance, timer);
  if (t == nullptr) return false;
  t->*first = begin;
  t->*last = end;
  return true;
}

}  // namespace

// False covers both a missing instance and a load that LoadMotion reports as failed; the caller
// can't tell them apart.
bool LoadInstanceMotion(int32_t plugin, int32_t instance, std::string motion) {
  CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr && target->LoadMotion(motion);
}
// A state of 0 can be a stored value as well as the answer for a missing instance.
int32_t GetInstanceMotionState(int32_t plugin, int32_t instance) {
  const MotionTimer* t = TimerOf(plugin, instance, &CInstance::motionTimer);
  return t != nullptr ? t->state : 0;
}
float GetInstanceMotionFrame(int32_t plugin, int32_t instance) {
  const MotionTimer* t = TimerOf(plugin, instance, &CInstance::motionTimer);
  return t != nullptr ? t->frame : 0.0f;
}
bool SetInstanceMotionState(int32_t plugin, int32_t instance, int32_t state) {
  return StoreInTimer(plugin, instance, &CInstance::motionTimer, &MotionTimer::state, state);
}
bool SetInstanceMotionFrame(int32_t plugin, int32_t instance, float frame) {
  return StoreInTimer(plugin, instance, &CInstance::motionTimer, &MotionTimer::frame, frame);
}
bool SetInstanceMotionFrameRange(int32_t plugin, int32_t instance, float begin, float end) {
  return StoreRange(plugin, instance, &CInstance::motionTimer, &MotionTimer::begin,
                    &MotionTimer::end, begin, end);
}
bool SetInstanceMotionLoopFrameRange(int32_t plugin, int32_t instance, float begin, float end) {
  return StoreRange(plugin, instance, &CInstance::motionTimer, &MotionTimer::loop_begin,
                    &MotionTimer::loop_end, begin, end);
}

bool LoadInstanceNextMotion(int32_t plugin, int32_t instance, std::string motion) {
  CInstance* target = InstanceOf(plugin, instance);
  return target != nullptr && target->LoadNextMotion(motion);
}
bool SetInstanceNextMotionState(int32_t plugin, int32_t instance, int32_t state) {
  return StoreInTimer(plugin, instance, &CInstance::nextMotionTimer, &MotionTimer::state, state);
}
bool SetInstanceNextMotionFrame(int32_t plugin, int32_t instance, float frame) {
  return StoreInTimer(plugin, instance, &CInstance::nextMotionTimer, &MotionTimer::frame, frame);
}
bool SetInstanceNextMotionFrameRange(int32_t plugin, int32_t instance, float begin, float end) {
  return StoreRange(plugin, instance, &CInstance::nextMotionTimer, &MotionTimer::begin,
                    &MotionTimer::end, begin, end);
}
bool SetInstanceNextMotionLoopFrameRange(int32_t plugin, int32_t instance, float begin, float end) {
  return StoreRange(plugin, instance, &CInstance::nextMotionTimer, &MotionTimer::loop_begin,
                    &MotionTimer::loop_end, begin, end);
}

bool SetInstanceMotionBlendRate(int32_t plugin, int32_t instance, float rate) {
  return StoreInInstance(plugin, instance, &CInstance::blendRate, rate);
}
bool SetInstanceMotionBlend(int32_t plugin, int32_t instance, bool on) {
  return StoreInInstance(plugin, instance, &CInstance::motionBlend, on);
}
bool IsInstanceMotionBlend(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::motionBlend, false);
}
bool GetInstanceMotionBlendPutTime(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::blendPutTime, false);
}
bool SetInstanceMotionBlendPutTime(int32_t plugin, int32_t instance, bool on) {
  return StoreInInstance(plugin, instance, &CInstance::blendPutTime, on);
}

// SwapMotion's outcome isn't reported: true says only that the instance was found.
bool SwapInstanceMotion(int32_t plugin, int32_t instance) {
  CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  target->SwapMotion();
  return true;
}
bool FreeInstanceNextMotion(int32_t plugin, int32_t instance) {
  CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  target->FreeNextMotion();
  return true;
}

float GetInstanceFPS(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::fps, 0.0f);
}
bool SetInstanceFPS(int32_t plugin, int32_t instance, float fps) {
  return StoreInInstance(plugin, instance, &CInstance::fps, fps);
}

}  // namespace harroengine::script
