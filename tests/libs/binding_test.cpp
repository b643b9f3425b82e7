/*
 * Checks how binding fills a program's library records with dispatchers, function numbers and
 * addresses, and how it reports what it could not bind. Each test builds records with Declare,
 * runs the binder over them, then reads the records and the collected messages. Built-in libraries
 * come from a table that outlives a single test and is altered through RegisterBuiltinLibrary, so
 * the fixture resets the Math and Clipboard entries in TearDown. The extension tests bind against
 * a native module instead, which has to be loaded before the binder runs.
 */
#include "libs/binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/builtin_libraries.h"
#include "platform/process/native_library.h"
#include "tests/support/test_support.h"

namespace {

using trov3vm::CScriptProgram;

// "以下のHLL関数アドレス取得に失敗しました\n\n"
const std::string kFailurePrefix =
    "\x88\xC8\x89\xBA\x82\xCC"
    "HLL\x8A\xD6\x90\x94\x83\x41\x83\x68\x83\x8C\x83\x58\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94\x73"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n\n";

// The built-in names in the order binding compares them.
const char* const kBuiltinNames[] = {
    "MainSystem",
    "SurfaceFactory",
    "Math",
    "DunloModelEngine",
    "QRDLoader",
    "FileOperation",
    "Graph",
    "DecodeCG",
    "DecodeOGG",
    "EncodeCG",
    "KZTLoader",
    "UmboInputEngine",
    "DrawPluginManager",
    "DrawGraph",
    "ViewTransition",
    "VSFile",
    "SystemService",
    "PassRegister",
    "CommonSystemData",
    "InputString",
    "OutputLog",
    "MsgSkip",
    "PirraSoundEngine",
    "WendleLogViewer",
    "UZOLoader",
    "KobarADVEngine",
    "DecodeYIP",
    "FennoSpriteEngine",
    "PartsEngine",
    "GUIEngine",
    "UZOFactory",
    "MainEXFile",
    "FileDialog",
    "HarroEngine",
    "HTTPDownloader",
    "Clipboard",
};

// Appends one record per call, so the order of the calls is the declaration order that the failure
// listing is checked against.
void Declare(CScriptProgram& program, const std::string& library,
             const std::vector<const char*>& functions = {}) {
  trov3vm::LibraryRecord record;
  record.name = library;
  for (const char* name : functions) {
    trov3vm::LibraryFunctionRecord function;
    // The number is the list's size before the push, so {"Tan", "Sin"} declares Tan as 0 and Sin
    // as 1. This is the script's own numbering; boundNumber is the library's and may differ.
    function.number = static_cast<int32_t>(record.functions.size());
    function.name = name;
    record.functions.push_back(function);
  }
  program.libraries.push_back(std::move(record));
}

// Writes 100 + the function number, so a test sees which case ran.
bool EchoDispatch(uint32_t number, trov3vm::HLLArgumentBlock*, uintptr_t* result) {
  // Accepts 0 to 2, one number for each entry of kMathNames, and leaves the result unwritten for a
  // higher one.
  if (number > 2) return false;
  *result = 100 + number;
  return true;
}

// A name's position is the number binding must give it: Sin 0, Cos 1, Tan 2.
const char* const kMathNames[] = {"Sin", "Cos", "Tan"};
const char* const kClipboardNames[] = {"SetText", "GetText"};

class BindingTest : public testsupport::GameFolderTest {
 protected:
  // Math goes back to having neither names nor a dispatcher, and Clipboard keeps its two names
  // without a dispatcher. FailuresAreListed depends on exactly these two states, so a test that
  // registers something else for them must not leak it.
  void TearDown() override {
    libs::RegisterBuiltinLibrary("Math", {}, nullptr);
    libs::RegisterBuiltinLibrary("Clipboard", kClipboardNames, nullptr);
    GameFolderTest::TearDown();
  }

  // Each call uses a new binder, so what a test sees afterwards is held in program_ and the
  // collected messages.
  bool Bind() { return libs::CLibraryBinder().BindLibraries(program_); }

