// Lookups on a loaded program's tables, and the value type codes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/vm/code_image_builder.h"
#include "vm/program/opcodes.h"
#include "vm/program/script_program.h"
#include "vm/program/value_types.h"

namespace {

using codeimage::CBodyMaker;
using trov3vm::CScriptProgram;
using trov3vm::FunctionRecord;

// Each test gets its own freshly loaded program, so a test may change the tables without
// disturbing the others.
class ProgramTablesTest : public ::testing::Test {
 protected:
  // Ten functions at 10, 20, ... 100 (names f0..f9), four structs (the last
  // repeating the name of struct 1), and a few globals.
  void SetUp() override {
    CBodyMaker b;
    // The length is in bytes: 60 opcodes of 2 bytes each fill the 120, which leaves the last
    // function, at 100, inside the code.
    b.Tag("CODE").Int(120);
    for (int i = 0; i < 60; ++i) b.out.WriteInt16(trov3vm::OP_RETURN);
    b.Tag("FUNC").Int(10);
    for (int i = 0; i < 10; ++i) b.Function(10 * (i + 1), "f" + std::to_string(i), 0);
    b.Tag("STRT").Int(4);
    for (const char* name : {"A", "B", "C", "B"}) b.Str(name).Int(-1).Int(-1).Int(0);
    b.Tag("GLOB").Int(3).Variable({"x", 10}).Variable({"y", 11}).Variable({"x", 12});
    const auto file = codeimage::PackImage(b.out.bytes);
    // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on a
    // loaded program.
    ASSERT_TRUE(program_.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr));
  }
  CScriptProgram program_;
};

// An address belongs to the last function that starts at or before it. 29 lies between the starts
// 20 and 30, so it gives number 1. The last function has no successor to bound it, and addresses
// before the first start, or an empty table, give null.
TEST_F(ProgramTablesTest, FindFunctionAt) {
  EXPECT_EQ(program_.FindFunctionAt(9), nullptr);
  EXPECT_EQ(program_.FindFunctionAt(-1), nullptr);
  EXPECT_EQ(program_.FindFunctionAt(10)->number, 0);
  EXPECT_EQ(program_.FindFunctionAt(29)->number, 1);
  EXPECT_EQ(program_.FindFunctionAt(119)->number, 9);  // inside the last
  EXPECT_EQ(CScriptProgram().FindFunctionAt(0), nullptr);
}

// One numbering covers all layouts: 0 to 9 are the functions, 10 to 13 the structs, 14 the
// globals. A struct's layout is its index plus firstStructLayout, so number 13 is struct 3 and
// "C", at index 2, is 12.
TEST_F(ProgramTablesTest, FrameLayoutsPutStructsAfterFunctions) {
  EXPECT_EQ(program_.firstStructLayout, 10);
  EXPECT_EQ(program_.globalLayout, 14);
  ASSERT_EQ(program_.frameLayouts.size(), 15u);
  const trov3vm::FrameLayout* layout = program_.GetFrameLayout(13);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->kind, trov3vm::FrameLayout::kStruct);
  EXPECT_EQ(layout->structRecord, &program_.structs[3]);
  EXPECT_EQ(program_.GetFrameLayout(4)->function, &program_.functions[4]);
  EXPECT_EQ(program_.GetFrameLayout(14)->globals, &program_.globals);
  EXPECT_EQ(program_.GetFrameLayout(15), nullptr);
  EXPECT_EQ(program_.FindStructLayout("C"), 12);
  EXPECT_EQ(program_.FindStructLayout("B"), 13);  // the later struct of a name wins
  EXPECT_EQ(program_.FindStructLayout("Z"), -1);
  EXPECT_EQ(program_.FindStructIndex("B"), 3);
  EXPECT_EQ(program_.FindStruct("Z"), nullptr);
  // Rebuilding replaces, never appends.
  ASSERT_TRUE(program_.BuildFrameLayouts());
  // Appending would have left 30.
  EXPECT_EQ(program_.frameLayouts.size(), 15u);
}

// The name map and the struct table can disagree. FindStructIndex hands back the mapped number as
// it is, while FindStruct checks it against the four structs before using it.
TEST_F(ProgramTablesTest, FindStructIgnoresANumberOutsideTheTable) {
  program_.structNames["Ghost"] = 9;
  EXPECT_EQ(program_.FindStructIndex("Ghost"), 9);
  EXPECT_EQ(program_.FindStruct("Ghost"), nullptr);
}

// "x" stands at 0 and 2 and the first one wins, the opposite of the rule for struct names. Case
// counts, so "X" is not found.
TEST_F(ProgramTablesTest, VariablesAreFoundByTheirFirstName) {
  EXPECT_EQ(trov3vm::FindVariableByName(program_.globals, "x"), 0);
  EXPECT_EQ(trov3vm::FindVariableByName(program_.globals, "y"), 1);
  EXPECT_EQ(trov3vm::FindVariableByName(program_.globals, "X"), -1);
  EXPECT_EQ(trov3vm::FindVariableByName(std::vector<trov3vm::VariableRecord>{}, ""), -1);
  EXPECT_EQ(program_.GetFunction(10), nullptr);
  // The bit pattern of -1 as an unsigned number, which must fail the range check like any other
  // number past the end.
  EXPECT_EQ(program_.GetFunction(0xFFFFFFFFu), nullptr);
}

