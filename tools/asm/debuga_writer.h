// The whole ".DebugA" file as the source debugger reads it, and the one the
// assembler writes beside a code image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/debug_info_reader.h"
#include "debugger/debugv_file.h"
#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"

namespace tools {

// Header fields; the defaults make a loadable file, the overrides a broken one.
struct DebugaHeader {
  std::string tag = "TDBG";
  int32_t version = 3;
  std::string keyTag = "KEYC";
  uint32_t key = 0;
  std::optional<int32_t> packedSize;
  std::optional<int32_t> unpackedSize;
};

// The inflated body of the tables (line tables, sources, functions, structs and
// "JDG2" token lists at info.tokenVersion).
std::vector<uint8_t> WriteDebugaBody(const dpanalysis::DebugInformation& info);
// Header and zlib stream around a body; false only when compression fails.
bool WrapDebugaBody(const std::vector<uint8_t>& body, const DebugaHeader& header,
                    std::vector<uint8_t>& file);

// The tables of an assembled source: one source file (`fileName`'s last
// component, its text in Shift-JIS), the first instruction of every line, every
// .func and .struct with its methods, and a token per named global or local.
dpanalysis::DebugInformation MakeAsmDebugInformation(std::string_view utf8Source,
                                                     std::string_view fileName,
                                                     const CodeImage& image,
                                                     const AsmListing& listing);

// The ".DebugV" records: one per global with the path zasm\GROUP\FILE (FILE is
// `fileName`'s last component), or zasm\FILE for a global without a known group,
// so that it lands in the root folder.
std::vector<dpvariable::DebugVRecord> MakeAsmDebugVRecords(const CodeImage& image,
                                                           std::string_view fileName);

}  // namespace tools
