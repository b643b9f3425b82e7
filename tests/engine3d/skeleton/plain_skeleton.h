// The skeleton's ordering as the engine describes it, quadratic and plain: the model
// the linear build is compared with, by the tests and the skeleton fuzz target.
#pragma once

#include <utility>
#include <vector>

namespace plainskeleton {

// Links the build must take: each -1 or a bone, and every walk up ends within n links.
inline bool LinksAcceptable(const std::vector<int>& parents) {
  const int n = static_cast<int>(parents.size());
  for (int p : parents)
    if (p < -1 || p >= n) return false;
  for (int i = 0; i < n; ++i) {
    int steps = 0;
    for (int p = parents[i]; p >= 0; p = parents[p])
      if (++steps > n) return false;
  }
  return true;
}

// Each position in turn takes every later bone that is an ancestor of the bone it
// holds; false for links the build must refuse.
inline bool ExchangeOrder(const std::vector<int>& parents, std::vector<int>& order) {
  if (!LinksAcceptable(parents)) return false;
  const int n = static_cast<int>(parents.size());
  auto isAncestor = [&](int a, int b) {
    for (int p = parents[b]; p >= 0; p = parents[p])
      if (p == a) return true;
    return false;
  };
  order.resize(parents.size());
  for (int i = 0; i < n; ++i) order[i] = i;
  for (int j = 0; j + 1 < n; ++j)
    for (int i = j + 1; i < n; ++i)
      if (isAncestor(order[i], order[j])) std::swap(order[j], order[i]);
  return true;
}

}  // namespace plainskeleton
