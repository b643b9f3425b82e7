#include "engine3d/shader/shader_source_compiler.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "platform/clock.h"
#include "platform/shader/shader_cache.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_preprocessor.h"
#include "platform/sjis.h"

namespace harroengine {
namespace {

class CPlatformShaderCompiler final : public IShaderCompiler {
 public:
  bool Compile(const char* text, int32_t length, std::span<const uint32_t> fileStarts,
               const char* entryPoint, const char* profile, uint32_t /*flags*/,
               std::vector<uint8_t>& code, std::string& errors, bool* mayPassLater) override {
    code.clear();
    errors.clear();
    if (mayPassLater != nullptr) *mayPassLater = false;
    if (text == nullptr || length < 1) return false;
    // The NUL is the text's end, not part of what is parsed.
    std::string_view source(text, static_cast<size_t>(length));
    if (source.back() == '\0') source.remove_suffix(1);
    platform::ShaderCompileFailure failure = platform::ShaderCompileFailure::kSource;
    if (!platform::CompileShader(source, fileStarts, entryPoint, profile, code, &errors,
                                 &failure)) {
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
  uint32_t flags = 0;
  // A failure of the compiler's, not of the text: it answers until then, and the text
  // is compiled again after it.
  uint64_t heldUntilMs = 0;
};

// A compiler that keeps failing slowly (a hang until its limit) holds the game up for
// each try: its failure answers for four times the wait it cost, up to a minute, so
// such tries take at most a fifth of the game's time.
uint64_t HoldFor(uint64_t waitedMs) {
  return std::min<uint64_t>(waitedMs * 4, 60000);
}

// What a result was compiled from.
struct CompileInputs {
  std::string header;
  std::string source;
  size_t joinedBytes = 0;
  std::string entry;
  std::string profile;
  uint32_t flags = 0;
};

// Sources are shared by most variants, so each is held once and keys point at it;
// only the short header differs between the keys of one source.
class CCompileCache {
 public:
  const CompileResult* Find(std::string_view header, std::string_view source, size_t joinedBytes,
                            std::string_view entry, std::string_view profile) {
    const auto text = sources_.find(source);
    if (text == sources_.end()) return nullptr;
    const auto found = results_.find(
        Key{std::string(header), &*text, joinedBytes, std::string(entry), std::string(profile)});
    return found == results_.end() ? nullptr : &found->second;
  }

  void Add(std::string_view header, std::string_view source, size_t joinedBytes,
           std::string_view entry, std::string_view profile, CompileResult result) {
    // Far more than one game's variants; a runaway caller only costs recompiles. A
    // result may hold a megabyte of GLSL, so the bytes held are bounded too.
    const size_t bytes = header.size() + source.size() + result.code.size() + result.errors.size();
    if (results_.size() >= kLimit || bytes_ + bytes > kByteLimit) Clear();
    const auto [text, added] = sources_.emplace(source);
    bytes_ += bytes - (added ? 0 : source.size());
    results_.insert_or_assign(
        Key{std::string(header), &*text, joinedBytes, std::string(entry), std::string(profile)},
        std::move(result));
  }

  void Remove(std::string_view header, std::string_view source, size_t joinedBytes,
              std::string_view entry, std::string_view profile) {
    const auto text = sources_.find(source);
    if (text != sources_.end())
      results_.erase(
          Key{std::string(header), &*text, joinedBytes, std::string(entry), std::string(profile)});
  }

  // The inputs of a result taken from the user's cache whose code holds `glsl` as the
  // text of that stage.
  std::optional<CompileInputs> FindCached(bool vertex, const std::string& glsl) const {
    for (const auto& [key, result] : results_) {
      if (!result.ok || result.origin != CompiledCodeOrigin::kDiskCache) continue;
      platform::CompiledShader shader;
      if (platform::ReadShaderContainer(result.code.data(), result.code.size(), shader) &&
          (shader.stage == platform::ShaderStage::kVertex) == vertex && shader.glsl == glsl)
        return CompileInputs{key.header, *key.source, key.joinedBytes,
                             key.entry,  key.profile, result.flags};
    }
    return std::nullopt;
  }

  size_t Size() const { return results_.size(); }
  template <class Visit>
  void ForEachCompiled(const Visit& visit) const {
    for (const auto& [key, result] : results_) {
      if (result.ok) visit(std::string_view(*key.source), result.code);
    }
  }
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
    size_t joinedBytes;
    std::string entry;
    std::string profile;
    bool operator<(const Key& other) const {
      return std::tie(header, source, joinedBytes, entry, profile) <
             std::tie(other.header, other.source, other.joinedBytes, other.entry, other.profile);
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
                                 std::string_view source, size_t joinedBytes,
                                 std::string_view entry, std::string_view profile, uint32_t flags) {
  platform::ShaderCacheKey key("glsl");
  key.Add(version).Add(entry).Add(profile).Add(flags).Add(header).Add(source).Add(
      static_cast<uint64_t>(joinedBytes));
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

// Texts the device turned down and the code compiled again for them, so that every
// shader made from such a text (another view's) gets the new code (under g_cacheLock).
struct ReplacedTexts {
  std::map<std::pair<bool, std::string>, std::vector<uint8_t>> code;
  size_t bytes = 0;
};

ReplacedTexts& Replaced() {
  static ReplacedTexts replaced;
  return replaced;
}

// Code from the user's cache that the device turned down at a link, though the driver
// had said it compiled the text before: the entry goes, memory and disk, and the
// source is compiled again, once.
bool RecompileRefusedCode(bool vertex, const std::string& glsl, std::vector<uint8_t>& code) {
  std::optional<CompileInputs> inputs;
  {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    const auto done = Replaced().code.find({vertex, glsl});
    if (done != Replaced().code.end()) {
      code = done->second;
      return true;
    }
    inputs = Cache().FindCached(vertex, glsl);
    if (!inputs) return false;
  }
  ForgetCompiledShader(inputs->header, inputs->source, inputs->joinedBytes, inputs->entry.c_str(),
                       inputs->profile.c_str(), inputs->flags);
  std::string errors;
  if (!CompileShaderSource(inputs->header, inputs->source, inputs->joinedBytes,
                           inputs->entry.c_str(), inputs->profile.c_str(), inputs->flags, code,
                           errors))
    return false;
  std::lock_guard<std::mutex> guard(g_cacheLock);
  // A handful in a run; past the bound a later shader of a forgotten text only fails
  // its draw, as it would have without this.
  const size_t bytes = glsl.size() + code.size();
  if (Replaced().bytes + bytes > (size_t{16} << 20)) Replaced() = {};
  Replaced().code.emplace(std::pair{vertex, glsl}, code);
  Replaced().bytes += bytes;
  return true;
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
  const uint64_t headerLines = platform::CountLines(header);
  if (headerLines == 0) return std::string(errors);
  return RemarkMessageLines(errors, [&](uint64_t line) -> std::optional<MessageSource> {
    if (line <= headerLines) return std::nullopt;
    return MessageSource{{}, line - headerLines};
  });
}

}  // namespace

std::string RemarkMessageLines(
    std::string_view errors,
    const std::function<std::optional<MessageSource>(uint64_t line)>& source) {
  std::string out;
  out.reserve(errors.size());
  size_t copied = 0;
  for (size_t at = 0; at < errors.size(); ++at) {
    const bool messageStart = at == 0 || errors[at - 1] == '\n';
    // "ERROR: 0:12: ..." and glslang's "(12): error at column 3, ...".
    const bool colon =
        (messageStart || errors[at - 1] == ' ') && errors.substr(at, 2) == std::string_view("0:");
    const bool parenthesis = messageStart && errors[at] == '(';
    if (!colon && !parenthesis) continue;
    const size_t digits = at + (colon ? 2 : 1);
    size_t end = digits;
    uint64_t line = 0;
    while (end < errors.size() && end - digits < 12 && errors[end] >= '0' && errors[end] <= '9')
      line = line * 10 + static_cast<uint64_t>(errors[end++] - '0');
    const std::string_view close = colon ? ":" : "):";
    if (end == digits || errors.substr(end, close.size()) != close) continue;
    const std::optional<MessageSource> from = source(line);
    if (!from) continue;
    out.append(errors.substr(copied, at - copied));
    if (colon) {
      out.append(from->file.empty() ? "0" : from->file).append(":");
    } else {
      out.append(from->file).append("(");
    }
    out.append(std::to_string(from->line));
    if (parenthesis) out.append(")");
    // The colon that follows the mark is copied with the rest.
    copied = end + (parenthesis ? 1 : 0);
    at = copied;
  }
  out.append(errors.substr(std::min(copied, errors.size())));
  return out;
}

std::string ShownCompilerMessages(std::string_view errors) {
  std::string shown;
  size_t count = 0;
  int32_t more = 0;
  for (size_t at = 0; at < errors.size();) {
    size_t end = errors.find('\n', at);
    if (end == std::string_view::npos) end = errors.size();
    std::string_view line = errors.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (count == kShownCompilerMessages) {
      ++more;
      continue;
    }
    ++count;
    if (!shown.empty()) shown += '\n';
    if (line.size() <= kShownCompilerMessageBytes) {
      shown += line;
      continue;
    }
    // Cut between characters: a Shift-JIS pair stays whole.
    size_t cut = 0;
    while (cut < line.size()) {
      const size_t next =
          cut + (platform::sjis::IsLeadByte(static_cast<unsigned char>(line[cut])) ? 2 : 1);
      if (next > kShownCompilerMessageBytes) break;
      cut = next;
    }
    shown.append(line.substr(0, cut)).append(messages::engine3d::kShaderMessageCut);
  }
  if (more > 0) shown += '\n' + common::FormatString(messages::engine3d::kShaderMessagesMore, more);
  return shown;
}

bool CompileShaderSource(std::string_view header, std::string_view source, size_t joinedBytes,
                         const char* entryPoint, const char* profile, uint32_t flags,
                         std::vector<uint8_t>& code, std::string& errors,
                         CompiledCodeOrigin* origin, bool* compilersFault) {
  code.clear();
  errors.clear();
  if (origin != nullptr) *origin = CompiledCodeOrigin::kCompiler;
  if (compilersFault != nullptr) *compilersFault = false;
  if (header.empty() && source.empty()) return false;
  if (header.size() + source.size() > size_t{INT32_MAX}) return false;
  IShaderCompiler* compiler = GetShaderCompiler();
  if (compiler == nullptr) return false;
  {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    if (const CompileResult* hit = Cache().Find(header, source, joinedBytes, entryPoint, profile);
        hit != nullptr && (hit->heldUntilMs == 0 || platform::NowMs() < hit->heldUntilMs)) {
      code = hit->code;
      errors = hit->errors;
      if (origin != nullptr) *origin = hit->origin;
      if (compilersFault != nullptr) *compilersFault = hit->heldUntilMs != 0;
      return hit->ok;
    }
  }
  // An earlier run's result, else a compile whose result the next run finds.
  const std::string& version = platform::ShaderCompilerVersion();
  const platform::ShaderCacheKey diskKey =
      DiskKey(version, header, source, joinedBytes, entryPoint, profile, flags);
  const platform::ShaderDiskCache disk(platform::UserShaderCacheFolder());
  CompileResult result;
  bool mayPassLater = false;
  if (version.empty() || !disk.Load(diskKey, result.code) || !IsStageCode(result.code, profile)) {
    std::string text;
    text.reserve(header.size() + source.size());
    text.append(header).append(source);
    // The header, the joined file and the main file: each read as it was saved.
    std::vector<uint32_t> starts;
    for (const size_t start : {header.size(), header.size() + std::min(joinedBytes, source.size())})
      if (start > 0 && (starts.empty() || start > starts.back()))
        starts.push_back(static_cast<uint32_t>(start));
    ++g_compilerCalls;
    const uint64_t began = platform::NowMs();
    result.ok =
        compiler->Compile(text.data(), static_cast<int32_t>(text.size()), starts, entryPoint,
                          profile, flags, result.code, result.errors, &mayPassLater);
    if (!result.ok && mayPassLater) {
      const uint64_t now = platform::NowMs();
      result.heldUntilMs = now + std::max<uint64_t>(HoldFor(now - began), 1);
    }
    result.errors = CountedFromTheSource(result.errors, header);
    result.ok = result.ok && !result.code.empty();
    if (!result.ok) result.code.clear();
    if (result.ok && !version.empty()) disk.Store(diskKey, result.code.data(), result.code.size());
  } else {
    result.ok = true;
    result.origin = CompiledCodeOrigin::kDiskCache;
    // The device may still turn such code down at a link: it asks for it again here.
    static std::once_flag registered;
    std::call_once(registered, [] { platform::SetCachedShaderRecompiler(&RecompileRefusedCode); });
  }
  result.flags = flags;
  code = result.code;
  errors = result.errors;
  if (origin != nullptr) *origin = result.origin;
  if (compilersFault != nullptr) *compilersFault = result.heldUntilMs != 0;
  std::lock_guard<std::mutex> guard(g_cacheLock);
  const bool ok = result.ok;
  Cache().Add(header, source, joinedBytes, entryPoint, profile, std::move(result));
  return ok;
}

void ForgetCompiledShader(std::string_view header, std::string_view source, size_t joinedBytes,
                          const char* entryPoint, const char* profile, uint32_t flags) {
  {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    Cache().Remove(header, source, joinedBytes, entryPoint, profile);
  }
  const std::string& version = platform::ShaderCompilerVersion();
  if (!version.empty())
    platform::ShaderDiskCache(platform::UserShaderCacheFolder())
        .Remove(DiskKey(version, header, source, joinedBytes, entryPoint, profile, flags));
}

size_t ShaderCompileCacheSize() {
  std::lock_guard<std::mutex> guard(g_cacheLock);
  return Cache().Size();
}

void ClearShaderCompileCache() {
  std::lock_guard<std::mutex> guard(g_cacheLock);
  Cache().Clear();
  Replaced() = {};
}

#ifdef ZORNA_TEST_HOOKS
void ForEachCompiledShaderForTesting(
    const std::function<void(std::string_view source, const std::vector<uint8_t>& code)>& visit) {
  std::lock_guard<std::mutex> guard(g_cacheLock);
  Cache().ForEachCompiled(visit);
}

void SetShaderCompilerAbsentForTesting(bool absent) {
  g_compilerAbsent = absent;
}

uint64_t ShaderCompilerCallsForTesting() {
  return g_compilerCalls;
}
#endif

}  // namespace harroengine
