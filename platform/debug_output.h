// The debugger-output sink (what OutputDebugString was): developer lines, shown on
// stderr in UTF-8 (control characters escaped) unless ZORNA_QUIET=1, and visible
// to a test observer.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

void DebugOutput(std::string_view sjis);

// Whether lines also reach stderr (on by default; ZORNA_QUIET=1 keeps them off all
// the same). A program that reports failures in its own words turns it off.
void SetDebugOutputToStderr(bool on);

// Tests watch the lines; nullptr removes the observer.
void SetDebugOutputObserver(std::function<void(std::string_view)> observer);

}  // namespace platform
