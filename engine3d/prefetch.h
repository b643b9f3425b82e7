// Asking the cache for memory a walk will read a few steps on, so that the walk
// over heap objects does not wait for each in turn.
#pragma once

#include <cstddef>

namespace harroengine {

inline void PrefetchBytes(const void* address, size_t bytes) {
  const auto* first = static_cast<const char*>(address);
  for (size_t line = 0; line < bytes; line += 64) __builtin_prefetch(first + line);
}

}  // namespace harroengine
