// The GUI manager's numbers, holders, views and queue, and the four simple models
// with their records, without a parts engine: views made here own no parts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "gui/base/holders.h"
#include "gui/base/message_queue.h"
#include "gui/base/text.h"
#include "gui/controls/button_model.h"
#include "gui/controls/cgbox_model.h"
#include "gui/controls/checkbox_model.h"
#include "gui/controls/label_model.h"
#include "gui/gui_engine.h"
#include "tests/gui/gui_model_test_support.h"

namespace guiengine {
namespace gui_manager_test {
namespace {

// Checks the GUI manager, the simple control models and their saved records, the message queue and
// the Shift-JIS text helpers. The manager tests share a fixture that creates the one global engine
// before each test and destroys it afterwards, and they reach it afresh through Engine. The model
// and queue tests need no engine: they make models with new and give them back through Release, as
// models are reference counted. For the records, Sample fills a model, Record turns it into bytes,
// and RoundTrip loads those bytes whole and cut short.
constexpr int32_t kBase = CGUIEngine::kBaseNumber;

class GUIManagerTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so Engine never dereferences a
  // null manager.
  void SetUp() override { ASSERT_TRUE(CreateGUIEngine()); }
  void TearDown() override { DestroyGUIEngine(); }
  static CGUIEngine& Engine() { return *GetGUIEngine(); }
};

TEST_F(GUIManagerTest, FreeNumbersComeFromThePoolLowestFirst) {
  EXPECT_EQ(Engine().GetFreeGUINumber(), kBase);
  EXPECT_EQ(Engine().GetFreeGUINumber(), kBase + 1);
  EXPECT_EQ(Engine().GetFreeGUINumber(), kBase + 2);
  EXPECT_TRUE(Engine().Models().empty()) << "handing out a number makes no holder";
  // Released with the higher number first, so the next two calls show that the lowest free number
  // wins, not the one released first. kBase + 2 is still held, which is why the third call jumps
  // to kBase + 3.
  Engine().Release(kBase + 1);
  Engine().Release(kBase);
  EXPECT_EQ(Engine().GetFreeGUINumber(), kBase);
  EXPECT_EQ(Engine().GetFreeGUINumber(), kBase + 1);
  EXPECT_EQ(Engine().GetFreeGUINumber(), kBase + 3);
  // Numbers the script chose itself, far below the base too, touch no flag.
  for (int32_t number : {5, -2147483647 - 1, kBase - 1, kBase + 99}) Engine().Release(number);
  // One flag for each number from kBase to kBase + 3, all in use again. The releases above neither
  // cleared a flag nor lengthened the list, though kBase + 99 lies past its end.
  EXPECT_EQ(Engine().UsedNumbers(), (std::vector<int32_t>{1, 1, 1, 1}));
  EXPECT_TRUE(Engine().Models().empty()) << "releasing an unused number leaves nothing";
}

TEST_F(GUIManagerTest, NumbersBelowOneAreNeverStored) {
  // The lowest int is written as a subtraction because 2147483648 does not fit an int before the
  // minus is applied.
  for (int32_t number : {0, -1, -2147483647 - 1}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(Engine().FindModel(number), nullptr);
    EXPECT_EQ(Engine().TypedModel<CGUIButtonModel>(number), nullptr);
    EXPECT_EQ(Engine().GetDelegateIndex(number), -1);
    // These setters have no result to check; the empty lists after the loop show that they stored
    // nothing.
    Engine().SetDelegateIndex(number, 4);
    Engine().Join(number);
    Engine().Leave(number);
    Engine().SetFocus(number);
    EXPECT_FALSE(Engine().IsFocus(number));
    Engine().Release(number);
  }
  EXPECT_TRUE(Engine().Models().empty());
  EXPECT_TRUE(Engine().JoinedNumbers().empty());
  EXPECT_EQ(Engine().Views().Size(), 0u);
}

TEST_F(GUIManagerTest, TypedAccessDecidesTheControlType) {
  // A getter of a never-used number makes its holder and a default model.
  EXPECT_EQ(Engine().GetDelegateIndex(7), -1);
  // PeekModel makes no holder itself, so a non-null answer proves that the getter above made it.
  ASSERT_NE(Engine().PeekModel(7), nullptr);
  EXPECT_EQ(Engine().PeekModel(7)->Typed(), nullptr);

  // An index set before the first typed access reaches the model, and survives a
  // change of type.
  Engine().SetDelegateIndex(7, 5);
  CGUIButtonModel* button = Engine().TypedModel<CGUIButtonModel>(7);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetDelegateIndex(), 5);
  EXPECT_EQ(button->GetGUINumber(), 7);
  // Moves the width off its default of 200, so that the check after the spell as a label can tell
  // a fresh button from the old one.
  EXPECT_TRUE(button->Change(button->width, 321));
  EXPECT_EQ(Engine().TypedModel<CGUIButtonModel>(7), button) << "the same type keeps the model";

