#include "debugger/type_text.h"

#include "vm/program/value_types.h"

namespace debugger {

using namespace trov3vm;

std::optional<std::string> TypeText(int32_t type, std::string_view named, bool namesEveryKind) {
  // Each kind: its word (none for a struct), whether its values have a declared
  // type of their own, then its plain, array, ref and ref array codes.
  struct Kind {
    std::string_view word;
    bool declared;
    int32_t codes[4];
  };
  static constexpr Kind kKinds[] = {
      {"int", false, {VT_INT, VT_ARRAY_INT, VT_REF_INT, VT_REF_ARRAY_INT}},
      {"float", false, {VT_FLOAT, VT_ARRAY_FLOAT, VT_REF_FLOAT, VT_REF_ARRAY_FLOAT}},
      {"string", false, {VT_STRING, VT_ARRAY_STRING, VT_REF_STRING, VT_REF_ARRAY_STRING}},
      {{}, true, {VT_STRUCT, VT_ARRAY_STRUCT, VT_REF_STRUCT, VT_REF_ARRAY_STRUCT}},
      {"functype", true, {VT_FUNCTYPE, VT_ARRAY_FUNCTYPE, VT_REF_FUNCTYPE, VT_REF_ARRAY_FUNCTYPE}},
      {"bool", false, {VT_BOOL, VT_ARRAY_BOOL, VT_REF_BOOL, VT_REF_ARRAY_BOOL}},
      {"delegate", true, {VT_DELEGATE, VT_ARRAY_DELEGATE, VT_REF_DELEGATE, VT_REF_ARRAY_DELEGATE}},
  };
  static constexpr std::string_view kShapes[] = {"", "array@", "ref ", "ref array@"};
  for (const Kind& kind : kKinds) {
    for (size_t shape = 0; shape < 4; ++shape) {
      if (kind.codes[shape] != type) continue;
      const bool useNamed = kind.word.empty() || (namesEveryKind && kind.declared);
      return std::string(kShapes[shape]).append(useNamed ? named : kind.word);
    }
  }
  return std::nullopt;
}

}  // namespace debugger
