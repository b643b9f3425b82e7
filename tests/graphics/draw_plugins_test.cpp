/*
 * Drives the draw plug-in manager through loading, lookup by name, interface registration and
 * unloading, first without a host and then against real native modules. The fixture loads two test
 * modules once for the suite; before a test runs it connects a small main system, a module lookup
 * by name and a recorder inside the module. Whatever the plug-ins are handed then lands in one
 * global list, which the tests compare with the order they expect. The host and the recorder have
 * to be in place before the first load, and the manager is destroyed before the host is cleared.
 */
#include "graphics/plugins/draw_plugins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/service_calls.h"
#include "libs/builtin_libraries.h"
#include "platform/process/native_library.h"
#include "platform/text.h"
#include "tests/support/test_support.h"
#include "tests/vm/library_functions.h"

namespace draw_plugins_test {
namespace {

using common::GUID;

TEST(DrawPluginsTest, OnlyTheBuiltInPluginLoadsWithoutTheShell) {
  ASSERT_TRUE(drawpluginmanager::CreateDrawPluginManager());
  drawpluginmanager::CApp* manager = drawpluginmanager::GetDrawPluginManager();
  common::CStringWrapper drawGraph("DrawGraph");
  common::CStringWrapper other("drawgraph");
  EXPECT_FALSE(manager->IsLoad(&drawGraph));
  EXPECT_TRUE(manager->Load(&drawGraph));
  EXPECT_FALSE(manager->Load(&drawGraph));  // a second load of the same name is refused
  EXPECT_TRUE(manager->IsLoad(&drawGraph));
  EXPECT_FALSE(manager->Load(&other));  // names compare exactly: a module, and none is loaded
  EXPECT_FALSE(manager->IsLoad(&other));
  EXPECT_FALSE(manager->Load(nullptr));
  EXPECT_FALSE(manager->IsLoad(nullptr));

  common::FailServiceCallForTesting("drawpluginmanager::CApp::Load");
  // Creating a manager while one exists replaces it, so the pointer is fetched again and the old
  // one is not used after this.
  ASSERT_TRUE(drawpluginmanager::CreateDrawPluginManager());
  manager = drawpluginmanager::GetDrawPluginManager();
  EXPECT_FALSE(manager->IsLoad(&drawGraph));  // a new manager starts empty
  // The forced failure refuses even the built-in name, and the query after it shows that a failed
  // load leaves no entry behind.
  EXPECT_FALSE(manager->Load(&drawGraph));
  EXPECT_FALSE(manager->IsLoad(&drawGraph));
  common::FailServiceCallForTesting("");
  common::ClearRecordedServiceCalls();
  drawpluginmanager::DestroyDrawPluginManager();
  EXPECT_EQ(drawpluginmanager::GetDrawPluginManager(), nullptr);
}

// What the module's plug-ins were handed: (plug-in, GUID's first word, object);
// a release has word 0 and no object.
struct Handed {
  // Counts from 0 in the order the plug-ins were loaded, as the expected lists below show.
  int plugin;
  // The rest of the GUID is dropped, so GUIDs used with the recorder must differ in their first
  // word.
  uint32_t guid;
  void* object;
  bool operator==(const Handed&) const = default;
};
// Global because the recorder is a plain function pointer with no context argument through which
// to reach the fixture.
std::vector<Handed> g_handed;

void Record(int plugin, const GUID* guid, void* object) {
  g_handed.push_back({plugin, guid != nullptr ? guid->Data1 : 0u, object});
}

using SetRecorderFunction = void (*)(void (*)(int, const GUID*, void*), bool);

// Both modules stay loaded for the whole suite, so state inside them carries over from one test to
// the next unless SetUp resets it.
platform::NativeModule* g_module = nullptr;
platform::NativeModule* g_withoutExport = nullptr;

// The shell's lookup among its extension modules, standing in: two names for the
// module with plug-ins, one for the module without the export.
platform::NativeModule* FindModule(std::string_view name) {
  // Several names answer with the same module, so one binary supplies several separately named
  // plug-ins.
  if (name == "Alpha" || name == "Beta" || name == "Gamma" || name == "Delta") return g_module;
  if (name == "NoExport") return g_withoutExport;
  return nullptr;
}

// Keeps the raw pointers without counting them. Nothing here calls OnExit; the test does so by
// hand to play the program's exit.
class CallbackList final : public ISetCallback {
 public:
  void Add(IExitCallback* callback) override { added.push_back(callback); }
  std::vector<IExitCallback*> added;
};

class Main final : public IMainSystem {
 public:
  void* QueryInterface(const GUID* guid) override {
    // The && binds tighter than the ?:, so the list is handed out only for its own GUID and while
    // withCallbacks is set.
    return *guid == common::kSetCallbackGuid && withCallbacks ? &callbacks : nullptr;
  }
  CallbackList callbacks;
  bool withCallbacks = true;
};

// The host takes plain functions, so its lambda cannot capture the fixture and reads the current
// main system from here.
Main* g_main = nullptr;

class DrawPluginManagerTest : public testsupport::GameFolderTest {
 protected:
  // The results are not checked here; SetUp asserts on them before it looks up a symbol in a
  // module.
  static void SetUpTestSuite() {
    g_module = platform::LoadNativeModule(ZORNA_TEST_DRAW_PLUGIN);
    g_withoutExport = platform::LoadNativeModule(ZORNA_TEST_DRAW_PLUGIN_WITHOUT_EXPORT);
  }
  static void TearDownTestSuite() {
    platform::UnloadNativeModule(g_module);
    platform::UnloadNativeModule(g_withoutExport);
  }
  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_NE(g_module, nullptr);
    ASSERT_NE(g_withoutExport, nullptr);
    // Passing false also undoes the refusal that FailedLoads leaves switched on inside the module.
    reinterpret_cast<SetRecorderFunction>(
        platform::FindNativeSymbol(g_module, "SetDrawPluginRecorder"))(Record, false);
    g_handed.clear();
    g_main = &main_;
    drawpluginmanager::SetDrawPluginHost({[]() -> IMainSystem* { return g_main; }, FindModule});
    ASSERT_TRUE(drawpluginmanager::CreateDrawPluginManager());
    manager_ = drawpluginmanager::GetDrawPluginManager();
    // As the sprite engine asks: unloading releases the plug-ins.
    ASSERT_EQ(drawpluginmanager::GetDrawPluginManager(&drawplugin::kManagerReleasesPluginsGuid),
              manager_);
  }
  void TearDown() override {
    // The manager goes first, while the host and main_ still exist. g_main is cleared because
    // main_ dies with the fixture.
    drawpluginmanager::DestroyDrawPluginManager();
    drawpluginmanager::SetDrawPluginHost({});
    g_main = nullptr;
    GameFolderTest::TearDown();
  }
  static int FreePlugins() {
    return reinterpret_cast<int (*)()>(platform::FindNativeSymbol(g_module, "FreeDrawPlugins"))();
  }
  // Hands over the same recorder again so that just the flag changes. While it is true, the
  // module's CreateInterface answers null.
  void Refuse(bool refused) {
    reinterpret_cast<SetRecorderFunction>(
        platform::FindNativeSymbol(g_module, "SetDrawPluginRecorder"))(Record, refused);
  }

