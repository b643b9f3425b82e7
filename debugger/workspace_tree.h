// The workspace's two trees: plain functions by the folders of their source files,
// and structs with their constructors, destructors and methods, each level sorted
// folders first, then structs, constructors, destructors, methods and functions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debugger/debug_info_reader.h"

namespace dpanalysis {

struct TreeItem {
  enum Kind : int32_t { kFolder = 0, kStruct = 1, kConstructor = 2, kDestructor = 3, kMethod = 4 };
  int32_t kind = kFolder;
  int32_t image = 5;
  std::string text;  // Shift-JIS, as shown
  std::string name;  // the sort key
  std::string file;  // source path (a folder's own name for a folder)
  int32_t line = 0;
};

struct TreeNode {
  TreeItem item;                                    // unused for a root
  std::vector<std::unique_ptr<TreeNode>> children;  // folders and structs
  std::vector<TreeItem> leaves;                     // functions and methods
  bool open = true;
};

// "array@int@2 x": the type text of an argument, with the dimension count of a
// multi-dimensional array.
std::string ArgumentText(const FunctionArgument& argument);
// "#Name(...)" for a message function, "Foo(...)" and "~Foo(...)" for a struct's
// constructor and destructor, the method's own name for other methods.
std::string FunctionItemText(const FunctionRecord& function);

void BuildFunctionTree(const std::vector<FunctionRecord>& functions, TreeNode& root);
void BuildMethodTree(const std::vector<StructRecord>& structs, TreeNode& root);

// One shown row of a tree: the node (for a folder or struct) or the leaf.
struct TreeRow {
  int32_t depth = 0;
  TreeNode* node = nullptr;
  const TreeItem* item = nullptr;
};
// The rows of the open branches, in order; the root itself is not a row.
std::vector<TreeRow> FlattenTree(TreeNode& root);

}  // namespace dpanalysis
