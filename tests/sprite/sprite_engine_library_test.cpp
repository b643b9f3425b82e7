// The "FennoSpriteEngine" script library, called through CALLHLL from programs
// assembled at test time, on the real VM with a sprite engine started on a headless
// main surface and a CG archive written into the game folder.
#include "sprite/sprite_engine_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error_dialog.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/cg_manager.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_record.h"
#include "tests/graphics/surface_support.h"
#include "tests/sprite/sprite_engines.h"
#include "tests/sprite/sprite_test_support.h"
#include "tests/vm/host_services.h"
#include "tests/vm/instruction_fixture.h"
#include "tests/vm/named_library_binder.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/program/script_program.h"

namespace {

using Texts = std::vector<std::string>;
using usernotice::CVMErrorDialog;

// ORDER: the dispatcher numbers.
const char* const kNames[] = {
    "Init",
    "Update",
    "SP_GetUnuseNum",
    "SP_SetCG",
    "SP_SetCutCG",
    "SP_SetCGFromFile",
    "SP_SaveCG",
    "SP_Create",
    "SP_CreatePixelOnly",
    "SP_CreateCustom",
    "SP_Delete",
    "SP_DeleteAll",
    "SP_SetPos",
    "SP_SetX",
    "SP_SetY",
    "SP_SetZ",
    "SP_SetBlendRate",
    "SP_SetMultipleColor",
    "SP_SetAddColor",
    "SP_SetShow",
    "SP_SetDrawMethod",
    "SP_SetSurfaceArea",
    "SP_GetSurfaceArea",
    "SP_SetSpriteTransformMode",
    "SP_SetSpriteTransformPos",
    "Sprite_SetTextureFilerType",
    "Sprite_GetTextureFilterType",
    "SP_IsUsing",
    "SP_ExistAlpha",
    "SP_GetPosX",
    "SP_GetPosY",
    "SP_GetWidth",
    "SP_GetHeight",
    "SP_GetZ",
    "SP_GetBlendRate",
    "SP_GetShow",
    "SP_GetDrawMethod",
    "SP_RenderView",
    "SP_IsPtIn",
    "SP_IsPtInRect",
    "SP_SetTextSprite",
    "SP_SetTextSpriteType",
    "SP_SetTextSpriteSize",
    "SP_SetTextSpriteColor",
    "SP_SetTextSpriteBoldWeight",
    "SP_SetTextSpriteEdgeWeight",
    "SP_SetTextSpriteEdgeColor",
    "SP_GetFontDescent",
    "SP_GetFontWidth",
    "SP_SetDashTextSprite",
    "SP_SetAlphaClipperSpriteNumber",
    "SP_GetAlphaClipperSpriteNumber",
    "FPS_Get",
    "CG_IsExist",
    "CG_GetMetrics",
    "CG_GetFormat",
    "SP_GetAMapValue",
    "SP_GetPixelValue",
    "SP_SetBrightness",
    "SP_GetBrightness",
    "SP_CreateCopy",
    "TRANS_Begin",
    "TRANS_Update",
    "TRANS_End",
    "VIEW_SetMode",
    "VIEW_GetMode",
    "VIEW_SetOffsetPos",
    "DX_GetUsePower2Texture",
    "DX_SetUsePower2Texture",
    "KeepPreviousView_SetMode",
    "KeepPreviousView_GetMode",
    "KeepPreviousView",
    "Sleep",
    "SYSTEM_SetConfigOverFrameRateSleep",
    "SYSTEM_GetConfigOverFrameRateSleep",
    "SYSTEM_SetConfigSleepByInactiveWindow",
    "SYSTEM_GetConfigSleepByInactiveWindow",
    "SYSTEM_SetReadMessageSkipping",
    "SYSTEM_GetReadMessageSkipping",
    "SYSTEM_SetConfigFrameSkipWhileMessageSkip",
    "SYSTEM_GetConfigFrameSkipWhileMessageSkip",
    "SYSTEM_SetInvalidateFrameSkipWhileMessageSkip",
    "SYSTEM_GetInvalidateFrameSkipWhileMessageSkip",
    "Debug_GetCurrentAllocatedMemorySize",
    "Debug_GetMaxAllocatedMemorySize",
    "Debug_GetFillRate",
    "CombineTexture",
    "ReleaseCombinedTexture",
};

// The declarations of the functions the programs call.
constexpr char kSpriteEngineLibraryDeclarations[] = R"(
.struct Metrics
.member int w
.member int h
.member int bpp
.member int pitch
.member int pitch2
.member int pixel
.member int alpha
.struct Short
.member int w
.member int h
.member int bpp
.member int pitch
.member int pitch2
.member int pixel
.struct Odd
.member int w
.member int h
.member int bpp
.member float pitch
.member int pitch2
.member int pixel
.member int alpha
.global struct@Metrics gm
.global struct@Short gs
.global struct@Odd go
.global int v0
.global int v1
.global int v2
.global int v3
.library FennoSpriteEngine
.libfunc Init bool (mainsystem)
.libfunc SP_SetTextSprite bool (int, string)
.libfunc SP_GetFontWidth bool (string, ref int)
.libfunc SP_GetFontDescent bool (ref int)
.libfunc SP_SetDashTextSprite bool (int, int, int)
.libfunc SP_SetTextSpriteSize void (int)
.libfunc KeepPreviousView bool ()
.libfunc TRANS_Begin bool (int)
.libfunc TRANS_Update bool (float)
.libfunc Update bool ()
.libfunc SP_GetUnuseNum int (int)
.libfunc SP_SetCG bool (int, string)
.libfunc SP_SetCutCG bool (int, string, int, int, int, int)
.libfunc SP_SetCGFromFile bool (int, string)
.libfunc SP_SaveCG bool (int, string)
.libfunc SP_Create bool (int, int, int, int, int, int, int)
.libfunc SP_CreatePixelOnly bool (int, int, int)
.libfunc SP_CreateCustom bool (int)
.libfunc SP_Delete bool (int)
.libfunc SP_DeleteAll bool ()
.libfunc SP_SetPos bool (int, int, int)
.libfunc SP_SetX bool (int, int)
.libfunc SP_SetY bool (int, int)
.libfunc SP_SetZ bool (int, int)
.libfunc SP_SetBlendRate bool (int, int)
.libfunc SP_SetMultipleColor bool (int, int, int, int)
.libfunc SP_SetAddColor bool (int, int, int, int, int)
.libfunc SP_SetShow bool (int, bool)
.libfunc SP_SetDrawMethod bool (int, int)
.libfunc SP_SetSurfaceArea bool (int, int, int, int, int)
.libfunc SP_GetSurfaceArea bool (int, ref int, ref int, ref int, ref int)
.libfunc SP_SetSpriteTransformMode bool (int, int)
.libfunc SP_SetSpriteTransformPos bool (int, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float)
.libfunc Sprite_SetTextureFilerType bool (int, int)
.libfunc Sprite_GetTextureFilterType int (int)
.libfunc SP_SetAlphaClipperSpriteNumber bool (int, int)
.libfunc SP_IsUsing bool (int)
.libfunc SP_ExistAlpha bool (int)
.libfunc SP_GetPosX int (int)
.libfunc SP_GetPosY int (int)
.libfunc SP_GetWidth int (int)
.libfunc SP_GetHeight int (int)
.libfunc SP_GetZ int (int)
.libfunc SP_GetBlendRate int (int)
.libfunc SP_GetShow bool (int)
.libfunc SP_GetDrawMethod int (int)
.libfunc SP_RenderView bool (int)
.libfunc SP_IsPtIn bool (int, int, int)
.libfunc SP_IsPtInRect bool (int, int, int)
.libfunc SP_SetTextSpriteColor void (int, int, int)
.libfunc SP_SetTextSpriteEdgeColor void (int, int, int)
.libfunc SP_GetAlphaClipperSpriteNumber int (int)
.libfunc CG_IsExist bool (string)
.libfunc CG_GetMetrics bool (string, ref struct)
.libfunc CG_GetFormat int (string)
.libfunc SP_GetAMapValue int (int, int, int)
.libfunc SP_GetPixelValue bool (int, int, int, ref int, ref int, ref int)
.libfunc SP_SetBrightness bool (int, int)
.libfunc SP_GetBrightness int (int)
.libfunc SP_CreateCopy bool (int, int)
.libfunc TRANS_End bool ()
.libfunc VIEW_SetMode bool (int)
.libfunc VIEW_GetMode int ()
.libfunc VIEW_SetOffsetPos void (int, int)
.libfunc DX_GetUsePower2Texture bool ()
.libfunc DX_SetUsePower2Texture void (bool)
.libfunc KeepPreviousView_SetMode bool (bool)
.libfunc KeepPreviousView_GetMode bool ()
.libfunc SYSTEM_SetConfigOverFrameRateSleep void (bool)
.libfunc SYSTEM_GetConfigOverFrameRateSleep bool ()
.libfunc SYSTEM_SetReadMessageSkipping void (bool)
.libfunc SYSTEM_GetReadMessageSkipping bool ()
.libfunc Debug_GetFillRate int ()
.libfunc CombineTexture void ()
)";

