#include "libs/math_library.h"

#include "common/service_calls.h"

namespace libs {

void SetSeedByCurrentTime() {
  common::RecordServiceCall("Math.SetSeedByCurrentTime");
}

}  // namespace libs
