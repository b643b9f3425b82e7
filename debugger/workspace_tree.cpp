/*
 * Turns function and struct records into trees that mirror the source folders, and trees into the
 * rows to show. Both builders find or create the folder of a record's path, add a leaf or struct
 * node there and sort the whole tree at the end. They add to the root they are given and do not
 * clear it. The rows from FlattenTree point into the tree, so they must be made after building,
 * and made again once nodes or leaves are added or reordered.
 */
#include "debugger/workspace_tree.h"

#include <algorithm>
#include <cstring>

#include "common/messages.h"
#include "debugger/type_text.h"

namespace dpanalysis {

namespace {

bool IsArrayType(int32_t type) {
  return (type >= 14 && type <= 17) || (type >= 22 && type <= 25) || type == 30 || type == 32 ||
         type == 50 || type == 52;
}

std::string ArgumentTypeText(const FunctionArgument& a) {
  return debugger::TypeText(a.type, a.typeName, true).value_or("???");
}

// Position of the first "@" outside two-byte characters; npos when none.
size_t FindAt(std::string_view name) {
  // In Shift-JIS the second byte of a character can have the value of '@' (0x40), so both bytes
  // are passed over together.
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsLeadByte(static_cast<uint8_t>(name[i])))
      ++i;
    else if (name[i] == '@')
      return i;
  }
  return std::string_view::npos;
}

// The folder levels of a source path: its elements after the first, without the
// file name. Empty elements make no level.
std::vector<std::string> FolderLevels(std::string_view path) {
  // An element becomes a level when a backslash closes it, which is why the file name at the end
  // drops out: a rest of ui\menu.cpp gives just ui.
  const std::string rest = DropFirstComponent(path);
  std::vector<std::string> levels;
  std::string element;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // The second byte can equal the backslash (0x5C), so the pair is copied whole. A lead byte at
    // the very end has no partner and is kept alone.
    if (IsLeadByte(static_cast<uint8_t>(c)) && i + 1 < rest.size()) {
      element.append(rest, i, 2);
      ++i;
    } else if (c == '\\') {
      if (!element.empty()) levels.push_back(std::move(element));
      element.clear();
    } else {
      element.push_back(c);
    }
  }
  return levels;
}

// Folders match among the direct children of each level only, so a folder never
// joins a deeper one of the same name elsewhere.
TreeNode& FolderNode(TreeNode& root, std::string_view path) {
  // Goes down one level at a time and adds the folders that are missing; a path without levels
  // gives the root. Nodes live behind unique_ptr, so the returned reference survives growth of the
  // children list.
  TreeNode* at = &root;
  for (std::string& level : FolderLevels(path)) {
    auto it = std::find_if(at->children.begin(), at->children.end(), [&](const auto& child) {
      return child->item.kind == TreeItem::kFolder && child->item.name == level;
    });
    if (it == at->children.end()) {
      auto folder = std::make_unique<TreeNode>();
      folder->item = {TreeItem::kFolder, 5, level, level, level, 0};
      at->children.push_back(std::move(folder));
      // push_back may have moved the list's storage, which invalidates the old iterator.
      it = std::prev(at->children.end());
    }
    at = it->get();
  }
  return *at;
}

bool ItemBefore(const TreeItem& a, const TreeItem& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  // Byte order as unsigned characters.
  const int c = std::memcmp(a.name.data(), b.name.data(), std::min(a.name.size(), b.name.size()));
  // When the common part is equal, the shorter name goes first: Foo before Foo2.
  return c != 0 ? c < 0 : a.name.size() < b.name.size();
}

// Stable sorts leave items of equal kind and name in the order of the records.
void SortTree(TreeNode& node) {
  for (auto& child : node.children) SortTree(*child);
  std::stable_sort(node.children.begin(), node.children.end(),
                   [](const auto& a, const auto& b) { return ItemBefore(a->item, b->item); });
  std::stable_sort(node.leaves.begin(), node.leaves.end(), ItemBefore);
}

