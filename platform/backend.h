// Backend choice for every platform interface: real (window, sound device) or
// headless (scripted, recorded). Chosen once at start; tests always run headless.
#pragma once

namespace platform {

// True when started with --headless or ZORNA_HEADLESS=1 (read once, on first use,
// unless SelectHeadless was called before).
bool IsHeadless();

// Picks the backends explicitly (the command line's --headless). Logs one line
// when headless is chosen.
void SelectHeadless(bool headless);

}  // namespace platform
