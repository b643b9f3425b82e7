// The CG content kind, the sprite handles, the projection and the per-frame update,
// checked on the sprite engine's records and on drawn frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "parts/contents/cg_sprite.h"
#include "sprite/sprite_engine_library.h"
#include "tests/parts/parts_test_support.h"

namespace {

using partsengine::CCGSprite;
using partsengine::CParts;
using partsengine::SurfaceArea;
using partstest::PartsTest;
using Texts = std::vector<std::string>;

TEST(PartsProjection, CornersProjectAsTheCameraSees) {
  const partsengine::PartsProjection p = partsengine::MakePartsProjection(800, 600);
  struct Case {
    float x, y, magX, magY, rotX, rotY, rotZ;
    float px, py;
  };
  const Case cases[] = {
      {10, 5, 1, 1, 0, 0, 0, 10, 5},   {-30, 40, 1, 1, 0, 0, 0, -30, 40},
      {10, 0, 1, 1, 0, 0, 90, 0, 10},  {0, 10, 1, 1, 0, 0, 90, -10, 0},
      {10, 5, 2, 2, 0, 0, 0, 20, 10},  {10, 5, -1, 1, 0, 0, 0, -10, 5},
      {10, 5, 1, 1, 0, 0, 360, 10, 5},
  };
  for (const Case& c : cases) {
    const partsengine::ProjectedPoint r =
        partsengine::ProjectSpritePoint(&p, c.x, c.y, c.magX, c.magY, c.rotX, c.rotY, c.rotZ);
    EXPECT_NEAR(r.x, c.px, 1e-3) << c.x << "," << c.y << " rot " << c.rotZ;
    EXPECT_NEAR(r.y, c.py, 1e-3) << c.x << "," << c.y << " rot " << c.rotZ;
    EXPECT_NEAR(r.w, 20.0f, 1e-4);
    EXPECT_NEAR(r.z, 0.75f, 1e-5);  // the mid plane's depth, 15 / 20
  }
  // Tilted about Y, the far side comes out shorter than the near one.
  const auto left = partsengine::ProjectSpritePoint(&p, -50, 40, 1, 1, 0, 60, 0);
  const auto right = partsengine::ProjectSpritePoint(&p, 50, 40, 1, 1, 0, 60, 0);
  EXPECT_NE(std::fabs(left.y), std::fabs(right.y));
  // No size, no projection: zeros, never NaN.
  const partsengine::PartsProjection sizeless = partsengine::MakePartsProjection(0, 0);
  const partsengine::PartsProjection* const projections[] = {&sizeless, nullptr};
  for (const partsengine::PartsProjection* none : projections) {
    const auto r = partsengine::ProjectSpritePoint(none, 10, 5, 1, 1, 0, 0, 45);
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.y, 0.0f);
    EXPECT_EQ(r.w, 0.0f);
  }
}

TEST(PartsProjection, ClampedColoursAndVisibleAreas) {
  const partsengine::ClampedColor c = partsengine::MakeClampedColor(-5, 128, 300);
  EXPECT_EQ(c.red, 0);
  EXPECT_EQ(c.green, 128);
  EXPECT_EQ(c.blue, 255);
  EXPECT_EQ(c.alpha, 255);
  struct Case {
    SurfaceArea area;
    SurfaceArea visible;
  };
  const Case cases[] = {{{0, 0, 0, 0}, {0, 0, 100, 50}},     {{10, 0, 0, 5}, {10, 0, 0, 5}},
                        {{30, 0, 100, 50}, {30, 0, 70, 50}}, {{-5, -5, 20, 10}, {0, 0, 20, 10}},
                        {{90, 40, 5, 5}, {90, 40, 5, 5}},    {{-1, 0, -1, -1}, {0, 0, 100, 50}}};
  for (const Case& k : cases) {
    EXPECT_EQ(partsengine::ClipSurfaceArea(k.area, 100, 50), k.visible)
        << k.area.x << "," << k.area.y << "," << k.area.width << "," << k.area.height;
  }
  struct Transform {
    float magX, magY, rotX, rotY, rotZ;
    bool identity;
  };
  const Transform transforms[] = {{1, 1, 0, 0, 0, true},       {1, 1, 360, -720, 0, true},
                                  {1, 1, 0, 0, 360.5f, false}, {1.0001f, 1, 0, 0, 0, false},
                                  {1, 1, 90, 0, 0, false},     {1, 0, 0, 0, 0, false}};
  for (const Transform& t : transforms) {
    EXPECT_EQ(partsengine::IsIdentityTransform(t.magX, t.magY, t.rotX, t.rotY, t.rotZ), t.identity)
        << t.magX << " " << t.rotZ;
  }
}

