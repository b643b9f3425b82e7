// The compiled shader's container: what the compiler answers, the device creates
// shaders from and the shader cache keeps. Both sides read it: the compiler's program
// writes it, and the game checks every answer with the same reader.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shader/shader_compiler.h"

namespace platform {
namespace {

// Bounded little-endian reader: every read fails without reading past the end.
class ContainerReader {
 public:
  ContainerReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool U8(uint8_t& v) {
    if (n_ - pos_ < 1) return false;
    v = p_[pos_++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (n_ - pos_ < 2) return false;
    v = static_cast<uint16_t>(p_[pos_] | p_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (n_ - pos_ < 4) return false;
    v = static_cast<uint32_t>(p_[pos_]) | static_cast<uint32_t>(p_[pos_ + 1]) << 8 |
        static_cast<uint32_t>(p_[pos_ + 2]) << 16 | static_cast<uint32_t>(p_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool Bytes(size_t count, std::string& out) {
    if (n_ - pos_ < count) return false;
    out.assign(reinterpret_cast<const char*>(p_ + pos_), count);
    pos_ += count;
    return true;
  }
  // A GLSL identifier of 1 to 64 bytes: the device looks uniforms up by it.
  bool Name(std::string& out) {
    uint16_t length = 0;
    if (!U16(length) || length == 0 || length > kMaxShaderNameBytes || !Bytes(length, out))
      return false;
    for (size_t i = 0; i < out.size(); ++i) {
      const auto c = static_cast<unsigned char>(out[i]);
      if (!(std::isalpha(c) || c == '_' || (i > 0 && std::isdigit(c)))) return false;
    }
    return true;
  }
  bool AtEnd() const { return pos_ == n_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

class ContainerWriter {
 public:
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Raw(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
  void Name(const std::string& s) {
    U16(static_cast<uint16_t>(s.size()));
    Raw(s);
  }
  std::vector<uint8_t> bytes;
};

constexpr char kMagic[4] = {'Z', 'S', 'H', 'C'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kMaxConstants = 1024;

}  // namespace

bool GlslNestingWithinLimit(std::string_view glsl) {
  uint32_t depth = 0;
  for (char c : glsl) {
    if (c == '(' || c == '[' || c == '{') {
      if (++depth > kMaxShaderGlslNesting) return false;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// Whichever CompileShader the program links: the game's client or the compiler's own.
bool CompileShader(std::string_view source, std::string_view entryPoint, std::string_view profile,
                   CompiledShader& out, std::string* error) {
  return CompileShader(source, {}, entryPoint, profile, out, error);
}

bool CompileShader(std::string_view source, std::string_view entryPoint, std::string_view profile,
                   std::vector<uint8_t>& code, std::string* error) {
  CompiledShader shader;
  if (!CompileShader(source, {}, entryPoint, profile, shader, error)) return false;
  code = WriteShaderContainer(shader);
  return true;
}

std::vector<uint8_t> WriteShaderContainer(const CompiledShader& s) {
  ContainerWriter w;
  w.Raw(std::string_view(kMagic, 4));
  w.U32(kVersion);
  w.U8(static_cast<uint8_t>(s.stage));
  w.U8(s.shaderModel);
  w.U16(0);
  w.U32(s.constantRegisters);
  w.U32(static_cast<uint32_t>(s.glsl.size()));
  w.Raw(s.glsl);
  w.U32(static_cast<uint32_t>(s.constants.size()));
  for (const auto& c : s.constants) {
    w.Name(c.name);
    w.U32(c.firstRegister);
    w.U32(c.registerCount);
  }
  w.U32(static_cast<uint32_t>(s.samplers.size()));
  for (const auto& x : s.samplers) {
    w.Name(x.glslName);
    w.U32(x.samplerRegister);
  }
  w.U32(static_cast<uint32_t>(s.inputs.size()));
  for (const auto& in : s.inputs) {
    w.Name(in.glslName);
    w.U8(in.usage);
    w.U8(in.usageIndex);
    w.U8(in.location);
    w.U8(0);
  }
  return std::move(w.bytes);
}

bool ReadShaderContainer(const void* data, size_t size, CompiledShader& out) {
  out = CompiledShader{};
  if (data == nullptr) return false;
  ContainerReader r(static_cast<const uint8_t*>(data), size);
  std::string magic;
  uint32_t version = 0, glslSize = 0, count = 0;
  uint8_t stage = 0, reserved8 = 0;
  uint16_t reserved16 = 0;
  if (!r.Bytes(4, magic) || magic != std::string_view(kMagic, 4) || !r.U32(version) ||
      version != kVersion || !r.U8(stage) || stage > 1 || !r.U8(out.shaderModel) ||
      (out.shaderModel != 2 && out.shaderModel != 3) || !r.U16(reserved16) || reserved16 != 0 ||
      !r.U32(out.constantRegisters) || out.constantRegisters > kMaxConstantRegisters ||
      !r.U32(glslSize) || glslSize == 0 || glslSize > kMaxShaderGlslBytes ||
      !r.Bytes(glslSize, out.glsl) || out.glsl.find('\0') != std::string::npos ||
      !GlslNestingWithinLimit(out.glsl))
    return false;
  out.stage = static_cast<ShaderStage>(stage);
  if (!r.U32(count) || count > kMaxConstants) return false;
  out.constants.resize(count);
  for (auto& c : out.constants)
    if (!r.Name(c.name) || !r.U32(c.firstRegister) || !r.U32(c.registerCount) ||
        c.registerCount == 0 || c.firstRegister >= out.constantRegisters ||
        c.registerCount > out.constantRegisters - c.firstRegister)
      return false;
  if (!r.U32(count) || count > kMaxSamplerRegister + 1) return false;
  out.samplers.resize(count);
  for (auto& s : out.samplers)
    if (!r.Name(s.glslName) || !r.U32(s.samplerRegister) || s.samplerRegister > kMaxSamplerRegister)
      return false;
  if (!r.U32(count) || count > kMaxShaderInputs || (count > 0 && out.stage != ShaderStage::kVertex))
    return false;
  out.inputs.resize(count);
  for (auto& in : out.inputs)
    if (!r.Name(in.glslName) || !r.U8(in.usage) || in.usage > kUsageSample ||
        !r.U8(in.usageIndex) || in.usageIndex > 15 || !r.U8(in.location) ||
        in.location >= kMaxShaderInputs || !r.U8(reserved8) || reserved8 != 0)
      return false;
  return r.AtEnd();
}

}  // namespace platform
