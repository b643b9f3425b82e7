#include "graphics/plugins/draw_plugins.h"

#include <gtest/gtest.h>

#include "common/service_calls.h"

namespace {

TEST(DrawPluginsTest, OnlyTheBuiltInPluginLoads) {
  ASSERT_TRUE(drawpluginmanager::CreateDrawPluginManager());
  drawpluginmanager::CApp* manager = drawpluginmanager::GetDrawPluginManager();
  common::CStringWrapper drawGraph("DrawGraph");
  common::CStringWrapper other("drawgraph");
  EXPECT_FALSE(manager->IsLoad(&drawGraph));
  EXPECT_TRUE(manager->Load(&drawGraph));
  EXPECT_TRUE(manager->Load(&drawGraph));  // a second load changes nothing
  EXPECT_TRUE(manager->IsLoad(&drawGraph));
  EXPECT_FALSE(manager->Load(&other));  // names compare exactly
  EXPECT_FALSE(manager->IsLoad(&other));
  EXPECT_FALSE(manager->Load(nullptr));
  EXPECT_FALSE(manager->IsLoad(nullptr));

  common::FailServiceCallForTesting("drawpluginmanager::CApp::Load");
  ASSERT_TRUE(drawpluginmanager::CreateDrawPluginManager());
  manager = drawpluginmanager::GetDrawPluginManager();
  EXPECT_FALSE(manager->IsLoad(&drawGraph));  // a new manager starts empty
  EXPECT_FALSE(manager->Load(&drawGraph));
  EXPECT_FALSE(manager->IsLoad(&drawGraph));
  common::FailServiceCallForTesting("");
  common::ClearRecordedServiceCalls();
  drawpluginmanager::DestroyDrawPluginManager();
  EXPECT_EQ(drawpluginmanager::GetDrawPluginManager(), nullptr);
}

}  // namespace
