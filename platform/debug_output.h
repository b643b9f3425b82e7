// The debugger-output sink (what OutputDebugString was): developer lines, shown on
// stderr in UTF-8 unless ZORNA_QUIET=1, and visible to a test observer.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

void DebugOutput(std::string_view sjis);

// Tests watch the lines; nullptr removes the observer.
void SetDebugOutputObserver(std::function<void(std::string_view)> observer);

}  // namespace platform
