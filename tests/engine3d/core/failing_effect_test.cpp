// A failing effect costs only itself. A view with every effect on (shadows of three
// splits, SSAO, depth of field), and a background layer, over a backdrop sprite and
// under a sprite that crosses its edge, on llvmpipe through a recording device, as the
// shell draws it: the sprite engine's update (whose answer the script reads), then the
// frame presented whatever it answered. The cases come from the classes themselves:
// - every file of a shader set (the project's own and one written to the contracts
//   alone), each missing, not compiling, or compiling into shaders whose draws the
//   device fails (as a program it cannot link), with the view on the screen and partly
//   off it;
// - every target and buffer the view makes for an effect (as the device log shows
//   them, each owned by the effects whose absence takes it away), refused by the
//   device, the first of its kind and each one after.
// In each case, frame after frame: the pixels outside the view are the frame's without
// the failure, the view is the frame's with the failing effect off (none of the view,
// or its layer alone, when its own files fail), one box tells the cause (for an
// effect: that the view is drawn without it, and nothing of the view failing), and no
// buffer is made anew. The effect comes back when its file is mended, or once the
// device gives what it refused and the effect is turned off and on; one log line counts
// the frames whose view was not drawn. A screen transition over the view goes on as
// without the failure.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/shader/shader_source_compiler.h"
#include "platform/debug_output.h"
#include "platform/gpu/recording_device.h"
#include "sprite/message_texts.h"
#include "tests/engine3d/core/game_view_host.h"
#include "tools/writers/image_writers.h"

namespace failingeffect {
namespace {

namespace fs = std::filesystem;
namespace gpu = platform::gpu;
using gamehost::Picture;
using gamehost::ViewRect;

constexpr int kScreenW = 96;
constexpr int kScreenH = 72;
const ViewRect kRect{16, 10, 64, 48};
// The view reaching past the screen's left edge.
const ViewRect kPartlyOffRect{-24, 10, 64, 48};
// The background layer: a square picture at the view's corner, smaller than the view.
constexpr int kLayerSide = 40;
constexpr int32_t kViewSprite = 2;
constexpr int32_t kRenderMode = 3;
constexpr int kFailingFrames = 3;

std::shared_ptr<gpu::RecordingLog>& DeviceLog() {
  static auto log = std::make_shared<gpu::RecordingLog>();
  return log;
}

std::unique_ptr<gpu::IAdapter> RecordingOpenGL() {
  return gpu::CreateRecordingAdapter(DeviceLog(), gpu::CreateOpenGLAdapter());
}

// What a frame is drawn without: kModels draws the view's layer alone.
enum class Off { kNothing, kShadows, kSsao, kDepthOfField, kModels, kView };
constexpr Off kEffects[] = {Off::kShadows, Off::kSsao, Off::kDepthOfField};

const char* NameOf(Off off) {
  switch (off) {
    case Off::kNothing:
      return "nothing";
    case Off::kShadows:
      return "shadows";
    case Off::kSsao:
      return "SSAO";
    case Off::kDepthOfField:
      return "depth of field";
    case Off::kModels:
      return "the view's models";
    case Off::kView:
      return "the view";
  }
  return "";
}

// The line of the box that says the view goes without the effect.
std::string DroppedLine(Off off) {
  const char* name = off == Off::kShadows ? messages::engine3d::kEffectShadows
                     : off == Off::kSsao  ? messages::engine3d::kEffectSsao
                                          : messages::engine3d::kEffectDepthOfField;
  return common::FormatString(messages::engine3d::kEffectDropped, name);
}

// Every file of a set, by the effect that goes without it: a material file is the
// view's own.
struct ShaderFile {
  const char* path;  // under Data/Shader
  Off owner;
};
const ShaderFile kShaderFiles[] = {
    {"Filter/ps_dof.fx", Off::kDepthOfField},
    {"Filter/ps_shadeoff11w.fx", Off::kDepthOfField},
    {"Filter/ps_shadeoff3.fx", Off::kShadows},
    {"Filter/ps_shadeoff3w.fx", Off::kSsao},
    {"Filter/ps_ssao.fx", Off::kSsao},
    {"Renderer/shader_ps.fx", Off::kView},
    {"Renderer/shader_vs.fx", Off::kView},
    {"Renderer/shader_vs_output.fx", Off::kView},
    {"ShadowMap/ps_shadowmap.fx", Off::kShadows},
    {"ShadowMap/shader_vs_output.fx", Off::kShadows},
    {"ShadowMap/vs_shadowmap.fx", Off::kShadows},
    {"ShadowMap/vs_shadowmap_blend.fx", Off::kShadows},
};

enum class ShaderSet { kProject, kContract };
fs::path SetFolder(ShaderSet set) {
  return fs::path(ZORNA_SOURCE_DIR) / (set == ShaderSet::kProject
                                           ? "engine3d/shader/data/Shader"
                                           : "tests/tools/contract_shaders/Shader");
}

enum class Misdeed { kMissing, kNotCompiling, kFailingWhenDrawn };
const char* NameOf(Misdeed m) {
  return m == Misdeed::kMissing        ? "missing"
         : m == Misdeed::kNotCompiling ? "not compiling"
                                       : "failing when drawn";
}
constexpr Misdeed kMisdeeds[] = {Misdeed::kMissing, Misdeed::kNotCompiling,
                                 Misdeed::kFailingWhenDrawn};

// The shaders compiled from `file` (its text `text`): a filter file alone, a main file
// behind its joined file, or the joined file in front of its main file.
std::set<std::string> CodeOf(const std::string& text) {
  std::set<std::string> codes;
  const std::string whole = text + '\0';
  harroengine::ForEachCompiledShaderForTesting(
      [&](std::string_view source, const std::vector<uint8_t>& code) {
        if (source.ends_with(whole) || source.starts_with(text)) {
          codes.emplace(code.begin(), code.end());
        }
      });
  return codes;
}

// From now on, every draw with a shader of `codes` fails.
void FailWhenDrawn(std::set<std::string> codes) {
  DeviceLog()->failsWhenDrawn = [codes = std::move(codes)](const void* code, size_t size) {
    return codes.count(std::string(static_cast<const char*>(code), size)) != 0;
  };
}

// What the box of a shader file spoiled by `m` says: the file, or for one that fails as
// it draws, the view's failure or the effect the view goes without.
std::string Says(const ShaderFile& file, Misdeed m) {
  if (m != Misdeed::kFailingWhenDrawn) return std::string("Data/Shader/") + file.path;
  return file.owner == Off::kView ? std::string(messages::engine3d::kViewDrawFailed)
                                  : DroppedLine(file.owner);
}

// The device calls that make a buffer.
bool MakesBuffer(const gpu::RecordedCall& call) {
  return call.name == "CreateTexture" || call.name == "CreateRenderTarget" ||
         call.name == "CreateDepthStencilSurface" || call.name == "CreateVertexBuffer" ||
         call.name == "CreateIndexBuffer";
}

using Allocations = std::map<std::string, int>;  // a call's line and how many were made

// A render target or a depth surface: a texture made with the render-target usage.
bool IsTarget(const std::string& line) {
  if (line.starts_with("CreateDepthStencilSurface") || line.starts_with("CreateRenderTarget")) {
    return true;
  }
  if (!line.starts_with("CreateTexture")) return false;
  // CreateTexture(width, height, levels, usage, format, pool)
  size_t at = line.find('(');
  for (int comma = 0; comma < 3 && at != std::string::npos; ++comma) at = line.find(", ", at + 1);
  if (at == std::string::npos) return false;
  const uint32_t usage = static_cast<uint32_t>(std::stoul(line.substr(at + 2)));
  return (usage & gpu::usage::kRenderTarget) != 0;
}

// One frame as the shell has it.
struct Shot {
  bool updated = false;  // FennoSpriteEngine.Update's answer
  Picture picture;
  std::vector<std::string> boxes;
  Allocations made;  // buffers the device made for it
};

// The effects a frame goes without.
struct Without {
  bool shadows = false;
  bool ssao = false;
  bool dof = false;
};

class FailingEffectTest : public gamehost::GameViewHost {
 protected:
  gpu::AdapterFactory Adapter() const override { return &RecordingOpenGL; }

