// ASCII-only case folding, for names compared without case (path parts, settings
// keys): bytes past 0x7F, such as Shift-JIS trail bytes, are never folded.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

inline char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsFoldedAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace platform
