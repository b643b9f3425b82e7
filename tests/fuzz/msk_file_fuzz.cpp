// The "MSK" read-flag image over arbitrary bytes, for code images of 1 to 4096
// messages (taken from the first two bytes). An image that reads gives exactly
// (count + 7) / 8 bytes of flags, with no flag past the last message.
#include <cstddef>
#include <cstdint>
#include <span>

#include "libs/msg_skip.h"

namespace msk_file_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t messages = 1 + ((data[0] | data[1] << 8) & 0xFFF);
  libs::MsgSkipImage image;
  if (!libs::ReadMsgSkipImage(std::span<const uint8_t>(data + 2, size - 2), messages, image))
    return 0;
  if (image.readBits.size() != (static_cast<size_t>(messages) + 7) / 8) __builtin_trap();
  if (messages % 8 != 0 && (image.readBits.back() & (0xFFu >> (messages % 8))) != 0)
    __builtin_trap();
  return 0;
}

}  // namespace msk_file_fuzz
