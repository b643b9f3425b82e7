// The VM's growable byte block. Capacity grows by the requested size, never shrinks.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace trov3vm {

struct VMBuffer {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
};

// When n is not below capacity, capacity += n (refused past 32 bits) and the block
// is reallocated; then size = n. False, leaving the buffer as it was, when the
// allocation fails.
bool GrowVMBuffer(VMBuffer& buffer, uint32_t n);
void FreeVMBuffer(VMBuffer& buffer);  // also clears the fields
// `stop`, when given, is asked before each piece read: answering true gives the read
// up, as a failed one (the buffer's bytes are then not the file's).
bool ReadFileToVMBuffer(std::string_view path, VMBuffer& buffer,
                        const std::function<bool()>& stop = {});
bool WriteVMBufferToFile(const VMBuffer& buffer, std::string_view path);

// Owns a VMBuffer for its scope.
class CVMBufferHolder {
 public:
  CVMBufferHolder() = default;
  ~CVMBufferHolder() { FreeVMBuffer(buffer); }
  CVMBufferHolder(const CVMBufferHolder&) = delete;
  CVMBufferHolder& operator=(const CVMBufferHolder&) = delete;
  VMBuffer buffer;
};

}  // namespace trov3vm
