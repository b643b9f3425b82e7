// The "CommonSystemData" library called through CALLHLL on the real VM: typed
// properties, the "CSD" file both ways, damaged files and script paths.
#include "libs/common_system_data.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/compression.h"
#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "platform/debug_output.h"
#include "platform/files/path_resolver.h"
#include "tests/vm/library_functions.h"
#include "tests/vm/vm_host.h"

namespace {

using commonsystemdata::SaveCommonSystemData;
using testsupport::Bytes;

constexpr char kCommonSystemDataLibraryDeclarations[] = R"(
.global int gi
.global float gf
.global string gs
.global bool gb
.gset gi -1
.gset gb 1
.library CommonSystemData
.libfunc SetFullPathSaveFileName void (string)
.libfunc LoadAtStartup bool ()
.libfunc SetDataInt bool (string, int)
.libfunc SetDataFloat bool (string, float)
.libfunc SetDataString bool (string, string)
.libfunc SetDataBool bool (string, bool)
.libfunc GetDataInt bool (string, ref int)
.libfunc GetDataFloat bool (string, ref float)
.libfunc GetDataString bool (string, ref string)
.libfunc GetDataBool bool (string, ref bool)
)";

constexpr char kReadFailed[] =
    "\u30bb\u30fc\u30d6\u30d5\u30a1\u30a4\u30eb\u3010 system.csd \u3011\n"
    "\u306e\u8aad\u307f\u8fbc\u307f\u306b\u5931\u6557\u3057\u307e\u3057\u305f";

std::string Le32(uint32_t v) {
  return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}
std::string Z(std::string_view text) {
  return std::string(text) + std::string(1, '\0');
}

std::string Deflate9(const std::string& list) {
  ICompressor* compressor = selk::CreateCompressor(9);
  IMemory* packed = compressor->Compress(list.data(), static_cast<int32_t>(list.size()));
  compressor->Release();
  std::string bytes(reinterpret_cast<const char*>(packed->GetData()),
                    static_cast<size_t>(packed->GetSize()));
  packed->Release();
  return bytes;
}

// A "CSD" file around a property list built by hand.
std::string Csd(const std::string& list) {
  const std::string packed = Deflate9(list);
  return Z("CSD") + Le32(0) + Le32(static_cast<uint32_t>(list.size())) +
         Le32(static_cast<uint32_t>(packed.size())) + packed;
}

// Four properties of every type, in name order ("A" before "a").
const std::string kList = Le32(4) + Z("A") + Le32(2) + Le32(std::bit_cast<uint32_t>(2.5f)) +
                          Z("a") + Le32(1) + Le32(0xFFFFFFFBu) + Z("b") + Le32(4) + Le32(1) +
                          Z("s") + Le32(3) + Z("text");

class CommonSystemDataTest : public vmtest::VMHostTest {
 protected:
  void SetUp() override {
    VMHostTest::SetUp();
    platform::SetDebugOutputObserver([this](std::string_view line) { log_.emplace_back(line); });
    ASSERT_TRUE(commonsystemdata::CreateCommonSystemData());
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("CommonSystemData",
                                             commonsystemdata::CommonSystemDataFunctionNames(),
                                             &commonsystemdata::DispatchCommonSystemData));
  }
  void TearDown() override {
    commonsystemdata::DestroyCommonSystemData();
    platform::SetDebugOutputObserver(nullptr);
    VMHostTest::TearDown();
  }

  // One start running `body`; its k-th stored result is Result(k). Answers the
  // message boxes.
  std::vector<std::string> Run(const std::string& body, int results) {
    std::string text = ".main main\n";
    for (int i = 0; i < results; ++i) text += ".global int r" + std::to_string(i) + "\n";
    text += std::string(kCommonSystemDataLibraryDeclarations) + "\n.func main void\n" + body +
            "\n  PUSH 0\n  CALLSYS system.Exit\n  RETURN\n";
    WriteProgram(text);
    EXPECT_TRUE(StartVM(&binder_));
    EXPECT_TRUE(vm_->Run());
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
    return Messages();
  }
  static std::string Store(int k, const std::string& call) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:r" + std::to_string(k) + "\n" + call +
           "  ASSIGN\n  POP\n";
  }
  static std::string Call(const std::string& function, const std::string& pushes = "") {
    return pushes + "  CALLHLL CommonSystemData " + function + "\n";
  }
  static std::string S(const std::string& text) { return "  S_PUSH \"" + text + "\"\n"; }
  static std::string Ref(const char* global) {
    return std::string("  PUSH_GLOBALPAGE\n  PUSH global:") + global + "\n";
  }
  static std::string File(const std::string& path) {
    return Call("SetFullPathSaveFileName", S(path));
  }
  int32_t Result(int k) { return GlobalInt("r" + std::to_string(k)).value_or(-999); }
  int32_t Global(const char* name) { return GlobalInt(name).value_or(-999); }
  // Whether the string global gs holds `text`, as an int result.
  static std::string GsIs(const std::string& text) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  S_REF\n" + S(text) + "  S_EQ\n";
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(game_.path() / name); }

  libs::CLibraryBinder binder_;
  std::vector<std::string> log_;
};

