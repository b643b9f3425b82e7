// POL models of every version through our writer and back through the reader.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/model/pol_data.h"
#include "tests/engine3d/model/pol_fixture.h"
#include "tools/writers/pol_writer.h"

namespace {

// Factor expected on vertex positions, lowest y values and bone positions: a written x of 4 must
// come back as 0.1016.
constexpr float kScale = 0.0254f;

// Writes the fixture in one version and reads it back. bytes is declared before data, so the
// buffer is destroyed after the object that was read from it.
struct Loaded {
  explicit Loaded(int32_t version) : bytes(tools::WritePOL(poltest::Model(version))) {
    // An empty buffer from the writer stops here before Read, so one check of ok covers a failure
    // on either side.
    ok = !bytes.empty() && data.Read(bytes.data(), bytes.size());
  }
  std::vector<uint8_t> bytes;
  CPOLData data;
  bool ok = false;
};

// name(flag)[texture:kind:su,sv ...]{children}
std::string Describe(const harroengine::CPOLMaterial& m) {
  std::string text = m.name + "(" + std::to_string(m.has_sub_materials) + ")[";
  for (const harroengine::CPOLTexture& t : m.textures) {
    char scale[64];
    std::snprintf(scale, sizeof scale, ":%d:%g,%g", t.kind, static_cast<double>(t.scale_u),
                  static_cast<double>(t.scale_v));
    text += t.name + scale;
  }
  text += "]{";
  // Children are described inside their parent's braces, so a child attached at the wrong depth
  // changes the text even when its name is right.
  for (const auto& child : m.children) text += Describe(*child);
  return text + "}";
}

class PolRoundTrip : public ::testing::TestWithParam<int32_t> {};

// Range leaves out its end, so the versions run from 0 to 5.
INSTANTIATE_TEST_SUITE_P(Versions, PolRoundTrip, ::testing::Range(0, 6));

TEST_P(PolRoundTrip, MaterialsKeepTheirFormAndTexturesTheirScales) {
  const int32_t version = GetParam();
  Loaded pol(version);
  ASSERT_TRUE(pol.ok);
  EXPECT_EQ(pol.data.Version(), version);
  EXPECT_FLOAT_EQ(pol.data.UnitScale(), kScale);
  std::string all;
  for (const auto& m : pol.data.Materials()) all += Describe(*m);
  // The fixture gives a.bmp the scale 2, 0.5 in each version, but before version 3 the reader must
  // report 1, 1.
  const std::string scale = version >= 3 ? "2,0.5" : "1,1";
  const std::string grandchild = version >= 4 ? "g(0)[]{}" : "";
  // marked is written with 7 from version 4 on and with a negative count before that. Both must
  // come back as flag 1 with no children.
  EXPECT_EQ(all, "plain(0)[a.bmp:1:" + scale +
                     "]{}parent(1)[p.bmp:8:1,1]{c0(0)[c0.bmp:6:1,1]{}c1(0)[]{" + grandchild +
                     "}}marked(1)[]{}");
}

TEST_P(PolRoundTrip, MeshesSkipEmptySlotsAndTrailersAndKeepTheirSets) {
  const int32_t version = GetParam();
  Loaded pol(version);
  ASSERT_TRUE(pol.ok);
  const std::vector<CPOLMesh>& meshes = pol.data.Meshes();
  // The fixture's slots are body, empty, arm, so arm moves from slot 2 to index 1.
  ASSERT_EQ(meshes.size(), 2u);  // the 0xFFFFFFFF slot and the trailer's mesh add none
  EXPECT_EQ(meshes[0].name, "body");
  EXPECT_EQ(meshes[0].material, 1);
  EXPECT_EQ(meshes[0].vertices.size(), 5u);
  EXPECT_EQ(meshes[0].polygons.size(), 4u);
  // The second UV set starts with version 1 and the third with version 3. arm fills just the first
  // block, so its flags stay 0 in all versions.
  EXPECT_EQ(meshes[0].has_second_uv, version >= 1 ? 1 : 0);
  EXPECT_EQ(meshes[0].has_third_uv, version >= 3 ? 1 : 0);
  EXPECT_EQ(meshes[1].name, "arm");
  EXPECT_EQ(meshes[1].material, 0);
  EXPECT_EQ(meshes[1].has_second_uv, 0);
  EXPECT_EQ(meshes[1].has_third_uv, 0);

  // The three blocks make one list; v stays as written (the mesh build adds 1.0).
  const std::vector<CPOLUV>& uvs = meshes[0].uvs;
  // body's blocks hold 3, 2 and 1 entries, which gives running totals of 3, 5 and 6. Index 4 is
  // therefore the last entry of the second block and index 5 the single entry of the third.
  const size_t expected_uvs = version >= 3 ? 6 : (version >= 1 ? 5 : 3);
  ASSERT_EQ(uvs.size(), expected_uvs);
  EXPECT_EQ(uvs[1].u, 0.25f);
  EXPECT_EQ(uvs[1].v, -0.75f);
  if (version >= 1) {
    EXPECT_EQ(uvs[4].v, -1.0f);
  }
  if (version >= 3) {
    EXPECT_EQ(uvs[5].u, 0.75f);
  }
}

TEST_P(PolRoundTrip, WeightsAreRenormalisedOrKeptAndSixLinksBecomeTheFourHeaviest) {
  Loaded pol(GetParam());
  ASSERT_TRUE(pol.ok);
  struct Case {
    int vertex;
    std::vector<int> bones;
    std::vector<float> weights;
  };
  // Vertex 3 has the weights 0.1, 0.3, 0.05, 0.2, 0.25, 0.1 on bones 0 to 5. Bones 0 and 5 tie for
  // fourth place and the earlier link wins. The four kept sum to 0.85, so bone 1 ends at about
  // 0.353.
  const float four = 0.3f + 0.25f + 0.2f + 0.1f;
  const Case cases[] = {
      {0, {0, 1, 2, 3}, {0.25f, 0.25f, 0.25f, 0.25f}},  // sum 0.5 -> 1
      {1, {0, 1}, {0.51f, 0.51f}},                      // sum 1.02 within the tolerance
      {2, {0, 1, 2, 3}, {0.0f, 0.0f, 0.0f, 0.0f}},      // nothing to divide by
      {3, {1, 4, 3, 0}, {0.3f / four, 0.25f / four, 0.2f / four, 0.1f / four}},
      {4, {-1}, {1.0f}},  // an id no bone has
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertex);
    common::Vec3 position{};
    // Fresh vectors for each case, because GetVertex adds to what they already hold.
    std::vector<int> bones;
    std::vector<float> weights;
    ASSERT_TRUE(pol.data.GetVertex(0, c.vertex, position, bones, weights));
    EXPECT_EQ(bones, c.bones);
    ASSERT_EQ(weights.size(), c.weights.size());
    for (size_t i = 0; i < weights.size(); ++i) EXPECT_FLOAT_EQ(weights[i], c.weights[i]);
  }
  common::Vec3 position{};
  std::vector<int> bones;
  std::vector<float> weights;
  ASSERT_TRUE(pol.data.GetVertex(0, 1, position, bones, weights));
  EXPECT_EQ(position.x, 4.0f * kScale);
  EXPECT_EQ(position.y, 5.0f * kScale);
  EXPECT_EQ(position.z, 6.0f * kScale);
  EXPECT_EQ(bones.size(), 2u);  // appended, not replaced
  ASSERT_TRUE(pol.data.GetVertex(0, 1, position, bones, weights));
  EXPECT_EQ(bones.size(), 4u);
  // body has vertices 0 to 4 and the model meshes 0 and 1, so these calls probe one past each end
  // and a negative mesh.
  EXPECT_FALSE(pol.data.GetVertex(0, 5, position, bones, weights));
  EXPECT_FALSE(pol.data.GetVertex(2, 0, position, bones, weights));
  EXPECT_FALSE(pol.data.GetVertex(-1, 0, position, bones, weights));
}

