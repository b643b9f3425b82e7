#include "app/registry/component_registry.h"

namespace trov0 {

ComponentMap* g_componentRegistry = nullptr;

bool GuidLess::operator()(const common::GUID& a, const common::GUID& b) const {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
  }
  return false;
}

bool CreateComponentRegistry() {
  delete g_componentRegistry;
  g_componentRegistry = new ComponentMap();
  return true;
}

bool RegisterComponent(const common::GUID& guid, void* component) {
  if (g_componentRegistry == nullptr) return false;
  (*g_componentRegistry)[guid] = component;
  return true;
}

void* FindComponent(const common::GUID& guid) {
  if (g_componentRegistry == nullptr) return nullptr;
  const auto it = g_componentRegistry->find(guid);
  return it == g_componentRegistry->end() ? nullptr : it->second;
}

}  // namespace trov0
