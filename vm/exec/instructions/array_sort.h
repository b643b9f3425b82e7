// The sort of the array instructions: an in-place insertion sort. It is stable,
// needs no extra memory and gives a defined order for any move test, also one
// that is no strict weak order (floats with NaN), where std::sort would not.
#pragma once

#include <cstddef>
#include <span>
#include <utility>

namespace trov3vm {

// For i from 1, the element at i moves left past each earlier element e while
// moves(element, e) holds, and stops at the first e for which it does not.
template <class T, class MoveTest>
void InsertionSort(std::span<T> items, MoveTest moves) {
  for (size_t i = 1; i < items.size(); ++i) {
    if (!moves(items[i], items[i - 1])) continue;
    T element = std::move(items[i]);
    size_t j = i;
    do {
      items[j] = std::move(items[j - 1]);
      --j;
    } while (j > 0 && moves(element, items[j - 1]));
    items[j] = std::move(element);
  }
}

}  // namespace trov3vm
