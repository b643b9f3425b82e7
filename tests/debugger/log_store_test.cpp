#include "debugger/log_store.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "common/service_calls.h"
#include "platform/files/path_resolver.h"
#include "tests/debugger/log_fake_main_system.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::Bytes;
using Lines = std::vector<std::string>;

using logtest::FakeMainSystem;

class LogStoreTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The save folder in engine form, with its trailing backslash, inside the game folder.
    main_.paths.saveFolder =
        platform::PathResolver::ToEngineForm((game_.path() / "save").string()) + "\\";
    // Not made yet, as after the account's save folder was removed: a write makes it.
    platform::Paths().SetSaveFolder((game_.path() / "save").string());
    ASSERT_TRUE(dplogviewer::CreatePlugin(&module_));
    log_ = dplogviewer::GetOutputLog();
    log_->SetMainSystem(&main_);
  }
  void TearDown() override {
    dplogviewer::DestroyPlugin();
    GameFolderTest::TearDown();
  }

  int module_ = 0;
  FakeMainSystem main_;
  dplogviewer::COutputLog* log_ = nullptr;
};

TEST_F(LogStoreTest, AddTextSplitsLinesAtOneByteLineFeeds) {
  const struct {
    std::vector<std::string> texts;
    Lines lines;
  } cases[] = {
      {{""}, {""}},  // even an empty text makes the first line
      {{"ab", "c"}, {"abc"}},
      {{"a\nb\n"}, {"a", "b", ""}},
      {{"a\n", "b"}, {"a", "b"}},
      {{"\n\n"}, {"", "", ""}},
      // A second byte 0x0A belongs to its character.
      {{Bytes({0x81, 0x0A}) + "x\ny"}, {Bytes({0x81, 0x0A}) + "x", "y"}},
      {{Bytes({0xE0, 0x0A, 0x0A})}, {Bytes({0xE0, 0x0A}), ""}},
      // A lead byte at the end keeps what there is.
      {{"a" + Bytes({0x82})}, {"a" + Bytes({0x82})}},
      {{std::string(20000, 'a')}, {std::string(20000, 'a')}},
  };
  for (const auto& c : cases) {
    const int32_t index = log_->CreateLog("case");
    dplogviewer::CLogWnd* tab = log_->GetLog(index);
    ASSERT_NE(tab, nullptr);
    for (const auto& text : c.texts) tab->AddText(text);
    EXPECT_EQ(tab->GetLines(), c.lines) << c.texts.front().substr(0, 10);
    tab->Clear();
    EXPECT_TRUE(tab->GetLines().empty());
  }
}

TEST_F(LogStoreTest, TabsAreAddressedByIndexFromTheFirstItMadeItself) {
  ASSERT_EQ(log_->GetLogCount(), 1);
  EXPECT_EQ(log_->GetCurrentLog(), 0);
  EXPECT_EQ(log_->CreateLog("one"), 1);
  EXPECT_EQ(log_->CreateLog("two"), 2);
  EXPECT_EQ(log_->GetLog(2)->GetName(), "two");
  for (int32_t bad : {-1, 3, INT32_MIN}) {
    EXPECT_EQ(log_->GetLog(bad), nullptr) << bad;
    EXPECT_FALSE(log_->EnableAutoSave(bad, "x.txt")) << bad;
  }
  EXPECT_TRUE(log_->EnableAutoSave(1, "one.txt"));
  EXPECT_TRUE(log_->GetLog(1)->IsAutoSave());
  EXPECT_EQ(log_->GetLog(1)->GetAutoSaveFileName(), "one.txt");
  log_->GetLog(1)->DisableAutoSave();
  EXPECT_FALSE(log_->GetLog(1)->IsAutoSave());
}

TEST_F(LogStoreTest, LogPrintReachesTheCurrentTabWhileTheStoreExists) {
  common::PrintLog("a%d\n", 1);
  EXPECT_EQ(log_->GetLog(0)->GetLines(), (Lines{"a1", ""}));
  log_->CreateLog("other");
  log_->SetCurrentLog(1);
  common::PrintLog("b");
  EXPECT_EQ(log_->GetLog(1)->GetLines(), (Lines{"b"}));
  for (int32_t none : {-1, 2}) {
    log_->SetCurrentLog(none);
    common::PrintLog("lost");
  }
  EXPECT_EQ(log_->GetLog(0)->GetLines(), (Lines{"a1", ""}));
  EXPECT_EQ(log_->GetLog(1)->GetLines(), (Lines{"b"}));

  // A store kept alive past its destruction by a holder gets nothing more.
  log_->SetCurrentLog(0);
  dplogviewer::COutputLog* old = log_;
  old->AddRef();
  dplogviewer::DestroyPlugin();
  EXPECT_EQ(dplogviewer::GetOutputLog(), nullptr);
  common::PrintLog("after");
  EXPECT_EQ(old->GetLog(0)->GetLines(), (Lines{"a1", ""}));
  EXPECT_EQ(old->Release(), 0);
}

TEST_F(LogStoreTest, SaveTextWritesEveryLineWithCrLf) {
  dplogviewer::CLogWnd* tab = log_->GetLog(0);
  // Into the log folder, made with its missing parents.
  EXPECT_TRUE(tab->SaveText("empty.txt", false));
  EXPECT_EQ(game_.Read("save/LOG/empty.txt"), "");
  tab->AddText("one\n" + Bytes({0x95, 0x5C}) + "\n");
  EXPECT_TRUE(tab->SaveText("log.txt", false));
  EXPECT_EQ(game_.Read("save/LOG/log.txt"), "one\r\n" + Bytes({0x95, 0x5C}) + "\r\n\r\n");
  // As given: the name is the whole path.
  const std::string whole =
      platform::PathResolver::ToEngineForm((game_.path() / "whole.txt").string());
  EXPECT_TRUE(tab->SaveText(whole, true));
  EXPECT_EQ(game_.Read("whole.txt"), "one\r\n" + Bytes({0x95, 0x5C}) + "\r\n\r\n");
  // Outside the allowed folders nothing is written.
  EXPECT_FALSE(tab->SaveText("..\\..\\escape.txt", false));
  // Without a save folder there is no log folder.
  log_->SetMainSystem(nullptr);
  EXPECT_EQ(log_->GetLogFolder(), "");
  EXPECT_FALSE(tab->SaveText("x.txt", false));
}

TEST_F(LogStoreTest, AutoSavingTabsSaveThemselvesWhenTheStoreGoes) {
  log_->GetLog(0)->AddText("kept");
  ASSERT_TRUE(log_->EnableAutoSave(0, "auto.txt"));
  const int32_t off = log_->CreateLog("off");
  log_->GetLog(off)->AddText("dropped");
  ASSERT_TRUE(log_->EnableAutoSave(off, "off.txt"));
  log_->GetLog(off)->DisableAutoSave();
  dplogviewer::DestroyPlugin();
  EXPECT_EQ(game_.Read("save/LOG/auto.txt"), "kept\r\n");
  EXPECT_FALSE(std::filesystem::exists(game_.path() / "save/LOG/off.txt"));
}

}  // namespace