  // Asking for another type replaces the typed model but keeps the holder, which carries the index
  // 5 over. The button pointer must not be used from here on.
  CGUILabelModel* label = Engine().TypedModel<CGUILabelModel>(7);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetType(), kLabel);
  EXPECT_EQ(label->GetDelegateIndex(), 5);
  EXPECT_EQ(label->text, "");
  // Back to a button: a fresh one with the defaults.
  EXPECT_EQ(Engine().TypedModel<CGUIButtonModel>(7)->width, 200);

  // With a typed model in place, the index has to reach that model as well as the holder's own
  // answer.
  Engine().SetDelegateIndex(7, 9);
  EXPECT_EQ(Engine().PeekModel(7)->Typed()->GetDelegateIndex(), 9);
  EXPECT_EQ(Engine().GetDelegateIndex(7), 9);
  // A code that is no control type leaves the holder empty.
  EXPECT_EQ(Engine().FindModel(7)->GetTypedModel(kControlTypeCount), nullptr);
  // The refused request still has an effect: the button held until then is gone.
  EXPECT_EQ(Engine().PeekModel(7)->Typed(), nullptr);
}

TEST_F(GUIManagerTest, JoinListsEveryCallAndKeepsOneView) {
  Engine().Join(3);
  Engine().Join(3);
  Engine().Join(8);
  // The list takes one entry a call, while the views take one entry a holder: three calls, two
  // views.
  EXPECT_EQ(Engine().JoinedNumbers(), (std::vector<int32_t>{3, 3, 8}));
  EXPECT_EQ(Engine().Views().Size(), 2u);
  CGUIModel* holder = Engine().PeekModel(3);
  ASSERT_NE(holder, nullptr);
  // The map's reference and the view entry's one.
  EXPECT_EQ(holder->AddRef(), 3);
  holder->Release();

  EXPECT_FALSE(Engine().IsFocus(3)) << "nothing is built before UpdateView";
  // Leave removes the view at once but strikes just one of the two list entries, so 3 stays listed
  // without a view.
  Engine().Leave(3);
  EXPECT_EQ(Engine().Views().Find(holder), nullptr);
  EXPECT_EQ(Engine().JoinedNumbers(), (std::vector<int32_t>{3, 8}));
  // The view's reference went with Leave: the map's one and the probe make 2.
  EXPECT_EQ(holder->AddRef(), 2);
  holder->Release();

  // Release leaves first, then drops the holder.
  Engine().Release(8);
  EXPECT_EQ(Engine().PeekModel(8), nullptr);
  EXPECT_EQ(Engine().Views().Size(), 0u);
  // Release took the entry for 8 away; the 3 is what remains of the second Join.
  EXPECT_EQ(Engine().JoinedNumbers(), (std::vector<int32_t>{3}));

  // UpdateView with no typed model makes no view and posts nothing.
  Engine().Join(4);
  Engine().UpdateView(16);
  // Join alone made the view entry, so Find has something to return; its typed view stays null
  // because number 4 was never given a control type.
  EXPECT_EQ(Engine().Views().Find(Engine().PeekModel(4))->Typed(), nullptr);
  EXPECT_EQ(Engine().Messages().Count(), 0);
}

