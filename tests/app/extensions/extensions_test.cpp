/*
 * Exercises how the shell loads, finds and frees the extension libraries named in the start-up
 * file, and how it attaches, lists and runs debug plug-ins. The extension tests copy small test
 * libraries into temporary folders, parse a LoadDLL list, and compare both the module table and
 * the message boxes. Most debug plug-in tests go through a provider hook that serves counting
 * fakes, so references and window calls can be read off. TakeMessages empties the list of boxes,
 * so a box left unread by one step turns up in the next comparison. The last test works with the
 * real plug-in components and a VM.
 */
#include "app/extensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/menu.h"
#include "app/startup/ini_file.h"
#include "debugger/plugins.h"
#include "debugger/web_api.h"
#include "graphics/plugins/draw_plugins.h"
#include "platform/files/path_resolver.h"
#include "platform/process/launcher.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"
#include "tools/writers/fake_main_system.h"
#include "vm/exec/vm.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

// `item` as a box names it, in the system's own form: the items here are ASCII.
std::string Shown(std::string item) {
  // Turns sub\Ext.dll into sub/Ext.dll. The replacement goes byte by byte, which would damage a
  // Shift-JIS character whose second byte is 0x5C, so the items have to stay ASCII.
  std::replace(item.begin(), item.end(), '\\', '/');
  return item;
}

// DLL【 %s 】は重複してロードされています
std::string DuplicateMessage(const std::string& item) {
  // The box text is compared byte for byte in Shift-JIS, so the Japanese parts are given as byte
  // values instead of source literals.
  return "DLL" + Bytes({0x81, 0x79}) + " " + Shown(item) + " " + Bytes({0x81, 0x7a}) +
         Bytes({0x82, 0xcd, 0x8f, 0x64, 0x95, 0xa1, 0x82, 0xb5, 0x82, 0xc4,
                0x83, 0x8d, 0x81, 0x5b, 0x83, 0x68, 0x82, 0xb3, 0x82, 0xea,
                0x82, 0xc4, 0x82, 0xa2, 0x82, 0xdc, 0x82, 0xb7});
}
// DLL【 %s 】の読み込みに失敗しました
std::string LoadFailedMessage(const std::string& item) {
  // The head is the same as in DuplicateMessage; only the bytes after the closing bracket tell the
  // two boxes apart.
  return "DLL" + Bytes({0x81, 0x79}) + " " + Shown(item) + " " + Bytes({0x81, 0x7a}) +
         Bytes({0x82, 0xcc, 0x93, 0xc7, 0x82, 0xdd, 0x8d, 0x9e, 0x82, 0xdd, 0x82, 0xc9,
                0x8e, 0xb8, 0x94, 0x73, 0x82, 0xb5, 0x82, 0xdc, 0x82, 0xb5, 0x82, 0xbd});
}

// Asks the library itself where it was loaded from, through its exported TestModulePath, which
// looks up its own address with dladdr. This tells copies of one library apart by folder. A
// library without the export gives an empty string.
std::string ModulePath(platform::NativeModule* module) {
  auto path =
      reinterpret_cast<const char* (*)()>(platform::FindNativeSymbol(module, "TestModulePath"));
  return path != nullptr ? path() : "";
}

// Reads back the pointer that the library stored when its SetComponentSupplier was called. Null
// means either that there is no such export or that no supplier has been handed over since the
// library was loaded.
void* ModuleSupplier(platform::NativeModule* module) {
  auto supplier = reinterpret_cast<void* (*)()>(platform::FindNativeSymbol(module, "TestSupplier"));
  return supplier != nullptr ? supplier() : nullptr;
}

// Global because the observer is a plain function pointer and cannot capture a test's locals.
// Paths are added in the order of unloading, and a test clears the list just before the free it
// wants to measure.
std::vector<std::string> g_unloaded;
// Runs inside the library's destructor while it is being let go. The path is copied at once, since
// the text behind the pointer belongs to the loader's record of that library.
void RecordUnload(const char* path) {
  g_unloaded.emplace_back(path);
}

// Keeps the loaded modules in the fixture, so that they are freed even when an ASSERT ends a test
// early.
class ExtensionDLLTest : public testsupport::GameFolderTest {
 protected:
  void TearDown() override {
    // Several tests have already freed modules_ by now, so freeing an emptied table must do
    // nothing.
    trov0::FreeExtensionDLLs(modules_);
    GameFolderTest::TearDown();
  }

  // `where` is "game" or "d" (the option-D folder); `relative` uses "/".
  fs::path Place(const char* source, const std::string& where, const std::string& relative) {
    // Any value other than "d" means the game folder.
    const fs::path target = (where == "d" ? optionD_.path() : game_.path()) / relative;
    fs::create_directories(target.parent_path());
    // Without options copy_file throws when the target is there already, so a test can place a
    // given name only once.
    fs::copy_file(source, target);
    // Tests compare this with the path the library reports about itself, so links in the temporary
    // folder's own path are resolved first.
    return fs::canonical(target);
  }

