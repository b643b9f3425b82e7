// Skeletons built from hand-made poly data (no ".bone" file looked for), and the
// comparisons their tests share.
#pragma once

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/skeleton/skeleton.h"
#include "tests/engine3d/model/poly_data_fixture.h"

namespace skeletontest {

// Entry i becomes bone i's parent link; the bones share one name and the identity rotation.
// Build's result is passed on so that refusals can be tested.
inline bool BuildSkeleton(harroengine::CSkeleton& skeleton, const std::vector<int>& parents) {
  polydatatest::PolyDataRef data;
  for (int parent : parents) data->Bones().push_back({"b", parent, {0, 0, 0, 1}, {}});
  return skeleton.Build(data.data, nullptr);
}

// Degrees times pi / 360 is half the angle in radians: 90 degrees gives z = w = 0.7071.
inline harroengine::CSQT Pose(float degreesZ, common::Vec3 translation) {
  const float half = degreesZ * 3.14159265358979f / 360.0f;
  return harroengine::CSQT({0.0f, 0.0f, std::sin(half), std::cos(half)}, translation);
}

// The actual value comes first here.
inline void ExpectNear(const common::Vec3& actual, const common::Vec3& expected,
                       float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace skeletontest