// A 100 x 3 picture: red is the column, green the row, alpha 255 - column.
tools::ImagePixels Gradient() {
  // Each pixel carries its own coordinates, so a test can tell from the bytes where a pixel was
  // copied from: column 10 of row 1 is B 7, G 1, R 10, A 245.
  tools::ImagePixels image{100, 3, {}};
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 100; ++x) {
      image.bgra.insert(image.bgra.end(), {7, static_cast<uint8_t>(y), static_cast<uint8_t>(x),
                                           static_cast<uint8_t>(255 - x)});
    }
  }
  return image;
}

// A test composes assembler text with the helpers below, Run assembles and executes it on a new
// VM, and the test then reads result slots, globals, messages and the engine's own records. The
// engine outlives the run, up to TearDown, which is why records and surfaces can still be examined
// after Run returns.
class SpriteLibraryTest : public vmtest::InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    spritetest::CreateSpriteEngines(&services_);

    tools::QntOptions withAlpha;
    withAlpha.alpha = true;
    const auto qnt = tools::WriteQNT(Gradient(), withAlpha);
    // The archive entry is "grad.qnt", while the scripts ask for "grad" without the extension.
    const auto archive = tools::WriteUZO({{"grad.qnt", qnt}});
    game_.Write("codeCG.uzo", std::string(archive.begin(), archive.end()));
    platform::Paths().InvalidateAll();
    ASSERT_TRUE(cgmanager::CreateCGManager());
    ASSERT_TRUE(cgmanager::GetCGManager()->Init(&services_, graph::GetGraph(), Factory()));
    // The transcript is taken and dropped, so that nothing recorded during the setup counts among
    // the messages of a test.
    platform::TakeTranscript();
  }
  void TearDown() override {
    // A run that stopped early may leave answers in the queue; they must not reach the next test.
    platform::ClearScriptedAnswers();
    spritetest::DestroySpriteEngines();
    InstructionTest::TearDown();
  }
  static ISurfaceFactory* Factory() { return spritetest::LockedSurfaces(); }

  // Runs `body` to its exit on a new VM, the engine started afresh on it (an empty
  // table); every VM error dialog is answered "continue".
  void Run(const std::string& body, int results) {
    // The host is shared by the runs of one test, so the flag of an earlier run has to go before
    // it can show that this program reached its exit.
    host_.shutdownRequested = false;
    WriteProgram(MainProgram(kSpriteEngineLibraryDeclarations, body, results));
    // Needed per run because tests write files of their own after SetUp, such as pics/p.qnt, and
    // the lookup must see them.
    platform::Paths().InvalidateAll();
    // The new instance takes over the global g_vm, so the pointer to the earlier VM is cleared
    // first and read again from the global afterwards.
    vm_ = nullptr;
    trov3vm::CreateVMInstance(nullptr, &binder_);
    vm_ = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
    ASSERT_TRUE(vm_->Init(&services_, &host_));
    ASSERT_TRUE(fenno::GetSpriteEngine()->Init(&services_));
    // Enough for the programs here: the one with the most refusals, the sprite size test, reports
    // 12. A program that reports more than 32 errors needs a higher count.
    for (int i = 0; i < 32; ++i) platform::PushScriptedAnswer(CVMErrorDialog::kIdContinue);
    // A failed ASSERT leaves only this function, not the test that called it, so the checks after
    // Run still execute and may fail as a consequence.
    ASSERT_TRUE(vm_->Run());
    platform::ClearScriptedAnswers();
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
  }

  static std::string I(int32_t value) { return "  PUSH " + std::to_string(value) + "\n"; }
  static std::string S(const std::string& text) { return PushText(text); }
  static std::string Ref(const std::string& global) {
    // A reference takes two stack entries, the page and the index in it. Passed as it is, it
    // serves a `ref` parameter; followed by REF, it becomes the value of the global.
    return "  PUSH_GLOBALPAGE\n  PUSH global:" + global + "\n";
  }
  // r<k> = FennoSpriteEngine.function(arguments)
  static std::string Store(int k, const std::string& function, const std::string& args = "") {
    // The destination goes on the stack before the arguments, so that after the call the answer
    // lies on top of it as ASSIGN needs. ASSIGN leaves the value behind, and the POP removes it to
    // keep the stack level between calls.
    return ResultSlot(k) + args + "  CALLHLL FennoSpriteEngine " + function + "\n  ASSIGN\n  POP\n";
  }
  // A call whose result (if any) is left alone.
  static std::string Do(const std::string& function, const std::string& args = "") {
    // Adds no POP, so used as a whole step it suits the void functions; a function with an answer
    // leaves that answer on the stack, which Pop and V build on.
    return args + "  CALLHLL FennoSpriteEngine " + function + "\n";
  }
  static std::string Pop(const std::string& function, const std::string& args = "") {
    // For setup calls whose answer is of no interest but would otherwise stay on the stack.
    return Do(function, args) + "  POP\n";
  }

  // Leaves the function's answer on the stack.
  static std::string V(const std::string& function, const std::string& args = "") {
    // Produces the same text as Do; the separate name marks code whose value RunSteps stores, so
    // it belongs in a step with an expected value.
    return Do(function, args);
  }
  // Leaves the int member of a global struct on the stack.
  static std::string Member(const std::string& global, const std::string& member) {
    // The first REF turns the global's reference into the struct, which together with the member
    // index forms the reference that the second REF reads.
    return Ref(global) + "  REF\n  PUSH member:" + member + "\n  REF\n";
  }
  static std::string SetMember(const std::string& global, const std::string& member,
                               int32_t value) {
    // Stops one REF short of Member, since ASSIGN needs the reference of the member and not its
    // value.
    return Ref(global) + "  REF\n  PUSH member:" + member + "\n" + I(value) + "  ASSIGN\n  POP\n";
  }
  // 0.5, 1.5, ... 23.5: corner by corner x, y, z, w, u, v.
  static std::string TransformValues() {
    std::string pushes;
    // Halves are exact in binary floating point, so the test can compare the stored floats for
    // equality.
    for (int i = 0; i < 24; ++i) pushes += "  F_PUSH " + std::to_string(i) + ".5\n";
    return pushes;
  }
  // The three outputs of SP_GetPixelValue in the order red, green, blue; with v3 added they are
  // the four of SP_GetSurfaceArea.
  static std::string Refs() { return Ref("v0") + Ref("v1") + Ref("v2"); }

  // One step of a script: code that leaves a value checked against `expected`, or
  // (without one) code run for its effect.
  struct Step {
    std::string code;
    // Decides how the code is wrapped: with a value the step gets a result slot and an assignment,
    // without one its text is used as it stands and must leave the stack as it found it.
    std::optional<int32_t> expected = std::nullopt;
  };
  // Runs the steps as one program and checks each value, with `messages` shown (none
  // by default).
  void RunSteps(const std::vector<Step>& steps, const Texts& messages = {}) {
    // The steps become one program on one VM, so sprites and settings made by a step are there for
    // the later ones, and the order of the list is part of the test.
    std::string body;
    int k = 0;
    for (const Step& step : steps) {
      // Slots are numbered over the steps that expect a value and not over the whole list: with a
      // value, an effect and a value, the third step gets slot 1.
      body += step.expected ? ResultSlot(k++) + step.code + "  ASSIGN\n  POP\n" : step.code;
    }
    Run(body, k);
    // The second pass has to count just as the first did, or values would be checked against the
    // wrong steps.
    k = 0;
    for (const Step& step : steps) {
      if (step.expected) {
        EXPECT_EQ(Result(k++), *step.expected) << step.code;
      }
    }
    // With the default empty list this also proves that the refusals among the steps were silent.
    EXPECT_EQ(Messages(), messages);
  }

  // Asked of the engine at each use instead of being kept, because Run starts the engine again.
  fenno::CSpriteViewState& View() { return *fenno::GetSpriteEngine()->Manager()->View(); }
  // Null when the current view has no record of that number, which the tests use to tell a missing
  // sprite from an empty one.
  fenno::CSpriteRecord* Sprite(int32_t number) { return fenno::FindSprite(number, View().current); }

  vmtest::HostServices services_{host_, 16, 8};
  // Joins the name list with the dispatcher: a function's place in the list is the number it is
  // dispatched by, so the two must agree in order.
  vmtest::NamedLibraryBinder binder_{"FennoSpriteEngine", fenno::FennoSpriteEngineFunctionNames(),
                                     &fenno::DispatchFennoSpriteEngine};
};