TEST_F(PartsTest, TheViewSizeFallsBackToTheStartUpFile) {
  services_.windowWidth = 0;
  services_.windowHeight = 0;
  const partsengine::ViewSize size = partsengine::GetMainViewSize();
  EXPECT_EQ(size.width, partstest::kViewW);
  EXPECT_EQ(size.height, partstest::kViewH);
  // A rotated part made before the window has a size still gets finite corners.
  CParts& p = Part(1);
  ASSERT_TRUE(p.GetCGSprite(1)->SetCG("a", 0));
  p.SetRotateZ(45);
  Engine().Update(0, false, true);
  for (const fenno::SpriteCorner& corner : Record(1)->Look().corners) {
    EXPECT_TRUE(std::isfinite(corner.x) && std::isfinite(corner.y) && corner.w == 20.0f);
  }
}

TEST_F(PartsTest, APartPlacesItsSpriteByItsAbsoluteValues) {
  CParts& parent = Part(1);
  parent.SetPos(30, 20);
  parent.SetAlpha(128);
  parent.SetAddColor(100, 0, 0);
  CParts& child = Part(2);
  ASSERT_TRUE(child.GetCGSprite(1)->SetCG("a", 0));
  child.SetParentPartsNumber(1);
  child.SetPos(4, 5);
  child.SetOriginMode(5);
  child.SetAlpha(128);
  child.SetAddColor(200, 0, 0);
  child.SetMultiplyColor(10, 20, 30);
  child.SetDrawFilter(1);
  child.SetZ(5);
  Engine().Update(16, false, true);
  const fenno::CSpriteRecord* r = Record(2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->number, 8000);
  EXPECT_EQ(r->x, 32);  // 34 - 5 / 2
  EXPECT_EQ(r->y, 22);  // 25 - 7 / 2
  EXPECT_EQ(r->z, 6);
  EXPECT_EQ(r->blendRate, 64);
  EXPECT_EQ(r->Look().addColor[0], 255);
  EXPECT_EQ(r->Look().multiplyColor[2], 30);
  EXPECT_EQ(r->drawMethod, 1);
  EXPECT_TRUE(r->show);
  EXPECT_EQ(r->transformMode, fenno::kTransformRect);
  // Hidden with its parent; shown again with it.
  parent.SetShow(false);
  Engine().Update(16, false, true);
  EXPECT_FALSE(Record(2)->show);
  parent.SetShow(true);
  Engine().Update(16, false, true);
  EXPECT_TRUE(Record(2)->show);
  // Only the effective state's content shows; state 0 never does.
  CParts& lone = Part(3);
  ASSERT_TRUE(lone.GetCGSprite(0)->SetCG("b", 0));
  lone.SetInputState(0);
  EXPECT_EQ(lone.GetInputState(), 0);
  Engine().Update(16, false, true);
  EXPECT_FALSE(Record(3, 0)->show);
}

