// The small libraries' files that failed to load are kept beside the new one.
#pragma once

#include <string_view>

namespace libs {

// Copies the file `name` to "<name>.bak" (replacing an older copy). True when the
// copy is made or there is no file to copy; false when the file exists and could
// not be copied, and then the caller must not overwrite it.
bool KeepAsBackup(std::string_view name);

}  // namespace libs
