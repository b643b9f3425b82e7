/*
 * Holds the process-wide choice between real and headless backends in one atomic. The first
 * IsHeadless call settles it from the environment unless SelectHeadless has stored a choice, and a
 * later SelectHeadless still replaces it.
 */
#include "platform/backend.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/debug_output.h"

namespace platform {
namespace {

// -1: not chosen yet; 0: real; 1: headless.
std::atomic<int> g_headless{-1};
std::atomic<bool> g_logged{false};

bool EnvIsOne(const char* name) {
  const char* env = std::getenv(name);
  return env && std::strcmp(env, "1") == 0;
}

// Nothing is printed that was not asked for: the notice only when verbose.
void LogHeadlessOnce() {
  if (IsVerbose() && !g_logged.exchange(true)) DebugOutput("headless: no window, no sound device");
}

}  // namespace

bool IsHeadless() {
  int state = g_headless.load(std::memory_order_acquire);
  if (state < 0) {
    int expected = -1;
    // Succeeds only while the state is still -1, so a SelectHeadless on another thread meanwhile
    // is not overwritten; the reload returns whichever value won.
    g_headless.compare_exchange_strong(expected, EnvIsOne("ZORNA_HEADLESS") ? 1 : 0);
    state = g_headless.load(std::memory_order_acquire);
    if (state == 1) LogHeadlessOnce();
  }
  return state == 1;
}

#ifdef ZORNA_TEST_HOOKS
std::string TestHookSetting(const char* name) {
  // A std::string cannot be built from the null an unset variable gives.
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}
#endif

bool IsVerbose() {
  return EnvIsOne("ZORNA_VERBOSE");
}

void SelectHeadless(bool headless) {
  g_headless.store(headless ? 1 : 0, std::memory_order_release);
  if (headless) LogHeadlessOnce();
}

}  // namespace platform