  // Where the view lies on the screen.
  virtual ViewRect Placement() const { return kRect; }
  // Whether the view shows a background layer (whose quad is a buffer of each build).
  virtual bool WithLayer() const { return false; }

  void SetUp() override {
    *DeviceLog() = gpu::RecordingLog();
    GameViewHost::SetUp();
    rect_ = Placement();
    platform::SetDebugOutputToStderr(false);
    platform::SetDebugOutputObserver([this](std::string_view line) {
      if (line.starts_with(countHead_) && line.ends_with(countTail_))
        countLines_.emplace_back(line);
      logLines_.emplace_back(line);
    });
    SetScreen(kScreenW, kScreenH);
    gamehost::ModelRecipe wall{"wall", gamehost::SolidTexture(170, 170, 170, 255)};
    wall.card = true;
    gamehost::ModelRecipe solid{"solid", gamehost::SolidTexture(40, 90, 210, 255)};
    gamehost::ModelRecipe moving{"moving", gamehost::SolidTexture(200, 160, 40, 255)};
    WriteModels(
        {wall, solid, moving},
        {{"bg.bmp", tools::WriteBMP(gamehost::SolidTexture(60, 120, 30, 255, kLayerSide))}});
    Backdrop(200, 40, 10);
    view_ = AddView(rect_, kViewSprite, 10);
    ASSERT_NE(view_, nullptr);
    // Over the view's lower left edge, and past it.
    PutPicture(3, 4, 44, 20, 40, 10, {30, 220, 240, 255});
    ASSERT_NO_FATAL_FAILURE(Furnish(*view_));
    Apply(Off::kNothing);
    TakeMessages();
  }

  // The view's models and settings, every effect on.
  void Furnish(harroengine::CGossaEngine& view) {
    struct Placed {
      const char* model;
      common::Vec3 at;
      float scale;
      int32_t type;
    };
    // A wall behind, a cube just before it (the gap is SSAO's) and a skinned one nearer
    // still: skinned on the device, in shadow mode 3 it casts through the shadow map's
    // skinned shader.
    const Placed models[] = {
        {"wall", {0.0f, 0.0f, 13.0f}, 9.0f, harroengine::kInstanceStaticModel},
        {"solid", {-2.0f, -1.0f, 10.2f}, 2.0f, harroengine::kInstanceStaticModel},
        {"moving", {3.0f, 1.0f, 5.0f}, 1.5f, harroengine::kInstanceSkinnedModel},
    };
    for (const Placed& m : models) {
      const int32_t n = AddModel(view, m.model, m.at, m.scale, m.type);
      ASSERT_GE(n, 0) << m.model;
      harroengine::CInstance& instance = *view.Scene().instances[static_cast<size_t>(n)];
      instance.heading = 25.0f;
      instance.pitch = 15.0f;
      instance.drawShadow = true;
      instance.drawMakeShadow = true;
    }
    harroengine::CScene& scene = view.Scene();
    scene.vertexBlendMode = 2;
    scene.shadowLightDirection = {0.4f, -0.5f, 1.0f};
    scene.shadowMapResolutionLevel = 5;
    scene.shadowMapType = 1;
    scene.ssaoParams = {0.1f, 0.1f, 0.2f, 4.0f, 1.0f, 0.2f, 2.0f, 0.0f, 4.0f};
    scene.dofL = 12.0f, scene.dofF = 1.0f, scene.dofSmallF = 100.0f;
    scene.dofEnabled = true;
    if (WithLayer()) scene.backgroundCGLayers[0].name = "bg";
  }

  void TearDown() override {
    platform::SetDebugOutputObserver(nullptr);
    platform::SetDebugOutputToStderr(true);
    GameViewHost::TearDown();
  }

  // Every effect on but `off`.
  void Apply(Off off) {
    harroengine::CScene& scene = view_->Scene();
    scene.shadowMode = off == Off::kShadows ? 0 : 3;
    scene.ssaoMode = off == Off::kSsao ? 0 : 1;
    scene.drawOptions[2] = off == Off::kDepthOfField ? 0 : 1;
    // Render mode 1 draws the layers and no models.
    view_->SetDrawMode(off == Off::kView ? 0 : off == Off::kModels ? 1 : kRenderMode);
  }

  // Every effect on but those `without` holds.
  void ApplyWithout(Without without) {
    harroengine::CScene& scene = view_->Scene();
    scene.shadowMode = without.shadows ? 0 : 3;
    scene.ssaoMode = without.ssao ? 0 : 1;
    scene.drawOptions[2] = without.dof ? 0 : 1;
    view_->SetDrawMode(kRenderMode);
  }
  // A frame drawn once a build by a renderer made anew without those effects.
  Picture ReferenceWithout(Without without) {
    view_->SetDrawMode(0);
    ApplyWithout(without);
    Shoot();
    const Shot shot = Shoot();
    EXPECT_EQ(shot.boxes, std::vector<std::string>{});
    return shot.picture;
  }

  // A renderer made anew: every shader and buffer is asked for again.
  void Renew(Off off = Off::kNothing) {
    view_->SetDrawMode(0);
    Apply(off);
  }

  Shot Shoot() {
    DeviceLog()->Clear();
    seen_ = 0;
    Shot shot;
    shot.updated = view_->BuildModel() && sprites_->DrawFrame();
    EXPECT_TRUE(Present());
    shot.picture = Screen();
    shot.boxes = TakeMessages();
    for (const gpu::RecordedCall& call : DeviceLog()->calls) {
      if (MakesBuffer(call) && call.result != 0) ++shot.made[call.Line()];
    }
    return shot;
  }