TEST_F(GUIManagerTest, InitEmptiesAllButTheDefaults) {
  // Puts something into each store first: a used number, a joined number with its view, a typed
  // model and a message. Without that, the checks after Init would pass on an engine that was
  // empty anyway.
  Engine().GetFreeGUINumber();
  Engine().Join(2);
  Engine().TypedModel<CGUILabelModel>(6);
  Engine().Messages().Post(kMsgClick, nullptr, {1, 2});
  Engine().Init();
  EXPECT_TRUE(Engine().Models().empty());
  EXPECT_EQ(Engine().Views().Size(), 0u);
  EXPECT_EQ(Engine().Messages().Count(), 0);
  EXPECT_TRUE(Engine().UsedNumbers().empty());
  EXPECT_TRUE(Engine().JoinedNumbers().empty());
  EXPECT_EQ(Engine().GetFreeGUINumber(), kBase);
  const TextFont& font = Engine().DefaultFont();
  EXPECT_EQ(font.type, 0);
  EXPECT_EQ(font.size, 16);
  // Copied into vectors because comparing the arrays themselves would compare addresses, not
  // colours.
  EXPECT_EQ((std::vector<int32_t>(font.color, font.color + 4)),
            (std::vector<int32_t>{255, 255, 255, 255}));
  EXPECT_EQ((std::vector<int32_t>(font.edgeColor, font.edgeColor + 4)),
            (std::vector<int32_t>{0, 0, 0, 255}));
  EXPECT_EQ(font.boldWeight, 0.0f);
  EXPECT_EQ(font.edgeWeight, 0.0f);
  EXPECT_EQ(Engine().DefaultText(), "");
}

TEST_F(GUIManagerTest, ASecondManagerReplacesTheFirstWithAllItHeld) {
  Engine().Join(2);
  Engine().TypedModel<CGUILabelModel>(2);
  Engine().Messages().Post(kMsgClick, nullptr);
  // Called while the first manager is still alive. Engine asks for the manager at each use, so the
  // checks below see the new one; a reference kept from before this line would not.
  ASSERT_TRUE(CreateGUIEngine());
  EXPECT_TRUE(Engine().Models().empty());
  EXPECT_EQ(Engine().Messages().Count(), 0);
}

// Records nothing; the empty bodies only make the interface concrete, since the listener test
// compares addresses and fires no event.
struct ListenerLog : IEvent {
  void OnCursorIn(int32_t, int32_t, int32_t) override {}
  void OnCursorMove(int32_t, int32_t, int32_t) override {}
  void OnCursorOut(int32_t, int32_t, int32_t) override {}
  void OnWheel(int32_t, int32_t, int32_t) override {}
  void OnClick(int32_t, int32_t, int32_t) override {}
  void OnCursorStay(int32_t, int32_t, int32_t, int32_t) override {}
  void OnDragBegin(int32_t) override {}
  void OnDrag(int32_t, int32_t, int32_t) override {}
  void OnDragEnd(int32_t) override {}
  void OnDragEnter(int32_t, int32_t) override {}
  void OnDrop(int32_t, int32_t) override {}
  void OnDragLeave(int32_t, int32_t) override {}
  void OnKeyDown(int32_t, int32_t) override {}
  void OnKeyHold(int32_t, int32_t) override {}
  void OnKeyRepeat(int32_t, int32_t) override {}
  void OnKeyUp(int32_t, int32_t) override {}
  void OnFocusIn(int32_t) override {}
  void OnFocusOut(int32_t) override {}
  void OnReserved(int32_t, int32_t) override {}
};

