/*
 * Parses short definition texts with ParseMPR and checks the keys they leave, the messages they
 * cause, the values read back at a frame and what the ApplyMesh functions write to each mesh. Key,
 * Keys, Entries and Describe turn a whole MprTracks into one string, so a table row can state the
 * full expected contents and a stray key anywhere shows up. FakeMeshList takes the place of a
 * drawable and records what is written. The parser's messages are read through TakeMessages from
 * the shared fixture.
 */
#include "engine3d/motion/mpr_tracks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "tests/engine3d/engine_error_fixture.h"

namespace mpr_tracks_test {
namespace {

namespace msg = messages::engine3d;
using harroengine::AddColorKey;
using harroengine::IndexKey;
using harroengine::MprTracks;
using harroengine::MulAlphaKey;
using harroengine::MulColorKey;
using harroengine::ParseMPR;

class MprTracksTest : public testsupport::EngineErrorTest {};

// Each key as frame/kind/values, keys joined by spaces.
std::string Key(const MulColorKey& k) {
  // %g drops trailing zeros, so 1.0 prints as "1" and 0.25 as "0.25"; the expected strings in the
  // tables rely on this short form.
  return common::FormatString("%d/%d/%g,%g,%g,%g", k.frame, k.interpolation, k.value.r, k.value.g,
                              k.value.b, k.value.a);
}
std::string Key(const AddColorKey& k) {
  return common::FormatString("%d/%d/%g,%g,%g,%g", k.frame, k.interpolation, k.value.r, k.value.g,
                              k.value.b, k.value.a);
}
std::string Key(const MulAlphaKey& k) {
  return common::FormatString("%d/%d/%g", k.frame, k.interpolation, k.value.alpha);
}
std::string Key(const IndexKey& k) {
  return common::FormatString("%d/%d/%d", k.frame, k.interpolation, k.value.index);
}

template <typename Track>
std::string Keys(const Track& track) {
  std::string out;
  // The separator is chosen before the key is added, so the first key gets none and the text never
  // starts or ends with a space.
  for (const auto& k : track) out += (out.empty() ? "" : " ") + Key(k);
  return out;
}

template <typename Map>
std::string Entries(const Map& map) {
  std::string out;
  // An entry is printed even when its track holds no keys, so a name that exists with an empty
  // track reads "[]" or "[Body]" and stays distinct from a name that was never added.
  for (const auto& [name, track] : map) out += "[" + name + "]" + Keys(track);
  return out;
}

// Every track of the text, one line per non-empty part.
std::string Describe(const MprTracks& t) {
  std::string out;
  // Parts with no text are left out, which makes untouched tracks describe as "". A mesh part
  // holding one keyless entry is not empty and still gets its line, such as "mt:[]".
  const auto line = [&](const char* what, const std::string& text) {
    if (!text.empty()) out += std::string(what) + ":" + text + "\n";
  };
  line("od", Keys(t.object_diffuse));
  line("oa", Keys(t.object_ambient));
  line("ol", Keys(t.object_alpha));
  line("md", Entries(t.mesh_diffuse));
  line("ma", Entries(t.mesh_ambient));
  line("ml", Entries(t.mesh_alpha));
  line("mt", Entries(t.mesh_texture));
  return out;
}

TEST_F(MprTracksTest, DefinitionsFillSortedTracks) {
  // The first number of a definition is the frame. Colour keys then take three values and print 0
  // as the fourth; colour and alpha keys print interpolation 1, texture keys 0. A Mesh name holds
  // for the mesh definitions after it, and before any Mesh they go under the empty name. Returning
  // to a name extends its track: "A" gets frame 9, later frame 2, and ends as 2 then 9. A name
  // with no keys leaves no entry.
  const struct {
    const char* text;
    const char* tracks;
  } cases[] = {
      {"", ""},
      {"ObjectMulDiffuse = (10, 1, 1, 1) ObjectMulDiffuse = (0, 0, 0, 0)",
       "od:0/1/0,0,0,0 10/1/1,1,1,0\n"},
      {"ObjectAddAmbient = (3, 0.25, 1, -0.5)", "oa:3/1/0.25,1,-0.5,0\n"},
      {"ObjectMulAlpha = (5, 1) ObjectMulAlpha = (-2, 0.5)", "ol:-2/1/0.5 5/1/1\n"},
      {"MeshMulAlpha = (0, 0.5)", "ml:[]0/1/0.5\n"},
      {"Mesh = \"Body\" MeshMulDiffuse = (4, 0.5, 2, 1) Mesh = \"Arm\" MeshAddAmbient = (1, 0, 0, "
       "1)",
       "md:[Body]4/1/0.5,2,1,0\nma:[Arm]1/1/0,0,1,0\n"},
      {"Mesh = \"Body\" MeshTextureAnime = (10, 2) MeshTextureAnime = (0, 0)",
       "mt:[Body]0/0/0 10/0/2\n"},
      {"Mesh = \"A\" MeshMulAlpha = (9, 1) Mesh = \"B\" MeshMulAlpha = (1, 0) Mesh = \"A\" "
       "MeshMulAlpha = (2, 0.5)",
       "ml:[A]2/1/0.5 9/1/1[B]1/1/0\n"},
      {"Mesh = \"Unused\"", ""},
  };
  for (const auto& c : cases) {
    // Fresh tracks for each row, since keys of an earlier text would otherwise show in the
    // description.
    MprTracks tracks;
    EXPECT_TRUE(ParseMPR(c.text, tracks)) << c.text;
    EXPECT_EQ(Describe(tracks), c.tracks) << c.text;
    EXPECT_TRUE(TakeMessages().empty()) << c.text;
  }
}

// Parsing stops at the first definition it refuses, and sorting comes only after the whole text is
// accepted. In the first row the alpha keys therefore stay in text order, 9 before 1. Its "mt:[]"
// shows that the mesh entry is made before the values are checked, so a refused mesh key still
// leaves an empty track behind.
TEST_F(MprTracksTest, RefusalsKeepTheKeysReadBefore) {
  const struct {
    const char* text;
    const char* tracks;   // what stays, unsorted
    const char* unknown;  // the name reported, or null for a silent stop
  } cases[] = {
      {"ObjectMulAlpha = (9, 1) ObjectMulAlpha = (1, 0) MeshTextureAnime = (0, 1.5)",
       "ol:9/1/1 1/1/0\nmt:[]\n", nullptr},
      {"Mesh = Body MeshMulAlpha = (0, 1)", "", nullptr},
      {"Mesh = (\"A\", \"B\")", "", nullptr},
      {"ObjectMulAlpha = 0.5", "", nullptr},
      {"ObjectMulAlpha = (1, 0.5, 2)", "", nullptr},
      {"ObjectMulDiffuse = (1.5, 1, 1, 1)", "", nullptr},
      {"ObjectMulDiffuse = (1, 1, 1)", "", nullptr},
      {"ObjectAddAmbient = (1, 1, x, 1)", "", nullptr},
      {"MeshMulDiffuse = (1, 1, 1, \"1\")", "md:[]\n", nullptr},
      {"ObjectMulAlpha = (3, 1) Unknown = 1 ObjectMulAlpha = (0, 1)", "ol:3/1/1\n", "Unknown"},
      {"objectmulalpha = (0, 1)", "", "objectmulalpha"},
      {"ObjectMulAlphaX = (0, 1)", "", "ObjectMulAlphaX"},
  };
  for (const auto& c : cases) {
    MprTracks tracks;
    EXPECT_FALSE(ParseMPR(c.text, tracks)) << c.text;
    EXPECT_EQ(Describe(tracks), c.tracks) << c.text;
    // The full list is compared, so a silent stop must produce no message at all and an unknown
    // name exactly one.
    const std::vector<std::string> expected =
        c.unknown
            ? std::vector<std::string>{common::FormatString(msg::kMprUnknownDefinition, c.unknown)}
            : std::vector<std::string>{};
    EXPECT_EQ(TakeMessages(), expected) << c.text;
  }
}

// Unlike a refused definition, a syntax error also loses the good definitions before it: the first
// ObjectMulAlpha is valid, yet no key is left.
TEST_F(MprTracksTest, SyntaxErrorAddsNoKeys) {
  MprTracks tracks;
  EXPECT_FALSE(ParseMPR("ObjectMulAlpha = (0, 1) ObjectMulAlpha = (", tracks));
  EXPECT_EQ(Describe(tracks), "");
  const std::vector<std::string> messages = TakeMessages();
  // Must be an ASSERT, because back() on an empty vector is undefined.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), msg::kMprParseFailed);
  EXPECT_GE(messages.size(), 2u) << "the property parser reports its own reason first";
}

TEST_F(MprTracksTest, ObjectValuesAtFrames) {
  MprTracks tracks;
  ASSERT_TRUE(
      ParseMPR("ObjectMulDiffuse = (10, 1, 1, 1) ObjectMulDiffuse = (0, 0, 0, 0) "
               "ObjectAddAmbient = (0, 0, 0, 0) ObjectAddAmbient = (4, 1, 2, 4) "
               "ObjectMulAlpha = (2, 0.5)",
               tracks));
  // Frame 5 is halfway between the keys at 0 and 10, so each colour is 0.5. The fourth component
  // is 0 in both keys and stays 0.
  const auto d = tracks.EvalObjectMulDiffuse(5.0f);
  EXPECT_FLOAT_EQ(d.r, 0.5f);
  EXPECT_FLOAT_EQ(d.g, 0.5f);
  EXPECT_FLOAT_EQ(d.b, 0.5f);
  EXPECT_FLOAT_EQ(d.a, 0.0f);
  // Frame 1 of the span 0 to 4 gives a quarter of (1, 2, 4).
  const auto a = tracks.EvalObjectAddAmbient(1.0f);
  EXPECT_FLOAT_EQ(a.r, 0.25f);
  EXPECT_FLOAT_EQ(a.g, 0.5f);
  EXPECT_FLOAT_EQ(a.b, 1.0f);
  // Frames before the first key hold that key's value, so the lone key at frame 2 answers for
  // frame -5 too.
  EXPECT_FLOAT_EQ(tracks.EvalObjectMulAlpha(-5.0f), 0.5f);

  // Without keys the values are neutral: 1 where the result is multiplied in, 0 where it is added.
  // Here the multiplier's fourth component is 1, unlike the 0 that parsed keys carry.
  const MprTracks empty;
  const auto one = empty.EvalObjectMulDiffuse(3.0f);
  const auto zero = empty.EvalObjectAddAmbient(3.0f);
  EXPECT_EQ((std::vector<float>{one.r, one.g, one.b, one.a}), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ((std::vector<float>{zero.r, zero.g, zero.b, zero.a}), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(empty.EvalObjectMulAlpha(3.0f), 1.0f);
}

// A drawable's meshes as the material animation writes them; unwritten values are
// marked so a skipped mesh shows.
class FakeMeshList : public harroengine::IMprMeshList {
 public:
  struct Mesh {
    std::string name;
    common::Vec4 diffuse{-9, -9, -9, -9};
    common::Vec4 ambient{-9, -9, -9, -9};
    float alpha = -9.0f;
    int texture = -9;
  };
  explicit FakeMeshList(std::vector<std::string> names) {
    // Only the name is given, so the other members keep their -9 markers until something writes
    // them.
    for (auto& n : names) meshes.push_back({n});
  }
  size_t MeshCount() const override { return meshes.size(); }
  // The view points into the stored string and is valid only while the meshes vector is left
  // unchanged.
  std::string_view MeshName(size_t mesh) const override { return meshes[mesh].name; }
  void SetMeshDiffuse(size_t mesh, const common::Vec4& v) override { meshes[mesh].diffuse = v; }
  void SetMeshAmbient(size_t mesh, const common::Vec4& v) override { meshes[mesh].ambient = v; }
  void SetMeshAlpha(size_t mesh, float alpha) override { meshes[mesh].alpha = alpha; }
  void SetMeshTextureFrame(size_t mesh, int frame) override { meshes[mesh].texture = frame; }

  std::vector<Mesh> meshes;
};

std::vector<float> Four(const common::Vec4& v) {
  return {v.x, v.y, v.z, v.w};
}

TEST_F(MprTracksTest, ApplyWritesEveryMeshByName) {
  MprTracks tracks;
  ASSERT_TRUE(
      ParseMPR("MeshMulAlpha = (0, 0.5) "  // the empty name: no mesh has it
               "Mesh = \"Body\" MeshMulDiffuse = (0, 0.5, 1, 2) MeshAddAmbient = (0, 1, 2, 3) "
               "MeshMulAlpha = (0, 0) MeshMulAlpha = (10, 1) "
               "MeshTextureAnime = (0, 0) MeshTextureAnime = (10, 2) "
               "Mesh = \"Ghost\" MeshMulAlpha = (0, 0.25) MeshTextureAnime = (0, 5)",
               tracks));
  const common::Vec4 diffuse{0.5f, 0.5f, 0.5f, 0.8f};
  const common::Vec4 ambient{0.1f, 0.2f, 0.3f, 0.4f};
  // The alpha track runs from 0 at frame 0 to 1 at frame 10 and is multiplied by the object's 0.8,
  // so frame 5 gives 0.4. Texture keys do not blend: 9.99 still shows 0, and 2 appears at exactly
  // 10. Frame 40 holds the last keys.
  struct Case {
    float frame;
    int body_texture;
    float body_alpha;
  } const cases[] = {
      {0.0f, 0, 0.0f}, {5.0f, 0, 0.4f}, {9.99f, 0, 0.7992f}, {10.0f, 2, 0.8f}, {40.0f, 2, 0.8f}};
  for (const Case& c : cases) {
    FakeMeshList list({"Arm", "Body"});
    harroengine::ApplyMeshDiffuse(list, &tracks, c.frame, diffuse);
    harroengine::ApplyMeshAmbient(list, &tracks, c.frame, ambient);
    harroengine::ApplyMeshAlpha(list, &tracks, c.frame, 0.8f);
    harroengine::ApplyMeshTextureFrame(list, &tracks, c.frame);
    const auto& arm = list.meshes[0];
    const auto& body = list.meshes[1];
    // Arm has no tracks, so it gets the object's values untouched and texture frame 0. It must not
    // pick up the keys stored under the empty name.
    EXPECT_EQ(Four(arm.diffuse), Four(diffuse)) << c.frame;
    EXPECT_EQ(Four(arm.ambient), Four(ambient)) << c.frame;
    EXPECT_EQ(arm.alpha, 0.8f) << c.frame;
    EXPECT_EQ(arm.texture, 0) << c.frame;
    // The colour keys carry 0 as their fourth component.
    EXPECT_EQ(Four(body.diffuse), (std::vector<float>{0.25f, 0.5f, 1.0f, 0.0f})) << c.frame;
    // Ambient keys are added: 0.1 + 1 gives 1.1, and the fourth component keeps 0.4 because the
    // key adds 0.
    EXPECT_EQ(Four(body.ambient), (std::vector<float>{1.1f, 2.2f, 3.3f, 0.4f})) << c.frame;
    EXPECT_NEAR(body.alpha, c.body_alpha, 1e-6f) << c.frame;
    EXPECT_EQ(body.texture, c.body_texture) << c.frame;
  }
}

TEST_F(MprTracksTest, ApplyWithoutTracksWritesTheObjectValues) {
  const MprTracks empty;
  // The cast gives both list elements one type, which the braced list needs. A null pointer and
  // tracks without keys must behave the same, also for a mesh whose name is empty.
  for (const MprTracks* tracks : {static_cast<const MprTracks*>(nullptr), &empty}) {
    FakeMeshList list({"Body", ""});
    harroengine::ApplyMeshDiffuse(list, tracks, 3.0f, {1, 2, 3, 4});
    harroengine::ApplyMeshAmbient(list, tracks, 3.0f, {5, 6, 7, 8});
    harroengine::ApplyMeshAlpha(list, tracks, 3.0f, 0.5f);
    harroengine::ApplyMeshTextureFrame(list, tracks, 3.0f);
    for (const auto& mesh : list.meshes) {
      EXPECT_EQ(Four(mesh.diffuse), (std::vector<float>{1, 2, 3, 4}));
      EXPECT_EQ(Four(mesh.ambient), (std::vector<float>{5, 6, 7, 8}));
      EXPECT_EQ(mesh.alpha, 0.5f);
      EXPECT_EQ(mesh.texture, 0);
    }
  }
}

}  // namespace
}  // namespace mpr_tracks_test