TEST(ProgramTables, StringSwitchLookup) {
  trov3vm::SwitchTable table;
  table.type = 4;
  table.stringCases["yes"] = 8;
  int32_t target = 0;
  EXPECT_TRUE(table.FindString("yes", target));
  EXPECT_EQ(target, 8);
  EXPECT_FALSE(table.FindString("no", target));  // no default: no jump
  // The default serves only strings without a case of their own, and it turns a failed lookup into
  // a jump.
  table.defaultTarget = 2;
  EXPECT_TRUE(table.FindString("no", target));
  EXPECT_EQ(target, 2);
  // With type 2 the lookup fails although "yes" has a case and a default is set: the type decides
  // before either can count.
  table.type = 2;
  EXPECT_FALSE(table.FindString("yes", target));
}

TEST(ProgramTables, FunctionSignatures) {
  FunctionRecord functype;
  functype.returnType = 10;
  functype.argumentCount = 2;
  // The fields are name, type, struct type and array rank. The first argumentCount variables are
  // the parameters; whatever follows them is local.
  functype.variables = {{"a", 10, -1, 0}, {"b", 17, 3, 1}};
  FunctionRecord function = functype;
  function.name = "other";
  function.variables.push_back({"local", 12, -1, 0});  // locals are not compared
  EXPECT_TRUE(trov3vm::FunctionSignatureEquals(functype, function));
  struct Change {
    const char* what;
    // Lambdas without captures convert to this plain function pointer. Each one changes a single
    // field.
    void (*apply)(FunctionRecord&);
  } changes[] = {
      {"return type", [](FunctionRecord& f) { f.returnType = 11; }},
      {"return struct", [](FunctionRecord& f) { f.returnStructType = 2; }},
      {"argument count", [](FunctionRecord& f) { f.argumentCount = 1; }},
      {"parameter type", [](FunctionRecord& f) { f.variables[0].type = 47; }},
      {"parameter struct", [](FunctionRecord& f) { f.variables[1].structType = 4; }},
      {"parameter rank", [](FunctionRecord& f) { f.variables[1].arrayRank = 2; }},
      {"parameters missing", [](FunctionRecord& f) { f.variables.resize(1); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // A fresh copy each time keeps the changes from adding up, so a refusal is due to this one
    // change.
    FunctionRecord changed = function;
    c.apply(changed);
    EXPECT_FALSE(trov3vm::FunctionSignatureEquals(functype, changed));
  }
}

TEST(ProgramTables, FunctionNameListKeepsTheLastIndexOfADuplicate) {
  std::vector<FunctionRecord> functions(3);
  functions[0].name = "a";
  functions[1].name = "b";
  functions[2].name = "a";
  trov3vm::CVMFuncList list;
  list.Build(functions);
  // Every entry is counted, duplicates included. Index 0 also keeps its name, though a search for
  // "a" leads to 2.
  EXPECT_EQ(list.GetNumof(), 3);
  EXPECT_EQ(list.Find("a"), 2);
  EXPECT_EQ(list.Find("c"), -1);
  EXPECT_STREQ(list.GetName(0), "a");
  EXPECT_EQ(list.GetName(3), nullptr);
  // Building again replaces the old names, so an empty list finds nothing.
  list.Build({});
  EXPECT_EQ(list.Find("a"), -1);
}

// The groups of values, objects and references do not overlap; arrays are part of the objects and
// scalar references part of the references. Codes 0 and 26 are valid but in no group.
TEST(ValueTypes, GroupsCoverExactlyTheTable) {
  const std::set<int32_t> valid = {0,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                   24, 25, 26, 27, 30, 31, 32, 47, 50, 51, 52, 63, 66, 67, 68};
  const std::set<int32_t> values = {10, 11, 27, 47};
  const std::set<int32_t> objects = {12, 13, 14, 15, 16, 17, 30, 50, 63, 66};
  const std::set<int32_t> arrays = {14, 15, 16, 17, 30, 50, 66};
  const std::set<int32_t> references = {18, 19, 20, 21, 22, 23, 24, 25, 31, 32, 51, 52, 67, 68};
  const std::set<int32_t> scalarRefs = {18, 19, 31, 51};
  // Runs past both ends of the table, 0 and 68, and through its gaps such as 28 and 33 to 46, so a
  // range test that is too wide shows up.
  for (int32_t t = -2; t <= 70; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(trov3vm::IsValidType(t), valid.count(t) == 1);
    EXPECT_EQ(trov3vm::IsValueType(t), values.count(t) == 1);
    EXPECT_EQ(trov3vm::IsObjectType(t), objects.count(t) == 1);
    EXPECT_EQ(trov3vm::IsArrayType(t), arrays.count(t) == 1);
    EXPECT_EQ(trov3vm::IsReferenceType(t), references.count(t) == 1);
    EXPECT_EQ(trov3vm::IsScalarReferenceType(t), scalarRefs.count(t) == 1);
    EXPECT_EQ(std::string(trov3vm::TypeName(t)) != "?", valid.count(t) == 1);
  }
}

// An array and the reference to it give the same element type: 14 and 22 both give 10. Types that
// are not arrays give 0, and so do references to something else, such as 18 and 67.
TEST(ValueTypes, ArrayElementTypes) {
  const int32_t pairs[][2] = {{14, 10}, {15, 11}, {16, 12}, {17, 13}, {30, 27}, {50, 47},
                              {66, 63}, {22, 10}, {23, 11}, {24, 12}, {25, 13}, {32, 27},
                              {52, 47}, {68, 63}, {10, 0},  {18, 0},  {67, 0}};
  for (const auto& [array, element] : pairs) EXPECT_EQ(trov3vm::ArrayElementType(array), element);
  EXPECT_STREQ(trov3vm::TypeName(23), "ref array@float");
}

}  // namespace