  // A frame drawn without `off`, the failures of its first frame paid.
  Picture Reference(Off off) {
    Renew(off);
    Shoot();
    const Shot shot = Shoot();
    EXPECT_EQ(shot.boxes, std::vector<std::string>{}) << NameOf(off);
    return shot.picture;
  }

  // The frames without each effect, and with all of them; each effect shows.
  void DrawReferences() {
    for (const Off off :
         {Off::kNothing, Off::kShadows, Off::kSsao, Off::kDepthOfField, Off::kModels, Off::kView})
      references_[off] = Reference(off);
    Renew();
    const Picture& all = references_[Off::kNothing];
    for (const Off off : {Off::kShadows, Off::kSsao, Off::kDepthOfField, Off::kView}) {
      ASSERT_GT(Differ(references_[off], all, true), 20) << NameOf(off) << " shows no change";
    }
    if (WithLayer()) {
      ASSERT_GT(Differ(references_[Off::kModels], references_[Off::kView], true), 100)
          << "the layer shows";
    }
    // What a whole frame makes every frame (the layer's quad, at each build).
    Shoot();
    steadyMade_ = Shoot().made;
    countLines_.clear();
    logLines_.clear();
  }

  // Pixels of `a` and `b` that differ, inside the view or outside it.
  int Differ(const Picture& a, const Picture& b, bool inside) const {
    int n = 0;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        const bool in =
            x >= rect_.x && x < rect_.x + rect_.width && y >= rect_.y && y < rect_.y + rect_.height;
        if (in == inside && a.At(x, y) != b.At(x, y)) ++n;
      }
    }
    return n;
  }

  // The failing frames: the 2D around and over the view as without the failure, the
  // view as without one of `owners` (the same one each frame), one box in all (which
  // `says` holds), no buffer made after the first frame.
  struct Failing {
    Off shown = Off::kNothing;  // the owner the view went without
    bool anyUpdated = false;
    bool allUpdated = true;
  };
  Failing ExpectFailingFrames(const std::vector<Off>& owners,
                              const std::function<bool(const std::string& box)>& says) {
    Failing failing;
    std::vector<std::string> boxes;
    for (int frame = 1; frame <= kFailingFrames; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      const Shot shot = Shoot();
      failing.anyUpdated = failing.anyUpdated || shot.updated;
      failing.allUpdated = failing.allUpdated && shot.updated;
      boxes.insert(boxes.end(), shot.boxes.begin(), shot.boxes.end());
      EXPECT_EQ(Differ(shot.picture, references_[Off::kNothing], false), 0)
          << "the 2D around the view changed";
      const auto like = std::find_if(owners.begin(), owners.end(), [&](Off off) {
        return Differ(shot.picture, references_[off], true) == 0;
      });
      if (like == owners.end()) {
        ADD_FAILURE() << "the view is not drawn as without " << NameOf(owners[0]) << ": "
                      << Differ(shot.picture, references_[owners[0]], true) << " pixels differ";
      } else if (failing.shown == Off::kNothing) {
        failing.shown = *like;
      } else {
        EXPECT_EQ(*like, failing.shown) << "the view went without another effect";
      }
      if (frame > 1) {
        for (const auto& [line, count] : shot.made) {
          EXPECT_LE(count, steadyMade_[line]) << "a failing frame makes buffers anew: " << line;
        }
      }
    }
    EXPECT_EQ(boxes.size(), 1u);
    const bool effect = failing.shown != Off::kView && failing.shown != Off::kModels &&
                        failing.shown != Off::kNothing;
    if (!boxes.empty()) {
      EXPECT_TRUE(says(boxes[0])) << boxes[0];
      if (effect) {
        // Told as an effect the view goes without, the view failing nowhere.
        EXPECT_NE(boxes[0].find(DroppedLine(failing.shown)), std::string::npos) << boxes[0];
        EXPECT_TRUE(std::any_of(std::begin(kEffects), std::end(kEffects), [&](Off off) {
          return boxes[0].ends_with(DroppedLine(off) + "\n");
        })) << boxes[0];
        EXPECT_EQ(boxes[0].find(messages::engine3d::kViewBuildFailed), std::string::npos);
        EXPECT_EQ(boxes[0].find(messages::engine3d::kViewDrawFailed), std::string::npos);
      }
    }
    if (effect) {
      for (const char* failure :
           {messages::sprite::kDirect3DBuildFailed, messages::sprite::kD3DPluginBuildFailed,
            messages::sprite::kD3DViewDrawFailed, messages::engine3d::kViewBuildFailed,
            messages::engine3d::kViewDrawFailed}) {
        EXPECT_EQ(std::count(logLines_.begin(), logLines_.end(), std::string(failure) + "\n"), 0)
            << "logged: " << failure;
      }
    }
    logLines_.clear();
    return failing;
  }

  // A frame drawn whole again: the view as with every effect, no box, and, when the
  // view was not drawn in `failedFrames` frames, one line since the failure began that
  // counts them (none for frames drawn without an effect).
  void ExpectBack(int failedFrames) {
    const Shot shot = Shoot();
    EXPECT_TRUE(shot.updated);
    EXPECT_EQ(shot.boxes, std::vector<std::string>{});
    EXPECT_EQ(Differ(shot.picture, references_[Off::kNothing], true), 0) << "the effect is back";
    std::vector<std::string> counted;
    if (failedFrames > 0) {
      counted.push_back(
          common::FormatString(messages::engine3d::kViewDrawFailedFrames, failedFrames) + "\n");
    }
    EXPECT_EQ(countLines_, counted);
    countLines_.clear();
    logLines_.clear();
  }

  // The boxes of kFailingFrames frames, each drawn twice a build as a screenshot draws
  // it: the second draw tells nothing more.
  void ShootFailingFrames(std::vector<std::string>& boxes) {
    for (int frame = 0; frame < kFailingFrames; ++frame) {
      const Shot shot = Shoot();
      boxes.insert(boxes.end(), shot.boxes.begin(), shot.boxes.end());
      ASSERT_TRUE(Present());
      EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
    }
  }

  // Spoils the shader file `shown` (its text `text`) as `m` says.
  void Spoil(const std::string& shown, const std::string& text, Misdeed m) {
    if (m == Misdeed::kMissing) {
      fs::remove(game_.path() / shown);
    } else if (m == Misdeed::kNotCompiling) {
      game_.Write(shown, text + "\nthis is no shader {\n");
    } else {
      const std::set<std::string> codes = CodeOf(text);
      ASSERT_FALSE(codes.empty());
      FailWhenDrawn(codes);
    }
  }

  // Runs `check` with each shader file of the set spoiled each way and the view made
  // anew; `says` is what the box must name. `check` mends the file.
  template <typename Check>
  void ForEachSpoiledFile(Check check) {
    for (const ShaderFile& file : kShaderFiles) {
      const std::string shown = std::string("Data/Shader/") + file.path;
      const std::string text = game_.Read(shown);
      ASSERT_FALSE(text.empty()) << shown;
      for (const Misdeed m : kMisdeeds) {
        SCOPED_TRACE(shown + ", " + NameOf(m));
        const std::string says = Says(file, m);
        ASSERT_NO_FATAL_FAILURE(Spoil(shown, text, m));
        Renew();
        check(file, shown, text, m, says);
        if (HasFatalFailure()) return;
      }
    }
  }

