// Shader sources a hostile game folder held: brackets nested ten thousand deep, macros
// that double at each of forty levels, used once, and texts that crashed glslang. Each
// is put before a shader's own text.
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

// Functions f0 to f11, each returning the one before it twice; one of them with a run
// of '+' between the two calls. glslang's HLSL front end crashed on it.
inline std::string IncrementRunInAReturn() {
  std::string s = "float f0(float x) { return x * 0.5; }\n";
  for (int k = 1; k < 12; ++k)
    s += "float f" + std::to_string(k) + "(float x) { return f" + std::to_string(k - 1) +
         (k == 6 ? "(x) +++++++++++++++++++++++++++ f" : "(x) + f") + std::to_string(k - 1) +
         "(x); }\n";
  return s;
}

// A file-level int, a float of its name run into a stray byte, then a function of
// nested 'do': glslang's HLSL front end crashed on it.
inline std::string StrayBytesThenNestedDo() {
  std::string s = "int a;\nfloat a$\nvoid f() { ";
  for (int k = 0; k < 40; ++k) s += "do ";
  return s + "}\n";
}

}  // namespace shadertest