TEST_F(PartsTest, ARotatedPartGetsItsFourCorners) {
  CParts& p = Part(1);
  ASSERT_TRUE(p.GetCGSprite(1)->SetCG("a", 0));
  p.SetPos(30, 20);
  p.SetRotateZ(90);
  Engine().Update(0, false, true);
  const fenno::CSpriteRecord* r = Record(1);
  ASSERT_EQ(r->transformMode, fenno::kTransformQuad);
  // A clockwise quarter turn of 5 x 7 about its top left corner.
  const float expected[4][6] = {{30, 20, 0.75f, 20, 0, 0},
                                {30, 25, 0.75f, 20, 5, 0},
                                {23, 20, 0.75f, 20, 0, 7},
                                {23, 25, 0.75f, 20, 5, 7}};
  for (int i = 0; i < 4; ++i) {
    const float got[6] = {r->Look().corners[i].x,   r->Look().corners[i].y,
                          r->Look().corners[i].z,   r->Look().corners[i].w,
                          r->Look().texCoords[i].u, r->Look().texCoords[i].v};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], expected[i][k], 1e-3) << i << "," << k;
  }
  // Magnified 2 by its centre: the corners move out by half the size again.
  p.SetRotateZ(0);
  p.SetMagX(2);
  p.SetMagY(2);
  p.SetOriginMode(5);
  Engine().Update(0, false, true);
  EXPECT_NEAR(Record(1)->Look().corners[0].x, 30 - 5.0f, 1e-3);
  EXPECT_NEAR(Record(1)->Look().corners[3].y, 20 + 7.0f, 1e-3);
  // Back to the identity: a plain placement again.
  p.SetMagX(1);
  p.SetMagY(1);
  p.SetRotateZ(720);
  Engine().Update(0, false, true);
  EXPECT_EQ(Record(1)->transformMode, fenno::kTransformRect);
  EXPECT_EQ(Record(1)->x, 28);
}

TEST_F(PartsTest, HitTestsFollowThePlacement) {
  CParts& p = Part(1);
  ASSERT_TRUE(p.GetCGSprite(1)->SetCG("a", 0));
  p.SetPos(10, 10);
  struct Case {
    float rotZ;
    int32_t x, y, state;
    bool hit;
  };
  // 5 x 7 at (10, 10); turned a quarter clockwise it covers x 3..10, y 10..15.
  const Case cases[] = {{0, 12, 12, 1, true},  {0, 15, 12, 1, false}, {0, 12, 16, 3, true},
                        {0, 12, 12, 4, false}, {90, 8, 12, 1, true},  {90, 12, 12, 1, false}};
  for (const Case& c : cases) {
    p.SetRotateZ(c.rotZ);
    p.SetPixelDecide(c.rotZ == 0);
    EXPECT_EQ(p.IsPointIn(c.x, c.y, c.state), c.hit) << c.rotZ << " " << c.x << "," << c.y;
  }
  EXPECT_FALSE(Part(2).IsPointIn(0, 0, 1));  // nothing to hit
}

// A turned part asked again and again: each answer is the placement's of that moment,
// and the asking writes that placement to the sprite, whatever the script wrote there.
TEST_F(PartsTest, RepeatedHitTestsOfATurnedPartFollowEachChange) {
  CParts& p = Part(1);
  ASSERT_TRUE(p.GetCGSprite(1)->SetCG("a", 0));
  struct Case {
    int32_t x, y;
    float rotZ;
    bool scriptMoves;
    int32_t px, py;
    bool hit;
  };
  // 5 x 7: a quarter turn at (x, y) covers x-7..x, y..y+5; a half turn x-5..x, y-7..y.
  const Case cases[] = {
      {10, 10, 90, false, 8, 12, true},  {10, 10, 90, false, 8, 12, true},
      {10, 10, 90, true, 8, 12, true},   {40, 10, 90, false, 8, 12, false},
      {40, 10, 90, false, 38, 12, true}, {40, 10, 180, false, 38, 12, false},
      {40, 10, 180, false, 38, 8, true}, {40, 10, 90, false, 38, 12, true},
      {40, 10, 0, false, 38, 12, false}, {40, 10, 0, false, 42, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " rot " << c.rotZ);
    p.SetPos(c.x, c.y);
    p.SetRotateZ(c.rotZ);
    if (c.scriptMoves) {
      const float far[24] = {500, 500, 0, 1, 0, 0, 505, 500, 0, 1, 5, 0,
                             500, 507, 0, 1, 0, 7, 505, 507, 0, 1, 5, 7};
      ASSERT_TRUE(fenno::SP_SetSpriteTransformPos(Record(1)->number, far));
    }
    EXPECT_EQ(p.IsPointIn(c.px, c.py, 1), c.hit);
    EXPECT_EQ(Record(1)->transformMode,
              c.rotZ == 0 ? fenno::kTransformRect : fenno::kTransformQuad);
    if (c.rotZ != 0) {
      EXPECT_NEAR(Record(1)->Look().corners[0].x, static_cast<float>(c.x), 1e-3);
    }
  }
}

