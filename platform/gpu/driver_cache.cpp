/*
 * Reaches the driver only through environment variables: a cache path is set once the folder
 * exists and is writable, otherwise a switch that turns the disk cache off.
 */
#include "platform/gpu/driver_cache.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files/host_files.h"

namespace platform::gpu {

void PrepareDriverShaderCache() {
  const char* own = std::getenv("MESA_SHADER_CACHE_DIR");
  if (own == nullptr || own[0] == '\0') own = std::getenv("MESA_GLSL_CACHE_DIR");
  const bool ownFolder = own != nullptr && own[0] != '\0';
  // A relative folder is the driver's to read against whatever folder is current.
  if (ownFolder && own[0] != '/') return;
  const std::string folder = ownFolder ? std::string(own) : HostCacheFolder();
  if (MakeHostFolders(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0) {
    const char* named = std::getenv("XDG_CACHE_HOME");
    // An absolute XDG_CACHE_HOME stays as it is; a relative one counts as unset and is
    // overwritten.
    if (!ownFolder && (named == nullptr || named[0] != '/'))
      ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    return;
  }
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
}

}  // namespace platform::gpu
