// Normal lines of skinned vertices, read back from the device's buffer.
#include "engine3d/scene/debug_lines.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/draw_records.h"
#include "engine3d/skeleton/skinning_pool.h"
#include "engine3d/skeleton/vertex_table.h"
#include "graphics/device/graph_interfaces.h"
#include "tests/engine3d/device_fixture.h"

namespace harroengine {
namespace {

class DebugLinesTest : public testsupport::EngineDeviceTest {
 protected:
  // One key per position, its normal in the normal list at the same index.
  void AddVertex(const CPolyPosition& position, const common::Vec3& normal) {
    const int index = static_cast<int>(positions_.size());
    positions_.push_back(position);
    CPolyVertexKey key;
    key.normal = normal;
    key.position_index = index;
    normals_.push_back(key);
    VertexKey vertex;
    vertex.position_index = index;
    vertex.normal_index = index;
    vertex.colour = static_cast<uint32_t>(index);  // keeps the keys distinct
    table_.AddKey(vertex);
  }
  std::vector<DebugLineVertex> ReadBack(CDebugLineBuffer& buffer) {
    std::vector<DebugLineVertex> out(2 * table_.Keys().size());
    const void* bytes = buffer.VertexBuffer()->Lock();
    EXPECT_NE(bytes, nullptr);
    if (bytes != nullptr) std::memcpy(out.data(), bytes, out.size() * sizeof(DebugLineVertex));
    buffer.VertexBuffer()->Unlock();
    return out;
  }

  std::vector<CPolyPosition> positions_;
  std::vector<CPolyVertexKey> normals_;
  CVertexTable table_;
};

void ExpectNear(const common::Vec3& got, const common::Vec3& want, int line) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << "case at line " << line;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << "case at line " << line;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << "case at line " << line;
}

TEST_F(DebugLinesTest, LinesRunFromTheSkinnedVertexAlongItsSkinnedNormal) {
  const std::vector<common::Matrix4> bones = {
      common::MatrixIdentity(), common::MatrixTranslation({1.0f, 2.0f, 3.0f}),
      common::MatrixTranslation({2.0f, 0.0f, 0.0f}), common::MatrixTranslation({0.0f, 2.0f, 0.0f})};
  struct Case {
    int line;
    CPolyPosition position;
    common::Vec3 normal;
    common::Vec3 base, tip;
  };
  const Case cases[] = {
      {__LINE__, {{0, 0, 0}, {0}, {1.0f}}, {0, 1, 0}, {0, 0, 0}, {0, 0.015f, 0}},
      // A single link takes its bone's whole transform, whatever its weight.
      {__LINE__, {{0, 0, 0}, {1}, {0.3f}}, {0, 1, 0}, {1, 2, 3}, {1, 2.015f, 3}},
      // Several links: the weighted sum.
      {__LINE__, {{0, 0, 0}, {2, 3}, {0.5f, 0.5f}}, {1, 0, 0}, {1, 1, 0}, {1.015f, 1, 0}},
  };
  for (const Case& c : cases) AddVertex(c.position, c.normal);

  CDebugLineBuffer buffer;
  ASSERT_TRUE(buffer.Prepare(table_, engine_));
  ASSERT_NE(buffer.VertexBuffer(), nullptr);
  EXPECT_FALSE(buffer.Ready());
  ASSERT_TRUE(buffer.BuildNormalLines(table_, {positions_, normals_}, bones));
  EXPECT_TRUE(buffer.Ready());
  const std::vector<DebugLineVertex> lines = ReadBack(buffer);
  for (size_t i = 0; i < std::size(cases); ++i) {
    ExpectNear(lines[2 * i].position, cases[i].base, cases[i].line);
    ExpectNear(lines[2 * i + 1].position, cases[i].tip, cases[i].line);
    EXPECT_EQ(lines[2 * i].color, 0xFFFF0000u);
    EXPECT_EQ(lines[2 * i + 1].color, 0xFF00FF00u);
  }
  buffer.Release();
  EXPECT_EQ(buffer.VertexBuffer(), nullptr);
  EXPECT_FALSE(buffer.Ready());
}

TEST_F(DebugLinesTest, DrawsOnlyReadyLinesAndNeedsTheShaderSet) {
  CDebugLineBuffer buffer;
  CDrawContext context;
  // No vertices: no buffer, nothing to build or draw.
  ASSERT_TRUE(buffer.Prepare(table_, engine_));
  EXPECT_EQ(buffer.VertexBuffer(), nullptr);
  EXPECT_FALSE(buffer.BuildNormalLines(table_, {positions_, normals_}, {}));
  EXPECT_TRUE(DrawDebugLineBuffer(engine_, buffer, context, common::MatrixIdentity()));

  AddVertex({{0, 0, 0}, {0}, {1.0f}}, {0, 1, 0});
  ASSERT_TRUE(buffer.Prepare(table_, engine_));
  // Not built yet: nothing drawn, and no failure.
  Log().Clear();
  EXPECT_TRUE(DrawDebugLineBuffer(engine_, buffer, context, common::MatrixIdentity()));
  EXPECT_EQ(Log().Count("DrawPrimitive"), 0u);
  const std::vector<common::Matrix4> bones = {common::MatrixIdentity()};
  ASSERT_TRUE(buffer.BuildNormalLines(table_, {positions_, normals_}, bones));
  // Without a shader set the draw cannot start.
  EXPECT_FALSE(DrawDebugLineBuffer(engine_, buffer, context, common::MatrixIdentity()));
  EXPECT_EQ(Log().Count("DrawPrimitive"), 0u);
}

}  // namespace
}  // namespace harroengine
