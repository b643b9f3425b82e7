// Flat animations, frame by frame. First a particle emitter (count 1000, life 60,
// spread 5 degrees, 610 particles alive in the measured frames) against the same
// particle maths in a plain loop that only fills an array of corners: the
// difference is what the sprites cost (a handle per particle, its settings and
// quad sent to the sprite engine). The loop's corners are checked bit for bit
// against the emitter's sprites once, before timing. Then a document of 200
// moving image layers played one frame a step, against the 16.7 ms of a frame.
// Both on the parts bench world (640 x 480 headless surface).
//
// Release, taskset -c 3 on a shared machine, medians of three:
//   emitter 9.0 to 10.3 ms against the plain loop 8.6 ms a frame over runs (1.05 to
//   1.2x; goal within 3x).
//   The spread search is most of both: a random direction falls inside a cone of up
//   to 5 degrees about once in several hundred tries (six draws each, capped at
//   1000), so the same emitter with spread 0 takes 1.06 against 0.95 ms (1.12x).
//   At 5 degrees 610 particles take over half of a 60 Hz frame.
//   200 images 0.29 ms a frame (1.7% of the 16.7 ms budget, 58 such frames in one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/parts_bench_world.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "libs/random521.h"
#include "parts/base/sound_pool.h"
#include "parts/flat/flat_emitter.h"
#include "parts/flat/flat_player.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_record.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/flat_writer.h"

namespace {

using namespace partsengine;

constexpr int32_t kLayerFrames = 160;  // count 1000 over 160 - 60 frames: 10 a frame
// 40 frames on which 61 birth frames of 10 particles each are alive.
constexpr int32_t kFirstFrame = 60, kFrameSpan = 41;
constexpr int32_t kImages = 200;

CFlatData* ParseDocument(const tools::FlatDocument& document) {
  const std::vector<uint8_t> bytes = tools::WriteFlat(document);
  auto* data = new CFlatData();
  if (!CFlatData::Parse(*data, bytes.data(), static_cast<int64_t>(bytes.size()))) {
    data->Release();
    return nullptr;
  }
  return data;
}

tools::FlatEntry Image(const std::string& name, int32_t side) {
  tools::ImagePixels pixels{side, side, std::vector<uint8_t>(size_t(side) * side * 4, 0xA0)};
  return {name, 2, tools::WriteQNT(pixels), {}};
}

// The emitter's layer: still, a key on each of its frames.
class Layer final : public IFlatGraphicLayer {
 public:
  const CFlatKeyDataGraphic* GetKey(int32_t f) override {
    return f >= 0 && f < kLayerFrames ? &key : nullptr;
  }
  IFlatGraphicLayer* GetParent() override { return nullptr; }
  int32_t GetFrame() override { return frame; }
  int32_t GetStartFrame() override { return 0; }
  int32_t GetFrameCount() override { return kLayerFrames; }
  CFlatKeyDataGraphic key;
  int32_t frame = 0;
};

struct EmitterSetUp {
  EmitterSetUp() {
    if (!ready) return;
    tools::FlatDocument document;
    document.header = {30, partsbench::kW, partsbench::kH, 1000.0f, 640.0f, 640, 480};
    document.library = std::vector<tools::FlatEntry>{Image("spark", 8)};
    doc = ParseDocument(document);
    entry = new CFlatEmitterData();
    entry->imageName = "spark";
    entry->shape = 1;
    entry->radius = 4;
    entry->particleCount = 1000;
    entry->lifeFrames = 60;
    entry->scaleBirth = 1, entry->scaleDeath = 0.25f;
    entry->scaleXBirth = entry->scaleXDeath = entry->scaleYBirth = entry->scaleYDeath = 1;
    entry->directionMode = 1;
    entry->directionY = -1;
    entry->spreadAngle = 5;
    entry->startSpeed = 120;
    entry->gravity = true;
    entry->rotateZDeath = 180;
    entry->fadeInFrames = 5, entry->fadeOutFrames = 20;
    entry->seedFactor = 7;
    layer.key.x = 320, layer.key.y = 400;
    camera = MakeFlatCamera(partsbench::kW, partsbench::kH, 30.0f);
  }
  FlatViewContext Context() { return {{&base, &factory, &graph}, &camera, nullptr}; }

