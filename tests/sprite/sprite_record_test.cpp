/*
 * Tests sprite records, the tables that hold them and the free functions that work on both:
 * creation and reuse, surface sharing, copying between the current and previous view, looks,
 * plug-ins, hit tests and clipping. Ownership is checked by counting references on surfaces and on
 * a fake plug-in before and after each step. A record reads a shared default look until a write
 * differs from it, and much of the file guards that rule, also when no look can be made. Most
 * cases are tables run through one loop, so a new rule usually needs only a new row.
 */
#include "sprite/sprite_record.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/sprite/sprite_test_support.h"

namespace {

using fenno::CSpriteRecord;
using fenno::CSpriteViewState;
using fenno::SpriteRect;
using spritetest::Bgra;
using spritetest::GetPixel;
using spritetest::Kind;
using spritetest::SetPixel;

// AddRef answers the count after adding, so one less is the count the object had before the call.
// The Release puts it back, which makes the probe neutral.
int32_t CountOf(IInterface* object) {
  const int32_t n = object->AddRef();
  object->Release();
  return n - 1;
}

// Starts at 1 for the test's own reference and never deletes itself, since it lives on the stack.
// A count of 3 therefore means two records hold it, and 1 means that all have let go.
class FakePlugin final : public fenno::IDrawD3DPlugin {
 public:
  int32_t AddRef() override { return ++count; }
  int32_t Release() override { return --count; }
  bool BuildView() override { return true; }
  bool DrawView() override { return true; }
  int32_t count = 1;
};

// No look can be made while it lives, as when memory runs out.
struct LooksFail {
  explicit LooksFail(bool on) { fenno::SpriteLooksFail() = on; }
  // Runs even when a failed ASSERT leaves the scope early, so later tests can make looks again. It
  // sets false and not the former value, so hooks must not be nested.
  ~LooksFail() { fenno::SpriteLooksFail() = false; }
};

class SpriteRecordTest : public spritetest::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    view_ = std::make_unique<CSpriteViewState>(factory_, graph_);
    // The text is copied into a string because a string_view owns nothing and may not outlast the
    // call.
    view_->reportError = [this](std::string_view text) { reports_.emplace_back(text); };
  }
  void TearDown() override {
    // The view goes before the base class takes down the factory and graph it was given. Its
    // callback also writes to reports_, which is destroyed before view_ if both are left to the
    // destructor.
    view_.reset();
    SpriteTest::TearDown();
  }

  // A sprite holding a new surface of its own.
  CSpriteRecord* SpriteWith(int32_t number, Kind kind, int32_t w, int32_t h, Bgra fill = {}) {
    // After the Release below, the sprite holds the only reference, so tests can count owners from
    // 1.
    ISurface* s = Make(kind, w, h, fill);
    EXPECT_TRUE(fenno::SetSpriteSurfaceByNumber(number, s, *view_));
    s->Release();
    return fenno::FindSprite(number, view_->current);
  }

  std::unique_ptr<CSpriteViewState> view_;
  std::vector<std::string> reports_;
};

TEST_F(SpriteRecordTest, NewRecordsHoldTheDefaultsAndAskingTheAreaCreatesOne) {
  EXPECT_EQ(fenno::FindSprite(7, view_->current), nullptr);
  SpriteRect area{1, 2, 3, 4};
  // Number 7 does not exist yet. Asking for its area creates the record and answers an empty area,
  // whereas FindSprite above never creates.
  ASSERT_TRUE(fenno::GetSpriteSurfaceArea(7, *view_, &area));
  // The OR of the four values is 0 only if each of them is 0, so one check covers the whole
  // rectangle.
  EXPECT_EQ(area.x | area.y | area.w | area.h, 0);
  CSpriteRecord* r = fenno::FindSprite(7, view_->current);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(fenno::GetOrCreateSprite(7, *view_), r);
  EXPECT_EQ(r->refCount, 1);
  EXPECT_EQ(r->number, 7);
  EXPECT_EQ(r->blendRate, 255);
  EXPECT_TRUE(r->show);
  EXPECT_FALSE(r->custom);
  EXPECT_EQ(r->alphaClipper, -1);
  EXPECT_EQ(r->Look().textureFilter, 1);
  EXPECT_EQ(r->transformMode, 0);
  EXPECT_EQ(r->drawMethod, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r->Look().multiplyColor[i], 255);
    EXPECT_EQ(r->Look().addColor[i], 0);
    EXPECT_EQ(r->Look().corners[i].w, 1.0f);
    EXPECT_EQ(r->Look().corners[i].x + r->Look().corners[i].y + r->Look().corners[i].z, 0.0f);
  }
  EXPECT_EQ(r->surface, nullptr);

  // The surface's facts follow it on and off.
  ISurface* s = Make(Kind::kAlphaOnly, 5, 6);
  ASSERT_TRUE(fenno::SetSpriteSurface(*r, s));
  // One reference is the test's and one the record's. Setting null below gives the record's back
  // and clears the size and the two flags with it.
  EXPECT_EQ(CountOf(s), 2);
  EXPECT_EQ(r->width, 5);
  EXPECT_EQ(r->height, 6);
  EXPECT_FALSE(r->hasPixel);
  EXPECT_TRUE(r->hasAlpha);
  ASSERT_TRUE(fenno::SetSpriteSurface(*r, nullptr));
  EXPECT_EQ(CountOf(s), 1);
  EXPECT_EQ(r->width | r->height, 0);
  EXPECT_FALSE(r->hasPixel || r->hasAlpha);
  s->Release();

  const float corners[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                             13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  // Each corner takes six floats: x, y, z, w, u, v. Corner 3 starts at index 18, so its x is 19,
  // its w is 22 and its v is 24; the u of corner 0 is at index 4, which is 5.
  ASSERT_TRUE(fenno::SetSpriteTransformPos(8, corners, *view_));
  CSpriteRecord* q = fenno::FindSprite(8, view_->current);
  EXPECT_EQ(q->Look().corners[3].x, 19);
  EXPECT_EQ(q->Look().corners[3].w, 22);
  EXPECT_EQ(q->Look().texCoords[3].v, 24);
  EXPECT_EQ(q->Look().texCoords[0].u, 5);
  // Storing corners does not switch the sprite to drawing by them. The mode is a separate field
  // and has to be set as well.
  EXPECT_EQ(q->transformMode, 0);
}

