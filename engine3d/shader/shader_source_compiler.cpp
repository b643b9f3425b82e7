#include "engine3d/shader/shader_source_compiler.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

#include "platform/shader_cache.h"
#include "platform/shader_compiler.h"

namespace harroengine {
namespace {

class CPlatformShaderCompiler final : public IShaderCompiler {
 public:
  bool Compile(const char* text, int32_t length, const char* entryPoint, const char* profile,
               uint32_t /*flags*/, std::vector<uint8_t>& code, std::string& errors,
               bool* mayPassLater) override {
    code.clear();
    errors.clear();
    if (mayPassLater != nullptr) *mayPassLater = false;
    if (text == nullptr || length < 1) return false;
    // The NUL is the text's end, not part of what is parsed.
    std::string_view source(text, static_cast<size_t>(length));
    if (source.back() == '\0') source.remove_suffix(1);
    platform::ShaderCompileFailure failure = platform::ShaderCompileFailure::kSource;
    if (!platform::CompileShader(source, entryPoint, profile, code, &errors, &failure)) {
      code.clear();
      if (mayPassLater != nullptr)
        *mayPassLater = failure == platform::ShaderCompileFailure::kCompiler;
      return false;
    }
    return !code.empty();
  }
};

std::atomic<bool> g_compilerAbsent{false};
std::atomic<uint64_t> g_compilerCalls{0};

struct CompileResult {
  bool ok = false;
  std::vector<uint8_t> code;
  std::string errors;
  CompiledCodeOrigin origin = CompiledCodeOrigin::kCompiler;
};

// Sources are shared by most variants, so each is held once and keys point at it;
// only the short header differs between the keys of one source.
class CCompileCache {
 public:
  const CompileResult* Find(std::string_view header, std::string_view source,
                            std::string_view entry, std::string_view profile) {
    const auto text = sources_.find(source);
    if (text == sources_.end()) return nullptr;
    const auto found =
        results_.find(Key{std::string(header), &*text, std::string(entry), std::string(profile)});
    return found == results_.end() ? nullptr : &found->second;
  }

  void Add(std::string_view header, std::string_view source, std::string_view entry,
           std::string_view profile, CompileResult result) {
    // Far more than one game's variants; a runaway caller only costs recompiles. A
    // result may hold a megabyte of GLSL, so the bytes held are bounded too.
    const size_t bytes = header.size() + source.size() + result.code.size() + result.errors.size();
    if (results_.size() >= kLimit || bytes_ + bytes > kByteLimit) Clear();
    const auto [text, added] = sources_.emplace(source);
    bytes_ += bytes - (added ? 0 : source.size());
    results_.insert_or_assign(
        Key{std::string(header), &*text, std::string(entry), std::string(profile)},
        std::move(result));
  }

  void Remove(std::string_view header, std::string_view source, std::string_view entry,
              std::string_view profile) {
    const auto text = sources_.find(source);
    if (text != sources_.end())
      results_.erase(Key{std::string(header), &*text, std::string(entry), std::string(profile)});
  }

  size_t Size() const { return results_.size(); }
  void Clear() {
    results_.clear();
    sources_.clear();
    bytes_ = 0;
  }