TEST(GUIModelTest, ListenersAreKeptOnceInOrder) {
  auto* model = new CGUICGBoxModel(1);
  ListenerLog a, b, c;
  for (IEvent* listener : std::vector<IEvent*>{&a, nullptr, &b, &a, &c})
    model->AddListener(listener);
  // The null and the second &a were ignored, and a kept its first place.
  EXPECT_EQ(model->Listeners(), (std::vector<IEvent*>{&a, &b, &c}));
  for (IEvent* listener : std::vector<IEvent*>{nullptr, &b, &b}) model->RemoveListener(listener);
  // Removing a null, or b a second time, changes nothing.
  EXPECT_EQ(model->Listeners(), (std::vector<IEvent*>{&a, &c}));
  // Release returns the references left, so 0 shows that adding and removing listeners took none
  // on the model.
  EXPECT_EQ(model->Release(), 0);
}

// Each setter marks the model changed on a real change only.
TEST(GUIModelTest, SettersMarkOnlyARealChange) {
  CGUIButtonModel* button = new CGUIButtonModel(1);
  CGUILabelModel* label = new CGUILabelModel(2);
  // The rows run in order on the same two models and build on each other: "that position again" is
  // no change only because the row before it set x to 4. In the clamped font row the colours -4,
  // -9, -1 and -300 become 0, which gives the black default again.
  const struct {
    const char* what;
    std::function<bool()> set;
    bool changes;
  } kCases[] = {
      {"same position", [&] { return button->SetPos(0, 0); }, false},
      {"new x only", [&] { return button->SetPos(4, 0); }, true},
      {"that position again", [&] { return button->SetPos(4, 0); }, false},
      {"same width", [&] { return button->Change(button->width, 200); }, false},
      {"new width", [&] { return button->Change(button->width, -7); }, true},
      {"a colour is stored unclamped", [&] { return button->Change(button->r, 999); }, true},
      {"same show", [&] { return button->Change(button->show, true); }, false},
      {"text", [&] { return button->Change(button->text, std::string("ok")); }, true},
      {"same text", [&] { return button->Change(button->text, std::string("ok")); }, false},
      {"default font", [&] { return button->SetFont(BlackGUIFont()); }, false},
      {"clamped to the same font",
       [&] { return button->SetFont(MakeGUIFont(0, 16, -4, -9, 0, 0, -1, 0, -300, 0)); }, false},
      {"new bold weight",
       [&] { return button->SetFont(MakeGUIFont(0, 16, 0, 0, 0, 0.5f, 0, 0, 0, 0)); }, true},
      {"CG name", [&] { return button->SetCGName("b"); }, true},
      {"same CG name", [&] { return button->SetCGName("b"); }, false},
      {"label font white by default", [&] { return label->SetFont(WhiteGUIFont()); }, false},
      {"label clip", [&] { return label->Change(label->clip, true); }, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Both flags are cleared before each row, so a mark seen afterwards comes from that row's
    // setter, whichever model it touched.
    button->SetChanged(false);
    label->SetChanged(false);
    EXPECT_EQ(c.set(), c.changes);
    EXPECT_EQ(button->IsChanged() || label->IsChanged(), c.changes);
  }
  EXPECT_EQ(button->r, 999);
  button->Release();
  label->Release();
}

TEST(GUIModelTest, CGNamesDeriveTheStateNames) {
  auto* button = new CGUIButtonModel(1);
  auto* check = new CGUICheckBoxModel(2);
  auto* box = new CGUICGBoxModel(3);
  // "／" is 0x81 0x5E in Shift-JIS; the suffixes come from the engine's texts.
  button->SetCGName("btn");
  check->SetCGName("");
  box->SetCGName("pic");
  // Must come before the name "c" is set, which does mark the model.
  EXPECT_FALSE(check->IsChanged()) << "the empty name is the stored one";
  check->SetCGName("c");
  const std::string slash = "\x81\x5e";
  EXPECT_EQ(button->cgStates[CGUIButtonModel::kLookNormal], "btn" + slash + "\x92\xca\x8f\xed");
  EXPECT_EQ(button->cgStates[CGUIButtonModel::kLookDisabled], "btn" + slash + "\x96\xb3\x8c\xf8");
  // Three bytes: one for "c" and two for the slash.
  EXPECT_EQ(check->cgStates[CGUICheckBoxModel::kLookCheckedPressed].substr(0, 3), "c" + slash);
  // One more double-byte character means two more bytes: six for the pressed suffix against four
  // for the normal one.
  EXPECT_EQ(check->cgStates[CGUICheckBoxModel::kLookCheckedPressed].size(),
            check->cgStates[CGUICheckBoxModel::kLookCheckedNormal].size() + 2)
      << "ダウン is one character longer than 通常";
  EXPECT_EQ(box->cgName, "pic");
  button->Release();
  check->Release();
  box->Release();
}

// A model of each type with every saved field off its default.
template <class Model>
Model* Sample(int32_t number);
// The caller owns the one reference and gives it back with Release.
template <>
CGUIButtonModel* Sample(int32_t number) {
  auto* m = new CGUIButtonModel(number);
  m->SetDelegateIndex(12);
  m->SetPos(-5, 6);
  m->z = 7, m->width = 8, m->height = 9, m->show = false, m->drag = true, m->enable = false;
  // 300 and -4 lie outside a colour's range on purpose: the record has to bring them back
  // unclamped.
  m->pixelDecide = true, m->r = 300, m->g = -4, m->b = 5;
  m->font = MakeGUIFont(3, 24, 10, 20, 30, 1.5f, 40, 50, 60, 2.5f);
  m->font.color[3] = 7;  // not saved: comes back as 255
  m->cursorSoundNumber = 11, m->clickSoundNumber = 12;
  // Set through the setter, not by assignment, so that the state names are derived too; RoundTrip
  // compares the first of them.
  m->SetCGName("cg");
  m->text = "\x82\xa0text";
  return m;
}
template <>
CGUICGBoxModel* Sample(int32_t number) {
  // The CG box has neither a font nor state names, so its name can be assigned directly and
  // RoundTrip skips both of those checks.
  auto* m = new CGUICGBoxModel(number);
  m->SetDelegateIndex(3);
  m->x = 1, m->y = 2, m->z = 3, m->width = 4, m->height = 5, m->alpha = 300, m->viewMode = 2;
  m->show = false, m->drag = true, m->cgName = "pic";
  m->addR = 1, m->addG = 2, m->addB = 3, m->mulR = 4, m->mulG = 5, m->mulB = -6;
  return m;
}
template <>
CGUICheckBoxModel* Sample(int32_t number) {
  auto* m = new CGUICheckBoxModel(number);
  m->SetDelegateIndex(-9);
  m->x = 1, m->y = 2, m->z = 3, m->width = 4, m->height = 5;
  m->show = false, m->drag = true, m->checked = true, m->r = 1, m->g = 2, m->b = 3;
  m->font = MakeGUIFont(1, 12, 0, 128, 255, 0.25f, 9, 8, 7, 0.75f);
  m->cursorSoundNumber = 4, m->clickSoundNumber = 5;
  m->SetCGName("box");
  m->text = "check";
  return m;
}
template <>
CGUILabelModel* Sample(int32_t number) {
  auto* m = new CGUILabelModel(number);
  m->SetDelegateIndex(44);
  m->x = -1, m->y = -2, m->z = 3, m->width = 4, m->height = 5, m->alpha = 6;
  m->show = false, m->drag = true, m->clip = true, m->text = "label";
  m->font = MakeGUIFont(2, 20, 255, 0, 1, 0, 3, 2, 1, 1);
  return m;
}

using guimodeltest::Record;

// Save, load into a fresh model, save again: the same bytes; then every record cut
// short fails, the CG box's among its colours too.
template <class Model>
void RoundTrip(size_t expectedSize) {
  Model* saved = Sample<Model>(1);
  const std::vector<uint8_t> bytes = Record(*saved);
  EXPECT_EQ(bytes.size(), expectedSize);
  Model* loaded = new Model(1);
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  EXPECT_TRUE(loaded->Load(cursor));
  // Nothing left over means that Load reads exactly as many bytes as Save wrote.
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_TRUE(loaded->IsChanged());
  // Comparing the second record covers each saved field without naming it; a field that Load
  // dropped would come back as its default and differ, which is why Sample avoids defaults.
  EXPECT_EQ(Record(*loaded), bytes);
  EXPECT_EQ(loaded->GetDelegateIndex(), saved->GetDelegateIndex());
  // Compiled only for models that have the member, so one template serves the four types.
  if constexpr (requires { loaded->font; }) {
    EXPECT_EQ(loaded->font.color[3], 255);
    EXPECT_EQ(loaded->font.edgeColor[3], 255);
  }
  if constexpr (requires { loaded->cgStates; }) {
    // The record's size has room for the base name but not for the state names, so Load has to
    // derive them again.
    EXPECT_EQ(loaded->cgStates[0], saved->cgStates[0]);
  }
  // Cuts run from 0 bytes to one short of the whole. Each gets a fresh model, so none starts from
  // what another partial load left behind.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Model* partial = new Model(1);
    common::FileImageCursor shortCursor = common::FileImageCursor::Over(bytes.data(), cut);
    EXPECT_FALSE(partial->Load(shortCursor)) << "cut at " << cut;
    partial->Release();
  }
  saved->Release();
  loaded->Release();
}

