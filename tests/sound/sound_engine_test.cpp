#include "sound/sound_engine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/service_calls.h"

namespace {

TEST(SoundEngineTest, WindowFocusRecordsOnlyChanges) {
  ASSERT_TRUE(pirra::CreatePirraSoundEngine());
  pirra::CPirraSoundEngine* engine = pirra::GetPirraSoundEngine();
  EXPECT_TRUE(engine->GetWindowFocus());
  common::ClearRecordedServiceCalls();
  for (bool focus : {true, false, false, true, true}) engine->SetWindowFocus(focus);
  EXPECT_TRUE(engine->GetWindowFocus());
  EXPECT_EQ(common::RecordedServiceCalls(),
            (std::vector<std::string>{"pirra::CPirraSoundEngine::SetWindowFocus(false)",
                                      "pirra::CPirraSoundEngine::SetWindowFocus(true)"}));

  // A new engine starts focused again.
  engine->SetWindowFocus(false);
  ASSERT_TRUE(pirra::CreatePirraSoundEngine());
  EXPECT_TRUE(pirra::GetPirraSoundEngine()->GetWindowFocus());
  pirra::DestroyPirraSoundEngine();
  EXPECT_EQ(pirra::GetPirraSoundEngine(), nullptr);
  common::ClearRecordedServiceCalls();
}

}  // namespace
