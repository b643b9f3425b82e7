// Loading at once (threads off): by type, by name, and what a type change keeps.
#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/scene/instance.h"
#include "platform/text.h"
#include "tests/engine3d/scene/scene_fixture.h"

namespace {

using harroengine::CInstance;
using scenetest::InstanceTest;
namespace msg = messages::engine3d;

// Saves a default list with two entries set to opposite values, so lost or swapped values show up
// in a byte comparison. A failed Save marks the calling test as failed but still returns the bytes
// made so far.
std::vector<uint8_t> LitpImage(float first) {
  harroengine::CLightParamList list;
  list.values[0] = first;
  list.values[40] = -first;
  fileimage::CFileImageMaker image;
  EXPECT_TRUE(list.Save(image));
  return image.bytes;
}

TEST_F(InstanceTest, TheSameNameLoadsOnceAndATypeChangeDropsTheDataButNotThePlacement) {
  PutModel("chara\\body", scenetest::ChainModel());
  CInstance& i = Make(harroengine::kInstanceStaticModel);
  ASSERT_TRUE(i.Load("chara\\body"));
  ASSERT_NE(i.polyData, nullptr);
  // Entered counts the loads that reach the resource source. It stays at 1 after the repeated
  // call, which shows that a known name is answered without reading again.
  EXPECT_EQ(resources.Entered(), 1);
  EXPECT_TRUE(i.Load("chara\\body"));
  EXPECT_EQ(resources.Entered(), 1);

  i.position = {1, 2, 3};
  i.heading = 45;
  i.targets[3] = 7;
  // Set away from its default so that the type change can be seen to reset it, unlike position,
  // heading and targets, which must survive.
  i.draw = false;
  i.SetType(harroengine::kInstanceStaticModel);  // the same type: nothing happens
  EXPECT_NE(i.polyData, nullptr);
  i.SetType(harroengine::kInstanceSkinnedModel);
  EXPECT_EQ(i.polyData, nullptr);
  EXPECT_TRUE(i.name.empty());
  EXPECT_TRUE(i.draw);
  EXPECT_EQ(i.position.z, 3.0f);
  EXPECT_EQ(i.heading, 45.0f);
  EXPECT_EQ(i.targets[3], 7);
  // The type change emptied the name, so the same-name shortcut no longer applies and the model is
  // read a second time.
  ASSERT_TRUE(i.Load("chara\\body"));
  EXPECT_EQ(resources.Entered(), 2);
  EXPECT_NE(i.polyData, nullptr);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(InstanceTest, AFailedLoadKeepsItsNameAndReportsOnce) {
  CInstance& i = Make(harroengine::kInstanceStaticModel);
  EXPECT_FALSE(i.Load("gone"));
  // The name is stored although nothing was loaded, and that is why the repeat below returns true.
  // A true result for a repeated name is therefore no proof that data is present.
  EXPECT_EQ(i.name, "gone");
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{
                                common::FormatString(msg::kPolyDataImmediateLoadFailed, "gone")});
  EXPECT_TRUE(i.Load("gone"));  // the same name again is a no-op, even after a failure
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(InstanceTest, ExistsDataLooksForEachTypesFile) {
  PutModel("m", scenetest::ChainModel());
  resources.files["light.litp"] = LitpImage(1);
  // An effect is named by its folder: "fx" is looked up as a file of the same name inside that
  // folder.
  resources.files["fx\\fx.3de"] = {'x'};
  resources.files["bb\\bb.png"] = {};
  // Existence depends on type and name together: "m" is found for types 1 and 2 but not for 4, 5
  // or 8. Types 3 and 9 answer false even though bb\\bb.png is there.
  const struct {
    int32_t type;
    const char* name;
    bool exists;
  } cases[] = {
      {1, "m", true},   {2, "m", true},           {1, "x", false}, {4, "light.litp", true},
      {4, "m", false},  {8, "fx", true},          {8, "m", false}, {3, "bb", false},
      {9, "bb", false}, {0, "light.litp", false}, {5, "m", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.name);
    EXPECT_EQ(Make(c.type).ExistsData(c.name), c.exists);
  }
  // Made without the fixture, so it has no source to ask and must be released by hand.
  auto* lone = new CInstance();  // no data source at all
  lone->type = 1;
  EXPECT_FALSE(lone->ExistsData("m"));
  lone->Release();
}

TEST_F(InstanceTest, BillboardFramesCountUpToTheFirstGap) {
  resources.files["fx\\bb\\bb.png"] = {};
  resources.files["fx\\bb\\bb[1].png"] = {};
  resources.files["fx\\bb\\bb[3].png"] = {};
  CInstance& b = Make(harroengine::kInstanceBillboard);
  EXPECT_TRUE(b.Load("fx\\bb"));
  // The image without a number is the first frame and [1] the second. [2] is missing, so counting
  // stops at 2 and [3] is never reached.
  EXPECT_EQ(b.billboardFrameCount, 2);
  CInstance& gone = Make(harroengine::kInstanceBillboard);
  EXPECT_FALSE(gone.Load("other"));
  EXPECT_EQ(gone.billboardFrameCount, 0);
  resources.files["one\\one.png"] = {};
  CInstance& one = Make(harroengine::kInstanceBillboard);
  EXPECT_TRUE(one.Load("one"));
  EXPECT_EQ(one.billboardFrameCount, 1);
}

TEST_F(InstanceTest, ALightParameterInstanceSavesItsListByteForByte) {
  const std::vector<uint8_t> image = LitpImage(0.25f);
  resources.files["light\\a.litp"] = image;
  CInstance& i = Make(harroengine::kInstanceLightParam);
  ASSERT_TRUE(i.Load("light\\a.litp"));
  ASSERT_NE(i.lightParams, nullptr);
  EXPECT_TRUE(i.SaveLightParam("saved.litp"));
  // The list was read from the fake source but is written to the game folder, so equal bytes cover
  // both the parsing and the writing.
  const std::string written = game_.Read("saved.litp");
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), image);