  void UseSet(ShaderSet set) {
    const fs::path folder = game_.path() / "Data" / "Shader";
    fs::remove_all(folder);
    fs::copy(SetFolder(set), folder, fs::copy_options::recursive);
  }

  harroengine::CGossaEngine* view_ = nullptr;
  ViewRect rect_ = kRect;
  std::map<Off, Picture> references_;
  Allocations steadyMade_;
  int seen_ = 0;  // calls of a refused kind this frame
  // The line that counts failed frames, around its number.
  const std::string counted_ = messages::engine3d::kViewDrawFailedFrames;
  const std::string countHead_ = counted_.substr(0, counted_.find("%d"));
  const std::string countTail_ = counted_.substr(counted_.find("%d") + 2) + "\n";
  std::vector<std::string> countLines_;
  std::vector<std::string> logLines_;  // every line logged since the last check
};

enum class Place { kOnScreen, kPartlyOff };

class FailingShaderFileTest : public FailingEffectTest,
                              public ::testing::WithParamInterface<std::tuple<ShaderSet, Place>> {
 protected:
  ViewRect Placement() const override {
    return std::get<1>(GetParam()) == Place::kOnScreen ? kRect : kPartlyOffRect;
  }
  bool WithLayer() const override { return true; }
};

TEST_P(FailingShaderFileTest, EachFileOfTheSetCostsOnlyItsEffect) {
  UseSet(std::get<0>(GetParam()));
  ASSERT_NO_FATAL_FAILURE(DrawReferences());
  // The box names the file; a shader that fails as it draws, the effect.
  ForEachSpoiledFile([&](const ShaderFile& file, const std::string& shown, const std::string& text,
                         Misdeed m, const std::string& says) {
    // A material file that fails as the view draws fails it after its layer is drawn
    // (where the view lies, not where depth of field would have put it).
    const std::vector<Off> owners = file.owner == Off::kView
                                        ? std::vector<Off>{Off::kView, Off::kModels}
                                        : std::vector<Off>{file.owner};
    const Failing failing = ExpectFailingFrames(
        owners, [&says](const std::string& box) { return box.find(says) != std::string::npos; });
    // A file that is missing or does not compile fails the effect's build, which the
    // script reads as the sprite engine's update failing; one that fails as it draws
    // builds.
    if (m == Misdeed::kFailingWhenDrawn) {
      EXPECT_TRUE(failing.allUpdated);
    } else if (file.owner != Off::kView) {
      EXPECT_FALSE(failing.anyUpdated);
    }
    // Mended, the file is read at the next frame. Shaders the device could not draw
    // with are made anew once their effect (or the view) is turned off and on.
    game_.Write(shown, text);
    if (m == Misdeed::kFailingWhenDrawn) {
      DeviceLog()->failsWhenDrawn = nullptr;
      Apply(file.owner);
      Shoot();
      Apply(Off::kNothing);
    }
    // Only frames whose view was not drawn count as failed.
    ASSERT_NO_FATAL_FAILURE(ExpectBack(file.owner == Off::kView ? kFailingFrames : 0));
  });
}

INSTANTIATE_TEST_SUITE_P(
    Sets, FailingShaderFileTest,
    ::testing::Combine(::testing::Values(ShaderSet::kProject, ShaderSet::kContract),
                       ::testing::Values(Place::kOnScreen, Place::kPartlyOff)),
    [](const ::testing::TestParamInfo<std::tuple<ShaderSet, Place>>& info) {
      return std::string(std::get<0>(info.param) == ShaderSet::kProject ? "TheProjectsOwn"
                                                                        : "WrittenToTheContracts") +
             (std::get<1>(info.param) == Place::kOnScreen ? "OnTheScreen" : "PartlyOffIt");
    });

// The table holds every file of either set.
TEST(FailingShaderFileTableTest, HoldsEveryFileOfEitherSet) {
  std::vector<std::string> listed;
  for (const ShaderFile& file : kShaderFiles) listed.emplace_back(file.path);
  for (const ShaderSet set : {ShaderSet::kProject, ShaderSet::kContract}) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(SetFolder(set))) {
      if (entry.is_regular_file())
        files.push_back(fs::relative(entry.path(), SetFolder(set)).generic_string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, listed);
  }
}

// Whether a box names a buffer that could not be made: a render target by its size, a
// shadow map's or a screen quad's buffers as such.
bool NamesABuffer(const std::string& box) {
  return box.find(messages::engine3d::kRenderTargetCreateFailed) != std::string::npos ||
         box.find(messages::engine3d::kShadowMapBufferFailed) != std::string::npos ||
         box.find(messages::engine3d::kScreenQuadFailed) != std::string::npos;
}

// Every buffer the view makes for its effects, refused by the device.
TEST_F(FailingEffectTest, EachBufferAnEffectMakesCostsOnlyThatEffect) {
  ASSERT_NO_FATAL_FAILURE(DrawReferences());
  // What a renderer made anew asks the device for in its first frame, with every
  // effect and without each one: a buffer belongs to the effects without which fewer
  // of its kind are made.
  const auto firstFrame = [this](Off off) {
    Renew(off);
    return Shoot().made;
  };
  const Allocations all = firstFrame(Off::kNothing);
  std::map<std::string, std::vector<Off>> owners;
  for (const Off effect : kEffects) {
    Allocations without = firstFrame(effect);
    for (const auto& [line, count] : all) {
      if (without[line] < count) owners[line].push_back(effect);
    }
  }
  std::set<Off> withTargets;
  for (const auto& [line, effects] : owners) {
    if (line.starts_with("CreateTexture")) withTargets.insert(effects.begin(), effects.end());
  }
  EXPECT_EQ(withTargets, (std::set<Off>{Off::kShadows, Off::kSsao, Off::kDepthOfField}));
  countLines_.clear();
  for (const auto& [line, effects] : owners) {
    for (int nth = 0; nth < all.at(line); ++nth) {
      SCOPED_TRACE(line + ", the one made after " + std::to_string(nth) + " of its kind");
      // In each frame the device refuses that one of its kind.
      const std::string refused = line;
      DeviceLog()->refuses = [this, refused, nth](const gpu::RecordedCall& call) {
        return call.Line() == refused && seen_++ == nth;
      };
      Renew();
      const Failing failing = ExpectFailingFrames(effects, &NamesABuffer);
      DeviceLog()->refuses = nullptr;
      ASSERT_NE(failing.shown, Off::kNothing);
      // Not asked for again until the effect is turned off and on.
      Apply(failing.shown);
      Shoot();
      Apply(Off::kNothing);
      // The view was drawn in every one of them.
      ASSERT_NO_FATAL_FAILURE(ExpectBack(0));
    }
  }
}

