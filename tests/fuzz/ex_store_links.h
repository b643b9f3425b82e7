// The definition fuzz targets' shared invariant: every link in a store points
// forward at the live node of its handle, whichever load filled it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/definition/ex_store.h"

namespace fuzzsupport {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// Cells, elements and tree values are made after their owner, and no live node
// points at an empty slot. Only a binary load empties slots (a failed record's
// own), so `allowEmptySlots` is false for text loads.
inline void CheckStoreLinks(const exfile::CEXStore& store, bool allowEmptySlots) {
  for (int32_t h = 1; h <= store.Size(); ++h) {
    const exfile::CEXNode* node = store.Node(h);
    if (node == nullptr) {
      Check(allowEmptySlots);
      continue;
    }
    Check(node->handle == h);
    for (const auto& row : node->rows) {
      for (const exfile::CEXNode* cell : row)
        Check(cell && cell->handle > h && store.Node(cell->handle) == cell);
    }
    for (const exfile::CEXNode* element : node->elements)
      Check(element && element->handle > h && store.Node(element->handle) == element);
    if (!node->tree) continue;
    std::vector<const exfile::CEXTreeNode*> pending = {node->tree.get()};
    while (!pending.empty()) {
      const exfile::CEXTreeNode* at = pending.back();
      pending.pop_back();
      if (at->value) Check(at->value->handle > h && store.Node(at->value->handle) == at->value);
      for (const auto& child : at->children) {
        Check(child->parent == at);
        pending.push_back(child.get());
      }
    }
  }
}

}  // namespace fuzzsupport
