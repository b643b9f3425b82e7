// The "PartsEngine" functions of SWF movies and flat animations, called through
// CALLHLL from programs assembled at test time on the real VM: movies and
// animations written into the game folder (loose files, read in debug mode) and
// into the movie and flat archives, frame moves, pausing, ends, and what a state
// that holds nothing or cannot be had answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/error_dialog.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "parts/base/parts_host.h"
#include "parts/contents/flash_sprite.h"
#include "parts/contents/flat_sprite.h"
#include "parts/parts.h"
#include "parts/parts_engine.h"
#include "parts/parts_engine_library.h"
#include "parts/parts_list.h"
#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_record.h"
#include "tests/sprite/sprite_engines.h"
#include "tests/vm/host_services.h"
#include "tests/vm/instruction_fixture.h"
#include "tests/vm/named_library_binder.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/flat_writer.h"
#include "tools/writers/headless_main_system.h"
#include "tools/writers/swf_writer.h"
#include "tools/writers/uzo_writer.h"
#include "tools/writers/yip_writer.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/program/script_program.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

constexpr char kMediaLibraryDeclarations[] = R"(
.library PartsEngine
.libfunc Init bool ()
.libfunc Update void (int, bool, bool)
.libfunc SetPos void (int, int, int)
.libfunc SetPartsFlash bool (int, string, int)
.libfunc IsPartsFlashEnd bool (int, int)
.libfunc GetPartsFlashCurrentFrameNumber int (int, int)
.libfunc BackPartsFlashBeginFrame bool (int, int)
.libfunc StepPartsFlashFinalFrame bool (int, int)
.libfunc SetPartsFlashSurfaceArea bool (int, int, int, int, int, int)
.libfunc SetPartsFlashAndStop bool (int, string, int)
.libfunc StopPartsFlash bool (int, int)
.libfunc StartPartsFlash bool (int, int)
.libfunc GoFramePartsFlash bool (int, int, int)
.libfunc GetPartsFlashEndFrame int (int, int)
.libfunc ExistsFlashFile bool (string)
.libfunc SetPartsFlat bool (int, string, int)
.libfunc IsPartsFlatEnd bool (int, int)
.libfunc GetPartsFlatCurrentFrameNumber int (int, int)
.libfunc BackPartsFlatBeginFrame bool (int, int)
.libfunc StepPartsFlatFinalFrame bool (int, int)
.libfunc SetPartsFlatAndStop bool (int, string, int)
.libfunc StopPartsFlat bool (int, int)
.libfunc StartPartsFlat bool (int, int)
.libfunc GoFramePartsFlat bool (int, int, int)
.libfunc GetPartsFlatEndFrame int (int, int)
.libfunc ExistsFlatFile bool (string)
)";

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// 24 frames a second, 4 frames: a 2 x 2 bitmap placed at depth 1, 2 pixels right
// of the frame's corner, in frame 1; no Stop, so the End tag ends it.
Bytes Movie() {
  const Bytes raw = {255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12};
  tools::SwfPlacement place;
  place.character = 2;
  place.matrix = tools::SwfMatrixFields{};
  place.matrix->translateX = 40;
  return tools::WriteSwf(
      {},
      Join({tools::SwfDefineBitsLossless(1, 5, 2, 2, raw, true),
            tools::SwfDefineShape(2, {0, 40, 0, 40}, {{0x41, 1, 0, 0, 0}}),
            tools::SwfPlaceObject2(place), tools::SwfShowFrame(), tools::SwfShowFrame(),
            tools::SwfShowFrame(), tools::SwfShowFrame(), tools::SwfEnd()}),
      false);
}

// 1000 frames a second, frames 0 to 9 showing a 6 x 4 image.
Bytes Animation() {
  tools::FlatDocument document;
  document.header = {1000, 64, 48, 100.0f, 64.0f, 64, 48};
  tools::FlatLayer layer;
  layer.item = "img";
  layer.graphicKeys.resize(10);
  document.main = tools::FlatTimeLine{{layer}, {}};
  tools::ImagePixels pixels{6, 4, Bytes(6 * 4 * 4, 0x80)};
  document.library = std::vector<tools::FlatEntry>{{"img", 2, tools::WriteQNT(pixels), {}}};
  return tools::WriteFlat(document);
}