TEST_P(PolRoundTrip, PolygonsAreOrderedByLowestYAndHandedOutWithCornersReversed) {
  const int32_t version = GetParam();
  Loaded pol(version);
  ASSERT_TRUE(pol.ok);
  std::vector<int> order;
  std::vector<float> lowest;
  for (const CPOLPolygon& p : pol.data.Meshes()[0].polygons) {
    order.push_back(p.sub_material);
    lowest.push_back(p.lowest_y);
  }
  // Polygon 100 uses vertices 0, 1 and 3 with y 2, 5 and 3, so its lowest is 2; polygon 102 also
  // reaches 2. The tie must keep file order, 100 before 102.
  EXPECT_EQ(order, (std::vector<int>{101, 100, 102, 103}));
  EXPECT_EQ(lowest, (std::vector<float>{1 * kScale, 2 * kScale, 2 * kScale, 3 * kScale}));

  // File corners of polygon 101: vertices 2, 1, 0; colours 0, 1, 0; alphas 0, 1, 0;
  // corner bytes 1, 0, 1.
  CPOLPolygon out;
  ASSERT_TRUE(pol.data.GetPolygon(0, 0, out));
  EXPECT_EQ(out.sub_material, 101);
  const uint32_t vertices[3] = {0, 1, 2};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // Maps the corner handed out back to its corner in the file: 0 to 2, 1 to 1, 2 to 0. All
    // attributes must follow the same mapping, or a corner would mix data of two.
    const int file = 2 - k;
    EXPECT_EQ(out.vertex[k], vertices[k]);
    EXPECT_EQ(out.normal[k].x, static_cast<float>(101 + file));
    EXPECT_EQ(out.normal[k].y, static_cast<float>(10 + file));
    EXPECT_EQ(out.normal[k].z, static_cast<float>(20 + file));
    EXPECT_EQ(out.uv[0][k], static_cast<uint32_t>(file));
    EXPECT_EQ(out.uv[1][k], version >= 1 ? 3u + static_cast<uint32_t>(file % 2) : 0u);
    EXPECT_EQ(out.uv[2][k], version >= 3 ? 5u : 0u);
    const bool odd = file == 1;
    uint32_t color = 0;
    // Up to version 1 the colour comes from the floats with alpha FF, and the product with 255 is
    // cut off, not rounded: 0.5 gives 127.5 and so 7F.
    if (version <= 1) {
      // 1.0, 0.5, 0.0 -> FF 7F 00; 2.0, -1.0, 0.25 clamped -> FF 00 3F.
      color = odd ? 0xFFFF003Fu : 0xFFFF7F00u;
    } else {
      // From version 2 the packed colour keeps its lower 24 bits and the alpha table replaces the
      // top byte: 0x80112233 with alpha 0x10 becomes 0x10112233.
      color = ((odd ? 0x01445566u : 0x80112233u) & 0x00FFFFFFu) | (odd ? 0x20000000u : 0x10000000u);
    }
    EXPECT_EQ(out.color[k], color);
    EXPECT_EQ(out.corner_byte[k], version >= 3 ? (odd ? 7 : 9) : 0);
  }
  EXPECT_FALSE(pol.data.GetPolygon(0, 4, out));
  EXPECT_FALSE(pol.data.GetPolygon(1, 1, out));
  EXPECT_FALSE(pol.data.GetPolygon(0, -1, out));
}

