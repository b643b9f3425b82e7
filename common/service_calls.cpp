#include "common/service_calls.h"

#ifdef ZORNA_TEST_HOOKS

namespace common {

namespace {

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

std::string& FailingCall() {
  static std::string call;
  return call;
}

}  // namespace

bool RecordServiceCall(std::string_view call) {
  Calls().emplace_back(call);
  return FailingCall().empty() || call != FailingCall();
}

void FailServiceCallForTesting(std::string_view call) {
  FailingCall() = call;
}

const std::vector<std::string>& RecordedServiceCalls() {
  return Calls();
}

void ClearRecordedServiceCalls() {
  Calls().clear();
}

}  // namespace common

#endif
