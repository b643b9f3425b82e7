// The shell's settings-file parsers over arbitrary bytes. Whatever one accepts
// must write back to bytes that parse to the same values.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "app/settings_files.h"

namespace settings_files_fuzz {

using namespace trov0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);

  WindowSetting window;
  if (ParseWindowSetting(bytes, window)) {
    WindowSetting again;
    if (!ParseWindowSetting(SerializeWindowSetting(window), again) || !(again == window)) {
      std::abort();
    }
  }

  std::vector<VolumeFileEntry> entries;
  const bool complete = ParseVolumeFile(bytes, entries);
  if (entries.size() > kVolumeFileMaxEntries) std::abort();
  for (const auto& e : entries) {
    if (e.volume < 0 || e.volume > 100) std::abort();
  }
  if (complete) {
    std::vector<VolumeFileEntry> again;
    if (!ParseVolumeFile(SerializeVolumeFile(entries), again) || again != entries) std::abort();
  }

  std::string folder;
  if (ParseScreenshotFolder(bytes, folder)) {
    std::string again;
    if (!ParseScreenshotFolder(SerializeScreenshotFolder(folder), again) || again != folder) {
      std::abort();
    }
  }

  int32_t type = -1;
  if (ParseScreenshotType(bytes, type) && type != kScreenshotTypeBmp &&
      type != kScreenshotTypeJpeg) {
    std::abort();
  }
  return 0;
}

}  // namespace settings_files_fuzz
