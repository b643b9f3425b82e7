// The "PartsEngine" script library, called through CALLHLL from programs assembled at
// test time, on the real VM with a sprite engine on a headless main surface, a CG
// archive written into the game folder and the parts engine made afresh per test.
#include "parts/parts_engine_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
#include "parts/base/parts_host.h"
#include "parts/contents/cg_sprite.h"
#include "parts/parts.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"
#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "sprite/sprite_engine.h"
#include "tests/sprite/sprite_engines.h"
#include "tests/vm/host_services.h"
#include "tests/vm/instruction_fixture.h"
#include "tests/vm/named_library_binder.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/headless_main_system.h"
#include "tools/writers/uzo_writer.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/program/script_program.h"

namespace {

using Texts = std::vector<std::string>;
using usernotice::CVMErrorDialog;

// Declared in an order of their own: binding goes by name.
constexpr char kPartsEngineLibraryDeclarations[] = R"(
.global string gs
.global string gs2
.global int v0
.global int v1
.global int v2
.global int v3
.global int v4
.global int v5
.library PartsEngine
.libfunc GetPartsX int (int)
.libfunc GetPartsY int (int)
.libfunc SetPartsFlatSurfaceArea bool (int, int, int, int, int, int)
.libfunc Init bool ()
.libfunc Update void (int, bool, bool)
.libfunc GetFreeSystemPartsNumber int ()
.libfunc GetFreeSystemPartsNumberNotSaved int ()
.libfunc IsExistParts bool (int)
.libfunc SetPartsCG bool (int, string, int, int)
.libfunc GetPartsCGName void (int, ref string, int)
.libfunc SetPartsCGSurfaceArea bool (int, int, int, int, int, int)
.libfunc ReleaseParts void (int)
.libfunc ReleaseAllParts void ()
.libfunc ReleaseAllPartsWithoutSystem void ()
.libfunc SetPos void (int, int, int)
.libfunc SetZ void (int, int)
.libfunc SetShow void (int, bool)
.libfunc SetAlpha void (int, int)
.libfunc SetPartsDrawFilter void (int, int)
.libfunc SetAddColor void (int, int, int, int)
.libfunc SetMultiplyColor void (int, int, int, int)
.libfunc SetPassCursor void (int, bool)
.libfunc SetClickable void (int, bool)
.libfunc SetSpeedupRateByMessageSkip void (int, int)
.libfunc SetResetTimerByChangeInputStatus void (int, bool, int)
.libfunc GetPartsZ int (int)
.libfunc GetPartsShow bool (int)
.libfunc GetPartsAlpha int (int)
.libfunc GetAddColor void (int, ref int, ref int, ref int)
.libfunc GetMultiplyColor void (int, ref int, ref int, ref int)
.libfunc GetPartsPassCursor bool (int)
.libfunc GetPartsClickable bool (int)
.libfunc GetPartsSpeedupRateByMessageSkip int (int)
.libfunc GetResetTimerByChangeInputStatus bool (int, int)
.libfunc GetPartsUpperLeftPosX int (int, int)
.libfunc GetPartsUpperLeftPosY int (int, int)
.libfunc GetPartsWidth int (int, int)
.libfunc GetPartsHeight int (int, int)
.libfunc SetInputState void (int, int)
.libfunc GetInputState int (int)
.libfunc SetPartsOriginPosMode void (int, int)
.libfunc GetPartsOriginPosMode int (int)
.libfunc SetParentPartsNumber void (int, int)
.libfunc SetPartsGroupNumber bool (int, int)
.libfunc SetPartsGroupDecideOnCursor void (int, bool)
.libfunc SetPartsGroupDecideClick void (int, bool)
.libfunc SetOnCursorShowLinkPartsNumber void (int, int)
.libfunc SetPartsMessageWindowShowLink void (int, bool)
.libfunc GetPartsMessageWindowShowLink bool (int)
.libfunc SetPartsMagX void (int, float)
.libfunc SetPartsMagY void (int, float)
.libfunc SetPartsRotateX void (int, float)
.libfunc SetPartsRotateY void (int, float)
.libfunc SetPartsRotateZ void (int, float)
.libfunc SetPartsAlphaClipperPartsNumber void (int, int)
.libfunc SetPartsPixelDecide void (int, bool)
.libfunc IsCursorIn bool (int, int, int, int)
.libfunc SetThumbnailReductionSize bool (int)
.libfunc SetThumbnailMode bool (bool)
.libfunc SetText bool (int, string, int)
.global array@int image
.libfunc Save bool (ref array@int)
.libfunc SaveWithoutHideParts bool (ref array@int)
.libfunc Load bool (ref array@int)
)";

