// The Direct3D engine as the shell sees it: made by the first request for it,
// shared by reference, told the window and the Direct3D options.
#pragma once

#include "app/common/interface.h"
#include "app/common/main_system.h"
#include "app/common/window_interfaces.h"

// The device, its resources and the draw plug-ins arrive with the device back end;
// until then the engine holds only its window and options.
class IGraphEngine : public IInterface {
 protected:
  ~IGraphEngine() = default;
};

namespace graphengine {

class CGraphEngine final : public common::CRefCounted<IGraphEngine> {
 public:
  CGraphEngine() = default;

  void SetWindow(common::WindowHandle window) { window_ = window; }
  common::WindowHandle GetWindow() const { return window_; }
  // Borrowed; the main surface that owns the options outlives the engine's use.
  void SetDXOption(IDXOption* option) { dxOption_ = option; }
  IDXOption* GetDXOption() const { return dxOption_; }

  // Every registered plug-in releases its Direct3D resources; the list empties.
  void ReleaseDXPlugins();
  // Drops the Direct3D interface itself; a later request makes it again.
  void ReleaseDirect3D();

 private:
  ~CGraphEngine() override = default;

  common::WindowHandle window_ = nullptr;
  IDXOption* dxOption_ = nullptr;
};

}  // namespace graphengine
