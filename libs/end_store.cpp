#include "libs/end_store.h"

#include <chrono>
#include <string>

#include "platform/end_deadline.h"

namespace libs {

void SaveAtEndDeadline(std::string_view slot, StoreLock& lock, bool (*save)()) {
  platform::endfiles::AddWriter(slot, [&lock, save] {
    std::unique_lock<StoreLock> hold(lock, std::chrono::seconds(1));
    return hold.owns_lock() && save();
  });
}

}  // namespace libs
