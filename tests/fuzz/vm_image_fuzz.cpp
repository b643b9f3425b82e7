// Arbitrary bytes as "ARY" and "SCT" images, loaded into fresh pages of every
// array type and into structs that hold every member kind. Whatever loads must
// save again, and that image must load into a fresh page and save unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/memory_buffer.h"
#include "platform/backend.h"
#include "platform/ui/message_box.h"
#include "tests/vm/vm_data_program.h"
#include "vm/interfaces/vm_wrappers.h"

namespace vm_image_fuzz {

namespace {

using namespace vmdatatest;

std::string TakeBytes(IMemory* memory) {
  if (memory == nullptr) return {};
  std::string bytes(reinterpret_cast<const char*>(memory->GetData()),
                    static_cast<size_t>(memory->GetSize()));
  memory->Release();
  return bytes;
}

// Each kind of target, made fresh in a manager.
struct Target {
  bool isStruct;
  int32_t type;  // struct number, or array type
  int32_t structType;
};

constexpr Target kTargets[] = {
    {false, VT_ARRAY_INT, -1},
    {false, VT_ARRAY_FLOAT, -1},
    {false, VT_ARRAY_STRING, -1},
    {false, VT_ARRAY_STRUCT, kInner},
    {false, VT_ARRAY_STRUCT, kOuter},
    {false, VT_ARRAY_FUNCTYPE, -1},
    {false, VT_ARRAY_BOOL, -1},
    {false, VT_ARRAY_DELEGATE, -1},
    {true, kInner, -1},
    {true, kOuter, -1},
    {true, kPair, -1},
};

// Loads `bytes` into a new page of the target; the page's image after a load, or
// nothing when the load failed.
bool LoadInto(CMemoryFrameManager& memory, const Target& target, const void* bytes, size_t size,
              std::string& saved) {
  const int32_t n = target.isStruct ? memory.NewStructPage(target.type, true)
                                    : memory.NewArrayPage(target.type, target.structType);
  VMPage* page = memory.GetPage(n);
  if (page == nullptr) std::abort();
  const auto length = static_cast<int32_t>(size);
  if (target.isStruct) {
    IVMStruct3* s = page->GetStructWrapper();
    if (!s->Load(bytes, length)) return false;
    saved = TakeBytes(s->Save());
  } else {
    IVMArray2* a = page->GetArrayWrapper();
    if (!a->Load(bytes, length)) return false;
    saved = TakeBytes(a->Save());
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool headless = (platform::SelectHeadless(true), true);
  (void)headless;
  static Host host;
  if (!host.built || size > 1 << 20) return 0;
  for (const Target& target : kTargets) {
    CMemoryFrameManager memory(host);
    std::string saved;
    if (!LoadInto(memory, target, data, size, saved) || saved.empty()) continue;
    std::string again;
    if (!LoadInto(memory, target, saved.data(), saved.size(), again) || again != saved) {
      std::abort();
    }
  }
  // The headless transcript keeps every box until taken.
  platform::TakeTranscript();
  return 0;
}

}  // namespace vm_image_fuzz