TEST(SpriteLibraryTable, NamesInDispatcherOrderAndTheWordsOfTheVoidFunctions) {
  const auto names = fenno::FennoSpriteEngineFunctionNames();
  // An ASSERT, because the loop below indexes kNames by the size of the other list.
  ASSERT_EQ(names.size(), std::size(kNames));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_STREQ(names[i], kNames[i]) << i;

  // No engine: 86 and 87 leave the result alone; 88 and above are refused.
  trov3vm::HLLArgumentBlock block;
  const struct {
    uint32_t number;
    bool known;
  } kCases[] = {{86, true}, {87, true}, {88, false}, {1000, false}};
  for (const auto& c : kCases) {
    // A marker value set afresh for each call: if it is still there afterwards, the dispatcher
    // wrote no answer, whether it knew the number or not.
    uintptr_t result = 77;
    EXPECT_EQ(fenno::DispatchFennoSpriteEngine(c.number, &block, &result), c.known) << c.number;
    EXPECT_EQ(result, 77u) << c.number;
  }
}

// Every message of the library, with the call that reports it: the call answers
// false and changes nothing (sprite 3 keeps its state, no record 0 or -1 appears).
TEST_F(SpriteLibraryTest, EachRefusedCallReportsItsMessageAndChangesNothing) {
  // The table also fixes details of the texts. The CG name "bg%s%n" must come back letter for
  // letter, so its percent signs may not act as a format. SP_SetShow given 7 reports bShow=1,
  // since the argument is a bool. The struct gs is one member short, and go has a float at index
  // 3, the member number that its message gives.
  const struct {
    std::string call;  // stores its answer in r0
    const char* message;
  } kCases[] = {
      {Store(0, "SP_SetCG", I(0) + S("bg%s%n")), "nSP_SetCG\nnSP=0\nnCG=bg%s%n\n"},
      {Store(0, "SP_Create", I(5) + I(0) + I(10) + I(1) + I(2) + I(3) + I(4)),
       "SP_Create\nサイズ指定エラー\nnSP     = 5\nnWidth  = 0\nnHeight = 10\nrgb=(1,2,3)\n"
       "blend = 4\n"},
      {Store(0, "SP_CreatePixelOnly", I(6) + I(3) + I(-1)),
       "SP_CreatePixelOnly\nサイズ指定エラー\nnSP     = 6\nnWidth  = 3\nnHeight = -1\n"},
      {Store(0, "SP_SetPos", I(0) + I(1) + I(2)), "SP_SetPos\nnSP=0\nx=1\ny=2\n"},
      {Store(0, "SP_SetX", I(-1) + I(5)), "SP_SetX\nnSP=-1\nnX=5\n"},
      {Store(0, "SP_SetY", I(0) + I(7)), "SP_SetY\nnSP=0\nnY=7\n"},
      {Store(0, "SP_SetZ", I(3) + I(-1)), "SP_SetZ\nnSP=3\nnZ=-1\n"},
      {Store(0, "SP_SetZ", I(0) + I(4)), "SP_SetZ\nnSP=0\nnZ=4\n"},
      {Store(0, "SP_SetBlendRate", I(3) + I(256)), "SP_SetBlendRate\nnSP=3\nnBlendRate=256"},
      {Store(0, "SP_SetBlendRate", I(3) + I(-1)), "SP_SetBlendRate\nnSP=3\nnBlendRate=-1"},
      {Store(0, "SP_SetBrightness", I(3) + I(256)), "SP_SetBrightness\nnSP=3\nnBrightness=256"},
      {Store(0, "SP_SetBrightness", I(0) + I(5)), "SP_SetBrightness\nnSP=0\nnBrightness=5"},
      {Store(0, "SP_SetShow", I(0) + I(7)), "SP_Show\nnSP=0\nbShow=1\n"},
      {Store(0, "SP_SetDrawMethod", I(-2) + I(1)), "SP_SetDrawMethod\nnSP=-2\nnMethod=1\n"},
      {Store(0, "SP_Delete", I(0)), "SP_Delete\nnSP=0\n"},
      {Store(0, "CG_GetMetrics", S("grad") + Ref("gs") + "  REF\n"),
       "CG_GetMetrics内部エラー\n構造体メンバー個数不足\n"},
      {Store(0, "CG_GetMetrics", S("grad") + Ref("go") + "  REF\n"),
       "CG_GetMetrics内部エラー\n構造体メンバー型異常\n3番のメンバ\n"},
  };
  // Sprite 3: 2 x 2, z 2, rate 100, brightness 50, shown, method 0, at (4, 5).
  const std::string setup = Pop("SP_Create", I(3) + I(2) + I(2) + I(9) + I(9) + I(9) + I(255)) +
                            Pop("SP_SetZ", I(3) + I(2)) + Pop("SP_SetBlendRate", I(3) + I(100)) +
                            Pop("SP_SetBrightness", I(3) + I(50)) +
                            Pop("SP_SetPos", I(3) + I(4) + I(5));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    // A full run per case with the setup repeated, so that no refusal can hide behind the state
    // left by an earlier one. The setup drops its answers, which leaves slot 0 to the refused
    // call.
    Run(setup + c.call, 1);
    EXPECT_EQ(Result(0), 0);
    EXPECT_EQ(Messages(), Texts{c.message});
    ASSERT_NE(Sprite(3), nullptr);
    const fenno::CSpriteRecord& s = *Sprite(3);
    // The brightness is read from the red multiplier, where SP_SetBrightness puts it; the other
    // values come straight from the setup calls.
    EXPECT_EQ(std::vector<int32_t>({s.width, s.z, s.blendRate, s.Look().multiplyColor[0], s.x, s.y,
                                    s.drawMethod, s.show}),
              std::vector<int32_t>({2, 2, 100, 50, 4, 5, 0, 1}));
    // Sprite 3 alone: the refused creations of 5 and 6 left no record either.
    EXPECT_EQ(View().current.records.size(), 1u);
  }
}

