// The small libraries' stores that the end writes (the game's common data, the read
// flags). One lock covers a store's calls, its making and ending, and its save, so the
// end's deadline, which writes it from another thread when the script thread does not
// come back, finds it whole.
#pragma once

#include <mutex>
#include <string_view>

namespace libs {

using StoreLock = std::recursive_timed_mutex;

// From now on the end's deadline runs `save` under `lock` when it gets the lock within a
// second (a call of the store's that never ends keeps it: the file then stays as it was).
void SaveAtEndDeadline(std::string_view slot, StoreLock& lock, bool (*save)());

}  // namespace libs