TEST(GUIModelTest, RecordsRoundTripAndShortRecordsFail) {
  // delegate + ints + bytes + ints + font (10 words) + sounds + names with NULs.
  RoundTrip<CGUIButtonModel>(4 + 5 * 4 + 4 + 3 * 4 + 40 + 8 + 3 + 7);
  // Adds up to 4 + 28 + 2 + 4 + 24 = 62 bytes, where the lone 4 is "pic" with its NUL. A field
  // added to a record has to be added to its sum here.
  RoundTrip<CGUICGBoxModel>(4 + 7 * 4 + 2 + 4 + 6 * 4);
  RoundTrip<CGUICheckBoxModel>(4 + 5 * 4 + 3 + 3 * 4 + 40 + 8 + 4 + 6);
  // The label's text comes before its font, unlike the button's, and the font colour test relies
  // on that order for its offset.
  RoundTrip<CGUILabelModel>(4 + 6 * 4 + 3 + 6 + 40);
}

TEST(GUIModelTest, FontColoursAreSavedBlueFirstAndReadBackClamped) {
  auto* label = new CGUILabelModel(1);
  label->font.color[0] = 1, label->font.color[1] = 2, label->font.color[2] = 3;
  std::vector<uint8_t> bytes = Record(*label);
  // delegate, six ints, three bytes, the empty text's NUL, type, size: then b, g, r.
  const size_t at = 4 + 24 + 3 + 1 + 8;
  int32_t bgr[3];
  std::memcpy(bgr, bytes.data() + at, sizeof bgr);
  EXPECT_EQ((std::vector<int32_t>(bgr, bgr + 3)), (std::vector<int32_t>{3, 2, 1}));
  const int32_t outOfRange = 777;
  // Overwrites the first colour word, which is blue, so the clamped value is looked for in
  // color[2].
  std::memcpy(bytes.data() + at, &outOfRange, 4);
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  ASSERT_TRUE(label->Load(cursor));
  // The font's colours are clamped on loading, unlike the button's own r, which the round trip
  // brings back as 300.
  EXPECT_EQ(label->font.color[2], 255);
  label->Release();
}

