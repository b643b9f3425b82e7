#include "tools/asm/debuga_writer.h"

#include <algorithm>

#include "common/compression.h"
#include "common/file_image.h"
#include "tools/asm/asm_text.h"

namespace tools {

namespace {

using fileimage::CFileImageMaker;

void WriteFunction(CFileImageMaker& out, const dpanalysis::FunctionRecord& f) {
  out.WriteInt32(f.first);
  out.WriteCString(f.name);
  out.WriteInt32(f.messageFlag);
  out.WriteInt32(f.returnType);
  out.WriteInt32(f.second);
  out.WriteCString(f.returnTypeName);
  out.WriteInt32(static_cast<int32_t>(f.arguments.size()));
  for (const auto& a : f.arguments) {
    out.WriteInt32(a.type);
    out.WriteInt32(a.dimensions);
    out.WriteCString(a.typeName);
    out.WriteCString(a.name);
  }
  out.WriteCString(f.sourcePath);
  out.WriteInt32(f.line);
}

std::string ToSjis(std::string_view utf8) {
  std::string sjis, error;
  return Utf8TextToSjis(utf8, sjis, error) ? sjis : std::string(utf8);
}

std::string StructName(const CodeImage& image, int32_t s) {
  return s >= 0 && static_cast<size_t>(s) < image.structs.size()
             ? image.structs[static_cast<size_t>(s)].name
             : std::string();
}

}  // namespace

std::vector<uint8_t> WriteDebugaBody(const dpanalysis::DebugInformation& info) {
  CFileImageMaker out;
  out.WriteInt32(static_cast<int32_t>(info.lineTables.size()));
  for (const auto& table : info.lineTables) {
    out.WriteInt32(static_cast<int32_t>(table.offsets.size()));
    for (uint32_t offset : table.offsets) out.WriteInt32(static_cast<int32_t>(offset));
  }
  out.WriteInt32(static_cast<int32_t>(info.sources.size()));
  for (const auto& file : info.sources) {
    out.WriteCString(file.name);
    out.WriteInt32(static_cast<int32_t>(file.text.Raw().size()));
    out.WriteString(file.text.Raw());
  }
  out.WriteInt32(static_cast<int32_t>(info.functions.size()));
  for (const auto& f : info.functions) WriteFunction(out, f);
  out.WriteInt32(static_cast<int32_t>(info.structs.size()));
  for (const auto& s : info.structs) {
    out.WriteCString(s.name);
    out.WriteCString(s.sourcePath);
    out.WriteInt32(s.line);
    out.WriteInt32(static_cast<int32_t>(s.methods.size()));
    for (const auto& m : s.methods) WriteFunction(out, m);
  }
  out.WriteString("JDG2");
  out.WriteInt32(info.tokenVersion);
  out.WriteInt32(static_cast<int32_t>(info.variableSources.size()));
  for (const auto& list : info.variableSources) {
    out.WriteInt32(static_cast<int32_t>(list.size()));
    for (const auto& t : list) {
      for (int32_t v : {t.kind}) out.WriteInt32(v);
      out.WriteCString(t.name);
      for (int32_t v :
           {t.firstColumn, t.line, t.endColumn, t.reserved1, t.index, t.type, t.reserved2})
        out.WriteInt32(v);
      out.WriteCString(t.structName);
      out.WriteInt32(t.function);
      if (info.tokenVersion >= 1) {
        out.WriteInt32(t.reserved3);
        out.WriteInt32(t.intValue);
        out.WriteFloat(t.floatValue);
        out.WriteCString(t.stringValue);
      }
    }
  }
  return std::move(out.bytes);
}

bool WrapDebugaBody(const std::vector<uint8_t>& body, const DebugaHeader& header,
                    std::vector<uint8_t>& file) {
  std::vector<uint8_t> packed;
  ICompressor* compressor = selk::CreateCompressor(-1);
  if (compressor == nullptr) return false;
  IMemory* stream = compressor->Compress(body.data(), static_cast<int32_t>(body.size()));
  common::SafeRelease(compressor);
  if (stream == nullptr) return false;
  CFileImageMaker out;
  out.WriteString(header.tag);
  out.WriteInt32(header.version);
  out.WriteString(header.keyTag);
  out.WriteInt32(static_cast<int32_t>(header.key));
  const auto size = static_cast<int32_t>(stream->GetSize());
  out.WriteInt32(header.packedSize.value_or(size));
  out.WriteInt32(header.unpackedSize.value_or(static_cast<int32_t>(body.size())));
  out.WriteBytes(stream->GetData(), static_cast<size_t>(size));
  common::SafeRelease(stream);
  if (out.failed) return false;
  file = std::move(out.bytes);
  return true;
}

dpanalysis::DebugInformation MakeAsmDebugInformation(std::string_view utf8Source,
                                                     std::string_view fileName,
                                                     const CodeImage& image,
                                                     const AsmListing& listing) {
  dpanalysis::DebugInformation info;
  info.version = 3;
  info.key = static_cast<uint32_t>(image.debugKey.value_or(0));
  info.tokenVersion = 1;
  const size_t slash = fileName.find_last_of("/\\");
  const std::string name =
      ToSjis(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
  const std::string path = "zasm\\" + name;

  const std::string text = ToSjis(utf8Source);
  info.sources.resize(1);
  info.sources[0].name = name;
  info.sources[0].text.Assign(text);

  std::vector<std::string_view> lines;  // Shift-JIS, as the assembler split them
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  info.lineTables.resize(1);
  auto& offsets = info.lineTables[0].offsets;
  offsets.assign(std::max<size_t>(lines.size(), static_cast<size_t>(listing.lineCount)),
                 dpanalysis::kNoCode);
  for (const auto& i : listing.instructions) {
    auto& slot = offsets[static_cast<size_t>(i.line - 1)];
    if (slot == dpanalysis::kNoCode) slot = i.offset;
  }

  auto record = [&](size_t f) {
    const ImageFunction& fn = image.functions[f];
    dpanalysis::FunctionRecord r;
    r.first = static_cast<int32_t>(f);
    r.name = fn.name;
    r.returnType = fn.returnType;
    r.second = fn.address;
    r.returnTypeName = StructName(image, fn.returnStructType);
    const size_t arguments =
        std::min(fn.variables.size(), static_cast<size_t>(std::max(fn.argumentCount, 0)));
    for (size_t a = 0; a < arguments; ++a) {
      const ImageVariable& v = fn.variables[a];
      r.arguments.push_back({v.type, v.arrayRank, StructName(image, v.structType), v.name});
    }
    r.sourcePath = path;
    // Definitions keep the listing's 1-based line: the IDE and the list mark take it.
    r.line = f < listing.functionLines.size() ? listing.functionLines[f] : 0;
    return r;
  };
  for (size_t f = 0; f < image.functions.size(); ++f) {
    info.functionsByName[image.functions[f].name] = info.functions.size();
    info.functions.push_back(record(f));
  }
  for (size_t s = 0; s < image.structs.size(); ++s) {
    dpanalysis::StructRecord r;
    r.name = image.structs[s].name;
    r.sourcePath = path;
    r.line = s < listing.structLines.size() ? listing.structLines[s] : 0;
    const std::string prefix = r.name + "@";
    for (size_t f = 0; f < image.functions.size(); ++f)
      if (image.functions[f].name.starts_with(prefix)) r.methods.push_back(record(f));
    info.structs.push_back(std::move(r));
  }

  info.variableSources.resize(1);
  std::vector<size_t> searchFrom(lines.size(), 0);
  for (const auto& use : listing.uses) {
    if (use.line < 1 || static_cast<size_t>(use.line) > lines.size()) continue;
    std::string word = use.word;
    for (std::string_view prefix : {"global:", "local:"})
      if (word.starts_with(prefix)) word.erase(0, prefix.size());
    word = ToSjis(word);
    const size_t row = static_cast<size_t>(use.line - 1);
    const std::string_view line = lines[row];
    const size_t at = line.find(word, searchFrom[row]);
    if (at == std::string_view::npos) continue;
    searchFrom[row] = at + word.size();
    dpanalysis::VariableToken t;
    t.kind =
        use.kind == 'g' ? dpanalysis::VariableToken::kGlobal : dpanalysis::VariableToken::kLocal;
    t.name = word;
    t.firstColumn = dpanalysis::TextColumns(line.substr(0, at));
    t.endColumn = dpanalysis::TextColumns(line.substr(0, at + word.size()));
    t.line = use.line - 1;
    t.index = use.slot;
    t.function = use.function;
    const ImageVariable* v = nullptr;
    if (use.kind == 'g' && use.slot >= 0 && static_cast<size_t>(use.slot) < image.globals.size())
      v = &image.globals[static_cast<size_t>(use.slot)];
    if (use.kind == 'v' && use.function >= 0 &&
        static_cast<size_t>(use.function) < image.functions.size()) {
      const auto& vars = image.functions[static_cast<size_t>(use.function)].variables;
      if (use.slot >= 0 && static_cast<size_t>(use.slot) < vars.size())
        v = &vars[static_cast<size_t>(use.slot)];
    }
    if (v != nullptr) {
      t.type = v->type;
      t.structName = StructName(image, v->structType);
    }
    info.variableSources[0].push_back(std::move(t));
  }
  info.lines.Build(info.lineTables);
  return info;
}

std::vector<dpvariable::DebugVRecord> MakeAsmDebugVRecords(const CodeImage& image,
                                                           std::string_view fileName) {
  const size_t slash = fileName.find_last_of("/\\");
  const std::string name =
      ToSjis(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
  std::vector<dpvariable::DebugVRecord> records;
  records.reserve(image.globals.size());
  for (const auto& global : image.globals) {
    const auto group = static_cast<size_t>(global.groupIndex);
    const bool grouped = global.groupIndex >= 0 && group < image.groupNames.size();
    records.push_back({global.name, grouped ? "zasm\\" + image.groupNames[group] + "\\" + name
                                            : "zasm\\" + name});
  }
  return records;
}

}  // namespace tools
