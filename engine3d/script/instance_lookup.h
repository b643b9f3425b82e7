// How a "HarroEngine" instance function finds its instance: the plug-in index, then
// the instance number inside that plug-in's slots. Either one bad (outside its list,
// an emptied slot) gives the function's failure answer and nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/scene/instance.h"
#include "engine3d/script/harro_function_body.h"
#include "engine3d/script/plugin_lookup.h"

namespace harroengine::script {

// Null for a bad plug-in index or instance number.
inline CInstance* InstanceOf(int32_t plugin, int32_t instance) {
  CScene* scene = SceneOf(plugin);
  return scene != nullptr ? GetInstance(scene->instances, instance) : nullptr;
}

// The entry of a list an index argument names, or null outside it.
template <class T>
T* EntryAt(std::vector<T>& list, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < list.size() ? &list[static_cast<size_t>(index)]
                                                                : nullptr;
}

// The entry `index` of one of the instance's lists (a field, or a callable that
// gives the list), or null for a bad plug-in, instance or index.
template <class List>
auto* InstanceEntry(int32_t plugin, int32_t instance, List list, int32_t index) {
  CInstance* target = InstanceOf(plugin, instance);
  using Entry = std::remove_reference_t<decltype(std::invoke(list, *target)[0])>;
  return target != nullptr ? EntryAt(std::invoke(list, *target), index)
                           : static_cast<Entry*>(nullptr);
}

// A field of an entry (an instance, a bone, a shape) written: true, or false when
// there is no entry.
template <class E, class T, class V>
bool StoreIn(E* entry, T E::*field, V value) {
  if (entry == nullptr) return false;
  entry->*field = static_cast<T>(value);
  return true;
}
// A field of an entry read, or `bad` when there is none.
template <class E, class T>
T LoadFrom(const E* entry, T E::*field, T bad) {
  return entry != nullptr ? entry->*field : bad;
}
// The same written into a reference: true, or false with nothing written.
template <class E, class T>
bool LoadInto(const E* entry, T E::*field, Ref<T> out) {
  if (entry == nullptr) return false;
  out.Set(entry->*field);
  return true;
}

template <class T, class V>
bool StoreInInstance(int32_t plugin, int32_t instance, T CInstance::*field, V value) {
  return StoreIn(InstanceOf(plugin, instance), field, value);
}
template <class T>
T LoadFromInstance(int32_t plugin, int32_t instance, T CInstance::*field, T bad) {
  return LoadFrom<CInstance>(InstanceOf(plugin, instance), field, bad);
}
template <class T>
bool LoadToRef(int32_t plugin, int32_t instance, T CInstance::*field, Ref<T> out) {
  return LoadInto<CInstance>(InstanceOf(plugin, instance), field, out);
}
// An entry of an instance list written: true, or false for a bad index.
template <class List, class V>
bool StoreEntry(int32_t plugin, int32_t instance, List list, int32_t index, V value) {
  auto* entry = InstanceEntry(plugin, instance, list, index);
  if (entry == nullptr) return false;
  *entry = value;
  return true;
}

// The three references written, or none of them.
inline void WriteVec3(const common::Vec3& v, RefFloat x, RefFloat y, RefFloat z) {
  x.Set(v.x);
  y.Set(v.y);
  z.Set(v.z);
}
template <class E>
bool StoreVec3In(E* entry, common::Vec3 E::*field, float x, float y, float z) {
  return StoreIn(entry, field, common::Vec3{x, y, z});
}
template <class E>
bool LoadVec3From(const E* entry, common::Vec3 E::*field, RefFloat x, RefFloat y, RefFloat z) {
  if (entry == nullptr) return false;
  WriteVec3(entry->*field, x, y, z);
  return true;
}
inline bool StoreVec3(int32_t plugin, int32_t instance, common::Vec3 CInstance::*field, float x,
                      float y, float z) {
  return StoreVec3In(InstanceOf(plugin, instance), field, x, y, z);
}
inline bool LoadVec3(int32_t plugin, int32_t instance, common::Vec3 CInstance::*field, RefFloat x,
                     RefFloat y, RefFloat z) {
  return LoadVec3From<CInstance>(InstanceOf(plugin, instance), field, x, y, z);
}

}  // namespace harroengine::script
