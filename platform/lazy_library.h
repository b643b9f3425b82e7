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

// A user's table is a struct made from an X-macro list of X(name, result, parameters)
// rows: `struct Api { LIST(ZORNA_OPTIONAL_SLOT) };`.
#define ZORNA_OPTIONAL_SLOT(name, result, parameters) result(*name) parameters = nullptr;
#define ZORNA_OPTIONAL_BIND(name, result, parameters) \
  found = ::platform::BindOptional(library, api.name, #name) && found;
// The binder LoadOptionalApi takes, for the table made from LIST.
#define ZORNA_OPTIONAL_BINDER(LIST)                     \
  [](::platform::OptionalLibrary* library, auto& api) { \
    bool found = true;                                  \
    LIST(ZORNA_OPTIONAL_BIND)                           \
    return found;                                       \
  }

// The table filled from the library; null when the library or one of its functions is
// missing. Callers keep the answer in a function-local static: once per process.
template <typename Api, typename Bind>
const Api* LoadOptionalApi(const char* fileName, Bind bind) {
  static Api api;
  OptionalLibrary* library = OpenOptionalLibrary(fileName);
  return library != nullptr && bind(library, api) ? &api : nullptr;
}

}  // namespace platform
