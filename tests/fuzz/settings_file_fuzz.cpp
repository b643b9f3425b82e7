// The settings file parser over arbitrary bytes. What it keeps must write out as a
// file that reads back the same: a saved file never loses or changes a value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/files/settings_store.h"

namespace settings_file_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::CSettingsStore store;
  store.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string text = store.Text();
  platform::CSettingsStore again;
  again.Parse(text);
  if (again.Text() != text) std::abort();
  for (const auto& key : store.Keys())
    for (const auto& value : key.values)
      if (again.Get(key.path, value.name) != value.value) std::abort();
  return 0;
}

}  // namespace settings_file_fuzz
