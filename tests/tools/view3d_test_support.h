// What the view3d scene tests share: a frame as the scene reads it back and how two
// frames that should show one picture are held against each other; the game folder's
// shaders, textures and models; and a fixture that draws frame after frame on one
// scene, failing on any engine message or OpenGL error a frame leaves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine3d/resource/resource_manager.h"
#include "platform/debug_output.h"
#include "platform/gpu/gl_errors.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tests/support/test_support.h"
#include "tests/tools/view3d_shadow_fixture.h"
#include "tools/view3d_options.h"
#include "tools/view3d_scene.h"
#include "tools/writers/png_writer.h"
#include "tools/writers/pol_writer.h"

namespace view3d_test_support {

// ---- Frames ------------------------------------------------------------------------

struct Frame {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgr;  // rows top first
  int At(int32_t x, int32_t y, int c) const {
    return bgr[(static_cast<size_t>(y) * width + x) * 3 + c];
  }
};

inline bool SameSize(const Frame& a, const Frame& b) {
  return a.width == b.width && a.height == b.height && a.bgr.size() == b.bgr.size();
}

// Of the pixels compared, those with a channel more than the tolerance apart, the
// first of them, and the largest channel difference.
struct Apart {
  int pixels = 0;
  int most = 0;
  std::string first;
};

// Frames `a` and `b` on the pixels `counts` keeps.
template <class Counts>
Apart Compare(const Frame& a, const Frame& b, int tolerance, Counts counts) {
  if (!SameSize(a, b)) return {1 << 30, 256, "sizes differ"};
  Apart apart;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      if (!counts(x, y)) continue;
      bool over = false;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(a.At(x, y, c) - b.At(x, y, c));
        apart.most = std::max(apart.most, d);
        if (d <= tolerance || over) continue;
        over = true;
        if (apart.pixels++ == 0) {
          apart.first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                        std::to_string(a.At(x, y, c)) + " against " + std::to_string(b.At(x, y, c));
        }
      }
    }
  }
  return apart;
}

inline Apart Compare(const Frame& a, const Frame& b, int tolerance) {
  return Compare(a, b, tolerance, [](int32_t, int32_t) { return true; });
}

// The largest channel difference between two frames (256 when their sizes differ);
// `where` the first pixel that differs by it.
inline int MostApart(const Frame& a, const Frame& b, std::string* where = nullptr) {
  if (!SameSize(a, b)) return 256;
  int most = 0;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(a.At(x, y, c) - b.At(x, y, c));
        if (d <= most) continue;
        most = d;
        if (where != nullptr) {
          *where = std::to_string(x) + "," + std::to_string(y) + ": " +
                   std::to_string(a.At(x, y, c)) + " against " + std::to_string(b.At(x, y, c));
        }
      }
    }
  }
  return most;
}

// Whether pixel (x, y) is `bgr`, each channel within `tolerance`.
inline bool IsColour(const Frame& f, int32_t x, int32_t y, const std::array<int, 3>& bgr,
                     int tolerance) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(f.At(x, y, c) - bgr[static_cast<size_t>(c)]) > tolerance) return false;
  }
  return true;
}

// The pixels that are not the clear colour `clearBgr`: what the view drew.
inline int Drawn(const Frame& f, const std::array<int, 3>& clearBgr) {
  int n = 0;
  for (int32_t y = 0; y < f.height; ++y) {
    for (int32_t x = 0; x < f.width; ++x) n += IsColour(f, x, y, clearBgr, 0) ? 0 : 1;
  }
  return n;
}

// ---- The game folder ---------------------------------------------------------------

// The engine's own shaders in the game's Data/Shader.
inline void CopyShaders(const testsupport::TempFolder& game) {
  namespace fs = std::filesystem;
  fs::create_directories(game.path() / "Data");
  fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader", game.path() / "Data/Shader",
           fs::copy_options::recursive);
}