class MediaLibraryTest : public vmtest::InstructionTest {
 protected:
  // Loose: "m.swf" and "Data/Flat/anim.flat"; archived: "a.swf" (YIP-wrapped) in
  // "codeYIP.uzo" and "arc.flat" in "codeFLA.uzo".
  void SetUp() override {
    InstructionTest::SetUp();
    spritetest::CreateSpriteEngines(&services_);
    const auto write = [this](const std::string& name, const Bytes& bytes) {
      game_.Write(name, std::string(bytes.begin(), bytes.end()));
    };
    write("m.swf", Movie());
    write("codeYIP.uzo", tools::WriteUZO({{"a.swf", tools::WriteYIP(Movie())}}));
    write("Data/Flat/anim.flat", Animation());
    write("codeFLA.uzo", tools::WriteUZO({{"arc.flat", Animation()}}));
    platform::Paths().InvalidateAll();
    vmtest::g_hostServices = &services_;
    partsengine::SetMainSystemFinder(&vmtest::FindHostServices);
    ASSERT_TRUE(partsengine::CreatePartsEngine());
    platform::TakeTranscript();
  }
  void TearDown() override {
    platform::ClearScriptedAnswers();
    partsengine::DestroyPartsEngine();
    partsengine::SetMainSystemFinder(nullptr);
    vmtest::g_hostServices = nullptr;
    spritetest::DestroySpriteEngines();
    InstructionTest::TearDown();
  }
  static ISurfaceFactory* Factory() { return spritetest::LockedSurfaces(); }
  static partsengine::CSprite* Content(int32_t part, int32_t state = 1) {
    return partsengine::GetPartsEngine()->PartsList()->GetParts(part)->GetContent(state);
  }

  static std::string I(int32_t value) { return "  PUSH " + std::to_string(value) + "\n"; }
  // A call with its arguments; its answer (when it has one) stays on the stack.
  static std::string V(const std::string& function, const std::string& args = "") {
    return args + "  CALLHLL PartsEngine " + function + "\n";
  }
  // A row taking (part, state), or (part, name, state).
  static std::string Of(const std::string& function, int32_t part, int32_t state = 1) {
    return V(function, I(part) + I(state));
  }
  static std::string Named(const std::string& function, int32_t part, const std::string& name,
                           int32_t state = 1) {
    return V(function, I(part) + PushText(name) + I(state));
  }
  static std::string Update(int32_t ms) { return V("Update", I(ms) + I(0) + I(1)); }

  // Code that leaves a value checked against `expected`, or (without) code run for
  // its effect.
  struct Step {
    std::string code;
    std::optional<int32_t> expected = std::nullopt;
  };
  // Runs the steps as one program on a new VM, to its exit, and checks each value.
  void RunSteps(const std::vector<Step>& steps) {
    std::string body;
    int k = 0;
    for (const Step& step : steps) {
      body += step.expected ? ResultSlot(k++) + step.code + "  ASSIGN\n  POP\n" : step.code;
    }
    host_.shutdownRequested = false;
    WriteProgram(MainProgram(kMediaLibraryDeclarations, body, k));
    platform::Paths().InvalidateAll();
    ASSERT_TRUE(StartVM(&binder_));
    ASSERT_TRUE(fenno::GetSpriteEngine()->Init(&services_));
    for (int i = 0; i < 8; ++i)
      platform::PushScriptedAnswer(usernotice::CVMErrorDialog::kIdContinue);
    ASSERT_TRUE(vm_->Run());
    platform::ClearScriptedAnswers();
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
    k = 0;
    for (const Step& step : steps) {
      if (step.expected) {
        EXPECT_EQ(Result(k++), *step.expected) << step.code;
      }
    }
  }

  vmtest::HostServices services_{host_, 64, 48, true};
  vmtest::NamedLibraryBinder binder_{"PartsEngine", partsengine::PartsEngineFunctionNames(),
                                     &partsengine::DispatchPartsEngine};
};

