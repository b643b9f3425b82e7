// Counts the OpenGL calls of this process by function, for benchmarks and tests:
// while a counter lives, epoxy's function pointers of the calls the device makes are
// swapped for wrappers that count and forward, so the backend itself is untouched.
// One counter at a time, on the thread that owns the context.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::gpu {

class GlCallCounter {
 public:
  GlCallCounter();   // starts counting from zero
  ~GlCallCounter();  // puts the original pointers back
  GlCallCounter(const GlCallCounter&) = delete;
  GlCallCounter& operator=(const GlCallCounter&) = delete;

  uint64_t Total() const;
  uint64_t Count(std::string_view function) const;  // "glEnable"
  void Clear();
};

}  // namespace platform::gpu
