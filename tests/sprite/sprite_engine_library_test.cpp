// The "FennoSpriteEngine" script library, called through CALLHLL from programs
// assembled at test time, on the real VM with a sprite engine started on a headless
// main surface and a CG archive written into the game folder.
#include "sprite/sprite_engine_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/error_dialog.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/cg_manager.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "platform/message_box.h"
#include "platform/path_resolver.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_record.h"
#include "tests/vm/instruction_fixture.h"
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
constexpr char kDeclarations[] = R"(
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
.libfunc Sprite_GetTextureFilterType int (int)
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
.libfunc CG_GetMetrics bool (string, struct)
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

// Binds this library alone, by name, as the shell's binder does.
class FennoBinder final : public trov3vm::ILibraryBinder {
 public:
  bool BindLibraries(trov3vm::CScriptProgram& program) override {
    const auto names = fenno::FennoSpriteEngineFunctionNames();
    for (trov3vm::LibraryRecord& library : program.libraries) {
      if (library.name != "FennoSpriteEngine") return false;
      for (trov3vm::LibraryFunctionRecord& function : library.functions) {
        const auto at = std::find_if(names.begin(), names.end(),
                                     [&](const char* n) { return function.name == n; });
        if (at == names.end()) return false;
        function.boundAddress = const_cast<const char**>(&*at);
        function.boundNumber = static_cast<int32_t>(at - names.begin());
      }
      library.dispatcher = &fenno::DispatchFennoSpriteEngine;
    }
    return true;
  }
};

class MainSurface final : public IMainSurface {
 public:
  int32_t AddRef() override { return 2; }
  int32_t Release() override { return 1; }
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override { return &pixels[(y * kW + x) * 4]; }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return kW; }
  int32_t GetHeight() override { return kH; }
  int32_t GetBitsPerPixel() override { return 32; }
  int32_t GetPitch() override { return kW * 4; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  bool HasAlpha() override { return false; }
  bool Present(int32_t, int32_t, int32_t, int32_t) override { return true; }
  static constexpr int32_t kW = 16, kH = 8;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kW * kH * 4, 0);
};

// The VM host's main system with what the sprite engine asks for besides.
class Services final : public IMainSystem, public ISetCallback {
 public:
  explicit Services(vmprograms::FakeMainSystem& host) : host_(host) {}
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == common::kMainSurfaceGuid) return static_cast<IMainSurface*>(&surface);
    if (*guid == common::kMainWindow2Guid) return static_cast<IMainWindow*>(&host_);
    if (*guid == common::kSetCallbackGuid) return static_cast<ISetCallback*>(this);
    return host_.QueryInterface(guid);
  }
  void Add(IExitCallback*) override {}

  MainSurface surface;

 private:
  vmprograms::FakeMainSystem& host_;
};

// A 100 x 3 picture: red is the column, green the row, alpha 255 - column.
tools::ImagePixels Gradient() {
  tools::ImagePixels image{100, 3, {}};
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 100; ++x) {
      image.bgra.insert(image.bgra.end(), {7, static_cast<uint8_t>(y), static_cast<uint8_t>(x),
                                           static_cast<uint8_t>(255 - x)});
    }
  }
  return image;
}