TEST_F(MediaLibraryTest, FlashRowsLoadMoveAndEndMovies) {
  RunSteps({
      {V("Init"), 1},
      // Debug mode: loose files, and archive entries by name without extension.
      {V("ExistsFlashFile", PushText("m.swf")), 1},
      {V("ExistsFlashFile", PushText("M.SWF")), 1},
      {V("ExistsFlashFile", PushText("a.swf")), 1},
      {V("ExistsFlashFile", PushText("none.swf")), 0},
      {Named("SetPartsFlash", 5, "m.swf"), 1},
      {Of("GetPartsFlashEndFrame", 5), 4},
      {Of("GetPartsFlashCurrentFrameNumber", 5), 1},
      {Of("IsPartsFlashEnd", 5), 0},
      {Update(16)},  // the first update shows frame 1 at once
      {Of("GetPartsFlashCurrentFrameNumber", 5), 2},
      {V("GoFramePartsFlash", I(5) + I(0) + I(1)), 0},
      {V("GoFramePartsFlash", I(5) + I(5) + I(1)), 0},
      {V("GoFramePartsFlash", I(5) + I(3) + I(1)), 1},
      {Of("GetPartsFlashCurrentFrameNumber", 5), 2},  // the next update moves
      {Update(0)},
      {Of("GetPartsFlashCurrentFrameNumber", 5), 4},
      {V("GoFramePartsFlash", I(5) + I(3) + I(1)), 1},  // the frame shown: nothing to do
      {Update(0)},
      {Of("GetPartsFlashCurrentFrameNumber", 5), 4},
      // Held, a second of time moves nothing; let go, it runs into its End.
      {Of("StopPartsFlash", 5), 1},
      {Update(1000)},
      {Of("GetPartsFlashCurrentFrameNumber", 5), 4},
      {Of("IsPartsFlashEnd", 5), 0},
      {Of("StartPartsFlash", 5), 1},
      {Update(1000)},
      {Of("IsPartsFlashEnd", 5), 1},
      {Of("BackPartsFlashBeginFrame", 5), 1},
      {Of("GetPartsFlashCurrentFrameNumber", 5), 1},
      {Of("IsPartsFlashEnd", 5), 0},
      {Of("StepPartsFlashFinalFrame", 5), 1},
      {Of("GetPartsFlashCurrentFrameNumber", 5), 5},
      {Of("IsPartsFlashEnd", 5), 1},
      {V("SetPartsFlashSurfaceArea", I(5) + I(1) + I(2) + I(3) + I(4) + I(1)), 1},
      // From the archive, loaded held: updates show nothing until it is let go.
      {Named("SetPartsFlashAndStop", 6, "a.swf"), 1},
      {Update(1000)},
      {Of("GetPartsFlashCurrentFrameNumber", 6), 1},
      {Of("StartPartsFlash", 6), 1},
      {Update(16)},
      {Of("GetPartsFlashCurrentFrameNumber", 6), 2},
      // A name that is nowhere: false, and the state holds no movie.
      {Named("SetPartsFlash", 7, "none.swf"), 0},
      {Of("GetPartsFlashEndFrame", 7), -1},
      {Of("GetPartsFlashCurrentFrameNumber", 7), 0},
      {Of("IsPartsFlashEnd", 7), 1},
      {Of("BackPartsFlashBeginFrame", 7), 0},
      // Shown at a part's place: frame 1 at (10, 20) puts depth 1 at (12, 20).
      {Named("SetPartsFlash", 8, "m.swf"), 1},
      {V("SetPos", I(8) + I(10) + I(20))},
      {Update(16)},
      // State 4 cannot be had.
      {Named("SetPartsFlash", 5, "m.swf", 4), 0},
      {Of("IsPartsFlashEnd", 5, 4), 1},
      {Of("GetPartsFlashCurrentFrameNumber", 5, 4), 0},
      {Of("GetPartsFlashEndFrame", 5, 4), -1},
      {V("GoFramePartsFlash", I(5) + I(1) + I(4)), 0},
      {Of("BackPartsFlashBeginFrame", 5, 4), 0},
      {Of("StepPartsFlashFinalFrame", 5, 4), 0},
      {Of("StopPartsFlash", 5, 4), 0},
      {Of("StartPartsFlash", 5, 4), 0},
      {V("SetPartsFlashSurfaceArea", I(5) + I(1) + I(2) + I(3) + I(4) + I(4)), 0},
  });
  EXPECT_EQ(Messages(), Texts{});
  auto* held = static_cast<partsengine::CFlashSprite*>(Content(5));
  ASSERT_EQ(held->GetType(), partsengine::kContentFlash);
  EXPECT_EQ(held->Area(), (partsengine::SurfaceArea{1, 2, 3, 4}));
  auto* shown = static_cast<partsengine::CFlashSprite*>(Content(8));
  ASSERT_EQ(shown->DisplayList().count(1), 1u);
  const fenno::CSpriteRecord* sprite =
      fenno::FindSprite(shown->DisplayList().at(1).sprite.Number(),
                        fenno::GetSpriteEngine()->Manager()->View()->current);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ((std::vector<int32_t>{sprite->x, sprite->y, sprite->show}),
            (std::vector<int32_t>{12, 20, 1}));
}