// Pixels of `shot` that are not `previous` and `current` blended at `progress`, as a
// cross-fade blends them (alpha trunc(progress x 255)); `first` tells the first.
int OffTheBlend(const Picture& shot, const Picture& previous, const Picture& current,
                float progress, std::string& first) {
  const int alpha = static_cast<int>(progress * 255.0f);
  int off = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int b = previous.At(x, y)[c], a = current.At(x, y)[c];
        const double expected = b + (a - b) * alpha / 255.0;
        if (std::abs(shot.At(x, y)[c] - expected) <= 2.0) continue;
        if (off++ == 0) {
          first = std::to_string(x) + "," + std::to_string(y) + ": " +
                  std::to_string(shot.At(x, y)[c]) + " against " + std::to_string(expected);
        }
        break;
      }
    }
  }
  return off;
}

// A cross-fade over the view while an effect's file is missing (the view drawn
// without it, the sprite engine's build failing as the script reads it): each frame is
// the previous picture and the current one blended at the frame's progress, as the
// transition blends them, alpha trunc(progress x 255), to the end.
TEST_F(FailingEffectTest, ATransitionOverTheViewGoesOnWhileAnEffectFails) {
  const ShaderFile files[] = {{"ShadowMap/ps_shadowmap.fx", Off::kShadows},
                              {"Filter/ps_ssao.fx", Off::kSsao},
                              {"Filter/ps_dof.fx", Off::kDepthOfField}};
  fenno::CSpriteManager& sprites = *sprites_;
  sprites.SetKeepPreviousViewMode(true);
  for (const ShaderFile& file : files) {
    SCOPED_TRACE(file.path);
    const std::string shown = std::string("Data/Shader/") + file.path;
    const std::string text = game_.Read(shown);
    ASSERT_FALSE(text.empty());
    fs::remove(game_.path() / shown);
    Backdrop(200, 40, 10);
    Renew();
    Shoot();  // the failure told
    const Picture previous = Shoot().picture;
    ASSERT_TRUE(sprites.KeepPreviousView());
    Backdrop(20, 150, 230);
    const Picture current = Shoot().picture;
    ASSERT_GT(Differ(previous, current, false), 1000);
    ASSERT_TRUE(sprites.TransitionBegin(1));
    for (const float progress : {0.25f, 0.5f, 0.75f, 1.0f}) {
      SCOPED_TRACE("progress " + std::to_string(progress));
      ASSERT_TRUE(view_->BuildModel());
      EXPECT_FALSE(sprites.TransitionUpdate(progress)) << "the build fails as the script reads it";
      ASSERT_TRUE(Present());
      std::string first;
      EXPECT_EQ(OffTheBlend(Screen(), previous, current, progress, first), 0) << first;
    }
    // Its frame after the end fails the build as the script reads it, as every one did.
    sprites.TransitionEnd();
    game_.Write(shown, text);
    TakeMessages();
  }
  Backdrop(200, 40, 10);
}

// Every draw of one build is the frame its build and its failures give, however many
// draws there are: a game that presents several frames per update, a screenshot, a
// frame held over a device rebuild, a histogram, and a cross-fade's two captures of
// the view each draw it again. What a draw changes for its own frame (an effect it
// goes without as it draws, the background layer back from the DOF target's corner,
// the view at a target's corner for the histogram) is placed afresh at each draw from
// the build, never from where the last draw left it. The cases are every effect a draw
// can drop, each failing at every draw, with the layer under the view.
struct DrawnFailure {
  const char* name;
  Without without;  // what the frame goes without
  // The file whose shaders fail as they draw; null: the Z map's target is refused as
  // it is bound, which takes its readers (depth of field and SSAO).
  const char* shader;
};
const DrawnFailure kDrawnFailures[] = {
    {"nothing", {}, ""},
    {"depth of field's shader", {.dof = true}, "Filter/ps_dof.fx"},
    {"depth of field's blur", {.dof = true}, "Filter/ps_shadeoff11w.fx"},
    {"the occlusion's shader", {.ssao = true}, "Filter/ps_ssao.fx"},
    {"the occlusion's blur", {.ssao = true}, "Filter/ps_shadeoff3w.fx"},
    {"the shadow maps' shader", {.shadows = true}, "ShadowMap/ps_shadowmap.fx"},
    {"the shadow frame's blur", {.shadows = true}, "Filter/ps_shadeoff3.fx"},
    {"the Z map's target", {.ssao = true, .dof = true}, nullptr},
};

class RedrawnFrameTest : public FailingEffectTest, public ::testing::WithParamInterface<Place> {
 protected:
  ViewRect Placement() const override {
    return GetParam() == Place::kOnScreen ? kRect : kPartlyOffRect;
  }
  bool WithLayer() const override { return true; }

  // A renderer made anew, whose every draw from now on meets `failure`.
  void RenewFailing(const DrawnFailure& failure) {
    Renew();
    if (failure.shader == nullptr) {
      // The Z map's depth surface: made with the map's size, after its texture of
      // four 16-bit floats.
      const Shot first = Shoot();
      uint32_t depth = 0;
      std::string size;
      for (const gpu::RecordedCall& call : DeviceLog()->calls) {
        const std::string line = call.Line();
        if (call.name == "CreateTexture" &&
            line.find(", " + std::to_string(gpu::fmt::kA16B16G16R16F) + ", ") !=
                std::string::npos) {
          size = call.args.substr(0, call.args.find(", ", call.args.find(", ") + 1));
        } else if (call.name == "CreateDepthStencilSurface" && !size.empty() &&
                   call.args.starts_with(size + ", ")) {
          depth = call.result;
          break;
        }
      }
      ASSERT_NE(depth, 0u) << "no Z map made";
      DeviceLog()->refuses = [depth](const gpu::RecordedCall& call) {
        return call.name == "SetDepthStencilSurface" && call.args == std::to_string(depth);
      };
    } else if (*failure.shader != '\0') {
      const std::set<std::string> codes =
          CodeOf(game_.Read(std::string("Data/Shader/") + failure.shader));
      ASSERT_FALSE(codes.empty()) << failure.shader;
      FailWhenDrawn(codes);
      // Shaders made before the failure began are made again.
      Renew();
    }
  }

  void Forget() {
    DeviceLog()->refuses = nullptr;
    DeviceLog()->failsWhenDrawn = nullptr;
    Renew();
    TakeMessages();
  }

  // The frame's models and sprites built, as an update builds them.
  void Build() {
    view_->BuildModel();
    sprites_->DrawFrame();
  }
};

