// The "HarroEngine" instance functions through the dispatcher on the shell's own
// plug-ins: what a new instance answers, what a bad instance number or index gets,
// values set and read back, and an archived model with bones and a motion: its
// bones, materials and tracks, bone positions in the world, the skeleton's settings
// and shapes, and its ".bone" file written and read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/string_wrapper.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/message_texts.h"
#include "engine3d/script/instance_lookup.h"
#include "tests/engine3d/script/harro_arm_fixture.h"
#include "tests/engine3d/script/harro_script_support.h"
#include "tests/support/waiting.h"
#include "tools/writers/eqx_writer.h"

namespace harrotest {
namespace harro_instance_functions_test {
namespace {

namespace msg = messages::engine3d;
using harroengine::CInstance;

// Both the name handed to LoadInstance and the folder of the archive entries below, so the two
// agree as long as both are built from this constant.
constexpr const char* kModel = kArmModel;

// Holds one view plug-in in p_ that is made after the archive is written. A test that needs other
// archive entries calls WriteArchive again and then replaces p_ with a new view, because the view
// already made goes on with the archive it opened.
class HarroInstanceTest : public InstanceWorld {
 protected:
  void SetUp() override {
    InstanceWorld::SetUp();
    WriteArchive({});
    // Has to come after WriteArchive, since the view would otherwise find no arm model to load.
    p_ = NewView();
  }

  // The 3D archive a plug-in made later opens: the arm model and its motion, and
  // the extra entries.
  void WriteArchive(std::vector<tools::EqxWriterEntry> extra) {
    // The arm files are added behind the caller's entries, so a test passes only what is special
    // to it and still gets a model and a motion that load.
    extra.push_back({std::string(kModel) + "\\Arm.pol", ArmModel()});
    extra.push_back({std::string(kModel) + "\\wave.mot", ArmMotion()});
    WriteArchiveOf(std::move(extra));
  }

  // The arm model with its motion, advanced one frame.
  int32_t NewArm() {
    const int32_t i = NewInstance(2, kModel);
    EXPECT_EQ(Call("LoadInstanceMotion", {W(p_), W(i), S("wave")}), 1u);
    EXPECT_TRUE(Frame());
    return i;
  }

