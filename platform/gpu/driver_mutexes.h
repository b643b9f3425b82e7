// The software rasterizer's fences outlive the threads that signal them.
//
// llvmpipe's rasterizer threads signal a fence under its mutex (count, broadcast,
// unlock), and the main thread, which reads the count without the mutex when it looks
// for a finished frame to reuse, may free the fence while the last signalling thread is
// still between its count and its unlock. That unlock then writes into freed memory
// (four zero bytes eight bytes in): a heap corruption that surfaced in malloc, about one
// start in fifty on a loaded machine, where a rasterizer thread is often preempted there.
//
// The process's pthread_mutex_destroy is replaced by one that first waits for a thread
// that holds the mutex to let go (POSIX leaves destroying a held mutex undefined), so
// the driver's fence is freed only once its signaller is done with it. Not in a
// ThreadSanitizer build, whose own pthread_mutex_destroy tracks destructions.
#pragma once

#include <cstdint>

namespace platform::gpu {

// True when mutex destructions wait for a holder in this process. Calling it also
// links the replacement in: the OpenGL context calls it before it loads the driver.
bool DestroyedMutexesWaitForTheirHolder();

// Destructions so far that found another thread holding the mutex and waited.
uint64_t MutexDestructionsThatWaited();

}  // namespace platform::gpu