// A w x h opaque picture.
tools::ImagePixels Picture(int32_t w, int32_t h) {
  tools::ImagePixels image{w, h, {}};
  // The pixels go in as four bytes each, blue, green, red, then alpha 255, with no row padding.
  // Picture(5, 7) therefore holds 35 pixels in 140 bytes.
  for (int32_t i = 0; i < w * h; ++i) image.bgra.insert(image.bgra.end(), {200, 10, 20, 255});
  return image;
}

// Fixture that runs assembled script text against a newly created parts engine. The string helpers
// below only build assembly text; nothing executes until Run or RunSteps. The engine, the CG
// manager and the host services are reached through process-wide pointers, so what SetUp installs
// has to be taken down in the reverse order.
class PartsLibraryTest : public vmtest::InstructionTest {
 protected:
  // CGs "a" 5 x 7 and "b" 4 x 4.
  void SetUp() override {
    InstructionTest::SetUp();
    // The sprite engines come before the CG manager because Factory(), which is passed to its Init
    // below, hands out the surfaces set up here.
    spritetest::CreateSpriteEngines(&services_);
    tools::QntOptions withAlpha;
    withAlpha.alpha = true;
    // The entries carry an extension, while the scripts ask for plain "a" and "b". The two sizes
    // differ so that a width or height read back tells which picture a part shows.
    const auto archive = tools::WriteUZO({{"a.qnt", tools::WriteQNT(Picture(5, 7), withAlpha)},
                                          {"b.qnt", tools::WriteQNT(Picture(4, 4), withAlpha)}});
    game_.Write("codeCG.uzo", std::string(archive.begin(), archive.end()));
    // The archive has just been written, so remembered path lookups are dropped before the CG
    // manager looks for its files.
    platform::Paths().InvalidateAll();
    ASSERT_TRUE(cgmanager::CreateCGManager());
    ASSERT_TRUE(cgmanager::GetCGManager()->Init(&services_, graph::GetGraph(), Factory()));
    // The finder installed on the next line has to lead the parts engine to this fixture's
    // services_, so the pointer is set before the engine is created.
    vmtest::g_hostServices = &services_;
    partsengine::SetMainSystemFinder(&vmtest::FindHostServices);
    ASSERT_TRUE(partsengine::CreatePartsEngine());
    // Discards messages left over from the setup. The tests compare Messages() with a complete
    // list, so an earlier entry would make them fail.
    platform::TakeTranscript();
  }
  void TearDown() override {
    // Run returns early when one of its assertions fails and then leaves unused answers in the
    // queue. Clearing them here keeps them from answering dialogs in the next test.
    platform::ClearScriptedAnswers();
    // The engine goes first, while the finder, the host services and the sprite engines it was
    // created on still exist.
    partsengine::DestroyPartsEngine();
    partsengine::SetMainSystemFinder(nullptr);
    // services_ is a member of the fixture, so the global pointer must not outlive the test.
    vmtest::g_hostServices = nullptr;
    spritetest::DestroySpriteEngines();
    InstructionTest::TearDown();
  }
  static ISurfaceFactory* Factory() { return spritetest::LockedSurfaces(); }
  // Dereferences without a check, so it is valid only between a successful SetUp and TearDown.
  static partsengine::CPartsEngine& Engine() { return *partsengine::GetPartsEngine(); }
  static std::vector<int32_t> PartNumbers() {
    std::vector<int32_t> numbers;
    // The list does not exist until a script has called Init; before that the answer is an empty
    // vector rather than a crash.
    if (Engine().PartsList() != nullptr) Engine().PartsList()->GetPartsNumbers(numbers);
    return numbers;
  }
  // Needs a script that has called Init and made the part, because neither the list nor the part
  // is checked for null.
  static partsengine::CParts& Part(int32_t number) {
    return *Engine().PartsList()->GetParts(number);
  }

  // Runs `body` on a new VM; every VM error dialog that offers it is answered
  // "continue". A failed library call stops the program before its exit.
  void Run(const std::string& body, int results, bool reachesExit = true) {
    // This flag is how a normal program exit is recognised at the end of Run, so a value left by
    // an earlier run must not survive.
    host_.shutdownRequested = false;
    WriteProgram(MainProgram(kPartsEngineLibraryDeclarations, body, results));
    // The program file was just rewritten, so cached lookups are dropped again before the VM opens
    // it.
    platform::Paths().InvalidateAll();
    // Cleared before the global instance is replaced, so the fixture does not keep pointing at an
    // earlier VM.
    vm_ = nullptr;
    trov3vm::CreateVMInstance(nullptr, &binder_);
    // The factory publishes the new VM through trov3vm::g_vm; the tests need the concrete class
    // for Init, Run and QueryInterface.
    vm_ = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
    ASSERT_TRUE(vm_->Init(&services_, &host_));
    ASSERT_TRUE(fenno::GetSpriteEngine()->Init(&services_));
    // Queues more answers than any test here has dialogs; the longest list of reports, in the
    // invalid number test, has 13. The leftovers are cleared after the run.
    for (int i = 0; i < 32; ++i) platform::PushScriptedAnswer(CVMErrorDialog::kIdContinue);
    // Run answers true even when a library call failed and stopped the program. That case shows in
    // shutdownRequested, which is why it is checked separately below.
    ASSERT_TRUE(vm_->Run());
    platform::ClearScriptedAnswers();
    EXPECT_EQ(host_.shutdownRequested, reachesExit) << "where the program ended";
  }