TEST_F(SpriteRecordTest, ARecordMadeWhereAFreedOneWasStartsFromTheDefaults) {
  CSpriteRecord* old = SpriteWith(3, Kind::kWithAlpha, 4, 4);
  // Fields of the record and of its look are moved off their defaults, so that anything left
  // behind in a reused block shows up in the checks below.
  old->x = 9;
  old->blendRate = 7;
  old->custom = true;
  old->EditLook()->addColor[0] = 5;
  old->EditLook()->corners[2].w = 3;
  ASSERT_TRUE(fenno::DeleteSprite(3, *view_));
  for (int32_t number : {4, 5}) {
    const CSpriteRecord* r = fenno::GetOrCreateSprite(number, *view_);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->number, number);
    EXPECT_EQ(r->refCount, 1);
    EXPECT_FALSE(r->HasOwnLook());
    EXPECT_EQ(r->x | r->width | r->Look().addColor[0], 0);
    EXPECT_EQ(r->blendRate, 255);
    EXPECT_FALSE(r->custom);
    EXPECT_EQ(r->Look().corners[2].w, 1.0f);
    EXPECT_EQ(r->surface, nullptr);
  }
  // A thread that makes and frees records keeps the blocks for itself and gives
  // them back when it ends (the address checker sees any block used after that).
  std::thread([] {
    for (int32_t i = 1; i <= 3; ++i) {
      auto* r = new CSpriteRecord(i);
      EXPECT_EQ(r->number, i);
      r->Release();
    }
  }).join();
}

TEST_F(SpriteRecordTest, UnusedNumberIsTheEndOfTheRunFromStart) {
  struct Case {
    std::vector<int32_t> used;
    int32_t start;
    int32_t expected;
  };
  // The answer is the start itself when that is free, else the first gap after it: with 1, 2, 3
  // and 10 held, start 1 gives 4 and start 9 gives 9. A run that reaches INT_MAX wraps to INT_MIN.
  const Case cases[] = {
      {{}, 1, 1},
      {{1, 2, 3, 10}, 1, 4},
      {{1, 2, 3, 10}, 9, 9},
      {{1, 2, 3, 10}, 10, 11},
      {{5, 6, 7}, 5, 8},
      {{5, 6, 7}, 4, 4},
      {{-2, -1, 0, 1}, -2, 2},
      {{INT_MAX - 1, INT_MAX}, INT_MAX - 1, INT_MIN},
  };
  for (const Case& c : cases) {
    // The cases share one view, so numbers left from the case before would lengthen the runs.
    fenno::ClearSpriteTable(view_->current);
    for (int32_t n : c.used) ASSERT_NE(fenno::GetOrCreateSprite(n, *view_), nullptr);
    EXPECT_EQ(fenno::GetUnusedSpriteNumber(c.start, view_->current), c.expected) << c.start;
  }
}

TEST_F(SpriteRecordTest, WritingCopiesASharedSurfaceOfTheSameKindAndNeverAnUnsharedOne) {
  for (Kind kind : {Kind::kWithAlpha, Kind::kPixelOnly, Kind::kAlphaOnly}) {
    ISurface* shared = Make(kind, 3, 2, {10, 20, 30, 40});
    // With both sprites set, the surface has three owners: the test, sprite 1 and sprite 2. Asking
    // to write through sprite 1 must give it a copy of its own and leave the other two.
    ASSERT_TRUE(fenno::SetSpriteSurfaceByNumber(1, shared, *view_));
    ASSERT_TRUE(fenno::SetSpriteSurfaceByNumber(2, shared, *view_));
    ISurface* mine = fenno::GetSpriteSurfaceForWrite(1, *view_);
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine, shared);
    EXPECT_EQ(mine->HasPixel(), shared->HasPixel());
    EXPECT_EQ(mine->HasAlpha(), shared->HasAlpha());
    EXPECT_EQ(GetPixel(mine, 2, 1), (Bgra{10, 20, 30, 40}));
    // A write to the copy must not reach the shared surface, or sprite 2 would change along with
    // sprite 1.
    SetPixel(mine, 2, 1, {1, 2, 3, 4});
    EXPECT_EQ(GetPixel(shared, 2, 1), (Bgra{10, 20, 30, 40}));
    EXPECT_EQ(fenno::FindSprite(1, view_->current)->surface, mine);
    EXPECT_EQ(fenno::FindSprite(2, view_->current)->surface, shared);
    EXPECT_EQ(CountOf(shared), 2);  // the test's and sprite 2's
    EXPECT_EQ(CountOf(mine), 1);
    // Now sprite 1 is the sole owner: no further copy.
    EXPECT_EQ(fenno::GetSpriteSurfaceForWrite(1, *view_), mine);
    shared->Release();
    // Sprite 2 is the last owner of the old surface now.
    EXPECT_EQ(fenno::GetSpriteSurfaceForWrite(2, *view_), shared);
  }
  // There is nothing to write on, so the answer is null both for a number without a record and for
  // a record without a surface.
  EXPECT_EQ(fenno::GetSpriteSurfaceForWrite(3, *view_), nullptr);
  ASSERT_NE(fenno::GetOrCreateSprite(3, *view_), nullptr);
  EXPECT_EQ(fenno::GetSpriteSurfaceForWrite(3, *view_), nullptr);
  EXPECT_EQ(fenno::FindSprite(4, view_->current), nullptr);
}

