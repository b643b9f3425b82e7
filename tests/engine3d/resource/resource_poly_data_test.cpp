// Model loads through the manager and the poly-data cache, with a fake poly data.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/resource/resource_manager.h"
#include "tests/engine3d/resource/resource_fake_poly_data.h"
#include "tests/engine3d/resource/resource_fixtures.h"

namespace {

using harroengine::CPolyDataBase;
using resourcetest::CFakePolyData;
using resourcetest::g_polyDataLog;

class PolyDataTest : public resourcetest::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    resourcetest::ResetPolyDataLog();
    game_.Write("Chara/Hero/Hero.pol", "hero pol");
    game_.Write("Chara/Hero/Hero.opr", "hero opr");
    manager_ = MakeManager(true);
    manager_->SetPolyDataMaker(resourcetest::MakeFakePolyData);
  }

  void TearDown() override {
    manager_.reset();
    EXPECT_EQ(g_polyDataLog.destroyed, g_polyDataLog.made);
    EXPECT_TRUE(TakeMessages().empty());
    ResourceTest::TearDown();
  }

  CPolyDataBase* Load(const char* name = "Chara\\Hero") { return manager_->LoadPolyData(name); }
  void Upkeep() { manager_->PolyDataCache().Update(); }

  std::unique_ptr<harroengine::CResourceManager> manager_;
};

TEST_F(PolyDataTest, TheLastUsersReleaseLeavesTheModelCachedUntilTheUpkeep) {
  CPolyDataBase* first = Load();
  ASSERT_NE(first, nullptr);
  CPolyDataBase* second = Load();
  EXPECT_EQ(second, first);
  EXPECT_EQ(g_polyDataLog.loads, 1);

  // 3 -> 2: someone still uses it, nothing is reported.
  EXPECT_EQ(second->Release(), 2);
  Upkeep();
  EXPECT_EQ(g_polyDataLog.destroyed, 0);
  // 2 -> 1: the cache's reference is the last; the next upkeep destroys it.
  EXPECT_EQ(first->Release(), 1);
  EXPECT_EQ(g_polyDataLog.destroyed, 0);
  Upkeep();
  EXPECT_EQ(g_polyDataLog.destroyed, 1);
  Upkeep();
  EXPECT_EQ(g_polyDataLog.destroyed, 1);

  // Gone from the cache: the next request loads it again.
  CPolyDataBase* again = Load();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(g_polyDataLog.loads, 2);
  again->Release();
}

TEST_F(PolyDataTest, AModelTakenAgainBeforeTheUpkeepKeepsItsEntry) {
  CPolyDataBase* polyData = Load();
  ASSERT_NE(polyData, nullptr);
  polyData->Release();
  ASSERT_EQ(Load(), polyData);
  Upkeep();
  EXPECT_EQ(g_polyDataLog.destroyed, 0);
  EXPECT_EQ(g_polyDataLog.loads, 1);
  // The upkeep forgot the old report; the next release reports anew.
  polyData->Release();
  Upkeep();
  EXPECT_EQ(g_polyDataLog.destroyed, 1);
}

TEST_F(PolyDataTest, TheFilesComeEachFromWhereItIs) {
  // Loose ".pol", ".opr" only in the archive; a second model without ".opr".
  game_.Write("Stage/Stage.pol", "loose stage pol");
  WriteArchive({{"Stage\\Stage.opr", "archived stage opr"}, {"Box\\Box.pol", "box pol"}});
  manager_ = MakeManager(true);
  manager_->SetPolyDataMaker(resourcetest::MakeFakePolyData);
  struct Case {
    const char* model;
    const char* pol;
    const char* opr;
    const char* polFileName;
  };
  for (const Case& c : {Case{"Stage", "loose stage pol", "archived stage opr", "Stage\\Stage.pol"},
                        Case{"Box", "box pol", "", "Box\\Box.pol"}}) {
    auto* polyData = static_cast<CFakePolyData*>(Load(c.model));
    ASSERT_NE(polyData, nullptr) << c.model;
    EXPECT_EQ(polyData->Name(), c.model);
    EXPECT_EQ(polyData->pol, c.pol);
    EXPECT_EQ(polyData->opr, c.opr);
    EXPECT_EQ(polyData->polFileName, c.polFileName);
    polyData->Release();
  }
}

TEST_F(PolyDataTest, FailuresAreNotCachedAndShowNoMessage) {
  // Nowhere, an empty ".pol", an unreadable ".opr": the maker is never asked.
  game_.Write("Empty/Empty.pol", "");
  WriteArchive({{"Lost\\Lost.pol", "pol"}, {"Lost\\Lost.opr", "opr", /*unreadable=*/true}});
  manager_ = MakeManager(true);
  manager_->SetPolyDataMaker(resourcetest::MakeFakePolyData);
  for (const char* name : {"Nowhere", "Empty", "Lost"}) EXPECT_EQ(Load(name), nullptr) << name;
  EXPECT_EQ(g_polyDataLog.made, 0);
  // The archive's failure is its own message; the model load adds none.
  EXPECT_EQ(TakeMessages().size(), 1u);

  // A load that fails is dropped at once and tried again at the next request.
  g_polyDataLog.failLoads = true;
  EXPECT_EQ(Load(), nullptr);
  EXPECT_EQ(Load(), nullptr);
  EXPECT_EQ(g_polyDataLog.loads, 2);
  EXPECT_EQ(g_polyDataLog.destroyed, 2);

  manager_->SetPolyDataMaker(nullptr);
  g_polyDataLog.failLoads = false;
  EXPECT_EQ(Load(), nullptr);
}

TEST_F(PolyDataTest, ClearingTheCacheLeavesHeldModelsAlive) {
  CPolyDataBase* held = Load();
  ASSERT_NE(held, nullptr);
  game_.Write("Box/Box.pol", "box pol");
  CPolyDataBase* idle = Load("Box");  // released at once
  ASSERT_NE(idle, nullptr);
  idle->Release();
  manager_->ClearCache();
  // The idle one went with the cache; the held one lives outside it.
  EXPECT_EQ(g_polyDataLog.destroyed, 1);
  CPolyDataBase* fresh = Load();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, held);
  EXPECT_EQ(g_polyDataLog.loads, 3);
  // The old one no longer reports to the cache: its release to 0 destroys it, and
  // the upkeep leaves the fresh one (count 2) alone.
  EXPECT_EQ(held->Release(), 0);
  Upkeep();
  EXPECT_EQ(g_polyDataLog.destroyed, 2);
  ASSERT_EQ(Load(), fresh);
  fresh->Release();
  fresh->Release();
}

TEST_F(PolyDataTest, InsertKeepsTheFirstPolyDataOfAName) {
  harroengine::CResourceCacheManager cache;
  CPolyDataBase* a = resourcetest::MakeFakePolyData("m", nullptr, &cache);
  CPolyDataBase* b = resourcetest::MakeFakePolyData("m", nullptr, &cache);
  EXPECT_TRUE(cache.Insert("m", a));
  EXPECT_FALSE(cache.Insert("m", b));
  EXPECT_EQ(cache.Find("M"), nullptr);  // names are exact bytes
  CPolyDataBase* found = cache.Find("m");
  EXPECT_EQ(found, a);
  EXPECT_EQ(found->Release(), 2);
  EXPECT_EQ(b->Release(), 0);
  EXPECT_EQ(a->Release(), 1);
}

}  // namespace
