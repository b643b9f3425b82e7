// Vertex and pixel shaders by a 32-bit variant key. Every request compiles the game's
// HLSL under "Data\Shader" behind the key's generated header (shader_header.h); the
// compiled archive "Data\Shader.slk" is opened and indexed, and answers requests only
// while compiling from source is off, which no operation does. Each request makes a
// new shader object: caching them is the callers' business. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine3d/shader/shader_source_compiler.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

// Key bits the manager reads; the rest belongs to the family's key builder.
inline constexpr uint32_t kShaderKeyModel3 = 1u << 24;         // vs_3_0 / ps_3_0
inline constexpr uint32_t kShaderKeyFullPrecision = 1u << 25;  // clear: partial precision
inline constexpr uint32_t kShaderKeyPixel = 1u << 26;          // set by every pixel key's builder
inline constexpr int kShaderFamilyShift = 27;                  // two bits
inline constexpr uint32_t kShaderKeyFamilyMask = 3u << kShaderFamilyShift;

enum ShaderFamily : uint32_t {
  kShaderFamilyNone = 0,
  kShaderFamilyFilter = 1,     // filter number in bits 0-3
  kShaderFamilyShadowMap = 2,  // bit 0: the skinned vertex source
  kShaderFamilyMaterial = 3,
};

inline ShaderFamily ShaderKeyFamily(uint32_t key) {
  return static_cast<ShaderFamily>((key & kShaderKeyFamilyMask) >> kShaderFamilyShift);
}

enum class ShaderKind : uint8_t { kVertex, kPixel };

// One Shader.slk index entry, as stored.
struct ShaderArchiveEntry {
  uint32_t kind = 0;  // 0 stored byte code; anything else is never read
  uint32_t offset = 0;
  uint32_t reserved = 0;
  uint32_t size = 0;  // 0 is never read
  bool operator==(const ShaderArchiveEntry&) const = default;
};

inline constexpr uint32_t kShaderArchiveVersion = 2;
inline constexpr uint32_t kShaderArchiveEntryBytes = 20;

// The filter key of a file name of the filter table: bits 26 and 27, bit 25 for full
// precision, bit 24 for model 30 (the model is 20 or 30), the number in bits 0-3.
// 0 for a name that is not in the table.
uint32_t MakeFilterShaderKey(bool fullPrecision, std::string_view fileName, int32_t shaderModel);
// The table's file name of a filter key; empty for any other key.
std::string FilterShaderName(uint32_t key);

// The source files of a request, engine paths relative to the game folder. `second`
// is joined in front of `main`; empty when the family joins nothing. False (both
// empty) for a pixel request of family 0; a filter number without a table row names
// the filter folder itself, which no read finds.
bool ShaderSourceFiles(ShaderKind kind, uint32_t key, std::string& main, std::string& second);
// "vs_2_0", "vs_3_0", "ps_2_0" or "ps_3_0" by kind and key bit 24.
const char* ShaderProfile(ShaderKind kind, uint32_t key);
// "vs" or "ps".
const char* ShaderEntryPoint(ShaderKind kind);
// 0 with key bit 25, else the partial-precision flag 32.
uint32_t ShaderCompileFlags(uint32_t key);

class CShaderManager {
 public:
  explicit CShaderManager(IGraphEngine* engine);
  ~CShaderManager();
  CShaderManager(const CShaderManager&) = delete;
  CShaderManager& operator=(const CShaderManager&) = delete;

  // Reads the archive's index. No archive (or a folder of its name) is an empty index
  // and true; a damaged one false (a wrong version also reports).
  bool Open();

  // A new reference, or null after reporting. Null without a word: a pixel key of no
  // family, and the device refusing compiled code (from the archive: a vertex shader).
  IVertexShader* GetVertexShader(uint32_t key);
  IPixelShader* GetPixelShader(uint32_t key);
  // How many getter requests answered null so far: a caller tells a failure of its
  // shaders (a game's file, which may be mended) from one of the device's.
  uint64_t Failures() const { return failures_; }

  // The compiled code a request from source produces (header, second file, main file,
  // NUL through the compiler); false after reporting. The shader getters use it.
  bool CompileFromSource(ShaderKind kind, uint32_t key, std::vector<uint8_t>& code,
                         CompiledCodeOrigin* origin = nullptr);
  // The source text of a request: second file, main file and one NUL; false after
  // reporting a file that cannot be read (silently for a pixel key of family 0). The
  // second file's bytes come first, `secondBytes` of them.
  bool LoadSource(ShaderKind kind, uint32_t key, std::vector<uint8_t>& source,
                  size_t* secondBytes = nullptr);
  // One archive entry's bytes; false when the key is not listed, the entry is not
  // readable or the file cannot give its bytes.
  bool ReadArchive(uint32_t key, std::vector<uint8_t>& code);

  const std::map<uint32_t, ShaderArchiveEntry>& Index() const { return index_; }
  const std::string& ArchivePath() const { return archivePath_; }

#ifdef ZORNA_TEST_HOOKS
  // Lets a test reach the archive path of the getters.
  void SetCompileFromSourceForTesting(bool on) {
    compileFromSource_ = on;
  }
#endif

 private:
  // Archive path of the getters: the code, or false after reporting.
  bool ArchiveCode(ShaderKind kind, uint32_t key, std::vector<uint8_t>& code);
  bool ShaderCode(ShaderKind kind, uint32_t key, std::vector<uint8_t>& code,
                  CompiledCodeOrigin* origin);
  void ForgetCompiled(ShaderKind kind, uint32_t key);
  template <typename Shader>
  Shader* MakeShader(ShaderKind kind, uint32_t key, Shader* (IGraphEngine::*create)());

  IGraphEngine* engine_;  // borrowed
  bool compileFromSource_ = true;
  uint64_t failures_ = 0;
  std::map<uint32_t, ShaderArchiveEntry> index_;
  std::string archivePath_;
};

}  // namespace harroengine
