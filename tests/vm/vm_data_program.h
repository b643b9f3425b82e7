// A hand-built program whose structs and globals hold every kind of member the
// data wrappers and their images handle, and a page host over it. Shared by the
// wrapper tests and the image fuzz target.
#pragma once

#include <string>
#include <vector>

#include "vm/memory/memory_manager.h"
#include "vm/program/script_program.h"
#include "vm/program/value_types.h"

namespace vmdatatest {

using namespace trov3vm;

enum StructNumber : int32_t {
  kInner = 0,           // a int, s string, f float
  kOuter = 1,           // every member kind an "SCT" image holds
  kFunctypeHolder = 2,  // x int, fa array@functype
  kRefHolder = 3,       // n int, r ref int, rs ref string, d delegate, ra ref array@int
  kOther = 4,           // x int
  kPair = 5,            // x int, in Inner, t string
};

// Member indexes of Outer.
enum OuterMember : int32_t {
  kOuterInt,
  kOuterFloat,
  kOuterString,
  kOuterInner,
  kOuterInts,
  kOuterStrings,
  kOuterInners,
  kOuterBool,
  kOuterFunctype,
  kOuterGrid,  // array@int@2
  kOuterFloats,
  kOuterBools,
};

// Global indexes.
enum Global : int32_t { kGlobalInt, kGlobalString, kGlobalOuter, kGlobalInts, kGlobalDelegate };

inline VariableRecord Var(std::string name, int32_t type, int32_t structType = -1,
                          int32_t rank = 0) {
  VariableRecord v;
  v.name = std::move(name);
  v.type = type;
  v.structType = structType;
  v.arrayRank = rank;
  return v;
}

inline void AddStruct(CScriptProgram& program, std::string name,
                      std::vector<VariableRecord> members) {
  StructRecord record;
  record.name = std::move(name);
  for (size_t i = 0; i < members.size(); ++i) {
    record.memberNames[members[i].name] = static_cast<int32_t>(i);
  }
  record.members = std::move(members);
  program.structs.push_back(std::move(record));
}

inline bool BuildProgram(CScriptProgram& program) {
  AddStruct(program, "Inner", {Var("a", VT_INT), Var("s", VT_STRING), Var("f", VT_FLOAT)});
  AddStruct(program, "Outer",
            {Var("i", VT_INT), Var("f", VT_FLOAT), Var("s", VT_STRING),
             Var("in", VT_STRUCT, kInner), Var("ai", VT_ARRAY_INT, -1, 1),
             Var("as", VT_ARRAY_STRING, -1, 1), Var("ast", VT_ARRAY_STRUCT, kInner, 1),
             Var("b", VT_BOOL), Var("fn", VT_FUNCTYPE), Var("grid", VT_ARRAY_INT, -1, 2),
             Var("af", VT_ARRAY_FLOAT, -1, 1), Var("ab", VT_ARRAY_BOOL, -1, 1)});
  AddStruct(program, "FunctypeHolder", {Var("x", VT_INT), Var("fa", VT_ARRAY_FUNCTYPE, -1, 1)});
  AddStruct(program, "RefHolder",
            {Var("n", VT_INT), Var("r", VT_REF_INT), Var("rs", VT_REF_STRING),
             Var("d", VT_DELEGATE), Var("ra", VT_REF_ARRAY_INT)});
  AddStruct(program, "Other", {Var("x", VT_INT)});
  AddStruct(program, "Pair", {Var("x", VT_INT), Var("in", VT_STRUCT, kInner), Var("t", VT_STRING)});

  const VariableRecord globals[] = {Var("gi", VT_INT), Var("gs", VT_STRING),
                                    Var("go", VT_STRUCT, kOuter), Var("ga", VT_ARRAY_INT, -1, 1),
                                    Var("gd", VT_DELEGATE)};
  for (const VariableRecord& v : globals) {
    GlobalRecord g;
    static_cast<VariableRecord&>(g) = v;
    program.globals.push_back(g);
  }
  return program.BuildFrameLayouts();
}

// Constructors are counted, never run: the program has none.
class Host final : public IPageHost {
 public:
  Host() { built = BuildProgram(program); }
  const CScriptProgram& Program() const override { return program; }
  bool RunMethod(int32_t, int32_t) override { return true; }
  // Stops for the end once it has answered "go on" `goOnAsks` times (never when -1);
  // while held it answers "go on" and counts the ask apart.
  bool StopIfEnding() override {
    if (held > 0) {
      ++heldAsks;
      return false;
    }
    ++asks;
    return goOnAsks >= 0 && asks > goOnAsks;
  }
  void HoldEndStops() override { ++held; }
  void ReleaseEndStops() override { --held; }

  CScriptProgram program;
  bool built = false;
  int asks = 0;
  int goOnAsks = -1;
  int held = 0;
  int heldAsks = 0;
};

}  // namespace vmdatatest
