/*
 * Opens shared libraries on request and remembers each outcome by file name under one mutex, so a
 * repeated request is answered from the list without another dlopen. Nothing here closes a handle.
 * A symbol lookup through a null library gives null without a message, since the failed open has
 * already been reported.
 */
#include "platform/lazy_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/text.h"

namespace platform {
namespace {

struct Opened {
  std::string fileName;
  void* handle;  // null: it could not be opened, and is not tried again
};

// Held across dlopen as well, so two threads asking for the same file cannot both open and record
// it.
std::mutex g_lazy_lock;
std::vector<Opened> g_opened;

}  // namespace

OptionalLibrary* OpenOptionalLibrary(const char* fileName) {
  std::lock_guard<std::mutex> guard(g_lazy_lock);
  for (const Opened& o : g_opened)
    if (o.fileName == fileName) return static_cast<OptionalLibrary*>(o.handle);
  // Local: its symbols never stand in for another library's.
  void* handle = dlopen(fileName, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    DebugOutput(Utf8ToSjisLossy(std::string("optional library not loaded: ") + fileName + ": " +
                                (why != nullptr ? why : "")));
  }
  g_opened.push_back({fileName, handle});
  return static_cast<OptionalLibrary*>(handle);
}

void* FindOptionalSymbol(OptionalLibrary* library, const char* name) {
  if (library == nullptr) return nullptr;
  void* symbol = dlsym(static_cast<void*>(library), name);
  if (symbol == nullptr)
    DebugOutput(Utf8ToSjisLossy(std::string("optional library lacks ") + name));
  return symbol;
}

}  // namespace platform
