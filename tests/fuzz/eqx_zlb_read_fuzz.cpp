// One EQX entry's data over arbitrary bytes: read as a packed entry (its ZLB header,
// sizes and zlib stream come from the input) and as a stored entry of the input's
// length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/file_image.h"
#include "common/memory_buffer.h"
#include "engine3d/resource/eqx_archive.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace eqx_zlb_read_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("eqx-zlb-fuzz");
  // The index: two entries, both at the index's end, where the input follows.
  constexpr uint32_t kDataAt = 12 + 2 * (12 + 2);
  fileimage::CFileImageMaker image;
  image.WriteString(std::string_view("EQX", 4));
  image.WriteInt32(0);
  image.WriteInt32(2);
  for (const char* name : {"z", "s"}) {
    image.WriteInt32(kDataAt);
    image.WriteInt32(static_cast<int32_t>(size));
    image.WriteInt32(name[0] == 'z' ? 0 : 1);
    image.WriteCString(name);
  }
  image.WriteBytes(data, size);
  game.Write("a.red", image.bytes.data(), image.bytes.size());
  harroengine::CEQXArchive archive;
  if (!archive.Open("a.red")) __builtin_trap();  // the index is well formed
  for (const char* name : {"z", "s"})
    if (IMemory* bytes = archive.Read(name)) bytes->Release();
  return 0;
}

}  // namespace eqx_zlb_read_fuzz
