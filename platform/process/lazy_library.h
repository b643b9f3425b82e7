// Libraries that serve one feature (the desktop dialogs, HTTP, the shader
// compiler) are opened when the feature is first used, not by the loader at start:
// a game that never uses one neither waits for it nor needs it installed. Each
// user keeps its own short table of the functions it calls and fills it once
// through BindOptional; a missing library or function leaves the table unfilled
// and the feature fails with its own message.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Opaque; the dlopen handle.
struct OptionalLibrary;

// A library opened by name is looked for first in the folders of LD_LIBRARY_PATH, and
// the loader takes a relative entry ("." or an empty one, as a trailing ':' makes) from
// the current folder, which is the game's: a file of a game folder would load in place
// of the library. LD_LIBRARY_PATH's value (entries split at ':' and ';') with only its
// absolute entries that name a folder.
std::string AbsoluteLibrarySearchPath(std::string_view value);
// The loader reads LD_LIBRARY_PATH once, when the program starts. A program whose
// value has a relative entry starts itself again (same pid, arguments and
// environment, LD_LIBRARY_PATH kept to the entries above or removed) before it opens
// a library or leaves its first folder; when it cannot, it goes on as it is. `argv`
// is main's. The libraries the program is linked with were loaded before this, by
// that value: started from inside a game folder, a file there of such a name has run.
void RestartWithAbsoluteLibrarySearchPath(char** argv);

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