  // Negative values become text such as "PUSH -3"; the invalid number test searches the step code
  // for exactly that text.
  static std::string I(int32_t value) { return "  PUSH " + std::to_string(value) + "\n"; }
  // Takes the number as text so that the assembler sees the literal exactly as written in the
  // test.
  static std::string F(const char* value) { return std::string("  F_PUSH ") + value + "\n"; }
  static std::string S(const std::string& text) { return PushText(text); }
  // A variable is addressed by two stack words, the global page and the index within it. This pair
  // serves as a ref int argument and as the target of ASSIGN; strings and arrays need a further
  // REF or S_REF.
  static std::string Global(const std::string& name) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:" + name + "\n";
  }
  // A string variable as a ref string, and a copy of its text as a string.
  static std::string Str(const std::string& name) { return Global(name) + "  REF\n"; }
  static std::string Text(const std::string& name) { return Global(name) + "  S_REF\n"; }
  // Three ref int arguments in parameter order, six stack words in all.
  static std::string Refs(const char* r, const char* g, const char* b) {
    return Global(r) + Global(g) + Global(b);
  }
  // ASSIGN leaves the assigned value on the stack, so POP is needed to keep the stack balanced
  // between steps.
  static std::string Set(const std::string& name, int32_t value) {
    return Global(name) + I(value) + "  ASSIGN\n  POP\n";
  }
  // A call; its answer (when it has one) stays on the stack.
  static std::string V(const std::string& function, const std::string& args = "") {
    // The arguments are pushed first, in declaration order, and the call then consumes them. The
    // library name must match the .library line and the name given to binder_.
    return args + "  CALLHLL PartsEngine " + function + "\n";
  }

  // Code that leaves a value checked against `expected`, or (without) code run for
  // its effect.
  struct Step {
    std::string code;
    // Leave this empty for void functions and for code that cleans up after itself. A call that
    // returns a value would otherwise leave it on the stack for the steps that follow.
    std::optional<int32_t> expected = std::nullopt;
  };
  // Runs the steps as one program and checks each value.
  void RunSteps(const std::vector<Step>& steps) {
    std::string body;
    int k = 0;
    for (const Step& step : steps) {
      // The slot's address has to be on the stack before the value, because ASSIGN takes target
      // and value in that order. The slot counter advances for checked steps only: in the test
      // before Init, SetPos and Update take no slot, so GetPartsX gets slot 4.
      body += step.expected ? ResultSlot(k++) + step.code + "  ASSIGN\n  POP\n" : step.code;
    }
    // By now k is the number of checked steps, which is how many result slots the program must
    // declare.
    Run(body, k);
    // The second pass has to skip unchecked steps just as the first did, or results would be
    // compared with the wrong step. The step's code is printed on a mismatch, since a slot number
    // alone says little.
    k = 0;
    for (const Step& step : steps) {
      if (step.expected) {
        EXPECT_EQ(Result(k++), *step.expected) << step.code;
      }
    }
  }
  // A missing variable reads as -999, a value no test expects, so a misspelt name fails instead of
  // passing as 0.
  int32_t Int(const char* name) { return GlobalInt(name).value_or(-999); }
  // Finds a string variable by comparing names over the VM's globals. The markers for a null or
  // missing variable keep both apart from an empty text, which is a valid expected value.
  std::string GlobalText(const char* name) {
    auto* global = static_cast<IVMGlobal*>(vm_->QueryInterface(&trov3vm::kVMGlobalGuid));
    for (int32_t i = 0; global != nullptr && i < global->GetNumof(); ++i) {
      if (std::strcmp(global->GetName(i), name) != 0) continue;
      const auto* text = static_cast<const IString*>(global->GetAt(i));
      return text != nullptr ? text->Get() : "<null>";
    }
    return "<missing>";
  }

  // host_ belongs to the base class and is therefore constructed before this member uses it.
  vmtest::HostServices services_{host_, 64, 48};
  // Links the library's name table to its dispatcher. A declared function is looked up by name,
  // and its position in the table becomes the number passed to the dispatcher, so the order of the
  // declarations above does not matter.
  vmtest::NamedLibraryBinder binder_{"PartsEngine", partsengine::PartsEngineFunctionNames(),
                                     &partsengine::DispatchPartsEngine};
};

