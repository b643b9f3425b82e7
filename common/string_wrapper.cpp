#include "common/string_wrapper.h"

#include <new>

namespace common {

void CStringWrapper::Set(const char* text) {
  if (text == nullptr) {
    text_.clear();
    return;
  }
  try {
    text_.assign(text);
  } catch (const std::bad_alloc&) {
    // Set has no failure result; an empty text is safer than a stale one.
    text_.clear();
  }
}

}  // namespace common