  // Goes the whole way from text to modules. The items A.dll and B.dll give the line LoadDLL = {
  // "A.dll", "B.dll", } and the parser has to accept the comma before the closing brace.
  // Backslashes in an item go into the text as they are.
  bool Load(const std::vector<std::string>& items, const std::string& optionD = "") {
    std::string text = "LoadDLL = {";
    for (const std::string& item : items) text += " \"" + item + "\",";
    text += " }\n";
    startup::CIniFile ini;
    EXPECT_TRUE(ini.ParseBytes("ZornaStart.ini",
                               {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
    // "DLL" is joined on before the conversion, so its separator is converted with the rest. The
    // folder itself need not exist; then the items are simply not found there.
    const std::string dllFolder =
        platform::PathResolver::ToEngineForm(fs::canonical(game_.path()).string() + "/DLL");
    return trov0::LoadExtensionDLLs(dllFolder, supplier_, modules_, ini, optionD);
  }

  std::string OptionD() const { return optionD_.path().string(); }

  testsupport::TempFolder optionD_;
  // Only the address matters: supplier_ points here to have a recognisable value that is not null.
  // There is no supplier object behind it, so nothing may call through it.
  int supplierMarker_ = 0;
  IComponentSupplier* supplier_ = reinterpret_cast<IComponentSupplier*>(&supplierMarker_);
  // One slot for each item of the list, in list order, with null where nothing was loaded.
  trov0::ExtensionModules modules_;
};

// The same library lies under the same name in both folders, so only the path it reports shows
// which copy was taken.
TEST_F(ExtensionDLLTest, OptionDFolderWinsAndGetsTheSupplier) {
  const fs::path fromD = Place(ZORNA_TEST_EXTENSION, "d", "Ext.so");
  Place(ZORNA_TEST_EXTENSION, "game", "DLL/Ext.so");
  ASSERT_TRUE(Load({"Ext.dll"}, OptionD()));
  ASSERT_EQ(modules_.size(), 1u);
  EXPECT_EQ(ModulePath(modules_[0]), fromD.string());
  EXPECT_EQ(ModuleSupplier(modules_[0]), supplier_);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ExtensionDLLTest, WhereAnItemIsFound) {
  struct Case {
    std::string item;  // "<game>" and "<outside>" stand for those folders in engine form
    std::string where;
    std::string file;  // the library, placed in `where` ("game" or "outside")
    bool loads;
    std::string link = "";  // a link there (in the game folder) to the library
  };
  const std::vector<Case> cases = {
      {"Ext.dll", "game", "DLL/Ext.so", true},
      {"EXT.DLL", "game", "DLL/Ext.so", true},  // names match as on Windows
      {"Ext", "game", "DLL/Ext.so", true},
      {"Ext.so", "game", "DLL/Ext.so", true},
      {"sub\\Ext.dll", "game", "sub/Ext.so", true},  // relative to the game folder
      {"<game>\\sub\\Ext.dll", "game", "sub/Ext.so", true},
      {"Ext.dll", "game", "Ext.so", true},  // beside the start-up file
      {"<outside>\\Ext.dll", "outside", "Ext.so", false},
      {"..\\Ext.dll", "outside", "Ext.so", false},
      {"Ext.dll", "game", "DLL/Ext.dll", false},
      {"Ext.dll", "outside", "Ext.so", false, "DLL/Ext.so"},  // the DLL folder leads out
      {"sub\\Ext.dll", "outside", "Ext.so", false, "sub/Ext.so"},
      {"Ext.dll", "game", "lib/Ext.so", true, "DLL/Ext.so"},  // a link that stays inside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item + " / " + c.file);
    testsupport::TempFolder game;
    testsupport::TempFolder outside;
    // Paths() is shared by the whole process, so the folders set by the case before, which are
    // gone by now, are dropped first.
    platform::Paths().Reset();
    platform::Paths().SetBaseFolder(game.path().string());
    // Allowed for data, as the save folder is, but never for code.
    platform::Paths().AddAllowedRoot(outside.path().string());
    const fs::path target = (c.where == "outside" ? outside.path() : game.path()) / c.file;
    fs::create_directories(target.parent_path());
    fs::copy_file(ZORNA_TEST_EXTENSION, target);
    if (!c.link.empty()) {
      // With a link the library itself may lie elsewhere, so the folder that is to hold the link
      // has to be made separately.
      fs::create_directories((game.path() / c.link).parent_path());
      fs::create_symlink(target, game.path() / c.link);
    }
    std::string item = c.item;
    // Replaces a marker only at the very start of the item, since rfind with position 0 can match
    // nowhere else. For a game folder /tmp/g, "<game>\sub\Ext.dll" becomes the engine form of
    // /tmp/g followed by \sub\Ext.dll.
    const auto replace = [&](const std::string& marker, const fs::path& folder) {
      if (item.rfind(marker, 0) == 0)
        item.replace(0, marker.size(),
                     platform::PathResolver::ToEngineForm(fs::canonical(folder).string()));
    };
    replace("<game>", game.path());
    replace("<outside>", outside.path());

    std::string text = "LoadDLL = { \"" + item + "\" }\n";
    startup::CIniFile ini;
    ASSERT_TRUE(ini.ParseBytes("ZornaStart.ini",
                               {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
    trov0::ExtensionModules modules;
    const std::string dllFolder =
        platform::PathResolver::ToEngineForm(fs::canonical(game.path()).string()) + "\\DLL";
    EXPECT_EQ(trov0::LoadExtensionDLLs(dllFolder, supplier_, modules, ini, ""), c.loads);
    // A failed item still takes its slot, so the size is 1 in both outcomes and the slot's value
    // tells them apart.
    ASSERT_EQ(modules.size(), 1u);
    if (c.loads) {
      EXPECT_EQ(ModulePath(modules[0]), fs::canonical(target).string());
      EXPECT_TRUE(TakeMessages().empty());
    } else {
      EXPECT_EQ(modules[0], nullptr);
      // The box names the item as the list gave it, with the marker filled in, and not the file
      // names that were tried for it.
      EXPECT_EQ(TakeMessages(), std::vector<std::string>{LoadFailedMessage(item)});
    }
    // Done before game and outside go out of scope, since the library was loaded from one of them.
    trov0::FreeExtensionDLLs(modules);
  }
}

// A.dll loads, B.dll has no file, and C.dll is not tried although its file is there. The table
// still has three slots, and A stays loaded until TearDown frees it.
TEST_F(ExtensionDLLTest, MissingItemStopsAndKeepsWhatLoaded) {
  Place(ZORNA_TEST_EXTENSION, "game", "DLL/A.so");
  Place(ZORNA_TEST_EXTENSION, "game", "DLL/C.so");
  EXPECT_FALSE(Load({"A.dll", "B.dll", "C.dll"}));
  ASSERT_EQ(modules_.size(), 3u);
  EXPECT_NE(modules_[0], nullptr);
  EXPECT_EQ(modules_[1], nullptr);
  EXPECT_EQ(modules_[2], nullptr);
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{LoadFailedMessage("B.dll")});
}

// Items clash when their base names, without folder and extension, are equal with case respected:
// a.dll and A.dll do not clash, x\a.dll and y\a.dll do. Every clashing pair gives one box that
// names the earlier item, so three times a.dll makes the pairs 1-2, 1-3 and 2-3 and thus three
// boxes.
TEST_F(ExtensionDLLTest, DuplicateBaseNamesWarnButStillLoad) {
  struct Case {
    std::vector<std::string> items;
    std::vector<std::string> warned;
  };
  const std::vector<Case> cases = {
      {{"a.dll", "A.dll"}, {}},
      {{"x\\a.dll", "y\\a.dll"}, {"x\\a.dll"}},
      {{"a.dll", "a.so"}, {"a.dll"}},
      {{"a.dll", "b.dll", "a"}, {"a.dll"}},
      {{"a.dll", "a.dll", "a.dll"}, {"a.dll", "a.dll", "a.dll"}},  // every pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items[0] + " " + c.items[1]);
    // Nothing is there to load: the first item fails after the warnings.
    EXPECT_FALSE(Load(c.items));
    std::vector<std::string> expected;
    // The whole list is checked for clashes before anything is loaded, so all warnings come ahead
    // of the one failure box, and that one names the first item because loading stops there.
    for (const std::string& item : c.warned) expected.push_back(DuplicateMessage(item));
    expected.push_back(LoadFailedMessage(c.items[0]));
    EXPECT_EQ(TakeMessages(), expected);
  }

  // The same clash with both files in place: the warning is only a notice and does not keep either
  // library from loading.
  Place(ZORNA_TEST_EXTENSION, "game", "DLL/a.so");
  Place(ZORNA_TEST_EXTENSION, "game", "DLL/x/a.so");
  // modules_ still has the null slots of the failed loads above. That slot 0 is filled now shows
  // that a load starts the table again instead of adding to it.
  EXPECT_TRUE(Load({"a.dll", "x\\a.dll"}));
  EXPECT_NE(modules_[0], nullptr);
  EXPECT_NE(modules_[1], nullptr);
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{DuplicateMessage("a.dll")});
}

// An empty list is a success with an empty table. The plain library exports no
// SetComponentSupplier, so handing over the supplier must be optional and its absence must raise
// no box.
TEST_F(ExtensionDLLTest, LibraryWithoutSupplierExportAndEmptyListLoad) {
  EXPECT_TRUE(Load({}));
  EXPECT_TRUE(modules_.empty());
  Place(ZORNA_TEST_PLAIN, "game", "DLL/Plain.so");
  EXPECT_TRUE(Load({"Plain.dll"}));
  ASSERT_EQ(modules_.size(), 1u);
  EXPECT_NE(modules_[0], nullptr);
  EXPECT_TRUE(TakeMessages().empty());
}

// Every library reports its path from its own destructor, so the list holds the true order of
// unloading and not just the order in which the table was walked.
TEST_F(ExtensionDLLTest, FreeUnloadsLastLoadedFirst) {
  std::vector<std::string> paths;
  for (const char* name : {"A", "B", "C"})
    paths.push_back(Place(ZORNA_TEST_EXTENSION, "game", std::string("DLL/") + name + ".so"));
  ASSERT_TRUE(Load({"A.dll", "B.dll", "C.dll"}));
  // A.so, B.so and C.so are separate files with separate globals, so each of them has to be given
  // the observer.
  for (platform::NativeModule* module : modules_) {
    auto observe = reinterpret_cast<void (*)(void (*)(const char*))>(
        platform::FindNativeSymbol(module, "TestSetUnloadObserver"));
    ASSERT_NE(observe, nullptr);
    observe(RecordUnload);
  }
  g_unloaded.clear();
  trov0::FreeExtensionDLLs(modules_);
  EXPECT_TRUE(modules_.empty());
  EXPECT_EQ(g_unloaded, (std::vector<std::string>{paths[2], paths[1], paths[0]}));
}

// A library loaded again after it was let go (a reset) is a fresh one: what it kept
// in its globals is gone, and its destructors ran once, when it went. So in every
// build, the sanitizer's (which keeps it mapped for the leak check) too.
TEST_F(ExtensionDLLTest, ALibraryLoadedAgainIsFreshAndWasFinalizedOnce) {
  const std::string path = Place(ZORNA_TEST_EXTENSION, "game", "DLL/Again.so");
  ASSERT_TRUE(Load({"Again.dll"}));
  auto observe = reinterpret_cast<void (*)(void (*)(const char*))>(
      platform::FindNativeSymbol(modules_[0], "TestSetUnloadObserver"));
  ASSERT_NE(observe, nullptr);
  observe(RecordUnload);
  // The supplier must be seen in place first, or finding null after the second load would prove
  // nothing.
  ASSERT_NE(ModuleSupplier(modules_[0]), nullptr);
  g_unloaded.clear();
  trov0::FreeExtensionDLLs(modules_);
  EXPECT_EQ(g_unloaded, std::vector<std::string>{path});

  // Loaded straight through the platform layer, which hands over no supplier. The library's global
  // can therefore be set only if the old image lived on.
  platform::NativeModule* again = platform::LoadNativeModule(path);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ModuleSupplier(again), nullptr) << "the globals of the library let go";
  platform::UnloadNativeModule(again);
  // The fresh one has no observer; the one let go did not run its destructor again.
  EXPECT_EQ(g_unloaded, std::vector<std::string>{path});
}

// The lookup goes by base name, with or without an extension, and ignores case, unlike the check
// for duplicates, which respects it. It takes only a name, so it depends on what the load and free
// calls record, and a freed module must no longer be found.
TEST_F(ExtensionDLLTest, OnlyLoadedExtensionsAreFoundByName) {
  Place(ZORNA_TEST_EXTENSION, "game", "DLL/Ext.so");
  const fs::path other = Place(ZORNA_TEST_PLAIN, "game", "Other.so");
  // A library that the process holds without the shell having loaded it from the list.
  platform::NativeModule* notTheShells = platform::LoadNativeModule(other.string());
  ASSERT_NE(notTheShells, nullptr);
  ASSERT_TRUE(Load({"Ext.dll"}));
  for (const char* name : {"Ext", "Ext.dll", "ext.so"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(trov0::FindExtensionModule(name), modules_[0]);
  }
  EXPECT_EQ(trov0::FindExtensionModule("Other"), nullptr);  // loaded, but not by the shell
  EXPECT_EQ(trov0::FindExtensionModule("Missing"), nullptr);
  trov0::FreeExtensionDLLs(modules_);
  EXPECT_EQ(trov0::FindExtensionModule("Ext"), nullptr);
  platform::UnloadNativeModule(notTheShells);
}

// (plug-in, GUID's first word, object) as the test draw plug-in reports them.
std::vector<std::tuple<int, uint32_t, void*>> g_handed;
// A call without a GUID is stored with the word 0, so every record stays a plain tuple that can be
// compared.
void RecordHanded(int plugin, const common::GUID* guid, void* object) {
  g_handed.emplace_back(plugin, guid != nullptr ? guid->Data1 : 0u, object);
}

// Follows a plug-in from the start-up list to the draw plug-in manager. The manager finds modules
// through FindExtensionModule, so "Painter" leads to what was loaded as Painter.dll, while
// "Absent" fails without a box. The interfaces are registered before Load, and the record shows
// them in the order of registration: second, then first.
TEST_F(ExtensionDLLTest, ADrawPluginModuleLoadedByTheShellGetsTheRegisteredInterfaces) {
  Place(ZORNA_TEST_DRAW_PLUGIN, "game", "DLL/Painter.so");
  ASSERT_TRUE(Load({"Painter.dll"}));
  auto setRecorder = reinterpret_cast<void (*)(void (*)(int, const common::GUID*, void*), bool)>(
      platform::FindNativeSymbol(modules_[0], "SetDrawPluginRecorder"));
  ASSERT_NE(setRecorder, nullptr);
  setRecorder(RecordHanded, false);
  g_handed.clear();
  // Set before the manager is created and cleared only after it is destroyed, since the manager
  // looks up its modules through this host.
  drawpluginmanager::SetDrawPluginHost({nullptr, trov0::FindExtensionModule});
  ASSERT_TRUE(drawpluginmanager::CreateDrawPluginManager());
  // The manager is reached in two ways: with a GUID as the interface that takes registrations, and
  // without one as the object that has Load.
  IDrawPluginManager* manager =
      drawpluginmanager::GetDrawPluginManager(&drawplugin::kManagerReleasesPluginsGuid);
  // Only the addresses are used, as two different values to find again in the record.
  int first = 0, second = 0;
  manager->RegisterInterface(&drawplugin::kChangeNumToISurface2Guid, &second);
  manager->RegisterInterface(&drawplugin::kChangeNumToISurfaceGuid, &first);
  EXPECT_TRUE(drawpluginmanager::GetDrawPluginManager()->Load("Painter"));
  EXPECT_FALSE(drawpluginmanager::GetDrawPluginManager()->Load("Absent"));
  // Must come before TearDown frees the modules, because the plug-in's code lives in the loaded
  // library.
  drawpluginmanager::DestroyDrawPluginManager();  // releases the plug-in
  drawpluginmanager::SetDrawPluginHost({});
  const std::vector<std::tuple<int, uint32_t, void*>> wanted = {
      {0, drawplugin::kChangeNumToISurface2Guid.Data1, &second},
      {0, drawplugin::kChangeNumToISurfaceGuid.Data1, &first},
      {0, 0u, nullptr},
  };
  EXPECT_EQ(g_handed, wanted);
  EXPECT_TRUE(TakeMessages().empty());
}

// Debug plug-ins.

class FakePlugin final : public ITolvaDebugPlugin {
 public:
  explicit FakePlugin(std::string name) : name_(std::move(name)) {}
  // AddRef and Release only count and never delete, as the fixture's map owns the object. One
  // Release too many would show as a wrong number and not as a crash.
  int32_t AddRef() override { return ++refs; }
  int32_t Release() override { return --refs; }
  // The host is stored and the call counted even when the answer is false.
  bool Initialize(ITolvaDebug* h) override {
    host = h;
    ++initialized;
    return initResult;
  }
  bool OpenWindow() override {
    ++opened;
    return true;
  }
  bool CloseWindow() override {
    ++closed;
    return true;
  }
  // Lends out the fake's own buffer, so the pointer holds only as long as the fake does.
  const char* GetMenuName() override { return name_.c_str(); }

  int32_t refs = 1;  // the component's own
  ITolvaDebug* host = nullptr;
  int initialized = 0;
  int opened = 0;
  int closed = 0;
  bool initResult = true;

 private:
  std::string name_;
};

// The shell's side: a main system with a start-up file, which the source debugger
// names its debug file after.
class FakeHost final : public ITolvaDebug {
 public:
  common::WindowHandle GetMainWindow() override { return {}; }
  // Knows a single GUID and answers null to the rest. The cast to IMainSystem* has to come before
  // the turn into void*: the caller reads the pointer as that interface, which need not lie at the
  // start of FakeMainSystem.
  void* QueryInterface(const common::GUID* guid) override {
    return *guid == common::kMainSystemGuid ? static_cast<IMainSystem*>(&system_) : nullptr;
  }
  vmprograms::FakeMainSystem& System() { return system_; }

 private:
  vmprograms::FakeMainSystem system_;
};

// The order is the attach order: the index of a name is its row in the table, and 40010 plus that
// index is its menu command.
const std::vector<std::string> kPluginNames = {"DPAnalysis", "DPVariable", "DPLogViewer", "DPParts",
                                               "DPSound"};

// 【 %s 】... in Shift-JIS, with the tail given.
std::string Bracketed(const std::string& name, std::initializer_list<int> tail) {
  return Bytes({0x81, 0x79}) + " " + name + " " + Bytes({0x81, 0x7a}) + Bytes(tail);
}
// 【 %s 】不明なデバッグプラグインです
std::string UnknownMessage(const std::string& name) {
  return Bracketed(
      name, {0x95, 0x73, 0x96, 0xbe, 0x82, 0xc8, 0x83, 0x66, 0x83, 0x6f, 0x83, 0x62, 0x83, 0x4f,
             0x83, 0x76, 0x83, 0x89, 0x83, 0x4f, 0x83, 0x43, 0x83, 0x93, 0x82, 0xc5, 0x82, 0xb7});
}
// 【 %s 】のCreatePlugin関数が失敗しました
std::string MissingMessage(const std::string& name) {
  // The function's name is plain ASCII within the Shift-JIS text, so it is joined in between two
  // runs of bytes.
  return Bracketed(name, {0x82, 0xcc}) + "CreatePlugin" +
         Bytes({0x8a, 0xd6, 0x90, 0x94, 0x82, 0xaa, 0x8e, 0xb8, 0x94, 0x73, 0x82, 0xb5, 0x82, 0xdc,
                0x82, 0xb5, 0x82, 0xbd});
}
// 【 %s 】の初期化に失敗しました
std::string InitFailedMessage(const std::string& name) {
  return Bracketed(name, {0x82, 0xcc, 0x8f, 0x89, 0x8a, 0xfa, 0x89, 0xbb, 0x82, 0xc9, 0x8e,
                          0xb8, 0x94, 0x73, 0x82, 0xb5, 0x82, 0xdc, 0x82, 0xb5, 0x82, 0xbd});
}
// ﾃﾞﾊﾞｯｸﾞﾌﾟﾗｸﾞｲﾝ(&P)
const std::string kMenuText =
    Bytes({0xc3, 0xde, 0xca, 0xde, 0xaf, 0xb8, 0xde, 0xcc, 0xdf, 0xd7, 0xb8, 0xde, 0xb2, 0xdd}) +
    "(&P)";

// Puts the fakes in plugins_ in place of the real components. A test makes a plug-in fail in one
// of two ways: by naming it in missing_, so that the provider answers null, or by clearing its
// initResult.
class DebugPluginTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The provider hands out pointers into this map, which is sound because the nodes of a
    // std::map do not move.
    for (const std::string& name : kPluginNames) plugins_.emplace(name, FakePlugin(name));
    trov0::SetDebugPluginProviderForTesting([this](std::string_view name) -> ITolvaDebugPlugin* {
      // missing_ is read at each call, so a test may change it after SetUp and between two
      // attaches.
      if (std::string(name) == missing_) return nullptr;
      auto it = plugins_.find(std::string(name));
      return it == plugins_.end() ? nullptr : &it->second;
    });
  }
  void TearDown() override {
    // The provider captures the fixture's this pointer, so it has to be taken out before the
    // fixture is destroyed.
    trov0::SetDebugPluginProviderForTesting(nullptr);
    GameFolderTest::TearDown();
  }

  // row must be 0 to 4, the range of kPluginNames.
  FakePlugin& Plugin(size_t row) { return plugins_.at(kPluginNames[row]); }

  std::map<std::string, FakePlugin> plugins_;
  std::string missing_;
  FakeHost host_;
};

// The table takes one reference of its own, so a count goes from 1 to 2 and back to 1 at the
// detach, which also closes the window. attachedCount stays at 5 after the detach, so it cannot
// tell whether a row is filled; the row pointer does.
TEST_F(DebugPluginTest, AttachInOrderThenDetachKeepsCount) {
  trov0::DebugPluginTable table;
  EXPECT_TRUE(trov0::AttachDebugPlugins(table, &host_));
  EXPECT_EQ(table.attachedCount, 5);
  for (size_t row = 0; row < kPluginNames.size(); ++row) {
    EXPECT_EQ(table.rows[row], &Plugin(row));
    EXPECT_EQ(Plugin(row).refs, 2);
    EXPECT_EQ(Plugin(row).host, &host_);
  }
  EXPECT_EQ(table.rows[5], nullptr);

  trov0::DetachDebugPlugins(table);
  EXPECT_EQ(table.attachedCount, 5);
  for (size_t row = 0; row < kPluginNames.size(); ++row) {
    EXPECT_EQ(table.rows[row], nullptr);
    EXPECT_EQ(Plugin(row).refs, 1);
    EXPECT_EQ(Plugin(row).closed, 1);
  }
  // A second attach (after a reset) starts again at row 0.
  EXPECT_TRUE(trov0::AttachDebugPlugins(table, &host_));
  EXPECT_EQ(table.attachedCount, 5);
  EXPECT_EQ(table.rows[0], &Plugin(0));
  EXPECT_TRUE(TakeMessages().empty());
}

// The failing plug-in is counted as well: a failure at index 2 leaves attachedCount at 3, and the
// plug-ins after it are not tried. One box is shown, and its text depends on whether the plug-in
// was absent or refused to initialize.
TEST_F(DebugPluginTest, AFailingPluginStopsTheAttach) {
  struct Case {
    size_t failing;
    bool missing;  // else Initialize answers false
  };
  for (const Case c : {Case{0, true}, Case{2, true}, Case{3, false}, Case{4, false}}) {
    SCOPED_TRACE(kPluginNames[c.failing]);
    missing_ = c.missing ? kPluginNames[c.failing] : "";
    // Only the failing fake answers false. Where it is also the one in missing_, this has no
    // effect, since the provider answers null before Initialize could be called.
    for (auto& [name, plugin] : plugins_) plugin.initResult = name != kPluginNames[c.failing];
    {
      // The table has a scope of its own so that its destructor has run before the reference
      // counts are checked.
      trov0::DebugPluginTable table;
      EXPECT_FALSE(trov0::AttachDebugPlugins(table, &host_));
      EXPECT_EQ(table.attachedCount, static_cast<int32_t>(c.failing) + 1);
      // A plug-in whose Initialize failed keeps its row until the detach.
      EXPECT_EQ(table.rows[c.failing], c.missing ? nullptr : &Plugin(c.failing));
      EXPECT_EQ(table.rows[c.failing + 1], nullptr);
      EXPECT_EQ(TakeMessages(),
                std::vector<std::string>{c.missing ? MissingMessage(kPluginNames[c.failing])
                                                   : InitFailedMessage(kPluginNames[c.failing])});
    }
    // The table's end closed and released every plug-in it held.
    for (auto& [name, plugin] : plugins_) EXPECT_EQ(plugin.refs, 1) << name;
  }
}

// An unknown name gets its own box, not the one for a failed CreatePlugin, and still uses up row
// 0. The loop then fills rows 1 to 15 with the same plug-in, which adds 15 references to its own
// one. The next attach finds all 16 rows used and is refused without raising the count.
TEST_F(DebugPluginTest, UnknownNameAndRowLimit) {
  trov0::DebugPluginTable table;
  EXPECT_FALSE(trov0::AttachDebugPlugin("DPNothing", table));
  EXPECT_EQ(table.attachedCount, 1);
  EXPECT_EQ(table.rows[0], nullptr);
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{UnknownMessage("DPNothing")});

  for (int i = 1; i < trov0::kDebugPluginRows; ++i)
    EXPECT_TRUE(trov0::AttachDebugPlugin("DPSound", table));
  EXPECT_EQ(Plugin(4).refs, 1 + 15);
  EXPECT_FALSE(trov0::AttachDebugPlugin("DPSound", table));
  EXPECT_EQ(table.attachedCount, 16);
  // 16個以上のデバッグプラグインＤＬＬは読み込めません
  EXPECT_EQ(
      TakeMessages(),
      std::vector<std::string>{
          "16" + Bytes({0x8c, 0xc2, 0x88, 0xc8, 0x8f, 0xe3, 0x82, 0xcc, 0x83, 0x66, 0x83, 0x6f,
                        0x83, 0x62, 0x83, 0x4f, 0x83, 0x76, 0x83, 0x89, 0x83, 0x4f, 0x83, 0x43,
                        0x83, 0x93, 0x82, 0x63, 0x82, 0x6b, 0x82, 0x6b, 0x82, 0xcd, 0x93, 0xc7,
                        0x82, 0xdd, 0x8d, 0x9e, 0x82, 0xdf, 0x82, 0xdc, 0x82, 0xb9, 0x82, 0xf1})});
}

// The popup is made once, kept in table.popup and then put into whichever bar is passed in. It
// goes to position 2, or to the end of a shorter bar: newBar has one item, so the popup lands at
// 1.
TEST_F(DebugPluginTest, MenuIsBuiltOnceAndInsertedAtPositionTwo) {
  trov0::DebugPluginTable table;
  trov0::CMenu emptyBar;
  // With no plug-ins the call still succeeds, but leaves the bar alone and makes no popup.
  EXPECT_TRUE(trov0::BuildDebugPluginMenu(table, &emptyBar));  // nothing attached
  EXPECT_EQ(emptyBar.GetItemCount(), 0);
  EXPECT_EQ(table.popup, nullptr);

  ASSERT_TRUE(trov0::AttachDebugPlugins(table, &host_));
  trov0::CMenu bar;
  bar.InsertItem(0, {"File", 0, std::make_shared<trov0::CMenu>()});
  bar.InsertItem(1, {"Window", 0, std::make_shared<trov0::CMenu>()});
  bar.InsertItem(2, {"Quit", 1, nullptr});
  // Position 2 holds a plain command without a submenu, so the new menu goes in front of it and
  // Quit moves on to position 3.
  ASSERT_TRUE(trov0::BuildDebugPluginMenu(table, &bar));
  ASSERT_EQ(bar.GetItemCount(), 4);
  const trov0::CMenu::Item* inserted = bar.GetItem(2);
  EXPECT_EQ(inserted->text, kMenuText);
  ASSERT_EQ(inserted->submenu, table.popup);
  ASSERT_EQ(table.popup->GetItemCount(), 5);
  for (int32_t row = 0; row < 5; ++row) {
    EXPECT_EQ(table.popup->GetItem(row)->text, kPluginNames[static_cast<size_t>(row)]);
    // The command carries the row, and RunDebugPluginCommand gets the row back from it.
    EXPECT_EQ(table.popup->GetItem(row)->command, 40010 + row);
  }

  // Again, and after a re-attach: the same popup, not inserted twice.
  trov0::DetachDebugPlugins(table);
  ASSERT_TRUE(trov0::AttachDebugPlugins(table, &host_));
  // A second owner keeps the old popup alive, so a newly made one could not pass the comparison by
  // landing at the same address.
  const std::shared_ptr<trov0::CMenu> popup = table.popup;
  EXPECT_TRUE(trov0::BuildDebugPluginMenu(table, &bar));
  EXPECT_EQ(bar.GetItemCount(), 4);
  EXPECT_EQ(table.popup, popup);

  // A new menu bar (leaving full screen) gets the same popup.
  trov0::CMenu newBar;
  newBar.InsertItem(0, {"File", 1, nullptr});
  EXPECT_TRUE(trov0::BuildDebugPluginMenu(table, &newBar));
  EXPECT_EQ(newBar.GetItemCount(), 2);
  EXPECT_EQ(newBar.GetSubmenu(1), popup.get());

  // A submenu already at position 2 is taken as the plug-in menu.
  trov0::CMenu otherBar;
  // None of these submenus is table.popup. That the count stays at 3 shows that any submenu at
  // position 2 is enough to skip the insertion.
  for (int i = 0; i < 3; ++i) otherBar.InsertItem(i, {"Menu", 0, std::make_shared<trov0::CMenu>()});
  EXPECT_TRUE(trov0::BuildDebugPluginMenu(table, &otherBar));
  EXPECT_EQ(otherBar.GetItemCount(), 3);
}

// DPLogViewer is index 2, so the attach stops with rows 0 and 1 filled and row 2 counted but null.
// The menu then has the commands 40010 and 40011 and nothing for 40012.
TEST_F(DebugPluginTest, EmptyRowGetsNoMenuItem) {
  missing_ = "DPLogViewer";
  trov0::DebugPluginTable table;
  EXPECT_FALSE(trov0::AttachDebugPlugins(table, &host_));
  trov0::CMenu bar;
  ASSERT_TRUE(trov0::BuildDebugPluginMenu(table, &bar));
  ASSERT_EQ(table.popup->GetItemCount(), 2);
  EXPECT_EQ(table.popup->GetItem(1)->command, 40011);
  EXPECT_EQ(table.popup->FindCommand(40012), nullptr);
}

TEST_F(DebugPluginTest, CommandOpensThatRowsPluginAndItsPage) {
  trov0::DebugPluginTable table;
  ASSERT_TRUE(trov0::AttachDebugPlugins(table, &host_));
  // Attaching started the pages' server; the command opens the row's page.
  ASSERT_TRUE(debugger::WebDebuggerRunning());
  // Drops launches recorded earlier, so that the list read below holds only what this command
  // opened.
  platform::TakeLaunchRecords();
  // Row 3 is DPParts, whose page goes by the name dpparts.
  EXPECT_TRUE(trov0::RunDebugPluginCommand(table, 40010 + 3));
  EXPECT_EQ(Plugin(3).opened, 1);
  EXPECT_EQ(platform::TakeLaunchRecords(),
            std::vector<std::string>{debugger::WebDebuggerPageUrl("dpparts")});
  EXPECT_NE(debugger::WebDebuggerPageUrl("dpparts").find("/dpparts/?token="), std::string::npos);
  // 40009 lies just below the first row, and 40015, 40019 and 40020 fall on the empty rows 5, 9
  // and 10. INT32_MIN is tried because subtracting 40010 from it would overflow an int32_t.
  for (int32_t command : {40009, 40015, 40019, 40020, INT32_MIN})
    EXPECT_FALSE(trov0::RunDebugPluginCommand(table, command)) << command;
  trov0::DetachDebugPlugins(table);
  // A command that was valid before the detach is refused after it, because its row is now empty.
  EXPECT_FALSE(trov0::RunDebugPluginCommand(table, 40010));
  int opened = 0;
  // The sum over all fakes shows that the refused commands opened no window of another plug-in
  // either.
  for (auto& [name, plugin] : plugins_) opened += plugin.opened;
  EXPECT_EQ(opened, 1);
}

using PluginComponentTest = testsupport::GameFolderTest;

// No provider hook is set here, so the attach asks the five real components. The order matters:
// the VM is ready before the attach, the components are created before it, each table is gone
// before its components are destroyed, and the VM is released last.
TEST_F(PluginComponentTest, ComponentsProvideThePlugins) {
  FakeHost host;
  // The variable viewer binds the VM's debug faces when it attaches: a VM in debug
  // mode, from a code image and a debug file with the same key.
  std::vector<uint8_t> code;
  std::string errors;
  ASSERT_TRUE(tools::AssembleFile(".main main\n.keyc 7\n.func main void\n    RETURN\n",
                                  tools::AssembleOptions{}, code, errors))
      << errors;
  host.System().gameFolder = game_.path().string() + "\\";
  // The code and debug files are stored under the names that the fake main system gives, and both
  // must be there before the VM's Init.
  game_.Write(host.System().codeName,
              std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
  const std::vector<uint8_t> debug = tools::MakeDebugInfoFile(7);
  game_.Write(tools::DebugInfoPathFor(host.System().codeName),
              std::string_view(reinterpret_cast<const char*>(debug.data()), debug.size()));
  trov3vm::CreateVMInstance(nullptr, nullptr);
  ASSERT_TRUE(static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm)->Init(&host.System(), &host.System()));
  {
    // Before any CreatePlugin call there is nothing to attach. The attach stops at the first name,
    // so one box appears and not five.
    trov0::DebugPluginTable table;
    EXPECT_FALSE(trov0::AttachDebugPlugins(table, &host));
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{MissingMessage("DPAnalysis")});
  }
  // Stands in for a module handle; only its address is passed on.
  int module = 0;
  const std::vector<std::pair<bool (*)(void*), void (*)()>> components = {
      {dpanalysis::CreatePlugin, dpanalysis::DestroyPlugin},
      {dpvariable::CreatePlugin, dpvariable::DestroyPlugin},
      {dplogviewer::CreatePlugin, dplogviewer::DestroyPlugin},
      {dpparts::CreatePlugin, dpparts::DestroyPlugin},
      {dpsound::CreatePlugin, dpsound::DestroyPlugin}};
  for (const auto& component : components) ASSERT_TRUE(component.first(&module));
  {
    trov0::DebugPluginTable table;
    EXPECT_TRUE(trov0::AttachDebugPlugins(table, &host));
    const std::vector<ITolvaDebugPlugin*> expected = {
        dpanalysis::GetPlugin(), dpvariable::GetPlugin(), dplogviewer::GetPlugin(),
        dpparts::GetPlugin(), dpsound::GetPlugin()};
    EXPECT_EQ(std::vector<ITolvaDebugPlugin*>(table.rows.begin(), table.rows.begin() + 5),
              expected);
    EXPECT_TRUE(TakeMessages().empty());
  }
  // The table's scope has ended, so its references are already given back when the components are
  // destroyed.
  for (const auto& component : components) component.second();
  common::SafeRelease(trov3vm::g_vm);
}

}  // namespace
