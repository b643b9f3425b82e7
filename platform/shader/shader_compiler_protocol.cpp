// The frames the game and its shader compiler exchange (shader_compiler_protocol.h).
// Both ends read only through these checks: the game never trusts what a compiler
// that may have gone wrong answers.
#include <cstring>

#include "platform/shader/shader_compiler_protocol.h"

namespace platform {
namespace {

// The two magics differ in their last byte, so a request read as an answer, or the reverse, fails
// the first compare. Neither array ends in a NUL, so every use passes the length 4.
constexpr char kRequestMagic[4] = {'Z', 'S', 'C', 'Q'};
constexpr char kAnswerMagic[4] = {'Z', 'S', 'C', 'A'};

// Shifting makes the byte order independent of the host: 0x0102 goes out as 02 01 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Needs four readable bytes, at any alignment. Each byte is widened before its shift, since a byte
// of 0x80 or more shifted by 24 as an int would reach the sign bit.
uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

// All four lengths go before the first field's bytes, so the reader gets a header of fixed size,
// 12 + 4 * 4 = 28 bytes, and knows from it how much follows.
std::vector<uint8_t> EncodeShaderCompilerRequest(const ShaderCompilerRequest& request) {
  std::vector<uint8_t> out(kRequestMagic, kRequestMagic + 4);
  Put32(out, static_cast<uint32_t>(request.kind));
  Put32(out, request.flags);
  for (const std::string& field : request.fields) Put32(out, static_cast<uint32_t>(field.size()));
  for (const std::string& field : request.fields) out.insert(out.end(), field.begin(), field.end());
  return out;
}

// `header` must hold kShaderRequestHeaderBytes. After a false return, `request` and `lengths` may
// be partly filled.
bool DecodeShaderCompilerRequestHeader(const uint8_t* header, ShaderCompilerRequest& request,
                                       uint32_t (&lengths)[kShaderRequestFields]) {
  if (std::memcmp(header, kRequestMagic, 4) != 0) return false;
  const uint32_t kind = Get32(header + 4);
  if (kind != static_cast<uint32_t>(ShaderCompilerRequestKind::kCompile) &&
      kind != static_cast<uint32_t>(ShaderCompilerRequestKind::kValidateGlsl))
    return false;
  request.kind = static_cast<ShaderCompilerRequestKind>(kind);
  request.flags = Get32(header + 8);
  for (size_t i = 0; i < kShaderRequestFields; ++i) {
    lengths[i] = Get32(header + 12 + 4 * i);
    // Checked before a reader sizes anything by it; a field of exactly 4 MiB still passes.
    if (lengths[i] > kMaxShaderRequestFieldBytes) return false;
  }
  return true;
}

// The starts 5 and 300 become 05 00 00 00 2C 01 00 00. The string holds NULs, so its size counts,
// not a terminator.
std::string EncodeShaderFileStarts(std::span<const uint32_t> starts) {
  std::vector<uint8_t> bytes;
  for (const uint32_t start : starts) Put32(bytes, start);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint32_t> DecodeShaderFileStarts(std::string_view field) {
  std::vector<uint32_t> starts;
  // Ten bytes give no starts rather than two and a remainder; the loop below relies on this to
  // stay inside the field.
  if (field.size() % 4 != 0) return starts;
  for (size_t at = 0; at < field.size(); at += 4)
    starts.push_back(Get32(reinterpret_cast<const uint8_t*>(field.data() + at)));
  return starts;
}

std::vector<uint8_t> EncodeShaderCompilerAnswer(ShaderCompilerStatus status, const void* payload,
                                                size_t size) {
  std::vector<uint8_t> out(kAnswerMagic, kAnswerMagic + 4);
  Put32(out, static_cast<uint32_t>(status));
  Put32(out, static_cast<uint32_t>(size));
  const auto* bytes = static_cast<const uint8_t*>(payload);
  // With a size of 0, `payload` may be null.
  if (size > 0) out.insert(out.end(), bytes, bytes + size);
  return out;
}

bool DecodeShaderCompilerAnswerHeader(const uint8_t* header, uint32_t maxPayload,
                                      ShaderCompilerStatus& status, uint32_t& length,
                                      std::string& why) {
  if (std::memcmp(header, kAnswerMagic, 4) != 0) {
    why = "the shader compiler answered garbage";
    return false;
  }
  const uint32_t code = Get32(header + 4);
  // One compare is enough because the statuses run from 0 to 2 without a gap; a status added after
  // the last must move this bound.
  if (code > static_cast<uint32_t>(ShaderCompilerStatus::kRefusedAndEnding)) {
    why = "the shader compiler answered garbage (status " + std::to_string(code) + ")";
    return false;
  }
  status = static_cast<ShaderCompilerStatus>(code);
  length = Get32(header + 8);
  // A refusal is held to 16 KiB whatever `maxPayload` allows.
  const uint32_t limit =
      status == ShaderCompilerStatus::kDone ? maxPayload : kMaxShaderMessageBytes;
  if (length > limit) {
    why = "the shader compiler's answer is larger than " + std::to_string(limit >> 10) + " KiB";
    return false;
  }
  return true;
}

// Both refusal statuses take the same path here, so a caller that must know whether the compiler
// is ending looks at `status` itself.
bool DecodeShaderCompileAnswer(ShaderCompilerStatus status, const std::vector<uint8_t>& payload,
                               ShaderStage stage, CompiledShader& shader, std::string& message,
                               bool& garbage) {
  garbage = false;
  message.clear();
  if (status == ShaderCompilerStatus::kDone) {
    // A readable container of another stage counts as garbage too.
    if (ReadShaderContainer(payload.data(), payload.size(), shader) && shader.stage == stage)
      return true;
    // The read may have filled `shader` before the stage failed to match, so it is emptied.
    shader = CompiledShader{};
    garbage = true;
    message = "the shader compiler answered garbage (no shader container of the stage)";
    return false;
  }
  message.assign(payload.begin(), payload.end());
  if (message.empty() || message.find('\0') != std::string::npos) {
    garbage = true;
    message = "the shader compiler answered garbage (a refusal without a reason)";
  }
  return false;
}

}  // namespace platform
