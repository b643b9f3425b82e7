// The GUI's bridge to the parts engine, the sprite engine's text and CG services and
// the IME: each function's recorded step or content, its refusals, and text measuring.
#include "gui/base/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/window_interfaces.h"
#include "libs/builtin_libraries.h"
#include "libs/input_string_library.h"
#include "parts/base/sprite_handle.h"
#include "parts/contents/cg_sprite.h"
#include "parts/contents/text_sprite.h"
#include "parts/message_texts.h"
#include "sprite/sprite_manager.h"
#include "tests/gui/gui_look_test_support.h"
#include "tests/gui/gui_text_input_support.h"

namespace guilooktest {
namespace gui_bridge_test {
namespace {

using namespace guiengine;
using Lines = std::vector<std::string>;
using partsengine::TextFont;

// No test makes this part explicitly: the bridge makes it on first use.
constexpr int32_t kPart = 5;

// Every bridge function that answers whether it could act, on a part and a state
// (the functions of state 1 ignore the state).
struct Call {
  const char* name;
  std::function<bool(int32_t part, int32_t state)> run;
  // True when run passes its state on; only these calls are tried with a state that does not
  // exist.
  bool takesState;
};

// Wraps each bridge function in one common signature with harmless arguments, so that a test can
// vary just the part and the state. The functions disagree on argument order: some take the state
// before the part.
std::vector<Call> Calls() {
  // Captured by value below, because the returned callables outlive this local.
  const TextFont font;
  return {
      {"SetPartStateCG", [](int32_t p, int32_t s) { return GUIBridge::SetPartStateCG(p, "a", s); },
       true},
      {"SetPartCGArea", [](int32_t p, int32_t) { return GUIBridge::SetPartCGArea(p, 1, 1); },
       false},
      {"SetPartText", [](int32_t p, int32_t) { return GUIBridge::SetPartText(p, "t"); }, false},
      {"ClearPartHighlight", [](int32_t p, int32_t) { return GUIBridge::ClearPartHighlight(p); },
       false},
      {"ClearPartProcess", [](int32_t p, int32_t s) { return GUIBridge::ClearPartProcess(p, s); },
       true},
      {"AddPartCreate", [](int32_t p, int32_t) { return GUIBridge::AddPartCreate(p, 4, 4); },
       false},
      {"AddPartCreateCG",
       [](int32_t p, int32_t s) { return GUIBridge::AddPartCreateCG(p, "a", s); }, true},
      {"AddPartFillWhite", [](int32_t p, int32_t) { return GUIBridge::AddPartFillWhite(p, 4, 4); },
       false},
      {"AddPartDrawText",
       [font](int32_t p, int32_t s) { return GUIBridge::AddPartDrawText(p, 0, 0, "t", s, font); },
       true},
      {"AddPartCopyText",
       [font](int32_t p, int32_t) { return GUIBridge::AddPartCopyText(p, "t", font); }, false},
      {"AddPartGradation",
       [](int32_t p, int32_t s) {
         // State first, then part: swapping the two still compiles, as both are int32_t.
         return GUIBridge::AddPartGradation(s, p, 4, 4, 1, 2, 3, 4, 5, 6);
       },
       true},
      {"AddPartClearAlpha",
       [](int32_t p, int32_t) { return GUIBridge::AddPartClearAlpha(p, 4, 4); }, false},
      {"AddPartFill", [](int32_t p, int32_t) { return GUIBridge::AddPartFill(p, 4, 4, 1, 2, 3); },
       false},
      {"AddPartFillRect",
       [](int32_t p, int32_t) { return GUIBridge::AddPartFillRect(p, 0, 0, 4, 4, 1, 2, 3); },
       false},
      {"AddPartRect",
       [](int32_t p, int32_t s) { return GUIBridge::AddPartRect(s, p, 0, 0, 4, 4, 1, 2, 3); },
       true},
      {"AddPartCopyCG",
       [](int32_t p, int32_t) { return GUIBridge::AddPartCopyCG(p, "a", 4, 4, 5, 7); }, false},
      {"AddPartDrawCutCG",
       [](int32_t p, int32_t) {
         return GUIBridge::AddPartDrawCutCG(p, "a", 0, 0, 4, 4, 0, 0, 5, 7);
       },
       false},
      {"AddPartLine",
       [](int32_t p, int32_t s) { return GUIBridge::AddPartLine(s, p, 0, 0, 3, 3, 1, 2, 3); },
       true},
      {"BuildPart", [](int32_t p, int32_t s) { return GUIBridge::BuildPart(s, p); }, true},
  };
}

using BridgeTest = LookTest;

// Goes through three kinds of refusal: a part number below zero, a state outside 0 to 3, and no
// parts engine at all.
TEST_F(BridgeTest, EveryFunctionRefusesAMissingPartOrContent) {
  const std::string invalid = common::FormatString(messages::parts::kInvalidPartsNumber, -3);
  for (const Call& call : Calls()) {
    EXPECT_FALSE(call.run(-3, 1)) << call.name;
    // Exactly one line is expected on every pass, so reading the errors must also empty the list;
    // otherwise the second call would already see two.
    EXPECT_EQ(ErrorTexts(), Lines{invalid}) << call.name;
    if (call.takesState) {
      // A state no part has: the part is made, nothing in it changes.
      EXPECT_FALSE(call.run(kPart, 4)) << call.name;
      for (int32_t state = 0; state <= 3; ++state) {
        // A fresh state holds a CG content with nothing in it. All four states are looked at, so a
        // call that wrongly fell back to a valid state would show up here.
        EXPECT_EQ(Part(kPart).GetContent(state)->GetType(), partsengine::kContentCG) << call.name;
        EXPECT_FALSE(Part(kPart).GetContent(state)->HasContent()) << call.name;
      }
    }
  }
  // A bad state is answered with null alone; the checks after it show that neither an error nor a
  // log line is left behind.
  EXPECT_EQ(GUIBridge::GetConstructionSprite(kPart, -1), nullptr);
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_TRUE(Log().empty());

  // Without a parts engine nothing can be had.
  partsengine::DestroyPartsEngine();
  for (const Call& call : Calls()) EXPECT_FALSE(call.run(kPart, 1)) << call.name;
  EXPECT_EQ(GUIBridge::GetConstructionSprite(kPart, 1), nullptr);
  // The engine is made and initialised again, so the test ends with one in place, as it began.
  ASSERT_TRUE(partsengine::CreatePartsEngine());
  ASSERT_TRUE(Engine().Init());
}

// Each row makes one call and compares the step it records, written as text, with the expected
// line. The text includes the values that the bridge fills in by itself, such as the zero offsets
// or an alpha of 255.
TEST_F(BridgeTest, StepsAreRecordedWithTheValuesTheGUINeverVaries) {
  // The colour 300, -5, 128 lies partly out of range on purpose: it is expected back as 255, 0,
  // 128.
  TextFont font = partsengine::MakeTextFont(1, 12, 300, -5, 128, 1.5f, 2.5f, 1, 2, 3);
  font.color[3] = 7;  // alphas never travel: the parts engine draws with 255
  font.edgeColor[3] = 9;
  const std::string fontLine = "font 1 12 255,0,128,255 1.5 2.5 1,2,3,255";
  struct Case {
    const char* name;
    std::function<bool()> run;
    // Where the step must land: the state passed to the call, or 1 for functions that take none.
    int32_t state;
    std::string step;
  };
  const Case cases[] = {
      {"AddPartFillWhite", [] { return GUIBridge::AddPartFillWhite(kPart, 30, 20); }, 1,
       "FillAlphaColor 0 0 30 20 255,255,255,255"},
      {"AddPartDrawText", [&] { return GUIBridge::AddPartDrawText(kPart, 3, 4, "x", 3, font); }, 3,
       "DrawText 3 4 'x' 0 0 " + fontLine},
      {"AddPartCopyText", [&] { return GUIBridge::AddPartCopyText(kPart, "y", font); }, 1,
       "CopyText 0 0 'y' 0 0 " + fontLine},
      {"AddPartGradation",
       [] { return GUIBridge::AddPartGradation(2, kPart, 30, 20, 1, 2, 3, 4, 5, 6); }, 2,
       "Gradation 0 0 30 20 1,2,3>4,5,6"},
      {"AddPartClearAlpha", [] { return GUIBridge::AddPartClearAlpha(kPart, 30, 20); }, 1,
       "FillAMap 0 0 30 20 0"},
      {"AddPartFill", [] { return GUIBridge::AddPartFill(kPart, 30, 20, 7, 8, 9); }, 1,
       "FillWithAlpha 0 0 30 20 7,8,9,255"},
      {"AddPartFillRect", [] { return GUIBridge::AddPartFillRect(kPart, 1, 2, 3, 4, 7, 8, 9); }, 1,
       "Fill 1 2 3 4 7,8,9"},
      {"AddPartRect", [] { return GUIBridge::AddPartRect(3, kPart, 1, 2, 3, 4, 7, 8, 9); }, 3,
       "Rect 1 2 3 4 7,8,9"},
      {"AddPartCopyCG", [] { return GUIBridge::AddPartCopyCG(kPart, "a", 30, 20, 5, 7); }, 1,
       "CopyCutCG a 0 0 30 20 0 0 5 7 1"},
      {"AddPartDrawCutCG",
       [] { return GUIBridge::AddPartDrawCutCG(kPart, "a", 1, 2, 3, 4, 5, 6, 7, 8); }, 1,
       "DrawCutCG a 1 2 3 4 5 6 7 8 1"},
      {"AddPartLine", [] { return GUIBridge::AddPartLine(2, kPart, 1, 2, 3, 4, 7, 8, 9); }, 2,
       "Line 1 2 3 4 7,8,9,255"},
  };
  // State 1 starts as a text, so the first step recorded there must also turn it into a content
  // that is built from steps.
  ASSERT_TRUE(GUIBridge::SetPartText(kPart, "replaced by the steps"));
  for (const Case& c : cases) {
    // Rows share the states, and their steps pile up. The count before the call proves that
    // exactly one step was added, and the last entry is then the new one.
    const size_t before = Steps(kPart, c.state).size();
    ASSERT_TRUE(c.run()) << c.name;
    const Lines steps = Steps(kPart, c.state);
    ASSERT_EQ(steps.size(), before + 1) << c.name;
    EXPECT_EQ(steps.back(), c.step) << c.name;
  }
  // A creating step leaves itself alone.
  EXPECT_TRUE(GUIBridge::AddPartCreate(kPart, 30, 20));
  // Create drops what was recorded before it: the seven steps that the rows left in state 1 are
  // gone.
  EXPECT_EQ(Steps(kPart), Lines{"Create 30 20"});
  EXPECT_TRUE(GUIBridge::AddPartCreateCG(kPart, "b", 2));
  EXPECT_EQ(Steps(kPart, 2), Lines{"CreateCG b"});
  EXPECT_TRUE(GUIBridge::ClearPartProcess(kPart, 3));
  EXPECT_EQ(Steps(kPart, 3), Lines{});
  // Clearing state 3 must not touch state 2, which still has its single CreateCG.
  EXPECT_EQ(Steps(kPart, 2).size(), 1u);
  EXPECT_TRUE(ErrorTexts().empty());
}

// Recording and building are separate: the Add functions only note a step, and BuildPart replays
// the notes and reports whether that worked.
TEST_F(BridgeTest, BuildingAnswersTheReplay) {
  ASSERT_TRUE(GUIBridge::AddPartCreate(kPart, 4, 3));
  ASSERT_TRUE(GUIBridge::AddPartFill(kPart, 4, 3, 10, 20, 30));
  ASSERT_TRUE(GUIBridge::BuildPart(1, kPart));
  // Pixel (3, 2) is the last one of the 4 x 3 surface, so it also shows that the fill reached the
  // far corner.
  const uint8_t* pixel =
      partsengine::SpriteEngineBridge::GetSpriteSurface(Construction(kPart)->GetSpriteNumber())
          ->GetPixelAddress(3, 2);
  // Bytes lie in memory as blue, green, red, alpha, so the colour 10, 20, 30 reads back as 30, 20,
  // 10, followed by the alpha of the fill.
  EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}),
            (std::vector<int>{30, 20, 10, 255}));
  EXPECT_TRUE(GUIBridge::BuildPart(2, kPart));  // nothing recorded: nothing to fail
  // Recording a CG that does not exist succeeds, since the name is not looked up yet; the failure
  // appears at the build and is logged with the name.
  ASSERT_TRUE(GUIBridge::AddPartCreateCG(kPart, "missing", 3));
  EXPECT_FALSE(GUIBridge::BuildPart(3, kPart));
  EXPECT_EQ(Log(), Lines{common::FormatString(messages::parts::kStepCreateCGFailed, "missing")});
}

