#include "debugger/plugins.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/service_calls.h"
#include "debugger/log_store.h"
#include "debugger/message_texts.h"
#include "debugger/script_log.h"
#include "debugger/source_debugger_app.h"
#include "debugger/web_api.h"
#include "platform/process/launcher.h"
#include "tools/writers/fake_main_system.h"

namespace {

struct PluginKind {
  const char* className;
  const char* menuName;
  bool (*create)(void*);
  void (*destroy)();
  ITolvaDebugPlugin* (*get)();
  bool closesWithoutWindow = true;  // CloseWindow succeeds with no window open
  const char* page = nullptr;       // else the page it opens
};

const PluginKind kKinds[] = {
    {"dpanalysis::CApp", "\xC3\xDE\xCA\xDE\xAF\xB6\xDE(&D)", dpanalysis::CreatePlugin,
     dpanalysis::DestroyPlugin, dpanalysis::GetPlugin},
    {"dpvariable::CApp", "\x95\xCF\x90\x94(&V)", dpvariable::CreatePlugin,
     dpvariable::DestroyPlugin, dpvariable::GetPlugin},
    {"dplogviewer::COutputLog", messages::debugger::kLogViewerMenuName, dplogviewer::CreatePlugin,
     dplogviewer::DestroyPlugin, dplogviewer::GetPlugin, true, "dplogviewer"},
    {"dpparts::DPParts", messages::debugger::kPartsMenuName, dpparts::CreatePlugin,
     dpparts::DestroyPlugin, dpparts::GetPlugin, true, "dpparts"},
    {"dpsound::CDPSoundSystem", "\xBB\xB3\xDD\xC4\xDE(&S)", dpsound::CreatePlugin,
     dpsound::DestroyPlugin, dpsound::GetPlugin, false},
};

class PluginsTest : public ::testing::Test {
 protected:
  void SetUp() override { common::ClearRecordedServiceCalls(); }
  void TearDown() override {
    for (const auto& kind : kKinds) kind.destroy();
    common::FailServiceCallForTesting("");
    common::ClearRecordedServiceCalls();
  }
};

TEST_F(PluginsTest, CreateReplacesAndDestroyDropsOnlyTheCreatorsReference) {
  int module = 0;
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.className);
    EXPECT_EQ(kind.get(), nullptr);
    ASSERT_TRUE(kind.create(&module));
    ITolvaDebugPlugin* first = kind.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->AddRef(), 2);  // as the plug-in table does
    ASSERT_TRUE(kind.create(&module));
    EXPECT_NE(kind.get(), first);
    EXPECT_EQ(first->Release(), 0);  // the creator's reference went with the replacement

    ITolvaDebugPlugin* attached = kind.get();
    attached->AddRef();
    kind.destroy();
    EXPECT_EQ(kind.get(), nullptr);
    // Still alive for the table, which closes and releases it.
    EXPECT_EQ(attached->CloseWindow(), kind.closesWithoutWindow);
    EXPECT_EQ(attached->Release(), 0);
    kind.destroy();  // nothing left: no effect
  }
}

TEST_F(PluginsTest, OperationsRecordAndSucceed) {
  int module = 0;
  for (const auto& kind : kKinds) {
    // The source debugger and the variable viewer need a host and a VM: their own
    // tests; the sound inspector's are with its page (sound_inspector_test.cpp).
    if (kind.get == dpanalysis::GetPlugin || kind.get == dpvariable::GetPlugin ||
        kind.get == dpsound::GetPlugin)
      continue;
    ASSERT_TRUE(kind.create(&module));
    ITolvaDebugPlugin* plugin = kind.get();
    const std::string name = kind.className;
    common::ClearRecordedServiceCalls();
    platform::TakeLaunchRecords();
    EXPECT_TRUE(plugin->Initialize(nullptr));
    EXPECT_TRUE(plugin->OpenWindow());
    EXPECT_TRUE(plugin->CloseWindow());
    EXPECT_STREQ(plugin->GetMenuName(), kind.menuName);
    // Windows of their own open their pages for real and leave the browser to the
    // shell.
    EXPECT_EQ(common::RecordedServiceCalls(), std::vector<std::string>{}) << name;
    EXPECT_TRUE(platform::TakeLaunchRecords().empty()) << name;
    EXPECT_FALSE(debugger::WebDebuggerApi()->Find(kind.page)->IsOpen());
    debugger::StopWebDebugger();
  }
}

// The shell's menu command: the plug-in's OpenWindow, then the page. The page opens
// once, the first time and every time after.
TEST_F(PluginsTest, MenuCommandOpensThePageOnce) {
  int module = 0;
  for (const auto& kind : kKinds) {
    if (kind.page == nullptr) continue;
    SCOPED_TRACE(kind.className);
    ASSERT_TRUE(kind.create(&module));
    ITolvaDebugPlugin* plugin = kind.get();
    ASSERT_TRUE(plugin->Initialize(nullptr));
    platform::TakeLaunchRecords();
    for (int time = 0; time < 2; ++time) {
      EXPECT_TRUE(plugin->OpenWindow());
      EXPECT_TRUE(debugger::OpenWebDebuggerPage(kind.page));
      EXPECT_EQ(platform::TakeLaunchRecords(),
                std::vector<std::string>{debugger::WebDebuggerPageUrl(kind.page)})
          << time;
    }
    EXPECT_TRUE(plugin->CloseWindow());
    debugger::StopWebDebugger();
  }
}

TEST_F(PluginsTest, LogViewerKeepsTheModuleInstance) {
  int module = 0;
  int other = 0;
  ASSERT_TRUE(wendle::CreateLogViewer(&module));
  EXPECT_EQ(wendle::GetLogViewer()->GetModuleInstance(), &module);
  ASSERT_TRUE(wendle::CreateLogViewer(&other));
  EXPECT_EQ(wendle::GetLogViewer()->GetModuleInstance(), &other);
  wendle::DestroyLogViewer();
  EXPECT_EQ(wendle::GetLogViewer(), nullptr);

  ASSERT_TRUE(dplogviewer::CreatePlugin(&module));
  EXPECT_EQ(dplogviewer::GetOutputLog()->GetModuleInstance(), &module);
}

}  // namespace

namespace {

// The shell's side as the plug-ins see it: the main system behind its GUID.
class CFakeDebugHost final : public ITolvaDebug {
 public:
  explicit CFakeDebugHost(IMainSystem* system) : system_(system) {}
  common::WindowHandle GetMainWindow() override { return nullptr; }
  void* QueryInterface(const common::GUID* guid) override {
    return *guid == common::kMainSystemGuid ? system_ : nullptr;
  }

 private:
  IMainSystem* system_;
};

TEST(SourceDebuggerPlugin, NamesTheDebugFileAfterTheCodeImage) {
  ASSERT_TRUE(dpanalysis::CreatePlugin(nullptr));
  ITolvaDebugPlugin* plugin = dpanalysis::GetPlugin();
  vmprograms::FakeMainSystem system;
  system.codeName = "sub\\code.tvb";
  CFakeDebugHost host(&system);
  EXPECT_TRUE(plugin->Initialize(&host));
  EXPECT_EQ(dpanalysis::GetApp()->DebugFileName(), "sub\\code.DebugA");
  CFakeDebugHost empty(nullptr);
  EXPECT_FALSE(plugin->Initialize(&empty));
  // Without a VM behind the main system the window does not open.
  EXPECT_FALSE(dpanalysis::GetApp()->PrepareWindow());
  dpanalysis::DestroyPlugin();
}

}  // namespace
