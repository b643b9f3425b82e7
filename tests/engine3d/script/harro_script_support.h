// What the "HarroEngine" library tests share: the script declarations the list
// carries in its comments, argument words, and a game started in-process as
// zornarun --headless starts it, so the shell's one CApp holds real plug-ins.
#pragma once

#include <bit>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_system.h"
#include "common/string_wrapper.h"
#include "engine3d/core/app.h"
#include "engine3d/script/harro_engine_library.h"
#include "engine3d/script/instance_lookup.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"
#include "tools/writers/eqx_writer.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace harrotest {

// One row of the list: the script's declaration of the function.
struct Declaration {
  std::string name;
  std::string result;               // void, bool, int or float
  std::vector<std::string> params;  // assembler type words: int, ref float, ...
  std::string text;                 // "bool (int plugin, float x)"
};

inline std::vector<Declaration> ReadDeclarations() {
  std::ifstream in(std::string(ZORNA_SOURCE_DIR) + "/engine3d/script/harro_engine_library.inc");
  const std::regex row(R"(^ZORNA_HLL_FUNCTION\((\w+), \w+\)\s+// (\w+) (\w+)\((.*)\)$)");
  std::vector<Declaration> rows;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    Declaration d{m[1], m[2], {}, std::string(m[2]) + " (" + std::string(m[4]) + ")"};
    EXPECT_EQ(m[1], m[3]) << line;
    std::stringstream params(m[4]);
    for (std::string p; std::getline(params, p, ',');) {
      p = p.substr(p.find_first_not_of(' '));
      d.params.push_back(p.substr(0, p.rfind(' ')));  // the type words without the name
    }
    rows.push_back(std::move(d));
  }
  return rows;
}

inline uintptr_t W(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}
inline uintptr_t F(float value) {
  return static_cast<uintptr_t>(std::bit_cast<uint32_t>(value));
}
template <class T>
uintptr_t P(T* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}
inline float AsFloat(uintptr_t word) {
  return std::bit_cast<float>(static_cast<uint32_t>(word));
}

// The function of `name` through the dispatcher; the result word (kUntouched when the
// function stored none).
inline constexpr uintptr_t kUntouched = 0xDEADBEEF;
inline uintptr_t Call(const std::string& name, std::vector<uintptr_t> words = {}) {
  const int32_t number = harroengine::ResolveHarroEngineFunction(name);
  EXPECT_GE(number, 0) << name;
  trov3vm::HLLArgumentBlock args;
  for (size_t i = 0; i < words.size(); ++i) args.words[i] = words[i];
  uintptr_t result = kUntouched;
  EXPECT_TRUE(
      harroengine::DispatchHarroEngineFunction(static_cast<uint32_t>(number), &args, &result))
      << name;
  return result;
}

// An array that must not be touched.
class UntouchedArray final : public IVMArray {
 public:
  int32_t GetType() override { return Touch(), 10; }
  const char* GetStructName() override { return Touch(), nullptr; }
  int32_t GetNumof() override { return Touch(), 0; }
  int32_t GetRank() override { return Touch(), -1; }
  void* GetAt(int32_t) override { return Touch(), nullptr; }
  bool SetAt(int32_t, const void*) override { return Touch(), false; }
  bool Alloc(const int32_t*, int32_t) override { return Touch(), false; }
  bool Realloc(const int32_t*, int32_t) override { return Touch(), false; }
  bool Free() override { return Touch(), false; }
  int touches = 0;

 private:
  void Touch() { ++touches; }
};

