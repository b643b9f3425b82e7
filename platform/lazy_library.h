// Libraries that serve one feature (the desktop dialogs, HTTP, the shader
// compiler) are opened when the feature is first used, not by the loader at start:
// a game that never uses one neither waits for it nor needs it installed. Each
// user keeps its own short table of the functions it calls and fills it once
// through BindOptional; a missing library or function leaves the table unfilled
// and the feature fails with its own message.
#pragma once

namespace platform {

// Opaque; the dlopen handle.
struct OptionalLibrary;

// The library by its file name ("libcurl.so.4"), opened on the first call and kept
// for the process; null when it cannot be opened, with the loader's reason in the
// debug output the first time. Thread-safe.
OptionalLibrary* OpenOptionalLibrary(const char* fileName);

// A function of the library or of the libraries it depends on; null when none has it
// (the debug output names it).
void* FindOptionalSymbol(OptionalLibrary* library, const char* name);

template <typename Function>
bool BindOptional(OptionalLibrary* library, Function*& slot, const char* name) {
  slot = reinterpret_cast<Function*>(FindOptionalSymbol(library, name));
  return slot != nullptr;
}

}  // namespace platform
