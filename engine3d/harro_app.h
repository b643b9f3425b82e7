// The 3D engine as the shell builds it. A stand-in: models, motion, particles and
// the script library arrive with the 3D engine itself.
#pragma once

#include "common/component_supplier.h"

namespace harroengine {

class CApp {
 public:
  explicit CApp(IComponentSupplier* supplier) : supplier_(supplier) {}

  // Borrowed: the main system releases its reference just before the components
  // are destroyed, so the engine must not use it while being destroyed.
  IComponentSupplier* GetSupplier() const { return supplier_; }

 private:
  IComponentSupplier* supplier_;  // no reference held
};

// Destroys the previous engine (DestroyApp) and makes a new one that keeps the
// supplier without adding a reference.
bool CreateApp(IComponentSupplier* supplier);
void DestroyApp();
// Borrowed; null while none exists.
CApp* GetApp();

}  // namespace harroengine
