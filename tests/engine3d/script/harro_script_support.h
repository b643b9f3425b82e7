// What the "HarroEngine" library tests share: the script declarations the list
// carries in its comments, argument words, and a game started in-process as
// zornarun --headless starts it, so the shell's one CApp holds real plug-ins.
#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_system.h"
#include "engine3d/core/app.h"
#include "engine3d/script/harro_engine_library.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"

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

}  // namespace harrotest
