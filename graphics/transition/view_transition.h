// The software view-transition driver as its one client, the sprite engine, sees
// it: the previous view is drawn into one surface, the current view into the
// other, and Draw composes the target from both at a progress from 0.0 (previous)
// to 1.0 (current).
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "common/surface.h"

namespace viewtrans {

// Selects the software driver at the transition factory.
inline constexpr common::GUID kViewTransitionGuid =
    common::MakeGuid("{85BFAE84-B7D8-4E37-8827-577EDC6633A4}");

}  // namespace viewtrans

// ORDER: the slot order is the interface contract.
class IViewTransition : public IInterface {
 public:
  // Ends any transition, drops the old surfaces and makes both view surfaces
  // (colour only, width x height); false when a component or a surface is missing.
  virtual bool Init(int32_t width, int32_t height) = 0;
  // Starts the kind of the type (1..60); false while running or for no kind.
  virtual bool Begin(int32_t type) = 0;
  // False when idle, or when the kind refuses to let go (it then keeps running).
  virtual bool End() = 0;
  // Writes the target from the two views; false when idle.
  virtual bool Draw(ISurface* target, float progress) = 0;
  // Borrowed; null before Init.
  virtual ISurface* GetCurrentViewSurface() = 0;
  virtual ISurface* GetPreviousViewSurface() = 0;
  virtual bool IsRunning() = 0;

 protected:
  ~IViewTransition() = default;
};