  Main main_;
  drawpluginmanager::CApp* manager_ = nullptr;
};

// Two GUIDs whose map order is the reverse of their registration order below.
constexpr GUID kFirst = common::MakeGuid("{00000001-0000-0000-0000-000000000000}");
constexpr GUID kSecond = common::MakeGuid("{00000002-0000-0000-0000-000000000000}");
// Not registered by any test, so it serves as the unknown GUID both for an interface and for the
// manager itself.
constexpr GUID kNever = common::MakeGuid("{00000003-0000-0000-0000-000000000000}");

TEST_F(DrawPluginManagerTest, EveryPluginGetsEveryInterfaceInOrder) {
  int a = 0, b = 0, c = 0;
  manager_->RegisterInterface(&kSecond, &b);
  ASSERT_TRUE(manager_->Load("Alpha"));  // handed what is registered
  ASSERT_TRUE(manager_->Load("Beta"));
  EXPECT_EQ(g_handed, (std::vector<Handed>{{0, 2, &b}, {1, 2, &b}}));

  g_handed.clear();
  manager_->RegisterInterface(&kFirst, &a);   // reaches both, in load order
  manager_->RegisterInterface(&kSecond, &c);  // replaces, and is handed again
  EXPECT_EQ(g_handed, (std::vector<Handed>{{0, 1, &a}, {1, 1, &a}, {0, 2, &c}, {1, 2, &c}}));

  g_handed.clear();
  // The third plug-in gets &c for kSecond and not &b, since the replaced object is no longer kept.
  ASSERT_TRUE(manager_->Load("Gamma"));  // in map order, not registration order
  EXPECT_EQ(g_handed, (std::vector<Handed>{{2, 1, &a}, {2, 2, &c}}));
  EXPECT_EQ(manager_->GetInterface(&kSecond), &c);
  EXPECT_EQ(manager_->GetInterface(&kNever), nullptr);
  EXPECT_TRUE(manager_->IsLoad("Beta"));

  // Asked for with the sprite engine's GUID, the manager holds the plug-ins'
  // references: the count reaching 0 releases them in load order; the interfaces
  // stay registered.
  g_handed.clear();
  // The manager outlives its count: at 0 the plug-ins go, but the object can still be queried and
  // counted up again. DestroyDrawPluginManager is what ends it.
  EXPECT_EQ(manager_->Release(), 0);
  EXPECT_EQ(g_handed, (std::vector<Handed>{{0, 0, nullptr}, {1, 0, nullptr}, {2, 0, nullptr}}));
  EXPECT_EQ(manager_->LoadedCount(), 0u);
  EXPECT_FALSE(manager_->IsLoad("Alpha"));
  EXPECT_EQ(manager_->GetInterface(&kSecond), &c);
  EXPECT_EQ(manager_->Release(), 0);  // at 0 nothing more happens
  EXPECT_EQ(manager_->AddRef(), 1);
  EXPECT_EQ(drawpluginmanager::GetDrawPluginManager(&kNever), nullptr);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(DrawPluginManagerTest, KeptPluginsAreNotReleased) {
  ASSERT_TRUE(manager_->Load("Alpha"));
  // Asking with this GUID overrides the releasing mode that SetUp chose, for plug-ins already
  // loaded too.
  EXPECT_EQ(drawpluginmanager::GetDrawPluginManager(&drawplugin::kManagerKeepsPluginsGuid),
            manager_);
  manager_->UnloadAll();
  EXPECT_EQ(manager_->LoadedCount(), 0u);
  EXPECT_TRUE(g_handed.empty());
  // The manager forgot the plug-in without releasing it, so the module still has that one to free.
  EXPECT_EQ(FreePlugins(), 1);
}

TEST_F(DrawPluginManagerTest, FailedLoads) {
  struct Case {
    const char* name;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"Missing", {}},    // not loaded by the shell: quietly false
      {"drawgraph", {}},  // not the built-in plug-in
      {"NoExport", {"DrawPluginDLL【 NoExport 】\nにCreateInterface関数は存在しません"}},
      {"Delta", {}},  // CreateInterface answers null
  };
  // This matters to "Delta" alone; the other names fail before a CreateInterface could be called.
  Refuse(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(manager_->Load(c.name));
    EXPECT_FALSE(manager_->IsLoad(c.name));
    std::vector<std::string> messages = TakeMessages();
    // The messages arrive in Shift-JIS, while the expected literals in this source are UTF-8.
    for (std::string& text : messages) text = platform::SjisToUtf8Lossy(text);
    EXPECT_EQ(messages, c.messages);
  }
  EXPECT_EQ(manager_->LoadedCount(), 0u);
}

TEST_F(DrawPluginManagerTest, TheExitCallbackIsAddedOnceAndUnloadsOnce) {
  main_.withCallbacks = false;
  EXPECT_FALSE(manager_->Load("Alpha"));  // no callback list: false, tried again later
  EXPECT_FALSE(manager_->IsLoad("Alpha"));
  main_.withCallbacks = true;
  ASSERT_TRUE(manager_->Load("Alpha"));
  ASSERT_TRUE(manager_->Load("DrawGraph"));
  // Two loads added one callback, and the earlier attempt without a list added none.
  ASSERT_EQ(main_.callbacks.added.size(), 1u);
  EXPECT_EQ(main_.callbacks.added[0]->AddRef(), 1);

  main_.callbacks.added[0]->OnExit();
  EXPECT_EQ(manager_->LoadedCount(), 0u);
  // A load after the exit callback has run still works, and the size check at the end shows that
  // it adds no second callback.
  ASSERT_TRUE(manager_->Load("Beta"));
  main_.callbacks.added[0]->OnExit();  // has run: leaves the manager alone
  EXPECT_TRUE(manager_->IsLoad("Beta"));
  EXPECT_EQ(main_.callbacks.added.size(), 1u);
}

TEST_F(DrawPluginManagerTest, LibraryFunctions) {
  ASSERT_TRUE(libs::RegisterBuiltinLibrary("DrawPluginManager",
                                           drawpluginmanager::DrawPluginManagerFunctionNames(),
                                           &drawpluginmanager::DispatchDrawPluginManager));
  const libs::BuiltinLibrary* library =
      vmtest::ExpectLibraryFunctions("DrawPluginManager", {"Load", "IsLoad"});
  ASSERT_NE(library, nullptr);
  struct Step {
    uint32_t number;
    const char* name;
    uintptr_t result;
  };
  // Number 0 is Load and 1 is IsLoad, the order of the name list above. State carries from row to
  // row: "DrawGraph" gives 0 when queried, 1 when loaded, 0 when loaded again, then 1 when
  // queried.
  const Step steps[] = {
      {1, "DrawGraph", 0}, {0, "DrawGraph", 1}, {0, "DrawGraph", 0},
      {1, "DrawGraph", 1}, {0, "Alpha", 1},     {0, "Missing", 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    common::CStringWrapper name(step.name);
    trov3vm::HLLArgumentBlock block;
    // The argument travels as a bare word, so the pointer is converted to IString* first; the word
    // must hold that base's address, not the wrapper's.
    block.words[0] = reinterpret_cast<uintptr_t>(static_cast<IString*>(&name));
    // No step expects 77, so a dispatcher that left the result unwritten would show up, even where
    // 0 is expected.
    uintptr_t result = 77;
    // The dispatcher's own return says that the call was handled. Whether the load or query
    // succeeded is in result, so a refused load still returns true here.
    EXPECT_TRUE(library->dispatcher(step.number, &block, &result));
    EXPECT_EQ(result, step.result);
  }
  drawpluginmanager::DestroyDrawPluginManager();
  common::CStringWrapper name("DrawGraph");
  trov3vm::HLLArgumentBlock block;
  block.words[0] = reinterpret_cast<uintptr_t>(static_cast<IString*>(&name));
  uintptr_t result = 77;
  EXPECT_TRUE(library->dispatcher(0, &block, &result));  // no manager: 0
  EXPECT_EQ(result, 0u);
}

}  // namespace
}  // namespace draw_plugins_test
