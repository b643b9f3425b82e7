// Whether the process is ending: an end signal (SIGTERM, SIGINT, SIGHUP, once
// CatchEndSignals caught them) came or the window was lost. Unlike EndRequested
// (window.h), which the window queue takes when it produces the end, this stays
// set for good, so work an end must not wait for (a long load, on the main thread
// or on a loader thread the tear-down joins) can give up on it from any thread.
#pragma once

namespace platform {

bool Ending();

}  // namespace platform
