// The ".DebugV" reader over arbitrary bytes, with the folder table and the lookups
// the variable viewer makes of it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "debugger/debugv_file.h"

namespace debugv_file_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<dpvariable::DebugVRecord> records;
  if (!dpvariable::ParseDebugVFile(data, size, records)) return 0;
  const auto table = dpvariable::FolderTable::Build(records);
  for (const auto& record : records) {
    dpvariable::FolderOfPath(record.name);
    table.Shows(record.name);
  }
  return 0;
}

}  // namespace debugv_file_fuzz
