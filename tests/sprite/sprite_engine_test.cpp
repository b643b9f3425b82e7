#include "sprite/sprite_engine.h"

#include <gtest/gtest.h>

#include "common/service_calls.h"

namespace {

TEST(SpriteEngineTest, PluginManagerIsHandedOutWithAReferenceThatOutlivesTheEngine) {
  const common::GUID other = common::MakeGuid("{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(fenno::QueryDrawD3DPluginManager(fenno::kDrawD3DPluginManagerGuid), nullptr);
  ASSERT_TRUE(fenno::CreateSpriteEngine());
  EXPECT_EQ(fenno::QueryDrawD3DPluginManager(other), nullptr);
  IInterface* manager = fenno::QueryDrawD3DPluginManager(fenno::kDrawD3DPluginManagerGuid);
  ASSERT_EQ(manager, fenno::GetSpriteEngine()->GetDrawD3DPluginManager());
  EXPECT_EQ(manager->AddRef(), 3);  // the engine's, the answer's, this one
  EXPECT_EQ(manager->Release(), 2);

  // A new engine comes with a new manager; the old one lives while held.
  ASSERT_TRUE(fenno::CreateSpriteEngine());
  IInterface* second = fenno::QueryDrawD3DPluginManager(fenno::kDrawD3DPluginManagerGuid);
  EXPECT_NE(second, manager);
  EXPECT_EQ(manager->Release(), 0);
  EXPECT_EQ(second->Release(), 1);
  fenno::DestroySpriteEngine();
  EXPECT_EQ(fenno::GetSpriteEngine(), nullptr);
  EXPECT_EQ(fenno::QueryDrawD3DPluginManager(fenno::kDrawD3DPluginManagerGuid), nullptr);
}

TEST(SpriteEngineTest, InitRecordsAndAnswersAsTold) {
  ASSERT_TRUE(fenno::CreateSpriteEngine());
  common::ClearRecordedServiceCalls();
  EXPECT_TRUE(fenno::GetSpriteEngine()->Init(nullptr));
  common::FailServiceCallForTesting("fenno::CPLOV::Init");
  EXPECT_FALSE(fenno::GetSpriteEngine()->Init(nullptr));
  common::FailServiceCallForTesting("");
  EXPECT_EQ(common::RecordedServiceCalls().size(), 2u);
  common::ClearRecordedServiceCalls();
  fenno::DestroySpriteEngine();
}

}  // namespace
