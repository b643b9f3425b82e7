// Global- and group-save decoding for zorna-tool savedump and the tests: every
// table in file order.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/writers/savedump.h"
#include "vm/program/value_types.h"
#include "vm/saves/global_save.h"

namespace tools {

namespace {

// Callers pass the result's c_str() straight to fprintf. The string is a temporary that lives
// until that statement ends, so the pointer must not be kept beyond it.
std::string Utf8(const std::string& sjis) {
  return platform::SjisToUtf8Lossy(sjis);
}

// Prints 3 and 5 as [3, 5] and an empty list as [], with no newline, so the caller can go on in
// the same line.
void PrintInts(std::FILE* out, const std::vector<int32_t>& values) {
  std::fputc('[', out);
  for (size_t i = 0; i < values.size(); ++i) std::fprintf(out, i == 0 ? "%d" : ", %d", values[i]);
  std::fputc(']', out);
}

}  // namespace

// False means the bytes are no global save and nothing was printed. True means the magic matched,
// even if the rest could not be parsed; only then is *damage set, and otherwise it is left as it
// was.
bool DumpGlobalSave(const uint8_t* bytes, size_t size, std::FILE* out, std::string* damage) {
  // A global save is a key string followed by the magic 1000; check that much
  // before the full read, so a resume image is not mistaken for one.
  const void* nul = std::memchr(bytes, 0, size);
  if (nul == nullptr) return false;
  // The offset just past the key's terminator: a key "AB" puts the magic at 3. It is at most size,
  // so the subtraction below cannot wrap.
  const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) + 1;
  if (size - at < 4) return false;
  int32_t magic = 0;
  // The key's length decides where the magic lies, so it may be unaligned; memcpy reads it from
  // any address.
  std::memcpy(&magic, bytes + at, 4);
  if (magic != trov3vm::kGlobalSaveMagic) return false;

  // Declared before the loader, so it is destroyed after it. Nothing here reads it back.
  trov3vm::SaveCompression unused;
  trov3vm::CGlobalLoader image(unused);
  if (!image.ParseImage(std::nullopt, "", bytes, size)) {
    std::fprintf(out, "global save: unreadable (version %d)\n", image.header[1]);
    if (damage != nullptr) *damage = "a damaged global save";
    return true;
  }
  // From h[4] to h[13] the header is printed as pairs, a table's offset and then its count. The
  // loops below run on the parsed vectors' sizes instead, not on these counts.
  const int32_t* h = image.header;
  std::fprintf(out, "global save, version %d, header %d bytes\n", h[1], h[2]);
  std::fprintf(out, "key \"%s\"\ngroup \"%s\"\nglobals in the program %d\n",
               Utf8(image.fileKey).c_str(), Utf8(image.fileGroupName).c_str(), h[3]);
  std::fprintf(out, "pages at %d: %d\n", h[4], h[5]);
  for (size_t i = 0; i < image.pageTable.size(); ++i) {
    std::fprintf(out, "  page %zu: struct def %d, values ", i, image.pageTable[i].key);
    PrintInts(out, image.pageTable[i].values);
    std::fputc('\n', out);
  }
  std::fprintf(out, "globals at %d: %d\n", h[6], h[7]);
  for (size_t i = 0; i < image.globalTable.size(); ++i) {
    const auto& g = image.globalTable[i];
    std::fprintf(out, "  global %zu: %s %s = %d\n", i, trov3vm::TypeName(g.type),
                 Utf8(g.name).c_str(), g.value);
  }
  std::fprintf(out, "strings at %d: %d\n", h[8], h[9]);
  for (size_t i = 0; i < image.stringTable.size(); ++i)
    std::fprintf(out, "  string %zu: \"%s\"\n", i, Utf8(image.stringTable[i]).c_str());
  std::fprintf(out, "arrays at %d: %d\n", h[10], h[11]);
  for (size_t i = 0; i < image.arrayTable.size(); ++i) {
    const auto& a = image.arrayTable[i];
    std::fprintf(out, "  array %zu: rank %d, dimensions ", i, a.rank);
    PrintInts(out, a.dimensions);
    std::fprintf(out, ", %zu levels\n", a.levels.size());
    for (const auto& level : a.levels) {
      // The number before the x is the level's own count field, while the list after it is printed
      // from the vector.
      std::fprintf(out, "    %d x %s ", level.count, trov3vm::TypeName(level.elementType));
      PrintInts(out, level.values);
      std::fputc('\n', out);
    }
  }
  std::fprintf(out, "ints at %d: %d ", h[12], h[13]);
  PrintInts(out, image.intList);
  // No header pair is printed for the definitions; their number comes from the parsed vector.
  std::fprintf(out, "\nstruct definitions: %zu\n", image.structDefs.size());
  for (size_t i = 0; i < image.structDefs.size(); ++i) {
    const auto& d = image.structDefs[i];
    std::fprintf(out, "  def %zu: %s\n", i, Utf8(d.name).c_str());
    for (const auto& m : d.members)
      std::fprintf(out, "    %s %s\n", trov3vm::TypeName(m.type), Utf8(m.name).c_str());
  }
  return true;
}

}  // namespace tools
