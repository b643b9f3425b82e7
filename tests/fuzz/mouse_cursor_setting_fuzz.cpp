// The mouse-cursor settings reader over arbitrary bytes.
#include <cstdint>
#include <vector>

#include "app/input/mouse_cursor.h"

namespace mouse_cursor_setting_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  umbo::CMouseCursor cursor;
  if (cursor.ParseSettings(bytes)) {
    // What was read writes back as the current version.
    if (cursor.SettingsImage().size() != 20) __builtin_trap();
  }
  return 0;
}

}  // namespace mouse_cursor_setting_fuzz
