/*
 * Turns hand-made function and struct records into label texts and folder trees, and compares the
 * outcome with literal strings. One helper fills the records, another flattens a built tree into
 * indented lines, so a single list comparison covers order, depth, text and image number together.
 * The tree tests also close a folder and read rows back by index, so they depend on the exact row
 * order listed in the expected values.
 */
#include "debugger/workspace_tree.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using dpanalysis::FunctionArgument;
using dpanalysis::FunctionRecord;
using dpanalysis::StructRecord;

FunctionRecord TreeFunction(const char* name, const char* path, int32_t line = 1,
                            std::vector<FunctionArgument> arguments = {}, int32_t message = 0) {
  FunctionRecord f;
  f.name = name;
  f.sourcePath = path;
  f.line = line;
  f.arguments = std::move(arguments);
  f.messageFlag = message;
  return f;
}

// The shown rows as "depth-indented text [image]".
std::vector<std::string> Rows(dpanalysis::TreeNode& root) {
  std::vector<std::string> out;
  // The root itself gives no row: its children stand at depth 0, and each level below adds two
  // spaces.
  for (const auto& row : dpanalysis::FlattenTree(root))
    out.push_back(std::string(static_cast<size_t>(row.depth) * 2, ' ') + row.item->text + " [" +
                  std::to_string(row.item->image) + "]");
  return out;
}

TEST(WorkspaceTreeTest, FunctionTexts) {
  const struct Case {
    FunctionRecord function;
    const char* text;
  } cases[] = {
      {TreeFunction("Main", "", 1, {{10, 0, "", "a"}, {11, 0, "", "b"}}), "Main(int a, float b)"},
      {TreeFunction("OnKey", "", 1, {{12, 0, "", "s"}}, 1), "#OnKey(string s)"},
      {TreeFunction("Foo@0", "", 1, {{21, 0, "Bar", "b"}}), "Foo(ref Bar b)"},
      {TreeFunction("Foo@1", ""), "~Foo()"},
      {TreeFunction("Foo@Apply", "", 1, {{14, 2, "", "x"}, {14, 1, "", "y"}}),
       "Apply(array@int@2 x, array@int y)"},
      {TreeFunction("F", "", 1, {{25, 3, "Bar", "r"}, {10, 2, "", "n"}, {99, 0, "", "w"}}),
       "F(ref array@Bar@3 r, int n, ??? w)"},
      {TreeFunction("G", "", 1, {{63, 0, "Cb", "c"}, {52, 2, "", "m"}, {30, 0, "Fn", "t"}}),
       "G(Cb c, ref array@bool@2 m, array@Fn t)"},
      // "\x83\x40" is one two-byte character: its second byte is no "@".
      {TreeFunction("\x83\x40x", ""), "\x83\x40x()"},
      {TreeFunction("", ""), "()"},
  };
  for (const Case& c : cases) EXPECT_EQ(dpanalysis::FunctionItemText(c.function), c.text);
}

TEST(WorkspaceTreeTest, FunctionTreeByFolders) {
  // "Foo@Bar", "NULL" and "0" must leave no row. The leading "src" and the file names give no
  // folder either, and doubled backslashes count as one.
  const std::vector<FunctionRecord> functions = {
      TreeFunction("zeta", "src\\main.src"),
      TreeFunction("alpha", "src\\main.src"),
      TreeFunction("Beta", "src\\sys\\lib.src"),
      TreeFunction("deep", "src\\game\\sys\\deep.src"),
      TreeFunction("Message", "src\\sys\\lib.src", 1, {}, 1),
      TreeFunction("Foo@Bar", "src\\main.src"),
      TreeFunction("NULL", "src\\main.src"),
      TreeFunction("0", "src\\main.src"),
      TreeFunction("empty", ""),
      TreeFunction("slashes", "src\\\\a\\\\x.src"),
  };
  dpanalysis::TreeNode root;
  dpanalysis::BuildFunctionTree(functions, root);
  // Folders first, then functions, each by name bytes ("B" < "M" < "a", the "#"
  // not counted); a file at the top
  // sits under the root; "sys" below "game" is a folder of its own.
  const std::vector<std::string> expected = {
      "a [5]",        "  slashes() [6]",  "game [5]",    "  sys [5]",   "    deep() [6]", "sys [5]",
      "  Beta() [6]", "  #Message() [7]", "alpha() [6]", "empty() [6]", "zeta() [6]"};
  EXPECT_EQ(Rows(root), expected);
  // Child 1 is "game". Closing it hides the two rows below it, so the top-level "sys" moves up
  // from row 5 to row 3.
  root.children[1]->open = false;
  EXPECT_EQ(Rows(root)[2], "game [5]");
  EXPECT_EQ(Rows(root)[3], "sys [5]");
}

TEST(WorkspaceTreeTest, MethodTreeKinds) {
  // The methods are listed out of order on purpose: the tree must put the constructor first, the
  // destructor second and the rest by name.
  StructRecord foo{"Foo", "src\\obj\\foo.src", 3, {}};
  foo.methods = {TreeFunction("Foo@Update", "src\\obj\\foo.src", 9),
                 TreeFunction("Foo@FooBar", "src\\obj\\foo.src", 8),
                 TreeFunction("Foo@1", "src\\obj\\foo.src", 7),
                 TreeFunction("Foo@0", "src\\obj\\foo.src", 5, {{10, 0, "", "n"}}),
                 TreeFunction("Foo@Apply", "src\\obj\\foo.src", 6)};
  StructRecord bar{"Bar", "src\\obj\\bar.src", 1, {TreeFunction("Bar@0", "src\\obj\\bar.src")}};
  StructRecord top{"Top", "src\\top.src", 1, {}};
  StructRecord unnamed{"", "src\\obj\\x.src", 1, {TreeFunction("@Run", "src\\obj\\x.src")}};
  dpanalysis::TreeNode root;
  dpanalysis::BuildMethodTree({foo, bar, top, unnamed}, root);
  // The struct without a name keeps an empty row, but its method "@Run" lands beside the structs
  // in the folder. A struct without methods, Top, still gets its row.
  const std::vector<std::string> expected = {
      "obj [5]",          "   [0]",          "  Bar [0]",
      "    Bar() [3]",    "  Foo [0]",       "    Foo(int n) [3]",
      "    ~Foo() [4]",   "    Apply() [6]", "    FooBar() [6]",
      "    Update() [6]", "  Run() [6]",     "Top [0]"};
  EXPECT_EQ(Rows(root), expected);
  const auto rows = dpanalysis::FlattenTree(root);
  EXPECT_EQ(rows[5].item->line, 5);
  EXPECT_EQ(rows[5].item->file, "src\\obj\\foo.src");
}

}  // namespace
