// What a buffer's last unlock gave the device. Most owners write their buffers only
// when the game builds a frame, and every present until the next build draws from
// them: a device rebuild (a new size, an option change, a lost device) gives each
// buffer back filled with these bytes, so the frame drawn after it is the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace graphengine {

class CKeptBytes {
 public:
  // The lock's pointer, to be read at its unlock; null for a lock that failed.
  void* Opened(void* at) {
    locked_ = static_cast<uint8_t*>(at);
    return at;
  }
  // Before the device's unlock, while the locked bytes are still there.
  void Take(size_t length) {
    if (locked_ != nullptr) kept_.assign(locked_, locked_ + length);
    locked_ = nullptr;
  }
  // The unlock failed: the device holds no known bytes.
  void Forget() { kept_.clear(); }
  // The buffer goes (or is made anew for other contents): so does the memory.
  void Drop() {
    locked_ = nullptr;
    std::vector<uint8_t>().swap(kept_);
  }
  bool Empty() const { return kept_.empty(); }
  // Into a buffer made again at the same length.
  void CopyTo(void* to) const { std::memcpy(to, kept_.data(), kept_.size()); }

 private:
  uint8_t* locked_ = nullptr;
  std::vector<uint8_t> kept_;
};

}  // namespace graphengine
