// The engine's shader compiler, in process: HLSL for vs_2_0, vs_3_0, ps_2_0 and ps_3_0
// into the container the graphics device creates shaders from
// (platform::CompileShader, then platform::WriteShaderContainer). The text handed in
// ends in one NUL that its length counts; it is dropped before parsing. The
// partial-precision flag (32) is taken and has no effect: GLSL gives no such hint.
//
// Results are kept in memory by (header, source, entry point, profile), so a variant
// asked for again, by any manager, is not compiled again; failures are kept too, with
// their text, since the same text fails the same way (not when the compiler was
// ended from outside while it worked). Successes are also kept in the
// user's shader cache (platform/shader_cache.h) under the compiler's version, so a
// later run compiles only what changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace harroengine {

class IShaderCompiler {
 public:
  // `text` of `length` bytes, its last byte the NUL. True with code of at least one
  // byte; false with the compiler's text in `errors` (possibly empty), and
  // `*mayPassLater` (when given) set when the same text need not fail again: the
  // compiler was ended from outside while it worked.
  virtual bool Compile(const char* text, int32_t length, const char* entryPoint,
                       const char* profile, uint32_t flags, std::vector<uint8_t>& code,
                       std::string& errors, bool* mayPassLater) = 0;
  bool Compile(const char* text, int32_t length, const char* entryPoint, const char* profile,
               uint32_t flags, std::vector<uint8_t>& code, std::string& errors) {
    return Compile(text, length, entryPoint, profile, flags, code, errors, nullptr);
  }

 protected:
  ~IShaderCompiler() = default;
};

// The process's compiler; null when there is none (a test can make it absent).
IShaderCompiler* GetShaderCompiler();

// Where a result's code came from: the compiler, or an earlier run's cache entry
// (which the device, not the compiler, has the last word on).
enum class CompiledCodeOrigin : uint8_t { kCompiler, kDiskCache };

// Compiles header + source (source ending in its NUL) through the cache. False with
// empty `errors` when the text is empty or there is no compiler.
bool CompileShaderSource(std::string_view header, std::string_view source, const char* entryPoint,
                         const char* profile, uint32_t flags, std::vector<uint8_t>& code,
                         std::string& errors, CompiledCodeOrigin* origin = nullptr);
// Forgets the result kept for these inputs, in memory and in the user's cache, so
// the next request compiles them: for cached code the device refused.
void ForgetCompiledShader(std::string_view header, std::string_view source, const char* entryPoint,
                          const char* profile, uint32_t flags);

// Compiler messages with each line mark "0:N:" (N counted from the top of the text
// the compiler was given, the header taken off) replaced by what `mark` makes of N,
// the colon after it kept; an empty answer keeps the mark as it was.
std::string RemarkMessageLines(std::string_view errors,
                               const std::function<std::string(uint64_t line)>& mark);

// The number of results held, and forgetting them (the compile benchmark, tests).
size_t ShaderCompileCacheSize();
void ClearShaderCompileCache();

#ifdef ZORNA_TEST_HOOKS
void SetShaderCompilerAbsentForTesting(bool absent);
// Compiles that reached the compiler (cache misses) since the start.
uint64_t ShaderCompilerCallsForTesting();
#endif

}  // namespace harroengine
