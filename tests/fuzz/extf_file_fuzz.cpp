// Binary definition files over arbitrary bytes. The packed body is given plain (a
// zlib stream) and stored through the format's permutation here, so mutations reach
// the stream and the records. Every load leaves a store whose links point forward at
// live nodes; a file that loads is written again, and that file, when it loads,
// gives the same store.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "formats/definition/ex_dump.h"
#include "formats/definition/ex_store.h"
#include "formats/definition/extf_file.h"
#include "formats/definition/extf_key.h"
#include "platform/backend.h"
#include "platform/ui/message_box.h"
#include "tests/fuzz/ex_store_links.h"

namespace extf_file_fuzz {

namespace {

using fuzzsupport::Check;

void Exercise(const exfile::CEXStore& store) {
  fuzzsupport::CheckStoreLinks(store, /*allowEmptySlots=*/true);
  const int32_t last = store.Size() < 32 ? store.Size() : 32;
  std::string text;
  std::vector<std::string> names;
  for (int32_t h = -1; h <= last + 1; ++h) {
    store.CellString(h, exfile::CEXCellAddress::ByIntKey(0, "a"), &text);
    store.CellType(h, exfile::CEXCellAddress::ByStringKey("a", "b"));
    store.ElementInt(h, 0);
    if (const exfile::CEXNode* node = store.Node(h)) {
      int32_t found = 0;
      store.GetHandle(node->name, &found);
      store.ListTreeChildren(node->name, true, &names);
    }
  }
}

// The packed body's place when the sizes before it can be read; the whole input
// otherwise (nothing is stored there then).
std::span<uint8_t> PackedBody(std::vector<uint8_t>& file) {
  common::FileImageCursor in = common::FileImageCursor::Over(file);
  uint32_t tag = 0;
  uint32_t headerLength = 0;
  uint32_t packedSize = 0;
  uint32_t unpackedSize = 0;
  if (!in.ReadUInt32(tag) || !in.ReadUInt32(headerLength) || !in.Skip(headerLength) ||
      !in.ReadUInt32(tag) || !in.ReadUInt32(packedSize) || !in.ReadUInt32(unpackedSize))
    return {};
  const size_t start = file.size() - in.Remaining();
  return std::span<uint8_t>(file).subspan(
      start, packedSize < in.Remaining() ? packedSize : in.Remaining());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool headless = [] {
    platform::SelectHeadless(true);
    return true;
  }();
  (void)headless;
  std::vector<uint8_t> file(data, data + size);
  const std::span<uint8_t> body = PackedBody(file);
  exfile::ApplyEXTFTable(exfile::kEXTFScramble, body.data(), body.size());

  exfile::CEXStore store;
  const bool loaded = exfile::ReadBinaryFile(file, store);
  Exercise(store);
  if (loaded) {
    // Whatever loads can be written; budgets scale with the bytes written, so the
    // smaller file may refuse, but never load differently.
    const std::vector<uint8_t> again = exfile::WriteBinaryFile(store);
    Check(!again.empty());
    exfile::CEXStore reread;
    if (exfile::ReadBinaryFile(again, reread))
      Check(exfile::DumpStore(reread) == exfile::DumpStore(store));
  }
  platform::TakeTranscript();
  return 0;
}

}  // namespace extf_file_fuzz
