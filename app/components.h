// The component supplier (how extension libraries and the 3D engine reach built-in
// engine objects by GUID), plus the fixed build and tear-down of every component.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "app/registry/component_registry.h"
#include "common/component_supplier.h"
#include "common/interface.h"
#include "common/main_system.h"
#include "libs/dunlo_model_engine.h"
#include "sprite/sprite_engine.h"

namespace trov0 {

inline constexpr common::GUID kDrawD3DPluginManagerGuid = fenno::kDrawD3DPluginManagerGuid;
inline constexpr common::GUID kDunloModelEngineGuid = dunlo::kDunloModelEngineGuid;

// The deleting destructor follows the four slots (from CRefCounted).
class CComponentSupplier final : public common::CRefCounted<IComponentSupplier> {
 public:
  CComponentSupplier() = default;

  IMainSystem* GetMainSystem() override;
  void* QueryInterface(const common::GUID* guid) override;
};

// Destroys whatever exists, then builds the registry and every component in the
// fixed order; the first creator that fails ends the build with false (what was
// built stays until the next tear-down).
bool CreateAllComponents(void* moduleInstance, IMainSystem* mainSystem,
                         IComponentSupplier* supplier);
// Releases every built component in exactly the reverse order, then the registry.
void DestroyAllComponents();

// A member of the main system; its end tears every component down.
class CComponentManager {
 public:
  CComponentManager() = default;
  CComponentManager(const CComponentManager&) = delete;
  CComponentManager& operator=(const CComponentManager&) = delete;
  ~CComponentManager() { DestroyAllComponents(); }
};

// The creator names of the build, in build order (32 steps).
std::span<const char* const> ComponentCreationOrder();

#ifdef ZORNA_TEST_HOOKS

// One creator call or one release of a built component, as it happened.
struct ComponentCall {
  bool create = false;
  std::string creator;             // the step's creator name, also for its release
  const void* argument = nullptr;  // module instance or supplier, where the step takes one
};

// Test hooks. Every creator call and release since the last clear, in the order
// they ran.
const std::vector<ComponentCall>& RecordedComponentCalls();
void ClearRecordedComponentCalls();

// Makes the named step's creator answer false (null name: none).
void FailComponentStepForTesting(const char* creator);

#endif

}  // namespace trov0