TEST(PartsLibraryTable, NamesAndTheNumbersTheDispatcherRefuses) {
  const auto names = partsengine::PartsEngineFunctionNames();
  // The positions run from 0 to 173. The last one has a name but no function behind it in the
  // dispatcher, as the loop further down checks.
  ASSERT_EQ(names.size(), 174u);
  const struct {
    size_t at;
    const char* name;
  } kNames[] = {{0, "Init"},
                {8, "SetPartsCGSurfaceArea"},
                {61, "GetPartsFlatCurrentFrameNumber"},
                {62, "BackPartsFlatBeginFrame"},
                {90, "ReleaseParts"},
                {129, "GetPartsMessageWindowShowLink"},
                {160, "SetPartsMagX"},
                {169, "SetThumbnailMode"},
                {172, "Load"},
                {173, "SetPartsFlatSurfaceArea"}};
  // Spot checks across the table: a name inserted or dropped in the middle shifts the later
  // entries and makes some of these fail, although binding by name would still find a function.
  for (const auto& n : kNames) EXPECT_STREQ(names[n.at], n.name) << n.at;
  // Binding goes by name, so a name listed twice would make one of its two positions unreachable.
  // The loops compare all 15051 pairs.
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = i + 1; j < names.size(); ++j) EXPECT_STRNE(names[i], names[j]) << i;
  }

  // Beyond 172 (the unsigned -1 too), and the save rows without an engine object:
  // false, result untouched.
  trov3vm::HLLArgumentBlock block;
  for (const uint32_t number : {173u, 0xFFFFFFFFu, 172u, 171u, 170u}) {
    // 77 is an arbitrary marker: a dispatcher that wrote a result before refusing the number would
    // overwrite it.
    uintptr_t result = 77;
    EXPECT_FALSE(partsengine::DispatchPartsEngine(number, &block, &result)) << number;
    EXPECT_EQ(result, 77u) << number;
  }
}

// Before Init there is no parts list: every call answers its failure value, reports
// nothing (not even part 0) and makes nothing.
TEST_F(PartsLibraryTest, CallsBeforeInitAnswerTheirFailureValues) {
  // The failure value is not the same everywhere: -1 for a free number, 1 for the origin mode, 0
  // for the other checked calls. Part 0 is silent here, whereas after Init the same call is
  // reported.
  RunSteps({
      {V("GetFreeSystemPartsNumber"), -1},
      {V("GetFreeSystemPartsNumberNotSaved"), -1},
      {V("IsExistParts", I(3)), 0},
      {V("SetPartsCG", I(3) + S("a") + I(0) + I(1)), 0},
      {V("SetPos", I(3) + I(1) + I(2))},
      {V("Update", I(16) + I(0) + I(1))},
      {V("GetPartsX", I(0)), 0},
      {V("GetPartsOriginPosMode", I(3)), 1},
      {V("SetPartsGroupNumber", I(3) + I(1)), 0},
      {V("IsCursorIn", I(3) + I(0) + I(0) + I(1)), 0},
      {V("SetThumbnailReductionSize", I(2)), 0},
      {V("SetThumbnailMode", I(1)), 0},
      {V("SetPartsGroupDecideOnCursor", I(4) + I(0))},
      {V("ReleaseAllParts")},
  });
  EXPECT_EQ(Messages(), Texts{});
  // Checks that none of the calls, setters included, created the list on its own.
  EXPECT_EQ(Engine().PartsList(), nullptr);
}

// Part number 0 is reported once and made nowhere; a state out of range fails silently
// but the part is made; the name bound without a number answers false, which the VM
// reports as a failed call that stops the program.
TEST_F(PartsLibraryTest, DispatchReportsPartZeroOnceAndRefusesTheUnnumberedName) {
  // Uses Run directly because RunSteps expects the program to reach its exit. The last call needs
  // no result slot, as the program stops there.
  Run(ResultSlot(0) + V("Init") + "  ASSIGN\n  POP\n" +  //
          ResultSlot(1) + V("SetPartsCG", I(0) + S("a") + I(0) + I(1)) + "  ASSIGN\n  POP\n" +
          ResultSlot(2) + V("SetPartsCG", I(5) + S("a") + I(0) + I(4)) + "  ASSIGN\n  POP\n" +
          V("SetPartsFlatSurfaceArea", I(5) + I(0) + I(0) + I(1) + I(1) + I(1)),
      3, false);
  // Init succeeds; part 0 and input state 4 both answer 0. These slots were filled before the
  // program stopped and can still be read.
  EXPECT_EQ(std::vector<int32_t>({Result(0), Result(1), Result(2)}),
            std::vector<int32_t>({1, 0, 0}));
  // The first message comes from the SetPartsCG call on part 0, the second from the VM for the
  // refused function. The failure for state 4 adds none.
  EXPECT_EQ(
      Messages(),
      (Texts{"無効なパーツ番号【 0 】です\n",
             "【 CALLHLL 】命令\nHLL関数【 SetPartsFlatSurfaceArea 】呼び出しに失敗しました"}));
  EXPECT_EQ(PartNumbers(), std::vector<int32_t>{5});
}