// What a bad plug-in index or instance number gets: the result by kind unless named
// here, and every reference left as it was unless named here.
inline const std::map<std::string, uintptr_t> kFailureResults = {
    {"CreateInstance", W(-1)},
    {"GetInstanceTarget", W(-1)},
    {"GetInstanceBoneIndex", W(-1)},
    {"GetBoneCollisionShapeType", W(-1)},
    {"GetBoneCollisionShapeLinkedBoneIndex", W(-1)},
    {"GetInstanceMeshMaterialIndex", W(-1)},
    {"GetInstanceMeshMaterialID", W(-1)},
    {"GetRenderMode", W(-1)},
    {"GetShadowMode", W(-1)},
    {"GetBumpMode", W(-1)},
    {"GetTextureFilterMode", W(-1)},
    {"GetBackCGNum", W(-1)},
    {"GetInstanceScaleX", F(1.0f)},
    {"GetInstanceScaleY", F(1.0f)},
    {"GetInstanceScaleZ", F(1.0f)},
    {"BuildModel", 1},
    {"SetInstanceDrawBackShadow", 1},
    {"GetGlobalAmbient", 1},
};
inline const std::map<std::string, float> kWrittenFloats = {{"GetGlobalAmbient", 0.0f},
                                                            {"GetFogColor", 1.0f}};
inline const std::set<std::string> kEmptiedTexts = {"GetInstanceInfoText",
                                                    "GetInstanceMaterialInfoText"};
// The failure answer's result word (kUntouched for a function without a result).
inline uintptr_t FailureResult(const Declaration& d) {
  if (d.result == "void") return kUntouched;
  const auto known = kFailureResults.find(d.name);
  return known != kFailureResults.end() ? known->second : 0u;
}

// Calls the function with `leading` as its first int words and the rest filled (ints
// and bools 1, floats 1.0, strings "keep", references a sentinel), then expects the
// result word and that only the references a failure writes were written.
inline void ExpectFailureAnswer(const Declaration& d, const std::vector<int32_t>& leading,
                                uintptr_t expected) {
  constexpr int32_t kSentinel = 0x5A5A5A5A;
  std::vector<int32_t> slots(d.params.size(), kSentinel);
  std::vector<common::CStringWrapper> texts(d.params.size(), common::CStringWrapper("keep"));
  UntouchedArray array;
  std::vector<uintptr_t> words;
  for (size_t i = 0; i < d.params.size(); ++i) {
    const std::string& type = d.params[i];
    if (i < leading.size())
      words.push_back(W(leading[i]));
    else if (type == "int" || type == "bool")
      words.push_back(W(1));
    else if (type == "float")
      words.push_back(F(1.0f));
    else if (type == "string" || type == "ref string")
      words.push_back(P(static_cast<IString*>(&texts[i])));
    else if (type == "ref int" || type == "ref float")
      words.push_back(P(&slots[i]));
    else if (type.rfind("ref array@", 0) == 0)
      words.push_back(P(static_cast<IVMArray*>(&array)));
    else
      ADD_FAILURE() << "unknown type " << type;
  }
  EXPECT_EQ(Call(d.name, words), expected);
  const auto written = kWrittenFloats.find(d.name);
  for (size_t i = leading.size(); i < d.params.size(); ++i) {
    const std::string& type = d.params[i];
    if (type == "ref int" || type == "ref float") {
      if (written != kWrittenFloats.end()) {
        EXPECT_EQ(std::bit_cast<float>(slots[i]), written->second) << "word " << i;
      } else {
        EXPECT_EQ(slots[i], kSentinel) << "word " << i;
      }
    }
    if (type == "string") {
      EXPECT_EQ(texts[i].Text(), "keep");
    }
    if (type == "ref string") {
      EXPECT_EQ(texts[i].Text(), kEmptiedTexts.count(d.name) != 0 ? "" : "keep");
    }
  }
  EXPECT_EQ(array.touches, 0);
}

