// The bitmap font "Font.fnl" over arbitrary bytes: the tables load or refuse, and
// every glyph the tables name (a few per entry) reads or refuses, never past a buffer.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sprite/bitmap_font.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace fnl_font_fuzz {

namespace {

// Codes of the first glyph indices, then the last of each range of the set.
constexpr int32_t kCodes[] = {0x20,   0x21,   0x41,   0x7E,   0xA1, 0xDF,
                              0x8140, 0x9FFC, 0xE040, 0xEFFC, 0};

void Query(fenno::CBitmapFont& font, int32_t group, int32_t key) {
  int32_t value = 0;
  font.GetDescent(group, key, &value);
  for (int32_t code : kCodes) {
    font.GetGlyphWidth(group, key, code, &value);
    std::vector<uint8_t> bits;
    int32_t width = 0;
    if (font.ReadGlyph(group, key, code, &bits, &width) &&
        bits.size() != static_cast<size_t>(fenno::CBitmapFont::RowBytes(width)) * key) {
      std::abort();  // a glyph inflates to exactly its rows
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("fnl-fuzz");
  game.Write("Font.fnl", data, size);
  fenno::CBitmapFont font;
  font.Load("Font.fnl");
  const auto& groups = font.Groups();
  for (size_t g = 0; g < groups.size() && g < 4; ++g) {
    for (size_t e = 0; e < groups[g].size() && e < 4; ++e)
      Query(font, static_cast<int32_t>(g), groups[g][e].key);
  }
  Query(font, -1, 64);
  font.Close();
  return 0;
}

}  // namespace fnl_font_fuzz