TEST_F(PartsTest, UnchangedPartsGetOnlyShowAndClear) {
  CParts& p = Part(1);
  ASSERT_TRUE(p.GetCGSprite(1)->SetCG("a", 0));
  p.SetPos(10, 10);
  Engine().Update(0, false, true);
  fenno::CSpriteRecord* r = Record(1);
  // Moved behind the engine's back: an unchanged part does not place it again...
  r->x = 99;
  r->show = false;
  Engine().Update(0, false, true);
  EXPECT_EQ(r->x, 99);
  EXPECT_TRUE(r->show);  // ...but its show is sent every frame
  // A change of the parent's Z alone reaches the child in the same frame.
  Part(2);
  p.SetParentPartsNumber(2);
  Engine().Update(0, false, true);
  r->x = 99;
  Part(2).SetZ(7);
  Engine().Update(0, false, true);
  EXPECT_EQ(r->x, 10);
  EXPECT_EQ(r->z, 8);
  // A content's own change counts too.
  r->x = 99;
  p.GetCGSprite(1)->SetSurfaceArea(0, 0, 0, 0);
  Engine().Update(0, false, true);
  EXPECT_EQ(r->x, 10);
}

// Every field written behind an unchanged part's back stays as written; only the
// show flag is sent again.
TEST_F(PartsTest, UnchangedPartsLeaveEveryOtherFieldAlone) {
  CParts& p = Part(1);
  ASSERT_TRUE(p.GetCGSprite(1)->SetCG("a", 0));
  p.SetPos(10, 10);
  p.SetAlpha(200);
  Engine().Update(0, false, true);
  fenno::CSpriteRecord* r = Record(1);
  struct Field {
    const char* name;
    int32_t* value;
  };
  const Field fields[] = {{"x", &r->x},
                          {"y", &r->y},
                          {"z", &r->z},
                          {"blend rate", &r->blendRate},
                          {"draw method", &r->drawMethod},
                          {"alpha clipper", &r->alphaClipper},
                          {"add red", &r->EditLook()->addColor[0]},
                          {"multiply green", &r->EditLook()->multiplyColor[1]}};
  for (const Field& f : fields) *f.value = 77;
  r->show = false;
  for (int frame = 0; frame < 2; ++frame) Engine().Update(16, false, true);
  for (const Field& f : fields) EXPECT_EQ(*f.value, 77) << f.name;
  EXPECT_TRUE(r->show);
}

// The record a content's sprite shows through goes away behind its back: the next
// frame makes it again under the same number, shown, as a plain ShowSprite would.
TEST_F(PartsTest, ASpriteRemovedBehindAPartIsShownAgainByNumber) {
  struct Case {
    const char* name;
    void (*remove)(int32_t sprite);
  };
  const Case cases[] = {
      {"deleted", [](int32_t sprite) { ASSERT_TRUE(fenno::DeleteSprite(sprite, View())); }},
      {"table cleared", [](int32_t) { fenno::ClearSpriteTable(View().current); }},
      {"table copied over",
       [](int32_t) {
         fenno::CSpriteViewState& view = View();
         fenno::ClearSpriteTable(view.previous);
         ASSERT_TRUE(fenno::CopySpriteTable(view.current, view.previous));
       }},
  };
  CParts& p = Part(1);
  ASSERT_TRUE(p.GetCGSprite(1)->SetCG("a", 0));
  for (const Case& c : cases) {
    Engine().Update(0, false, true);
    const int32_t sprite = p.GetContent(1)->GetSpriteNumber();
    ASSERT_NE(fenno::FindSprite(sprite, View().current), nullptr) << c.name;
    c.remove(sprite);
    ASSERT_EQ(fenno::FindSprite(sprite, View().current), nullptr) << c.name;
    Engine().Update(0, false, true);
    const fenno::CSpriteRecord* made = fenno::FindSprite(sprite, View().current);
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_TRUE(made->show) << c.name;
    EXPECT_EQ(made->surface, nullptr) << c.name;  // a bare record, as before
    // Shown state follows the part again from here on.
    p.SetShow(false);
    Engine().Update(0, false, true);
    EXPECT_FALSE(fenno::FindSprite(sprite, View().current)->show) << c.name;
    p.SetShow(true);
    ASSERT_TRUE(p.GetCGSprite(1)->SetCG("a", 0));
  }
}

