// Binding of the libraries a code image declares: each one is a built-in library
// (by exact name) or an extension module the shell has already loaded. Binding
// writes what CALLHLL needs into the program's records:
// - a built-in library: its dispatcher, and per function `boundNumber`, the
//   dispatcher number of the declared name, which CALLHLL passes to the dispatcher.
//   `boundAddress` is only a non-null marker (the function's name slot in the
//   library's list): a built-in function has no handler pointer of its own here;
// - an extension module: a null dispatcher and per function `boundAddress`, the
//   export of the declared name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libs/builtin_libraries.h"
#include "platform/process/native_library.h"
#include "vm/program/script_program.h"

namespace libs {

// The working record of one library's binding.
struct LibraryBinding {
  std::string name;
  const BuiltinLibrary* builtin = nullptr;
  platform::NativeModule* module = nullptr;
};

struct ResolvedFunction {
  void* address = nullptr;  // null: not found
  int32_t number = -1;      // the dispatcher number; -1 for an extension module
};

// True when the name is built in or names a loaded extension module.
bool BindLibraryModule(std::string_view name, LibraryBinding& binding);
ResolvedFunction ResolveLibraryFunction(std::string_view functionName,
                                        const LibraryBinding& binding);
trov3vm::HLLDispatchFunction GetLibraryDispatcher(const LibraryBinding& binding);

class CLibraryBinder : public trov3vm::ILibraryBinder {
 public:
  // Tries every library and every function, in declaration order; any failure shows
  // one message listing them all and answers false.
  bool BindLibraries(trov3vm::CScriptProgram& program) override;
};

}  // namespace libs
