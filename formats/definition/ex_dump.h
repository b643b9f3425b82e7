// A readable listing of a definition store, one line per slot in handle order:
// handle, kind code ("-" for an empty slot), name and value, separated by tabs.
// Names and texts are converted to UTF-8 for the terminal, every control character
// written "\xNN".
#pragma once

#include <string>

#include "formats/definition/ex_store.h"

namespace exfile {

// Values: kind 1 decimal; 2 "%.9g"; 3 quoted with \\, \n and \t escaped; 4 the
// column format as the text writes it, a blank, then the rows' cell handles
// "{4, 5; 6, 7;}"; 5 the element handles "[4, 5]"; 6 the tree "G{a=5, b{c=7}, d}";
// 0 nothing.
std::string DumpStore(const CEXStore& store);

}  // namespace exfile
