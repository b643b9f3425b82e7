// The component registry: where any component finds the main system. Below the
// rest of the shell, so the engines it builds (app/input) can look into it.
#pragma once

#include <map>

#include "common/interface.h"

namespace trov0 {

// Field by field, each unsigned; Data4 byte by byte.
struct GuidLess {
  bool operator()(const common::GUID& a, const common::GUID& b) const;
};

using ComponentMap = std::map<common::GUID, void*, GuidLess>;

// Null before the first build and after the tear-down.
extern ComponentMap* g_componentRegistry;

// Replaces any existing map by an empty one.
bool CreateComponentRegistry();
// Enters (or replaces) one pointer; false while no registry exists.
bool RegisterComponent(const common::GUID& guid, void* component);
// The registered pointer, or null (also while no registry exists).
void* FindComponent(const common::GUID& guid);

}  // namespace trov0
