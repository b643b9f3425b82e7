/*
 * Stores and reads an instance's colours, reflection rates, draw flags and draw parameters for
 * scripts. Each call finds the instance afresh and touches one field, chosen by a member pointer,
 * so the small local helpers serve several fields with the same code. A failed lookup changes
 * nothing and gives false or 0. The values are stored as given, with no clamping or range check.
 */
#include "engine3d/script/instance_colour_functions.h"

#include "engine3d/script/instance_lookup.h"

namespace harroengine::script {

namespace {

// Replaces all four components at once, so the alpha the caller passes overwrites whatever alpha
// the colour had before.
bool StoreColor(int32_t plugin, int32_t instance, InstanceColor CInstance::*field, float r, float g,
                float b, float a) {
  return StoreInInstance(plugin, instance, field, InstanceColor{r, g, b, a});
}
// Alpha is left out of the answer. The references are written only once the instance is found, so
// a failed call leaves all three as they were.
bool LoadColor(int32_t plugin, int32_t instance, InstanceColor CInstance::*field, RefFloat r,
               RefFloat g, RefFloat b) {
  const CInstance* target = InstanceOf(plugin, instance);
  if (target == nullptr) return false;
  const InstanceColor& color = target->*field;
  r.Set(color.r);
  g.Set(color.g);
  b.Set(color.b);
  return true;
}

// The fallback is false, so a flag that is off and an instance that does not exist look the same
// to the script.
bool LoadFlag(int32_t plugin, int32_t instance, bool CInstance::*flag) {
  return LoadFromInstance(plugin, instance, flag, false);
}

}  // namespace

// The fixed alpha 1 belongs to this colour only; SetInstanceAlpha writes a separate field, so
// neither call disturbs the other.
bool SetInstanceDiffuse(int32_t plugin, int32_t instance, float r, float g, float b) {
  return StoreColor(plugin, instance, &CInstance::diffuse, r, g, b, 1.0f);
}
bool GetInstanceDiffuse(int32_t plugin, int32_t instance, RefFloat r, RefFloat g, RefFloat b) {
  return LoadColor(plugin, instance, &CInstance::diffuse, r, g, b);
}
bool SetInstanceAmbient(int32_t plugin, int32_t instance, float r, float g, float b) {
  return StoreColor(plugin, instance, &CInstance::ambient, r, g, b, 0.0f);
}
bool GetInstanceAmbient(int32_t plugin, int32_t instance, RefFloat r, RefFloat g, RefFloat b) {
  return LoadColor(plugin, instance, &CInstance::ambient, r, g, b);
}
bool SetInstanceGlobeDiffuse(int32_t plugin, int32_t instance, float r, float g, float b) {
  return StoreColor(plugin, instance, &CInstance::globeDiffuse, r, g, b, 1.0f);
}
// Specular is a single strength value here, not a colour, so it bypasses StoreColor.
bool SetInstanceSpecular(int32_t plugin, int32_t instance, float specular) {
  return StoreInInstance(plugin, instance, &CInstance::specular, specular);
}
bool SetInstanceAlpha(int32_t plugin, int32_t instance, float alpha) {
  return StoreInInstance(plugin, instance, &CInstance::alpha, alpha);
}
// Success and value travel separately, so an alpha of 0 can be told from a missing instance, which
// the reflect rate getters below cannot do.
bool GetInstanceAlpha(int32_t plugin, int32_t instance, RefFloat alpha) {
  return LoadToRef(plugin, instance, &CInstance::alpha, alpha);
}
// Near and far are independent fields and are not compared, so either may be set first.
bool SetInstanceAttenuationNear(int32_t plugin, int32_t instance, float value) {
  return StoreInInstance(plugin, instance, &CInstance::attenuationNear, value);
}
bool SetInstanceAttenuationFar(int32_t plugin, int32_t instance, float value) {
  return StoreInInstance(plugin, instance, &CInstance::attenuationFar, value);
}
bool SetInstanceSpecularReflectRate(int32_t plugin, int32_t instance, float rate) {
  return StoreInInstance(plugin, instance, &CInstance::specularReflectRate, rate);
}
bool SetInstanceFresnelReflectRate(int32_t plugin, int32_t instance, float rate) {
  return StoreInInstance(plugin, instance, &CInstance::fresnelReflectRate, rate);
}
float GetInstanceSpecularReflectRate(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::specularReflectRate, 0.0f);
}
float GetInstanceFresnelReflectRate(int32_t plugin, int32_t instance) {
  return LoadFromInstance(plugin, instance, &CInstance::fresnelReflectRate, 0.0f);
}

// Each of the four switches is its own field; turning drawing off leaves the shadow and bump flags
// as they were.
bool SetInstanceDraw(int32_t plugin, int32_t instance, bool on) {
  return StoreInInstance(plugin, instance, &CInstance::draw, on);
}
bool SetInstanceDrawShadow(int32_t plugin, int32_t instance, bool on) {
  return StoreInInstance(plugin, instance, &CInstance::drawShadow, on);
}
bool SetInstanceDrawMakeShadow(int32_t plugin, int32_t instance, bool on) {
  return StoreInInstance(plugin, instance, &CInstance::drawMakeShadow, on);
}
bool SetInstanceDrawBump(int32_t plugin, int32_t instance, bool on) {
  return StoreInInstance(plugin, instance, &CInstance::drawBump, on);
}
bool GetInstanceDraw(int32_t plugin, int32_t instance) {
  return LoadFlag(plugin, instance, &CInstance::draw);
}
bool GetInstanceDrawShadow(int32_t plugin, int32_t instance) {
  return LoadFlag(plugin, instance, &CInstance::drawShadow);
}
bool GetInstanceDrawMakeShadow(int32_t plugin, int32_t instance) {
  return LoadFlag(plugin, instance, &CInstance::drawMakeShadow);
}
bool GetInstanceDrawBump(int32_t plugin, int32_t instance) {
  return LoadFlag(plugin, instance, &CInstance::drawBump);
}

// The list is named by a member pointer, through which InstanceEntry reaches the instance's own
// list, so the write lands there. The list never grows: an index equal to its size gives false.
bool SetInstanceDrawParam(int32_t plugin, int32_t instance, int32_t index, int32_t value) {
  return StoreEntry(plugin, instance, &CInstance::drawParams, index, value);
}
bool GetInstanceDrawParam(int32_t plugin, int32_t instance, int32_t index, RefInt value) {
  // A pointer is fetched rather than a value because any integer may be a stored parameter,
  // leaving no number free to signal failure.
  const int32_t* entry = InstanceEntry(plugin, instance, &CInstance::drawParams, index);
  if (entry == nullptr) return false;
  value.Set(*entry);
  return true;
}

}  // namespace harroengine::script
