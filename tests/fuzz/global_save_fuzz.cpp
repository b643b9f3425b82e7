// Arbitrary bytes as an uncompressed global-save image, loaded into a fresh
// page memory of a program whose globals hold every kind of value. The key is
// whatever comes before the first NUL, so every input reaches the header. An
// image that loads must save again, and that image must load into a fresh page
// memory too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/ui/message_box.h"
#include "tests/vm/vm_data_program.h"
#include "vm/saves/global_save.h"

namespace global_save_fuzz {

namespace {

using namespace vmdatatest;

// Small enough that a hostile array shape stays quick.
constexpr int64_t kSlotBudget = int64_t{1} << 16;

bool LoadInto(Host& host, SaveCompression& compression, std::string_view key, const uint8_t* data,
              size_t size, std::string* saved) {
  CMemoryFrameManager memory(host);
  if (!memory.CreateGlobalPage()) std::abort();
  CGlobalLoader loader(compression);
  loader.slotBudget = kSlotBudget;
  int32_t count = 0;
  if (!loader.LoadImage(key, "fuzz", data, size, count, host.program, memory)) return false;
  if (saved != nullptr) {
    CGlobalSaver saver(compression);
    SaveImage image;
    if (!saver.BuildImage(key, host.program, memory, image)) std::abort();
    saved->assign(reinterpret_cast<const char*>(image.buffer.data),
                  static_cast<size_t>(image.cursor));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool headless = (platform::SelectHeadless(true), true);
  (void)headless;
  static Host host;
  static SaveCompression compression;
  if (!host.built || size > 1 << 20) return 0;
  const void* nul = std::memchr(data, 0, size);
  const size_t keyLength =
      nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : 0;
  const std::string key(reinterpret_cast<const char*>(data), keyLength);
  std::string saved;
  if (LoadInto(host, compression, key, data, size, &saved)) {
    const auto* again = reinterpret_cast<const uint8_t*>(saved.data());
    if (!LoadInto(host, compression, key, again, saved.size(), nullptr)) std::abort();
  }
  // The headless transcript keeps every box until taken.
  platform::TakeTranscript();
  return 0;
}

}  // namespace global_save_fuzz
