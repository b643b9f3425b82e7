// Motions through the resource manager: the ".mot" and optional ".mpr" of a
// folder, loose (debug mode) or from the archive, made by the motion floor's maker.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/motion/motion_data.h"
#include "tests/engine3d/resource/resource_fixtures.h"
#include "tools/writers/mot_writer.h"

namespace motion_data_load_test {
namespace {

using harroengine::CMotionData;
using harroengine::CMotionDataBase;

// The bytes of a motion file with one root bone and the given number of default keys, which the
// loaded motion reports as its frame count.
std::string Mot(int frames) {
  tools::MotWriterImage image;
  image.bones.push_back({"root", 1, -1, std::vector<tools::MotWriterKey>(frames)});
  const std::vector<uint8_t> bytes = tools::WriteMot(image);
  return std::string(bytes.begin(), bytes.end());
}

class MotionLoadTest : public resourcetest::ResourceTest {
 protected:
  // The motion, or null; released by the test's end.
  CMotionData* Load(bool debugMode, const char* motion = "Walk") {
    // Each call builds a new manager, so the mode can change within a test.
    manager_ = MakeManager(debugMode);
    manager_->SetMotionDataMaker(harroengine::MakeMotionData);
    CMotionDataBase* loaded = manager_->LoadMotionData("Chara\\Hero", motion);
    if (loaded == nullptr) return nullptr;
    // The cast relies on the maker set above producing CMotionData. The reset releases the motion
    // of an earlier call, whose pointer must not be used afterwards.
    held_.reset(static_cast<CMotionData*>(loaded));
    return held_.get();
  }

  struct Releaser {
    void operator()(CMotionData* motion) const { motion->Release(); }
  };
  std::unique_ptr<harroengine::CResourceManager> manager_;
  // Declared after the manager and so destroyed before it: the motion is released while its
  // manager still exists.
  std::unique_ptr<CMotionData, Releaser> held_;
};

TEST_F(MotionLoadTest, LooseFilesInDebugModeElseTheArchive) {
  game_.Write("Chara/Hero/Walk.mot", Mot(3));
  game_.Write("Chara/Hero/Walk.mpr", "ObjectMulAlpha = (0, 0.5)");
  // The frame counts tell the sources apart, 3 loose and 7 archived. The archive has no material
  // text, so the loose one must not leak into the archived motion.
  WriteArchive({{"Chara\\Hero\\Walk.mot", Mot(7)}});

  const CMotionData* loose = Load(true);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->FrameCount(), 3);
  EXPECT_EQ(loose->Material().object_alpha.size(), 1u);

  const CMotionData* archived = Load(false);
  ASSERT_NE(archived, nullptr);
  EXPECT_EQ(archived->FrameCount(), 7);
  EXPECT_TRUE(archived->Material().object_alpha.empty());
}

TEST_F(MotionLoadTest, NothingWithoutAGoodMotionFileOrAMaker) {
  game_.Write("Chara/Hero/Empty.mot", "");
  game_.Write("Chara/Hero/Bad.mot", "MOT");
  game_.Write("Chara/Hero/Walk.mot", Mot(2));
  for (const char* motion : {"Missing", "Empty", "Bad"}) {
    SCOPED_TRACE(motion);
    EXPECT_EQ(Load(true, motion), nullptr);
  }
  // Walk.mot is a good file, so the missing maker alone makes this load give null.
  manager_ = MakeManager(true);
  EXPECT_EQ(manager_->LoadMotionData("Chara\\Hero", "Walk"), nullptr);
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
}  // namespace motion_data_load_test
