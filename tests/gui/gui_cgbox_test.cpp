// The CG box: its view on the parts tests' world (white box, the three ways of
// fitting a CG, clamping on the part only, drag write-back) and its functions 55 to
// 85 through the "GUIEngine" dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/messages.h"
#include "graphics/surface/surface_factory.h"
#include "gui/controls/cgbox_view.h"
#include "parts/contents/cg_sprite.h"
#include "parts/message_texts.h"
#include "tests/gui/gui_control_test_support.h"

namespace gui_cgbox_test {
namespace {

using guicontroltest::Arg;
using guicontroltest::Solid;
using guiengine::CGUICGBoxModel;
using guiengine::CGUICGBoxView;

enum : uint32_t {
  kSetPos = 55,
  kGetX = 57,
  kGetY = 58,
  kSetWidth = 60,
  kSetHeight = 61,
  kGetWidth = 62,
  kSetAlpha = 64,
  kGetAlpha = 65,
  kSetViewMode = 66,
  kSetDrag = 70,
  kSetCGName = 72,
  kGetCGName = 73,
  kSetAddR = 74,
  kSetAddG = 75,
  kGetAddG = 78,
  kSetMulB = 82,
};

class CGBoxTest : public guicontroltest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    AddCGs({{"wide", Solid(100, 50, 10, 20, 30)}});
  }
  // The joined box's part after an update.
  static int32_t Shown(int32_t number) {
    Join(number);
    UpdateView();
    CGUICGBoxView* view = ViewOf<CGUICGBoxView>(number);
    EXPECT_NE(view, nullptr);
    return view != nullptr ? view->Parts().at(0) : -1;
  }
  static CGUICGBoxModel& Model(int32_t number) {
    return *static_cast<CGUICGBoxModel*>(ModelOf(number));
  }
};

TEST_F(CGBoxTest, AFreshBoxIsAWhiteSquareAtTheOrigin) {
  EXPECT_EQ(Call(kGetWidth, {3}), 200);
  const int32_t part = Shown(3);
  ASSERT_GT(part, 0);
  EXPECT_EQ(Steps(part), (std::vector<std::string>{"Create 200 200",
                                                   "FillAlphaColor 0 0 200 200 255,255,255,255"}));
  partsengine::CParts& p = Part(part);
  EXPECT_EQ(p.GetX(), 0);
  EXPECT_EQ(p.GetY(), 0);
  EXPECT_EQ(p.GetOriginMode(), 1);
  EXPECT_EQ(p.GetMagX(), 1.0f);
  EXPECT_TRUE(p.GetClickable());
  EXPECT_TRUE(p.GetShow());
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"20:3:-1"}));
  EXPECT_FALSE(Model(3).IsChanged());

  // Unchanged: nothing is built or posted again.
  UpdateView();
  EXPECT_TRUE(TakeMessages().empty());
  // A size below 1 is no white box: the state shows no CG instead.
  Call(kSetWidth, {3, 0});
  UpdateView();
  EXPECT_EQ(Construction(part), nullptr);
  EXPECT_EQ(List().GetCGSprite(part, 1)->CGName(), "");
  EXPECT_TRUE(TakeMessages().empty()) << "only the first build posts 20";
}

// The white box is a Create step of the box's size: at the requested-surface limits
// it is built; past them the step fails with its log line and the box has no surface.
TEST_F(CGBoxTest, AWhiteBoxIsHeldToTheSurfaceLimits) {
  constexpr int32_t kSide = surfacefactory::kMaxRequestedSide;
  constexpr auto kRows = static_cast<int32_t>(surfacefactory::kMaxRequestedPixels / kSide);
  const struct {
    int32_t width, height;
    bool made;
  } cases[] = {
      {kSide, kRows, true}, {kSide + 1, 1, false}, {kRows, kSide + 1, false}, {4097, 4096, false}};
  int32_t number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    ++number;
    Call(kSetWidth, {number, c.width});
    Call(kSetHeight, {number, c.height});
    const int32_t part = Shown(number);
    ASSERT_GT(part, 0);
    partsengine::CConstructionSprite* box = Construction(part);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->HasContent(), c.made);
    EXPECT_EQ(box->GetWidth(), c.made ? c.width : 0);
    const std::vector<std::string> refused = {
        common::FormatString(messages::parts::kStepCreateFailed, c.width, c.height)};
    EXPECT_EQ(Log(), c.made ? std::vector<std::string>{} : refused);
    Call(kSetWidth, {number, 0});  // no white box: its surface goes
    UpdateView();
  }
}

