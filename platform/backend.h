// Backend choice for every platform interface: real (window, sound device) or
// headless (scripted, recorded). Chosen once at start; tests always run headless.
#pragma once

#ifdef ZORNA_TEST_HOOKS
#include <string>
#include <string_view>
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

// Each "key=value" of a hook set to a list ("a=1,b=given-up"), in order; an item
// without '=' is passed over.
template <class Take>
void ForEachTestHookItem(const char* name, Take take) {
  const std::string text = TestHookSetting(name);
  for (std::string_view rest = text; !rest.empty();) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const size_t equals = item.find('=');
    if (equals != std::string_view::npos) take(item.substr(0, equals), item.substr(equals + 1));
  }
}
#endif

}  // namespace platform
