#include "libs/save_backup.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"

namespace libs {

bool KeepAsBackup(std::string_view name) {
  if (!common::FileExists(name)) return true;
  std::vector<uint8_t> bytes;
  if (!common::ReadWholeFile(name, bytes)) return false;
  return common::WriteWholeFile(bytes, std::string(name) + ".bak");
}

}  // namespace libs