TEST_F(CommonSystemDataTest, FunctionsInDispatcherOrder) {
  const libs::BuiltinLibrary* library = vmtest::ExpectLibraryFunctions(
      "CommonSystemData",
      {"SetFullPathSaveFileName", "LoadAtStartup", "SetDataInt", "SetDataFloat", "SetDataString",
       "SetDataBool", "GetDataInt", "GetDataFloat", "GetDataString", "GetDataBool"});
  ASSERT_NE(library, nullptr);
}

TEST_F(CommonSystemDataTest, ATypeIsFixedByTheFirstSet) {
  const std::string body = Store(0, Call("SetDataInt", S("a") + "  PUSH 5\n")) +
                           Store(1, Call("SetDataFloat", S("a") + "  F_PUSH 1.5\n")) +
                           Store(2, Call("GetDataInt", S("a") + Ref("gi"))) +
                           Store(3, Call("GetDataBool", S("a") + Ref("gb"))) +  // gb stays 1
                           Store(4, Call("SetDataFloat", S("A") + "  F_PUSH 1.5\n")) +
                           Store(5, Call("GetDataFloat", S("A") + Ref("gf"))) +
                           Store(6, Call("SetDataString", S("s") + S("text"))) +
                           Store(7, Call("GetDataString", S("s") + Ref("gs") + "  REF\n")) +
                           Store(8, Call("SetDataBool", S("b") + "  PUSH 0\n")) +
                           Store(9, Call("GetDataBool", S("b") + Ref("gb"))) +
                           Store(10, Call("SetDataInt", S("s") + "  PUSH 1\n")) +
                           Store(11, Call("GetDataInt", S("missing") + Ref("r12"))) +
                           Store(13, GsIs("text"));
  EXPECT_EQ(Run(body, 14), std::vector<std::string>{});
  const int32_t expected[] = {1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_EQ(Global("gi"), 5);
  EXPECT_EQ(Global("gf"), std::bit_cast<int32_t>(1.5f));
  EXPECT_EQ(Global("gb"), 0);
  EXPECT_EQ(Result(12), 0);  // nothing written for a missing name
  EXPECT_EQ(Result(13), 1);
}

TEST_F(CommonSystemDataTest, TheWriterGivesTheHandBuiltBytes) {
  const std::string body =
      File("system.csd") + Call("SetDataBool", S("b") + "  PUSH 7\n") +
      Call("SetDataString", S("s") + S("text")) + Call("SetDataFloat", S("A") + "  F_PUSH 2.5\n") +
      Call("SetDataInt", S("a") + "  PUSH -5\n") + "  POP\n  POP\n  POP\n  POP\n";
  EXPECT_EQ(Run(body, 0), std::vector<std::string>{});
  ASSERT_TRUE(SaveCommonSystemData());
  EXPECT_EQ(game_.Read("system.csd"), Csd(kList));

  // No properties: a list of just its count.
  ASSERT_TRUE(commonsystemdata::CreateCommonSystemData());
  Run(File("empty.csd"), 0);
  ASSERT_TRUE(SaveCommonSystemData());
  EXPECT_EQ(game_.Read("empty.csd"), Csd(Le32(0)));
  EXPECT_FALSE(Exists("system.csd.bak"));
}

TEST_F(CommonSystemDataTest, AHandBuiltFileLoads) {
  game_.Write("save/system.csd", Csd(kList));
  const std::string body =
      File("save\\\\system.csd") + Call("SetDataInt", S("gone") + "  PUSH 1\n") + "  POP\n" +
      Store(0, Call("LoadAtStartup")) + Store(1, Call("GetDataInt", S("a") + Ref("gi"))) +
      Store(2, Call("GetDataFloat", S("A") + Ref("gf"))) +
      Store(3, Call("GetDataString", S("s") + Ref("gs") + "  REF\n")) +
      Store(4, Call("GetDataBool", S("b") + Ref("gb"))) +
      Store(5, Call("GetDataInt", S("gone") + Ref("r6"))) + Store(7, GsIs("text"));
  EXPECT_EQ(Run(body, 8), std::vector<std::string>{});
  const int32_t expected[] = {1, 1, 1, 1, 1, 0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_EQ(Global("gi"), -5);
  EXPECT_EQ(Global("gf"), std::bit_cast<int32_t>(2.5f));
  EXPECT_EQ(Result(7), 1);
  EXPECT_EQ(Global("gb"), 1);
  ASSERT_TRUE(SaveCommonSystemData());
  EXPECT_EQ(game_.Read("save/system.csd"), Csd(kList));
}

// Each file is loaded after the script set "pre", then saved over.
TEST_F(CommonSystemDataTest, FilesThatDoNotLoadWholeAreKeptAside) {
  const std::string one = Le32(1) + Z("a") + Le32(1) + Le32(3);
  const std::string two = Le32(2) + Z("a") + Le32(1) + Le32(3);
  const std::string packed = Deflate9(one);
  const std::string header = Z("CSD") + Le32(0) + Le32(uint32_t(one.size()));
  struct Case {
    const char* name;
    std::string file;
    bool loaded, readMessage, preStays, aLoaded;
  };
  const Case cases[] = {
      {"whole", Csd(one), true, false, false, true},
      {"sizes 0", Z("CSD") + Le32(0) + Le32(0) + Le32(0), true, false, true, false},
      {"count 0", Csd(Le32(0)), true, false, false, false},
      {"empty list", Z("CSD") + Le32(0) + Le32(0) + Le32(5) + Deflate9(""), true, false, true,
       false},
      {"wrong tag", Z("CSX") + Csd(one).substr(4), false, false, true, false},
      {"version 1", Z("CSD") + Le32(1) + Csd(one).substr(8), false, false, true, false},
      {"sizes cut short", Z("CSD") + Le32(0) + Le32(4), false, false, true, false},
      {"packed past the end", header + Le32(uint32_t(packed.size() + 1)) + packed, false, false,
       true, false},
      {"not a zlib stream", header + Le32(4) + "abcd", false, false, true, false},
      {"size beyond the stream", Z("CSD") + Le32(0) + Le32(100000000) + Le32(4) + "abcd", false,
       false, true, false},
      {"second record missing", Csd(two), false, false, false, true},
      {"type 5 after a good one", Csd(two + Z("x") + Le32(5) + Le32(0)), false, false, false, true},
      {"list of 3 bytes", Csd("abc"), false, false, false, false},
      {"empty file", "", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(game_.path() / "system.csd.bak");
    game_.Write("system.csd", c.file);
    ASSERT_TRUE(commonsystemdata::CreateCommonSystemData());
    const std::string body = Call("SetDataInt", S("pre") + "  PUSH 1\n") + "  POP\n" +
                             File("system.csd") + Store(0, Call("LoadAtStartup")) +
                             Store(1, Call("GetDataInt", S("pre") + Ref("gi"))) +
                             Store(2, Call("GetDataInt", S("a") + Ref("gi")));
    EXPECT_EQ(Run(body, 3),
              c.readMessage ? std::vector<std::string>{kReadFailed} : std::vector<std::string>{});
    EXPECT_EQ(Result(0), c.loaded ? 1 : 0);
    EXPECT_EQ(Result(1), c.preStays ? 1 : 0);
    EXPECT_EQ(Result(2), c.aLoaded ? 1 : 0);
    ASSERT_TRUE(SaveCommonSystemData());
    EXPECT_EQ(Exists("system.csd.bak"), !c.loaded);
    if (!c.loaded) {
      EXPECT_EQ(game_.Read("system.csd.bak"), c.file);
    }
    std::filesystem::remove(game_.path() / "system.csd.bak");
    ASSERT_TRUE(SaveCommonSystemData());  // only the first save keeps the file aside
    EXPECT_FALSE(Exists("system.csd.bak"));
  }
}

TEST_F(CommonSystemDataTest, NoFileOrNoNameIsNoError) {
  const std::string body = Store(0, Call("LoadAtStartup")) +
                           Call("SetDataInt", S("pre") + "  PUSH 1\n") + "  POP\n" +
                           File("missing.csd") + Store(1, Call("LoadAtStartup")) +
                           Store(2, Call("GetDataInt", S("pre") + Ref("gi")));
  EXPECT_EQ(Run(body, 3), std::vector<std::string>{});
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 1);
  EXPECT_EQ(Result(2), 1);
  commonsystemdata::GetCommonSystemData()->fileName.clear();
  EXPECT_TRUE(SaveCommonSystemData());
  EXPECT_FALSE(Exists("missing.csd"));
}

TEST_F(CommonSystemDataTest, PathsOutsideTheRootsAreRefused) {
  testsupport::TempFolder outside;
  outside.Write("system.csd", Csd(Le32(0)));
  const std::string absolute =
      platform::PathResolver::ToEngineForm((outside.path() / "system.csd").string());
  const std::string relative = "..\\" + outside.path().filename().string() + "\\system.csd";
  for (const std::string& path : {absolute, relative, std::string("C:\\system.csd")}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(commonsystemdata::CreateCommonSystemData());
    log_.clear();
    std::string escaped;
    for (char ch : path) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    Run(File(escaped) + Call("SetDataInt", S("a") + "  PUSH 1\n") + "  POP\n" +
            Store(0, Call("LoadAtStartup")),
        1);
    EXPECT_EQ(Result(0), 0);
    EXPECT_EQ(log_.size(), 1u);
    EXPECT_TRUE(SaveCommonSystemData());  // nothing to write: the name was refused
    EXPECT_EQ(outside.Read("system.csd"), Csd(Le32(0)));
  }
  EXPECT_FALSE(Exists("C:\\system.csd"));
}

// A stop that answers true once it has answered false `goOn` times.
std::function<bool()> StopAfter(int goOn, int& asks) {
  asks = 0;
  return [goOn, &asks] { return ++asks > goOn; };
}

// A load asks its stop between pieces of the file read, of the list inflated and of
// the records parsed. Given up at any of them it answers false and changes nothing:
// the properties, the backup flag and, when no load of the file had come to its end,
// the file itself, which the end's save then leaves as it is.
TEST_F(CommonSystemDataTest, ALoadGivenUpForTheEndChangesNothing) {
  // A text of more than a megabyte that packs badly (pieces read and inflated) and
  // 5,000 records (parsed between asks).
  std::string noise(1100000, 'x');
  uint32_t state = 7;
  for (char& c : noise) {
    state = state * 1664525 + 1013904223;
    c = static_cast<char>('!' + (state >> 24) % 90);
  }
  std::string list = Le32(5001) + Z("big") + Le32(3) + Z(noise);
  for (int k = 0; k < 5000; ++k) list += Z("n" + std::to_string(100000 + k)) + Le32(1) + Le32(k);
  const std::string file = Csd(list);
  game_.Write("system.csd", file);
  commonsystemdata::CCommonSystemData* data = nullptr;
  auto fresh = [&] {
    ASSERT_TRUE(commonsystemdata::CreateCommonSystemData());
    Run(Call("SetDataInt", S("pre") + "  PUSH 1\n") + "  POP\n" + File("system.csd"), 0);
    data = commonsystemdata::GetCommonSystemData();
  };

  int asks = 0;
  fresh();
  ASSERT_TRUE(commonsystemdata::LoadCommonSystemData(StopAfter(1000, asks)));
  ASSERT_EQ(data->properties.size(), 5001u);
  EXPECT_EQ(data->properties["big"].stringValue, noise);
  const int whole = asks;
  EXPECT_GE(whole, 3);

  for (int goOn = 0; goOn < whole; ++goOn) {
    SCOPED_TRACE("stops after asks: " + std::to_string(goOn));
    // The first load: the data never held the file.
    fresh();
    EXPECT_FALSE(commonsystemdata::LoadCommonSystemData(StopAfter(goOn, asks)));
    ASSERT_EQ(data->properties.size(), 1u);
    EXPECT_EQ(data->properties["pre"].intValue, 1);
    EXPECT_FALSE(data->backupBeforeSave);
    EXPECT_TRUE(SaveCommonSystemData());
    EXPECT_EQ(game_.Read("system.csd"), file);
    EXPECT_FALSE(Exists("system.csd.bak"));

    // A load again after one that came to its end: the data holds the file and what
    // was set since, which the end's save writes.
    ASSERT_TRUE(commonsystemdata::LoadCommonSystemData());
    data->properties["post"].type = 1;
    EXPECT_FALSE(commonsystemdata::LoadCommonSystemData(StopAfter(goOn, asks)));
    ASSERT_EQ(data->properties.size(), 5002u);
    EXPECT_EQ(data->properties["big"].stringValue, noise);
    EXPECT_TRUE(SaveCommonSystemData());
    EXPECT_FALSE(Exists("system.csd.bak"));
    ASSERT_TRUE(commonsystemdata::LoadCommonSystemData());
    EXPECT_EQ(data->properties.size(), 5002u);
    EXPECT_EQ(data->properties.count("pre"), 0u);
    game_.Write("system.csd", file);
  }
}

// A value moves into the data, not copied: a load of a large value pays one copy out
// of the file and no more, and so does every other move of a property.
TEST(CommonSystemDataProperty, AMoveTakesTheValueWithoutACopy) {
  commonsystemdata::CProperty from;
  from.type = 3;
  from.stringValue.assign(size_t{1} << 20, 'x');
  const char* const value = from.stringValue.data();
  commonsystemdata::CProperty to;
  to = std::move(from);
  EXPECT_EQ(to.stringValue.data(), value);
  commonsystemdata::CProperty made(std::move(to));
  EXPECT_EQ(made.stringValue.data(), value);
  EXPECT_EQ(made.stringValue.size(), size_t{1} << 20);
}

}  // namespace