TEST_F(SpriteRecordTest, DeletingKeepsCopiesOfThePreviousViewDrawable) {
  CSpriteRecord* r = SpriteWith(5, Kind::kWithAlpha, 4, 4, {9, 9, 9, 9});
  r->x = 12;
  ISurface* s = r->surface;
  FakePlugin plugin;
  ASSERT_TRUE(fenno::SetSpritePlugin(5, &plugin, view_->current));
  ASSERT_TRUE(fenno::CopySpriteTable(view_->previous, view_->current));
  EXPECT_EQ(CountOf(s), 2);
  // One reference is the test's, one the current record's and one its copy's in the previous view.
  // Deleting the current record takes the count to 2, and clearing the previous table takes it to
  // 1.
  EXPECT_EQ(plugin.count, 3);

  // Deleting a number that is not held, or the same one twice, just answers false. Only numbers
  // below 1 are reported, which is why reports_ is still empty further down.
  EXPECT_FALSE(fenno::DeleteSprite(6, *view_));
  EXPECT_TRUE(fenno::DeleteSprite(5, *view_));
  EXPECT_FALSE(fenno::DeleteSprite(5, *view_));
  EXPECT_EQ(fenno::FindSprite(5, view_->current), nullptr);
  const CSpriteRecord* old = fenno::FindSprite(5, view_->previous);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->surface, s);
  EXPECT_EQ(old->x, 12);
  // The surface now lives through the previous view's copy alone. If copies did not take their own
  // reference, it would be gone here while the previous view still needed it.
  EXPECT_EQ(CountOf(s), 1);
  EXPECT_EQ(plugin.count, 2);
  EXPECT_TRUE(reports_.empty());

  // Numbers below 1 are the caller's mistake: reported, nothing removed.
  ASSERT_NE(fenno::GetOrCreateSprite(0, *view_), nullptr);
  EXPECT_FALSE(fenno::DeleteSprite(0, *view_));
  EXPECT_FALSE(fenno::DeleteSprite(-3, *view_));
  EXPECT_NE(fenno::FindSprite(0, view_->current), nullptr);
  EXPECT_EQ(reports_, (std::vector<std::string>{"SP_Delete\nnSP=0\n", "SP_Delete\nnSP=-3\n"}));

  fenno::ClearSpriteTable(view_->previous);
  EXPECT_TRUE(view_->previous.records.empty());
  EXPECT_EQ(plugin.count, 1);
}

TEST_F(SpriteRecordTest, CopiesShareSurfaceAndPlugInAndKeepTheirOwnCount) {
  CSpriteRecord* source = SpriteWith(3, Kind::kPixelOnly, 2, 2);
  // Each value differs from its default, so a field that the copy forgets cannot pass by chance.
  source->x = -4;
  source->y = 5;
  source->z = 6;
  source->blendRate = 100;
  source->drawMethod = 3;
  source->alphaClipper = 9;
  source->show = false;
  source->custom = true;
  source->transformMode = 1;
  source->EditLook()->corners[2] = {1.5f, 2.5f, 3.5f, 4.5f};
  source->EditLook()->texCoords[1] = {7.5f, 8.5f};
  fenno::SetSpriteMultiplyColor(*source, 1, 2, 3);
  fenno::SetSpriteAddColor(*source, 4, 5, 6, 7);
  source->EditLook()->textureFilter = 0;
  source->EditLook()->surfaceArea = {1, 1, 1, 1};
  ASSERT_NE(fenno::GetOrCreateSprite(1, *view_), nullptr);

  ASSERT_TRUE(fenno::CopySpriteTable(view_->previous, view_->current));
  ASSERT_EQ(view_->previous.records.size(), 2u);
  const CSpriteRecord* copy = fenno::FindSprite(3, view_->previous);
  ASSERT_NE(copy, source);
  // The reference count is the one thing that must not be copied: the new record has its own
  // single owner, whatever the source's count is.
  EXPECT_EQ(copy->refCount, 1);
  EXPECT_EQ(copy->surface, source->surface);
  EXPECT_EQ(CountOf(source->surface), 2);
  EXPECT_EQ(copy->number, 3);
  EXPECT_EQ(copy->x, -4);
  EXPECT_EQ(copy->y, 5);
  EXPECT_EQ(copy->z, 6);
  EXPECT_EQ(copy->width, 2);
  EXPECT_TRUE(copy->hasPixel);
  EXPECT_EQ(copy->blendRate, 100);
  EXPECT_EQ(copy->drawMethod, 3);
  EXPECT_EQ(copy->alphaClipper, 9);
  EXPECT_FALSE(copy->show);
  EXPECT_TRUE(copy->custom);
  EXPECT_EQ(copy->transformMode, 1);
  EXPECT_EQ(copy->Look().corners[2].w, 4.5f);
  EXPECT_EQ(copy->Look().texCoords[1].v, 8.5f);
  EXPECT_EQ(copy->Look().multiplyColor[2], 3);
  EXPECT_EQ(copy->Look().addColor[3], 7);
  EXPECT_EQ(copy->Look().textureFilter, 0);
  EXPECT_EQ(copy->Look().surfaceArea.h, 1);

  // A second copy replaces what the destination held.
  fenno::DeleteSprite(1, *view_);
  ASSERT_TRUE(fenno::CopySpriteTable(view_->previous, view_->current));
  EXPECT_EQ(view_->previous.records.size(), 1u);
  // The surface was copied twice but still has two owners, because the second copy first let go of
  // the records the destination held.
  EXPECT_EQ(CountOf(source->surface), 2);
}

