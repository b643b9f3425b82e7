// The sorts of the array instructions. The order is an insertion sort's: for i
// from 1, the element at i moves left past each earlier element e while the move
// test moves(element, e) holds. InsertionSort is that definition; StableSort gives
// the same order in O(n log n).
//
// Why they agree: both only ever ask moves(x, e) with x from further right than e
// (insertion: the element against the sorted elements before it; merge: the right
// run's head against the left run's). For a test that is a strict weak order
// (x < y) the answers place x before y by key, equal keys in their old order; for
// its non-strict form (x <= y) by key, equal keys reversed. Either is a total order
// of the elements, and every sort that asks only such questions gives it. For any
// other test (floats with NaN, a script's function that contradicts itself) the two
// may differ; StableSort still keeps every element exactly once and stays inside
// its runs, whatever the answers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace trov3vm {

// Runs of up to this many elements are sorted by insertion, longer ones merge.
inline constexpr size_t kInsertionRun = 16;
// A merge asks its stop test after at most this many elements it placed.
inline constexpr size_t kStopStride = 256;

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

namespace sortdetail {

// Merges the sorted runs [0, mid) and [mid, size) of `items` through `buffer`,
// which takes the left run. A stop puts the left run's rest back in the gap before
// the right run's rest, so the items hold each element once; false then.
template <class T, class MoveTest, class Stop>
bool Merge(std::span<T> items, size_t mid, T* buffer, MoveTest& moves, Stop& stop) {
  if (!moves(items[mid], items[mid - 1])) return true;  // already in order
  // The whole right run before the whole left one (a descending input): a rotation.
  if (moves(items.back(), items.front())) {
    std::rotate(items.begin(), items.begin() + mid, items.end());
    return !stop();
  }
  T* left = buffer;
  T* const leftEnd = std::move(items.begin(), items.begin() + mid, buffer);
  T* right = items.data() + mid;
  T* const rightEnd = items.data() + items.size();
  T* out = items.data();
  bool stopped = false;
  while (left != leftEnd && right != rightEnd && !stopped) {
    for (size_t placed = 0; placed < kStopStride && left != leftEnd && right != rightEnd;
         ++placed) {
      if (moves(*right, *left)) {
        *out++ = std::move(*right++);
      } else {
        *out++ = std::move(*left++);
      }
    }
    stopped = stop();
  }
  std::move(left, leftEnd, out);
  return !stopped;
}

template <class T, class MoveTest, class Stop>
bool SortRuns(std::span<T> items, T* buffer, MoveTest& moves, Stop& stop) {
  if (items.size() <= kInsertionRun) {
    InsertionSort(items, moves);
    return !stop();
  }
  // The left half is never the longer one: the buffer holds half the items.
  const size_t mid = items.size() / 2;
  return SortRuns(items.first(mid), buffer, moves, stop) &&
         SortRuns(items.subspan(mid), buffer, moves, stop) &&
         Merge(items, mid, buffer, moves, stop);
}

}  // namespace sortdetail

// InsertionSort's order (see the top of the file). `stop` is asked after each
// insertion run and every kStopStride elements a merge places; once it answers true
// the sort ends where it is, the items holding every element once, and answers false.
// Takes a buffer of half the items.
template <class T, class MoveTest, class Stop>
bool StableSort(std::span<T> items, MoveTest moves, Stop stop) {
  std::vector<T> buffer(items.size() > kInsertionRun ? items.size() / 2 : 0);
  return sortdetail::SortRuns(items, buffer.data(), moves, stop);
}

template <class T, class MoveTest>
void StableSort(std::span<T> items, MoveTest moves) {
  StableSort(items, moves, [] { return false; });
}

// Floats by <, which is false for a NaN on either side: a NaN neither passes nor is
// passed, so each stretch between NaNs sorts on its own, as insertion sorts it.
// `key` gives an item's float; `stop` as for StableSort.
template <class T, class FloatKey, class Stop>
bool StableSortFloats(std::span<T> items, FloatKey key, Stop stop) {
  const auto moves = [&key](const T& x, const T& e) { return key(x) < key(e); };
  size_t start = 0;
  for (size_t i = 0; i <= items.size(); ++i) {
    if (i < items.size() && !std::isnan(key(items[i]))) continue;
    if (!StableSort(items.subspan(start, i - start), moves, [&stop] { return stop(); }))
      return false;
    start = i + 1;
  }
  return true;
}

}  // namespace trov3vm
