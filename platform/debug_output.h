// The debugger-output sink (what OutputDebugString was): developer lines, shown on
// stderr in UTF-8 (control characters escaped) unless ZORNA_QUIET=1, and visible
// to a test observer.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

void DebugOutput(std::string_view sjis);

// The line for `cause` the first time that cause is told in the run, and nothing
// after, however its words or numbers vary: a failure that every attempt meets is said
// once.
void DebugOutputOnce(std::string_view cause, std::string_view sjis);

// Whether lines also reach stderr (on by default; ZORNA_QUIET=1 keeps them off all
// the same). A program that reports failures in its own words turns it off.
void SetDebugOutputToStderr(bool on);

// Tests watch the lines; nullptr removes the observer.
void SetDebugOutputObserver(std::function<void(std::string_view)> observer);

}  // namespace platform