// Each row is one write and whether it should give the record a look of its own. Values are
// compared after they are brought into range: a multiply colour of 256 becomes 255, equals the
// default and makes none.
TEST_F(SpriteRecordTest, OnlyAWriteAwayFromTheDefaultsMakesALook) {
  FakePlugin plugin;
  const float corners[24] = {};
  struct Case {
    const char* what;
    // Answers whether the write went as expected. The hit test is negated in its row because a
    // sprite without a surface is never hit.
    std::function<bool(CSpriteRecord&)> write;
    bool makes;
  };
  const Case cases[] = {
      {"multiply white", [](auto& r) { return fenno::SetSpriteMultiplyColor(r, 255, 255, 255); },
       false},
      {"multiply past a byte",
       [](auto& r) { return fenno::SetSpriteMultiplyColor(r, 256, INT_MAX, 300); }, false},
      {"brightness 255", [](auto& r) { return fenno::SetSpriteBrightness(r, 255); }, false},
      {"add nothing", [](auto& r) { return fenno::SetSpriteAddColor(r, 0, 0, 0, 0); }, false},
      {"add below zero", [](auto& r) { return fenno::SetSpriteAddColor(r, -1, INT_MIN, 0, -9); },
       false},
      {"no plug-in",
       [this](auto& r) { return fenno::SetSpritePlugin(r.number, nullptr, view_->current); },
       false},
      {"area asked",
       [this](auto& r) {
         SpriteRect area;
         return fenno::GetSpriteSurfaceArea(r.number, *view_, &area);
       },
       false},
      {"hit tested",
       [this](auto& r) { return !fenno::IsPointInSprite(r.number, 0, 0, true, *view_); }, false},
      {"empty area", [](auto& r) { return fenno::SetSpriteSurfaceArea(r, {}); }, false},
      {"area moved only",
       [](auto& r) {
         // Width and height are still 0, but y differs from the default area, and one differing
         // field is enough to need a look.
         return fenno::SetSpriteSurfaceArea(r, {0, 1, 0, 0});
       },
       true},
      {"multiply blue 254", [](auto& r) { return fenno::SetSpriteMultiplyColor(r, 255, 255, 254); },
       true},
      {"brightness 0", [](auto& r) { return fenno::SetSpriteBrightness(r, 0); }, true},
      {"add alpha 1", [](auto& r) { return fenno::SetSpriteAddColor(r, 0, 0, 0, 1); }, true},
      {"filter bilinear", [](auto& r) { return fenno::SetSpriteTextureFilter(r, 1); }, false},
      {"filter nearest", [](auto& r) { return fenno::SetSpriteTextureFilter(r, 0); }, true},
      {"plug-in",
       [this, &plugin](auto& r) {
         return fenno::SetSpritePlugin(r.number, &plugin, view_->current);
       },
       true},
      {"free corners",
       [this, &corners](auto& r) {
         // The corners passed are all zero, including w, which is 1 in the default look, so they
         // count as a change.
         return fenno::SetSpriteTransformPos(r.number, corners, *view_);
       },
       true},
  };
  // Then with no look to be had, as out of memory: the writes that need one fail and
  // leave the defaults, the others still succeed.
  for (const bool fail : {false, true}) {
    const LooksFail hook(fail);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (fail ? ", no look to be had" : ""));
      CSpriteRecord* r = fenno::GetOrCreateSprite(1, *view_);
      ASSERT_NE(r, nullptr);
      EXPECT_FALSE(r->HasOwnLook());
      // Compares addresses, not contents: a record without its own look must read the one shared
      // default object.
      EXPECT_EQ(&r->Look(), &fenno::kDefaultSpriteLook);
      // A write may fail only if it needs a look and none can be made. Setting white while looks
      // fail still answers true.
      EXPECT_EQ(c.write(*r), !(fail && c.makes));
      EXPECT_EQ(r->HasOwnLook(), c.makes && !fail);
      EXPECT_EQ(&r->Look() != &fenno::kDefaultSpriteLook, c.makes && !fail);
      // Removes the record so that the next case starts without a look, and so that a plug-in it
      // held is let go before the count after the loop.
      ASSERT_TRUE(fenno::DeleteSprite(1, *view_));
    }
    EXPECT_EQ(plugin.count, 1);
  }

  // Back to the defaults: the plug-in goes with the look.
  CSpriteRecord* r = fenno::GetOrCreateSprite(2, *view_);
  ASSERT_TRUE(fenno::SetSpritePlugin(2, &plugin, view_->current));
  ASSERT_TRUE(fenno::SetSpriteAddColor(*r, 1, 2, 3, 4));
  EXPECT_EQ(plugin.count, 2);
  r->ResetLook();
  EXPECT_FALSE(r->HasOwnLook());
  EXPECT_EQ(plugin.count, 1);
  EXPECT_EQ(r->Look().addColor[0], 0);
}