TEST_F(PartsTest, ReleasingAPartBetweenFramesIsSeenByTheNextFrame) {
  for (int32_t n : {1, 2, 3}) ASSERT_TRUE(Part(n).GetCGSprite(1)->SetCG("b", 0));
  Part(3).SetParentPartsNumber(2);
  Part(2).SetPos(5, 6);
  Engine().Update(0, false, true);
  EXPECT_EQ(Record(3)->x, 5);
  const int32_t sprite = Record(2)->number;
  List().ReleaseParts(2);
  Engine().Update(0, false, true);
  // The child's walk made its parent afresh (with defaults), and placed itself by it.
  EXPECT_TRUE(List().IsExistParts(2));
  EXPECT_EQ(Record(3)->x, 0);
  EXPECT_EQ(fenno::FindSprite(sprite, View().current), nullptr);
  EXPECT_TRUE(Record(1)->show);
}

TEST_F(PartsTest, ShowLinkedPartsFadeInOverAHundredMilliseconds) {
  CParts& button = Part(1);
  button.SetClickable(true);
  ASSERT_TRUE(button.GetCGSprite(1)->SetCG("a", 0));
  ASSERT_TRUE(button.GetCGSprite(2)->SetCG("a", 0));
  CParts& glow = Part(2);
  ASSERT_TRUE(glow.GetCGSprite(1)->SetCG("b", 0));
  glow.SetOnCursorShowLink(1);
  Engine().Update(0, false, true);
  EXPECT_FALSE(Record(2)->show);
  button.SetInputState(2);
  struct Step {
    int32_t elapsed, blend;
    bool shown;
  };
  const Step steps[] = {{0, 0, true}, {50, 127, true}, {50, 255, true}, {50, 255, true}};
  for (const Step& s : steps) {
    Engine().Update(s.elapsed, false, true);
    EXPECT_EQ(Record(2)->blendRate, s.blend) << s.elapsed;
    EXPECT_EQ(Record(2)->show, s.shown) << s.elapsed;
  }
  EXPECT_FALSE(glow.IsPointIn(0, 0, 1));  // never hit
  // Out again, and hidden in the Motion state where the links are not run.
  button.SetInputState(1);
  Engine().Update(0, false, true);
  Engine().Update(100, false, true);
  EXPECT_EQ(Record(2)->blendRate, 0);
  EXPECT_FALSE(Record(2)->show);
  button.SetInputState(2);
  Engine().BeginMotion();
  Engine().Update(100, false, true);
  EXPECT_FALSE(Record(2)->show);
}

TEST_F(PartsTest, TheMessageWindowLinkFollowsTheWindow) {
  CParts& p = Part(1);
  ASSERT_TRUE(p.GetCGSprite(1)->SetCG("a", 0));
  p.SetMessageWindowShowLink(true);
  Engine().Update(0, false, false);
  EXPECT_FALSE(Record(1)->show);
  Engine().Update(0, false, true);
  EXPECT_TRUE(Record(1)->show);
}

TEST_F(PartsTest, TheAlphaClipperIsTheClipperPartsStateOneSprite) {
  ASSERT_TRUE(Part(1).GetCGSprite(1)->SetCG("a", 0));
  ASSERT_TRUE(Part(2).GetCGSprite(1)->SetCG("b", 0));
  Part(2).SetAlphaClipperPartsNumber(1);
  Engine().Update(0, false, true);
  EXPECT_EQ(Record(2)->alphaClipper, Record(1)->number);
  // Set back to 0, the contents keep the last number they were given.
  Part(2).SetAlphaClipperPartsNumber(0);
  Engine().Update(0, false, true);
  EXPECT_EQ(Record(2)->alphaClipper, Record(1)->number);
}

