// The start-up and exit steps of the shell's components. In a build with the test
// hooks (ZORNA_TEST_HOOKS), each records its call here, in order, so the shell's
// sequence can be checked, and a test can make one step fail. Without the hooks
// nothing is kept and every call succeeds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

#ifdef ZORNA_TEST_HOOKS

// Main thread only. Answers false when a test asked that call to fail, so a step
// can begin `if (!RecordServiceCall("...")) return false;`.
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
