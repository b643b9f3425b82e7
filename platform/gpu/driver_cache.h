// Where the OpenGL driver keeps the shaders it compiled.
#pragma once

namespace platform::gpu {

// Once at the start, before any thread and before the first context: the driver
// (Mesa) caches under $XDG_CACHE_HOME, or under the home folder of the password
// file whatever HOME says, and makes only the last folder of the path it is given:
// below a cache folder not made yet it says on stderr that it cannot cache. The
// user's cache folder is made here, with every folder above it, and named to the
// driver, so that it caches where the runtime does; where it cannot be made, the
// driver keeps no cache on disk. A folder of the driver's own that the environment
// names is made the same way.
void PrepareDriverShaderCache();

}  // namespace platform::gpu
