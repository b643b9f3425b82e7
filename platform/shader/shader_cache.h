// Compiled shaders kept between runs, one file an entry, in the user's cache folder
// ($XDG_CACHE_HOME/zornarun/shaders, ~/.cache when unset). An entry is found by a
// key built from everything that decides its bytes (the source, the defines, the
// compiler's or the driver's version) and holds that whole key, so a damaged entry,
// another key's entry under the same name or a file that is no entry at all is a
// miss: the caller compiles as without a cache and stores the result over it.
//
// A cache is never needed: a folder that is missing and cannot be made, read-only,
// or on a full disk only costs the compiles (one debug line says so, once per
// folder and process). Entries are written whole (temporary file, then rename) and
// the folder is held under a byte bound by removing the entries used longest ago;
// a hit marks its entry as used. Thread-safe; processes sharing a folder race only
// for which of two equal entries stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The user's shader cache folder, as the environment names it now.
std::string UserShaderCacheFolder();

// Identifies the shader compiler in use: the build of its program and of the
// SPIRV-Cross library it writes GLSL with. Empty when there is no compiler (nothing
// compiled then may be cached). Found once per process.
const std::string& ShaderCompilerVersion();

// A library's build id (or, built without one, its file's size, time and inode) as
// the loaded library carries it: loads the library. Empty when it cannot be loaded.
std::string LoadedLibraryIdentity(const char* fileName);

// The parts of a key, each kept whole with its length so that no two lists of parts
// give the same key.
class ShaderCacheKey {
 public:
  // `kind` names the sort of entry ("glsl", "program") and the file's extension:
  // lower-case letters only.
  explicit ShaderCacheKey(std::string_view kind);
  ShaderCacheKey& Add(std::string_view part);
  ShaderCacheKey& Add(uint64_t number);

  const std::string& Kind() const { return kind_; }
  const std::string& Bytes() const { return bytes_; }
  // 32 hexadecimal digits of the key, a dot and the kind.
  std::string FileName() const;

 private:
  std::string kind_;
  std::string bytes_;
};

struct ShaderCacheLimits {
  uint64_t maxBytes = 32u << 20;      // the folder's entries together
  uint64_t maxEntryBytes = 4u << 20;  // one entry file; a larger one is never read
};

class ShaderDiskCache {
 public:
  explicit ShaderDiskCache(std::string folder, ShaderCacheLimits limits = {});

  // The payload stored under exactly this key; false for a miss of any kind.
  bool Load(const ShaderCacheKey& key, std::vector<uint8_t>& payload) const;
  // Removes the entry stored under the key (a regular file only); false when there
  // was none.
  bool Remove(const ShaderCacheKey& key) const;
  // Writes the entry (making the folder first when needed) and keeps the folder
  // under its bound; false when it cannot be written or is over the entry limit.
  bool Store(const ShaderCacheKey& key, const void* payload, size_t size) const;

  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  ShaderCacheLimits limits_;
};

// The engine's way back from a stage's text to the source it was compiled from, for
// code that came from this cache and that the driver turns down after all: at a link,
// though a mark said the driver had compiled that text before. The engine forgets the
// entry and compiles the source again; `code` gets the new container. False when the
// text came from no entry the engine knows, or nothing is set.
using CachedShaderRecompiler = bool (*)(bool vertexStage, const std::string& glsl,
                                        std::vector<uint8_t>& code);
void SetCachedShaderRecompiler(CachedShaderRecompiler recompile);
bool RecompileCachedShader(bool vertexStage, const std::string& glsl, std::vector<uint8_t>& code);

#ifdef ZORNA_TEST_HOOKS
// Rewrites the payload of the entry file at `path` through `change` and stores it
// back whole and well-formed (sizes and checksum made anew): a forged entry that only
// its user can tell from a good one. False when the file is no entry.
bool RewriteShaderCacheEntryForTesting(const std::string& path,
                                       const std::function<void(std::vector<uint8_t>&)>& change);
#endif

}  // namespace platform
