// The single-instance rule: one running game per BootName and user. What was a
// named mutex is a record lock (fcntl) on a per-user lock file: a crashed process
// never leaves it held, and a forked child (SDL's message box) never holds it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct InstanceLock;

enum class LockStatus {
  kAcquired,
  kHeld,         // another process, or another acquire in this one, holds it
  kUnavailable,  // no lock can be taken here (no usable folder, name too long, ...)
};

// `name` is one Shift-JIS path component (already sanitised by the caller). The
// lock file lives in $XDG_RUNTIME_DIR/zornarun when that is usable, else in
// /tmp/zornarun-<uid> (made 0700; refused unless it is our own real folder). Null
// only when held; when no lock can be taken (logged here) a lock that holds nothing,
// so the start goes on. `status` (when given) says which.
InstanceLock* AcquireInstanceLock(std::string_view name, LockStatus* status = nullptr);
// The private folder the lock files live in (made when missing); empty when none
// is usable. Other per-run files of this user go there too.
std::string PrivateRuntimeFolder();
// Drops the lock; null is ignored.
void ReleaseInstanceLock(InstanceLock* lock);

}  // namespace platform
