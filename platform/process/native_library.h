// Extension libraries. What was an extension DLL is a native `.so` with the same
// export names; the shell loads each one named by the start-up file, and binding
// later finds it by name among the loaded ones only, never on a search path.
#pragma once

#include <string_view>

namespace platform {

// Opaque; the dlopen handle.
struct NativeModule;

// Loads the module at a host path (UTF-8) with every symbol resolved now and kept
// local to it, and records it under its file name without a ".so"/".dll" ending.
// Null on failure (the reason goes to the debug output).
NativeModule* LoadNativeModule(std::string_view hostPath);

// A loaded module by name (Shift-JIS, as a code image declares it): the name may
// end in ".dll", ".so" or nothing, and ASCII letters match in either case, as module
// names did. The first module loaded under that name; null when none.
NativeModule* FindNativeModule(std::string_view name);

// The address of an export (Shift-JIS name) defined in the module itself, not one of
// the libraries it depends on; null when it has none.
void* FindNativeSymbol(NativeModule* module, std::string_view name);

// Drops one load of the module (and its record).
void UnloadNativeModule(NativeModule* module);

}  // namespace platform