TEST_P(RedrawnFrameTest, EveryDrawOfABuildIsTheFrameItsBuildGives) {
  ASSERT_NO_FATAL_FAILURE(DrawReferences());
  const Picture& around = references_[Off::kNothing];
  enum class Between { kNothing, kHistogram };
  struct Draws {
    int count;
    Between between;  // what comes between the first draw and the next
  };
  const Draws kDraws[] = {{1, Between::kNothing},
                          {2, Between::kNothing},
                          {4, Between::kNothing},
                          {3, Between::kHistogram}};
  for (const DrawnFailure& failure : kDrawnFailures) {
    SCOPED_TRACE(failure.name);
    const Picture expected = ReferenceWithout(failure.without);
    for (const Draws& draws : kDraws) {
      ASSERT_NO_FATAL_FAILURE(RenewFailing(failure));
      for (int frame = 0; frame < 3; ++frame) {
        Build();
        for (int draw = 0; draw < draws.count; ++draw) {
          SCOPED_TRACE(std::to_string(draws.count) + " draws a build" +
                       (draws.between == Between::kHistogram ? ", a histogram between" : "") +
                       ": frame " + std::to_string(frame) + ", draw " + std::to_string(draw));
          if (draw == 1 && draws.between == Between::kHistogram) {
            std::vector<int32_t> counts;
            view_->Renderer()->RenderHistogram(counts);
          }
          ASSERT_TRUE(Present());
          const Picture shot = Screen();
          EXPECT_EQ(Differ(shot, expected, true), 0) << "the view moved";
          EXPECT_EQ(Differ(shot, around, false), 0) << "the 2D around the view changed";
        }
      }
      Forget();
    }
  }
}

// A cross-fade captures the view twice a frame, the previous sprites' and the
// current ones', and a game may present its frames twice: each capture is the view
// its build gives, blended as the transition blends them.
TEST_P(RedrawnFrameTest, ATransitionsCapturesOfTheViewAreTheFrameItsBuildGives) {
  ASSERT_NO_FATAL_FAILURE(DrawReferences());
  fenno::CSpriteManager& sprites = *sprites_;
  sprites.SetKeepPreviousViewMode(true);
  for (const DrawnFailure& failure : kDrawnFailures) {
    SCOPED_TRACE(failure.name);
    Backdrop(200, 40, 10);
    const Picture previous = ReferenceWithout(failure.without);
    Backdrop(20, 150, 230);
    const Picture current = ReferenceWithout(failure.without);
    Backdrop(200, 40, 10);
    ASSERT_NO_FATAL_FAILURE(RenewFailing(failure));
    Build();
    ASSERT_TRUE(Present());
    ASSERT_TRUE(sprites.KeepPreviousView());
    Backdrop(20, 150, 230);
    Build();
    ASSERT_TRUE(Present());
    ASSERT_TRUE(sprites.TransitionBegin(1));
    for (const float progress : {0.25f, 0.5f, 0.75f}) {
      view_->BuildModel();
      sprites.TransitionUpdate(progress);
      for (int present = 0; present < 2; ++present) {
        SCOPED_TRACE("progress " + std::to_string(progress) + ", present " +
                     std::to_string(present));
        ASSERT_TRUE(Present());
        std::string first;
        EXPECT_EQ(OffTheBlend(Screen(), previous, current, progress, first), 0) << first;
      }
    }
    sprites.TransitionEnd();
    Forget();
  }
  sprites.SetKeepPreviousViewMode(false);
  Backdrop(200, 40, 10);
}

// GetHistogram answers for the picture the player sees, however often a game asks for
// it: with a file of the set missing, not compiling or failing as it draws, each call
// (before the first frame, and several after each frame) answers the histogram the
// intact files give with the effect that file serves off, or false for a view that is
// not drawn (a material file); the box is the one its failure gives, naming the view,
// told once by whichever asked first.
TEST_P(RedrawnFrameTest, AHistogramIsThePictureThePlayerSeesAndTellsNothingTwice) {
  const auto histogram = [this](bool& answered) {
    std::vector<int32_t> counts(256, 0);
    answered = view_->RenderHistogram(counts);
    return counts;
  };
  std::map<Off, std::vector<int32_t>> intact;
  for (const Off off : {Off::kNothing, Off::kShadows, Off::kSsao, Off::kDepthOfField}) {
    Reference(off);
    bool answered = false;
    intact[off] = histogram(answered);
    ASSERT_TRUE(answered) << NameOf(off);
    EXPECT_EQ(histogram(answered), intact[off]) << NameOf(off);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{}) << NameOf(off);
  }
  for (const Off off : kEffects) {
    ASSERT_NE(intact[off], intact[Off::kNothing]) << NameOf(off) << " shows no change";
  }
  const std::string naming = common::FormatString(messages::engine3d::kViewsOfPlugins, "0");
  ForEachSpoiledFile([&](const ShaderFile& file, const std::string& shown, const std::string& text,
                         Misdeed, const std::string& says) {
    std::vector<std::string> boxes;
    const auto look = [&](const std::string& when) {
      bool answered = false;
      const std::vector<int32_t> counts = histogram(answered);
      for (std::string& box : TakeMessages()) boxes.push_back(std::move(box));
      if (file.owner == Off::kView) {
        EXPECT_FALSE(answered) << when;
      } else {
        EXPECT_TRUE(answered) << when;
        EXPECT_EQ(counts, intact[file.owner]) << when;
      }
    };
    look("first call before the first frame");
    look("second call before the first frame");
    for (int frame = 1; frame <= 2; ++frame) {
      const Shot shot = Shoot();
      boxes.insert(boxes.end(), shot.boxes.begin(), shot.boxes.end());
      for (int call = 1; call <= 3; ++call) {
        look("call " + std::to_string(call) + " after frame " + std::to_string(frame));
      }
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].starts_with(naming + "\n")) << boxes[0];
    EXPECT_NE(boxes[0].find(says), std::string::npos) << boxes[0];
    // Mended: whole again, without a word.
    game_.Write(shown, text);
    DeviceLog()->failsWhenDrawn = nullptr;
    Renew();
    EXPECT_EQ(Shoot().boxes, std::vector<std::string>{});
    bool answered = false;
    EXPECT_EQ(histogram(answered), intact[Off::kNothing]);
    EXPECT_TRUE(answered);
    countLines_.clear();
    logLines_.clear();
  });
  // The histogram's own target refused: no answer, one box naming the target by its
  // size, and the frames go on without a word; given again, the answer is back.
  SCOPED_TRACE("the histogram's target refused");
  Shoot();
  DeviceLog()->refuses = [](const gpu::RecordedCall& call) {
    return call.name == "CreateTexture" || call.name == "CreateRenderTarget";
  };
  std::vector<std::string> boxes;
  for (int call = 0; call < 3; ++call) {
    bool answered = true;
    histogram(answered);
    EXPECT_FALSE(answered);
    for (std::string& box : TakeMessages()) boxes.push_back(std::move(box));
  }
  DeviceLog()->refuses = nullptr;
  EXPECT_EQ(Shoot().boxes, std::vector<std::string>{});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with(naming + "\n")) << boxes[0];
  EXPECT_NE(boxes[0].find(common::FormatString(messages::engine3d::kRenderTargetSize, rect_.width,
                                               rect_.height)),
            std::string::npos)
      << boxes[0];
  EXPECT_EQ(boxes[0].find(messages::engine3d::kViewDrawFailed), std::string::npos) << boxes[0];
  bool answered = false;
  EXPECT_EQ(histogram(answered), intact[Off::kNothing]);
  EXPECT_TRUE(answered);
}