class SpriteLibraryTest : public vmtest::InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(graph::CreateGraph());
    ASSERT_TRUE(decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid), Factory()));
    ASSERT_TRUE(uzofactory::CreateUZOFactory(&services_));
    ASSERT_TRUE(drawpluginmanager::CreateDrawPluginManager());
    ASSERT_TRUE(fenno::CreateSpriteEngine());

    tools::QntOptions withAlpha;
    withAlpha.alpha = true;
    const auto qnt = tools::WriteQNT(Gradient(), withAlpha);
    const auto archive = tools::WriteUZO({{"grad.qnt", qnt}});
    game_.Write("codeCG.uzo", std::string(archive.begin(), archive.end()));
    platform::Paths().InvalidateAll();
    ASSERT_TRUE(cgmanager::CreateCGManager());
    ASSERT_TRUE(cgmanager::GetCGManager()->Init(&services_, graph::GetGraph(), Factory()));
    platform::TakeTranscript();
  }
  void TearDown() override {
    platform::ClearScriptedAnswers();
    fenno::DestroySpriteEngine();
    cgmanager::DestroyCGManager();
    drawpluginmanager::DestroyDrawPluginManager();
    uzofactory::DestroyUZOFactory();
    decodecg::DestroyDecodeCG();
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
    InstructionTest::TearDown();
  }
  static ISurfaceFactory* Factory() {
    return surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  }

  // Runs `body` to its exit on a new VM, the engine started afresh on it (an empty
  // table); every VM error dialog is answered "continue".
  void Run(const std::string& body, int results) {
    host_.shutdownRequested = false;
    WriteProgram(MainProgram(kDeclarations, body, results));
    platform::Paths().InvalidateAll();
    vm_ = nullptr;
    trov3vm::CreateVMInstance(nullptr, &binder_);
    vm_ = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
    ASSERT_TRUE(vm_->Init(&services_, &host_));
    ASSERT_TRUE(fenno::GetSpriteEngine()->Init(&services_));
    for (int i = 0; i < 32; ++i) platform::PushScriptedAnswer(CVMErrorDialog::kIdContinue);
    ASSERT_TRUE(vm_->Run());
    platform::ClearScriptedAnswers();
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
  }

  static std::string I(int32_t value) { return "  PUSH " + std::to_string(value) + "\n"; }
  static std::string S(const std::string& text) { return PushText(text); }
  static std::string Ref(const std::string& global) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:" + global + "\n";
  }
  // r<k> = FennoSpriteEngine.function(arguments)
  static std::string Store(int k, const std::string& function, const std::string& args = "") {
    return ResultSlot(k) + args + "  CALLHLL FennoSpriteEngine " + function + "\n  ASSIGN\n  POP\n";
  }
  // A call whose result (if any) is left alone.
  static std::string Do(const std::string& function, const std::string& args = "") {
    return args + "  CALLHLL FennoSpriteEngine " + function + "\n";
  }
  static std::string Pop(const std::string& function, const std::string& args = "") {
    return Do(function, args) + "  POP\n";
  }

  fenno::CSpriteViewState& View() { return *fenno::GetSpriteEngine()->Manager()->View(); }
  fenno::CSpriteRecord* Sprite(int32_t number) { return fenno::FindSprite(number, View().current); }

  Services services_{host_};
  FennoBinder binder_;
};

TEST(SpriteLibraryTable, NamesInDispatcherOrderAndTheWordsOfTheVoidFunctions) {
  const auto names = fenno::FennoSpriteEngineFunctionNames();
  ASSERT_EQ(names.size(), std::size(kNames));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_STREQ(names[i], kNames[i]) << i;

  // No engine: 86 and 87 leave the result alone; 88 and above are refused.
  trov3vm::HLLArgumentBlock block;
  const struct {
    uint32_t number;
    bool known;
  } kCases[] = {{86, true}, {87, true}, {88, false}, {1000, false}};
  for (const auto& c : kCases) {
    uintptr_t result = 77;
    EXPECT_EQ(fenno::DispatchFennoSpriteEngine(c.number, &block, &result), c.known) << c.number;
    EXPECT_EQ(result, 77u) << c.number;
  }
}

// Every message of the library, with the call that reports it: the call answers
// false and changes nothing (sprite 3 keeps its state, no record 0 or -1 appears).
TEST_F(SpriteLibraryTest, EachRefusedCallReportsItsMessageAndChangesNothing) {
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
      {Store(0, "CG_GetMetrics", S("grad") + Ref("gs") + "  SR_REF Short\n"),
       "CG_GetMetrics内部エラー\n構造体メンバー個数不足\n"},
      {Store(0, "CG_GetMetrics", S("grad") + Ref("go") + "  SR_REF Odd\n"),
       "CG_GetMetrics内部エラー\n構造体メンバー型異常\n3番のメンバ\n"},
  };
  // Sprite 3: 2 x 2, z 2, rate 100, brightness 50, shown, method 0, at (4, 5).
  const std::string setup = Pop("SP_Create", I(3) + I(2) + I(2) + I(9) + I(9) + I(9) + I(255)) +
                            Pop("SP_SetZ", I(3) + I(2)) + Pop("SP_SetBlendRate", I(3) + I(100)) +
                            Pop("SP_SetBrightness", I(3) + I(50)) +
                            Pop("SP_SetPos", I(3) + I(4) + I(5));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    Run(setup + c.call, 1);
    EXPECT_EQ(Result(0), 0);
    EXPECT_EQ(Messages(), Texts{c.message});
    ASSERT_NE(Sprite(3), nullptr);
    const fenno::CSpriteRecord& s = *Sprite(3);
    EXPECT_EQ(std::vector<int32_t>(
                  {s.width, s.z, s.blendRate, s.multiplyColor[0], s.x, s.y, s.drawMethod, s.show}),
              std::vector<int32_t>({2, 2, 100, 50, 4, 5, 0, 1}));
    EXPECT_EQ(View().current.records.size(), 1u);
  }
}

}  // namespace
