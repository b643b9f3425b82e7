// How extension libraries and the 3D engine reach built-in engine objects by GUID.
#pragma once

#include "common/interface.h"
#include "common/main_system.h"

// Keep the declaration order: extension libraries call by slot.
class IComponentSupplier : public IInterface {
 public:
  // Borrowed; null while the registry lacks the main system.
  virtual IMainSystem* GetMainSystem() = 0;
  virtual void* QueryInterface(const common::GUID* guid) = 0;

 protected:
  ~IComponentSupplier() = default;
};
