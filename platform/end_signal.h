// Whether the process is ending: an end signal (SIGTERM, SIGINT, SIGHUP, once
// CatchEndSignals caught them) came or the window was lost. Unlike EndRequested
// (window.h), which the window queue takes when it produces the end, this stays
// set for good, so work an end must not wait for (a long load, on the main thread
// or on a loader thread the tear-down joins, a script that never pumps) can give up
// on it from any thread.
#pragma once

#include <atomic>

namespace platform {

namespace endsignal {
// Only the signal handler and the window queue set it. Hidden: the program's own,
// read straight (no GOT) by the VM's hot loop.
[[gnu::visibility("hidden")]] extern std::atomic<bool> g_ending;
}  // namespace endsignal

// Inline and unordered: the script VM asks at every taken jump. A flag that is only
// ever set, and publishes nothing with it, needs no ordering.
inline bool Ending() {
  return endsignal::g_ending.load(std::memory_order_relaxed);
}

}  // namespace platform
