// What a large or hostile POL model costs: bone look-ups through the id index and
// the four-link limit agree with the plain searches they replace, the most bones a
// model may have load in milliseconds, and more are refused at once with the
// engine's message.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/pol_data.h"
#include "engine3d/skeleton/skeleton.h"
#include "tests/engine3d/engine_error_fixture.h"
#include "tests/engine3d/load_time.h"
#include "tests/engine3d/model/poly_data_fixture.h"
#include "tools/writers/pol_writer.h"

namespace pol_bounds_test {
namespace {

using tools::PolWriterBone;
using tools::PolWriterLink;
using tools::PolWriterModel;

// One mesh of the given vertices (no polygons) and the bones.
PolWriterModel LinkModel(std::vector<tools::PolWriterVertex> vertices,
                         std::vector<PolWriterBone> bones, int32_t version = 5) {
  PolWriterModel model;
  model.version = version;
  tools::PolWriterMesh mesh;
  mesh.name = "m";
  mesh.vertices = std::move(vertices);
  model.meshes.push_back(mesh);
  model.bones = std::move(bones);
  return model;
}

// The first bone of the id, by a plain search.
int FirstBoneOf(const std::vector<PolWriterBone>& bones, uint32_t id) {
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].id == id) return static_cast<int>(i);
  return -1;
}

TEST(PolBoundsTest, BoneIdsResolveToTheFirstBoneOfEachId) {
  std::mt19937 random(80);
  for (int n : {0, 1, 2, 3, 7, 31, 200}) {
    for (int32_t version : {1, 5}) {
      SCOPED_TRACE(::testing::Message() << n << " bones, version " << version);
      // Few distinct ids, so that many repeat; parents name ids that may be missing.
      const uint32_t spread = static_cast<uint32_t>(n / 2 + 2);
      std::vector<PolWriterBone> bones(static_cast<size_t>(n));
      for (PolWriterBone& bone : bones) {
        bone.name = "b";
        bone.id = random() % spread;
        bone.parent_id = random() % 5 == 0 ? 0xFFFFFFFFu : random() % (spread + 3);
      }
      std::vector<tools::PolWriterVertex> vertices(8);
      for (tools::PolWriterVertex& v : vertices) {
        for (int k = 0; k < 3; ++k)
          v.links.push_back({static_cast<int32_t>(random() % (spread + 3)), 0.25f});
      }
      const std::vector<uint8_t> image = tools::WritePOL(LinkModel(vertices, bones, version));
      CPOLData pol;
      ASSERT_TRUE(pol.Read(image.data(), image.size()));
      for (int i = 0; i < n; ++i) {
        common::Quaternion rotation{};
        common::Vec3 position{};
        int parent = 0;
        std::string name;
        ASSERT_TRUE(pol.GetBone(i, rotation, position, parent, name));
        EXPECT_EQ(parent, FirstBoneOf(bones, bones[i].parent_id)) << "bone " << i;
      }
      for (uint32_t id = 0; id < spread + 3; ++id)
        EXPECT_EQ(pol.FindBoneIndex(id), FirstBoneOf(bones, id)) << "id " << id;
      EXPECT_EQ(pol.FindBoneIndex(0xFFFFFFFFu), FirstBoneOf(bones, 0xFFFFFFFFu));
      const std::vector<CPOLVertex>& read = pol.Meshes()[0].vertices;
      for (size_t v = 0; v < read.size(); ++v)
        for (size_t k = 0; k < read[v].links.size(); ++k)
          EXPECT_EQ(read[v].links[k].bone_index,
                    FirstBoneOf(bones, static_cast<uint32_t>(vertices[v].links[k].bone_id)));
    }
  }
}

// The reader's treatment of one vertex's links as the engine describes it: weights
// renormalised when their sum is off, then, past four links, the exchange pass over
// every position, the first four kept and renormalised.
std::vector<PolWriterLink> PlainLimit(std::vector<PolWriterLink> links) {
  float sum = 0.0f;
  for (const PolWriterLink& link : links) sum += link.weight;
  if (!links.empty() && (sum < 0.95f || sum > 1.05f) && sum > 0.0f)
    for (PolWriterLink& link : links) link.weight /= sum;
  if (links.size() <= 4) return links;
  for (size_t i = 0; i < links.size(); ++i)
    for (size_t j = i + 1; j < links.size(); ++j)
      if (links[j].weight > links[i].weight) std::swap(links[i], links[j]);
  links.resize(4);
  float kept = 0.0f;
  for (const PolWriterLink& link : links) kept += link.weight;
  if (kept > 0.0f)
    for (PolWriterLink& link : links) link.weight /= kept;
  return links;
}