  // First: the engines before the factory and graph below are asked for.
  bool ready = partsbench::TheWorld().ok;
  int32_t base = 40000;
  ISurfaceFactory* factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  IGraph* graph = graph::GetGraph();
  PartsProjection camera;
  CFlatData* doc = nullptr;
  CFlatEmitterData* entry = nullptr;
  Layer layer;
};

EmitterSetUp& Emitter() {
  static EmitterSetUp* setUp = new EmitterSetUp;
  return *setUp;
}

// The emitter's maths for a still layer without parent, follow off and direction
// mode 1, each living particle's quad corners (x, y, z, w) appended to `out`.
void PlainParticles(const EmitterSetUp& s, int32_t frame, std::vector<float>& out) {
  const FlatEmitterValues& e = *s.entry;
  const float rate = static_cast<float>(e.particleCount) / (kLayerFrames - e.lifeFrames);
  const float k = static_cast<float>(s.doc->ScreenWidth()) / s.doc->ViewWidth();
  const int32_t fps = s.doc->Fps();
  int32_t w = 0, h = 0;
  s.doc->GetImageSize(e.imageName, w, h);
  // As the emitter normalises: times the reciprocal; a zero vector stays zero.
  const auto unit = [](float x, float y, float z, float v[3]) {
    const float length = std::sqrt(x * x + y * y + z * z);
    const float scale = length > 0 ? 1.0f / length : 1.0f;
    v[0] = x * scale, v[1] = y * scale, v[2] = z * scale;
  };
  libs::MathRandomState random;
  FlatKeyChain chain;
  chain.reserve(4);
  for (int32_t f = std::max(0, frame - e.lifeFrames); f <= frame; ++f) {
    const int32_t age = frame - f;
    const int32_t born = static_cast<int32_t>(static_cast<float>(f) * rate);
    if (born > e.particleCount) continue;
    libs::SeedRandom521(static_cast<uint32_t>(e.seedFactor) * static_cast<uint32_t>(f), random);
    const int32_t count =
        born - static_cast<int32_t>(static_cast<float>(std::max(f - 1, 0)) * rate);
    const float t = static_cast<float>(age) / static_cast<float>(e.lifeFrames);
    const float scale = e.scaleBirth + (e.scaleDeath - e.scaleBirth) * t;
    const float scaleX = (e.scaleXBirth + t * (e.scaleXDeath - e.scaleXBirth)) * scale;
    const float scaleY = (e.scaleYBirth + t * (e.scaleYDeath - e.scaleYBirth)) * scale;
    const float rotateZ = e.rotateZBirth + t * (e.rotateZDeath - e.rotateZBirth);
    const float rotateX = e.rotateXBirth + t * (e.rotateXDeath - e.rotateXBirth);
    const float rotateY = e.rotateYBirth + t * (e.rotateYDeath - e.rotateYBirth);
    const CFlatKeyDataGraphic fall(0, static_cast<int32_t>(FlatParticleFall(e, age, fps) * k), 1, 1,
                                   0, 0, 0, 0, 0, 0, 255);
    const CFlatKeyDataGraphic birth(s.layer.key.x, s.layer.key.y, 1, 1, 0, 0, 0, 0, 0, 0, 255);
    const float distance = FlatParticleDistance(e, age, fps);
    const int32_t alpha = FlatParticleAlpha(age, e.lifeFrames, e.fadeInFrames, e.fadeOutFrames);
    for (int32_t i = 0; i < count; ++i) {
      float v[3];
      unit(e.directionX, e.directionY, e.directionZ, v);
      const float angle = e.spreadAngle * libs::NextRandom521Float(random);
      if (angle > 0) {
        const float cosine = std::cos(angle * 3.1415927f / 180.0f);
        for (int tries = 0; tries < 1000; ++tries) {
          float r[6], u[3];
          for (float& value : r) value = libs::NextRandom521Float(random);
          unit(r[0] - r[1], r[2] - r[3], r[4] - r[5], u);
          if (u[0] * v[0] + u[1] * v[1] + u[2] * v[2] >= cosine) {
            std::copy(u, u + 3, v);
            break;
          }
        }
      }
      unit(v[0], v[1], v[2], v);
      const float w1 = libs::NextRandom521Float(random);
      const float w2 = libs::NextRandom521Float(random);
      const float w3 = libs::NextRandom521Float(random);
      float o[3];
      unit(w3 - 0.5f, w2 - 0.5f, w1 - 0.5f, o);
      const int32_t px = static_cast<int32_t>((o[0] * e.radius + v[0] * distance) * k);
      const int32_t py = static_cast<int32_t>((o[1] * e.radius + v[1] * distance) * k);
      chain.clear();
      chain.emplace_back(0, 0, scaleX, scaleY, rotateX, rotateY, rotateZ, w / 2, h / 2,
                         e.drawMethod, alpha);
      chain.push_back(birth);
      chain.emplace_back(px, py, 1, 1, 0, 0, 0, 0, 0, 0, 255);
      chain.push_back(fall);
      const FlatLook look = CombineFlatKeys(&s.camera, chain);
      const float corners[4][2] = {{0, 0}, {float(w), 0}, {0, float(h)}, {float(w), float(h)}};
      for (const auto& c : corners) {
        const ProjectedPoint p = ComputeFlatViewPoint(&s.camera, c[0], c[1], look.matrix);
        out.insert(out.end(), {p.x, p.y, p.z, p.w});
      }
    }
  }
}

// The shown sprites' corners (x, y, z, w), in the emitter's particle order.
std::vector<float> DrawnCorners(const CFlatEmitterView& emitter) {
  std::vector<int32_t> numbers;
  emitter.CollectSpriteNumbers(numbers);
  std::vector<float> corners;
  for (int32_t number : numbers) {
    const fenno::CSpriteRecord* sprite =
        fenno::FindSprite(number, fenno::GetSpriteEngine()->Manager()->View()->current);
    if (sprite == nullptr || !sprite->show) continue;
    for (const auto& c : sprite->Look().corners)
      corners.insert(corners.end(), {c.x, c.y, c.z, c.w});
  }
  return corners;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

void FlatEmitterFrame(benchmark::State& state) {
  EmitterSetUp& s = Emitter();
  if (s.doc == nullptr) {
    state.SkipWithError("no document");
    return;
  }
  CFlatEmitterView emitter(s.Context());
  emitter.Bind(s.doc, s.entry);
  // The same particles as the plain loop, bit for bit, before any timing.
  const int32_t probe = kFirstFrame + 20;
  s.layer.frame = probe;
  int32_t z = 0;
  emitter.Update(&s.layer, probe, z, true);
  std::vector<float> plain;
  PlainParticles(s, probe, plain);
  if (emitter.DrawnCount() != 610 || !SameBits(DrawnCorners(emitter), plain)) {
    state.SkipWithError("the emitter and the plain loop differ");
    return;
  }
  int64_t particles = 0;
  int32_t step = 0;
  for (auto _ : state) {
    const int32_t frame = kFirstFrame + step++ % kFrameSpan;
    s.layer.frame = frame;
    z = 0;
    emitter.Update(&s.layer, frame, z, true);
    particles += emitter.DrawnCount();
  }
  state.counters["particles"] =
      benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kAvgIterations);
}
BENCHMARK(FlatEmitterFrame)->Unit(benchmark::kMillisecond);

void PlainParticleMaths(benchmark::State& state) {
  EmitterSetUp& s = Emitter();
  if (s.doc == nullptr) {
    state.SkipWithError("no document");
    return;
  }
  std::vector<float> corners;
  corners.reserve(610 * 16);
  int32_t step = 0;
  for (auto _ : state) {
    corners.clear();
    PlainParticles(s, kFirstFrame + step++ % kFrameSpan, corners);
    benchmark::DoNotOptimize(corners.data());
  }
}
BENCHMARK(PlainParticleMaths)->Unit(benchmark::kMillisecond);

// 200 layers of one 32 x 32 image, each moving 2 pixels a frame for 120 frames.
CFlatData* ImageLayers() {
  tools::FlatDocument document;
  document.header = {1000, partsbench::kW, partsbench::kH, 1000.0f, 640.0f, 640, 480};
  tools::FlatTimeLine main;
  for (int32_t i = 0; i < kImages; ++i) {
    tools::FlatLayer layer;
    layer.name = "l" + std::to_string(i);
    layer.item = "img";
    for (int32_t f = 0; f < 120; ++f) {
      tools::FlatGraphicKey key;
      key.x = (i * 37 + 2 * f) % 600;
      key.y = (i * 53 + f) % 440;
      key.rotateZ = static_cast<float>(f * 3);
      key.alpha = 128 + i % 128;
      layer.graphicKeys.push_back(key);
    }
    main.layers.push_back(std::move(layer));
  }
  document.main = std::move(main);
  document.library = std::vector<tools::FlatEntry>{Image("img", 32)};
  return ParseDocument(document);
}

void FlatImagesFrame(benchmark::State& state) {
  if (!partsbench::TheWorld().ok) {
    state.SkipWithError("no engines");
    return;
  }
  CFlatData* doc = ImageLayers();
  if (doc == nullptr) {
    state.SkipWithError("no document");
    return;
  }
  int32_t base = 60000;
  ISurfaceFactory* factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  IGraph* graph = graph::GetGraph();
  PartsSoundPool pool;
  {
    CFlatView view({&base, &factory, &graph}, &pool);
    view.Bind(doc);
    view.Update();  // the first update shows frame 0 and makes the sprites
    for (auto _ : state) {
      if (view.IsEnd()) view.Restart();
      view.AddElapsed(1);  // one frame at 1000 fps
      view.Update();
    }
  }
  pool.Destroy();
  doc->Release();
  state.counters["images"] = kImages;
  // How many such frames fit in one 60 Hz frame.
  state.counters["frames_per_16.7ms"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.0167, benchmark::Counter::kIsRate);
}
BENCHMARK(FlatImagesFrame)->Unit(benchmark::kMillisecond);

}  // namespace