  CScriptProgram program_;
};

TEST_F(BindingTest, EveryBuiltinNameBindsWithoutFunctions) {
  const auto libraries = libs::BuiltinLibraries();
  // This has to be an ASSERT: the loop indexes kBuiltinNames by the table's size and would read
  // past its end if the table were longer.
  ASSERT_EQ(libraries.size(), std::size(kBuiltinNames));
  for (size_t i = 0; i < libraries.size(); ++i) {
    EXPECT_STREQ(libraries[i].name, kBuiltinNames[i]);
    Declare(program_, kBuiltinNames[i]);
  }
  // None of the records declares a function, so a built-in library without a dispatcher is no
  // failure here.
  EXPECT_TRUE(Bind());
  EXPECT_TRUE(TakeMessages().empty());
  for (const auto& library : program_.libraries) EXPECT_EQ(library.dispatcher, nullptr);
}

// listed holds only what follows kFailurePrefix. A library that fails as a whole is one line with
// its name, while a single function is listed as "Library.Function()".
struct FailureCase {
  const char* title;
  std::vector<std::pair<const char*, std::vector<const char*>>> declarations;
  const char* listed;  // nullptr: binds without a message
};

TEST_F(BindingTest, FailuresAreListed) {
  // In the case about letter case, "math" declares Sin and Cos but only "math" is listed: once the
  // library itself is not found, its functions are not reported one by one.
  const FailureCase cases[] = {
      {"no libraries", {}, nullptr},
      {"a library without functions declares one",
       {{"SurfaceFactory", {"Foo"}}},
       "SurfaceFactory.Foo()\n"},
      {"names are compared in their case",
       {{"mainsystem", {}}, {"math", {"Sin", "Cos"}}},
       "mainsystem\nmath\n"},
      {"named functions without a dispatcher",
       {{"Clipboard", {"SetText"}}},
       "Clipboard.SetText()\n"},
      {"a longer name", {{"MathX", {}}}, "MathX\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.title);
    // A local program is used instead of program_, so that declarations of an earlier case cannot
    // turn up in a later listing.
    CScriptProgram program;
    for (const auto& [library, functions] : c.declarations) Declare(program, library, functions);
    EXPECT_EQ(libs::CLibraryBinder().BindLibraries(program), c.listed == nullptr);
    // Messages are taken in each round because the next case expects to see its own and no others.
    const auto messages = TakeMessages();
    if (c.listed == nullptr) {
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(messages, std::vector<std::string>{kFailurePrefix + c.listed});
    }
  }
}

TEST_F(BindingTest, BuiltinFunctionsBindByName) {
  ASSERT_TRUE(libs::RegisterBuiltinLibrary("Math", kMathNames, EchoDispatch));
  // Another order than the dispatcher's, and only part of the library.
  Declare(program_, "Math", {"Tan", "Sin"});
  ASSERT_TRUE(Bind());
  EXPECT_TRUE(TakeMessages().empty());
  const auto& library = program_.libraries[0];
  ASSERT_EQ(library.dispatcher, EchoDispatch);
  // Tan was declared first but is third in kMathNames, hence 2; Sin was declared second and gets
  // 0.
  EXPECT_EQ(library.functions[0].boundNumber, 2);
  EXPECT_EQ(library.functions[1].boundNumber, 0);
  EXPECT_NE(library.functions[0].boundAddress, nullptr);
  EXPECT_NE(library.functions[1].boundAddress, nullptr);
  EXPECT_NE(library.functions[0].boundAddress, library.functions[1].boundAddress);
  uintptr_t result = 0;
  trov3vm::HLLArgumentBlock args;
  // Runs the whole path: declared function 0 is Tan, its bound number is 2, and EchoDispatch
  // answers 100 + 2.
  ASSERT_TRUE(library.dispatcher(library.functions[0].boundNumber, &args, &result));
  EXPECT_EQ(result, 102u);
}

TEST_F(BindingTest, OneMessageListsEveryFailureInDeclarationOrder) {
  ASSERT_TRUE(libs::RegisterBuiltinLibrary("Math", kMathNames, EchoDispatch));
  Declare(program_, "Math", {"Foo", "Cos", "Bar"});
  Declare(program_, "Nowhere", {"X", "Y"});
  Declare(program_, "MainSystem");
  // Cos binds and so is not listed, Nowhere appears once without X and Y, and MainSystem still
  // binds after the failures before it.
  EXPECT_FALSE(Bind());
  EXPECT_EQ(TakeMessages(),
            std::vector<std::string>{kFailurePrefix + "Math.Foo()\nMath.Bar()\nNowhere\n"});
  // The library's dispatcher and its good functions are bound all the same.
  const auto& math = program_.libraries[0];
  EXPECT_EQ(math.dispatcher, EchoDispatch);
  EXPECT_EQ(math.functions[0].boundAddress, nullptr);
  // A function that failed is recognised by a null address together with the number -1, since 0 is
  // a valid number.
  EXPECT_EQ(math.functions[0].boundNumber, -1);
  EXPECT_EQ(math.functions[1].boundNumber, 1);
}

TEST_F(BindingTest, TwoFunctionLibrariesBindOnceTheirDispatcherExists) {
  // The names are the ones TearDown restores; only the dispatcher is new, and it turns the
  // "Clipboard.SetText()" failure into a success.
  ASSERT_TRUE(libs::RegisterBuiltinLibrary("Clipboard", kClipboardNames, EchoDispatch));
  Declare(program_, "Clipboard", {"GetText", "SetText"});
  ASSERT_TRUE(Bind());
  EXPECT_EQ(program_.libraries[0].functions[0].boundNumber, 1);
  EXPECT_EQ(program_.libraries[0].functions[1].boundNumber, 0);
}

TEST_F(BindingTest, RegistrationTakesOnlyBuiltinLibrariesThatHaveFunctions) {
  EXPECT_FALSE(libs::RegisterBuiltinLibrary("TestLibrary", kMathNames, EchoDispatch));
  EXPECT_FALSE(libs::RegisterBuiltinLibrary("math", kMathNames, EchoDispatch));
  EXPECT_FALSE(libs::RegisterBuiltinLibrary("MainSystem", kMathNames, EchoDispatch));
  // An empty name list does not help here: a dispatcher alone is enough for the registration to be
  // refused.
  EXPECT_FALSE(libs::RegisterBuiltinLibrary("DecodeYIP", {}, EchoDispatch));
  // No names and no dispatcher is accepted for such a library, as it gives it no functions.
  EXPECT_TRUE(libs::RegisterBuiltinLibrary("MainSystem", {}, nullptr));
  EXPECT_EQ(libs::FindBuiltinLibrary("TestLibrary"), nullptr);
}

// The extension library built beside this test, loaded as the shell would.
class ExtensionBindingTest : public BindingTest {
 protected:
  // A test that unloads the module itself must set module_ to null, or it would be unloaded a
  // second time here.
  void TearDown() override {
    if (module_ != nullptr) platform::UnloadNativeModule(module_);
    BindingTest::TearDown();
  }
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a null
  // module_.
  void Load() {
    module_ = platform::LoadNativeModule(ZORNA_TEST_EXTENSION);
    ASSERT_NE(module_, nullptr);
  }

  platform::NativeModule* module_ = nullptr;
};

TEST_F(ExtensionBindingTest, ModuleIsFoundOnlyAfterItWasLoaded) {
  Declare(program_, "TestExtension", {"Add"});
  EXPECT_EQ(platform::FindNativeModule("TestExtension"), nullptr);
  // Before loading, the library is missing as a whole, so the listing names TestExtension and not
  // its function Add.
  EXPECT_FALSE(Bind());
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{kFailurePrefix + "TestExtension\n"});

  Load();
  // Letter case is ignored and one ending, .dll or .so, may follow the name.
  for (const char* name : {"TestExtension", "testextension.DLL", "TESTEXTENSION.so"})
    EXPECT_EQ(platform::FindNativeModule(name), module_) << name;
  // Only one ending is dropped, so "TestExtension.dll.so" does not match; nor does an unknown
  // ending, a mere prefix or an empty name.
  for (const char* name : {"TestExtension.dll.so", "TestExtension.bin", "Test", ""})
    EXPECT_EQ(platform::FindNativeModule(name), nullptr) << name;

  platform::UnloadNativeModule(module_);
  module_ = nullptr;
  EXPECT_EQ(platform::FindNativeModule("TestExtension"), nullptr);
}

TEST_F(ExtensionBindingTest, ExportsBindByDeclaredName) {
  Load();
  Declare(program_, "TestExtension", {"Add"});
  // An export the module lacks, and one only a library it depends on has.
  Declare(program_, "testextension.dll", {"Negate", "Missing", "strlen"});
  EXPECT_FALSE(Bind());
  // The listing repeats the library name as it was declared, ending included. Negate is absent
  // because it was found.
  EXPECT_EQ(TakeMessages(),
            std::vector<std::string>{kFailurePrefix +
                                     "testextension.dll.Missing()\ntestextension.dll.strlen()\n"});
  const auto& first = program_.libraries[0];
  // Exports of a native module have no dispatcher; they are called directly through boundAddress.
  EXPECT_EQ(first.dispatcher, nullptr);
  ASSERT_NE(first.functions[0].boundAddress, nullptr);
  auto* add = reinterpret_cast<int (*)(int, int)>(first.functions[0].boundAddress);
  EXPECT_EQ(add(2, 3), 5);
  auto* negate = reinterpret_cast<int (*)(int)>(program_.libraries[1].functions[0].boundAddress);
  ASSERT_NE(negate, nullptr);
  EXPECT_EQ(negate(7), -7);
}

}  // namespace
