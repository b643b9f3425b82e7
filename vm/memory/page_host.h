// What the page memory needs of the VM that owns it.
#pragma once

#include <cstdint>

namespace trov3vm {

class CScriptProgram;

class IPageHost {
 public:
  virtual const CScriptProgram& Program() const = 0;
  // Runs a struct constructor or destructor as a method on `structPage`, no arguments.
  virtual bool RunMethod(int32_t function, int32_t structPage) = 0;
  // Asked before each element page of an array is made, and every few elements of a
  // copy or a fill: true once the process is ending and the owner has stopped for it.
  // The array then stays as far as it was made or copied, as after a failed
  // allocation.
  virtual bool StopIfEnding() { return false; }
  // While held (holds nest), StopIfEnding answers false: work that must not be left
  // half done (a load's restore, once everything is checked) is finished, its cost
  // that of a copy of what it restores.
  virtual void HoldEndStops() {}
  virtual void ReleaseEndStops() {}

 protected:
  ~IPageHost() = default;
};

// Holds the host's end stops for its scope.
class EndStopsHeld {
 public:
  explicit EndStopsHeld(IPageHost& host) : host_(host) { host_.HoldEndStops(); }
  ~EndStopsHeld() { host_.ReleaseEndStops(); }
  EndStopsHeld(const EndStopsHeld&) = delete;
  EndStopsHeld& operator=(const EndStopsHeld&) = delete;

 private:
  IPageHost& host_;
};

}  // namespace trov3vm