  // A save is refused for an empty name, for a path that climbs out with "..", and for an instance
  // of another type.
  EXPECT_FALSE(i.SaveLightParam(""));
  EXPECT_FALSE(i.SaveLightParam("..\\outside.litp"));
  CInstance& model = Make(harroengine::kInstanceStaticModel);
  EXPECT_FALSE(model.SaveLightParam("model.litp"));
  // Without a loaded list the defaults are written.
  CInstance& fresh = Make(harroengine::kInstanceLightParam);
  EXPECT_TRUE(fresh.SaveLightParam("fresh.litp"));
  harroengine::CLightParamList defaults;
  fileimage::CFileImageMaker want;
  ASSERT_TRUE(defaults.Save(want));
  const std::string fresh_bytes = game_.Read("fresh.litp");
  EXPECT_EQ(std::vector<uint8_t>(fresh_bytes.begin(), fresh_bytes.end()), want.bytes);
  // Empties the message queue; the texts of the refused saves are not checked here.
  TakeMessages();
}

TEST_F(InstanceTest, LoadsOfMissingOrHostileDataFailWithTheirMessages) {
  tools::PolWriterModel cyclic = scenetest::ChainModel();
  cyclic.bones[1].parent_id = 3;
  cyclic.bones[2].parent_id = 2;
  PutModel("cyclic", cyclic);
  PutModel("chain", scenetest::ChainModel());
  tools::MotWriterImage negative = scenetest::ChainMotion(2);
  // A negative frame count must make the whole load fail, leaving motion null just as a missing
  // file does.
  negative.frame_count = -4;
  PutMotion("chain", "negative", negative);

  CInstance& c = Make(harroengine::kInstanceSkinnedModel);
  EXPECT_FALSE(c.Load("cyclic"));  // the skeleton refuses the loop, told; the model stays
  // A false result does not mean an empty instance: the mesh is there, but with no bones. Code
  // that goes on after a failed load has to cope with that pair.
  EXPECT_NE(c.polyData, nullptr);
  EXPECT_EQ(c.skeleton.bone_list.Count(), 0);

  CInstance& m = Make(harroengine::kInstanceSkinnedModel);
  // A motion needs a loaded model first. Without one the call fails with a message of its own that
  // carries the motion's name.
  EXPECT_FALSE(m.LoadMotion("walk"));
  ASSERT_TRUE(m.Load("chain"));
  EXPECT_FALSE(m.LoadMotion("negative"));
  EXPECT_FALSE(m.LoadMotion("gone"));
  EXPECT_EQ(m.motion, nullptr);
  // An empty name succeeds, so a non-null motion does not guarantee that there are frames to play,
  // and Update has to run with such a holder.
  EXPECT_TRUE(m.LoadMotion(""));  // a holder without a motion
  ASSERT_NE(m.motion, nullptr);
  EXPECT_TRUE(m.Update(16));

  CInstance& l = Make(harroengine::kInstanceLightParam);
  resources.files["short.litp"] = {1, 2, 3};
  EXPECT_FALSE(l.Load("short.litp"));
  CInstance& e = Make(harroengine::kInstanceEffect);
  EXPECT_FALSE(e.Load("nofx"));
  // Compared as one list, so the order counts too: one message for each failed call, and none for
  // the empty motion name.
  EXPECT_EQ(TakeMessages(),
            (std::vector<std::string>{
                common::FormatString(msg::kBoneParentsInvalid, "cyclic/cyclic.pol"),
                common::FormatString(msg::kMotionWithoutObject, "walk"),
                msg::kMotionImmediateLoadFailed,
                msg::kMotionImmediateLoadFailed,
                common::FormatString(msg::kLightParamImmediateLoadFailed, "short.litp"),
                msg::kEffectImmediateLoadFailed,
            }));
}

