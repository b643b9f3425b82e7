// One table of pick segments for every grid that answers them.
#pragma once

#include <span>

#include <gtest/gtest.h>

#include "common/vecmath.h"

namespace picktest {

struct PickCase {
  const char* what;
  common::Vec3 p0, p1;
  bool hit;
  common::Vec3 at;  // the hit; a miss leaves the output as it was
};

inline common::Matrix4 LookDown() {
  return common::MatrixLookAtLH({0, 50, 0}, {0, 0, 0.001f}, {0, 1, 0});
}

template <class Grid>
void ExpectPicks(const Grid& grid, std::span<const PickCase> cases) {
  const common::Vec3 untouched{-9, -9, -9};
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.what);
    common::Vec3 out = untouched;
    EXPECT_EQ(grid.IntersectSegment(c.p0, c.p1, LookDown(), out), c.hit);
    const common::Vec3 want = c.hit ? c.at : untouched;
    EXPECT_NEAR(out.x, want.x, 1e-4f);
    EXPECT_NEAR(out.y, want.y, 1e-4f);
    EXPECT_NEAR(out.z, want.z, 1e-4f);
  }
}

}  // namespace picktest