// Start-up, system numbers and the CG functions, as a script meets them.
TEST_F(PartsLibraryTest, EngineAndCGFunctionsMainPaths) {
  // A system number is reserved as soon as it is handed out, so the second request gives
  // 1000001001. Releasing 1000001000 makes it the next free number again. Numbers for parts that
  // are not saved come from a range of their own, starting at 2000000000.
  RunSteps({
      {V("Init"), 1},
      {V("GetFreeSystemPartsNumber"), 1000001000},
      {V("GetFreeSystemPartsNumber"), 1000001001},
      {V("GetFreeSystemPartsNumberNotSaved"), 2000000000},
      {V("ReleaseParts", I(1000001000))},
      {V("GetFreeSystemPartsNumber"), 1000001000},
      {V("IsExistParts", I(5)), 0},
      {V("SetPartsCG", I(5) + S("a") + I(0) + I(1)), 1},
      {V("IsExistParts", I(5)), 1},
      {V("SetPartsCG", I(5) + S("missing") + I(0) + I(2)), 0},
      // The name read back shows the same CG on another part.
      {V("GetPartsCGName", I(5) + Str("gs") + I(1))},
      {V("SetPartsCG", I(6) + Text("gs") + I(1) + I(1)), 1},
      {V("GetPartsWidth", I(6) + I(1)), 5},
      {V("GetPartsHeight", I(6) + I(1)), 7},
      {V("GetPartsCGName", I(6) + Str("gs2") + I(1))},
      {V("GetPartsCGName", I(6) + Str("gs2") + I(4))},
      {V("SetPartsCGSurfaceArea", I(6) + I(1) + I(2) + I(3) + I(4) + I(1)), 1},
      {V("SetPartsCGSurfaceArea", I(6) + I(0) + I(0) + I(-1) + I(4) + I(1)), 1},
      {V("SetPartsCGSurfaceArea", I(6) + I(0) + I(0) + I(1) + I(1) + I(4)), 0},
      {V("Update", I(16) + I(0) + I(1))},
  });
  EXPECT_EQ(Messages(), Texts{});
  // The failed load of "missing" went to state 2, so state 1 of part 5 still gives its name.
  EXPECT_EQ(GlobalText("gs"), "a");
  EXPECT_EQ(GlobalText("gs2"), "");  // a state out of range reads as empty
  const partsengine::CCGSprite& cg = *Part(6).GetCGSprite(1);
  EXPECT_EQ(cg.DrawType(), 1);
  // The later call with width -1 also answered 1, yet the area is still the one set before it; the
  // call for state 4 answered 0 and changed nothing here either.
  EXPECT_EQ(cg.Area(), (partsengine::SurfaceArea{1, 2, 3, 4}));
  EXPECT_FALSE(Part(6).IsChangedFlag()) << "Update rebuilt the parts";
  // The system numbers handed out above are absent: asking for a number reserves it but makes no
  // part.
  EXPECT_EQ(PartNumbers(), (std::vector<int32_t>{5, 6}));
}

