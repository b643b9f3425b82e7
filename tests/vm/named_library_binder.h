// Binds one built-in library by its functions' names, as the shell's binder does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "vm/program/hll.h"
#include "vm/program/script_program.h"

namespace vmtest {

// Only the library `name`: each declared function is bound to its place in `names`
// and the library to `dispatcher`; any other library or function fails the bind.
class NamedLibraryBinder final : public trov3vm::ILibraryBinder {
 public:
  NamedLibraryBinder(std::string name, std::span<const char* const> names,
                     trov3vm::HLLDispatchFunction dispatcher)
      : name_(std::move(name)), names_(names), dispatcher_(dispatcher) {}

  bool BindLibraries(trov3vm::CScriptProgram& program) override {
    for (trov3vm::LibraryRecord& library : program.libraries) {
      if (library.name != name_) return false;
      for (trov3vm::LibraryFunctionRecord& function : library.functions) {
        const auto at = std::find_if(names_.begin(), names_.end(),
                                     [&](const char* n) { return function.name == n; });
        if (at == names_.end()) return false;
        function.boundAddress = const_cast<const char**>(&*at);
        function.boundNumber = static_cast<int32_t>(at - names_.begin());
      }
      library.dispatcher = dispatcher_;
    }
    return true;
  }

 private:
  std::string name_;
  std::span<const char* const> names_;
  trov3vm::HLLDispatchFunction dispatcher_;
};

}  // namespace vmtest
