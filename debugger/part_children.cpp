#include "debugger/part_children.h"

#include <unordered_map>

#include "common/messages.h"
#include "debugger/message_texts.h"
#include "parts/parts.h"
#include "parts/parts_list.h"

namespace dpparts {

namespace msg = messages::debugger;

std::vector<HierarchyNode> ReadPartParents(partsengine::CPartsList* list,
                                           const std::vector<int32_t>& numbers) {
  std::vector<HierarchyNode> nodes;
  nodes.reserve(numbers.size());
  for (const int32_t number : numbers) {
    if (number < 1) continue;
    int32_t parent = 0;
    if (list != nullptr && list->IsExistParts(number)) {
      parent = list->GetParts(number)->GetParentPartsNumber();
    }
    nodes.push_back({number, parent});
  }
  return nodes;
}

std::vector<std::string> BuildHierarchyLines(const std::vector<HierarchyNode>& nodes,
                                             size_t* longest) {
  // Children by parent number, in list order; the first node of a number is its part.
  std::unordered_map<int32_t, size_t> indexOf;
  indexOf.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) indexOf.emplace(nodes[i].part, i);
  std::vector<std::vector<size_t>> children(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].parent == 0) continue;
    const auto parent = indexOf.find(nodes[i].parent);
    if (parent != indexOf.end()) children[parent->second].push_back(i);
  }

  std::vector<std::string> lines;
  size_t widest = 0;
  struct Pending {
    size_t node;
    size_t pathLength;  // of the parent's path
    size_t depth;
  };
  std::vector<Pending> stack;
  std::string path;
  for (size_t root = 0; root < nodes.size(); ++root) {
    if (nodes[root].parent != 0) continue;
    // Depth first without recursion: a path is its parent's path plus one step, and
    // past the depth the engine follows a chain counts as ending.
    stack.push_back({root, 0, 0});
    while (!stack.empty()) {
      const Pending at = stack.back();
      stack.pop_back();
      path.resize(at.pathLength);
      path += common::FormatString(msg::kPiPathStep, nodes[at.node].part);
      lines.push_back(path);
      widest = std::max(widest, path.size() + 1);
      if (at.depth >= static_cast<size_t>(partsengine::kMaxParentDepth)) continue;
      const std::vector<size_t>& kids = children[at.node];
      for (auto kid = kids.rbegin(); kid != kids.rend(); ++kid) {
        stack.push_back({*kid, path.size(), at.depth + 1});
      }
    }
  }
  if (longest != nullptr) *longest = widest;
  return lines;
}

}  // namespace dpparts
