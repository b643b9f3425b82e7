// The draw plug-in contract: what a plug-in offers its manager, the manager's
// interface exchange, and the sprite-number service the sprite engine hands to
// every plug-in through it. Keep each declaration order: modules call by slot.
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "common/surface.h"

namespace drawplugin {

// The identifier a module's "CreateInterface" is called with.
inline constexpr common::GUID kDrawPluginGuid =
    common::MakeGuid("{21D5AB5C-B8BB-4CB3-A238-53BE3EC7684D}");
// Registered with an `IChangeNumToISurface*` and an `IChangeNumToISurface2*`
// (cast to void*) respectively; the same service may answer both.
inline constexpr common::GUID kChangeNumToISurfaceGuid =
    common::MakeGuid("{631954D8-253C-4CD6-88B2-3AAB75923B64}");
inline constexpr common::GUID kChangeNumToISurface2Guid =
    common::MakeGuid("{2398ED25-3BEC-4985-A8CA-DD8349754726}");
// The manager asked for by a host that keeps its plug-ins (no Release on unload)
// and by one that hands their references over (the sprite engine).
inline constexpr common::GUID kManagerKeepsPluginsGuid =
    common::MakeGuid("{3417CC4C-F2AA-470B-947E-D5C1DC6204D8}");
inline constexpr common::GUID kManagerReleasesPluginsGuid =
    common::MakeGuid("{AA3ACE45-1AE3-4ED6-A50C-458353403842}");

// A module's "CreateInterface": its plug-in for kDrawPluginGuid, else null.
using CreateInterfaceFunction = void* (*)(const common::GUID* guid);

}  // namespace drawplugin

class IDrawPlugin : public IInterface {
 public:
  // Another interface of the host; a GUID the plug-in does not use is ignored.
  virtual void SetInterface(const common::GUID* guid, void* object) = 0;

 protected:
  ~IDrawPlugin() = default;
};

class IDrawPluginManager : public IInterface {
 public:
  // Sets (or replaces) the GUID's entry, then hands it to every loaded plug-in.
  virtual void RegisterInterface(const common::GUID* guid, void* object) = 0;
  // The registered pointer or null; no reference added.
  virtual void* GetInterface(const common::GUID* guid) = 0;

 protected:
  ~IDrawPluginManager() = default;
};

// Sprite numbers to surfaces; answers are not counted for the caller, null when the
// number has no record or the record no surface.
class IChangeNumToISurface {
 public:
  // For writing: a shared surface is copied first.
  virtual ISurface* Change(int32_t sprite) = 0;

 protected:
  ~IChangeNumToISurface() = default;
};

class IChangeNumToISurface2 {
 public:
  virtual ISurface* Change(int32_t sprite) = 0;
  // As it is, for reading.
  virtual ISurface* ChangeForRead(int32_t sprite) = 0;

 protected:
  ~IChangeNumToISurface2() = default;
};
