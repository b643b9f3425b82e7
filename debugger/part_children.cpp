#include "debugger/part_children.h"

#include <algorithm>
#include <cstdio>
#include <utility>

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
  // The node of each number, the first when a number repeats: sorted pairs, found by
  // binary search, so ten thousand parts cost no allocation each.
  std::vector<std::pair<int32_t, uint32_t>> byNumber(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) byNumber[i] = {nodes[i].part, static_cast<uint32_t>(i)};
  std::sort(byNumber.begin(), byNumber.end());
  const auto parentOf = [&](const HierarchyNode& node) -> int64_t {
    if (node.parent == 0) return -1;
    const auto found = std::lower_bound(byNumber.begin(), byNumber.end(),
                                        std::make_pair(node.parent, uint32_t{0}));
    if (found == byNumber.end() || found->first != node.parent) return -1;
    return found->second;
  };
  // The children of node i, in list order, are childNodes[childStart[i] .. childStart[i + 1]).
  std::vector<int64_t> parentNode(nodes.size());
  std::vector<uint32_t> childStart(nodes.size() + 1, 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    parentNode[i] = parentOf(nodes[i]);
    if (parentNode[i] >= 0) ++childStart[static_cast<size_t>(parentNode[i]) + 1];
  }
  for (size_t i = 0; i < nodes.size(); ++i) childStart[i + 1] += childStart[i];
  std::vector<uint32_t> childNodes(childStart.back());
  std::vector<uint32_t> filled(childStart.begin(), childStart.end() - 1);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (parentNode[i] >= 0)
      childNodes[filled[static_cast<size_t>(parentNode[i])]++] = static_cast<uint32_t>(i);
  }

  // At most a line a node: one allocation, not a regrowth that moves every line.
  std::vector<std::string> lines;
  lines.reserve(nodes.size());
  size_t widest = 0;
  struct Pending {
    uint32_t node;
    uint32_t depth;
    size_t pathLength;  // of the parent's path
  };
  std::vector<Pending> stack;
  std::string path;
  char step[32];
  for (size_t root = 0; root < nodes.size(); ++root) {
    if (nodes[root].parent != 0) continue;
    // Depth first without recursion: a path is its parent's path plus one step, and
    // past the depth the engine follows a chain counts as ending.
    stack.push_back({static_cast<uint32_t>(root), 0, 0});
    while (!stack.empty()) {
      const Pending at = stack.back();
      stack.pop_back();
      path.resize(at.pathLength);
      const int written = std::snprintf(step, sizeof step, msg::kPiPathStep, nodes[at.node].part);
      path.append(step, static_cast<size_t>(std::max(written, 0)));
      lines.push_back(path);
      widest = std::max(widest, path.size() + 1);
      if (at.depth >= static_cast<uint32_t>(partsengine::kMaxParentDepth)) continue;
      for (uint32_t kid = childStart[at.node + 1]; kid > childStart[at.node]; --kid) {
        stack.push_back({childNodes[kid - 1], at.depth + 1, path.size()});
      }
    }
  }
  if (longest != nullptr) *longest = widest;
  return lines;
}

}  // namespace dpparts