TEST(GUIMessageQueueTest, ReadersAnswerNeutralValuesOutOfRange) {
  GUIMessageQueue queue;
  auto* model = new CGUIButtonModel(42);
  model->SetDelegateIndex(6);
  queue.Post(kMsgClick, model, {10, 20});
  model->SetDelegateIndex(7);  // queued messages keep the index they were posted with
  queue.Post(kMsgRealised, model);
  queue.Post(kMsgCursorOn, nullptr, {1, 2, 3});
  ASSERT_EQ(queue.Count(), 3);
  EXPECT_EQ(queue.GUINumber(0), 42);
  EXPECT_EQ(queue.DelegateIndex(0), 6);
  EXPECT_EQ(queue.DelegateIndex(1), 7);
  EXPECT_EQ(queue.Type(0), kMsgClick);
  EXPECT_EQ(queue.VariableCount(0), 2);
  EXPECT_EQ(queue.VariableType(0, 1), kGUIVariableInt);
  EXPECT_EQ(queue.VariableInt(0, 1), 20);
  EXPECT_EQ(queue.VariableFloat(0, 1), 0.0f) << "an int variable's float";
  // The variable holds the int 10, yet the bool reader says false: a reader of another type gives
  // its neutral value and converts nothing.
  EXPECT_FALSE(queue.VariableBool(0, 0));
  EXPECT_EQ(queue.VariableString(0, 0), "");
  EXPECT_EQ(queue.VariableCount(1), 0);
  EXPECT_EQ(queue.GUINumber(2), 0) << "posted without a model";
  EXPECT_EQ(queue.DelegateIndex(2), -1);
  // With three messages, -1 and 3 miss the message; with two variables in message 0, -1, 2 and 99
  // miss the variable.
  for (auto [i, j] :
       std::vector<std::pair<int32_t, int32_t>>{{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {0, 99}}) {
    SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
    // In the other rows message 0 exists and has real values, so only the variable readers must be
    // neutral.
    const bool messageOut = i < 0 || i >= 3;
    if (messageOut) {
      EXPECT_EQ(queue.GUINumber(i), 0);
      // Differs from a message posted without a model, which answers -1 above.
      EXPECT_EQ(queue.DelegateIndex(i), 0) << "0, not -1";
      EXPECT_EQ(queue.Type(i), 0);
      EXPECT_EQ(queue.VariableCount(i), 0);
    }
    EXPECT_EQ(queue.VariableType(i, j), 0);
    EXPECT_EQ(queue.VariableInt(i, j), 0);
    EXPECT_EQ(queue.VariableFloat(i, j), 0.0f);
    EXPECT_FALSE(queue.VariableBool(i, j));
    EXPECT_EQ(queue.VariableString(i, j), "");
  }
  // Empties the queue, which lives on the stack and can still be asked; index 0 is now out of
  // range.
  queue.Release();
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.Type(0), 0);
  model->Release();
}