// Texture file `path` of w x h texels, each from texel(x, y) as b, g, r, a.
template <class Texel>
void WriteTexture(const std::filesystem::path& path, int32_t w, int32_t h, Texel texel) {
  std::vector<uint8_t> rows;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const std::array<uint8_t, 4> t = texel(x, y);
      rows.insert(rows.end(), t.begin(), t.end());
    }
  }
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(tools::WritePngFile(path.string(), w, h, rows.data(), true));
}

// Texels of one colour.
inline auto Solid(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  return [=](int32_t, int32_t) { return std::array<uint8_t, 4>{b, g, r, a}; };
}

// One mesh of one material, its texture `texture` beside the model.
inline tools::PolWriterModel ModelOf(const char* mesh, const char* material, const char* texture) {
  tools::PolWriterModel model = view3d_shadow_fixture::OneMeshModel(mesh);
  model.materials[0].name = material;
  model.materials[0].textures[0].name = texture;
  return model;
}

// Model `name` in the file the engine loads it from.
inline void WriteModel(const testsupport::TempFolder& game, std::string_view name,
                       const tools::PolWriterModel& model) {
  std::string file = harroengine::MakePolFileName(name);
  std::replace(file.begin(), file.end(), '\\', '/');
  const std::vector<uint8_t> bytes = tools::WritePOL(model);
  ASSERT_FALSE(bytes.empty()) << name;
  game.Write(file, std::string(bytes.begin(), bytes.end()));
}

// ---- Drawing -----------------------------------------------------------------------

// A game folder and a scene that draws one frame after another; the engine's
// messages and debug output stay off stderr, each one a frame leaves fails the test.
class View3dSceneTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetTranscriptToStderr(false);
    platform::SetDebugOutputToStderr(false);
  }
  void TearDown() override {
    scene_.reset();
    platform::SetDebugOutputToStderr(true);
    platform::SetTranscriptToStderr(true);
    GameFolderTest::TearDown();
  }

  // One frame of `o`, on a scene started anew when `fresh` or when there is none, else
  // on the one there, staged; `ready` sets the engine up before the frame draws. The
  // exit code.
  int DrawScene(const tools::View3dOptions& o, bool fresh, Frame& frame,
                const std::function<void(tools::View3dScene&)>& ready = nullptr) {
    int rc = 0;
    if (fresh || scene_ == nullptr) {
      scene_.reset();
      scene_ = std::make_unique<tools::View3dScene>();
      rc = scene_->Start(o);
    } else {
      rc = scene_->Stage(o);
    }
    if (rc == 0 && ready) ready(*scene_);
    if (rc == 0) rc = scene_->DrawFrame();
    if (rc == 0) rc = scene_->ReadFrame(frame.bgr);
    frame.width = o.width;
    frame.height = o.height;
    // A view whose draw failed never draws again: the next frame starts afresh.
    if (rc != 0) scene_.reset();
    ++drawn_;
    for (const platform::TranscriptEntry& box : platform::TakeTranscript()) {
      ADD_FAILURE() << "engine message: " << platform::SjisToUtf8Lossy(box.text);
    }
    EXPECT_EQ(platform::gpu::TakeGlErrors(), std::vector<uint32_t>{});
    return rc;
  }

  // The shadow tests' camera and light over the game folder, `width` x `height`
  // cleared to `clear`: the view from above and behind the origin, a shadow map of
  // level 3 and a small bias.
  tools::View3dOptions ShadowSceneOptions(int32_t width, int32_t height, uint32_t clear) const {
    tools::View3dOptions o;
    o.game = game_.path().string();
    o.width = width;
    o.height = height;
    o.clearColor = clear;
    o.cameraPosition = {0.0f, 3.0f, -7.0f};
    o.cameraPitch = -20.0f;
    o.nearClip = 0.5f;
    o.farClip = 60.0f;
    o.fieldOfView = 60.0f;
    o.shadowMapLevel = 3;
    o.hasShadowLightDirection = true;
    o.shadowLightDirection = {0.5f, -1.0f, 0.4f};
    o.hasShadowBias = true;
    o.shadowBias = 0.004f;
    return o;
  }

  std::unique_ptr<tools::View3dScene> scene_;
  int drawn_ = 0;
};

}  // namespace view3d_test_support