 private:
  static constexpr size_t kLimit = 16384;
  static constexpr size_t kByteLimit = size_t{64} << 20;
  struct Key {
    std::string header;
    const std::string* source;  // into sources_
    std::string entry;
    std::string profile;
    bool operator<(const Key& other) const {
      return std::tie(header, source, entry, profile) <
             std::tie(other.header, other.source, other.entry, other.profile);
    }
  };
  std::set<std::string, std::less<>> sources_;
  std::map<Key, CompileResult> results_;
  size_t bytes_ = 0;
};

std::mutex g_cacheLock;

// Everything the compiled code depends on; the compile flags too, which change
// nothing today.
platform::ShaderCacheKey DiskKey(std::string_view version, std::string_view header,
                                 std::string_view source, std::string_view entry,
                                 std::string_view profile, uint32_t flags) {
  platform::ShaderCacheKey key("glsl");
  key.Add(version).Add(entry).Add(profile).Add(flags).Add(header).Add(source);
  return key;
}

// Code of the profile's stage that the device can read: anything else found in the
// cache is compiled again.
bool IsStageCode(const std::vector<uint8_t>& code, std::string_view profile) {
  platform::CompiledShader shader;
  const platform::ShaderStage stage =
      profile.substr(0, 2) == "vs" ? platform::ShaderStage::kVertex : platform::ShaderStage::kPixel;
  return platform::ReadShaderContainer(code.data(), code.size(), shader) && shader.stage == stage;
}

CCompileCache& Cache() {
  static CCompileCache cache;
  return cache;
}

}  // namespace

IShaderCompiler* GetShaderCompiler() {
  static CPlatformShaderCompiler compiler;
  return g_compilerAbsent ? nullptr : &compiler;
}

namespace {

// The compiler numbers lines from the top of the text it was given; the header made
// above the author's file is taken off, so that a message names the file's own line.
// Lines inside the header keep their numbers.
std::string CountedFromTheSource(std::string_view errors, std::string_view header) {
  const auto headerLines = static_cast<uint64_t>(std::count(header.begin(), header.end(), '\n'));
  if (headerLines == 0) return std::string(errors);
  return RemarkMessageLines(errors, [&](uint64_t line) {
    return line > headerLines ? "0:" + std::to_string(line - headerLines) : std::string();
  });
}

}  // namespace

std::string RemarkMessageLines(std::string_view errors,
                               const std::function<std::string(uint64_t line)>& mark) {
  std::string out;
  out.reserve(errors.size());
  size_t at = 0;
  while (at < errors.size()) {
    const size_t found = errors.find("0:", at);
    if (found == std::string_view::npos) break;
    size_t end = found + 2;
    uint64_t line = 0;
    while (end < errors.size() && end - found < 12 && errors[end] >= '0' && errors[end] <= '9')
      line = line * 10 + static_cast<uint64_t>(errors[end++] - '0');
    const bool numbered = end > found + 2 && end < errors.size() && errors[end] == ':' &&
                          (found == 0 || errors[found - 1] == ' ' || errors[found - 1] == '\n');
    out.append(errors.substr(at, found - at));
    const std::string marked = numbered ? mark(line) : std::string();
    if (!marked.empty()) {
      out += marked;
    } else {
      out.append(errors.substr(found, end - found));
    }
    at = end;
  }
  out.append(errors.substr(std::min(at, errors.size())));
  return out;
}

bool CompileShaderSource(std::string_view header, std::string_view source, const char* entryPoint,
                         const char* profile, uint32_t flags, std::vector<uint8_t>& code,
                         std::string& errors, CompiledCodeOrigin* origin) {
  code.clear();
  errors.clear();
  if (origin != nullptr) *origin = CompiledCodeOrigin::kCompiler;
  if (header.empty() && source.empty()) return false;
  if (header.size() + source.size() > size_t{INT32_MAX}) return false;
  IShaderCompiler* compiler = GetShaderCompiler();
  if (compiler == nullptr) return false;
  {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    if (const CompileResult* hit = Cache().Find(header, source, entryPoint, profile)) {
      code = hit->code;
      errors = hit->errors;
      if (origin != nullptr) *origin = hit->origin;
      return hit->ok;
    }
  }
  // An earlier run's result, else a compile whose result the next run finds.
  const std::string& version = platform::ShaderCompilerVersion();
  const platform::ShaderCacheKey diskKey =
      DiskKey(version, header, source, entryPoint, profile, flags);
  const platform::ShaderDiskCache disk(platform::UserShaderCacheFolder());
  CompileResult result;
  bool mayPassLater = false;
  if (version.empty() || !disk.Load(diskKey, result.code) || !IsStageCode(result.code, profile)) {
    std::string text;
    text.reserve(header.size() + source.size());
    text.append(header).append(source);
    ++g_compilerCalls;
    result.ok = compiler->Compile(text.data(), static_cast<int32_t>(text.size()), entryPoint,
                                  profile, flags, result.code, result.errors, &mayPassLater);
    result.errors = CountedFromTheSource(result.errors, header);
    result.ok = result.ok && !result.code.empty();
    if (!result.ok) result.code.clear();
    if (result.ok && !version.empty()) disk.Store(diskKey, result.code.data(), result.code.size());
  } else {
    result.ok = true;
    result.origin = CompiledCodeOrigin::kDiskCache;
  }
  code = result.code;
  errors = result.errors;
  if (origin != nullptr) *origin = result.origin;
  if (!result.ok && mayPassLater) return false;
  std::lock_guard<std::mutex> guard(g_cacheLock);
  const bool ok = result.ok;
  Cache().Add(header, source, entryPoint, profile, std::move(result));
  return ok;
}

void ForgetCompiledShader(std::string_view header, std::string_view source, const char* entryPoint,
                          const char* profile, uint32_t flags) {
  {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    Cache().Remove(header, source, entryPoint, profile);
  }
  const std::string& version = platform::ShaderCompilerVersion();
  if (!version.empty())
    platform::ShaderDiskCache(platform::UserShaderCacheFolder())
        .Remove(DiskKey(version, header, source, entryPoint, profile, flags));
}

size_t ShaderCompileCacheSize() {
  std::lock_guard<std::mutex> guard(g_cacheLock);
  return Cache().Size();
}

void ClearShaderCompileCache() {
  std::lock_guard<std::mutex> guard(g_cacheLock);
  Cache().Clear();
}

#ifdef ZORNA_TEST_HOOKS
void SetShaderCompilerAbsentForTesting(bool absent) {
  g_compilerAbsent = absent;
}

uint64_t ShaderCompilerCallsForTesting() {
  return g_compilerCalls;
}
#endif

}  // namespace harroengine