// The edge cases of the sprite functions, each in the order a script would meet
// them: defaults of missing sprites, what creates a record and what does not, the
// CG functions and the pixel queries.
TEST_F(SpriteLibraryTest, SpriteFunctionsKeepTheirRulesAndDefaults) {
  // Some expected values, traced. Alpha at column 10 is 255 - 10 = 245, and column 100 is already
  // outside. The cut asks for columns -10 to 19 and rows 1 to 5, of which 20 columns and 2 rows
  // exist. Sprite 5 stands at (3, 2) and is 2 x 2, so (4, 3) is its last pixel and (5, 3) is
  // outside. Brightness reads back 255 because red 300 was held to that. From 4 on, the first free
  // number is 7, which each attempt left unused.
  const std::vector<Step> steps = {
      {V("SP_Create", I(3) + I(4) + I(4) + I(10) + I(20) + I(30) + I(200)), 1},
      // A rate of 0 is accepted; any draw method is stored.
      {V("SP_SetBlendRate", I(3) + I(0)), 1},
      {V("SP_GetBlendRate", I(3)), 0},
      {V("SP_SetDrawMethod", I(3) + I(7)), 1},
      {V("SP_GetDrawMethod", I(3)), 7},
      {V("SP_SetShow", I(3) + I(0)), 1},
      {V("SP_GetShow", I(3)), 0},
      // Getters of a missing number answer their defaults and make nothing.
      {V("SP_GetBlendRate", I(9)), 0},
      {V("Sprite_GetTextureFilterType", I(9)), 1},
      {V("SP_GetAlphaClipperSpriteNumber", I(9)), -1},
      {V("SP_GetBrightness", I(9)), 0},
      {V("SP_GetWidth", I(9)), 0},
      {V("SP_SetMultipleColor", I(9) + I(1) + I(2) + I(3)), 0},
      {V("SP_SetAddColor", I(9) + I(1) + I(2) + I(3) + I(4)), 0},
      {V("SP_ExistAlpha", I(9)), 0},
      {V("SP_IsUsing", I(9)), 0},
      // The area functions make the record; a new one has rate 255.
      {V("SP_SetSurfaceArea", I(9) + I(1) + I(2) + I(3) + I(4)), 1},
      {V("SP_IsUsing", I(9)), 1},
      {V("SP_GetBlendRate", I(9)), 255},
      {V("SP_GetSurfaceArea", I(10) + Refs() + Ref("v3")), 1},
      {V("SP_IsUsing", I(10)), 1},
      {V("SP_GetSurfaceArea", I(9) + Refs() + Ref("v3")), 1},
      {Ref("v3") + "  REF\n", 4},
      // A missing CG answers false silently and keeps the old surface.
      {V("SP_SetCG", I(3) + S("missing")), 0},
      {V("SP_GetWidth", I(3)), 4},
      {V("SP_SetCG", I(4) + S("grad")), 1},
      {V("SP_GetWidth", I(4)), 100},
      {V("SP_GetHeight", I(4)), 3},
      {V("SP_ExistAlpha", I(4)), 1},
      {V("SP_GetAMapValue", I(4) + I(10) + I(1)), 245},
      {V("SP_GetAMapValue", I(4) + I(100) + I(0)), -1},
      {V("SP_GetAMapValue", I(4) + I(0) + I(-1)), -1},
      {V("SP_GetPixelValue", I(4) + I(10) + I(2) + Refs()), 1},
      {Ref("v0") + "  REF\n", 10},
      {Ref("v1") + "  REF\n", 2},
      {Ref("v2") + "  REF\n", 7},
      {V("SP_GetPixelValue", I(4) + I(0) + I(3) + Refs()), 0},
      {Ref("v0") + "  REF\n", 10},
      // A colour-only sprite has no alpha map.
      {V("SP_CreatePixelOnly", I(5) + I(2) + I(2)), 1},
      {V("SP_GetAMapValue", I(5) + I(0) + I(0)), -1},
      {V("SP_ExistAlpha", I(5)), 0},
      // Cuts are clipped to the CG; nothing left answers false and makes nothing.
      {V("SP_SetCutCG", I(6) + S("grad") + I(-10) + I(1) + I(30) + I(5)), 1},
      {V("SP_GetWidth", I(6)), 20},
      {V("SP_GetHeight", I(6)), 2},
      {V("SP_SetCutCG", I(7) + S("grad") + I(100) + I(0) + I(5) + I(5)), 0},
      {V("SP_SetCutCG", I(7) + S("grad") + I(5) + I(0) + I(5) + I(0)), 0},
      {V("SP_SetCutCG", I(7) + S("missing") + I(0) + I(0) + I(5) + I(5)), 0},
      {V("SP_IsUsing", I(7)), 0},
      {V("SP_CreateCopy", I(8) + I(4)), 1},
      {V("SP_CreateCopy", I(8) + I(99)), 0},
      {V("SP_CreateCopy", I(7) + I(10)), 0},
      {V("SP_IsUsing", I(7)), 0},
      {V("CG_IsExist", S("grad")), 1},
      {V("CG_IsExist", S("missing")), 0},
      {V("CG_GetFormat", S("grad")), 2},
      {V("CG_GetFormat", S("missing")), -1},
      // Metrics fill the struct; a missing CG leaves it as it was.
      {SetMember("gm", "Metrics.w", -5)},
      {V("CG_GetMetrics", S("missing") + Ref("gm") + "  REF\n"), 0},
      {Member("gm", "Metrics.w"), -5},
      {V("CG_GetMetrics", S("grad") + Ref("gm") + "  REF\n"), 1},
      {Member("gm", "Metrics.w"), 100},
      {Member("gm", "Metrics.h"), 3},
      {Member("gm", "Metrics.bpp"), 32},
      {Member("gm", "Metrics.pitch"), 400},
      {Member("gm", "Metrics.pitch2"), 0},
      {Member("gm", "Metrics.pixel"), 1},
      {Member("gm", "Metrics.alpha"), 1},
      // Positions and the hit tests.
      {V("SP_SetPos", I(5) + I(3) + I(2)), 1},
      {V("SP_GetPosX", I(5)), 3},
      {V("SP_GetPosY", I(5)), 2},
      {V("SP_IsPtInRect", I(5) + I(4) + I(3)), 1},
      {V("SP_IsPtInRect", I(5) + I(5) + I(3)), 0},
      {V("SP_SetBrightness", I(5) + I(0)), 1},
      {V("SP_GetBrightness", I(5)), 0},
      {V("SP_SetMultipleColor", I(5) + I(300) + I(10) + I(-5)), 1},
      {V("SP_GetBrightness", I(5)), 255},
      {V("SP_SetAddColor", I(5) + I(1) + I(2) + I(3) + I(4)), 1},
      {V("SP_SetAlphaClipperSpriteNumber", I(5) + I(4)), 1},
      {V("SP_GetAlphaClipperSpriteNumber", I(5)), 4},
      {V("Sprite_SetTextureFilerType", I(5) + I(0)), 1},
      {V("Sprite_GetTextureFilterType", I(5)), 0},
      {V("SP_SetSpriteTransformMode", I(5) + I(1)), 1},
      {V("SP_SetSpriteTransformPos", I(5) + TransformValues()), 1},
      {V("SP_CreateCustom", I(15)), 1},
      // Deleting: a second delete of the number is a silent false.
      {V("SP_Delete", I(3)), 1},
      {V("SP_Delete", I(3)), 0},
      {V("SP_GetUnuseNum", I(3)), 3},
      {V("SP_GetUnuseNum", I(4)), 7},
  };
  // No messages are passed, so every answer of 0 above must come without a dialog, unlike the
  // refusals of the test before.
  RunSteps(steps);

  // The cut holds columns 0 to 19 of rows 1 and 2; the copy owns its pixels.
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      // Column x of the cut is column x of the picture, because the part left of it was clipped
      // away, while its row 0 is row 1: cut pixel (5, 0) reads 7, 1, 5, 250.
      const uint8_t* p = Sprite(6)->surface->GetPixelAddress(x, y);
      ASSERT_EQ(std::vector<int>({p[0], p[1], p[2], p[3]}),
                std::vector<int>({7, y + 1, x, 255 - x}))
          << x << "," << y;
    }
  }
  const fenno::CSpriteRecord& five = *Sprite(5);
  // The script passed 300, 10 and -5: components are held to 0 to 255 here, not cut to their low 8
  // bits as the text colours are. The fourth value was not passed and stays 255.
  EXPECT_EQ(std::vector<int32_t>(five.Look().multiplyColor, five.Look().multiplyColor + 4),
            std::vector<int32_t>({255, 10, 0, 255}));
  EXPECT_EQ(std::vector<int32_t>(five.Look().addColor, five.Look().addColor + 4),
            std::vector<int32_t>({1, 2, 3, 4}));
  EXPECT_EQ(five.transformMode, 1);
  for (int i = 0; i < 4; ++i) {
    // Each corner takes six values in a row, so corner 2 starts at 2 * 6 + 0.5 = 12.5 and its v is
    // 17.5. A wrong order of the arguments would show in the first corner already.
    const float base = static_cast<float>(i * 6) + 0.5f;
    const fenno::SpriteCorner& c = five.Look().corners[i];
    const fenno::SpriteTexCoord& t = five.Look().texCoords[i];
    EXPECT_EQ(std::vector<float>({c.x, c.y, c.z, c.w, t.u, t.v}),
              std::vector<float>({base, base + 1, base + 2, base + 3, base + 4, base + 5}))
        << i;
  }
  EXPECT_TRUE(Sprite(15)->custom);
  // The later copy from the missing sprite 99 to the same number was refused and must have left
  // this one in place.
  ASSERT_NE(Sprite(8), nullptr);
  // Equal pixels on different surfaces: a copy that only shared the pointer would pass the memcmp
  // but not this line.
  EXPECT_NE(Sprite(8)->surface, Sprite(4)->surface);
  EXPECT_EQ(std::memcmp(Sprite(8)->surface->GetPixelAddress(0, 0),
                        Sprite(4)->surface->GetPixelAddress(0, 0), 100 * 4),
            0);
}

