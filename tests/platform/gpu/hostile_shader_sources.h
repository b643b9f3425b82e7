// The two shader sources a hostile game folder held: brackets nested ten thousand
// deep, and macros that double at each of forty levels, used once. Each is a line to
// put before a shader's own text.
#pragma once

#include <string>

namespace shadertest {

inline std::string NestedBrackets(size_t depth) {
  return "static float kDeep = " + std::string(depth, '(') + "1" + std::string(depth, ')') + ";\n";
}

inline std::string DoublingMacros(int levels) {
  std::string s = "#define L0 1\n";
  for (int k = 1; k <= levels; ++k)
    s += "#define L" + std::to_string(k) + " (L" + std::to_string(k - 1) + "+L" +
         std::to_string(k - 1) + ")\n";
  return s + "static float kDeep = L" + std::to_string(levels) + ";\n";
}

}  // namespace shadertest
