// The "UZOFactory" script library on the global factory's archive slots.
#include "app/uzo_factory_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/string_wrapper.h"
#include "formats/archive/uzo_factory.h"
#include "libs/builtin_libraries.h"
#include "platform/files/path_resolver.h"
#include "tests/support/test_support.h"
#include "tools/writers/uzo_writer.h"

namespace uzo_factory_library_test {
namespace {

using namespace std::string_literals;
using tools::UzoOptions;

std::vector<uint8_t> Data(std::string_view text) {
  return {text.begin(), text.end()};
}

std::string AsText(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

class FakeMainSystem final : public IMainSystem, public IDebugMode {
 public:
  void* QueryInterface(const common::GUID* guid) override {
    return *guid == common::kDebugModeGuid ? static_cast<IDebugMode*>(this) : nullptr;
  }
  bool IsDebugMode() override { return debug; }
  bool debug = true;
};

class UzoFactoryTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The archives' log lines stay out of the test output.
    common::SetLogViewerSink([this](std::string_view line) { log_.emplace_back(line); });
    ASSERT_TRUE(uzofactory::CreateUZOFactory(&main_));
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("UZOFactory", uzofactory::UZOFactoryFunctionNames(),
                                             &uzofactory::DispatchUZOFactory));
    const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary("UZOFactory");
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->functionNames.size(), 9u);
    dispatch_ = library->dispatcher;
    ASSERT_NE(dispatch_, nullptr);
  }
  void TearDown() override {
    uzofactory::DestroyUZOFactory();
    common::SetLogViewerSink(nullptr);
    GameFolderTest::TearDown();
  }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    game_.Write(name, AsText(bytes));
  }

  // Calls function `number` with the words given; answers the result word.
  uintptr_t Call(uint32_t number, std::initializer_list<uintptr_t> words) {
    trov3vm::HLLArgumentBlock block;
    size_t i = 0;
    for (uintptr_t w : words) block.words[i++] = w;
    uintptr_t result = 0xDEAD;
    EXPECT_TRUE(dispatch_(number, &block, &result));
    return result;
  }
  static uintptr_t Str(common::CStringWrapper& s) {
    return reinterpret_cast<uintptr_t>(static_cast<IString*>(&s));
  }
  static uintptr_t Int(int32_t v) { return static_cast<uintptr_t>(static_cast<uint32_t>(v)); }

  FakeMainSystem main_;
  trov3vm::HLLDispatchFunction dispatch_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(UzoFactoryTest, FunctionNamesInDispatcherOrder) {
  const char* const kNames[] = {
      "IsExistArchive",    "LoadArchive",          "GetCountOfData",
      "GetTitleByIndex",   "SearchTitle",          "PrefixSearchTitle",
      "SuffixSearchTitle", "GetCountOfSearchData", "GetSearchTitleByIndex"};
  const auto names = libs::FindBuiltinLibrary("UZOFactory")->functionNames;
  for (size_t i = 0; i < 9; ++i) EXPECT_STREQ(names[i], kNames[i]);
}

TEST_F(UzoFactoryTest, UnknownFunctionNumberIsFalse) {
  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 77;
  EXPECT_FALSE(dispatch_(9, &block, &result));
  EXPECT_FALSE(dispatch_(0xFFFFFFFFu, &block, &result));
  EXPECT_EQ(result, 77u);
}

TEST_F(UzoFactoryTest, FreshSlotAnswersAsEmptyArchive) {
  EXPECT_EQ(Call(2, {Int(7)}), 0u);  // GetCountOfData
  common::CStringWrapper title("old");
  Call(3, {Int(7), Int(0), Str(title)});  // GetTitleByIndex
  EXPECT_EQ(title.Text(), "");
  EXPECT_EQ(Call(7, {Int(7)}), 0u);  // GetCountOfSearchData
  IUZOFile* slot = uzofactory::QueryUZOFactory(uzofactory::kUZOFactoryGuid)->Get(7);
  EXPECT_NE(slot, nullptr);
  EXPECT_EQ(uzofactory::QueryUZOFactory(common::kDebugModeGuid), nullptr);
}