// Copying makes the destination match the source in full: it takes a separate look if the source
// has one and drops its own if not. Both plug-ins are counted, so a reference leaked or dropped
// twice in any of the four pairings is seen.
TEST_F(SpriteRecordTest, CopiesTakeTheSourcesLookOrNone) {
  FakePlugin mine;
  FakePlugin theirs;
  struct Case {
    const char* what;
    bool sourceLook, destinationLook;
  };
  const Case cases[] = {
      {"look over none", true, false},
      {"look over a look", true, true},
      {"none over a look", false, true},
      {"none over none", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSpriteRecord* source = fenno::GetOrCreateSprite(1, *view_);
    CSpriteRecord* destination = fenno::GetOrCreateSprite(2, *view_);
    if (c.sourceLook) {
      ASSERT_TRUE(fenno::SetSpritePlugin(1, &theirs, view_->current));
      ASSERT_TRUE(fenno::SetSpriteAddColor(*source, 1, 2, 3, 4));
      source->EditLook()->corners[3] = {5, 6, 7, 8};
      source->EditLook()->surfaceArea = {1, 2, 3, 4};
    }
    if (c.destinationLook) {
      ASSERT_TRUE(fenno::SetSpritePlugin(2, &mine, view_->current));
      ASSERT_TRUE(fenno::SetSpriteMultiplyColor(*destination, 9, 9, 9));
    }
    ASSERT_TRUE(fenno::CopySpriteRecord(*destination, *source));
    EXPECT_EQ(mine.count, 1);  // the destination's plug-in let go
    EXPECT_EQ(destination->HasOwnLook(), c.sourceLook);
    // With a look on the source, the three owners are the test, the source and the destination.
    // Without one, nobody but the test has held this plug-in.
    EXPECT_EQ(theirs.count, c.sourceLook ? 3 : 1);
    const fenno::CSpriteLook& look = destination->Look();
    EXPECT_EQ(look.plugin, c.sourceLook ? &theirs : nullptr);
    // The destination had 9 here before the copy. 255 shows that its old look was replaced and not
    // merged with the source's.
    EXPECT_EQ(look.multiplyColor[0], 255);
    EXPECT_EQ(look.addColor[3], c.sourceLook ? 4 : 0);
    EXPECT_EQ(look.corners[3].w, c.sourceLook ? 8.0f : 1.0f);
    EXPECT_EQ(look.surfaceArea.h, c.sourceLook ? 4 : 0);
    if (c.sourceLook) {
      EXPECT_NE(&look, &source->Look());
      // Each keeps its own: a later write to one leaves the other.
      destination->EditLook()->addColor[0] = 200;
      EXPECT_EQ(source->Look().addColor[0], 1);
    }
    // The copy's reference goes with it.
    ASSERT_TRUE(fenno::DeleteSprite(2, *view_));
    EXPECT_EQ(theirs.count, c.sourceLook ? 2 : 1);
    ASSERT_TRUE(fenno::DeleteSprite(1, *view_));
    EXPECT_EQ(theirs.count, 1);
  }

  // A look the copy cannot make fails the copy and the table copy; a plain record
  // still copies.
  CSpriteRecord* plain = fenno::GetOrCreateSprite(3, *view_);
  CSpriteRecord* coloured = fenno::GetOrCreateSprite(4, *view_);
  ASSERT_TRUE(fenno::SetSpriteAddColor(*coloured, 1, 2, 3, 4));
  fenno::CSpriteTable copy(factory_, graph_);
  {
    const LooksFail hook(true);
    // Making a plain record works even while looks fail, because it starts on the shared default.
    CSpriteRecord* destination = fenno::GetOrCreateSprite(5, *view_);
    EXPECT_TRUE(fenno::CopySpriteRecord(*destination, *plain));
    EXPECT_FALSE(fenno::CopySpriteRecord(*destination, *coloured));
    EXPECT_FALSE(destination->HasOwnLook());
    EXPECT_FALSE(fenno::CopySpriteTable(copy, view_->current));
  }
  // The same table copy goes through once looks can be made again, so the failed try has not
  // spoiled the destination.
  EXPECT_TRUE(fenno::CopySpriteTable(copy, view_->current));
  ASSERT_NE(fenno::FindSprite(4, copy), nullptr);
  EXPECT_EQ(fenno::FindSprite(4, copy)->Look().addColor[3], 4);
}

// Records are checked for 64-byte alignment and for reuse. 300 are alive at once in each round,
// half made with new and half through the table, so both ways have to draw on the same freed
// blocks.
TEST_F(SpriteRecordTest, RecordsAreOneCacheLineEachWhereverTheyComeFrom) {
  const auto onALine = [](const CSpriteRecord* r) {
    return reinterpret_cast<uintptr_t>(r) % 64 == 0;
  };
  constexpr int32_t kCount = 300;
  std::set<const CSpriteRecord*> freed;
  for (int32_t round = 0; round < 3; ++round) {
    std::vector<CSpriteRecord*> records;
    for (int32_t i = 0; i < kCount; ++i) {
      // The table number is i + 1 because i starts at 0, and DeleteSprite refuses numbers below 1.
      CSpriteRecord* r = i % 2 ? new CSpriteRecord(i) : fenno::GetOrCreateSprite(i + 1, *view_);
      ASSERT_NE(r, nullptr);
      EXPECT_TRUE(onALine(r)) << round << " " << i;
      EXPECT_FALSE(r->HasOwnLook());
      records.push_back(r);
    }
    if (round > 0) {
      size_t reused = 0;
      for (const CSpriteRecord* r : records) reused += freed.count(r);
      // From the second round on, each address must be one that the round before gave back,
      // whichever way the record was made then.
      EXPECT_EQ(reused, records.size()) << round;  // all taken back from the free list
    }
    freed.clear();
    for (int32_t i = 0; i < kCount; ++i) {
      // Only the address is kept, to compare with the next round. The set never reads through it,
      // so it may outlive the record.
      freed.insert(records[i]);
      // A look on some, so the free list also holds records that had one.
      if (i % 3 == 0) {
        ASSERT_TRUE(fenno::SetSpriteAddColor(*records[i], 1, 1, 1, 1));
      }
      if (i % 2) {
        records[i]->Release();
      } else {
        ASSERT_TRUE(fenno::DeleteSprite(i + 1, *view_));
      }
    }
    EXPECT_TRUE(view_->current.records.empty());
  }
}

TEST_F(SpriteRecordTest, ColourRulesKeepEachValueToAByte) {
  struct Case {
    int32_t in[4];
    int32_t multiply[4];
    int32_t add[4];
  };
  // Values below 0 become 0 and those above 255 become 255, so -5, 300, 128 is stored as 0, 255,
  // 128. The multiply colour takes three values and its fourth stays 255, while the add colour
  // takes all four.
  const Case cases[] = {
      {{-5, 300, 128, 0}, {0, 255, 128, 255}, {0, 255, 128, 0}},
      {{0, 1, 255, 256}, {0, 1, 255, 255}, {0, 1, 255, 255}},
      {{INT_MIN, INT_MAX, -1, 77}, {0, 255, 0, 255}, {0, 255, 0, 77}},
  };
  CSpriteRecord* r = fenno::GetOrCreateSprite(1, *view_);
  for (const Case& c : cases) {
    fenno::SetSpriteMultiplyColor(*r, c.in[0], c.in[1], c.in[2]);
    fenno::SetSpriteAddColor(*r, c.in[0], c.in[1], c.in[2], c.in[3]);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(r->Look().multiplyColor[i], c.multiply[i]) << i;
      EXPECT_EQ(r->Look().addColor[i], c.add[i]) << i;
    }
  }
  // Set to 0 so that the loop can show brightness writing the fourth value back to 255 along with
  // the three colours.
  r->EditLook()->multiplyColor[3] = 0;
  for (auto [in, out] : {std::pair{300, 255}, {-1, 0}, {90, 90}}) {
    fenno::SetSpriteBrightness(*r, in);
    EXPECT_EQ(r->Look().multiplyColor[0], out);
    EXPECT_EQ(r->Look().multiplyColor[1], out);
    EXPECT_EQ(r->Look().multiplyColor[2], out);
    EXPECT_EQ(r->Look().multiplyColor[3], 255);
  }
}

