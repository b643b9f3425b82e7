// The software rasterizer's fences outlive the threads that signal them.
//
// llvmpipe's rasterizer threads signal a fence under its mutex (count, broadcast,
// unlock), and the main thread, which reads the count without the mutex when it looks
// for a finished frame to reuse, may free the fence while the last signalling thread is
// still between its count and its unlock. That unlock then writes into freed memory
// (four zero bytes eight bytes in): a heap corruption that surfaced in malloc, about one
// start in fifty on a loaded machine, where a rasterizer thread is often preempted there.
//
// The process's pthread_mutex_destroy is replaced, and every library binds to it, so it
// keeps the C library's answers but for that one case: a mutex one of the rasterizer's
// threads holds (they are named "llvmpipe-N") is destroyed once that thread lets go, so
// the fence is freed only once its signaller is done with it. A mutex any other thread
// holds is refused as busy at once, and a robust mutex goes straight to the C library,
// which destroys it whoever holds it: taking one whose owner died would leave it on the
// destroyer's list of robust mutexes, written to after it is freed. Not in a
// ThreadSanitizer build, whose own pthread_mutex_destroy tracks destructions.
#pragma once

#include <cstdint>

namespace platform::gpu {

// True when destructions of a mutex the rasterizer's threads hold wait for it in this
// process. Calling it also links the replacement in: the OpenGL context calls it before
// it loads the driver.
bool DestroyedMutexesWaitForTheRasterizer();

// Destructions so far that found a rasterizer thread holding the mutex and waited for
// it to let go.
uint64_t MutexDestructionsThatWaited();

}  // namespace platform::gpu