TEST_F(MediaLibraryTest, FlatRowsLoadMoveAndEndAnimations) {
  RunSteps({
      {V("Init"), 1},
      {V("ExistsFlatFile", PushText("anim")), 1},
      {V("ExistsFlatFile", PushText("ANIM.flat")), 1},
      {V("ExistsFlatFile", PushText("arc")), 1},  // the archive is asked too
      {V("ExistsFlatFile", PushText("none")), 0},
      {Named("SetPartsFlat", 5, "anim"), 1},
      {Of("GetPartsFlatEndFrame", 5), 9},
      {Of("GetPartsFlatCurrentFrameNumber", 5), 0},
      {Of("IsPartsFlatEnd", 5), 0},
      {Update(0)},
      {Update(3)},
      {Of("GetPartsFlatCurrentFrameNumber", 5), 3},
      {V("GoFramePartsFlat", I(5) + I(7) + I(1)), 1},
      {Of("GetPartsFlatCurrentFrameNumber", 5), 7},
      {V("GoFramePartsFlat", I(5) + I(99) + I(1)), 1},  // kept to the last frame
      {Of("GetPartsFlatCurrentFrameNumber", 5), 9},
      {Of("IsPartsFlatEnd", 5), 1},
      {Of("BackPartsFlatBeginFrame", 5), 1},
      {Of("GetPartsFlatCurrentFrameNumber", 5), 0},
      {Of("IsPartsFlatEnd", 5), 0},
      {Of("StepPartsFlatFinalFrame", 5), 1},
      {Of("GetPartsFlatCurrentFrameNumber", 5), 9},
      {Of("IsPartsFlatEnd", 5), 1},
      // Held, time moves nothing, and is not caught up when let go.
      {Of("BackPartsFlatBeginFrame", 5), 1},
      {Update(0)},
      {Of("StopPartsFlat", 5), 1},
      {Update(5)},
      {Of("GetPartsFlatCurrentFrameNumber", 5), 0},
      {Of("StartPartsFlat", 5), 1},
      {Update(2)},
      {Of("GetPartsFlatCurrentFrameNumber", 5), 2},
      {Named("SetPartsFlatAndStop", 6, "anim"), 1},
      {Update(0)},
      {Update(5)},
      {Of("GetPartsFlatCurrentFrameNumber", 6), 0},
      // In debug mode only the loose folder is read: the archived one does not
      // load, and the state keeps what it had.
      {Named("SetPartsFlat", 6, "arc"), 0},
      {Of("GetPartsFlatEndFrame", 6), 9},
      // Nothing loaded.
      {Named("SetPartsFlat", 7, "none"), 0},
      {Of("GetPartsFlatEndFrame", 7), -1},
      {Of("GetPartsFlatCurrentFrameNumber", 7), -1},
      {Of("IsPartsFlatEnd", 7), 1},
      {Of("StepPartsFlatFinalFrame", 7), 0},
      {V("GoFramePartsFlat", I(7) + I(1) + I(1)), 0},
      // State 4 cannot be had.
      {Named("SetPartsFlat", 5, "anim", 4), 0},
      {Of("IsPartsFlatEnd", 5, 4), 1},
      {Of("GetPartsFlatCurrentFrameNumber", 5, 4), 0},
      {Of("GetPartsFlatEndFrame", 5, 4), -1},
      {V("GoFramePartsFlat", I(5) + I(1) + I(4)), 0},
      {Of("BackPartsFlatBeginFrame", 5, 4), 0},
      {Of("StepPartsFlatFinalFrame", 5, 4), 0},
      {Of("StopPartsFlat", 5, 4), 0},
      {Of("StartPartsFlat", 5, 4), 0},
  });
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(Content(5)->GetType(), partsengine::kContentFlat);
}

// Out of debug mode only the archives are read: their entries load and the loose
// files are not found.
TEST_F(MediaLibraryTest, OutOfDebugModeOnlyTheArchivesCount) {
  services_.debugMode = false;
  RunSteps({
      {V("Init"), 1},
      {V("ExistsFlashFile", PushText("m.swf")), 0},
      {V("ExistsFlashFile", PushText("a.swf")), 1},
      {Named("SetPartsFlash", 5, "m.swf"), 0},
      {Named("SetPartsFlash", 6, "a.swf"), 1},
      {Of("GetPartsFlashEndFrame", 6), 4},
      {V("ExistsFlatFile", PushText("anim")), 0},
      {V("ExistsFlatFile", PushText("arc")), 1},
      {Named("SetPartsFlat", 7, "anim"), 0},
      {Named("SetPartsFlat", 8, "arc"), 1},
      {Of("GetPartsFlatEndFrame", 8), 9},
  });
  EXPECT_EQ(Messages(), Texts{});
}

}  // namespace