// The view, frame and text settings the script reads back, and the text style's
// colour packing (each component keeps its low 8 bits).
// Script sizes past the sprite limits make no surface and take no memory: false, with
// the call's size message as for a size below 1 (a game that goes on would lose the
// sprite, and any view it carries, without a word); the limits themselves are made.
// A side reaches 16384, the widest view a sprite may carry (a game makes a view's
// sprite at the view's size), within the same pixels in all as every script-sized
// surface.
TEST_F(SpriteLibraryTest, ScriptSizesAreHeldToTheSpriteLimits) {
  constexpr int32_t kSide = surfacefactory::kMaxSurfaceSide;
  // The most rows a surface of the full width may have within the pixel limit, so kSide by kRows
  // meets both limits at once and one row more breaks only the second.
  constexpr auto kRows = static_cast<int32_t>(surfacefactory::kMaxRequestedPixels / kSide);
  // The refused sizes break the limits in different ways: a side one too long with hardly any
  // pixels, one row or column too many with both sides allowed, and INT32_MAX squared, whose
  // product does not fit in 32 bits.
  const struct {
    int32_t width, height;
    bool made;
  } cases[] = {{kSide, kRows, true},  {kRows, kSide, true},  {4096, 4096, true},
               {8193, 480, true},     {10000, 40, true},     {40, 16384, true},
               {kSide + 1, 1, false}, {1, kSide + 1, false}, {kSide, kRows + 1, false},
               {4097, 4096, false},   {16384, 16384, false}, {INT32_MAX, INT32_MAX, false}};
  std::vector<Step> steps;
  Texts refused;
  for (const auto& c : cases) {
    const std::string size = I(c.width) + I(c.height);
    // SP_Create and SP_CreatePixelOnly get the same size, one checked by the height and the other
    // by the width of what it made. After a refusal both getters answer 0, as for a number without
    // a record.
    steps.push_back({V("SP_Create", I(3) + size + I(1) + I(2) + I(3) + I(255)), c.made ? 1 : 0});
    steps.push_back({V("SP_GetHeight", I(3)), c.made ? c.height : 0});
    steps.push_back({V("SP_CreatePixelOnly", I(4) + size), c.made ? 1 : 0});
    steps.push_back({V("SP_GetWidth", I(4)), c.made ? c.width : 0});
    // Clears both numbers before the next size, so that a 0 from a getter there cannot be mistaken
    // for an old sprite. After a refusal there is nothing to delete, and the two calls answer
    // false without a message.
    steps.push_back({Pop("SP_Delete", I(3)) + Pop("SP_Delete", I(4))});
    if (c.made) continue;
    const std::string sides =
        "nWidth  = " + std::to_string(c.width) + "\nnHeight = " + std::to_string(c.height) + "\n";
    // Pushed in the order of the calls, SP_Create first, because RunSteps compares the messages as
    // a sequence.
    refused.push_back("SP_Create\nサイズ指定エラー\nnSP     = 3\n" + sides +
                      "rgb=(1,2,3)\nblend = 255\n");
    refused.push_back("SP_CreatePixelOnly\nサイズ指定エラー\nnSP     = 4\n" + sides);
  }
  // Has to exist before the steps run, since it watches the surface requests made during its
  // lifetime.
  graphtest::LargestSurfaceRequest largest;
  RunSteps(steps, refused);
  EXPECT_TRUE(largest.WithinSpriteLimits());
  // The largest request equals the limit exactly: the biggest allowed size did reach the surface
  // code, and none of the refused ones did.
  EXPECT_EQ(largest.Pixels(), surfacefactory::kMaxRequestedPixels);
}

