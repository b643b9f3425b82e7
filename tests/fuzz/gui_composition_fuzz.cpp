// The input method's composition over arbitrary bytes, as the text boxes draw it: a
// start and a length (the first eight bytes, little-endian) and a pre-edit text that
// need not be UTF-8. The composition kept is whole Shift-JIS characters, one for each
// character given, within the limit, with its cursor and segment inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "gui/base/text.h"
#include "gui/controls/textbox_view.h"
#include "platform/text.h"
#include "platform/window/text_input.h"

namespace gui_composition_fuzz {

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t start = -1, length = -1;
  if (size >= 8) {
    std::memcpy(&start, data, 4);
    std::memcpy(&length, data + 4, 4);
    data += 8;
    size -= 8;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::TextEditing(nullptr, text, start, length);
  const platform::Composition now = platform::CurrentComposition();
  Check(now.text.empty() == text.empty());
  Check(now.characters <= platform::Composition::kMaxCharacters);
  Check(guiengine::CountChars(now.text) == now.characters);
  std::string utf8;
  Check(platform::SjisToUtf8(now.text, utf8));
  for (const char c : now.text) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  Check(now.cursor >= 0 && now.cursor <= now.characters);
  Check(now.segmentFirst >= 0 && now.segmentLength >= 0);
  Check(int64_t{now.segmentFirst} + now.segmentLength <= now.characters);
  Check(guiengine::CompositionBytes(now, now.cursor) <= now.text.size());
  Check(guiengine::CompositionBytes(now, now.characters) == now.text.size());
  platform::CancelComposition(nullptr);
  Check(platform::CurrentComposition().text.empty());
  return 0;
}

}  // namespace gui_composition_fuzz