// A game folder whose code image only ends, started in-process with the shell's
// components; the shell's CApp lives as long as the world.
class ScriptWorld : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    saved_ = std::filesystem::current_path();
    game_.Write("ZornaStart.ini", "GameName = \"Harro\"\r\nCodeName = \"code.tvb\"\r\n");
    std::vector<uint8_t> image;
    std::string errors;
    ASSERT_TRUE(tools::AssembleFile(".main main\n.func main void\n    RETURN\n",
                                    tools::AssembleOptions{}, image, errors))
        << errors;
    game_.Write("code.tvb", std::string(image.begin(), image.end()));
    std::filesystem::current_path(game_.path());
    system_ = std::make_unique<trov0::CMainSystem>();
    ASSERT_TRUE(system_->Init(nullptr, game_.path().string(), ""));
    ASSERT_NE(harroengine::GetApp(), nullptr);
  }
  void TearDown() override {
    if (system_ != nullptr) system_->Shutdown();
    system_.reset();
    std::filesystem::current_path(saved_);
    GameFolderTest::TearDown();
  }

  // A new plug-in's index.
  int32_t NewPlugin() {
    const int32_t plugin = static_cast<int32_t>(Call("CreatePlugin"));
    EXPECT_GE(plugin, 0);
    return plugin;
  }

  std::unique_ptr<trov0::CMainSystem> system_;
  std::filesystem::path saved_;
};

// A world whose plug-in p_ loads at once from the 3D archive the test writes, and
// whose instance functions are called on it.
class InstanceWorld : public ScriptWorld {
 protected:
  void WriteArchiveOf(const std::vector<tools::EqxWriterEntry>& entries) {
    const std::vector<uint8_t> archive = tools::WriteEQX(entries);
    game_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
  }

  // A plug-in that loads at once.
  int32_t NewView() {
    const int32_t plugin = NewPlugin();
    EXPECT_EQ(Call("SetThreadLoadingMode", {W(plugin), W(0)}), 1u);
    return plugin;
  }

  int32_t NewInstance(int32_t type = 0, const std::string& name = "") {
    const auto i = static_cast<int32_t>(Call("CreateInstance", {W(p_)}));
    EXPECT_GE(i, 0);
    EXPECT_EQ(Call("SetInstanceType", {W(p_), W(i), W(type)}), 1u);
    if (!name.empty()) {
      EXPECT_EQ(Call("LoadInstance", {W(p_), W(i), S(name)}), 1u) << name;
    }
    return i;
  }

  harroengine::CInstance* Instance(int32_t i) { return harroengine::script::InstanceOf(p_, i); }
  bool Frame() { return harroengine::GetApp()->GetEngine(p_)->BuildModel(); }

  // A string argument that lives as long as the test.
  uintptr_t S(const std::string& text) {
    strings_.emplace_back(text.c_str());
    return P(static_cast<IString*>(&strings_.back()));
  }
  std::string Text(uintptr_t word) {
    return reinterpret_cast<common::CStringWrapper*>(word)->Text();
  }

  int32_t p_ = -1;
  std::deque<common::CStringWrapper> strings_;
};

// Three float variables, and the words that name them after `before`.
struct Vec3Out {
  float v[3] = {-7.0f, -7.0f, -7.0f};
  std::vector<uintptr_t> After(std::vector<uintptr_t> before) {
    for (float& f : v) before.push_back(P(&f));
    return before;
  }
};

// Words of a call: the plug-in and instance first, then `rest`.
inline std::vector<uintptr_t> On(int32_t p, int32_t i, std::vector<uintptr_t> rest = {}) {
  rest.insert(rest.begin(), {W(p), W(i)});
  return rest;
}

// A call's words after the plug-in and instance, and its result word.
struct Answer {
  const char* name;
  std::vector<uintptr_t> rest;
  uintptr_t expected;
};
inline void ExpectAnswers(int32_t p, int32_t i, const std::vector<Answer>& answers) {
  for (const Answer& a : answers)
    EXPECT_EQ(Call(a.name, On(p, i, a.rest)), a.expected)
        << a.name << (a.rest.empty() ? "" : " " + std::to_string(a.rest[0]));
}

inline void ExpectNear3(const Vec3Out& out, float x, float y, float z) {
  EXPECT_NEAR(out.v[0], x, 1e-4f);
  EXPECT_NEAR(out.v[1], y, 1e-4f);
  EXPECT_NEAR(out.v[2], z, 1e-4f);
}

}  // namespace harrotest