INSTANTIATE_TEST_SUITE_P(Places, RedrawnFrameTest,
                         ::testing::Values(Place::kOnScreen, Place::kPartlyOff),
                         [](const ::testing::TestParamInfo<Place>& info) {
                           return std::string(info.param == Place::kOnScreen ? "OnTheScreen"
                                                                             : "PartlyOffIt");
                         });

// A material file of the game's that is missing, does not compile or fails as it
// draws fails the view itself, whatever effects are on: their passes draw the view's
// models through it too, and failed for its cause. The box tells the file and that
// the view is not drawn, once, as with every effect off, and names no effect the view
// went without.
class FailingMaterialFileTest : public FailingEffectTest {
 protected:
  bool WithLayer() const override { return true; }
};

TEST_F(FailingMaterialFileTest, IsToldAsItselfWhateverEffectsAreOn) {
  const char* const kMaterialFiles[] = {"Renderer/shader_ps.fx", "Renderer/shader_vs.fx",
                                        "Renderer/shader_vs_output.fx"};
  // Every pass's message, and every effect's: none of them is the cause.
  std::vector<std::string> notTold = {messages::engine3d::kZMapDrawFailed,
                                      messages::engine3d::kShadowDrawFailed,
                                      messages::engine3d::kShadowMapBuildFailed};
  for (const char* effect :
       {messages::engine3d::kEffectShadows, messages::engine3d::kEffectSsao,
        messages::engine3d::kEffectDepthOfField, messages::engine3d::kEffectBackground,
        messages::engine3d::kEffectScreenFog}) {
    notTold.push_back(common::FormatString(messages::engine3d::kEffectDropped, effect));
  }
  ASSERT_NO_FATAL_FAILURE(DrawReferences());
  for (const char* file : kMaterialFiles) {
    const std::string shown = std::string("Data/Shader/") + file;
    const std::string text = game_.Read(shown);
    ASSERT_FALSE(text.empty()) << shown;
    for (const Misdeed m : kMisdeeds) {
      SCOPED_TRACE(shown + ", " + NameOf(m));
      // The story with every effect off, then with each set of them on.
      std::string plain;
      for (int set = 0; set < 8; ++set) {
        const Without without{(set & 1) == 0, (set & 2) == 0, (set & 4) == 0};
        SCOPED_TRACE(std::string("with") + (without.shadows ? "" : " shadows") +
                     (without.ssao ? "" : " SSAO") + (without.dof ? "" : " depth of field") +
                     (set == 0 ? " no effect" : ""));
        view_->SetDrawMode(0);
        ApplyWithout(without);
        ASSERT_NO_FATAL_FAILURE(Spoil(shown, text, m));
        std::vector<std::string> boxes;
        ASSERT_NO_FATAL_FAILURE(ShootFailingFrames(boxes));
        ASSERT_EQ(boxes.size(), 1u);
        const std::string& box = boxes[0];
        if (m != Misdeed::kFailingWhenDrawn) {
          EXPECT_NE(box.find(shown), std::string::npos) << box;
        }
        EXPECT_TRUE(box.ends_with(std::string(messages::engine3d::kViewDrawFailed) + "\n")) << box;
        for (const std::string& line : notTold) {
          EXPECT_EQ(box.find(line), std::string::npos) << box;
        }
        if (set == 0) {
          plain = box;
        } else {
          EXPECT_EQ(box, plain);
        }
        // Mended: the next frame draws whole, and a failure after it is told anew.
        game_.Write(shown, text);
        DeviceLog()->failsWhenDrawn = nullptr;
        view_->SetDrawMode(0);
        ApplyWithout(without);
        const Shot back = Shoot();
        EXPECT_EQ(back.boxes, std::vector<std::string>{});
        countLines_.clear();
        logLines_.clear();
      }
    }
  }
}

