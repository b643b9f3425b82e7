// Particle emitters on a real sprite engine: who lives at which frame, that a frame
// always looks the same, and the fade, braking and fall of one particle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// First: the engine headers must see the parts engine before the flat files.
#include "tests/parts/parts_test_support.h"

#include "parts/flat/flat_emitter.h"
#include "tools/writers/flat_writer.h"

namespace {

using partsengine::CFlatData;
using partsengine::CFlatEmitterData;
using partsengine::CFlatEmitterView;
using partsengine::CFlatKeyDataGraphic;
using partsengine::FlatEmitterValues;

// The emitter's layer: a key on each of its frames.
class Layer final : public partsengine::IFlatGraphicLayer {
 public:
  // The same key object answers for frames 0 to count - 1 and other frames get null, so with the
  // default count of 130 the last frame with a key is 129.
  const CFlatKeyDataGraphic* GetKey(int32_t f) override {
    return f >= 0 && f < count ? &key : nullptr;
  }
  IFlatGraphicLayer* GetParent() override { return nullptr; }
  int32_t GetFrame() override { return frame; }
  int32_t GetStartFrame() override { return 0; }
  int32_t GetFrameCount() override { return count; }
  CFlatKeyDataGraphic key;
  int32_t frame = 0;
  int32_t count = 130;
};

class FlatEmitterTest : public partstest::PartsTest {
 protected:
  // The base fixture is set up first and torn down last. In between, the document is written to
  // bytes and parsed back, so the emitter looks up its 2 x 2 image "p" in a parsed library.
  void SetUp() override {
    PartsTest::SetUp();
    tools::FlatDocument document;
    document.header = {10, 64, 48, 100.0f, 64.0f, 64, 48};
    tools::ImagePixels pixels{2, 2, std::vector<uint8_t>(16, 0x80)};
    document.library = std::vector<tools::FlatEntry>{{"p", 2, tools::WriteQNT(pixels), {}}};
    const std::vector<uint8_t> bytes = tools::WriteFlat(document);
    doc_ = new CFlatData();
    ASSERT_TRUE(CFlatData::Parse(*doc_, bytes.data(), static_cast<int64_t>(bytes.size())));
    entry_ = new CFlatEmitterData();
    entry_->imageName = "p";
    entry_->particleCount = 100;
    entry_->lifeFrames = 30;
    // Equal values at birth and death keep a particle's size constant over its life.
    entry_->scaleBirth = entry_->scaleDeath = 1;
    entry_->scaleXBirth = entry_->scaleXDeath = entry_->scaleYBirth = entry_->scaleYDeath = 1;
    entry_->seedFactor = 7;
  }
  // Gives back the references SetUp got from new. The emitters are locals of the tests, so they
  // are gone before the document and entry they were bound to are released.
  void TearDown() override {
    entry_->Release();
    doc_->Release();
    PartsTest::TearDown();
  }
  // Each shown particle's corners.
  std::vector<float> Update(CFlatEmitterView& emitter, int32_t frame, int32_t z = 0) {
    // The layer's frame and the frame argument must agree. z is this helper's own copy, so a test
    // that wants to see it advance calls the emitter directly.
    layer_.frame = frame;
    emitter.Update(&layer_, frame, z, true);
    std::vector<int32_t> numbers;
    emitter.CollectSpriteNumbers(numbers);
    std::vector<float> shown;
    for (int32_t number : numbers) {
      const fenno::CSpriteRecord* sprite = fenno::FindSprite(number, View().current);
      if (sprite == nullptr || !sprite->show) continue;
      // Four corners of x and y make 8 floats a particle, so the size of the result tells how many
      // were shown.
      for (const auto& corner : sprite->Look().corners)
        shown.insert(shown.end(), {corner.x, corner.y});
    }
    return shown;
  }
  partsengine::FlatViewContext Context() { return {{&base_, &factory_, &graph_}, &camera_}; }

