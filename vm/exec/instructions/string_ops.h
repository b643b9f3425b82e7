// The text rules of the string instructions, on plain byte strings (the
// benchmarks measure them without a VM).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vm/exec/instructions/byte_search.h"

namespace trov3vm {

// S_FIND: the character index of the first match that starts at a character, or -1.
// Linear in both lengths for a needle of over 256 bytes; a shorter one may cost its
// length again for each match tried. `stop`, when given, is asked before each match
// after the first and between the windows of a long text (kByteSearchWindow places),
// and answering true gives -1.
int32_t FindCharIndex(std::string_view hay, std::string_view needle,
                      const std::function<bool()>& stop = {});
// The same by a given way of searching (the tests take every one).
int32_t FindCharIndexBy(ByteSearchPath path, std::string_view hay, std::string_view needle,
                        const std::function<bool()>& stop = {});
// Unsigned byte order; the shorter first when it is a prefix of the other.
int CompareScriptTexts(std::string_view a, std::string_view b);
// STOI: full-width digits read as ASCII, then one decimal int, saturated.
int32_t ScriptTextToInt(std::string_view text);

}  // namespace trov3vm