// One cause met by several views of a frame is one box, once, whose first line names
// the views (every view, when all of two or more met it); each view with a cause of
// its own gets a box naming it. The causes are those a view goes without an effect
// for (its shadow-map or SSAO file missing) and those that fail the view itself (a
// material file missing, or one that fails as it draws), met by both views, by each
// view one of its own, and by two views of three.
TEST_F(FailingMaterialFileTest, OneCauseInSeveralViewsIsOneBoxNamingThem) {
  // The views' places: the fixture's, one over its right part, one over its left.
  const ViewRect places[] = {kRect, {40, 20, 48, 36}, {8, 30, 40, 30}};
  std::vector<harroengine::CGossaEngine*> views = {view_};
  for (int32_t i = 1; i < 3; ++i) {
    harroengine::CGossaEngine* view = AddView(places[i], kViewSprite + 2 * i, 10 + 2 * i);
    ASSERT_NE(view, nullptr);
    ASSERT_NO_FATAL_FAILURE(Furnish(*view));
    views.push_back(view);
  }
  const auto named = [](const char* numbers) {
    return common::FormatString(messages::engine3d::kViewsOfPlugins, numbers);
  };
  const std::string every = messages::engine3d::kEveryView;
  struct Told {
    std::string naming;  // the box's first line
    std::string says;    // and a line of it
  };
  struct Case {
    const char* name;
    std::vector<Without> views;      // what each view is drawn without; the rest have none
    std::vector<const char*> files;  // missing, or failing as they draw
    bool failingWhenDrawn;
    std::vector<Told> boxes;  // in any order
  };
  const Without onlyShadows{.ssao = true, .dof = true};
  const Without onlySsao{.shadows = true, .dof = true};
  const Without none{.shadows = true, .ssao = true, .dof = true};
  const std::string material = "Data/Shader/Renderer/shader_ps.fx";
  const std::string shadowMap = "Data/Shader/ShadowMap/ps_shadowmap.fx";
  const std::string ssao = "Data/Shader/Filter/ps_ssao.fx";
  const Case cases[] = {
      {"a material file missing, two views",
       {{}, {}},
       {"Renderer/shader_ps.fx"},
       false,
       {{every, material}}},
      {"a material file failing as it draws, two views",
       {{}, {}},
       {"Renderer/shader_ps.fx"},
       true,
       {{every, messages::engine3d::kViewDrawFailed}}},
      {"the shadow-map file missing, two views with shadows",
       {onlyShadows, onlyShadows},
       {"ShadowMap/ps_shadowmap.fx"},
       false,
       {{every, shadowMap}}},
      {"the shadow-map and SSAO files missing, one view with each",
       {onlyShadows, onlySsao},
       {"ShadowMap/ps_shadowmap.fx", "Filter/ps_ssao.fx"},
       false,
       {{named("0"), shadowMap}, {named("1"), ssao}}},
      {"the shadow-map file missing, two views of three with shadows",
       {onlyShadows, none, onlyShadows},
       {"ShadowMap/ps_shadowmap.fx"},
       false,
       {{named("0, 2"), shadowMap}}},
  };
  const auto setUpViews = [&](const Case& c) {
    for (size_t i = 0; i < views.size(); ++i) {
      harroengine::CScene& scene = views[i]->Scene();
      const bool drawn = i < c.views.size();
      const Without w = drawn ? c.views[i] : none;
      scene.shadowMode = w.shadows ? 0 : 3;
      scene.ssaoMode = w.ssao ? 0 : 1;
      scene.drawOptions[2] = w.dof ? 0 : 1;
      views[i]->SetDrawMode(0);
      views[i]->SetDrawMode(drawn ? kRenderMode : 0);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> texts;
    for (const char* file : c.files) {
      const std::string shown = std::string("Data/Shader/") + file;
      texts[shown] = game_.Read(shown);
      ASSERT_FALSE(texts[shown].empty()) << shown;
      ASSERT_NO_FATAL_FAILURE(
          Spoil(shown, texts[shown],
                c.failingWhenDrawn ? Misdeed::kFailingWhenDrawn : Misdeed::kMissing));
    }
    setUpViews(c);
    std::vector<std::string> boxes;
    ASSERT_NO_FATAL_FAILURE(ShootFailingFrames(boxes));
    ASSERT_EQ(boxes.size(), c.boxes.size()) << ::testing::PrintToString(boxes);
    for (const Told& told : c.boxes) {
      const auto box = std::find_if(boxes.begin(), boxes.end(), [&](const std::string& b) {
        return b.starts_with(told.naming + "\n") && b.find(told.says) != std::string::npos;
      });
      EXPECT_NE(box, boxes.end()) << told.naming << " / " << told.says << " not in "
                                  << ::testing::PrintToString(boxes);
    }
    for (const auto& [shown, text] : texts) game_.Write(shown, text);
    DeviceLog()->failsWhenDrawn = nullptr;
    // Mended: every view draws again without a word.
    setUpViews({"", std::vector<Without>(views.size()), {}, false, {}});
    EXPECT_EQ(Shoot().boxes, std::vector<std::string>{});
    countLines_.clear();
    logLines_.clear();
  }
}

// A view past the device's bound, with every effect on, is refused by its draw with
// one box, frame after frame, whatever its effects would have made; the 2D is drawn
// as without the view.
TEST_F(FailingEffectTest, AViewPastTheBoundIsRefusedWithOneBox) {
  const Picture without = Reference(Off::kView);
  Renew();
  view_->Scene().viewport = {-8000, kRect.y, 16385, kRect.height};
  std::vector<std::string> boxes;
  for (int frame = 0; frame < kFailingFrames; ++frame) {
    const Shot shot = Shoot();
    EXPECT_EQ(Differ(shot.picture, without, false) + Differ(shot.picture, without, true), 0);
    for (const auto& [line, count] : shot.made) {
      EXPECT_FALSE(IsTarget(line)) << line;
    }
    boxes.insert(boxes.end(), shot.boxes.begin(), shot.boxes.end());
  }
  ASSERT_EQ(boxes.size(), 1u);
  // The view's place and size, and the device's bound.
  EXPECT_NE(boxes[0].find(common::FormatString(messages::engine3d::kViewPastDeviceBound, -8000,
                                               kRect.y, 16385, kRect.height, 16384, 16384, 16384)),
            std::string::npos)
      << boxes[0];
}

// The largest view the device takes, 16384 pixels a side, with shadows, SSAO and depth
// of field, across a 640 x 480 screen under a sprite: drawn with every effect, or
// without those whose buffers the device cannot make that large, said in one box, the
// sprite over it drawn. Its on-screen part is the view drawn without those effects.
class LargestViewTest : public gamehost::GameViewHost {};

TEST_F(LargestViewTest, DrawsWithEveryEffectOrWithoutThoseItCannotMake) {
  constexpr int kSide = 16384;
  const ViewRect rect{320 - kSide / 2, 240 - kSide / 2, kSide, kSide};
  SetScreen(640, 480);
  gamehost::ModelRecipe wall{"wall", gamehost::SolidTexture(170, 170, 170, 255)};
  wall.card = true;
  gamehost::ModelRecipe solid{"solid", gamehost::SolidTexture(40, 90, 210, 255)};
  WriteModels({wall, solid});
  Backdrop(200, 40, 10);
  harroengine::CGossaEngine* view = AddView(rect, kViewSprite, 10);
  ASSERT_NE(view, nullptr);
  PutPicture(3, 100, 400, 20, 200, 40, {30, 220, 240, 255});
  // Where the screen shows the view's middle, at its pixel scale.
  ASSERT_GE(AddModel(*view, "wall", {0.0f, 0.0f, 13.0f}, 0.5f), 0);
  ASSERT_GE(AddModel(*view, "solid", {0.0f, 0.0f, 12.2f}, 0.02f), 0);
  harroengine::CScene& scene = view->Scene();
  scene.renderMode = kRenderMode;
  gamehost::EveryEffectOn(scene, 1);
  TakeMessages();
  std::vector<std::string> boxes;
  Picture drawn;
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_TRUE(view->BuildModel());
    sprites_->DrawFrame();
    ASSERT_TRUE(Present());
    drawn = Screen();
    for (std::string& box : TakeMessages()) boxes.push_back(std::move(box));
  }
  const harroengine::CRenderer& renderer = *view->Renderer();
  const bool shadows = renderer.ShadowsActive();
  const bool ssao = renderer.Ssao() != nullptr;
  const bool dof = renderer.HasDofFrame();
  RecordProperty("effects drawn", std::string(shadows ? "shadows " : "") + (ssao ? "SSAO " : "") +
                                      (dof ? "depth of field" : ""));
  EXPECT_EQ(boxes.size(), shadows && ssao && dof ? 0u : 1u);
  for (const std::string& box : boxes) {
    EXPECT_EQ(box.find(messages::engine3d::kViewDrawFailed), std::string::npos) << box;
  }
  // The sprite over it, and the view as drawn without what it went without.
  EXPECT_EQ(drawn.At(110, 410), (gamehost::Pixel{30, 220, 240}));
  scene.shadowMode = shadows ? scene.shadowMode : 0;
  scene.ssaoMode = ssao ? 1 : 0;
  scene.drawOptions[2] = dof ? 1 : 0;
  view->SetDrawMode(0);
  view->SetDrawMode(kRenderMode);
  ASSERT_TRUE(DrawFrame());
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
  int differ = 0;
  const Picture without = Screen();
  for (size_t i = 0; i < without.pixels.size(); ++i) differ += without.pixels[i] != drawn.pixels[i];
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace failingeffect
