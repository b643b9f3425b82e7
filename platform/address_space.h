// The process's address-space limit (RLIMIT_AS, `ulimit -v`). Unlimited on most
// machines; under a limit the graphics driver is what runs out first, and a driver
// that runs out aborts or crashes instead of failing.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Fits the process to a limit, before it starts any thread: the C library's per-thread
// heaps each reserve 64 MiB of address space and the software rasterizer starts a
// thread per core, which together took the whole of a limit of 1.5 GiB. Under a
// limit there are two heaps, and under one below 1 GiB two rasterizer threads (unless
// LP_NUM_THREADS says otherwise). Nothing changes without a limit.
void FitAddressSpaceLimit();

// Bytes of address space the process may still map; -1 without a limit.
int64_t AddressSpaceHeadroom();

// Whether `bytes` more can be mapped (always without a limit). The libraries that end
// the process when their memory runs out (the graphics driver, GTK and GLib, fontconfig,
// the sound server's client) are entered only when this holds for what they take;
// when it does not, "`what`: N MiB of address space left under the limit, M MiB
// needed" goes to the debug output, once a run for each `what`.
bool RoomInAddressSpace(std::string_view what, int64_t bytes);

}  // namespace platform
