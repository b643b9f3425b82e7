/*
 * Walks Shift-JIS text from its first byte, two bytes after a lead byte, so counting and cutting
 * agree on where characters start.
 */
#include "gui/base/text.h"

namespace guiengine {

int32_t CountChars(std::string_view text) {
  int32_t count = 0;
  for (size_t i = 0; i < text.size(); ++count)
    i += IsSJISLeadByte(static_cast<uint8_t>(text[i])) ? 2 : 1;
  return count;
}

void TruncateToMaxLength(std::string& text, int32_t maxChars) {
  if (maxChars <= 0) {
    text.clear();
    return;
  }
  if (text.size() <= static_cast<size_t>(maxChars)) return;
  size_t at = 0;
  for (int32_t n = 0; n < maxChars && at < text.size(); ++n)
    at += IsSJISLeadByte(static_cast<uint8_t>(text[at])) ? 2 : 1;
  // A lone lead byte at the end takes `at` one past size(); resizing then would add a byte.
  if (at < text.size()) text.resize(at);
}

}  // namespace guiengine
