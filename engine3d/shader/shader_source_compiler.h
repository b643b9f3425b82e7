// The engine's shader compiler: HLSL for vs_2_0, vs_3_0, ps_2_0 and ps_3_0 into the
// container the graphics device creates shaders from, compiled by the compiler's own
// program (platform::CompileShader). The text handed in ends in one NUL that its
// length counts; it is dropped before parsing. The partial-precision flag (32) is
// taken and has no effect: GLSL gives no such hint.
//
// Results are kept in memory by (header, source, entry point, profile), so a variant
// asked for again, by any manager, is not compiled again; failures are kept too, with
// their text, since the same text fails the same way. A failure of the compiler's (it
// hung, stayed stopped or was ended from outside while it worked) answers only for
// four times the wait it cost, up to a minute: then the text is compiled again, so
// that a sound shader builds in the end. Successes are also kept in the
// user's shader cache (platform/shader/shader_cache.h) under the compiler's version, so a
// later run compiles only what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harroengine {

class IShaderCompiler {
 public:
  // `text` of `length` bytes, its last byte the NUL; `fileStarts`, where each file
  // joined into it after its first begins (each is read as it was saved). True with
  // code of at least one byte; false with the compiler's text in `errors` (possibly
  // empty), and `*mayPassLater` (when given) set when the same text need not fail
  // again: the failure was the compiler's (platform::ShaderCompileFailure::kCompiler).
  virtual bool Compile(const char* text, int32_t length, std::span<const uint32_t> fileStarts,
                       const char* entryPoint, const char* profile, uint32_t flags,
                       std::vector<uint8_t>& code, std::string& errors, bool* mayPassLater) = 0;
  bool Compile(const char* text, int32_t length, const char* entryPoint, const char* profile,
               uint32_t flags, std::vector<uint8_t>& code, std::string& errors) {
    return Compile(text, length, {}, entryPoint, profile, flags, code, errors, nullptr);
  }

 protected:
  ~IShaderCompiler() = default;
};

// The process's compiler; null when there is none (a test can make it absent).
IShaderCompiler* GetShaderCompiler();

// Where a result's code came from: the compiler, or an earlier run's cache entry
// (which the device, not the compiler, has the last word on).
enum class CompiledCodeOrigin : uint8_t { kCompiler, kDiskCache };

// Compiles header + source (source ending in its NUL) through the cache: the header,
// a file joined in front of the main file (the first `joinedBytes` of `source`) and
// the main file are each read as they were saved. False with empty `errors` when the
// text is empty or there is no compiler; `*compilersFault` (when given) tells a
// failure of the compiler's (it hung, stayed stopped or was ended as it worked:
// `errors` says which) from one of the text.
bool CompileShaderSource(std::string_view header, std::string_view source, size_t joinedBytes,
                         const char* entryPoint, const char* profile, uint32_t flags,
                         std::vector<uint8_t>& code, std::string& errors,
                         CompiledCodeOrigin* origin = nullptr, bool* compilersFault = nullptr);
// Forgets the result kept for these inputs, in memory and in the user's cache, so
// the next request compiles them: for cached code the device refused.
void ForgetCompiledShader(std::string_view header, std::string_view source, size_t joinedBytes,
                          const char* entryPoint, const char* profile, uint32_t flags);

// Where a line of the text the compiler was given came from: a file and the line in
// it. No file: the main file, which the message around the compiler's names.
struct MessageSource {
  std::string file;
  uint64_t line = 0;
};

// Compiler messages with each line mark, "0:N:" and a message's leading "(N):" (N
// counted from the top of the text the compiler was given, the header taken off),
// made to name where `source` says line N came from: "FILE:L:" and "FILE(L):", for
// the main file "0:L:" and "(L):". A mark `source` has no answer for is kept.
std::string RemarkMessageLines(
    std::string_view errors,
    const std::function<std::optional<MessageSource>(uint64_t line)>& source);

// Compiler messages as a box shows them: one a line, empty lines left out, at most
// kShownCompilerMessages of them (then a line saying how many more there were), each
// cut to kShownCompilerMessageBytes with a mark; a source can make thousands of
// messages, or one of any length.
inline constexpr size_t kShownCompilerMessages = 20;
inline constexpr size_t kShownCompilerMessageBytes = 240;
std::string ShownCompilerMessages(std::string_view errors);

// The number of results held, and forgetting them (the compile benchmark, tests).
size_t ShaderCompileCacheSize();
void ClearShaderCompileCache();

#ifdef ZORNA_TEST_HOOKS
// Every compiled result held: the source it was compiled from (without the header,
// ending in its NUL) and its code.
void ForEachCompiledShaderForTesting(
    const std::function<void(std::string_view source, const std::vector<uint8_t>& code)>& visit);
void SetShaderCompilerAbsentForTesting(bool absent);
// Compiles that reached the compiler (cache misses) since the start.
uint64_t ShaderCompilerCallsForTesting();
#endif

}  // namespace harroengine