// The literals are split after \xa0 because a hex escape swallows the hex digits that follow it,
// and b is one.
TEST(GUITextTest, CharactersAndTruncation) {
  // "あ" is 0x82 0xA0; 0xE0 and above lead too; a lone lead byte at the end is one.
  const std::string text =
      "a\x82\xa0"
      "b\xe0\x40\x9f";
  EXPECT_EQ(CountChars(""), 0);
  // Seven bytes make five characters: 1 + 2 + 1 + 2 + 1, the last being the lone 0x9f.
  EXPECT_EQ(CountChars(text), 5);
  EXPECT_EQ(CountChars("\xa0\xdf"), 2) << "half-width kana stand alone";
  // The count is in characters, not bytes: 4 keeps six bytes and drops the lone lead byte. A count
  // of zero or below empties the text, and one past the end leaves it whole.
  const struct {
    int32_t n;
    std::string expected;
  } kCases[] = {
      {-1, ""},
      {0, ""},
      {1, "a"},
      {2, "a\x82\xa0"},
      {3,
       "a\x82\xa0"
       "b"},
      {4,
       "a\x82\xa0"
       "b\xe0\x40"},
      {5, text},
      {7, text},
      {99, text},
  };
  for (const auto& c : kCases) {
    // Truncation works in place, so each row cuts its own copy.
    std::string cut = text;
    TruncateToMaxLength(cut, c.n);
    EXPECT_EQ(cut, c.expected) << c.n;
  }
  // Nothing changes while the byte length is within the count, lead bytes or not.
  std::string lone = "\x82";
  // One byte against a count of 1, so the text is left alone although its lead byte has no second
  // byte.
  TruncateToMaxLength(lone, 1);
  EXPECT_EQ(lone, "\x82");
}

}  // namespace
}  // namespace gui_manager_test
}  // namespace guiengine