TEST_F(InstanceTest, AnEffectPlaysOverItsEmittersFrameRangeAndSavesBack) {
  resources.folder = "";
  // Effect files hold Shift-JIS text, so the literal is converted before it is stored. The search
  // in the saved file converts its text the same way.
  const std::string text = platform::Utf8ToSjisLossy(
      "オブジェクト a = { 位置リスト = { 10, 0, 0, 0 }, { 50, 1, 0, 0 } 個数 = 5 子フレーム = 20 "
      "}");
  resources.files["fx\\spark\\spark.3de"] = std::vector<uint8_t>(text.begin(), text.end());
  CInstance& e = Make(harroengine::kInstanceEffect);
  e.motionTimer.end = 50;
  ASSERT_TRUE(e.Load("fx\\spark"));
  ASSERT_NE(e.effect, nullptr);
  ASSERT_EQ(e.effect->emitters.size(), 1u);
  EXPECT_EQ(e.motionTimer.begin, 10.0f);
  // The emitter's keys lie at frames 10 and 50, and its children live 20 frames more, so the range
  // runs from 10 to 50 + 20 = 70. It replaces the end of 50 set before the load.
  EXPECT_EQ(e.motionTimer.end, 70.0f);
  EXPECT_EQ(e.nextMotionTimer.loop_end, 70.0f);
  // The call answers true without starting a worker, as the next check shows.
  EXPECT_TRUE(e.LoadNextMotion("walk"));  // effects take no next motion
  EXPECT_FALSE(e.IsThreadLoading());
  // Puts different text in place first, so finding the new count proves that Save replaced the
  // file.
  game_.Write("fx/spark/spark.3de", "old");
  e.effect->emitters[0].count = 2;
  EXPECT_TRUE(harroengine::CParticleEffect::Save(e.effect));
  EXPECT_NE(game_.Read("fx/spark/spark.3de").find(platform::Utf8ToSjisLossy("\t個数 = 2\r\n")),
            std::string::npos);
  // An empty name counts as a successful load that leaves the instance without an effect.
  EXPECT_TRUE(e.Load(""));
  EXPECT_EQ(e.effect, nullptr);
}

}  // namespace
