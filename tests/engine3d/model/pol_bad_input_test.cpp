// POL files the reader must refuse, each with its one-line reason, and never a read
// past the image.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/pol_data.h"
#include "tests/engine3d/engine_error_fixture.h"
#include "tests/engine3d/model/pol_fixture.h"
#include "tools/writers/pol_writer.h"

namespace {

using tools::PolWriterModel;

// Reads from a heap block of exactly `size` bytes, so that a read past the end is
// one the sanitizer sees.
bool ReadExact(const std::vector<uint8_t>& bytes, size_t size, CPOLData& data) {
  // A size of 0 still gets a one-byte block, so the reader is handed real storage together with a
  // length of 0. The copy is skipped then, because the data pointer of an empty vector may be
  // null.
  std::unique_ptr<uint8_t[]> block(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(block.get(), bytes.data(), size);
  return data.Read(block.get(), size);
}

// Folds both outcomes into one string, so that a single comparison covers them: "read" when the
// image is accepted, otherwise the refusal the reader left. The refusal is cleared first, since
// text from an earlier read would otherwise pass for this one's.
std::string Refusal(const std::vector<uint8_t>& bytes) {
  CPOLData data;
  common::ClearRefusal();
  if (ReadExact(bytes, bytes.size(), data)) return "read";
  return common::LastRefusal();
}

// Tries each proper prefix of a good image, from 0 bytes to one short of the whole. Clearing the
// refusal before each read makes the non-empty check prove that this very length gave a reason.
TEST(PolBadInput, EveryTruncationOfEveryVersionIsRefused) {
  for (int32_t version = 0; version <= 5; ++version) {
    SCOPED_TRACE(version);
    const std::vector<uint8_t> bytes = tools::WritePOL(poltest::Model(version));
    for (size_t size = 0; size < bytes.size(); ++size) {
      CPOLData data;
      common::ClearRefusal();
      ASSERT_FALSE(ReadExact(bytes, size, data)) << size;
      ASSERT_FALSE(common::LastRefusal().empty()) << size;
    }
    // The control: the whole image must read, or the refusals above could come from a bad model
    // and not from the missing bytes.
    CPOLData data;
    EXPECT_TRUE(ReadExact(bytes, bytes.size(), data));
  }
}

// One field of a good file overwritten: the counts at their first place, by the
// writer's layout.
TEST(PolBadInput, SpoiledCountsAndMarkersAreRefusedBeforeAnythingIsAllocated) {
  // The field is a key into the offsets the writer records, so its spelling must match the
  // writer's.
  struct Case {
    int32_t version;
    const char* field;
    int32_t value;
    const char* reason;
  };
  // Each count is tried below zero and too large for the image. The large version 5 link count is
  // 0x7FFF, the highest positive value 16 bits hold; a larger one would lose its upper bits or
  // turn negative and meet a different refusal.
  const Case cases[] = {
      {5, "texture count", -1, "POL: a negative texture count"},
      {5, "vertex count", -1, "POL: a negative vertex count"},
      {1, "link count", -1, "POL: a negative bone link count"},
      {5, "link count", -1, "POL: a negative bone link count"},  // 16 bits there
      {5, "UV count", -2, "POL: a negative UV count"},
      {0, "colour count", -1, "POL: a negative colour count"},
      {2, "alpha count", -1, "POL: a negative alpha count"},
      {3, "corner-byte count", -1, "POL: a negative corner-byte count"},
      {4, "polygon count", -7, "POL: a negative polygon count"},
      {5, "bone count", -1, "POL: a negative bone count"},
      {5, "vertex count", 0x7FFFFFFF, "POL: the vertex count exceeds the bytes left"},
      {0, "link count", 0x10000000, "POL: the bone link count exceeds the bytes left"},
      {5, "link count", 0x7FFF, "POL: the bone link count exceeds the bytes left"},
      {5, "UV count", 0x20000000, "POL: the UV count exceeds the bytes left"},
      {1, "colour count", 0x7FFFFFFF, "POL: the colour count exceeds the bytes left"},
      {5, "alpha count", 100000, "POL: the alpha count exceeds the bytes left"},
      {5, "polygon count", 1000, "POL: the polygon count exceeds the bytes left"},
      {5, "bone count", 0x40000000, "POL: the bone count exceeds the bytes left"},
      {3, "texture count", 0x7FFFFFFF, "POL: the texture count exceeds the bytes left"},
      {5, "mesh marker", 2, "POL: an unknown mesh-list marker"},
      {0, "mesh marker", 1, "POL: an unknown mesh-list marker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " v" + std::to_string(c.version));
    tools::PolWriterLayout layout;
    std::vector<uint8_t> bytes = tools::WritePOL(poltest::Model(c.version), &layout);
    // Must come before the look-up below: indexing the layout with an unknown name would insert
    // offset 0, and the patch would then land on the start of the file.
    ASSERT_EQ(layout.count(c.field), 1u);
    const size_t at = layout[c.field];
    // From version 2 on only two bytes of a link count are patched, as four would also overwrite
    // the two bytes that follow it.
    const bool narrow = std::strcmp(c.field, "link count") == 0 && c.version >= 2;
    // Low byte first: 0x7FFF goes in as FF, 7F. The value is made unsigned before the shift, so -1
    // gives FF in each byte.
    for (size_t i = 0; i < (narrow ? 2u : 4u); ++i)
      bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (8 * i));
    EXPECT_EQ(Refusal(bytes), c.reason);
  }
}

// Works in two stages: the first table spoils the model and lets the writer put the bad value in
// the file, the second patches one byte of a finished image.
TEST(PolBadInput, HeadersTrailersAndIndicesOutsideTheirListsAreRefused) {
  using Spoil = std::function<void(PolWriterModel&)>;
  // The return type is spelled out because a plain lambda would return a copy, and the spoiling
  // would never reach the model.
  auto first_polygon = [](PolWriterModel& m) -> tools::PolWriterPolygon& {
    return m.meshes[0]->polygons[0];
  };
  struct Case {
    const char* name;
    int32_t version;
    Spoil spoil;
    const char* reason;
  };
  // Both ends of a range are tried: -1 for signed indices, and versions 6 and -1 on either side of
  // the 0 to 5 read above. Clearing a mesh's first UV block leaves its polygons pointing into an
  // empty list.
  const Case cases[] = {
      {"vertex index", 5, [&](PolWriterModel& m) { first_polygon(m).vertex[2] = 5; },
       "POL: a vertex index outside its mesh"},
      {"first-set UV index", 5, [&](PolWriterModel& m) { first_polygon(m).uv[0][1] = 6; },
       "POL: a UV index outside its mesh"},
      {"second-set UV index", 1, [&](PolWriterModel& m) { first_polygon(m).uv[1][0] = 5; },
       "POL: a UV index outside its mesh"},
      {"third-set UV index", 3, [&](PolWriterModel& m) { first_polygon(m).uv[2][2] = 0xFFFFFFFF; },
       "POL: a UV index outside its mesh"},
      {"polygons without UVs", 5, [](PolWriterModel& m) { m.meshes[2]->uv_blocks[0].clear(); },
       "POL: a UV index outside its mesh"},
      {"colour index", 0, [&](PolWriterModel& m) { first_polygon(m).color[0] = 2; },
       "POL: a colour index outside its mesh"},
      {"alpha index", 2, [&](PolWriterModel& m) { first_polygon(m).alpha[1] = 2; },
       "POL: an alpha index outside its mesh"},
      {"negative alpha index", 5, [&](PolWriterModel& m) { first_polygon(m).alpha[0] = -1; },
       "POL: an alpha index outside its mesh"},
      {"corner-byte index", 3, [&](PolWriterModel& m) { first_polygon(m).corner_byte[0] = 2; },
       "POL: a corner-byte index outside its mesh"},
      {"negative corner-byte index", 4,
       [&](PolWriterModel& m) { first_polygon(m).corner_byte[2] = -1; },
       "POL: a corner-byte index outside its mesh"},
      {"index in a trailer mesh", 1,
       [](PolWriterModel& m) {
         // A mesh inside a trailer has its indices checked too. It gets a UV along with the
         // polygon because the refusal expected is the one for the vertex index.
         auto& inner = m.meshes[0]->trailer[0];
         inner.uv_blocks[0] = {{0, 0}};
         inner.polygons = {poltest::Polygon(0, 0, 1, 0)};
       },
       "POL: a vertex index outside its mesh"},
      {"version 6", 6, [](PolWriterModel&) {}, "POL: unknown version"},
      {"version -1", -1, [](PolWriterModel&) {}, "POL: unknown version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolWriterModel model = poltest::Model(c.version);
    c.spoil(model);
    EXPECT_EQ(Refusal(tools::WritePOL(model)), c.reason);
  }
  // Spoilt after writing: the magic and the early versions' trailer values.
  struct Patch {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t at;
    uint8_t value;
    const char* reason;
  };
  std::vector<uint8_t> v0 = tools::WritePOL(poltest::Model(0));
  tools::PolWriterModel lone = poltest::Model(0);
  lone.meshes = {lone.meshes[0]};
  lone.materials.clear();
  lone.bones.clear();
  // With the bone list emptied, links left here would name bones the model no longer has.
  for (auto& v : lone.meshes[0]->vertices) v.links.clear();
  const std::vector<uint8_t> head = tools::WritePOL(lone);
  // The mesh record ends where the trailer's 1 is: find it as the writer left it, as
  // the first 1, 1 (tag, count) followed by the inner marker 0 and "dropped".
  const std::string text(head.begin(), head.end());
  // The length is given because the text holds zero bytes, and a plain literal would stop after
  // the first character. It is three 4-byte numbers and the 7 letters of the name, 19 in all,
  // which puts the marker 8 bytes past the tag.
  const size_t trailer = text.find(std::string("\1\0\0\0\1\0\0\0\0\0\0\0dropped", 19));
  ASSERT_NE(trailer, std::string::npos);
  const Patch patches[] = {
      {"magic", v0, 1, 'X', "POL: not a POL file"},
      {"trailer tag", head, trailer, 2, "POL: a mesh trailer does not start with 1"},
      {"trailer marker", head, trailer + 8, 1, "POL: a trailing mesh's marker is not 0"},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.name);
    std::vector<uint8_t> bytes = p.bytes;
    bytes[p.at] = p.value;
    EXPECT_EQ(Refusal(bytes), p.reason);
  }
}

// Builds the tree from the inside out, each turn wrapping the chain in a new parent. Depth 64
// takes 63 turns and must read; depth 65 takes one more and must be refused.
TEST(PolBadInput, MaterialTreesNestUpTo64Deep) {
  for (const int depth : {64, 65}) {
    SCOPED_TRACE(depth);
    PolWriterModel model;
    model.version = 4;
    tools::PolWriterMaterial chain{"deepest", {}, 0, {}};
    for (int level = 1; level < depth; ++level) {
      tools::PolWriterMaterial outer{"level", {}, 1, {}};
      // The chain is moved into its parent before being replaced by it, so no level is copied.
      outer.children.push_back(std::move(chain));
      chain = std::move(outer);
    }
    model.materials.push_back(std::move(chain));
    EXPECT_EQ(Refusal(tools::WritePOL(model)),
              depth == 64 ? "read" : "POL: the material tree is deeper than 64");
  }
}

// The engine error fixture supplies TakeMessages, needed here because this refusal also raises an
// engine message.
class PolBoneLinks : public testsupport::EngineErrorTest {};

// One vertex of the third mesh loses its links while the bones stay. The read must come first, as
// it produces the message that is then compared, with the mesh name "arm" filled in.
TEST_F(PolBoneLinks, AVertexWithoutALinkInABonedModelFailsWithTheMeshName) {
  PolWriterModel model = poltest::Model(2);
  model.meshes[2]->vertices[1].links.clear();
  EXPECT_EQ(Refusal(tools::WritePOL(model)), "POL: a vertex of a boned model has no bone link");
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{common::FormatString(
                                messages::engine3d::kPolVertexWithoutBone, "arm")}));
}

}  // namespace
