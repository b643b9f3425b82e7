#include "engine3d/shader/shader_manager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_image.h"
#include "common/files.h"
#include "common/path.h"
#include "engine3d/engine_error.h"
#include "engine3d/load_stop.h"
#include "engine3d/message_texts.h"
#include "engine3d/shader/shader_header.h"
#include "engine3d/shader/shader_source_compiler.h"
#include "platform/end_signal.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_compiler_protocol.h"
#include "platform/shader/shader_preprocessor.h"

namespace harroengine {
namespace {

constexpr const char* kArchivePath = "Data\\Shader.slk";
constexpr uint8_t kArchiveMagic[4] = {'S', 'L', 'K', 0};
constexpr uint32_t kArchiveHeaderBytes = 12;  // magic, version, index size
constexpr uint32_t kPartialPrecisionFlag = 32;
// Index entries read between two looks at the end.
constexpr uint32_t kEntriesPerAsk = 1u << 16;
// No shader's compiled code comes near this (a source is refused past half a
// megabyte): a larger entry is damage, refused before anything is sized for it.
constexpr uint32_t kLargestCode = 16u << 20;

constexpr const char* kRendererFolder = "Data\\Shader\\Renderer\\";
constexpr const char* kShadowMapFolder = "Data\\Shader\\ShadowMap\\";
constexpr const char* kFilterFolder = "Data\\Shader\\Filter\\";

// Number -> file name; row 0 is no filter.
constexpr std::array<const char*, 16> kFilterFiles = {
    "",
    "ps_brightness.fx",
    "ps_pcf3x3.fx",
    "ps_shadeoff3.fx",
    "ps_shadeoff5.fx",
    "ps_shadeoff7.fx",
    "ps_shadeoff9.fx",
    "ps_shadeoff11.fx",
    "ps_shadeoff.fx",
    "ps_ycbcf.fx",
    "ps_ssao.fx",
    "ps_dof.fx",
    "ps_shadeoff3w.fx",
    "ps_shadeoff5w.fx",
    "ps_shadeoff11w.fx",
    "ps_shadeoff15w.fx",
};

// A compile failure or a file that cannot be read goes to the log as well as to its
// box, worded as in the box, once a run for each text: a failure kept for the run is
// asked for at every frame, and the box may go to a window or a transcript. As with
// the engine's boxes, a run of ever new texts stops being told past a bound. A
// compile failure whose every line that names a place (`placed`) was logged already
// is not logged again: a file joined in front of several main files fails each of
// their compiles with the same lines.
void LogShaderFailure(const std::string& text, const std::vector<std::string>& placed = {}) {
  static std::mutex lock;
  static std::set<std::string> told, toldLines;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!placed.empty() && std::all_of(placed.begin(), placed.end(), [](const std::string& line) {
          return toldLines.count(line) != 0;
        }))
      return;
    if (told.size() >= 256 || !told.insert(text).second) return;
    for (const std::string& line : placed)
      if (toldLines.size() < 4096) toldLines.insert(line);
  }
  common::PrintLog("%s\n", text.c_str());
}

// The lines of a box's compiler part that name a place in one of `files` (as shown):
// "ERROR: FILE:N: ..." and "FILE(N): ...".
std::vector<std::string> PlacedLines(std::string_view shown,
                                     std::initializer_list<std::string_view> files) {
  std::vector<std::string> placed;
  for (size_t at = 0; at < shown.size();) {
    size_t end = shown.find('\n', at);
    if (end == std::string_view::npos) end = shown.size();
    const std::string_view line = shown.substr(at, end - at);
    at = end + 1;
    for (std::string_view file : files) {
      const size_t named = file.empty() ? std::string_view::npos : line.find(file);
      if (named == std::string_view::npos || named + file.size() >= line.size()) continue;
      const char after = line[named + file.size()];
      if (after == ':' || after == '(') {
        placed.emplace_back(line);
        break;
      }
    }
  }
  return placed;
}

// Whether the boxes this thread is gathering (a frame's) say every one of `placed`
// already: then a failure of a joined file, met again in the compile of the next
// file it is joined to, is told once.
bool InGatheredBoxes(const std::vector<std::string>& placed) {
  if (placed.empty()) return false;
  std::set<std::string_view> lines;
  const std::vector<std::string> gathered = EngineErrorsSince(0);
  for (const std::string& text : gathered) {
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.insert(std::string_view(text).substr(at, end - at));
      at = end + 1;
    }
  }
  return std::all_of(placed.begin(), placed.end(),
                     [&lines](const std::string& line) { return lines.count(line) != 0; });
}