  // Workers end on their own; each model build takes what has ended.
  void Settle() {
    // Frames have to be drawn while waiting, because a finished worker still counts as loading
    // until a model build takes its result. The time limit keeps a stuck load from hanging the
    // run.
    for (const auto until = std::chrono::steady_clock::now() + testsupport::kEventLimit;
         Call("IsLoading", {W(p_)}) != 0u && std::chrono::steady_clock::now() < until;) {
      // A failed assertion here leaves Settle only. The calling test goes on after it, already
      // marked as failed.
      ASSERT_TRUE(Frame());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The loop ends either because loading is over or because time ran out, and this check tells
    // the two apart.
    EXPECT_EQ(Call("IsLoading", {W(p_)}), 0u);
  }
};

TEST_F(HarroInstanceTest, ANewInstanceAnswersItsDefaults) {
  const int32_t i = NewInstance();
  // Each row is a function, the arguments after the plug-in and instance numbers, and the raw word
  // expected back. A float answer is compared as its bit pattern, so 1.0f has to match exactly,
  // and a "none" answer is the word of -1.
  ExpectAnswers(p_, i,
                {
                    {"GetInstanceScaleX", {}, F(1.0f)},
                    {"GetInstanceScaleY", {}, F(1.0f)},
                    {"GetInstanceScaleZ", {}, F(1.0f)},
                    {"GetInstanceZBias", {}, F(0.0f)},
                    {"GetInstanceSpecularReflectRate", {}, F(0.0f)},
                    {"GetInstanceFresnelReflectRate", {}, F(0.0f)},
                    {"GetInstanceDraw", {}, 1},
                    {"GetInstanceDrawShadow", {}, 0},
                    {"GetInstanceDrawMakeShadow", {}, 0},
                    {"GetInstanceDrawBump", {}, 1},
                    {"GetInstanceMotionState", {}, 0},
                    {"GetInstanceMotionFrame", {}, F(0.0f)},
                    {"IsInstanceMotionBlend", {}, 0},
                    {"GetInstanceMotionBlendPutTime", {}, 0},
                    {"GetInstanceFPS", {}, F(30.0f)},
                    {"GetInstanceNumofMaterial", {}, 0},
                    {"GetInstanceColumnHeight", {}, F(1.0f)},
                    {"GetInstanceColumnRadius", {}, F(1.0f)},
                    {"GetInstanceColumnAngle", {}, F(0.0f)},
                    {"GetInstanceColumnAngleP", {}, F(0.0f)},
                    {"GetInstanceColumnAngleB", {}, F(0.0f)},
                    {"GetInstanceDrawColumn", {}, 0},
                    {"GetInstanceTarget", {W(3)}, W(-1)},
                    {"GetInstanceTarget", {W(15)}, W(-1)},
                    {"GetInstanceNumofBone", {}, 0},
                    {"GetInstanceBoneIndex", {S("root")}, W(-1)},
                    {"GetNumofBoneCollisionShapeList", {}, 0},
                    {"IsBoneCanIK", {W(0)}, 0},
                    {"GetBoneMass", {W(0)}, F(0.0f)},
                });

  const struct {
    const char* name;
    std::vector<uintptr_t> rest;
    float x, y, z;
  } kTriples[] = {
      {"GetInstancePos", {}, 0.0f, 0.0f, 0.0f},
      {"GetInstanceDiffuse", {}, 1.0f, 1.0f, 1.0f},
      {"GetInstanceAmbient", {}, 0.0f, 0.0f, 0.0f},
      {"GetInstancePointPos", {W(0)}, 0.0f, 0.0f, 0.0f},
      {"GetInstancePointPos", {W(15)}, 0.0f, 0.0f, 0.0f},
      {"GetInstanceColumnPos", {}, 0.0f, 0.0f, 0.0f},
  };
  // These functions answer 1 and write three floats through pointers that follow any index
  // argument. Vec3Out starts at -7, so a zero read back was really written and not just left
  // there.
  for (const auto& c : kTriples) {
    SCOPED_TRACE(c.name);
    Vec3Out out;
    EXPECT_EQ(Call(c.name, On(p_, i, out.After(c.rest))), 1u);
    ExpectNear3(out, c.x, c.y, c.z);
  }
  // Starting values that no default uses, so an answer of 1 without a write would show.
  float value = -7.0f;
  int32_t param = -7;
  EXPECT_EQ(Call("GetInstanceAlpha", On(p_, i, {P(&value)})), 1u);
  EXPECT_EQ(value, 1.0f);
  for (int32_t index : {0, 1}) {
    EXPECT_EQ(Call("GetInstanceDrawParam", On(p_, i, {W(index), P(&param)})), 1u);
    EXPECT_EQ(param, 1);
  }
  // The buffer starts with text in it, so reading back an empty string proves that the empty name
  // was written over it.
  const uintptr_t name = S("keep");
  EXPECT_EQ(Call("GetInstanceName", On(p_, i, {name})), 1u);
  EXPECT_EQ(Text(name), "");
  // Fields no getter reads.
  const CInstance& fresh = *Instance(i);
  EXPECT_EQ(fresh.vector.x, 1.0f);
  EXPECT_EQ(fresh.globeDiffuse.a, 1.0f);
  EXPECT_EQ(fresh.ambient.a, 1.0f);
  EXPECT_EQ(fresh.attenuationFar, 1.0f);
}

// Every function of an instance, on numbers that name none: negative, past the
// slots, and a released slot. Releasing such a number is done already.
TEST_F(HarroInstanceTest, EveryInstanceFunctionFailsOnABadInstance) {
  NewInstance();
  // Slots 0, 1 and 2 are made and the middle one is released. That leaves an empty slot inside the
  // list, a different case from a number beyond its end.
  const int32_t released = NewInstance();
  NewInstance();
  ASSERT_EQ(Call("ReleaseInstance", {W(p_), W(released)}), 1u);
  int checked = 0;
  for (const Declaration& d : ReadDeclarations()) {
    // Picks the functions by the text of their declaration. Renaming the first two parameters
    // there would drop a function from this test without an error of its own.
    if (d.text.find("(int plugin, int instance") == std::string::npos) continue;
    // With three slots, -5 is negative, the released number is 1, 3 is the first number past the
    // end and 1000 is far past it.
    for (int32_t bad : {-5, released, 3, 1000}) {
      SCOPED_TRACE(d.name + " on instance " + std::to_string(bad));
      // ReleaseInstance is the exception: it answers 1 for a number that names nothing, where the
      // others give the failure value of their declaration.
      ExpectFailureAnswer(d, {p_, bad}, d.name == "ReleaseInstance" ? 1u : FailureResult(d));
    }
    ++checked;
  }
  // Guards the filter above: if it matched nothing, the loop would check nothing and the test
  // would still pass.
  EXPECT_GT(checked, 150);
  EXPECT_EQ(Call("GetNumofInstance", {W(p_)}), 3u) << "nothing made or dropped";
}

TEST_F(HarroInstanceTest, SlotsAreReusedAndCountedWhenEmpty) {
  EXPECT_EQ(Call("CreateInstance", {W(p_)}), 0u);
  EXPECT_EQ(Call("CreateInstance", {W(p_)}), 1u);
  EXPECT_EQ(Call("CreateInstance", {W(p_)}), 2u);
  EXPECT_EQ(Call("ReleaseInstance", {W(p_), W(0)}), 1u);
  EXPECT_EQ(Call("ReleaseInstance", {W(p_), W(1)}), 1u);
  // The count is of slots, not of live instances: with 0 and 1 released and only 2 alive, it is
  // still 3.
  EXPECT_EQ(Call("GetNumofInstance", {W(p_)}), 3u);
  EXPECT_EQ(Call("CreateInstance", {W(p_)}), 0u) << "the lowest empty slot";
  EXPECT_EQ(Call("CreateInstance", {W(p_)}), 1u);
  // With slots 0 and 1 filled again no gap is left, so the list grows and the new number is 3.
  EXPECT_EQ(Call("CreateInstance", {W(p_)}), 3u);
  // A plug-in number that names nothing fails, unlike a bad instance number, and the four slots of
  // p_ stay as they are.
  EXPECT_EQ(Call("ReleaseInstance", {W(-1), W(0)}), 0u);
  EXPECT_EQ(Call("GetNumofInstance", {W(p_)}), 4u);
  // Instance numbers are per plug-in; a new one takes the view's loading mode.
  const int32_t other = NewPlugin();
  EXPECT_EQ(Call("CreateInstance", {W(other)}), 0u);
  // The two plug-ins differ in loading mode: the one from NewPlugin loads on threads, while the
  // view in p_ has them off. Tests that read a model straight after loading it depend on the
  // latter.
  EXPECT_TRUE(harroengine::script::InstanceOf(other, 0)->threadLoading);
  EXPECT_FALSE(Instance(0)->threadLoading);
}

// An index argument outside its list: false or the failure value, and nothing
// written; points are read as the origin.
TEST_F(HarroInstanceTest, IndexArgumentsStopAtTheirLists) {
  const int32_t i = NewInstance();
  // The limits are 4 vertices, 2 draw parameters, 16 points and 16 targets, so vertex 3 is the
  // last accepted and 4 the first refused. An instance without a model has no bones or shapes,
  // which puts even index 0 outside those lists.
  ExpectAnswers(p_, i,
                {
                    {"SetInstanceVertexPos", {W(4), F(1), F(2), F(3)}, 0},
                    {"SetInstanceVertexPos", {W(-1), F(1), F(2), F(3)}, 0},
                    {"SetInstanceVertexPos", {W(3), F(1), F(2), F(3)}, 1},
                    {"SetInstanceDrawParam", {W(2), W(9)}, 0},
                    {"SetInstanceDrawParam", {W(-1), W(9)}, 0},
                    {"SetInstancePointPos", {W(16), F(1), F(2), F(3)}, 0},
                    {"SetInstancePointPos", {W(-1), F(1), F(2), F(3)}, 0},
                    {"SetInstanceTarget", {W(16), W(4)}, 0},
                    {"SetInstanceTarget", {W(-1), W(4)}, 0},
                    {"GetInstanceTarget", {W(16)}, W(-1)},
                    {"GetInstanceTarget", {W(INT32_MIN)}, W(-1)},
                    {"IsBoneCanIK", {W(-1)}, 0},
                    {"SetBoneMass", {W(0), F(2)}, 0},
                    {"GetBoneMass", {W(-1)}, F(0.0f)},
                    {"GetBoneCollisionShapeType", {W(-1)}, W(-1)},
                    {"GetBoneCollisionShapeLinkedBoneIndex", {W(0)}, W(-1)},
                    {"EraseBoneCollisionShape", {W(0)}, 0},
                });
  // The one accepted write reached the last vertex. The refused draw parameters neither changed
  // the two defaults nor made the list longer.
  EXPECT_EQ(Instance(i)->vertexPositions[3].z, 3.0f);
  EXPECT_EQ(Instance(i)->drawParams, (std::vector<int32_t>{1, 1}));

  int32_t param = -7;
  // A refused draw parameter answers 0 and leaves the caller's variable alone, where the point
  // getter below answers 1 and writes the origin for an index of 16.
  EXPECT_EQ(Call("GetInstanceDrawParam", On(p_, i, {W(2), P(&param)})), 0u);
  EXPECT_EQ(param, -7);
  Vec3Out out;
  EXPECT_EQ(Call("GetInstancePointPos", On(p_, i, out.After({W(16)}))), 1u);
  ExpectNear3(out, 0.0f, 0.0f, 0.0f);
  for (const char* name : {"GetInstanceBoneName", "GetInstanceMaterialName"}) {
    // The buffer must keep its text on failure, since a script may go on using what it had there.
    const uintptr_t text = S("keep");
    EXPECT_EQ(Call(name, On(p_, i, {W(0), text})), 0u) << name << ": no model";
    EXPECT_EQ(Text(text), "keep");
  }
}

TEST_F(HarroInstanceTest, PlacementColoursAndFlagsComeBack) {
  const int32_t i = NewInstance();
  const struct {
    const char* set;
    const char* get;
    std::vector<uintptr_t> value;
  } kRoundTrips[] = {
      {"SetInstancePos", "GetInstancePos", {F(1.5f), F(-2.0f), F(1e6f)}},
      {"SetInstanceDiffuse", "GetInstanceDiffuse", {F(0.5f), F(0.25f), F(0.125f)}},
      {"SetInstanceAmbient", "GetInstanceAmbient", {F(0.2f), F(0.4f), F(0.6f)}},
      {"SetInstanceColumnPos", "GetInstanceColumnPos", {F(-1.0f), F(0.0f), F(9.0f)}},
  };
  for (const auto& c : kRoundTrips) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(Call(c.set, On(p_, i, c.value)), 1u);
    // The floats are received as integers so that they can be compared bit for bit with the words
    // that were set, with no tolerance.
    int32_t out[3] = {0, 0, 0};
    EXPECT_EQ(Call(c.get, On(p_, i, {P(&out[0]), P(&out[1]), P(&out[2])})), 1u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(W(out[k]), c.value[k]) << k;
  }
  const struct {
    const char* set;
    const char* get;
    uintptr_t value;
  } kScalars[] = {
      {"SetInstanceScaleX", "GetInstanceScaleX", F(2.0f)},
      {"SetInstanceScaleY", "GetInstanceScaleY", F(-0.5f)},
      {"SetInstanceScaleZ", "GetInstanceScaleZ", F(0.0f)},
      {"SetInstanceZBias", "GetInstanceZBias", F(0.75f)},
      {"SetInstanceSpecularReflectRate", "GetInstanceSpecularReflectRate", F(0.35f)},
      {"SetInstanceFresnelReflectRate", "GetInstanceFresnelReflectRate", F(-2.5f)},
      {"SetInstanceColumnHeight", "GetInstanceColumnHeight", F(4.0f)},
      {"SetInstanceColumnRadius", "GetInstanceColumnRadius", F(0.5f)},
      {"SetInstanceColumnAngle", "GetInstanceColumnAngle", F(10.0f)},
      {"SetInstanceColumnAngleP", "GetInstanceColumnAngleP", F(20.0f)},
      {"SetInstanceColumnAngleB", "GetInstanceColumnAngleB", F(-30.0f)},
      {"SetInstanceFPS", "GetInstanceFPS", F(60.0f)},
      {"SetInstanceMotionState", "GetInstanceMotionState", 1},
      {"SetInstanceMotionState", "GetInstanceMotionState", W(-3)},
      {"SetInstanceMotionFrame", "GetInstanceMotionFrame", F(12.5f)},
      {"SetInstanceTarget", "GetInstanceTarget", W(42)},  // at the index below
  };
  // Values are stored without a range check: a negative scale, a zero scale, a motion state of -3
  // and a target of 42, which names no instance here, all come back unchanged.
  for (const auto& c : kScalars) {
    SCOPED_TRACE(c.set);
    // The target is the one row that needs an index, so it is set with (3, 42) and read with (3),
    // while the other rows pass their value alone.
    const bool indexed = std::string(c.set) == "SetInstanceTarget";
    std::vector<uintptr_t> set =
        indexed ? std::vector<uintptr_t>{W(3), c.value} : std::vector<uintptr_t>{c.value};
    EXPECT_EQ(Call(c.set, On(p_, i, set)), 1u);
    EXPECT_EQ(
        Call(c.get, On(p_, i, indexed ? std::vector<uintptr_t>{W(3)} : std::vector<uintptr_t>{})),
        c.value);
  }
  // Angles, each into its own field.
  const char* kAngles[][2] = {{"SetInstanceAngle", "GetInstanceAngle"},
                              {"SetInstanceAngleP", "GetInstanceAngleP"},
                              {"SetInstanceAngleB", "GetInstanceAngleB"}};
  // All three angles are set to 10, 20 and 30 before any is read. Two setters sharing a field
  // would then show, because the later value would have replaced the earlier one.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Call(kAngles[k][0], On(p_, i, {F(10.0f * (k + 1))})), 1u);
  for (int k = 0; k < 3; ++k) {
    float angle = 0.0f;
    EXPECT_EQ(Call(kAngles[k][1], On(p_, i, {P(&angle)})), 1u);
    EXPECT_EQ(angle, 10.0f * (k + 1)) << kAngles[k][1];
  }
  // The alpha of a colour is its setter's, whatever it was.
  CInstance& inst = *Instance(i);
  // Both alphas start from a value that neither setter uses. Setting the colour must then give 1
  // for diffuse and 0 for ambient, even though a new instance starts with an ambient alpha of 1.
  inst.diffuse.a = 0.3f;
  inst.ambient.a = 0.3f;
  Call("SetInstanceDiffuse", On(p_, i, {F(0), F(0), F(0)}));
  Call("SetInstanceAmbient", On(p_, i, {F(0), F(0), F(0)}));
  Call("SetInstanceGlobeDiffuse", On(p_, i, {F(0.1f), F(0.2f), F(0.3f)}));
  EXPECT_EQ(inst.diffuse.a, 1.0f);
  EXPECT_EQ(inst.ambient.a, 0.0f);
  EXPECT_EQ(inst.globeDiffuse.g, 0.2f);
  EXPECT_EQ(inst.globeDiffuse.a, 1.0f);
  // Stored only.
  EXPECT_EQ(Call("SetInstanceVector", On(p_, i, {F(0), F(0), F(-1)})), 1u);
  EXPECT_EQ(Call("SetInstanceSpecular", On(p_, i, {F(8)})), 1u);
  EXPECT_EQ(Call("SetInstanceAttenuationNear", On(p_, i, {F(0.25f)})), 1u);
  EXPECT_EQ(Call("SetInstanceAttenuationFar", On(p_, i, {F(0.75f)})), 1u);
  EXPECT_EQ(inst.vector.z, -1.0f);
  EXPECT_EQ(inst.specular, 8.0f);
  EXPECT_EQ(inst.attenuationNear, 0.25f);
  EXPECT_EQ(inst.attenuationFar, 0.75f);

  // Each flag alone: any non-zero word is true, and no flag moves another.
  const char* kFlags[][2] = {{"SetInstanceDraw", "GetInstanceDraw"},
                             {"SetInstanceDrawShadow", "GetInstanceDrawShadow"},
                             {"SetInstanceDrawMakeShadow", "GetInstanceDrawMakeShadow"},
                             {"SetInstanceDrawBump", "GetInstanceDrawBump"},
                             {"SetInstanceDrawColumn", "GetInstanceDrawColumn"},
                             {"SetInstanceMotionBlend", "IsInstanceMotionBlend"},
                             {"SetInstanceMotionBlendPutTime", "GetInstanceMotionBlendPutTime"}};
  // Some flags are on by default, such as Draw and DrawBump, so all are cleared first to make the
  // one under test the only one set.
  for (const auto& flag : kFlags) EXPECT_EQ(Call(flag[0], On(p_, i, {W(0)})), 1u);
  for (const auto& flag : kFlags) {
    SCOPED_TRACE(flag[0]);
    // 7 is stored as true and reads back as 1, not as 7.
    EXPECT_EQ(Call(flag[0], On(p_, i, {W(7)})), 1u);
    for (const auto& other : kFlags)
      EXPECT_EQ(Call(other[1], On(p_, i)), &other == &flag ? 1u : 0u) << other[1];
    // Cleared again, so that the next flag also starts with all the others off.
    EXPECT_EQ(Call(flag[0], On(p_, i, {W(0)})), 1u);
  }
}

TEST_F(HarroInstanceTest, MotionTimersBlendSwapAndFree) {
  const int32_t i = NewInstance();
  CInstance& inst = *Instance(i);
  // The six setters fill two timers, the current and the next one. The ranges use different
  // numbers throughout, so a value that landed in the wrong field or the wrong timer would show.
  EXPECT_EQ(Call("SetInstanceMotionFrameRange", On(p_, i, {F(1), F(9)})), 1u);
  EXPECT_EQ(Call("SetInstanceMotionLoopFrameRange", On(p_, i, {F(2), F(8)})), 1u);
  EXPECT_EQ(Call("SetInstanceNextMotionState", On(p_, i, {W(2)})), 1u);
  EXPECT_EQ(Call("SetInstanceNextMotionFrame", On(p_, i, {F(4.5f)})), 1u);
  EXPECT_EQ(Call("SetInstanceNextMotionFrameRange", On(p_, i, {F(-1), F(30)})), 1u);
  EXPECT_EQ(Call("SetInstanceNextMotionLoopFrameRange", On(p_, i, {F(5), F(6)})), 1u);
  EXPECT_EQ(Call("SetInstanceMotionBlendRate", On(p_, i, {F(0.25f)})), 1u);
  EXPECT_EQ(inst.blendRate, 0.25f);
  // The fields run state, frame, begin, end, loop begin, loop end. State and frame of the current
  // timer are still the defaults, as only its two ranges were set.
  const harroengine::MotionTimer current{0, 0.0f, 1.0f, 9.0f, 2.0f, 8.0f};
  const harroengine::MotionTimer next{2, 4.5f, -1.0f, 30.0f, 5.0f, 6.0f};
  // Exact comparison is fine here, because the floats are only stored and moved, never calculated
  // with.
  auto same = [](const harroengine::MotionTimer& a, const harroengine::MotionTimer& b) {
    return a.state == b.state && a.frame == b.frame && a.begin == b.begin && a.end == b.end &&
           a.loop_begin == b.loop_begin && a.loop_end == b.loop_end;
  };
  EXPECT_TRUE(same(inst.motionTimer, current));
  EXPECT_TRUE(same(inst.nextMotionTimer, next));

  // The swap exchanges the whole timers, so the ordinary getters now answer with the next motion's
  // state 2 and frame 4.5. A second swap puts both back.
  EXPECT_EQ(Call("SwapInstanceMotion", On(p_, i)), 1u);
  EXPECT_TRUE(same(inst.motionTimer, next));
  EXPECT_EQ(Call("GetInstanceMotionState", On(p_, i)), 2u);
  EXPECT_EQ(Call("GetInstanceMotionFrame", On(p_, i)), F(4.5f));
  EXPECT_EQ(Call("SwapInstanceMotion", On(p_, i)), 1u);
  EXPECT_TRUE(same(inst.motionTimer, current));
  EXPECT_TRUE(same(inst.nextMotionTimer, next));

  EXPECT_EQ(Call("FreeInstanceNextMotion", On(p_, i)), 1u);
  // Freeing resets the next timer to a fresh one, its frame ranges included, and leaves the
  // current timer as it was.
  EXPECT_TRUE(same(inst.nextMotionTimer, harroengine::MotionTimer{}));
  EXPECT_TRUE(same(inst.motionTimer, current));

  // A motion needs a loaded object to belong to.
  TakeMessages();
  // This instance never loaded an object, so the motion is refused with one message that carries
  // its name.
  EXPECT_EQ(Call("LoadInstanceMotion", On(p_, i, {S("wave")})), 0u);
  EXPECT_EQ(TakeMessages(),
            std::vector<std::string>{common::FormatString(msg::kMotionWithoutObject, "wave")});
}

TEST_F(HarroInstanceTest, AModelGivesItsBonesMaterialsAndMotionTracks) {
  const int32_t i = NewInstance(2, kModel);
  EXPECT_EQ(Call("GetInstanceNumofBone", On(p_, i)), 3u);
  EXPECT_EQ(Call("GetInstanceNumofMaterial", On(p_, i)), 2u);
  const char* kBones[] = {"root", "arm", "hand"};
  // The bones form a chain in which each parent comes just before its child, so the parents are -1
  // for root, 0 for arm and 1 for hand.
  for (int32_t b = 0; b < 3; ++b) {
    const uintptr_t name = S("");
    int32_t parent = -7;
    EXPECT_EQ(Call("GetInstanceBoneName", On(p_, i, {W(b), name})), 1u);
    EXPECT_EQ(Text(name), kBones[b]);
    EXPECT_EQ(Call("GetInstanceBoneParentIndex", On(p_, i, {W(b), P(&parent)})), 1u);
    EXPECT_EQ(parent, b - 1);
  }
  const char* kMaterials[] = {"skin", "cloth"};
  for (int32_t m = 0; m < 2; ++m) {
    const uintptr_t name = S("");
    EXPECT_EQ(Call("GetInstanceMaterialName", On(p_, i, {W(m), name})), 1u);
    EXPECT_EQ(Text(name), kMaterials[m]);
  }
  // One below and one past the three bones. The parent variable has to stay as it was, because -1
  // would read as the answer for a root bone.
  for (int32_t bad : {-1, 3}) {
    int32_t parent = -7;
    EXPECT_EQ(Call("GetInstanceBoneParentIndex", On(p_, i, {W(bad), P(&parent)})), 0u);
    EXPECT_EQ(parent, -7);
  }
  EXPECT_EQ(Call("GetInstanceMaterialName", On(p_, i, {W(2), S("")})), 0u);
  // An entry whose material is gone has no name.
  std::next(Instance(i)->polyData->Materials().begin(), 1)->second.reset();
  const uintptr_t kept = S("keep");
  EXPECT_EQ(Call("GetInstanceMaterialName", On(p_, i, {W(1), kept})), 0u);
  EXPECT_EQ(Text(kept), "keep");
  // Only the pointer in the entry was cleared, not the entry itself, so the count stays 2 and
  // later materials would keep their numbers.
  EXPECT_EQ(Call("GetInstanceNumofMaterial", On(p_, i)), 2u);

  // Tracks come from the motion, not the model, and match byte for byte.
  EXPECT_EQ(Call("GetInstanceBoneIndex", On(p_, i, {S("arm")})), W(-1)) << "no motion yet";
  // Until this load even "arm" answers -1, although the model has a bone of that name, because the
  // lookup goes through the motion's tracks.
  EXPECT_EQ(Call("LoadInstanceMotion", On(p_, i, {S("wave")})), 1u);
  const struct {
    const char* name;
    int32_t index;
  } kTracks[] = {{"root", 0}, {"arm", 1}, {"hand", 2}, {"ARM", -1}, {"arm ", -1}, {"", -1}};
  for (const auto& t : kTracks)
    EXPECT_EQ(Call("GetInstanceBoneIndex", On(p_, i, {S(t.name)})), W(t.index)) << t.name;
}

// A bone-local point goes through the bone's matrix of the last frame, then the
// instance's scale and position; without a model, or before the first frame, it
// comes back as given.
TEST_F(HarroInstanceTest, BonePointsFollowTheMotionAndThePlacement) {
  const int32_t arm = NewInstance(2, kModel);
  const int32_t bare = NewInstance();
  // Both instances get the same position and scale, so any difference in the answers comes from
  // the model and its motion.
  for (int32_t i : {arm, bare}) {
    Call("SetInstancePos", On(p_, i, {F(1), F(2), F(3)}));
    Call("SetInstanceScaleX", On(p_, i, {F(2)}));
    Call("SetInstanceScaleY", On(p_, i, {F(2)}));
    Call("SetInstanceScaleZ", On(p_, i, {F(2)}));
  }
  // The three output pointers come before the bone index and the local point in this call. The
  // point always lies on the bone's x axis, which is enough to show which way the bone is turned.
  auto bonePoint = [&](int32_t i, int32_t bone, float x) {
    Vec3Out out;
    EXPECT_EQ(Call("TransInstanceLocalPosToWorldPosByBone",
                   On(p_, i, out.After({W(bone), F(x), F(0), F(0)}))),
              1u);
    return out;
  };
  // Without a model the point is returned raw: neither the scale of 2 nor the position (1, 2, 3)
  // is applied to it.
  ExpectNear3(bonePoint(bare, 0, 0.5f), 0.5f, 0.0f, 0.0f);
  EXPECT_EQ(Call("LoadInstanceMotion", On(p_, arm, {S("wave")})), 1u);
  ExpectNear3(bonePoint(arm, 2, 0.5f), 0.5f, 0.0f, 0.0f);  // no frame yet
  ASSERT_TRUE(Frame());
  // The length of one bone in world units, before the instance's scale.
  const float reach = 10.0f * kInch;
  // The hand: out along x to the arm, then turned with it onto y.
  ExpectNear3(bonePoint(arm, 2, 0.0f), 1.0f + 2 * reach, 2.0f + 2 * reach, 3.0f);
  // The hand's matrix puts its origin at (reach, reach, 0), and the arm's quarter turn sends the
  // local x of 0.5 onto y. Scale 2 and position (1, 2, 3) then give x = 1 + 2 * reach and y = 2 +
  // 2 * (reach + 0.5).
  ExpectNear3(bonePoint(arm, 2, 0.5f), 1.0f + 2 * reach, 2.0f + 2 * (reach + 0.5f), 3.0f);
  ExpectNear3(bonePoint(arm, 1, 0.5f), 1.0f + 2 * reach, 2.0f + 1.0f, 3.0f);
  // Bone 3 is past the list of three. The call still answers 1 and returns the point as given, so
  // a script cannot tell this case from the answer alone.
  ExpectNear3(bonePoint(arm, 3, 0.5f), 0.5f, 0.0f, 0.0f);
  ExpectNear3(bonePoint(bare, 0, 0.5f), 0.5f, 0.0f, 0.0f);

  Vec3Out euler;
  EXPECT_EQ(Call("GetBoneEulerAngle", On(p_, arm, euler.After({W(1)}))), 1u);
  // The motion turns the arm a quarter about z, and the angle comes back in degrees.
  ExpectNear3(euler, 0.0f, 0.0f, 90.0f);
  Vec3Out untouched;
  EXPECT_EQ(Call("GetBoneEulerAngle", On(p_, arm, untouched.After({W(3)}))), 0u);
  // -7 is the starting value of Vec3Out, so a refused bone writes nothing.
  EXPECT_EQ(untouched.v[0], -7.0f);
}

// Per-bone settings and the collision shapes, each into its own field of its own
// bone or shape.
TEST_F(HarroInstanceTest, SkeletonSettingsAndShapesAreStoredAsGiven) {
  const int32_t i = NewInstance(2, kModel);
  EXPECT_EQ(Call("SetBoneCanIK", On(p_, i, {W(1), W(5)})), 1u);
  EXPECT_EQ(Call("SetBoneMass", On(p_, i, {W(1), F(2.5f)})), 1u);
  EXPECT_EQ(Call("SetBoneAirResistance", On(p_, i, {W(2), F(0.125f)})), 1u);
  EXPECT_EQ(Call("SetBoneRestitutionCoefficient", On(p_, i, {W(0), F(-1.0f)})), 1u);
  // Limits beyond a full turn are kept: -400 and 400 are neither wrapped nor clamped.
  EXPECT_EQ(Call("SetBoneMinEulerAngle", On(p_, i, {W(2), F(-10), F(-20), F(-400)})), 1u);
  EXPECT_EQ(Call("SetBoneMaxEulerAngle", On(p_, i, {W(2), F(10), F(20), F(400)})), 1u);
  // Next to each value set, a bone that was not touched is read. It must still have its default:
  // mass 1, air resistance 0.5 or restitution 0.2. Bone 3 does not exist and answers a mass of 0,
  // not the default of 1.
  ExpectAnswers(p_, i,
                {
                    {"IsBoneCanIK", {W(1)}, 1},
                    {"IsBoneCanIK", {W(0)}, 0},
                    {"GetBoneMass", {W(1)}, F(2.5f)},
                    {"GetBoneMass", {W(2)}, F(1.0f)},
                    {"GetBoneAirResistance", {W(2)}, F(0.125f)},
                    {"GetBoneAirResistance", {W(1)}, F(0.5f)},
                    {"GetBoneRestitutionCoefficient", {W(0)}, F(-1.0f)},
                    {"GetBoneRestitutionCoefficient", {W(1)}, F(0.2f)},
                    {"GetBoneMass", {W(3)}, F(0.0f)},
                });
  const std::pair<const char*, float> kLimits[] = {{"GetBoneMinEulerAngle", -1.0f},
                                                   {"GetBoneMaxEulerAngle", 1.0f}};
  for (const auto& [name, sign] : kLimits) {
    Vec3Out out;
    EXPECT_EQ(Call(name, On(p_, i, out.After({W(2)}))), 1u);
    ExpectNear3(out, sign * 10, sign * 20, sign * 400);
  }

  // Shapes: appended with their defaults, edited, erased from the middle.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Call("AddBoneCollisionShape", On(p_, i)), 1u);
  EXPECT_EQ(Call("GetNumofBoneCollisionShapeList", On(p_, i)), 3u);
  // A new shape has type 0, radius 0 and is linked to no bone, which is -1.
  EXPECT_EQ(Call("GetBoneCollisionShapeType", On(p_, i, {W(2)})), 0u);
  EXPECT_EQ(Call("GetBoneCollisionShapeLinkedBoneIndex", On(p_, i, {W(2)})), W(-1));
  EXPECT_EQ(Call("GetBoneCollisionShapeRadius", On(p_, i, {W(2)})), F(0.0f));
  // The values are made from k, so each shape can be recognised later. Shape 2, for example, gets
  // type 14, bone 42 and radius 2.5. Bone 42 is stored although the model has only three bones.
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Call("SetBoneCollisionShapeType", On(p_, i, {W(k), W(k * 7)})), 1u);
    EXPECT_EQ(Call("SetBoneCollisionShapeLinkedBoneIndex", On(p_, i, {W(k), W(k + 40)})), 1u);
    EXPECT_EQ(Call("SetBoneCollisionShapeRadius", On(p_, i, {W(k), F(k + 0.5f)})), 1u);
    EXPECT_EQ(Call("SetBoneCollisionShapePoint", On(p_, i, {W(k), F(k), F(1), F(2)})), 1u);
    EXPECT_EQ(Call("SetBoneCollisionShapePoint2", On(p_, i, {W(k), F(3), F(4), F(k)})), 1u);
  }
  EXPECT_EQ(Call("EraseBoneCollisionShape", On(p_, i, {W(1)})), 1u);
  // Erasing shape 1 moved shape 2 down into its place, so index 2 is now past the end.
  EXPECT_EQ(Call("EraseBoneCollisionShape", On(p_, i, {W(2)})), 0u);
  EXPECT_EQ(Call("GetNumofBoneCollisionShapeList", On(p_, i)), 2u);
  for (int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    // Maps the new index to the old one: index 0 is still shape 0, while index 1 now holds what
    // was shape 2. Numbers kept from before an erase have to be shifted the same way.
    const int32_t was = k == 0 ? 0 : 2;
    EXPECT_EQ(Call("GetBoneCollisionShapeType", On(p_, i, {W(k)})), W(was * 7));
    EXPECT_EQ(Call("GetBoneCollisionShapeLinkedBoneIndex", On(p_, i, {W(k)})), W(was + 40));
    EXPECT_EQ(Call("GetBoneCollisionShapeRadius", On(p_, i, {W(k)})), F(was + 0.5f));
    Vec3Out point, point2;
    EXPECT_EQ(Call("GetBoneCollisionShapePoint", On(p_, i, point.After({W(k)}))), 1u);
    EXPECT_EQ(Call("GetBoneCollisionShapePoint2", On(p_, i, point2.After({W(k)}))), 1u);
    ExpectNear3(point, static_cast<float>(was), 1.0f, 2.0f);
    ExpectNear3(point2, 3.0f, 4.0f, static_cast<float>(was));
  }
}

// The settings go into the ".bone" file beside the model; a view that finds that
// file in its archive starts the model's skeleton with them.
TEST_F(HarroInstanceTest, SaveBoneFileWritesWhatTheNextLoadReads) {
  // The model itself comes from the archive, so nothing else here has put its folder on disk for
  // the ".bone" file to go into.
  std::filesystem::create_directories(game_.path() / "Model" / "Arm");
  const int32_t i = NewInstance(2, kModel);
  Call("SetBoneCanIK", On(p_, i, {W(2), W(1)}));
  Call("SetBoneMass", On(p_, i, {W(2), F(3.5f)}));
  Call("SetBoneMaxEulerAngle", On(p_, i, {W(1), F(1), F(2), F(3)}));
  Call("AddBoneCollisionShape", On(p_, i));
  Call("SetBoneCollisionShapeRadius", On(p_, i, {W(0), F(0.75f)}));
  Call("SetBoneCollisionShapeLinkedBoneIndex", On(p_, i, {W(0), W(2)}));
  // Asserted because the rest of the test works on the file this call writes.
  ASSERT_EQ(Call("SaveBoneFile", On(p_, i)), 1u);
  const std::string saved = game_.Read("Model/Arm/Arm.bone");
  ASSERT_FALSE(saved.empty());

  // The saved bytes go into a fresh archive next to the arm model, and a new view is made to open
  // it. The old view would keep its own archive, which has no ".bone" entry.
  WriteArchive({{std::string(kModel) + "\\Arm.bone", Bytes(saved)}});
  p_ = NewView();
  const int32_t again = NewInstance(2, kModel);
  EXPECT_EQ(Call("IsBoneCanIK", On(p_, again, {W(2)})), 1u);
  // Bone 1 was never allowed IK, which shows that the flag came back for its own bone and not for
  // the whole skeleton.
  EXPECT_EQ(Call("IsBoneCanIK", On(p_, again, {W(1)})), 0u);
  EXPECT_EQ(Call("GetBoneMass", On(p_, again, {W(2)})), F(3.5f));
  Vec3Out max;
  EXPECT_EQ(Call("GetBoneMaxEulerAngle", On(p_, again, max.After({W(1)}))), 1u);
  ExpectNear3(max, 1.0f, 2.0f, 3.0f);
  EXPECT_EQ(Call("GetNumofBoneCollisionShapeList", On(p_, again)), 1u);
  EXPECT_EQ(Call("GetBoneCollisionShapeRadius", On(p_, again, {W(0)})), F(0.75f));
  EXPECT_EQ(Call("GetBoneCollisionShapeLinkedBoneIndex", On(p_, again, {W(0)})), 2u);
  // Saving again writes the same bytes.
  EXPECT_EQ(Call("SaveBoneFile", On(p_, again)), 1u);
  // The second save goes to the same path, so the file now holds what the loaded skeleton wrote.
  // Equal bytes mean that nothing in the file was lost or changed on its way through a load.
  EXPECT_EQ(game_.Read("Model/Arm/Arm.bone"), saved);
}

// Names from the script reach only the game and save folders: a model or a light
// file named past the game folder is never written there.
TEST_F(HarroInstanceTest, ScriptNamesNeverWriteOutsideTheGameFolder) {
  // A sibling of the game folder, named after it so that the name belongs to this test's own
  // folder.
  const std::string besides = game_.path().filename().string() + "_out";
  const std::filesystem::path outside = game_.path().parent_path() / besides;
  std::filesystem::create_directories(outside);
  // The entry follows the same pattern as the arm model, a folder with a file named after its last
  // part, so the loader finds it under the name given below.
  WriteArchive({{"..\\" + besides + "\\" + besides + ".pol", ArmModel()}});
  p_ = NewView();
  const int32_t model = NewInstance(2, "..\\" + besides);
  // Reading by such a name from the archive works. It also shows that the save below is refused
  // for where it would write, not for want of a skeleton.
  EXPECT_EQ(Call("GetInstanceNumofBone", On(p_, model)), 3u);
  EXPECT_EQ(Call("SaveBoneFile", On(p_, model)), 0u);
  const int32_t light = NewInstance(4);
  EXPECT_EQ(Call("SaveInstance", On(p_, light, {S("..\\" + besides + "\\light.litp")})), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  // This folder lies beside the game folder, not in it, so the test removes it itself.
  std::filesystem::remove_all(outside);
}

TEST_F(HarroInstanceTest, LoadingGoesByNameAndType) {
  const int32_t i = NewInstance(2, kModel);
  ASSERT_EQ(Call("LoadInstanceMotion", On(p_, i, {S("wave")})), 1u);
  CInstance& inst = *Instance(i);
  // Kept only as an address to compare with, to tell a model that stayed from one that was loaded
  // again.
  const void* model = inst.polyData;
  // The same name loads nothing: the model and its motion stay.
  EXPECT_EQ(Call("LoadInstance", On(p_, i, {S(kModel)})), 1u);
  EXPECT_EQ(inst.polyData, model);
  EXPECT_NE(inst.motion, nullptr);
  // The same type keeps it all; another type drops the data, not the placement.
  Call("SetInstancePos", On(p_, i, {F(4), F(5), F(6)}));
  EXPECT_EQ(Call("SetInstanceType", On(p_, i, {W(2)})), 1u);
  EXPECT_EQ(inst.polyData, model);
  // Changing from type 2 to type 1 drops the model, the motion and the name together.
  EXPECT_EQ(Call("SetInstanceType", On(p_, i, {W(1)})), 1u);
  EXPECT_EQ(Call("GetInstanceNumofBone", On(p_, i)), 0u);
  EXPECT_EQ(inst.motion, nullptr);
  const uintptr_t name = S("keep");
  Call("GetInstanceName", On(p_, i, {name}));
  EXPECT_EQ(Text(name), "");
  EXPECT_EQ(inst.position.z, 6.0f);
  // The type change also cleared the name, so the rule that the same name loads nothing does not
  // stop this load.
  EXPECT_EQ(Call("LoadInstance", On(p_, i, {S(kModel)})), 1u) << "loads again after the change";
  EXPECT_EQ(Call("GetInstanceNumofBone", On(p_, i)), 3u);

  // A failed load keeps its name: asked again, it answers true without a message.
  TakeMessages();
  const int32_t missing = NewInstance(1);
  EXPECT_EQ(Call("LoadInstance", On(p_, missing, {S("Model\\Gone")})), 0u);
  EXPECT_EQ(TakeMessages().size(), 1u);
  // An answer of 1 therefore means that the name is already held, not that there is data behind
  // it.
  EXPECT_EQ(Call("LoadInstance", On(p_, missing, {S("Model\\Gone")})), 1u);
  EXPECT_TRUE(TakeMessages().empty());

  const struct {
    int32_t type;
    const char* name;
    uintptr_t exists;
  } kExists[] = {
      {1, kModel, 1}, {2, kModel, 1}, {2, "Model\\Gone", 0},          {0, kModel, 0},
      {3, kModel, 0}, {9, kModel, 0}, {4, "Model\\Arm\\wave.mot", 1}, {4, "gone.litp", 0},
      {8, kModel, 0},
  };
  // One instance serves all the rows, because the type decides what a name is looked up as. Types
  // 1 and 2 find the model from its folder name, while type 4 takes the name as a whole file name
  // and asks only whether it is there, so even a motion file answers 1.
  const int32_t probe = NewInstance();
  for (const auto& e : kExists) {
    Call("SetInstanceType", On(p_, probe, {W(e.type)}));
    EXPECT_EQ(Call("IsExistInstanceData", On(p_, probe, {S(e.name)})), e.exists)
        << e.type << " " << e.name;
  }
}

TEST_F(HarroInstanceTest, OnlyALightParameterInstanceSaves) {
  const int32_t model = NewInstance(1, kModel);
  EXPECT_EQ(Call("SaveInstance", On(p_, model, {S("model.litp")})), 0u);
  const int32_t light = NewInstance(4);
  // An empty name is refused even for the type that can save.
  EXPECT_EQ(Call("SaveInstance", On(p_, light, {S("")})), 0u);
  EXPECT_FALSE(std::filesystem::exists(game_.path() / "model.litp"));
  ASSERT_EQ(Call("SaveInstance", On(p_, light, {S("light.litp")})), 1u);
  // The first four bytes mark the file's format.
  EXPECT_EQ(game_.Read("light.litp").substr(0, 4), "LITP");
}

// A released instance stays out of reach through a target that still names it.
TEST_F(HarroInstanceTest, ATargetOfAReleasedInstanceAnswersNone) {
  const int32_t effect = NewInstance(8);
  const int32_t followed = NewInstance();
  EXPECT_EQ(Call("SetInstanceTarget", On(p_, effect, {W(0), W(followed)})), 1u);
  // The target is stored as a number and resolved when asked for, which is why the release below
  // needs no change in the effect.
  EXPECT_EQ(Instance(effect)->GetTargetInstance(0), Instance(followed));
  EXPECT_EQ(Call("ReleaseInstance", On(p_, followed)), 1u);
  // The number itself is left in place. Only the lookup by GetTargetInstance turns into null, so
  // code that follows a target has to be ready for that.
  EXPECT_EQ(Call("GetInstanceTarget", On(p_, effect, {W(0)})), W(followed));
  EXPECT_EQ(Instance(effect)->GetTargetInstance(0), nullptr);
}

// Threaded loads: the call returns at once, the view reports loading until a model
// build takes the result, a second motion load meanwhile fails with its message,
// and the view refuses to suspend.
TEST_F(HarroInstanceTest, ThreadedLoadsReportTheirStateUntilTaken) {
  // Set before the instance is made, because an instance takes over the loading mode when it is
  // created.
  EXPECT_EQ(Call("SetThreadLoadingMode", {W(p_), W(1)}), 1u);
  const int32_t i = NewInstance(2);
  ASSERT_EQ(Call("LoadInstance", On(p_, i, {S(kModel)})), 1u);
  EXPECT_EQ(Call("IsLoading", {W(p_)}), 1u);
  EXPECT_EQ(Call("GetInstanceNumofBone", On(p_, i)), 0u) << "not taken before a frame";
  Settle();
  EXPECT_EQ(Call("GetInstanceNumofBone", On(p_, i)), 3u);

  ASSERT_EQ(Call("LoadInstanceMotion", On(p_, i, {S("wave")})), 1u);
  TakeMessages();
  // No frame is drawn since the first load, so it counts as loading even if its worker has already
  // ended. That makes this refusal certain and not a matter of timing.
  EXPECT_EQ(Call("LoadInstanceMotion", On(p_, i, {S("wave")})), 0u);
  EXPECT_EQ(Call("Suspend", {W(p_)}), 0u);
  EXPECT_EQ(Call("IsSuspend", {W(p_)}), 0u);
  // The two messages come in the order of the calls: first the refused motion, then the refused
  // suspend.
  EXPECT_EQ(TakeMessages(),
            (std::vector<std::string>{msg::kMotionAlreadyLoading, msg::kSuspendWhileLoading}));
  Settle();
  EXPECT_EQ(Call("GetInstanceBoneIndex", On(p_, i, {S("hand")})), 2u);
  // With the result taken, the same call that failed above now succeeds.
  EXPECT_EQ(Call("Suspend", {W(p_)}), 1u);
  EXPECT_EQ(Call("Resume", {W(p_)}), 1u);
}

// The next motion always loads on a worker, whatever the view's setting, and a
// particle-effect instance takes none.
TEST_F(HarroInstanceTest, TheNextMotionLoadsOnAWorkerAlways) {
  const int32_t effect = NewInstance(8);
  // The call answers 1 although nothing is loaded. Only the loading state and the empty nextMotion
  // at the end show that the effect took no motion.
  EXPECT_EQ(Call("LoadInstanceNextMotion", On(p_, effect, {S("wave")})), 1u);
  EXPECT_EQ(Call("IsLoading", {W(p_)}), 0u);
  const int32_t arm = NewInstance(2, kModel);
  // The model was loaded directly, as threads are off for this view, so the loading state checked
  // next can only come from this motion.
  ASSERT_EQ(Call("LoadInstanceNextMotion", On(p_, arm, {S("wave")})), 1u);
  EXPECT_EQ(Call("IsLoading", {W(p_)}), 1u) << "threads are off for this view";
  Settle();
  // The result goes to the next motion, and only after frames have taken it from the worker.
  EXPECT_NE(Instance(arm)->nextMotion, nullptr);
  EXPECT_EQ(Instance(effect)->nextMotion, nullptr);
}

}  // namespace
}  // namespace harro_instance_functions_test
}  // namespace harrotest
