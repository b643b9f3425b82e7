// Scene instances loading models, motions, light parameters and effects on their
// workers while the main thread polls, restarts and releases them.
#include <gtest/gtest.h>

#include "common/file_image.h"
#include "engine3d/scene/instance.h"
#include "platform/text.h"
#include "tests/engine3d/scene/scene_fixture.h"

namespace {

using harroengine::CInstance;

// Stresses instance loading over 20 rounds of twelve instances. Each round starts a mix of loads,
// updates a few frames, releases every other slot while work may be pending, then polls until the
// rest are done. The checks cover only what must have arrived and that no error was reported; a
// data race itself would show as a crash or under a thread sanitizer.
class InstanceLoadThreadsTest : public scenetest::InstanceTest {};

TEST_F(InstanceLoadThreadsTest, ManyInstancesLoadAndReleaseWithoutRaces) {
  PutModel("a", scenetest::ChainModel());
  PutModel("b", scenetest::ChainModel());
  for (const char* folder : {"a", "b"}) PutMotion(folder, "m", scenetest::ChainMotion(3));
  harroengine::CLightParamList defaults;
  fileimage::CFileImageMaker litp;
  ASSERT_TRUE(defaults.Save(litp));
  resources.files["l.litp"] = litp.bytes;
  const std::string effect = platform::Utf8ToSjisLossy("オブジェクト a = { 個数 = 2 }");
  resources.files["fx\\fx.3de"] = std::vector<uint8_t>(effect.begin(), effect.end());

  constexpr int kInstances = 12;
  for (int round = 0; round < 20; ++round) {
    for (int n = 0; n < kInstances; ++n) {
      // Twelve slots hold three of each kind, and the round shifts which slot gets which. Kinds 0
      // and 1 are both skinned models, loaded with and without a worker.
      const int kind = (n + round) % 4;
      CInstance& i = Make(kind == 2   ? harroengine::kInstanceLightParam
                          : kind == 3 ? harroengine::kInstanceEffect
                                      : harroengine::kInstanceSkinnedModel,
                          true);
      if (kind == 2) {
        ASSERT_TRUE(i.Load("l.litp"));
      } else if (kind == 3) {
        ASSERT_TRUE(i.Load("fx"));
      } else {
        i.threadLoading = kind == 0;
        ASSERT_TRUE(i.Load(round % 2 == 0 ? "a" : "b"));
        // Back on for both kinds, so the motion loads may use workers even where the model load
        // did not.
        i.threadLoading = true;
        if (kind == 0) {
          while (i.polyDataLoading) ASSERT_TRUE(i.Update(1));
        }
        ASSERT_TRUE(i.LoadMotion("m"));
        ASSERT_TRUE(i.LoadNextMotion("m"));
      }
    }
    // Some frames, then half the slots go while their loads may still run.
    for (int frame = 0; frame < 3; ++frame) harroengine::UpdateAllInstances(list, 1);
    // The first slot alternates by round. Released slots become null, which the later loops over
    // the list must accept.
    for (size_t n = round % 2; n < list.size(); n += 2) {
      list[n]->Release();
      list[n] = nullptr;
    }
    while (harroengine::IsAnyInstanceLoading(list)) {
      ASSERT_TRUE(harroengine::UpdateAllInstances(list, 1));
    }
    for (CInstance* i : list) {
      if (i == nullptr || i->type != harroengine::kInstanceSkinnedModel) continue;
      EXPECT_NE(i->polyData, nullptr);
      EXPECT_NE(i->motion, nullptr);
    }
    harroengine::ReleaseEveryInstance(list);
  }
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