TEST_F(SpriteLibraryTest, SettingsAndTextStyle) {
  // The order carries meaning. TRANS_End answers 0 before a transition has begun and 1 after
  // TRANS_Begin has accepted mode 1; settings are read before and after they are set, which also
  // fixes their defaults. SYSTEM_SetReadMessageSkipping takes a bool, so the 2 given to it reads
  // back as 1.
  const std::vector<Step> steps = {
      // The script's Init starts the engine again on the VM's main system.
      {V("Init", I(0)), 1},
      {V("SP_Create", I(1) + I(2) + I(2) + I(1) + I(2) + I(3) + I(255)), 1},
      {V("Update"), 1},
      {V("TRANS_End"), 0},
      {V("TRANS_Begin", I(0)), 0},
      {V("TRANS_Begin", I(1)), 1},
      {V("TRANS_Update", "  F_PUSH 0.5\n"), 1},
      {V("TRANS_End"), 1},
      {V("VIEW_SetMode", I(0)), 1},
      {V("VIEW_GetMode"), 0},
      {Do("VIEW_SetOffsetPos", I(5) + I(-6))},
      {V("DX_GetUsePower2Texture"), 0},
      {Do("DX_SetUsePower2Texture", I(1))},
      {V("DX_GetUsePower2Texture"), 1},
      {V("KeepPreviousView_GetMode"), 1},
      {V("KeepPreviousView_SetMode", I(0)), 1},
      {V("KeepPreviousView_GetMode"), 0},
      {V("KeepPreviousView"), 1},
      {V("SYSTEM_GetConfigOverFrameRateSleep"), 1},
      {Do("SYSTEM_SetConfigOverFrameRateSleep", I(0))},
      {V("SYSTEM_GetConfigOverFrameRateSleep"), 0},
      {V("SYSTEM_GetReadMessageSkipping"), 0},
      {Do("SYSTEM_SetReadMessageSkipping", I(2))},
      {V("SYSTEM_GetReadMessageSkipping"), 1},
      {Do("CombineTexture")},
      {Do("SP_SetTextSpriteColor", I(300) + I(0) + I(513))},
      {Do("SP_SetTextSpriteEdgeColor", I(-1) + I(256) + I(7))},
      {Do("SP_SetTextSpriteSize", I(20))},
      {V("SP_SetDashTextSprite", I(14) + I(20) + I(6)), 1},
      {V("SP_GetWidth", I(14)), 20},
      {V("SP_GetHeight", I(14)), 6},
  };
  RunSteps(steps);
  const fenno::TextStyle& style = fenno::GetSpriteEngine()->Manager()->Style();
  // Low 8 bits: 300 - 256 = 44, 0 stays, 513 - 512 = 1. The fourth component is not among the
  // script's arguments and is 255.
  EXPECT_EQ(std::vector<int>(style.color, style.color + 4), std::vector<int>({44, 0, 1, 255}));
  // The same rule for -1, whose low 8 bits are 255, and for 256, which becomes 0.
  EXPECT_EQ(std::vector<int>(style.edgeColor, style.edgeColor + 4),
            std::vector<int>({255, 0, 7, 255}));
  EXPECT_EQ(style.size, 20);
  EXPECT_EQ(View().viewX, 5);
  // The offset is kept with its sign.
  EXPECT_EQ(View().viewY, -6);
  // KeepPreviousView was called with its mode switched off: it still answers 1, but no records may
  // have been kept.
  EXPECT_TRUE(View().previous.records.empty());
}