// The fields of the part record through their setters and getters: defaults,
// clamps, bools given as 2, origin modes, parents, input states and groups.
TEST_F(PartsLibraryTest, PartPropertyFunctionsMainPaths) {
  // Mode 5 places the picture's centre on the position, with halves rounded down: a 5 x 7 CG at
  // (10, 20) starts at 10 - 2 = 8 and 20 - 3 = 17. The child at (1, 1) is added to the parent's
  // position, not to that corner, which gives (11, 21).
  RunSteps({
      {V("Init"), 1},
      {V("SetPartsCG", I(7) + S("a") + I(0) + I(1)), 1},
      {V("GetPartsZ", I(7)), 1},
      {V("GetPartsAlpha", I(7)), 255},
      {V("GetPartsShow", I(7)), 1},
      {V("GetPartsOriginPosMode", I(7)), 1},
      {V("GetPartsSpeedupRateByMessageSkip", I(7)), 3},
      {V("GetPartsClickable", I(7)), 0},
      {V("SetPos", I(7) + I(10) + I(20))},
      {V("GetPartsX", I(7)), 10},
      {V("GetPartsY", I(7)), 20},
      {V("SetZ", I(7) + I(5))},
      {V("GetPartsZ", I(7)), 5},
      {V("SetShow", I(7) + I(0))},
      {V("GetPartsShow", I(7)), 0},
      {V("SetShow", I(7) + I(2))},
      {V("GetPartsShow", I(7)), 1},
      {V("SetAlpha", I(7) + I(300))},
      {V("GetPartsAlpha", I(7)), 255},
      {V("SetAlpha", I(7) + I(-5))},
      {V("GetPartsAlpha", I(7)), 0},
      {V("SetAlpha", I(7) + I(128))},
      {V("SetPartsDrawFilter", I(7) + I(2))},
      {V("SetAddColor", I(7) + I(300) + I(-5) + I(9))},
      {V("GetAddColor", I(7) + Refs("v0", "v1", "v2"))},
      {V("SetMultiplyColor", I(7) + I(1) + I(2) + I(3))},
      {V("GetMultiplyColor", I(7) + Refs("v3", "v4", "v5"))},
      {V("SetPartsOriginPosMode", I(7) + I(5))},
      {V("GetPartsOriginPosMode", I(7)), 5},
      {V("GetPartsUpperLeftPosX", I(7) + I(1)), 8},
      {V("GetPartsUpperLeftPosY", I(7) + I(1)), 17},
      {V("GetPartsUpperLeftPosX", I(7) + I(4)), 0},
      {V("GetPartsWidth", I(7) + I(1)), 5},
      {V("GetPartsHeight", I(7) + I(1)), 7},
      {V("GetPartsWidth", I(7) + I(2)), 0},
      // State 3 without content falls back to 1.
      {V("SetInputState", I(7) + I(3))},
      {V("GetInputState", I(7)), 1},
      {V("SetPartsCG", I(7) + S("b") + I(0) + I(3)), 1},
      {V("SetInputState", I(7) + I(3))},
      {V("GetInputState", I(7)), 3},
      // A child: absolute position through the parent, the parent's input state.
      {V("SetPos", I(8) + I(1) + I(1))},
      {V("SetParentPartsNumber", I(8) + I(7))},
      {V("SetPartsCG", I(8) + S("b") + I(0) + I(1)), 1},
      {V("SetPartsCG", I(8) + S("b") + I(0) + I(3)), 1},
      {V("GetPartsUpperLeftPosX", I(8) + I(1)), 11},
      {V("GetPartsUpperLeftPosY", I(8) + I(1)), 21},
      {V("GetInputState", I(8)), 3},
      {V("SetPartsGroupNumber", I(7) + I(4)), 1},
      {V("SetPartsGroupDecideOnCursor", I(9) + I(0))},
      {V("SetPartsGroupDecideClick", I(10) + I(0))},
      {V("ReleaseParts", I(8))},
      {V("IsExistParts", I(8)), 0},
      // A getter makes a missing part.
      {V("GetPartsY", I(11)), 0},
      {V("IsExistParts", I(11)), 1},
      // Only plain fields (and an equal alpha) after the update: nothing is changed.
      {V("Update", I(16) + I(0) + I(1))},
      {V("SetAlpha", I(7) + I(128))},
      {V("SetPassCursor", I(7) + I(1))},
      {V("GetPartsPassCursor", I(7)), 1},
      {V("SetClickable", I(7) + I(2))},
      {V("GetPartsClickable", I(7)), 1},
      {V("SetSpeedupRateByMessageSkip", I(7) + I(5))},
      {V("GetPartsSpeedupRateByMessageSkip", I(7)), 5},
      {V("SetResetTimerByChangeInputStatus", I(7) + I(0) + I(2))},
      {V("SetResetTimerByChangeInputStatus", I(7) + I(0) + I(4))},
      {V("GetResetTimerByChangeInputStatus", I(7) + I(2)), 0},
      {V("GetResetTimerByChangeInputStatus", I(7) + I(1)), 1},
      {V("GetResetTimerByChangeInputStatus", I(7) + I(4)), 0},
      {V("SetPartsMessageWindowShowLink", I(7) + I(1))},
      {V("GetPartsMessageWindowShowLink", I(7)), 1},
      {V("SetOnCursorShowLinkPartsNumber", I(7) + I(12))},
  });
  EXPECT_EQ(Messages(), Texts{});
  // The add colour 300, -5, 9 is clamped to 255, 0, 9, while the multiply colour 1, 2, 3 comes
  // back as given.
  EXPECT_EQ(
      std::vector<int32_t>({Int("v0"), Int("v1"), Int("v2"), Int("v3"), Int("v4"), Int("v5")}),
      std::vector<int32_t>({255, 0, 9, 1, 2, 3}));
  partsengine::CParts& part = Part(7);
  // Update cleared the flag, and the setters after it did not raise it again. SetAlpha belongs to
  // that group only because 128 was already the stored value.
  EXPECT_FALSE(part.IsChangedFlag());
  EXPECT_EQ(part.GetDrawFilter(), 2);
  EXPECT_EQ(part.GetGroupNumber(), 4);
  EXPECT_EQ(part.GetOnCursorShowLink(), 12);
  // Each group had one of its two switches turned off, so the other must still hold its default of
  // 1. The settings exist although no part was put into group 9 or 10.
  const partsengine::GroupSettings cursor = Engine().GetGroupSettings(9);
  const partsengine::GroupSettings click = Engine().GetGroupSettings(10);
  EXPECT_EQ(std::vector<int>({cursor.decideOnCursor, cursor.decideOnClick, click.decideOnCursor,
                              click.decideOnClick}),
            std::vector<int>({0, 1, 1, 0}));
}