// The reads of the archive, made a piece at a time: an index or an entry of a
// gigabyte gives up between pieces once the game is ending.
bool LoadStops() {
  return LoadStopped();
}

uint32_t LittleEndian32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Reads no more of a file than the compiler takes and one byte: a larger file is
// refused by the compile, with the limit in its message, and is never read whole.
bool ReadFailed(const std::string& path) {
  const std::string text = common::FormatString(messages::engine3d::kShaderFileReadFailed,
                                                common::ShownPath(path).c_str());
  LogShaderFailure(text);
  return ReportEngineError("%s", text.c_str());
}

bool AppendFile(const std::string& path, std::vector<uint8_t>& source) {
  common::CBinaryFile file;
  if (!file.Open(path)) return ReadFailed(path);
  const uint32_t n = std::min<uint32_t>(file.size, platform::kMaxShaderSourceBytes + 1);
  const size_t at = source.size();
  source.resize(at + n);
  if (n > 0 && !file.Read(source.data() + at, n)) {
    source.resize(at);
    return ReadFailed(path);
  }
  return true;
}

std::string_view Text(const std::vector<uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

uint32_t MakeFilterShaderKey(bool fullPrecision, std::string_view fileName, int32_t shaderModel) {
  for (uint32_t number = 1; number < kFilterFiles.size(); ++number) {
    if (fileName != kFilterFiles[number]) continue;
    uint32_t key = kShaderKeyPixel | (uint32_t{kShaderFamilyFilter} << kShaderFamilyShift) | number;
    if (fullPrecision) key |= kShaderKeyFullPrecision;
    if (shaderModel == 30) key |= kShaderKeyModel3;
    return key;
  }
  return 0;
}

std::string FilterShaderName(uint32_t key) {
  if (ShaderKeyFamily(key) != kShaderFamilyFilter) return {};
  return kFilterFiles[key & 0xFu];
}

bool ShaderSourceFiles(ShaderKind kind, uint32_t key, std::string& main, std::string& second) {
  main.clear();
  second.clear();
  const ShaderFamily family = ShaderKeyFamily(key);
  if (kind == ShaderKind::kPixel && family == kShaderFamilyNone) return false;
  if (family == kShaderFamilyShadowMap) {
    second = std::string(kShadowMapFolder) + "shader_vs_output.fx";
    main = std::string(kShadowMapFolder) + (kind == ShaderKind::kPixel ? "ps_shadowmap.fx"
                                            : (key & 1u) != 0          ? "vs_shadowmap_blend.fx"
                                                                       : "vs_shadowmap.fx");
    return true;
  }
  if (kind == ShaderKind::kPixel && family == kShaderFamilyFilter) {
    main = kFilterFolder + FilterShaderName(key);
    return true;
  }
  // Material pixel shaders, and every other vertex request.
  second = std::string(kRendererFolder) + "shader_vs_output.fx";
  main =
      std::string(kRendererFolder) + (kind == ShaderKind::kPixel ? "shader_ps.fx" : "shader_vs.fx");
  return true;
}

const char* ShaderProfile(ShaderKind kind, uint32_t key) {
  const bool model3 = (key & kShaderKeyModel3) != 0;
  if (kind == ShaderKind::kVertex) return model3 ? "vs_3_0" : "vs_2_0";
  return model3 ? "ps_3_0" : "ps_2_0";
}

const char* ShaderEntryPoint(ShaderKind kind) {
  return kind == ShaderKind::kVertex ? "vs" : "ps";
}

uint32_t ShaderCompileFlags(uint32_t key) {
  return (key & kShaderKeyFullPrecision) != 0 ? 0 : kPartialPrecisionFlag;
}

CShaderManager::CShaderManager(IGraphEngine* engine)
    : engine_(engine), archivePath_(kArchivePath) {}

CShaderManager::~CShaderManager() = default;

bool CShaderManager::Open() {
  index_.clear();
  // No archive (or a folder of its name) is a game that ships only sources.
  if (!common::FileExists(archivePath_)) return true;
  common::CBinaryFile file;
  if (!file.Open(archivePath_)) return common::Refuse("SLK: the archive cannot be opened");
  uint8_t header[kArchiveHeaderBytes];
  if (!file.Read(header, 4) || std::memcmp(header, kArchiveMagic, 4) != 0)
    return common::Refuse("SLK: not a shader archive");
  if (!file.Read(header + 4, 4)) return common::Refuse("SLK: the header ends early");
  const uint32_t version = LittleEndian32(header + 4);
  if (version != kShaderArchiveVersion) {
    ReportEngineError(messages::engine3d::kShaderArchiveVersionUnsupported,
                      static_cast<int32_t>(version));
    return common::Refuse("SLK: unknown archive version");
  }
  if (!file.Read(header + 8, 4)) return common::Refuse("SLK: the header ends early");
  const uint32_t blockSize = LittleEndian32(header + 8);
  if (blockSize == 0) return true;
  if (blockSize > file.size - file.position)
    return common::Refuse("SLK: the index runs past the end of the archive");
  // An index of a gigabyte reads and parses for seconds: given up once the game ends,
  // as an archive that does not open.
  common::ReadBytes block;
  if (!file.Read(block, blockSize, LoadStops)) {
    if (platform::Ending()) return false;
    return common::Refuse("SLK: the index cannot be read");
  }
  auto cursor = common::FileImageCursor::Over(block.data(), block.size());
  uint32_t count = 0;
  // A count the block cannot hold is read up to the block's last whole entry.
  if (cursor.ReadUInt32(count)) {
    for (uint32_t i = 0; i < count; ++i) {
      if (i % kEntriesPerAsk == kEntriesPerAsk - 1 && LoadStopped()) {
        index_.clear();
        return false;
      }
      ShaderArchiveEntry entry;
      uint32_t key = 0;
      if (!cursor.ReadUInt32(entry.kind) || !cursor.ReadUInt32(entry.offset) ||
          !cursor.ReadUInt32(entry.reserved) || !cursor.ReadUInt32(entry.size) ||
          !cursor.ReadUInt32(key))
        break;
      index_.insert_or_assign(key, entry);  // a later entry replaces an earlier one
    }
  }
  file.Close();
  return true;
}

bool CShaderManager::ReadArchive(uint32_t key, std::vector<uint8_t>& code) {
  code.clear();
  const auto found = index_.find(key);
  if (found == index_.end()) return common::Refuse("SLK: the key is not in the index");
  const ShaderArchiveEntry& entry = found->second;
  if (entry.kind != 0 || entry.size == 0)
    return common::Refuse("SLK: the entry is of a kind or size that is never read");
  common::CBinaryFile file;
  if (!file.Open(archivePath_)) return common::Refuse("SLK: the archive cannot be opened");
  if (!file.Seek(entry.offset))
    return common::Refuse("SLK: the entry starts at or past the end of the archive");
  if (entry.size > file.size - file.position)
    return common::Refuse("SLK: the entry runs past the end of the archive");
  if (entry.size > kLargestCode) return common::Refuse("SLK: the entry is larger than any code");
  code.resize(entry.size);
  if (!file.Read(code.data(), entry.size, LoadStops)) {
    code.clear();
    if (platform::Ending()) return false;
    return common::Refuse("SLK: the entry cannot be read");
  }
  return true;
}

bool CShaderManager::LoadSource(ShaderKind kind, uint32_t key, std::vector<uint8_t>& source,
                                size_t* secondBytes) {
  source.clear();
  if (secondBytes != nullptr) *secondBytes = 0;
  std::string main, second;
  if (!ShaderSourceFiles(kind, key, main, second)) return false;
  if (!second.empty() && !AppendFile(second, source)) return false;
  if (secondBytes != nullptr) *secondBytes = source.size();
  if (!AppendFile(main, source)) {
    source.clear();
    return false;
  }
  source.push_back(0);
  return true;
}

bool CShaderManager::CompileFromSource(ShaderKind kind, uint32_t key, std::vector<uint8_t>& code,
                                       CompiledCodeOrigin* origin) {
  code.clear();
  std::vector<uint8_t> header, source;
  BuildShaderHeader(key, header);
  size_t secondBytes = 0;
  if (!LoadSource(kind, key, source, &secondBytes)) return false;
  std::string errors;
  bool compilersFault = false;
  if (CompileShaderSource(Text(header), Text(source), secondBytes, ShaderEntryPoint(kind),
                          ShaderProfile(kind, key), ShaderCompileFlags(key), code, errors, origin,
                          &compilersFault))
    return true;
  // Once the game is ending, a compile gives up on purpose: no failure of its own.
  if (platform::Ending()) return false;
  // The compiler hung, stayed stopped or was ended: the game's file is sound, and the
  // box names the compiler.
  if (compilersFault) {
    const std::string text = common::FormatString(messages::engine3d::kShaderCompilerFailed,
                                                  platform::kShaderCompilerProgram,
                                                  ShownCompilerMessages(errors).c_str());
    LogShaderFailure(text);
    return ReportEngineError("%s", text.c_str());
  }
  std::string main, second;
  ShaderSourceFiles(kind, key, main, second);
  // Each line the compiler names is named with its file: the one joined in front of
  // the main file, or the main file, whose lines count from its own top.
  const uint64_t secondLines = platform::CountLines(Text(source).substr(0, secondBytes));
  const std::string shownSecond = common::ShownPath(second), shownMain = common::ShownPath(main);
  errors = RemarkMessageLines(errors, [&](uint64_t line) -> std::optional<MessageSource> {
    if (line <= secondLines) return MessageSource{shownSecond, line};
    return MessageSource{shownMain, line - secondLines};
  });
  const std::string shown = ShownCompilerMessages(errors);
  const std::vector<std::string> placed = PlacedLines(shown, {shownSecond, shownMain});
  if (InGatheredBoxes(placed)) return false;
  const std::string text = common::FormatString(kind == ShaderKind::kVertex
                                                    ? messages::engine3d::kVertexShaderCompileFailed
                                                    : messages::engine3d::kPixelShaderCompileFailed,
                                                shownMain.c_str(), shown.c_str());
  LogShaderFailure(text, placed);
  return ReportEngineError("%s", text.c_str());
}

void CShaderManager::ForgetCompiled(ShaderKind kind, uint32_t key) {
  std::vector<uint8_t> header, source;
  BuildShaderHeader(key, header);
  size_t secondBytes = 0;
  if (LoadSource(kind, key, source, &secondBytes))
    ForgetCompiledShader(Text(header), Text(source), secondBytes, ShaderEntryPoint(kind),
                         ShaderProfile(kind, key), ShaderCompileFlags(key));
}

bool CShaderManager::ArchiveCode(ShaderKind kind, uint32_t key, std::vector<uint8_t>& code) {
  if (ReadArchive(key, code)) return true;
  return ReportEngineError(kind == ShaderKind::kVertex ? messages::engine3d::kVertexShaderKeyFailed
                                                       : messages::engine3d::kPixelShaderKeyFailed,
                           key);
}

bool CShaderManager::ShaderCode(ShaderKind kind, uint32_t key, std::vector<uint8_t>& code,
                                CompiledCodeOrigin* origin) {
  if (origin != nullptr) *origin = CompiledCodeOrigin::kCompiler;
  return compileFromSource_ ? CompileFromSource(kind, key, code, origin)
                            : ArchiveCode(kind, key, code);
}

// Code from the user's cache that the device refuses (a cache written under another
// driver, a damaged text that still sums right) is dropped and compiled again, once;
// the new code replaces the entry.
template <typename Shader>
Shader* CShaderManager::MakeShader(ShaderKind kind, uint32_t key,
                                   Shader* (IGraphEngine::*create)()) {
  std::vector<uint8_t> code;
  CompiledCodeOrigin origin = CompiledCodeOrigin::kCompiler;
  ++failures_;  // taken back once the shader is made
  if (!ShaderCode(kind, key, code, &origin) || code.empty() || engine_ == nullptr) return nullptr;
  Shader* shader = (engine_->*create)();
  if (shader == nullptr) return nullptr;
  bool made = shader->Create(code.data(), static_cast<int32_t>(code.size()));
  if (!made && origin == CompiledCodeOrigin::kDiskCache) {
    ForgetCompiled(kind, key);
    made = ShaderCode(kind, key, code, &origin) && !code.empty() &&
           shader->Create(code.data(), static_cast<int32_t>(code.size()));
  }
  if (made) {
    --failures_;
    return shader;
  }
  // Code from the archive was never checked; the compiler's own is, so it stays quiet.
  if (kind == ShaderKind::kPixel && !compileFromSource_)
    ReportEngineError(messages::engine3d::kPixelShaderCreateFailed);
  shader->Release();
  return nullptr;
}

IVertexShader* CShaderManager::GetVertexShader(uint32_t key) {
  return MakeShader(ShaderKind::kVertex, key, &IGraphEngine::CreateVertexShader);
}

IPixelShader* CShaderManager::GetPixelShader(uint32_t key) {
  return MakeShader(ShaderKind::kPixel, key, &IGraphEngine::CreatePixelShader);
}

}  // namespace harroengine