  int32_t base_ = 9000;
  ISurfaceFactory* factory_ = Factory();
  IGraph* graph_ = graph::GetGraph();
  partsengine::PartsProjection camera_ = partsengine::MakeFlatCamera(64, 48, 30.0f);
  CFlatData* doc_ = nullptr;
  CFlatEmitterData* entry_ = nullptr;
  Layer layer_;
};

TEST_F(FlatEmitterTest, ParticlesLiveFromTheirBirthFrameForTheirLife) {
  CFlatEmitterView emitter(Context());
  emitter.Bind(doc_, entry_);
  // Count 100 over 130 - 30 frames: one a frame from frame 1 to 100.
  const struct {
    // A particle born at frame b is drawn from b to b + 30 inclusive. Frame 100 therefore shows
    // births 70 to 100, which is 31, frame 101 shows 71 to 100, and frame 130 shows the last one
    // alone. The closing step back to 5 checks that the head may also move backwards.
    int32_t frame, drawn;
  } cases[] = {{0, 0}, {1, 1}, {30, 30}, {100, 31}, {101, 30}, {130, 1}, {131, 0}, {5, 5}};
  for (const auto& c : cases) {
    const std::vector<float> shown = Update(emitter, c.frame);
    EXPECT_EQ(emitter.DrawnCount(), c.drawn) << c.frame;
    EXPECT_EQ(shown.size(), static_cast<size_t>(8 * c.drawn)) << c.frame;
  }
  int32_t z = 40;
  emitter.Update(&layer_, 20, z, true);
  EXPECT_EQ(z, 41);  // the particles share one Z

  // A layer no longer than the life leaves nothing to spread the count over.
  layer_.count = 30;
  Update(emitter, 20);
  EXPECT_EQ(emitter.DrawnCount(), 0);
}

TEST_F(FlatEmitterTest, AFrameAlwaysLooksTheSame) {
  entry_->shape = 1;
  entry_->radius = 4;
  entry_->directionMode = 1;
  entry_->directionX = 1;
  entry_->spreadAngle = 40;
  entry_->startSpeed = 20;
  entry_->rotateZDeath = 90;
  CFlatEmitterView emitter(Context());
  emitter.Bind(doc_, entry_);
  const std::vector<float> first = Update(emitter, 50);
  // Frame 50 shows the births of frames 20 to 50: 31 particles of 8 floats.
  ASSERT_EQ(first.size(), 8u * 31);
  // Going to another frame and back would expose any state carried from one update to the next.
  EXPECT_NE(Update(emitter, 70), first);
  EXPECT_EQ(Update(emitter, 50), first);
  // A second view of the same entry must agree too, so the scatter may depend on the entry and the
  // frame but not on the view object.
  CFlatEmitterView other(Context());
  other.Bind(doc_, entry_);
  EXPECT_EQ(Update(other, 50), first);
}

TEST(FlatParticleTest, FadeBrakingAndFall) {
  const struct {
    // With life 30 and both fades 10 frames long, age 5 gives 255 * 5 / 10 = 127 after truncation,
    // and age 25 mirrors it with 5 frames left.
    int32_t age, alpha;
  } fades[] = {{0, 0}, {5, 127}, {10, 255}, {20, 255}, {25, 127}, {30, 0}};
  for (const auto& c : fades) EXPECT_EQ(partsengine::FlatParticleAlpha(c.age, 30, 10, 10), c.alpha);
  // Fade lengths of 0 mean no fade, and must not lead to a division by zero.
  EXPECT_EQ(partsengine::FlatParticleAlpha(3, 30, 0, 0), 255);

  FlatEmitterValues e;
  e.lifeFrames = 100;
  e.startSpeed = 10;
  e.acceleration = -2;
  // At 10 frames a second the particle stops after 5 seconds, 25 units out.
  const struct {
    // Age 10 is one second: 10 * 1 - 2 * 1 / 2 = 9. At age 80 the plain formula would give 80 - 64
    // = 16, a particle moving back, so the distance has to stay at 25.
    int32_t age;
    float distance;
  } brakes[] = {{0, 0}, {10, 9}, {50, 25}, {80, 25}};
  for (const auto& c : brakes) {
    EXPECT_FLOAT_EQ(partsengine::FlatParticleDistance(e, c.age, 10), c.distance) << c.age;
  }
  // Age 50 is half of the 100 frame life, and easing 2 squares that half: 0.25 of the extra 8 adds
  // 2 to the 25.
  e.extraDistance = 8;
  e.extraDistanceEasing = 2;
  EXPECT_FLOAT_EQ(partsengine::FlatParticleDistance(e, 50, 10), 25 + 0.25f * 8);

  EXPECT_EQ(partsengine::FlatParticleFall(e, 20, 10), 0);
  e.gravity = true;
  // The factor 2 is t * t / 2 for t = 2 seconds, not the time itself.
  EXPECT_FLOAT_EQ(partsengine::FlatParticleFall(e, 20, 10), 9.80665f * 2);
  e.mass = 1;
  e.airResistance = 1;
  // With mass and resistance both 1 the fall is g * (t - (1 - e^-t)), about 11.13 at 2 seconds
  // against 19.61 without air.
  EXPECT_NEAR(partsengine::FlatParticleFall(e, 20, 10), 9.80665f * (2 - (1 - std::exp(-2.0f))),
              1e-4);
}

}  // namespace
