/*
 * Hands a font record back to the script through ten reference arguments, in the setter's order.
 */
#include "gui/base/library_arguments.h"

#include <bit>

namespace guiengine::library {

void WriteFont(const HLLArgumentBlock& args, const TextFont& font) {
  using trov3vm::hll::WriteRef;
  WriteRef(args, 1, font.type);
  WriteRef(args, 2, font.size);
  for (int i = 0; i < 3; ++i) WriteRef(args, 3 + i, font.color[i]);
  // The slot takes the float's bits, not a rounded number: 1.5f goes out as 0x3FC00000.
  WriteRef(args, 6, std::bit_cast<int32_t>(font.boldWeight));
  for (int i = 0; i < 3; ++i) WriteRef(args, 7 + i, font.edgeColor[i]);
  WriteRef(args, 10, std::bit_cast<int32_t>(font.edgeWeight));
}

}  // namespace guiengine::library
