// Engines that are not built yet stand in with objects that succeed. In a build
// with the test hooks (ZORNA_TEST_HOOKS), each records its calls here, in order,
// so the shell's sequence can be checked, and a test can make one call fail.
// Without the hooks nothing is kept and every call succeeds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

#ifdef ZORNA_TEST_HOOKS

// Main thread only. Answers false when a test asked that call to fail, so a
// stand-in can `return RecordServiceCall("...")`.
bool RecordServiceCall(std::string_view call);
// The named call answers false from now on (empty: none).
void FailServiceCallForTesting(std::string_view call);
const std::vector<std::string>& RecordedServiceCalls();
void ClearRecordedServiceCalls();

#else

inline bool RecordServiceCall(std::string_view) {
  return true;
}

#endif

}  // namespace common