TEST_F(SpriteRecordTest, ListsAndPlugInSlots) {
  // Made out of order on purpose, because the lists below must come out in ascending order of
  // number.
  for (int32_t n : {4, 2, 9, 7}) ASSERT_NE(fenno::GetOrCreateSprite(n, *view_), nullptr);
  SpriteWith(3, Kind::kWithAlpha, 1, 1);
  SpriteWith(8, Kind::kWithAlpha, 1, 1);
  fenno::FindSprite(4, view_->current)->show = false;
  fenno::FindSprite(9, view_->current)->blendRate = 0;
  fenno::FindSprite(7, view_->current)->blendRate = -1;

  std::vector<CSpriteRecord*> visible{nullptr};  // appended to, not replaced
  fenno::CollectVisibleSprites(view_->current, visible);
  std::vector<int32_t> visibleNumbers;
  for (size_t i = 1; i < visible.size(); ++i) visibleNumbers.push_back(visible[i]->number);
  EXPECT_EQ(visible[0], nullptr);
  // 4 is hidden, and 9 and 7 have a blend rate of 0 or less, so they are left out. 2 stays in
  // although it has no surface: this list goes by the show flag and the rate.
  EXPECT_EQ(visibleNumbers, (std::vector<int32_t>{2, 3, 8}));

  // The 99 must be gone afterwards: this call replaces the list, while CollectVisibleSprites above
  // adds to it.
  std::vector<int32_t> withSurface{99};
  fenno::CollectSpriteNumbersWithSurface(view_->current, withSurface);
  EXPECT_EQ(withSurface, (std::vector<int32_t>{3, 8}));

  int32_t count = -1;
  const int32_t* numbers = nullptr;
  // Lists all the numbers held, hidden ones included. For an empty table it gives a count of 0 and
  // a null pointer, so callers have to go by the count before they read.
  fenno::GetUsedSpriteNumbers(*view_, &count, &numbers);
  ASSERT_EQ(count, 6);
  EXPECT_EQ(std::vector<int32_t>(numbers, numbers + count),
            (std::vector<int32_t>{2, 3, 4, 7, 8, 9}));
  fenno::ClearSpriteTable(view_->current);
  fenno::GetUsedSpriteNumbers(*view_, &count, &numbers);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(numbers, nullptr);

  FakePlugin a;
  FakePlugin b;
  // Setting a plug-in on a missing number fails and creates nothing, unlike asking for its area.
  EXPECT_FALSE(fenno::SetSpritePlugin(1, &a, view_->current));
  EXPECT_EQ(fenno::FindSprite(1, view_->current), nullptr);
  for (int32_t n : {1, 2, 3}) ASSERT_NE(fenno::GetOrCreateSprite(n, *view_), nullptr);
  ASSERT_TRUE(fenno::SetSpritePlugin(1, &a, view_->current));
  ASSERT_TRUE(fenno::SetSpritePlugin(2, &a, view_->current));
  ASSERT_TRUE(fenno::SetSpritePlugin(3, &b, view_->current));
  EXPECT_EQ(a.count, 3);
  // Replacing a plug-in lets go of the old one: a falls from 3 to 2 and b rises to 3, for the test
  // and sprites 2 and 3.
  ASSERT_TRUE(fenno::SetSpritePlugin(2, &b, view_->current));
  EXPECT_EQ(a.count, 2);
  EXPECT_EQ(b.count, 3);
  // Takes b off both sprites that hold it in one call and leaves a on sprite 1.
  EXPECT_TRUE(fenno::RemovePluginFromTable(view_->current, &b));
  EXPECT_EQ(b.count, 1);
  EXPECT_EQ(fenno::FindSprite(1, view_->current)->Look().plugin, &a);
  fenno::ReleaseTablePlugins(view_->current);
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(fenno::FindSprite(1, view_->current)->Look().plugin, nullptr);
}