TEST_F(PartsTest, CGContentsSetTheirCGOnlyWhenItChanges) {
  CCGSprite* cg = Part(1).GetCGSprite(1);
  ASSERT_TRUE(cg->SetCG("a", 0));
  const int32_t sprite = cg->GetSpriteNumber();
  // The same name and type make no sprite-engine call: the removed record stays away.
  ASSERT_TRUE(partsengine::SpriteEngineBridge::DeleteSprite(sprite));
  EXPECT_TRUE(cg->SetCG("a", 0));
  EXPECT_EQ(fenno::FindSprite(sprite, View().current), nullptr);
  // Another draw type sets it again, mirrored.
  ASSERT_TRUE(cg->SetCG("a", 1));
  const fenno::CSpriteRecord* r = fenno::FindSprite(cg->GetSpriteNumber(), View().current);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->surface->GetPixelAddress(0, 0)[2], 40);  // red of column 4
  struct Failure {
    const char* name;
    int32_t drawType;
  };
  for (const Failure& f : {Failure{"missing", 0}, Failure{"b", 3}, Failure{"b", 7}}) {
    EXPECT_FALSE(cg->SetCG(f.name, f.drawType)) << f.name;
    EXPECT_EQ(cg->CGName(), "a");
    EXPECT_EQ(cg->DrawType(), 1);
  }
  // An empty name deletes the sprite.
  EXPECT_TRUE(cg->SetCG("", 0));
  EXPECT_FALSE(cg->HasContent());
  EXPECT_EQ(cg->GetWidth(), 0);
  EXPECT_EQ(cg->GetSpriteNumber(), -1);
  // A failure on a handle without sprite leaves it without one, and no record behind.
  EXPECT_FALSE(cg->SetCG("missing", 0));
  EXPECT_EQ(cg->GetSpriteNumber(), -1);
  EXPECT_EQ(fenno::FindSprite(8000, View().current), nullptr);
  EXPECT_EQ(TakeMessages(), Texts{});
}

TEST_F(PartsTest, SurfaceAreasCutTheCGAndNegativeOnesAreIgnored) {
  CParts& p = Part(1);
  CCGSprite* cg = p.GetCGSprite(1);
  ASSERT_TRUE(cg->SetCG("a", 0));
  cg->SetSurfaceArea(1, 2, 3, 4);
  cg->SetSurfaceArea(-1, 0, 2, 2);
  EXPECT_EQ(cg->Area(), (SurfaceArea{1, 2, 3, 4}));
  p.SetOriginMode(9);
  p.SetPos(20, 20);
  Engine().Update(0, false, true);
  EXPECT_EQ(Record(1)->x, 17);
  EXPECT_EQ(Record(1)->y, 16);
  EXPECT_EQ(Record(1)->Look().surfaceArea.w, 3);
  EXPECT_EQ(p.GetPartsWidth(1), 5);  // the full width, whatever the area
}

TEST_F(PartsTest, SaveFolderImagesAndThumbnails) {
  CParts& p = Part(1);
  CCGSprite* cg = p.GetCGSprite(1);
  // "<save>" + name: the save folder, then the start-up file's one.
  ASSERT_TRUE(cg->SetCG(std::string(messages::parts::kSavePrefix) + "shot.qnt", 0));
  EXPECT_EQ(cg->GetWidth(), 3);
  EXPECT_FALSE(cg->SetCG(std::string(messages::parts::kSavePrefix) + "none.qnt", 0));

  ASSERT_TRUE(cg->SetCG("a", 0));
  // Thumbnail mode without a reduction size fails on a CG that has a thumbnail.
  EXPECT_FALSE(List().SetThumbnailMode(true));
  EXPECT_TRUE(List().SetThumbnailReductionSize(4));
  EXPECT_TRUE(List().SetThumbnailMode(true));
  EXPECT_EQ(cg->GetWidth(), 8);  // 2 x 3 stretched by 4
  EXPECT_EQ(cg->GetHeight(), 12);
  p.SetPos(13, -7);
  Engine().Update(0, false, true);
  EXPECT_EQ(Record(1)->x, 12);
  EXPECT_EQ(Record(1)->y, -4);
  EXPECT_TRUE(List().SetThumbnailMode(false));
  EXPECT_EQ(cg->GetWidth(), 5);
  // Without a thumbnail the full CG stays, placed on the reduction grid.
  ASSERT_TRUE(cg->SetCG("b", 0));
  EXPECT_TRUE(List().SetThumbnailMode(true));
  EXPECT_EQ(cg->GetWidth(), 4);
  Engine().Update(0, false, true);
  EXPECT_EQ(Record(1)->x, 12);
  // A thumbnail build without reduction size says so.
  EXPECT_TRUE(List().SetThumbnailReductionSize(0));
  Engine().Update(0, false, true);
  EXPECT_EQ(TakeMessages().size(), 1u);
}

