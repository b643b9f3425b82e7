// The boxes a game meets for its 3D data in nested folders, through the "HarroEngine"
// functions of a game started in-process: each names its file as the player's system
// writes paths ("/"), whatever separator the script or the model used.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "platform/sjis.h"
#include "tests/engine3d/script/harro_arm_fixture.h"
#include "tests/engine3d/script/harro_script_support.h"
#include "tests/support/waiting.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/image_writers.h"

namespace harrotest {
namespace harro_shown_paths_test {
namespace {

namespace msg = messages::engine3d;
using common::FormatString;

// A "\" standing as a character of its own, not as the second byte of a two-byte one.
bool HasBackslash(std::string_view text) {
  for (size_t at = 0; at < text.size(); at += platform::sjis::CharLength(text, at))
    if (text[at] == '\\') return true;
  return false;
}

std::vector<uint8_t> Bmp(int32_t width, int32_t height) {
  const tools::ImagePixels image{
      width, height, std::vector<uint8_t>(static_cast<size_t>(width * height) * 4, 0x80)};
  return tools::WriteBMP(image);
}

// A box whose one material takes its base texture from `texture`, beside the model.
std::vector<uint8_t> TexturedBox(const std::string& texture) {
  tools::PolWriterModel model = polydatatest::BoxModel();
  model.materials = {tools::PolWriterMaterial{"skin", {{texture, 1}}, 0, {}}};
  return tools::WritePOL(model);
}

class HarroShownPathsTest : public InstanceWorld {
 protected:
  void SetUp() override {
    InstanceWorld::SetUp();
    std::vector<uint8_t> archive = tools::WriteEQX({
        {"chara\\bare\\bare.pol", TexturedBox("tex\\sub\\a.bmp")},
        {"chara\\odd\\odd.pol", TexturedBox("tex\\sub\\odd.bmp")},
        {"chara\\odd\\tex\\sub\\odd.bmp", Bmp(3, 3)},
        {"chara\\lost\\lost.pol", TexturedBox("tex\\sub\\a.bmp")},
    });
    ASSERT_FALSE(archive.empty());
    archive.pop_back();  // the last entry's data ends early: listed, never read
    game_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
    p_ = NewView();
  }

  // A load of `name` into a new instance of `type`.
  std::function<void()> Load(int32_t type, const char* name) {
    return [this, type, name] {
      const int32_t i = NewInstance(type);
      Call("LoadInstance", On(p_, i, {S(name)}));
    };
  }

  // Workers end on their own; each model build takes what has ended, and the build
  // that takes a failed load fails with it.
  void Settle() {
    for (const auto until = std::chrono::steady_clock::now() + testsupport::kEventLimit;
         Call("IsLoading", {W(p_)}) != 0u && std::chrono::steady_clock::now() < until;) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Call("IsLoading", {W(p_)}), 0u);
  }
};

TEST_F(HarroShownPathsTest, EveryBoxNamesItsNestedFileWithSlashes) {
  // A view's box names it first.
  const auto Named = [this](const std::string& story) {
    return FormatString(msg::kViewsOfPlugins, std::to_string(p_).c_str()) + "\n" + story;
  };
  const struct {
    const char* what;
    bool threads;
    std::function<void()> act;
    std::vector<std::string> boxes;
  } kCases[] = {
      {"a missing model",
       false,
       Load(1, "chara\\gone"),
       {FormatString(msg::kPolyDataImmediateLoadFailed, "chara/gone")}},
      {"a missing model on a worker",
       true,
       Load(2, "chara\\gone"),
       {Named(FormatString(msg::kPolyDataReadFailed, "chara/gone") + "\n" + msg::kModelBuildFailed +
              "\n")}},
      {"a model's missing texture",
       false,
       Load(1, "chara\\bare"),
       {FormatString(msg::kTextureLoadFailed, "chara/bare/tex/sub/a.bmp"),
        FormatString(msg::kPolyDataImmediateLoadFailed, "chara/bare")}},
      {"a model's texture of an odd size",
       false,
       Load(1, "chara\\odd"),
       {FormatString(msg::kTextureNotPowerOfTwo, "chara/odd/tex/sub/odd.bmp")}},
      {"a model the archive lists but cannot give",
       false,
       Load(1, "chara\\lost"),
       {FormatString(msg::kEqxReadFailed, "chara/lost/lost.pol"),
        FormatString(msg::kPolyDataImmediateLoadFailed, "chara/lost")}},
      {"a missing light parameter file",
       false,
       Load(4, "light\\sub\\a.litp"),
       {FormatString(msg::kLightParamImmediateLoadFailed, "light/sub/a.litp")}},
      {"a missing light parameter file on a worker",
       true,
       Load(4, "light\\sub\\a.litp"),
       {Named(FormatString(msg::kLightParamReadFailed, "light/sub/a.litp") + "\n" +
              msg::kModelBuildFailed + "\n")}},
      {"a motion before its model",
       false,
       [this] {
         const int32_t i = NewInstance(2);
         Call("LoadInstanceMotion", On(p_, i, {S("motion\\sub\\walk")}));
       },
       {FormatString(msg::kMotionWithoutObject, "motion/sub/walk")}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Call("SetThreadLoadingMode", {W(p_), W(c.threads ? 1 : 0)});
    TakeMessages();
    c.act();
    if (c.threads) Settle();
    const std::vector<std::string> boxes = TakeMessages();
    EXPECT_EQ(boxes, c.boxes);
    for (const std::string& box : boxes) EXPECT_FALSE(HasBackslash(box)) << box;
  }
}

}  // namespace
}  // namespace harro_shown_paths_test
}  // namespace harrotest