// Takes one part through its content types. State 2 keeps a CG, while state 1 goes from a CG area
// to a text, so its content is fetched again after the change.
TEST_F(BridgeTest, CGAndTextContentsOfAPart) {
  EXPECT_TRUE(GUIBridge::SetPartStateCG(kPart, "a", 2));
  auto* cg = static_cast<partsengine::CCGSprite*>(Part(kPart).GetContent(2));
  ASSERT_EQ(cg->GetType(), partsengine::kContentCG);
  EXPECT_EQ(cg->CGName(), "a");
  // A failed load leaves the previous CG in place instead of emptying the state.
  EXPECT_FALSE(GUIBridge::SetPartStateCG(kPart, "missing", 2));
  EXPECT_EQ(cg->CGName(), "a");

  EXPECT_TRUE(GUIBridge::SetPartCGArea(kPart, 3, 4));
  // The function takes no state: the area belongs to state 1.
  auto* area = static_cast<partsengine::CCGSprite*>(Part(kPart).GetContent(1));
  EXPECT_EQ(area->Area(), (partsengine::SurfaceArea{0, 0, 3, 4}));
  // A negative width or height is answered with true, yet the area keeps its earlier 3 x 4.
  for (const auto& [w, h] : {std::pair{-1, 4}, std::pair{3, -1}}) {
    EXPECT_TRUE(GUIBridge::SetPartCGArea(kPart, w, h));
    EXPECT_EQ(area->Area(), (partsengine::SurfaceArea{0, 0, 3, 4}));
  }

  EXPECT_TRUE(GUIBridge::SetPartText(kPart, "hi"));
  EXPECT_TRUE(GUIBridge::SetPartText(kPart, "there"));
  auto* text = static_cast<partsengine::CTextSprite*>(Part(kPart).GetContent(1));
  ASSERT_EQ(text->GetType(), partsengine::kContentText);
  // The second text replaces the first and is not appended to it, so a single run remains.
  ASSERT_EQ(text->Runs().size(), 1u);
  EXPECT_EQ(text->Runs()[0].text, "there");
  text->SetHighlight(0, 2, 1, 2, 3);
  // The flag is cleared after the highlight is set, so that a set flag below can come only from
  // ClearPartHighlight.
  text->ClearChanged();
  EXPECT_TRUE(GUIBridge::ClearPartHighlight(kPart));
  EXPECT_TRUE(text->Highlights().empty());
  EXPECT_TRUE(text->IsChanged());
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(BridgeTest, CGMetrics) {
  struct Case {
    const char* name;
    bool exists;
    int32_t width, height;
  };
  const Case cases[] = {
      {"a", true, 5, 7}, {"b", true, 4, 4}, {"", false, 0, 0}, {"missing", false, 0, 0}};
  for (const Case& c : cases) {
    // Unknown and empty names measure 0 x 0, so a caller who must tell a missing CG from an empty
    // size has to ask CGExists.
    EXPECT_EQ(GUIBridge::CGExists(c.name), c.exists) << c.name;
    EXPECT_EQ(GUIBridge::GetCGWidth(c.name), c.width) << c.name;
    EXPECT_EQ(GUIBridge::GetCGHeight(c.name), c.height) << c.name;
  }
}

// Measures single characters first and uses their widths to predict whole texts, so no pixel width
// is hard-coded and the test does not depend on the installed font.
TEST_F(BridgeTest, TextIsMeasuredByLinesAndCharactersInItsOwnFont) {
  // A reference to the sprite manager's live style: assigning to it changes what later measuring
  // and drawing use.
  fenno::TextStyle& style = fenno::GetSpriteEngine()->Manager()->Style();
  const TextFont font = partsengine::MakeTextFont(0, 15, 0, 0, 0, 0, 0, 0, 0, 0);
  // GetTextWidth takes no font and measures in the current style, so the style must be applied
  // before the single widths are read.
  partsengine::ApplyTextStyle(font);
  const auto width = [](const std::string& c) { return GUIBridge::GetTextWidth(c); };
  const int32_t a = width("A"), b = width("B"), w = width("W"), kana = width("\x82\xA0");
  ASSERT_GT(a, 0);
  ASSERT_GT(kana, 0);
  EXPECT_EQ(width(""), 0);

  // Someone else's style, which measuring must leave in place.
  fenno::TextStyle other;
  // Differs from the measured font in type, size and weights, so measuring with the wrong style
  // would give other widths.
  other.type = 1;
  other.size = 40;
  other.color[0] = 9;
  other.boldWeight = 0.5f;
  other.edgeWeight = 2;
  other.edgeColor[2] = 7;
  struct Case {
    std::string text;
    GUITextSize size;
  };
  // Size 15: lines of 16 pixels.
  const Case cases[] = {
      {"", {0, 16}},
      {"AB", {a + b, 16}},
      {"AB\nW", {std::max(a + b, w), 32}},
      {"W\nAB\n", {std::max(a + b, w), 48}},
      {"\x82\xA0"
       "A",
       {kana + a, 16}},  // a two-byte character is one character
      {"\n\n", {0, 48}},
  };
  for (const Case& c : cases) {
    style = other;
    // The height is the number of newlines plus one, times 16: "W\nAB\n" has two newlines and so
    // three lines, 48 pixels. The width is that of the widest line, not the sum.
    EXPECT_EQ(MeasureGUIText(c.text, font), c.size) << c.text;
    EXPECT_EQ(std::memcmp(&style, &other, sizeof other), 0) << c.text;
  }
  // Centred: halves truncated toward zero, negative for a text larger than the box.
  EXPECT_EQ(GetCenteredTextOffset("", font, 100, 11), (GUITextOffset{50, -2}));
  EXPECT_EQ(GetCenteredTextOffset("AB", font, 0, 16), (GUITextOffset{-(a + b) / 2, 0}));
}

// The text-input object of the main system; nothing else is asked for.
class FakeInput final : public IInputString {
 public:
  void SetFont(int32_t size, const char* face, int32_t weight) override {
    // Calls are kept in order as text, so the test can compare both their arguments and their
    // sequence.
    calls.push_back(common::FormatString("SetFont %d %s %d", size, face, weight));
  }
  void SetPosition(int32_t, int32_t) override { calls.emplace_back("SetPosition"); }
  void Begin() override { calls.emplace_back("Begin"); }
  void End() override { calls.emplace_back("End"); }
  void OpenIME() override {}
  void CloseIME() override {}
  // The pointer stays valid only until result is changed or the fake is destroyed.
  const char* GetResult() override { return result.c_str(); }
  void ClearResult() override {}
  bool IsComposing() const override { return false; }
  bool GetCandidateList() override { return false; }
  Lines calls;
  std::string result;
};

// Covers the stages in turn: no library, a library without a host, a bound host, and the library
// gone again.
TEST_F(BridgeTest, TheIMEThroughTheInputStringLibrary) {
  guitextinput::TextInputHost<FakeInput> host;
  host.input.result = "\x82\xA0z";
  // What the bridge answers while it has no input object: false from the actions and an empty
  // text, with no crash.
  const auto expectUnbound = [] {
    EXPECT_FALSE(GUIBridge::SetIMEFont(20, "face"));
    EXPECT_FALSE(GUIBridge::BeginIME());
    EXPECT_EQ(GUIBridge::GetIMEResultText(), "");
  };
  libs::DestroyInputString();
  expectUnbound();
  ASSERT_TRUE(libs::CreateInputString(&guitextinput::FindHost));  // no main system yet
  expectUnbound();
  // The library is not created again after this, so it must look the host up later than at its
  // creation.
  guitextinput::g_host = &host;
  EXPECT_TRUE(GUIBridge::SetIMEFont(20, "face"));
  EXPECT_TRUE(GUIBridge::BeginIME());
  EXPECT_EQ(GUIBridge::GetIMEResultText(), "\x82\xA0z");
  // The bridge supplies the weight 0 itself. The exact list also shows that it called neither
  // SetPosition nor End.
  EXPECT_EQ(host.input.calls, (Lines{"SetFont 20 face 0", "Begin"}));
  libs::DestroyInputString();
  // The host is a local of this test, so the global pointer must be cleared before it goes out of
  // scope.
  guitextinput::g_host = nullptr;
  expectUnbound();
}

}  // namespace
}  // namespace gui_bridge_test
}  // namespace guilooktest