// The reduction size is any int of the script's: the stretched thumbnail (2 x 3) is
// held to the requested-surface limits, and a product past int32 is no size at all.
TEST_F(PartsTest, ThumbnailsStretchOnlyWithinTheSurfaceLimits) {
  CCGSprite* cg = Part(1).GetCGSprite(1);
  ASSERT_TRUE(cg->SetCG("a", 0));
  const struct {
    int32_t reduction;
    bool made;
  } cases[] = {
      {4, true},        {1672, true},   // 3344 x 5016, just within the pixels
      {1673, false},    {2731, false},  // 8193 high
      {1 << 30, false}, {INT32_MAX, false}, {-3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reduction);
    EXPECT_TRUE(List().SetThumbnailReductionSize(c.reduction));
    EXPECT_EQ(List().SetThumbnailMode(true), c.made);
    EXPECT_EQ(cg->GetWidth(), c.made ? 2 * c.reduction : 2);
    EXPECT_EQ(cg->GetHeight(), c.made ? 3 * c.reduction : 3);
    EXPECT_TRUE(List().SetThumbnailMode(false));
    EXPECT_EQ(cg->GetWidth(), 5);
  }
}

TEST_F(PartsTest, ASavedCGContentLoadsBackWithoutItsThumbnailMode) {
  CCGSprite* cg = Part(1).GetCGSprite(1);
  ASSERT_TRUE(cg->SetCG("b", 2));
  cg->SetSurfaceArea(1, 1, 2, 2);
  fileimage::CFileImageMaker maker;
  ASSERT_TRUE(cg->Save(maker));
  const std::vector<uint8_t> bytes = maker.bytes;
  CCGSprite* loaded = Part(2).GetCGSprite(1);
  auto cursor = common::FileImageCursor::Over(bytes);
  ASSERT_TRUE(loaded->Load(cursor));
  EXPECT_EQ(loaded->CGName(), "b");
  EXPECT_EQ(loaded->DrawType(), 2);
  EXPECT_EQ(loaded->Area(), (SurfaceArea{1, 1, 2, 2}));
  EXPECT_FALSE(loaded->ThumbnailMode());
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    auto shortCursor = common::FileImageCursor::Over(bytes.data(), cut);
    EXPECT_FALSE(Part(3).GetCGSprite(1)->Load(shortCursor)) << cut;
  }
  EXPECT_FALSE(Part(3).GetContent(1)->HasContent());
}

