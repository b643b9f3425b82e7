#include "tools/asm/code_image.h"

#include <algorithm>

#include "common/compression.h"
#include "common/file_image.h"

namespace tools {
namespace {

using fileimage::CFileImageMaker;

bool IntValued(int32_t type) {
  return type == 10 || (type >= 18 && type <= 25) || type == 27 || type == 32 || type == 47 ||
         type == 51 || type == 52;
}

void WriteVariable(CFileImageMaker& out, const ImageVariable& v) {
  out.WriteCString(v.name);
  out.WriteInt32(v.type);
  out.WriteInt32(v.structType);
  out.WriteInt32(v.arrayRank);
}

void WriteStringTable(CFileImageMaker& out, const std::vector<std::string>& texts) {
  out.WriteInt32(static_cast<int32_t>(texts.size()));
  for (const auto& t : texts) out.WriteCString(t);
}

// FNCT and DELG: a word the loader skips, then the records without address,
// scenario flag and CRC.
void WriteSignatures(CFileImageMaker& out, const std::vector<ImageFunction>& records) {
  out.WriteInt32(0);
  out.WriteInt32(static_cast<int32_t>(records.size()));
  for (const auto& f : records) {
    out.WriteCString(f.name);
    out.WriteInt32(f.returnType);
    out.WriteInt32(f.returnStructType);
    out.WriteInt32(f.argumentCount);
    out.WriteInt32(static_cast<int32_t>(f.variables.size()));
    for (const auto& v : f.variables) WriteVariable(out, v);
  }
}

void WriteFunctions(CFileImageMaker& out, const std::vector<ImageFunction>& records) {
  out.WriteInt32(static_cast<int32_t>(records.size()));
  for (const auto& f : records) {
    out.WriteInt32(f.address);
    out.WriteCString(f.name);
    out.WriteInt32(f.scenarioFlag);
    out.WriteInt32(f.returnType);
    out.WriteInt32(f.returnStructType);
    out.WriteInt32(f.argumentCount);
    out.WriteInt32(static_cast<int32_t>(f.variables.size()));
    out.WriteInt32(f.crc);
    for (const auto& v : f.variables) WriteVariable(out, v);
  }
}

void WriteInitialValues(CFileImageMaker& out, const std::vector<ImageInitialValue>& records) {
  out.WriteInt32(static_cast<int32_t>(records.size()));
  for (const auto& r : records) {
    out.WriteInt32(r.globalIndex);
    out.WriteInt32(r.type);
    if (r.type == 11) {
      out.WriteFloat(r.floatValue);
    } else if (r.type == 12) {
      out.WriteCString(r.stringValue);
    } else if (IntValued(r.type) || r.hasValue) {
      out.WriteInt32(r.intValue);
    }
  }
}

void WriteLibraries(CFileImageMaker& out, const std::vector<ImageLibrary>& libraries) {
  out.WriteInt32(static_cast<int32_t>(libraries.size()));
  for (const auto& lib : libraries) {
    out.WriteCString(lib.name);
    out.WriteInt32(static_cast<int32_t>(lib.functions.size()));
    for (const auto& f : lib.functions) {
      out.WriteCString(f.name);
      out.WriteInt32(f.returnType);
      out.WriteInt32(static_cast<int32_t>(f.arguments.size()));
      for (const auto& a : f.arguments) {
        out.WriteCString(a.name);
        out.WriteInt32(a.type);
      }
    }
  }
}

void WriteSwitches(CFileImageMaker& out, const std::vector<ImageSwitch>& switches) {
  out.WriteInt32(static_cast<int32_t>(switches.size()));
  for (const auto& s : switches) {
    out.WriteInt32(s.type);
    out.WriteInt32(s.defaultTarget);
    out.WriteInt32(static_cast<int32_t>(s.cases.size()));
    for (const auto& [key, target] : s.cases) {
      out.WriteInt32(key);
      out.WriteInt32(target);
    }
  }
}

bool Has(const std::vector<std::string>& tags, std::string_view tag) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Whether a generated chunk has anything to say without being asked for.
bool Present(const CodeImage& image, std::string_view tag) {
  if (tag == "VERS" || tag == "CODE") return true;
  if (tag == "KEYC") return image.debugKey.has_value();
  if (tag == "GVER") return image.gameVersion.has_value();
  if (tag == "MAIN") return image.mainFunction.has_value();
  if (tag == "MSGF") return image.messageFunction.has_value();
  if (tag == "OJMP") return image.jumpFunction.has_value();
  if (tag == "STR0") return !image.stringConstants.empty();
  if (tag == "MSG0") return !image.messages.empty();
  if (tag == "FNAM") return !image.fileNames.empty();
  if (tag == "STRT") return !image.structs.empty();
  if (tag == "FNCT") return !image.functypes.empty();
  if (tag == "DELG") return !image.delegateTypes.empty();
  if (tag == "OBJG") return !image.groupNames.empty();
  if (tag == "GLOB") return !image.globals.empty();
  if (tag == "GSET") return !image.initialValues.empty();
  if (tag == "FUNC") return !image.functions.empty();
  if (tag == "HLL0") return !image.libraries.empty();
  if (tag == "SWI0") return !image.switches.empty();
  return false;
}

// The fields of one generated chunk. `version` is the VERS value written so far:
// the loader reads the GLOB group index only after a VERS of 5 or more.
void WriteGenerated(const CodeImage& image, std::string_view tag, int32_t version,
                    CFileImageMaker& out) {
  out.WriteString(tag);
  if (tag == "VERS") {
    out.WriteInt32(image.version);
  } else if (tag == "KEYC") {
    out.WriteInt32(image.debugKey.value_or(0));
  } else if (tag == "GVER") {
    out.WriteInt32(image.gameVersion.value_or(100));
  } else if (tag == "MAIN") {
    out.WriteInt32(image.mainFunction.value_or(-1));
  } else if (tag == "MSGF") {
    out.WriteInt32(image.messageFunction.value_or(-1));
  } else if (tag == "OJMP") {
    out.WriteInt32(image.jumpFunction.value_or(0));
  } else if (tag == "CODE") {
    out.WriteInt32(static_cast<int32_t>(image.code.size()));
    out.WriteBytes(image.code.data(), image.code.size());
  } else if (tag == "STR0") {
    WriteStringTable(out, image.stringConstants);
  } else if (tag == "MSG0") {
    WriteStringTable(out, image.messages);
  } else if (tag == "FNAM") {
    WriteStringTable(out, image.fileNames);
  } else if (tag == "OBJG") {
    WriteStringTable(out, image.groupNames);
  } else if (tag == "STRT") {
    out.WriteInt32(static_cast<int32_t>(image.structs.size()));
    for (const auto& s : image.structs) {
      out.WriteCString(s.name);
      out.WriteInt32(s.constructor);
      out.WriteInt32(s.destructor);
      out.WriteInt32(static_cast<int32_t>(s.members.size()));
      for (const auto& m : s.members) WriteVariable(out, m);
    }
  } else if (tag == "FNCT") {
    WriteSignatures(out, image.functypes);
  } else if (tag == "DELG") {
    WriteSignatures(out, image.delegateTypes);
  } else if (tag == "GLOB") {
    out.WriteInt32(static_cast<int32_t>(image.globals.size()));
    for (const auto& g : image.globals) {
      WriteVariable(out, g);
      if (version >= 5) out.WriteInt32(g.groupIndex);
    }
  } else if (tag == "GSET") {
    WriteInitialValues(out, image.initialValues);
  } else if (tag == "FUNC") {
    WriteFunctions(out, image.functions);
  } else if (tag == "HLL0") {
    WriteLibraries(out, image.libraries);
  } else if (tag == "SWI0") {
    WriteSwitches(out, image.switches);
  }
}

struct PlannedChunk {
  std::string tag;
  const ImageRawChunk* raw = nullptr;  // null: generated
};

std::vector<PlannedChunk> PlanChunks(const CodeImage& image) {
  const auto& defaults = CCodeImageWriter::DefaultOrder();
  std::vector<PlannedChunk> plan;
  std::vector<std::string> done;
  auto generated = [&](const std::string& tag, bool forced) {
    if (Has(defaults, tag) && !Has(image.omitted, tag) && (forced || Present(image, tag)))
      plan.push_back({tag, nullptr});
  };
  for (const auto& tag : image.order) {
    if (Has(done, tag)) continue;
    done.push_back(tag);
    generated(tag, true);
    for (const auto& raw : image.rawChunks)
      if (raw.tag == tag) plan.push_back({tag, &raw});
  }
  for (const auto& tag : defaults)
    if (!Has(done, tag)) generated(tag, false);
  for (const auto& raw : image.rawChunks)
    if (!Has(done, raw.tag)) plan.push_back({raw.tag, &raw});
  return plan;
}

}  // namespace

const std::vector<std::string>& CCodeImageWriter::DefaultOrder() {
  // VERS first, so the GLOB records carry their group index.
  static const std::vector<std::string> order = {
      "VERS", "KEYC", "GVER", "CODE", "STR0", "MSG0", "FNAM", "STRT", "FNCT", "DELG",
      "OBJG", "GLOB", "GSET", "FUNC", "HLL0", "SWI0", "MAIN", "MSGF", "OJMP"};
  return order;
}

std::vector<uint8_t> CCodeImageWriter::WriteBody(const CodeImage& image) {
  CFileImageMaker out;
  int32_t version = 0;
  for (const auto& chunk : PlanChunks(image)) {
    if (chunk.raw == nullptr) {
      WriteGenerated(image, chunk.tag, version, out);
      if (chunk.tag == "VERS") version = image.version;
      continue;
    }
    out.WriteString(chunk.raw->tag);
    out.WriteBytes(chunk.raw->bytes.data(), chunk.raw->bytes.size());
    const auto& b = chunk.raw->bytes;
    if (chunk.raw->tag == "VERS" && b.size() >= 4)
      version = static_cast<int32_t>(b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                                     (uint32_t{b[3]} << 24));
  }
  return std::move(out.bytes);
}

bool CCodeImageWriter::WrapBody(const std::vector<uint8_t>& body, const ImageHeader& header,
                                std::vector<uint8_t>& file) {
  ICompressor* compressor = selk::CreateCompressor(header.level);
  if (compressor == nullptr) return false;
  IMemory* packed = compressor->Compress(body.data(), static_cast<int32_t>(body.size()));
  common::SafeRelease(compressor);
  if (packed == nullptr) return false;
  CFileImageMaker out;
  out.WriteString(header.magic);
  out.WriteByte(header.byte3);
  out.WriteInt32(header.zero);
  out.WriteInt32(static_cast<int32_t>(header.unpackedSize.value_or(body.size())));
  const auto size = static_cast<uint32_t>(packed->GetSize());
  out.WriteInt32(static_cast<int32_t>(header.packedSize.value_or(size)));
  out.WriteBytes(packed->GetData(), size);
  common::SafeRelease(packed);
  if (out.failed) return false;
  file = std::move(out.bytes);
  return true;
}

bool CCodeImageWriter::Write(const CodeImage& image, std::vector<uint8_t>& file) {
  return WrapBody(WriteBody(image), image.header, file);
}

std::vector<uint8_t> MakeDebugInfoFile(int32_t key) {
  CFileImageMaker out;
  out.WriteString("TDBG");
  out.WriteInt32(3);
  out.WriteString("KEYC");
  out.WriteInt32(key);
  return std::move(out.bytes);
}

std::string DebugInfoPathFor(std::string_view codeImagePath) {
  const size_t slash = codeImagePath.find_last_of('/');
  const size_t dot = codeImagePath.find_last_of('.');
  const bool hasExtension =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  std::string path(hasExtension ? codeImagePath.substr(0, dot) : codeImagePath);
  return path + ".DebugA";
}

}  // namespace tools