// Text sprites are the glyph cache's surfaces, as wide as SP_GetFontWidth says.
TEST_F(SpriteLibraryTest, TextSpritesComeFromTheGlyphCache) {
  // The same text goes to two sprites on purpose, so that the second request can be met from the
  // cache.
  Run(Store(0, "SP_SetTextSprite", I(13) + S("A")) + Store(1, "SP_SetTextSprite", I(14) + S("A")) +
          Store(2, "SP_GetFontWidth", S("A") + Ref("v0")) +
          Store(3, "SP_GetFontDescent", Ref("v1")) + Store(4, "SP_IsUsing", I(13)),
      5);
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(std::vector<int32_t>({Result(0), Result(1), Result(2), Result(3), Result(4)}),
            std::vector<int32_t>({1, 1, 1, 1, 1}));
  ASSERT_NE(Sprite(13), nullptr);
  // One surface behind both sprites, compared by address; this is the opposite of SP_CreateCopy,
  // whose result must have a surface of its own.
  EXPECT_EQ(Sprite(13)->surface, Sprite(14)->surface);
  // A script lays out text by SP_GetFontWidth, so the answer has to match the sprite that is then
  // made.
  EXPECT_EQ(Sprite(13)->width, GlobalInt("v0"));
  EXPECT_GT(Sprite(13)->width, 0);
  EXPECT_EQ(GlobalInt("v1"), 0);  // the system faces have none
}

