// The ".DebugA" readers over arbitrary bytes: the VM's header check and the source
// debugger's whole file, with the lookups its tables serve.
#include <cstddef>
#include <cstdint>

#include "debugger/debug_info_reader.h"
#include "vm/program/debug_info.h"

namespace debug_info_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trov3vm::DebugInfo header;
  trov3vm::ParseDebugInfo(data, size, header);
  dpanalysis::DebugInformation info;
  if (!dpanalysis::ParseDebugInformation(data, size, info)) return 0;
  uint32_t address = 0;
  for (size_t f = 0; f < info.lineTables.size() && f < 4; ++f)
    for (uint32_t ip : info.lineTables[f].offsets) {
      info.FindSourceLine(ip);
      info.FindSourceLine(ip + 1);
    }
  info.FindLineAddress(0, 0, address);
  for (const auto& source : info.sources) {
    for (size_t i = 0; i < source.text.LineCount(); ++i)
      dpanalysis::TextColumns(source.text.Line(i));
    dpanalysis::DirectoryPart(source.name);
  }
  for (const auto& f : info.functions) dpanalysis::DisplayFunctionName(f.name);
  dpanalysis::BuildFileList(info.sources);
  return 0;
}

}  // namespace debug_info_fuzz