TEST_F(SpriteRecordTest, HitTestOfRectangles) {
  CSpriteRecord* r = SpriteWith(1, Kind::kWithAlpha, 100, 50, {0, 0, 0, 255});
  r->x = 10;
  r->y = 20;
  // The sprite lies at (10, 20), so this transparent texel (5, 5) is under the screen point (15,
  // 25) that the alpha cases use.
  SetPixel(r->surface, 5, 5, {0, 0, 0, 0});
  CSpriteRecord* opaque = SpriteWith(2, Kind::kPixelOnly, 100, 50);
  opaque->x = 10;
  opaque->y = 20;

  struct Case {
    int32_t number;
    SpriteRect area;
    int32_t x, y;
    bool alphaTest;
    bool hit;
  };
  // The sprite covers x 10 to 109 and y 20 to 69, right and bottom ends excluded. An all-zero area
  // means the whole surface. Otherwise the area sets the size and shifts the texel: with area x 1,
  // screen x 14 reads texel 14 - 10 + 1 = 5. With area x 95, screen x 15 would read texel 100 of a
  // surface 100 wide, so it is no hit.
  const Case cases[] = {
      {1, {}, 10, 20, false, true},
      {1, {}, 109, 69, false, true},
      {1, {}, 110, 20, false, false},
      {1, {}, 10, 70, false, false},
      {1, {}, 9, 20, false, false},
      {1, {}, 10, 19, false, false},
      {1, {0, 0, 30, 0}, 10, 20, false, false},  // the area's h limits too
      {1, {0, 0, 30, 10}, 39, 29, false, true},
      {1, {0, 0, 30, 10}, 40, 20, false, false},
      {1, {}, 15, 25, true, false},  // alpha 0 under the point
      {1, {}, 15, 25, false, true},
      {1, {}, 16, 25, true, true},
      {1, {1, 0, 10, 10}, 14, 25, true, false},  // the area moves the pixel read
      {1, {1, 0, 10, 10}, 15, 25, true, true},
      // An area running past the surface: no hit there, and no read outside it.
      {1, {95, 0, 10, 10}, 15, 20, true, false},
      {1, {-20, 0, 30, 10}, 15, 20, true, false},
      {1, {95, 0, 10, 10}, 14, 20, true, true},
      {2, {}, 15, 25, true, true},  // no alpha: always hit
      {0, {}, 15, 25, false, false},
      {3, {}, 15, 25, false, false},
  };
  for (const Case& c : cases) {
    r->EditLook()->surfaceArea = c.area;
    EXPECT_EQ(fenno::IsPointInSprite(c.number, c.x, c.y, c.alphaTest, *view_), c.hit)
        << "sprite " << c.number << " area " << c.area.x << "," << c.area.y << "," << c.area.w
        << "," << c.area.h << " at " << c.x << "," << c.y << (c.alphaTest ? " alpha" : "");
  }
  ASSERT_NE(fenno::GetOrCreateSprite(4, *view_), nullptr);
  // A record without a surface has no size, so no point can hit it.
  EXPECT_FALSE(fenno::IsPointInSprite(4, 0, 0, false, *view_));

  // Positions near the ends of int32 do not wrap into a hit.
  r->EditLook()->surfaceArea = {};
  // In 32 bits, INT_MIN - (INT_MAX - 5) wraps to 6, which would pass as inside a width of 100. The
  // distance has to be taken in a wider type. INT_MAX itself is 5 to the right of the sprite's
  // edge and is a true hit.
  r->x = INT_MAX - 5;
  EXPECT_FALSE(fenno::IsPointInSprite(1, INT_MIN, 25, false, *view_));
  EXPECT_TRUE(fenno::IsPointInSprite(1, INT_MAX, 25, false, *view_));
}