// A saved sprite decodes back equal; names outside the game and save folders are
// refused and nothing is written; missing parent folders are made.
TEST_F(SpriteLibraryTest, SaveCGWritesAQntInsideTheFoldersOnly) {
  // Script paths use backslashes, and the second one also needs two folders made. The refused ones
  // leave the game folder in two ways, by its parent and by a path from the root.
  const struct {
    const char* path;
    int32_t result;
    const char* written;  // relative to the game folder; null: nothing
  } kCases[] = {
      {"out.qnt", 1, "out.qnt"},
      {"save\\deep\\out.qnt", 1, "save/deep/out.qnt"},
      {"..\\out.qnt", 0, nullptr},
      {"\\tmp\\zorna_fselib_out.qnt", 0, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // Removes what an earlier case saved, so that a file found afterwards comes from this run.
    std::filesystem::remove_all(game_.path() / "save");
    std::filesystem::remove(game_.path() / "out.qnt");
    // Counted after the removal and before the run, as the measure for the cases that must write
    // nothing.
    const size_t before = std::distance(std::filesystem::directory_iterator(game_.path()), {});
    // Sprite 5 has no record and 0 is no sprite number, so both saves answer 0. They use the path
    // of the first save and come after it, so the decoding below also shows that they left the
    // good file alone.
    Run(Store(0, "SP_SetCG", I(4) + S("grad")) + Store(1, "SP_SaveCG", I(4) + S(c.path)) +
            Store(2, "SP_SaveCG", I(5) + S(c.path)) + Store(3, "SP_SaveCG", I(0) + S(c.path)),
        4);
    EXPECT_EQ(Messages(), Texts{});
    EXPECT_EQ(std::vector<int32_t>({Result(0), Result(1), Result(2), Result(3)}),
              std::vector<int32_t>({1, c.result, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists("/tmp/zorna_fselib_out.qnt"));
    if (c.written == nullptr) {
      // Counts the entries directly in the game folder, so a file or a folder made there for a
      // refused name would show.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game_.path()), {}), before);
      continue;
    }
    const std::string bytes = game_.Read(c.written);
    IDecodeCG2* decoder = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
    ASSERT_NE(decoder, nullptr);
    ICGSurface* back = decoder->Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                       static_cast<int32_t>(bytes.size()));
    // The decoded surface holds its own reference and is used after the decoder has been released;
    // it gets its own Release at the end.
    decoder->Release();
    ASSERT_NE(back, nullptr);
    ISurface* saved = Sprite(4)->surface;
    ASSERT_EQ(back->GetWidth(), 100);
    ASSERT_EQ(back->GetHeight(), 3);
    EXPECT_TRUE(back->HasAlpha());
    for (int32_t y = 0; y < 3; ++y) {
      // Row by row, as the two surfaces need not have the same pitch; 400 bytes are the 100 pixels
      // of a row at 4 bytes each.
      EXPECT_EQ(std::memcmp(back->GetPixelAddress(0, y), saved->GetPixelAddress(0, y), 400), 0);
    }
    back->Release();
  }
}

// Image files load by path through the same folders rule.
TEST_F(SpriteLibraryTest, SetCGFromFileReadsOnlyInsideTheFolders) {
  // Four pixels of 4 bytes, hence 16 equal bytes; the test looks only at the size of the sprite,
  // not at its colours.
  tools::ImagePixels image{2, 2, std::vector<uint8_t>(16, 90)};
  const auto qnt = tools::WriteQNT(image);
  game_.Write("pics/p.qnt", std::string(qnt.begin(), qnt.end()));
  // Sprite 3 is tried with a missing file and with a path outside the folder, and its last check
  // shows that neither attempt left a record behind.
  Run(Store(0, "SP_SetCGFromFile", I(2) + S("pics\\p.qnt")) +
          Store(1, "SP_SetCGFromFile", I(3) + S("pics\\none.qnt")) +
          Store(2, "SP_SetCGFromFile", I(3) + S("..\\p.qnt")) + Store(3, "SP_GetWidth", I(2)) +
          Store(4, "SP_IsUsing", I(3)),
      5);
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(std::vector<int32_t>({Result(0), Result(1), Result(2), Result(3), Result(4)}),
            std::vector<int32_t>({1, 0, 0, 2, 0}));
}

// SP_RenderView draws the current view, offset and all, into the sprite.
TEST_F(SpriteLibraryTest, RenderViewDrawsTheCurrentViewIntoTheSprite) {
  // Sprite 2 receives the picture and is itself part of the view, so it is hidden first and only
  // sprite 1 is drawn. Sprite 9 does not exist, and rendering into it answers 0.
  Run(Pop("SP_Create", I(1) + I(2) + I(2) + I(50) + I(60) + I(70) + I(255)) +
          Pop("SP_SetPos", I(1) + I(1) + I(0)) + Do("VIEW_SetOffsetPos", I(1) + I(1)) +
          Pop("SP_CreatePixelOnly", I(2) + I(4) + I(4)) + Pop("SP_SetShow", I(2) + I(0)) +
          Store(0, "SP_RenderView", I(2)) + Store(1, "SP_RenderView", I(9)),
      2);
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 0);
  // Opaque pixels still go through the blend, where 255 scales by 255 / 256.
  const std::vector<int> blended = {70 * 255 >> 8, 60 * 255 >> 8, 50 * 255 >> 8};
  // In B, G, R order the blended colour is 69, 59, 49: one below each of 70, 60, 50, since for
  // example 70 * 255 = 17850 and 17850 >> 8 = 69.
  ISurface* view = Sprite(2)->surface;
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      // Sprite 1 is 2 x 2 at (1, 0) and the offset adds (1, 1), so it covers columns 2 and 3 of
      // rows 1 and 2.
      const bool inside = x >= 2 && y >= 1 && y <= 2;
      const uint8_t* p = view->GetPixelAddress(x, y);
      // Three bytes are compared because the target was made by SP_CreatePixelOnly and has no
      // alpha. Pixels outside the drawn square must still be 0.
      EXPECT_EQ(std::vector<int>({p[0], p[1], p[2]}),
                inside ? blended : std::vector<int>({0, 0, 0}))
          << x << "," << y;
    }
  }
}

}  // namespace