TEST_P(PolRoundTrip, ColourCountZeroGivesWhiteCornersThatAlphasStillReplace) {
  const int32_t version = GetParam();
  Loaded pol(version);
  ASSERT_TRUE(pol.ok);
  CPOLPolygon out;
  ASSERT_TRUE(pol.data.GetPolygon(1, 0, out));
  // arm's corners point at its single alpha 0x40. Before version 2 that alpha has no effect and
  // the white stays opaque.
  for (uint32_t color : out.color) EXPECT_EQ(color, version >= 2 ? 0x40FFFFFFu : 0xFFFFFFFFu);
}

TEST_P(PolRoundTrip, BonesAreScaledAndTheirRotationReordered) {
  Loaded pol(GetParam());
  ASSERT_TRUE(pol.ok);
  ASSERT_EQ(pol.data.BoneCount(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    common::Quaternion rotation{};
    common::Vec3 position{};
    // A start value that no bone expects, so the root's -1 has to come from GetBone.
    int parent = 99;
    std::string name;
    ASSERT_TRUE(pol.data.GetBone(i, rotation, position, parent, name));
    EXPECT_EQ(name, "bone" + std::to_string(i));
    EXPECT_EQ(parent, i - 1);  // the first bone's parent id matches none: a root
    EXPECT_EQ(rotation.x, 0.1f);
    EXPECT_EQ(rotation.y, 0.2f);
    EXPECT_EQ(rotation.z, 0.3f);
    EXPECT_EQ(rotation.w, 0.5f);
    EXPECT_EQ(position.x, 10.0f * static_cast<float>(i) * kScale);
    EXPECT_EQ(position.z, 30.0f * kScale);
    EXPECT_EQ(pol.data.FindBoneIndex(static_cast<uint32_t>(i)), i);
  }
  common::Quaternion rotation{};
  common::Vec3 position{};
  int parent = 0;
  std::string name;
  EXPECT_FALSE(pol.data.GetBone(6, rotation, position, parent, name));
  // 77 is the id that body's last vertex links to, which is why that link reads as -1 there.
  EXPECT_EQ(pol.data.FindBoneIndex(77), -1);
}

TEST(PolRead, AModelWithoutBonesAcceptsVerticesWithoutLinksAndAReadStartsAfresh) {
  tools::PolWriterModel model = poltest::Model(5);
  model.bones.clear();
  // The slots are optional values, and the empty one has to be skipped before its vertices are
  // touched.
  for (auto& mesh : model.meshes) {
    if (mesh) {
      for (auto& vertex : mesh->vertices) vertex.links.clear();
    }
  }
  const std::vector<uint8_t> bare = tools::WritePOL(model);
  const std::vector<uint8_t> full = tools::WritePOL(poltest::Model(2));
  CPOLData data;
  // The full model goes first into the same object: bones or meshes left from it would break the
  // counts of 0 and 2 below.
  ASSERT_TRUE(data.Read(full.data(), full.size()));
  ASSERT_TRUE(data.Read(bare.data(), bare.size()));
  EXPECT_EQ(data.Version(), 5);
  EXPECT_EQ(data.BoneCount(), 0);
  EXPECT_EQ(data.Materials().size(), 3u);
  ASSERT_EQ(data.Meshes().size(), 2u);
  EXPECT_TRUE(data.Meshes()[0].vertices[0].links.empty());
}

}  // namespace