// Releasing all parts, or only the user parts, and the system numbers after it.
TEST_F(PartsLibraryTest, ReleaseFunctionsKeepOrDropSystemParts) {
  // SetPos is what makes the system part, since the number alone makes none. It survives the
  // release of the user parts but not ReleaseAllParts, after which the numbering starts again at
  // 1000001000.
  RunSteps({
      {V("Init"), 1},
      {V("SetPartsCG", I(5) + S("a") + I(0) + I(1)), 1},
      {V("GetFreeSystemPartsNumber"), 1000001000},
      {V("SetPos", I(1000001000) + I(1) + I(1))},
      {V("ReleaseAllPartsWithoutSystem")},
      {V("IsExistParts", I(5)), 0},
      {V("IsExistParts", I(1000001000)), 1},
      {V("ReleaseAllParts")},
      {V("IsExistParts", I(1000001000)), 0},
      {V("GetFreeSystemPartsNumber"), 1000001000},
  });
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(PartNumbers(), std::vector<int32_t>{});
  // Releasing all parts still leaves one controller in the engine.
  EXPECT_EQ(Engine().Controllers().Count(), 1);
}

// Scale, rotation, clipping and pixel tests are stored; hit tests and thumbnails.
TEST_F(PartsLibraryTest, TransformAndHitTestFunctionsMainPaths) {
  // With the default origin mode the 5 x 7 picture at (10, 10) covers x 10 to 14 and y 10 to 16,
  // so (12, 12) hits and (9, 9) misses. State 4 and a hidden part never hit. The transforms come
  // after the hit tests so that they cannot affect them.
  RunSteps({
      {V("Init"), 1},
      {V("SetPartsCG", I(5) + S("a") + I(0) + I(1)), 1},
      {V("SetPos", I(5) + I(10) + I(10))},
      {V("IsCursorIn", I(5) + I(12) + I(12) + I(1)), 1},
      {V("IsCursorIn", I(5) + I(9) + I(9) + I(1)), 0},
      {V("IsCursorIn", I(5) + I(12) + I(12) + I(4)), 0},
      {V("SetShow", I(5) + I(0))},
      {V("IsCursorIn", I(5) + I(12) + I(12) + I(1)), 0},
      {V("SetPartsMagX", I(5) + F("2.0"))},
      {V("SetPartsMagY", I(5) + F("0.5"))},
      {V("SetPartsRotateX", I(5) + F("10.0"))},
      {V("SetPartsRotateY", I(5) + F("20.0"))},
      {V("SetPartsRotateZ", I(5) + F("30.0"))},
      {V("SetPartsAlphaClipperPartsNumber", I(5) + I(6))},
      {V("SetPartsPixelDecide", I(5) + I(3))},
      {V("SetThumbnailReductionSize", I(4)), 1},
      {V("SetThumbnailMode", I(2)), 1},
  });
  EXPECT_EQ(Messages(), Texts{});
  partsengine::CParts& part = Part(5);
  // Exact comparison works because these values are all representable as floats.
  EXPECT_EQ(std::vector<float>({part.GetMagX(), part.GetMagY(), part.GetRotateX(),
                                part.GetRotateY(), part.GetRotateZ()}),
            std::vector<float>({2.0f, 0.5f, 10.0f, 20.0f, 30.0f}));
  // The script never sets up part 6; the number is stored as given.
  EXPECT_EQ(part.GetAlphaClipperPartsNumber(), 6);
  EXPECT_TRUE(part.GetPixelDecide());
  // The mode was switched on after the CG was loaded, so it has to reach sprites that already
  // exist.
  EXPECT_TRUE(part.GetCGSprite(1)->ThumbnailMode());
}