TEST_F(UzoFactoryTest, TwoArchivesInOneSlot) {
  Put("a.uzo", tools::WriteUZO({{"cg/one.qnt", Data("1")}}));
  Put("b.uzo", tools::WriteUZO({{"cg/two.png", Data("2")}, {"ev/three", Data("3")}}));
  common::CStringWrapper a("a"), b("b.xyz"), missing("missing");
  EXPECT_EQ(Call(1, {Int(3), Str(a)}), 1u);  // LoadArchive
  EXPECT_EQ(Call(1, {Int(3), Str(b)}), 1u);
  EXPECT_EQ(Call(1, {Int(3), Str(missing)}), 0u);
  std::filesystem::remove(game_.path() / "a.uzo");
  EXPECT_EQ(Call(1, {Int(3), Str(a)}), 1u);  // already read
  EXPECT_EQ(Call(2, {Int(3)}), 3u);

  common::CStringWrapper title;
  Call(3, {Int(3), Int(1), Str(title)});
  EXPECT_EQ(title.Text(), "cg\\two");
  Call(3, {Int(3), Int(3), Str(title)});
  EXPECT_EQ(title.Text(), "");

  common::CStringWrapper cg("CG"), two("two"), none("none");
  EXPECT_EQ(Call(4, {Int(3), Str(two)}), 1u);  // SearchTitle
  EXPECT_EQ(Call(5, {Int(3), Str(cg)}), 2u);   // PrefixSearchTitle
  EXPECT_EQ(Call(5, {Int(3), Str(two)}), 0u);
  EXPECT_EQ(Call(6, {Int(3), Str(two)}), 1u);  // SuffixSearchTitle
  EXPECT_EQ(Call(7, {Int(3)}), 1u);
  Call(8, {Int(3), Int(0), Str(title)});  // GetSearchTitleByIndex
  EXPECT_EQ(title.Text(), "cg\\two");
  EXPECT_EQ(Call(4, {Int(3), Str(none)}), 0u);
  Call(8, {Int(3), Int(0), Str(title)});
  EXPECT_EQ(title.Text(), "");

  IMemory* memory =
      uzofactory::QueryUZOFactory(uzofactory::kUZOFactoryGuid)->Get(3)->LoadData("EV\\three.x");
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->GetSize(), 1);
  memory->Release();
}

TEST_F(UzoFactoryTest, IsExistArchiveIgnoresTheExtension) {
  Put("CG.uzo", tools::WriteUZO({}));
  for (const char* name : {"CG", "CG.png", "cg.dat", "CG.uzo"}) {
    common::CStringWrapper text(name);
    EXPECT_EQ(Call(0, {Str(text)}), 1u) << name;
  }
  common::CStringWrapper other("other");
  EXPECT_EQ(Call(0, {Str(other)}), 0u);
}

TEST_F(UzoFactoryTest, ScriptNamesStayInsideTheGameFolder) {
  testsupport::TempFolder outside;
  outside.Write("x.uzo", AsText(tools::WriteUZO({{"secret", Data("s")}})));
  const std::string relative = "..\\" + outside.path().filename().string() + "\\x.uzo";
  const std::string absolute =
      platform::PathResolver::ToEngineForm((outside.path() / "x").string());
  for (const std::string& name :
       {relative, absolute, "..\\*.uzo"s, absolute.substr(0, absolute.size() - 1) + "*"}) {
    SCOPED_TRACE(name);
    common::CStringWrapper text(name);
    EXPECT_EQ(Call(0, {Str(text)}), 0u);
    EXPECT_EQ(Call(1, {Int(1), Str(text)}), 0u);
  }
  EXPECT_EQ(Call(2, {Int(1)}), 0u);
}

TEST_F(UzoFactoryTest, LoadWithoutMainSystemFails) {
  Put("a.uzo", tools::WriteUZO({{"x", Data("x")}}));
  ASSERT_TRUE(uzofactory::CreateUZOFactory(nullptr));
  common::CStringWrapper a("a");
  EXPECT_EQ(Call(1, {Int(0), Str(a)}), 0u);
}

TEST_F(UzoFactoryTest, DebugModeComesFromTheMainSystem) {
  UzoOptions options;
  options.rebuilt = 0;
  Put("a.uzo", tools::WriteUZO({{"x", Data("x")}}, options));
  common::CStringWrapper a("a");
  EXPECT_EQ(Call(1, {Int(0), Str(a)}), 1u);
  EXPECT_TRUE(TakeMessages().empty());
  main_.debug = false;
  EXPECT_EQ(Call(1, {Int(1), Str(a)}), 1u);
  EXPECT_EQ(TakeMessages().size(), 1u);
}

}  // namespace
}  // namespace uzo_factory_library_test
