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

 protected:
  ~IPageHost() = default;
};

}  // namespace trov3vm