TEST(PolBoundsTest, TheFourLinksKeptAreThoseTheFullExchangePassKeeps) {
  std::mt19937 random(81);
  std::vector<PolWriterBone> bones(64);
  for (size_t i = 0; i < bones.size(); ++i) bones[i] = {"b", static_cast<uint32_t>(i)};
  std::vector<tools::PolWriterVertex> vertices;
  for (int count = 1; count <= 12; ++count) {
    for (int round = 0; round < 6; ++round) {
      tools::PolWriterVertex v;
      // Few distinct weights, so that ties decide which links survive.
      for (int k = 0; k < count; ++k)
        v.links.push_back(
            {static_cast<int32_t>(random() % 64), static_cast<float>(random() % 4) * 0.125f});
      vertices.push_back(v);
    }
  }
  tools::PolWriterVertex many;
  for (int k = 0; k < 3000; ++k)
    many.links.push_back({static_cast<int32_t>(k % 64), static_cast<float>(k % 7) * 0.01f});
  vertices.push_back(many);
  const std::vector<uint8_t> image = tools::WritePOL(LinkModel(vertices, bones));
  CPOLData pol;
  ASSERT_TRUE(pol.Read(image.data(), image.size()));
  const std::vector<CPOLVertex>& read = pol.Meshes()[0].vertices;
  ASSERT_EQ(read.size(), vertices.size());
  for (size_t v = 0; v < read.size(); ++v) {
    const std::vector<PolWriterLink> want = PlainLimit(vertices[v].links);
    ASSERT_EQ(read[v].links.size(), want.size()) << "vertex " << v;
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(read[v].links[k].bone_id, want[k].bone_id) << "vertex " << v << " link " << k;
      EXPECT_EQ(read[v].links[k].weight, want[k].weight) << "vertex " << v << " link " << k;
    }
  }
}

// 300,000 links over 30,000 bones: each link is one search of the id index and each
// vertex four passes over its links (this took 20 s with a scan per link and a full
// exchange pass per vertex).
TEST(PolBoundsTest, ManyLinksOverManyBonesReadInTime) {
  std::vector<PolWriterBone> bones(30000);
  for (size_t i = 0; i < bones.size(); ++i) bones[i] = {"b", static_cast<uint32_t>(i)};
  std::vector<tools::PolWriterVertex> vertices(100);
  for (size_t v = 0; v < vertices.size(); ++v)
    for (int k = 0; k < 3000; ++k)
      vertices[v].links.push_back(
          {static_cast<int32_t>((v * 7 + k) % 30000), static_cast<float>(k * 37 % 101) / 1000.0f});
  const std::vector<uint8_t> image = tools::WritePOL(LinkModel(vertices, bones));
  CPOLData pol;
  bool read = false;
  EXPECT_LT(testsupport::ThreadSecondsOf([&] { read = pol.Read(image.data(), image.size()); }),
            1.0);
  ASSERT_TRUE(read);
  for (const CPOLVertex& v : pol.Meshes()[0].vertices) EXPECT_EQ(v.links.size(), 4u);
}

std::vector<uint8_t> ChainModel(int bones) {
  PolWriterModel model;
  model.bones.resize(static_cast<size_t>(bones));
  for (int i = 0; i < bones; ++i)
    model.bones[i] = {"b", static_cast<uint32_t>(i),
                      i == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(i - 1)};
  return tools::WritePOL(model);
}

class PolBoneCountTest : public testsupport::EngineErrorTest {};

// A chain listed root first, at the most bones a model may have: read, made poly
// data and given its skeleton in milliseconds (2,000 bones took a minute before).
// One bone more, or 100,000, is refused before a bone is read.
TEST_F(PolBoneCountTest, TheMostBonesLoadInTimeAndMoreAreRefusedWithAMessage) {
  const std::vector<uint8_t> most = ChainModel(CPOLData::kMaxBones);
  polydatatest::PolyDataRef data;
  harroengine::CSkeleton skeleton;
  bool built = false;
  EXPECT_LT(testsupport::ThreadSecondsOf([&] {
              built = data->Load({most, {}, "chain\\chain.pol", nullptr, nullptr}) &&
                      skeleton.Build(data.data, nullptr);
            }),
            1.0);
  ASSERT_TRUE(built);
  ASSERT_EQ(skeleton.bone_list.Count(), CPOLData::kMaxBones);
  EXPECT_EQ(skeleton.bone_list.order.back()->index, CPOLData::kMaxBones - 1);
  EXPECT_EQ(data->Bones().back().parent_index, CPOLData::kMaxBones - 2);
  EXPECT_TRUE(TakeMessages().empty());

  for (int bones : {CPOLData::kMaxBones + 1, 100000}) {
    SCOPED_TRACE(bones);
    const std::vector<uint8_t> image = ChainModel(bones);
    CPOLData pol;
    common::ClearRefusal();
    bool read = true;
    EXPECT_LT(testsupport::ThreadSecondsOf([&] { read = pol.Read(image.data(), image.size()); }),
              1.0);
    EXPECT_FALSE(read);
    EXPECT_EQ(common::LastRefusal(), "POL: more than 65536 bones");
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{common::FormatString(
                                  messages::engine3d::kPolTooManyBones, CPOLData::kMaxBones)});
  }
}

}  // namespace
}  // namespace pol_bounds_test
