// Loads once the game is ending, as zornarun has it after an end signal: each
// reader gives up at its next record with "the game is ending", and nothing of
// what it read is shown. Run in a process of its own, since the end cannot be
// taken back.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "engine3d/engine_error.h"
#include "engine3d/model/pol_data.h"
#include "engine3d/motion/motion_data.h"
#include "engine3d/particles/particle_effect.h"
#include "platform/end_signal.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "platform/window/window.h"
#include "tools/writers/mot_writer.h"
#include "tools/writers/pol_writer.h"

namespace load_stop_test {
namespace {

// A model, a motion and an effect that read whole while the game runs.
struct Fixtures {
  std::vector<uint8_t> pol, mot;
  std::string effect;
  Fixtures() {
    tools::PolWriterModel model;
    tools::PolWriterMesh mesh;
    mesh.name = "m";
    mesh.vertices.resize(1000);
    mesh.uv_blocks[0] = {{0.0f, 0.0f}};
    for (uint32_t i = 0; i + 2 < 1000; i += 3) {
      tools::PolWriterPolygon polygon;
      polygon.vertex[0] = i;
      polygon.vertex[1] = i + 1;
      polygon.vertex[2] = i + 2;
      mesh.polygons.push_back(polygon);
    }
    model.meshes.push_back(mesh);
    model.bones = {{"root", 1}};
    for (tools::PolWriterVertex& v : model.meshes[0]->vertices) v.links = {{1, 1.0f}};
    pol = tools::WritePOL(model);
    tools::MotWriterImage image;
    image.bones = {{"a", 1, -1, {{}, {}}}, {"b", 2, 1, {{}, {}}}};
    mot = tools::WriteMot(image);
    effect = platform::Utf8ToSjisLossy("オブジェクト a = { }");
  }
};

bool ReadPol(const Fixtures& f) {
  CPOLData pol;
  return pol.Read(f.pol.data(), f.pol.size());
}
bool LoadMot(const Fixtures& f) {
  auto* motion = new harroengine::CMotionData();
  const bool loaded = motion->LoadFromMemory(f.mot, {});
  motion->Release();
  return loaded;
}
bool ParseEffect(const Fixtures& f) {
  auto* effect = new harroengine::CParticleEffect("fx", "");
  const bool parsed =
      harroengine::CParticleEffect::Parse(reinterpret_cast<const uint8_t*>(f.effect.data()), effect,
                                          static_cast<int32_t>(f.effect.size()));
  effect->Release();
  return parsed;
}

// In the child: every load refused for the end, and no box shown. Failures are
// told on stderr for the parent's report.
[[noreturn]] void LoadWhileEnding(const Fixtures& f) {
  harroengine::SetEngineMainThread();
  platform::CatchEndSignals();
  std::raise(SIGTERM);
  int faults = 0;
  if (!platform::Ending()) {
    std::fprintf(stderr, "the signal did not mark the end\n");
    std::_Exit(1);
  }
  platform::TakeTranscript();
  const struct {
    const char* what;
    bool (*load)(const Fixtures&);
  } loads[] = {{"POL", ReadPol}, {"MOT", LoadMot}, {"3de", ParseEffect}};
  for (const auto& load : loads) {
    common::ClearRefusal();
    if (load.load(f)) {
      std::fprintf(stderr, "%s: loaded while ending\n", load.what);
      ++faults;
    } else if (common::LastRefusal() != "the game is ending") {
      std::fprintf(stderr, "%s: refused for '%s'\n", load.what, common::LastRefusal().c_str());
      ++faults;
    }
  }
  harroengine::FlushEngineErrors();
  for (const platform::TranscriptEntry& box : platform::TakeTranscript()) {
    std::fprintf(stderr, "a box while ending: %s\n", box.text.c_str());
    ++faults;
  }
  std::_Exit(faults == 0 ? 0 : 1);
}

TEST(LoadStopTest, LoadsGiveUpOnceTheGameIsEnding) {
  const Fixtures f;
  // While the game runs, each loads.
  EXPECT_TRUE(ReadPol(f));
  EXPECT_TRUE(LoadMot(f));
  EXPECT_TRUE(ParseEffect(f));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadWhileEnding(f), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace load_stop_test
