// Backend choice for every platform interface: real (window, sound device) or
// headless (scripted, recorded). Chosen once at start; tests always run headless.
#pragma once

#ifdef ZORNA_TEST_HOOKS
#include <string>
#endif

namespace platform {

// True when started with --headless or ZORNA_HEADLESS=1 (read once, on first use,
// unless SelectHeadless was called before).
bool IsHeadless();

// Picks the backends explicitly (the command line's --headless). Headless, either
// way, logs one line when ZORNA_VERBOSE=1.
void SelectHeadless(bool headless);

// ZORNA_VERBOSE=1: the programs also say what they did and chose, which they
// otherwise keep to themselves.
bool IsVerbose();

#ifdef ZORNA_TEST_HOOKS
// What a test set a hook of the program it started to (the variable `name`, one of
// ZORNA_TEST_...); empty when unset.
std::string TestHookSetting(const char* name);
#endif

}  // namespace platform
