// The single-instance rule: one running game per BootName and user. What was a
// named mutex is an flock on a per-user lock file, so a crashed process never
// leaves the lock held.
#pragma once

#include <string_view>

namespace platform {

struct InstanceLock;

// `name` is one Shift-JIS path component (already sanitised by the caller). The
// lock file lives in $XDG_RUNTIME_DIR/zornarun when that is usable, else in
// /tmp/zornarun-<uid> (made 0700; refused unless it is our own real folder). Null
// when another process, or another acquire in this one, holds the lock, or when no
// lock file can be made.
InstanceLock* AcquireInstanceLock(std::string_view name);
// Drops the lock; null is ignored.
void ReleaseInstanceLock(InstanceLock* lock);

}  // namespace platform
