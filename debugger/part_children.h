// The parts inspector's child view: one line per part, its chain of ancestors from
// its root part down to itself (" - 0000000005 - 0000000012"). Roots come in the
// order of the number list, each followed depth first by its descendants. A part
// whose chain never reaches a root (a missing parent, a cycle, a chain deeper than the
// engine follows) is on no line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace partsengine {
class CPartsList;
}

namespace dpparts {

struct HierarchyNode {
  int32_t part = 0;
  int32_t parent = 0;  // 0: a root
};

// The parent of each number read from the list, in the list's order; a missing part
// has parent 0 and a number below 1 is left out. Nothing is reported or made.
std::vector<HierarchyNode> ReadPartParents(partsengine::CPartsList* list,
                                           const std::vector<int32_t>& numbers);

// The child view's lines (Shift-JIS), and through `longest` the byte length of the
// longest one.
std::vector<std::string> BuildHierarchyLines(const std::vector<HierarchyNode>& nodes,
                                             size_t* longest = nullptr);

}  // namespace dpparts
