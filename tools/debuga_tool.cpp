// zorna-tool debuga: the source debugger's tables of a debug-information file.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "common/file_image.h"
#include "debugger/debug_info_reader.h"
#include "platform/files/host_files.h"
#include "platform/text.h"
#include "tools/asm/asm_text.h"
#include "tools/tool.h"

namespace tools {

namespace {

// Prints the tables of a parsed debug-information file as text, or answers which file and line a
// code offset belongs to. Debuga checks the arguments, then Load reads and parses the file into
// one DebugInformation, which PrintTables walks or FindSourceLine searches. Load reports its own
// failures and hands back the exit code, so its callers just return it. Names stay in Shift-JIS in
// the records and are converted here, one by one, at the moment of printing.
std::string Shown(const std::string& sjis) {
  return platform::SjisToUtf8Lossy(sjis);
}

// Serves both free functions and struct methods; the label " method" carries the blank that
// indents a method under its struct. The strings made by Shown live until the printf call ends,
// which is why c_str() on them is valid there.
void PrintFunction(const char* label, const dpanalysis::FunctionRecord& f) {
  std::printf("%s %d \"%s\" message %d return %d \"%s\" second %d source \"%s\" line %d\n", label,
              f.first, Shown(f.name).c_str(), f.messageFlag, f.returnType,
              Shown(f.returnTypeName).c_str(), f.second, Shown(f.sourcePath).c_str(), f.line);
  for (const auto& a : f.arguments)
    std::printf("  arg type %d dims %d \"%s\" \"%s\"\n", a.type, a.dimensions,
                Shown(a.typeName).c_str(), Shown(a.name).c_str());
}

void PrintTables(const dpanalysis::DebugInformation& info) {
  std::printf("key %u\n", info.key);
  for (size_t f = 0; f < info.lineTables.size(); ++f) {
    const auto& t = info.lineTables[f];
    std::printf("linetable %zu lines %zu low 0x%08X high 0x%08X\n", f, t.offsets.size(), t.low,
                t.high);
    // Entry i of the offsets belongs to line index i, printed from 0. A line without code holds
    // kNoCode and prints "-", so the marker value can't be taken for a real offset.
    for (size_t i = 0; i < t.offsets.size(); ++i)
      if (t.offsets[i] == dpanalysis::kNoCode) {
        std::printf("  %zu -\n", i);
      } else {
        std::printf("  %zu 0x%08X\n", i, t.offsets[i]);
      }
  }
  for (size_t f = 0; f < info.sources.size(); ++f) {
    const auto& s = info.sources[f];
    std::printf("source %zu \"%s\" bytes %zu lines %zu widest %d\n", f, Shown(s.name).c_str(),
                s.text.Raw().size(), s.text.LineCount(), s.text.WidestColumns());
  }
  for (const auto& f : info.functions) PrintFunction("function", f);
  for (const auto& s : info.structs) {
    std::printf("struct \"%s\" source \"%s\" line %d methods %zu\n", Shown(s.name).c_str(),
                Shown(s.sourcePath).c_str(), s.line, s.methods.size());
    for (const auto& m : s.methods) PrintFunction(" method", m);
  }
  std::printf("tokens version %d lists %zu\n", info.tokenVersion, info.variableSources.size());
  // Each token row starts with f, the number of the list it came from, since the lists print one
  // after another without a heading.
  for (size_t f = 0; f < info.variableSources.size(); ++f)
    for (const auto& t : info.variableSources[f])
      std::printf(
          "  %zu kind %d \"%s\" line %d columns %d-%d index %d type %d struct \"%s\" function %d "
          "int %d float %g string \"%s\"\n",
          f, t.kind, Shown(t.name).c_str(), t.line, t.firstColumn, t.endColumn, t.index, t.type,
          Shown(t.structName).c_str(), t.function, t.intValue, static_cast<double>(t.floatValue),
          Shown(t.stringValue).c_str());
}

// On false the failure is already reported and its exit code is in `failure`; on true `failure` is
// left as it was.
bool Load(const std::string& path, dpanalysis::DebugInformation& info, int& failure) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(path, bytes)) {
    failure = ReadFailure("debuga", path);
    return false;
  }
  // Cleared first so that a reason found after the parse belongs to this file. A parse that fails
  // without leaving one gets the general text below.
  common::ClearRefusal();
  if (!dpanalysis::ParseDebugInformation(bytes.data(), bytes.size(), info)) {
    const std::string& why = common::LastRefusal();
    failure = Failure("debuga", path, why.empty() ? "not a debug-information file" : why);
    return false;
  }
  return true;
}

}  // namespace

int Debuga(int argc, char** argv) {
  if (argc < 3) return UsageError("debuga");
  const std::string mode = argv[1];
  const std::string path = argv[2];
  dpanalysis::DebugInformation info;
  int failure = 0;
  if (mode == "dump") {
    // argv[3] exists here: fewer than 3 arguments were refused above, so a count other than 3
    // means at least 4.
    if (argc != 3) return BadArgument("debuga", argv[3]);
    if (!Load(path, info, failure)) return failure;
    PrintTables(info);
    return 0;
  }
  if (mode == "line") {
    // Too few arguments is a usage error, while a surplus names the first extra one. argv[4] is
    // read only when argc is 5 or more.
    if (argc != 4) return argc < 4 ? UsageError("debuga") : BadArgument("debuga", argv[4]);
    int32_t offset = 0;
    if (!ParseIntegerLiteral(argv[3], offset))
      return UsageError("debuga", "OFFSET must be an integer, not '" + std::string(argv[3]) + "'");
    if (!Load(path, info, failure)) return failure;
    // The literal is parsed as signed and searched as unsigned, so -1 looks up 0xFFFFFFFF.
    const auto at = info.FindSourceLine(static_cast<uint32_t>(offset));
    std::printf("%d %d\n", at.file, at.line);
    return 0;
  }
  return BadArgument("debuga", mode);
}

}  // namespace tools