TEST_F(CGBoxTest, ViewModesCutFitOrStretchTheCG) {
  const struct {
    const char* name;
    int32_t mode, width, height;
    int32_t origin;
    float magX, magY;
    int32_t x, y;  // of the part; the model stands at (10, 20)
    partsengine::SurfaceArea area;
  } kCases[] = {
      {"wide", 0, 200, 200, 1, 1.0f, 1.0f, 10, 20, {0, 0, 200, 200}},
      {"wide", 0, 60, 30, 1, 1.0f, 1.0f, 10, 20, {0, 0, 60, 30}},
      // 100 x 50 in 200 x 200: twice as large, centred on the box's middle.
      {"wide", 1, 200, 200, 5, 2.0f, 2.0f, 110, 120, {}},
      // The smaller of 3 and 4.
      {"wide", 1, 300, 200, 5, 3.0f, 3.0f, 160, 120, {}},
      {"wide", 1, 201, 100, 5, 2.0f, 2.0f, 110, 70, {}},
      {"wide", 2, 200, 200, 1, 2.0f, 4.0f, 10, 20, {}},
      {"wide", 7, 200, 200, 1, 1.0f, 1.0f, 10, 20, {}},
      // A CG that cannot be found has no size to fit: the scale stays 1.
      {"none", 1, 200, 200, 5, 1.0f, 1.0f, 110, 120, {}},
      {"none", 2, 200, 200, 1, 1.0f, 1.0f, 10, 20, {}},
  };
  int32_t number = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.name << " mode " << c.mode << " " << c.width << "x" << c.height);
    ++number;
    Call(kSetPos, {number, 10, 20});
    Call(kSetWidth, {number, c.width});
    Call(kSetHeight, {number, c.height});
    Call(kSetViewMode, {number, c.mode});
    Call(kSetCGName, {number, std::string(c.name)});
    const int32_t part = Shown(number);
    ASSERT_GT(part, 0);
    partsengine::CParts& p = Part(part);
    EXPECT_EQ(p.GetOriginMode(), c.origin);
    EXPECT_EQ(p.GetMagX(), c.magX);
    EXPECT_EQ(p.GetMagY(), c.magY);
    EXPECT_EQ(p.GetX(), c.x);
    EXPECT_EQ(p.GetY(), c.y);
    partsengine::CCGSprite* cg = List().GetCGSprite(part, 1);
    // A CG that cannot be found is not set.
    EXPECT_EQ(cg->CGName(), std::string(c.name) == "none" ? "" : c.name);
    // The fitting modes show the whole CG.
    EXPECT_EQ(cg->Area(), c.area);
  }

  // Back to the cut: the part returns to the model's own corner at scale 1.
  Call(kSetViewMode, {3, 0});
  UpdateView();
  partsengine::CParts& p = Part(ViewOf<CGUICGBoxView>(3)->Parts()[0]);
  EXPECT_EQ(p.GetOriginMode(), 1);
  EXPECT_EQ(p.GetMagX(), 1.0f);
  EXPECT_EQ(p.GetX(), 10);
  EXPECT_EQ(List().GetCGSprite(p.Number(), 1)->Area(), (partsengine::SurfaceArea{0, 0, 200, 200}));
}

TEST_F(CGBoxTest, AlphaAndColoursAreKeptWithinBoundsOnThePartOnly) {
  Call(kSetAlpha, {1, 300});
  Call(kSetAddR, {1, -5});
  Call(kSetAddG, {1, 300});
  Call(kSetMulB, {1, 999});
  const int32_t part = Shown(1);
  EXPECT_EQ(Call(kGetAlpha, {1}), 300);
  EXPECT_EQ(Call(kGetAddG, {1}), 300);
  EXPECT_EQ(Part(part).GetAlpha(), 255);
  EXPECT_EQ(Part(part).GetAddColor(), (partsengine::RGB{0, 255, 0}));
  EXPECT_EQ(Part(part).GetMultiplyColor(), (partsengine::RGB{255, 255, 255}));
  Call(kSetAlpha, {1, -1});
  UpdateView();
  EXPECT_EQ(Part(part).GetAlpha(), 0);
}

