// The hit-area contents: a rectangle and a CG's opaque pixels, placed by origin,
// magnification and rotation like a drawn content of their size.
#include "parts/contents/detection_sprite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/string_wrapper.h"
#include "parts/parts_engine_library.h"
#include "tests/parts/parts_test_support.h"

namespace {

using partsengine::CCGDetectionSprite;
using partsengine::CRectangleDetectionSprite;

struct Placement {
  int32_t x = 0, y = 0, origin = 1;
  float magX = 1, magY = 1, rotX = 0, rotY = 0, rotZ = 0;
};

struct HitCase {
  const char* name;
  Placement at;
  int32_t px, py;
  bool hit;
};

bool Hits(partsengine::CSprite& content, const Placement& p, int32_t px, int32_t py) {
  return content.IsPointIn(px, py, p.x, p.y, p.origin, p.magX, p.magY, p.rotX, p.rotY, p.rotZ,
                           false);
}

const partsengine::PartsProjection kProjection = partsengine::MakePartsProjection(640, 480);

TEST(DetectionTest, RectangleHitsByOriginAndTurn) {
  auto* rect = new CRectangleDetectionSprite(&kProjection);
  rect->SetSize(100, 50);
  const Placement plain{10, 20};
  const Placement centred{10, 20, 5};
  const Placement turned{200, 200, 5, 1, 1, 0, 0, 45};
  const Placement back{200, 200, 5, 1, 1, 0, 180, 0};
  const Placement whole{200, 200, 5, 1, 1, 0, 360, 0};
  const Placement doubled{200, 200, 1, 2, 2};
  const HitCase kCases[] = {
      {"top left", plain, 10, 20, true},
      {"bottom right", plain, 109, 69, true},
      {"right edge", plain, 110, 20, false},
      {"bottom edge", plain, 10, 70, false},
      {"centred top left", centred, -40, -5, true},
      {"centred bottom right", centred, 59, 44, true},
      {"centred left of it", centred, -41, 0, false},
      {"centred right of it", centred, 60, 0, false},
      {"centred above", centred, 0, -6, false},
      {"centred below", centred, 0, 45, false},
      {"turned centre", turned, 200, 200, true},
      {"turned inside", turned, 220, 200, true},
      {"turned box corner", turned, 150, 150, false},
      {"back centre", back, 200, 200, false},
      {"whole turn centre", whole, 200, 200, true},
      {"doubled far inside", doubled, 398, 298, true},
      {"doubled beyond", doubled, 402, 302, false},
  };
  for (const HitCase& c : kCases) EXPECT_EQ(Hits(*rect, c.at, c.px, c.py), c.hit) << c.name;
  EXPECT_EQ(rect->GetOriginX(10, 20, 5, 1, 1, 0, 0, 0), -40);
  EXPECT_EQ(rect->GetOriginY(10, 20, 5, 1, 1, 0, 0, 0), -5);

  // The surface area cuts the rectangle; an empty one never hits.
  rect->SetSurfaceArea(0, 0, 30, 10);
  EXPECT_TRUE(Hits(*rect, plain, 39, 29));
  EXPECT_FALSE(Hits(*rect, plain, 40, 20));
  EXPECT_EQ(rect->GetWidth(), 100);
  rect->SetSize(0, 0);
  rect->SetSurfaceArea(0, 0, 0, 0);
  EXPECT_FALSE(Hits(*rect, plain, 10, 20));
  EXPECT_FALSE(Hits(*rect, turned, 200, 200));

  // Load assigns only when all six values are there.
  fileimage::CFileImageMaker maker;
  for (int32_t v : {7, 8, 1, 2, 3, 4}) maker.WriteInt32(v);
  auto whole6 = common::FileImageCursor::Over(maker.bytes);
  auto short5 = common::FileImageCursor::Over(maker.bytes.data(), 20);
  EXPECT_FALSE(rect->Load(short5));
  EXPECT_EQ(rect->GetWidth(), 0);
  ASSERT_TRUE(rect->Load(whole6));
  fileimage::CFileImageMaker saved;
  rect->Save(saved);
  EXPECT_EQ(saved.bytes, maker.bytes);
  EXPECT_EQ(rect->Release(), 0);
}

class CGDetectionTest : public partstest::PartsTest {
 protected:
  // "hole" 4 x 3 with its top-left pixel clear, "flat" 4 x 3 without alpha.
  void SetUp() override {
    PartsTest::SetUp();
    tools::ImagePixels hole = partstest::Picture(4, 3);
    hole.bgra[3] = 0;
    tools::QntOptions withAlpha;
    withAlpha.alpha = true;
    const auto archive = tools::WriteUZO({{"hole.qnt", tools::WriteQNT(hole, withAlpha)},
                                          {"flat.qnt", tools::WriteQNT(partstest::Picture(4, 3))}});
    // The archive is opened when the CG manager starts: both start again on it.
    cgmanager::DestroyCGManager();
    uzofactory::DestroyUZOFactory();
    game_.Write("codeCG.uzo", std::string(archive.begin(), archive.end()));
    platform::Paths().InvalidateAll();
    ASSERT_TRUE(uzofactory::CreateUZOFactory(&services_));
    ASSERT_TRUE(cgmanager::CreateCGManager());
    ASSERT_TRUE(cgmanager::GetCGManager()->Init(&services_, graph::GetGraph(), Factory()));
  }
};

TEST_F(CGDetectionTest, MaskHitsOpaquePixelsOnly) {
  CCGDetectionSprite* cg = partsengine::GetCGDetectionSprite(Part(1), 1);
  ASSERT_NE(cg, nullptr);
  EXPECT_EQ(cg->GetType(), partsengine::kContentCGDetection);
  ASSERT_TRUE(cg->SetCG("hole"));
  EXPECT_EQ(cg->GetWidth(), 4);
  EXPECT_EQ(cg->GetHeight(), 3);
  const Placement plain{10, 20};
  const Placement doubled{10, 20, 1, 2, 2};
  const HitCase kCases[] = {
      {"clear pixel", plain, 10, 20, false},
      {"its right neighbour", plain, 11, 20, true},
      {"last pixel", plain, 13, 22, true},
      {"outside", plain, 14, 20, false},
      {"doubled clear pixel", doubled, 11, 21, false},
      {"doubled neighbour", doubled, 13, 21, true},
  };
  for (const HitCase& c : kCases) EXPECT_EQ(Hits(*cg, c.at, c.px, c.py), c.hit) << c.name;
  // No sprite is kept, and the part's own hit test goes through the mask.
  EXPECT_EQ(cg->GetSpriteNumber(), -1);
  Part(1).SetPos(10, 20);
  EXPECT_FALSE(Part(1).IsPointIn(10, 20, 1));
  EXPECT_TRUE(Part(1).IsPointIn(11, 20, 1));

  // Without alpha: the size is known, nothing hits.
  ASSERT_TRUE(cg->SetCG("flat"));
  EXPECT_EQ(cg->GetWidth(), 4);
  for (int32_t x = 10; x < 14; ++x) EXPECT_FALSE(Hits(*cg, plain, x, 21)) << x;
}

// A CG that cannot be loaded forgets the stored name: asking again loads again
// instead of answering true over an empty mask.
TEST_F(CGDetectionTest, FailedLoadForgetsTheName) {
  CCGDetectionSprite* cg = partsengine::GetCGDetectionSprite(Part(1), 1);
  ASSERT_TRUE(cg->SetCG("hole"));
  EXPECT_TRUE(cg->SetCG("hole"));
  EXPECT_FALSE(cg->SetCG("missing"));
  EXPECT_EQ(cg->CGName(), "");
  EXPECT_FALSE(Hits(*cg, {10, 20}, 11, 20));
  ASSERT_TRUE(cg->SetCG("hole"));
  EXPECT_TRUE(Hits(*cg, {10, 20}, 11, 20));

  // Saved state comes back through Load, whatever the CG answers.
  cg->SetSurfaceArea(1, 0, 2, 2);
  fileimage::CFileImageMaker maker;
  cg->Save(maker);
  CCGDetectionSprite* other = partsengine::GetCGDetectionSprite(Part(2), 1);
  auto cursor = common::FileImageCursor::Over(maker.bytes);
  ASSERT_TRUE(other->Load(cursor));
  EXPECT_EQ(other->CGName(), "hole");
  EXPECT_EQ(other->Area(), (partsengine::SurfaceArea{1, 0, 2, 2}));
  auto shortCursor = common::FileImageCursor::Over(maker.bytes.data(), maker.bytes.size() - 1);
  EXPECT_FALSE(other->Load(shortCursor));
}

// The four script functions make the state's hit area; the part's point test uses it.
TEST_F(CGDetectionTest, ScriptFunctionsMakeHitAreas) {
  common::CStringWrapper hole("hole"), missing("missing");
  const auto text = [](IString& s) {
    return static_cast<uintptr_t>(reinterpret_cast<uintptr_t>(&s));
  };
  const uintptr_t none = 0;
  const struct {
    uint32_t number;
    std::vector<uintptr_t> words;
    int32_t result;  // -1: none
  } kCalls[] = {
      {43, {1, 100, 50, 1}, 1},   // SetPartsRectangleDetectionSize
      {93, {1, 10, 20}, -1},      // SetPos
      {167, {1, 109, 69, 1}, 1},  // IsCursorIn
      {167, {1, 110, 20, 1}, 0},
      {44, {1, 0, 0, 30, 10, 1}, 1},  // SetPartsRectangleDetectionSurfaceArea
      {167, {1, 39, 29, 1}, 1},
      {167, {1, 40, 20, 1}, 0},
      {45, {2, text(hole), 1}, 1},  // SetPartsCGDetectionSize
      {167, {2, 0, 0, 1}, 0},
      {167, {2, 1, 0, 1}, 1},
      {45, {2, text(missing), 1}, 0},
      {167, {2, 1, 0, 1}, 0},
      {45, {2, text(hole), 1}, 1},  // loaded again after the failure
      {45, {2, none, 1}, 0},
      {46, {2, 0, 0, 1, 1, 1}, 1},  // SetPartsCGDetectionSurfaceArea
      {167, {2, 1, 0, 1}, 0},
      {43, {3, 5, 5, 7}, 0},  // no state 7
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(testing::Message() << c.number << " " << c.words[0] << " " << c.words[1]);
    trov3vm::HLLArgumentBlock block;
    for (size_t i = 0; i < c.words.size(); ++i) block.words[i] = c.words[i];
    constexpr uintptr_t kUntouched = 0xA5A5;
    uintptr_t result = kUntouched;
    ASSERT_TRUE(partsengine::DispatchPartsEngine(c.number, &block, &result));
    EXPECT_EQ(result == kUntouched ? -1 : static_cast<int32_t>(result), c.result);
  }
  EXPECT_EQ(Part(1).GetContent(1)->GetType(), partsengine::kContentRectangleDetection);
  EXPECT_EQ(Part(2).GetContent(1)->GetType(), partsengine::kContentCGDetection);
}

}  // namespace