TEST_F(SpriteRecordTest, HitTestOfFreeQuadsFollowsTheirCoverage) {
  // A 4 x 4 surface: texel (tx, ty) has alpha 0 only at (3, 0).
  CSpriteRecord* r = SpriteWith(1, Kind::kWithAlpha, 4, 4, {0, 0, 0, 255});
  SetPixel(r->surface, 3, 0, {0, 0, 0, 0});
  // Without this mode the hit test would go by the sprite's position and size and ignore the
  // corners.
  r->transformMode = fenno::kTransformQuad;
  auto setQuad = [r](std::initializer_list<float> xy, float z1 = 0) {
    const float* p = xy.begin();
    for (int i = 0; i < 4; ++i) {
      // Corners go top left, top right, bottom left, bottom right, matching the texture
      // coordinates below. w is set to 1 on each call, which also undoes a perspective set up
      // earlier.
      r->EditLook()->corners[i] = {p[2 * i], p[2 * i + 1], i == 1 ? z1 : 0, 1.0f};
    }
  };
  // Texture coordinates count in texels and not from 0 to 1, so the far corner of this 4 x 4
  // surface is (4, 4).
  const fenno::SpriteTexCoord full[4] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
  std::copy(std::begin(full), std::end(full), r->EditLook()->texCoords);
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();

  struct Case {
    const char* what;
    std::initializer_list<float> corners;
    int32_t x, y;
    bool alphaTest;
    bool hit;
  };
  // In the box, 8 pixels show 4 texels: (16, 11) reads texel (3, 0), which is transparent, and
  // (15, 11) reads (2, 0), which is not. The diamond's upper left edge is the line x + y = 30.
  // (15, 16) sums to 31 and is inside, while (14, 15) sums to 29 and is outside, although its
  // centre (14.5, 15.5) lies on the edge.
  const Case cases[] = {
      // Unrotated: its whole box, maximum excluded; texels scaled x2.
      {"box corner", {10, 10, 18, 10, 10, 18, 18, 18}, 10, 10, false, true},
      {"box last", {10, 10, 18, 10, 10, 18, 18, 18}, 17, 17, false, true},
      {"box right", {10, 10, 18, 10, 10, 18, 18, 18}, 18, 17, false, false},
      {"box below", {10, 10, 18, 10, 10, 18, 18, 18}, 10, 18, false, false},
      {"box transparent texel", {10, 10, 18, 10, 10, 18, 18, 18}, 16, 11, true, false},
      {"box opaque texel", {10, 10, 18, 10, 10, 18, 18, 18}, 15, 11, true, true},
      {"box fractional", {10.7f, 10, 18.9f, 10.2f, 10.2f, 18, 18.5f, 18}, 18, 10, false, false},
      // Mirrored: corners 0 and 1 swapped turn the areas negative.
      {"mirrored", {18, 10, 10, 10, 18, 18, 10, 18}, 14, 14, false, false},
      // A diamond: rotated, so only pixels inside the edges.
      {"diamond centre", {20, 10, 30, 20, 10, 20, 20, 30}, 20, 20, false, true},
      {"diamond box corner", {20, 10, 30, 20, 10, 20, 20, 30}, 10, 10, false, false},
      // Pixels are judged at their own point, not at their centre.
      {"diamond near edge", {20, 10, 30, 20, 10, 20, 20, 30}, 15, 16, false, true},
      {"diamond centre on edge", {20, 10, 30, 20, 10, 20, 20, 30}, 14, 15, false, false},
      {"diamond past edge", {20, 10, 30, 20, 10, 20, 20, 30}, 13, 15, false, false},
      // Collinear corners never cover anything.
      {"collinear", {0, 0, 10, 10, 5, 5, 15, 15}, 5, 5, false, false},
      {"flat", {0, 0, 10, 0, 0, 0, 10, 0}, 5, 0, false, false},
      {"nan", {0, 0, kNaN, 0, 0, 10, 10, 10}, 5, 5, true, false},
      {"infinite", {0, 0, kInf, 0, 0, 10, kInf, 10}, 5, 5, true, false},
      // Corners beyond int32 are never drawn, so never hit.
      {"huge", {-3e9f, -3e9f, 3e9f, -3e9f, -3e9f, 3e9f, 3e9f, 3e9f}, 0, 0, true, false},
      {"large", {-2e9f, -2e9f, 2e9f, -2e9f, -2e9f, 2e9f, 2e9f, 2e9f}, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    setQuad(c.corners);
    EXPECT_EQ(fenno::IsPointInSprite(1, c.x, c.y, c.alphaTest, *view_), c.hit) << c.what;
  }

  // Perspective: the far right edge (w = 4) squeezes the texels toward the left.
  setQuad({0, 0, 8, 0, 0, 8, 8, 8}, 1.0f);
  // Only the two right corners get w = 4. The same screen point then reads another texel than it
  // does with equal w, which tells a perspective lookup from a plain linear one.
  r->EditLook()->corners[1].w = r->EditLook()->corners[3].w = 4.0f;
  EXPECT_TRUE(fenno::IsPointInSprite(1, 6, 1, true, *view_));  // texel (2, 1); affine (3, 0)
  setQuad({0, 0, 8, 0, 0, 8, 8, 8});
  // With w back at 1 the lookup is linear: 6 x 4 / 8 = 3 and 1 x 4 / 8 = 0.5, so texel (3, 0) with
  // alpha 0 is read.
  EXPECT_FALSE(fenno::IsPointInSprite(1, 6, 1, true, *view_));

  // A surface without alpha is hit wherever the quad covers, as a rectangle is.
  CSpriteRecord* opaque = SpriteWith(2, Kind::kPixelOnly, 4, 4, {0, 0, 0, 0});
  opaque->transformMode = fenno::kTransformQuad;
  std::copy(std::begin(r->Look().corners), std::end(r->Look().corners),
            opaque->EditLook()->corners);
  std::copy(std::begin(full), std::end(full), opaque->EditLook()->texCoords);
  // This is the point that just failed on sprite 1. The fill is zero throughout, but a surface
  // without alpha has nothing to test, so being covered is enough.
  EXPECT_TRUE(fenno::IsPointInSprite(2, 6, 1, true, *view_));
  EXPECT_FALSE(fenno::IsPointInSprite(2, 8, 1, true, *view_));
}

// Clipping cuts a rectangle to the clip area and shifts the source start by what is lost at the
// left and top. It answers false when nothing is left, including for a width of 0.
TEST(SpriteClipTest, ClipMovesTheSourceByWhatIsCut) {
  struct Case {
    SpriteRect clip;
    int32_t in[6];  // x, y, sx, sy, w, h
    bool kept;
    int32_t out[6];  // when kept
  };
  const SpriteRect screen{0, 0, 640, 480};
  // In the second row, x -5 becomes 0, so sx goes from 1 to 6 and w from 30 to 25; y -7 likewise
  // gives sy 9 and h 33. With the clip at 100, x 95 loses 5 on the left and the remaining 25 are
  // cut to the clip's 10. The rows near INT_MAX and INT_MIN have edges whose sums pass int32 and
  // must not wrap into view.
  const Case cases[] = {
      {screen, {10, 20, 0, 0, 30, 40}, true, {10, 20, 0, 0, 30, 40}},
      {screen, {-5, -7, 1, 2, 30, 40}, true, {0, 0, 6, 9, 25, 33}},
      {screen, {630, 470, 0, 0, 30, 40}, true, {630, 470, 0, 0, 10, 10}},
      {screen, {-30, 0, 0, 0, 30, 40}, false, {}},
      {screen, {640, 0, 0, 0, 30, 40}, false, {}},
      {screen, {0, 480, 0, 0, 30, 40}, false, {}},
      {screen, {0, 0, 0, 0, 0, 40}, false, {}},
      {{100, 50, 10, 10}, {95, 45, 0, 0, 30, 40}, true, {100, 50, 5, 5, 10, 10}},
      {screen, {INT_MAX - 3, 0, 0, 0, 30, 40}, false, {}},
      {screen, {INT_MIN, 0, 0, 0, 30, 40}, false, {}},
      {{INT_MAX - 10, 0, 10, 10},
       {INT_MAX - 5, 0, 0, 0, 30, 10},
       true,
       {INT_MAX - 5, 0, 0, 0, 5, 10}},
  };
  for (const Case& c : cases) {
    // ClipSpriteRect changes its arguments in place, so it works on a copy and the case's input
    // stays for the failure message.
    int32_t v[6] = {c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5]};
    const bool kept = fenno::ClipSpriteRect(c.clip, v[0], v[1], v[2], v[3], v[4], v[5]);
    EXPECT_EQ(kept, c.kept) << c.in[0] << "," << c.in[1];
    // The output is compared only for a rectangle that is kept; what the values hold after a
    // rejected one is left open.
    if (kept && c.kept) {
      EXPECT_EQ(std::vector<int32_t>(v, v + 6), std::vector<int32_t>(c.out, c.out + 6));
    }
  }
}

}  // namespace