// The frame the sprite engine draws after Update equals the frame of the same
// sprites set up directly.
TEST_F(PartsTest, TheDrawnFrameMatchesTheSameSpritesSetDirectly) {
  CParts& a = Part(1);
  ASSERT_TRUE(a.GetCGSprite(1)->SetCG("a", 0));
  a.SetPos(10, 12);
  a.SetAlpha(200);
  CParts& b = Part(2);
  ASSERT_TRUE(b.GetCGSprite(1)->SetCG("b", 0));
  b.SetParentPartsNumber(1);
  b.SetPos(2, 3);
  b.SetZ(0);
  b.SetAddColor(40, 0, 0);
  CParts& c = Part(3);
  ASSERT_TRUE(c.GetCGSprite(1)->SetCG("a", 0));
  c.SetPos(40, 20);
  c.SetRotateZ(90);
  Engine().Update(0, false, true);
  fenno::CSpriteManager* manager = fenno::GetSpriteEngine()->Manager();
  ASSERT_TRUE(manager->DrawFrame());
  const std::vector<uint8_t> byParts = services_.surface.pixels;
  EXPECT_NE(byParts, std::vector<uint8_t>(byParts.size(), 0));

  const int32_t sa = Record(1)->number, sb = Record(2)->number, sc = Record(3)->number;
  partsengine::DestroyPartsEngine();
  EXPECT_EQ(fenno::FindSprite(sa, View().current), nullptr);  // the parts' sprites went
  std::fill(services_.surface.pixels.begin(), services_.surface.pixels.end(), 0);
  ASSERT_TRUE(fenno::SP_SetCG(sa, "a"));
  ASSERT_TRUE(fenno::SetSpritePos(sa, 10, 12));
  ASSERT_TRUE(fenno::SetSpriteZ(sa, 1));
  ASSERT_TRUE(fenno::SetSpriteBlendRate(sa, 200));
  ASSERT_TRUE(fenno::SP_SetCG(sb, "b"));
  ASSERT_TRUE(fenno::SetSpritePos(sb, 12, 15));
  ASSERT_TRUE(fenno::SetSpriteZ(sb, 1));
  ASSERT_TRUE(fenno::SetSpriteBlendRate(sb, 200));
  ASSERT_TRUE(fenno::SP_SetAddColor(sb, 40, 0, 0, 0));
  ASSERT_TRUE(fenno::SP_SetCG(sc, "a"));
  ASSERT_TRUE(fenno::SetSpriteZ(sc, 1));
  const float corners[24] = {40, 20, 0.75f, 20, 0, 0, 40, 25, 0.75f, 20, 5, 0,
                             33, 20, 0.75f, 20, 0, 7, 33, 25, 0.75f, 20, 5, 7};
  ASSERT_TRUE(fenno::SP_SetSpriteTransformPos(sc, corners));
  fenno::FindSprite(sc, View().current)->transformMode = fenno::kTransformQuad;
  ASSERT_TRUE(manager->DrawFrame());
  EXPECT_EQ(services_.surface.pixels, byParts);
}

TEST_F(PartsTest, SpriteHandlesWithoutContextOrSpriteRefuse) {
  partsengine::SpriteHandle bare;
  EXPECT_FALSE(bare.SetCG("a"));
  EXPECT_FALSE(bare.Create(2, 2, 0, 0, 0, 255));
  const int32_t base = 8000;
  ISurfaceFactory* factory = Factory();
  IGraph* graph = graph::GetGraph();
  partsengine::SpriteHandle h({&base, &factory, &graph});
  EXPECT_FALSE(h.Create(0, 4, 0, 0, 0, 255));
  EXPECT_FALSE(h.MirrorLeftRight());
  ASSERT_TRUE(h.Create(2, 3, 1, 2, 3, 255));
  EXPECT_EQ(h.Number(), 8000);
  EXPECT_FALSE(h.Create(0, 4, 0, 0, 0, 255));  // refused before the old one goes
  EXPECT_EQ(partsengine::SpriteEngineBridge::GetSpriteWidth(8000), 2);
  h.SetBlendRate(300);
  EXPECT_EQ(fenno::FindSprite(8000, View().current)->blendRate, 255);
  ASSERT_TRUE(h.StretchTo(4, 9));
  EXPECT_EQ(partsengine::SpriteEngineBridge::GetSpriteHeight(8000), 9);
  EXPECT_FALSE(h.SetCGFromFileWithDrawType("user\\shot.qnt", 3));
  EXPECT_TRUE(h.SetCG(""));
  EXPECT_EQ(h.Number(), -1);
  EXPECT_EQ(partsengine::SpriteEngineBridge::GetSpriteWidth(8000), 0);
  EXPECT_EQ(TakeMessages(), Texts{});
  EXPECT_EQ(ErrorTexts(), Texts{});
}

}  // namespace