// Every call on a part number below 1 reports it once and stores nothing; a null
// string or reference fails without a crash.
TEST_F(PartsLibraryTest, InvalidPartNumbersAndNullStringsStoreNothing) {
  // Kept apart from the setup steps because the expected messages are built from this list, one
  // for each call.
  const std::vector<Step> calls = {
      {V("SetPartsCG", I(0) + S("b") + I(0) + I(1)), 0},
      {V("GetPartsCGName", I(0) + Str("gs") + I(1))},
      {V("SetPartsCGSurfaceArea", I(0) + I(1) + I(1) + I(1) + I(1) + I(1)), 0},
      {V("IsExistParts", I(0)), 0},
      {V("SetPos", I(-3) + I(1) + I(2))},
      {V("GetPartsX", I(0)), 0},
      {V("GetPartsShow", I(0)), 0},
      {V("GetPartsOriginPosMode", I(0)), 1},
      {V("GetAddColor", I(0) + Refs("v0", "v1", "v2"))},
      {V("SetPartsGroupNumber", I(-3) + I(2)), 0},
      {V("SetPartsMagX", I(0) + F("2.0"))},
      {V("IsCursorIn", I(0) + I(0) + I(0) + I(1)), 0},
      {V("GetResetTimerByChangeInputStatus", I(0) + I(1)), 0},
  };
  // The text in gs and the 9s in v0 to v2 are markers that a getter on part 0 must leave alone.
  // ReleaseParts(0) stands here and not in the list above because it reports nothing.
  std::vector<Step> steps = {{V("Init"), 1},
                             {V("SetPartsCG", I(5) + S("a") + I(0) + I(1)), 1},
                             {V("GetPartsCGName", I(5) + Str("gs") + I(1))},
                             {Set("v0", 9) + Set("v1", 9) + Set("v2", 9)},
                             {V("ReleaseParts", I(0))}};
  steps.insert(steps.end(), calls.begin(), calls.end());
  RunSteps(steps);
  Texts expected;
  for (const Step& call : calls) {
    // The number appears only in the generated code, so the pushed text decides which message is
    // expected. SetPos and SetPartsGroupNumber are the two calls with -3.
    expected.push_back(call.code.find("PUSH -3") != std::string::npos
                           ? "無効なパーツ番号【 -3 】です\n"
                           : "無効なパーツ番号【 0 】です\n");
  }
  EXPECT_EQ(Messages(), expected);
  EXPECT_EQ(GlobalText("gs"), "a");
  EXPECT_EQ(std::vector<int32_t>({Int("v0"), Int("v1"), Int("v2")}),
            std::vector<int32_t>({9, 9, 9}));
  // Neither 0 nor -3 was added to the list by any of the setters.
  EXPECT_EQ(PartNumbers(), std::vector<int32_t>{5});

  // Straight to the dispatcher: null string and reference words, no result word.
  const struct {
    uint32_t number;
    // The raw argument words in parameter order, where 0 stands for a null pointer when the
    // parameter is a string or a reference.
    std::vector<uintptr_t> words;
  } kNulls[] = {{6, {5, 0, 0, 1}},  // SetPartsCG(5, null, 0, 1)
                {7, {5, 0, 1}},     // GetPartsCGName(5, null, 1)
                {109, {5, 0, 0, 0}}};
  for (const auto& c : kNulls) {
    trov3vm::HLLArgumentBlock block;
    std::copy(c.words.begin(), c.words.end(), block.words);
    uintptr_t result = 77;
    // The dispatcher answers true because the number is known; the failure of the function itself
    // shows only in its result.
    EXPECT_TRUE(partsengine::DispatchPartsEngine(c.number, &block, &result)) << c.number;
    // SetPartsCG returns a bool and writes 0 for failure. The other two return nothing and must
    // leave the marker 77 in place.
    EXPECT_EQ(result, c.number == 6 ? 0u : 77u) << c.number;
  }
  trov3vm::HLLArgumentBlock block;
  block.words[0] = 5;
  // A caller may pass no result word at all, and the dispatcher must not write through the null
  // pointer.
  EXPECT_TRUE(partsengine::DispatchPartsEngine(104, &block, nullptr));
  // The null name given to SetPartsCG did not replace the CG loaded by the script.
  EXPECT_EQ(Part(5).GetCGSprite(1)->CGName(), "a");
  // The earlier Messages() call already took the reports of the run, so this covers the direct
  // calls alone.
  EXPECT_EQ(Messages(), Texts{});
}

// The whole parts state through a script int array: saved without the hidden part,
// the parts released, loaded back; an array whose size word is damaged loads nothing.
TEST_F(PartsLibraryTest, SaveAndLoadThroughAScriptArray) {
  const std::string image = Global("image") + "  REF\n";
  // SetShow makes part 4 and hides it, so the first save leaves it out and it is still gone after
  // loading. Later, element 0 of the array is overwritten with -1: Load then answers 0, and part 3
  // keeps x = 7 instead of returning to 5, so a refused load leaves the current parts as they
  // were.
  RunSteps({
      {V("Init"), 1},
      {V("SetPartsCG", I(3) + S("a") + I(0) + I(1)), 1},
      {V("SetPos", I(3) + I(5) + I(6))},
      {V("SetShow", I(4) + I(0))},
      {V("SaveWithoutHideParts", image), 1},
      {V("ReleaseAllParts")},
      {V("Load", image), 1},
      {V("GetPartsX", I(3)), 5},
      {V("IsExistParts", I(4)), 0},
      {V("Save", image), 1},
      {V("SetPos", I(3) + I(7) + I(8))},
      {image + I(0) + I(-1) + "  ASSIGN\n  POP\n"},
      {V("Load", image), 0},
      {V("GetPartsX", I(3)), 7},
  });
  // ReleaseAllParts had dropped the picture, so its name can only have come back through the
  // successful load.
  EXPECT_EQ(Part(3).GetCGSprite(1)->CGName(), "a");
}

}  // namespace