// A closed node keeps its own row but hides everything below it. Subnodes come before the leaves
// of the same level and share their depth.
void Flatten(TreeNode& node, int32_t depth, std::vector<TreeRow>& rows) {
  for (auto& child : node.children) {
    rows.push_back({depth, child.get(), &child->item});
    if (child->open) Flatten(*child, depth + 1, rows);
  }
  for (const TreeItem& leaf : node.leaves) rows.push_back({depth, nullptr, &leaf});
}

}  // namespace

std::string ArgumentText(const FunctionArgument& argument) {
  std::string text = ArgumentTypeText(argument);
  if (IsArrayType(argument.type) && argument.dimensions > 1)
    text += common::FormatString("@%d", argument.dimensions);
  return text + " " + argument.name;
}

// The character after '@' selects the form: Foo@0 gives Foo(, Foo@1 gives ~Foo( and Foo@Bar gives
// Bar(. The message flag is tested first and keeps the name whole behind its '#'.
std::string FunctionItemText(const FunctionRecord& function) {
  std::string text;
  const std::string& name = function.name;
  const size_t at = FindAt(name);
  if (function.messageFlag != 0) {
    text = "#" + name;
  } else if (at == std::string::npos) {
    text = name;
  } else if (at + 1 < name.size() && name[at + 1] == '0') {
    text = name.substr(0, at);
  } else if (at + 1 < name.size() && name[at + 1] == '1') {
    text = "~" + name.substr(0, at);
  } else {
    text = name.substr(at + 1);
  }
  text += "(";
  for (size_t i = 0; i < function.arguments.size(); ++i) {
    if (i > 0) text += ", ";
    text += ArgumentText(function.arguments[i]);
  }
  return text + ")";
}

void BuildFunctionTree(const std::vector<FunctionRecord>& functions, TreeNode& root) {
  for (const FunctionRecord& function : functions) {
    // Names with '@' belong to structs and are left to BuildMethodTree.
    if (FindAt(function.name) != std::string::npos || function.name == "NULL" ||
        function.name == "0")
      continue;
    // The sort key is the bare name, so the '#' of a message function does not affect its place.
    TreeItem item{TreeItem::kMethod,          function.messageFlag != 0 ? 7 : 6,
                  FunctionItemText(function), function.name,
                  function.sourcePath,        function.line};
    FolderNode(root, function.sourcePath).leaves.push_back(std::move(item));
  }
  SortTree(root);
}

void BuildMethodTree(const std::vector<StructRecord>& structs, TreeNode& root) {
  for (const StructRecord& record : structs) {
    TreeNode& folder = FolderNode(root, record.sourcePath);
    auto node = std::make_unique<TreeNode>();
    node->item = {TreeItem::kStruct, 0, record.name, record.name, record.sourcePath, record.line};
    // An unnamed struct keeps its methods in its folder.
    TreeNode& owner = record.name.empty() ? folder : *node;
    for (const FunctionRecord& method : record.methods) {
      TreeItem item{TreeItem::kMethod, 6,          FunctionItemText(method), "",
                    method.sourcePath, method.line};
      // The shown text is the sort key, so methods of one name are ordered by their arguments. It
      // also decides the kind below: for struct Foo the first 4 bytes must be Foo(, which FooBar(
      // fails.
      item.name = item.text;
      // A constructor's text is the struct's own name and its arguments; a method
      // whose name only begins with the struct's name is a method.
      if (!record.name.empty() &&
          item.text.compare(0, record.name.size() + 1, record.name + "(") == 0)
        item.kind = TreeItem::kConstructor, item.image = 3;
      else if (!item.text.empty() && item.text[0] == '~')
        item.kind = TreeItem::kDestructor, item.image = 4;
      owner.leaves.push_back(std::move(item));
    }
    folder.children.push_back(std::move(node));
  }
  SortTree(root);
}

std::vector<TreeRow> FlattenTree(TreeNode& root) {
  std::vector<TreeRow> rows;
  Flatten(root, 0, rows);
  return rows;
}

}  // namespace dpanalysis
