// Engines that are not built yet stand in with objects that succeed; each one
// records its calls here, in order, so the shell's sequence can be checked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

// Main thread only. Answers false when a test asked that call to fail, so a
// stand-in can `return RecordServiceCall("...")`.
bool RecordServiceCall(std::string_view call);
// The named call answers false from now on (empty: none).
void FailServiceCallForTesting(std::string_view call);
const std::vector<std::string>& RecordedServiceCalls();
void ClearRecordedServiceCalls();

}  // namespace common