TEST_F(CGBoxTest, DraggingAFittedBoxWritesBackThePositionWithoutTheCentring) {
  Call(kSetPos, {1, 10, 20});
  Call(kSetViewMode, {1, 1});
  Call(kSetCGName, {1, std::string("wide")});
  Call(kSetDrag, {1, 1});
  const int32_t part = Shown(1);
  EXPECT_TRUE(Part(part).GetDrag());
  TakeMessages();
  CGUICGBoxView* view = ViewOf<CGUICGBoxView>(1);
  EXPECT_EQ(view->OffsetX(), 100);
  EXPECT_EQ(view->OffsetY(), 100);

  // The input layer has moved the part by (5, 7) under the cursor.
  Part(part).SetPos(115, 127);
  view->AsEvent()->OnDrag(part, 50, 60);
  EXPECT_EQ(Call(kGetX, {1}), 15);
  EXPECT_EQ(Call(kGetY, {1}), 27);
  EXPECT_TRUE(Model(1).IsChanged());
  // A click always counts: the CG box has no enabled flag.
  view->AsEvent()->OnClick(part, 3, 4);
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"12:1:-1:50:60", "5:1:-1:3:4"}));
  UpdateView();
  EXPECT_EQ(Part(part).GetX(), 115);
  EXPECT_EQ(Part(part).GetY(), 127);
}

// Functions 55 to 85: a fresh model answers the default; a setter stores and marks
// the model changed only when the value differs; number 0 answers the absent value
// and makes nothing.
TEST_F(CGBoxTest, FunctionsStoreTheirFieldsAndMarkOnlyRealChanges) {
  CheckFields({
      {56, 59, 0, -7, -7},        // Z
      {60, 62, 200, 33, 33},      // width
      {61, 63, 200, -44, -44},    // height
      {64, 65, 255, 300, 300},    // alpha, never clamped in the model
      {66, 67, 0, 9, 9},          // view mode
      {68, 69, 1, 0, 0},          // show
      {70, 71, 0, 2, 1},          // drag: any non-zero word is true
      {74, 77, 0, -5, -5},        // add R
      {75, 78, 0, 6, 6},          // add G
      {76, 79, 0, 7, 7},          // add B
      {80, 83, 255, 1000, 1000},  // mul R
      {81, 84, 255, 9, 9},        // mul G
      {82, 85, 255, -255, -255},  // mul B
  });

  // The position: both stored when either differs.
  EXPECT_EQ(Call(kGetX, {1}), 0);
  Call(kSetPos, {1, 0, 0});
  EXPECT_FALSE(Model(1).IsChanged());
  Call(kSetPos, {1, 0, -3});
  EXPECT_TRUE(Model(1).IsChanged());
  EXPECT_EQ(Call(kGetY, {1}), -3);
  Model(1).SetChanged(false);
  Call(kSetPos, {1, 0, -3});
  EXPECT_FALSE(Model(1).IsChanged());

  // The CG name is stored as given, with no state names.
  EXPECT_EQ(CallText(kGetCGName, 2), "");
  Call(kSetCGName, {2, std::string("")});
  EXPECT_FALSE(Model(2).IsChanged());
  Call(kSetCGName, {2, std::string("wide")});
  EXPECT_TRUE(Model(2).IsChanged());
  EXPECT_EQ(CallText(kGetCGName, 2), "wide");
  Model(2).SetChanged(false);
  Call(kSetCGName, {2, std::string("wide")});
  EXPECT_FALSE(Model(2).IsChanged());
  EXPECT_EQ(CallText(kGetCGName, 0), "");

  // Nothing was made for number 0.
  EXPECT_EQ(GUI().PeekModel(0), nullptr);
}

TEST_F(CGBoxTest, BadNumbersAndMissingTextsMakeNothing) {
  common::CStringWrapper text("wide");
  void* slot = static_cast<IString*>(&text);
  for (uint32_t f = 55; f <= 85; ++f) {
    for (int32_t number : {0, -1, -2147483647 - 1}) {
      SCOPED_TRACE(testing::Message() << f << " on " << number);
      const bool isText = f == kSetCGName || f == kGetCGName;
      // The text slot is put in afterwards: GCC 12 -O3 misreads a variant copied from a
      // choice of two as uninitialised.
      std::vector<Arg> args{number, 5, 6};
      if (isText) args[1] = slot;
      EXPECT_EQ(Call(f, args), 0);
    }
  }
  EXPECT_EQ(text.Text(), "") << "the getter of number 0 writes the empty text";
  // A null text: neither the setter nor the getter makes the holder.
  Call(kSetCGName, {7, std::monostate{}});
  Call(kGetCGName, {8, std::monostate{}});
  EXPECT_TRUE(GUI().Models().empty());
}

}  // namespace
}  // namespace gui_cgbox_test
