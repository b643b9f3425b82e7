// The frame every part-owning view shares, through a view of its own that draws
// nothing but makes its parts: the parts engine's input events become GUI messages
// and reach the model's listeners, the first update posts message 20 and registers
// the view on its parts, unchanged models are not rebuilt, parts nothing was set on
// are not looked at again, and focus goes to the first part.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gui/base/message_queue.h"
#include "gui/base/view_base.h"
#include "gui/controls/button_model.h"
#include "gui/controls/label_model.h"
#include "parts/contents/cg_sprite.h"
#include "parts/contents/single_sprite_content.h"
#include "parts/gui_controller_stack.h"
#include "tests/parts/parts_test_support.h"

namespace guiengine {
namespace gui_view_base_test {
namespace {

// Every call as "slot number args...".
class EventLog final : public IEvent {
 public:
  std::vector<std::string> calls;

  void OnCursorIn(int32_t n, int32_t x, int32_t y) override { Log("0", {n, x, y}); }
  void OnCursorMove(int32_t n, int32_t x, int32_t y) override { Log("1", {n, x, y}); }
  void OnCursorOut(int32_t n, int32_t x, int32_t y) override { Log("2", {n, x, y}); }
  void OnWheel(int32_t n, int32_t f, int32_t b) override { Log("3", {n, f, b}); }
  void OnClick(int32_t n, int32_t x, int32_t y) override { Log("4", {n, x, y}); }
  void OnCursorStay(int32_t n, int32_t x, int32_t y, int32_t ms) override {
    Log("5", {n, x, y, ms});
  }
  void OnDragBegin(int32_t n) override { Log("6", {n}); }
  void OnDrag(int32_t n, int32_t x, int32_t y) override { Log("7", {n, x, y}); }
  void OnDragEnd(int32_t n) override { Log("8", {n}); }
  void OnDragEnter(int32_t n, int32_t d) override { Log("9", {n, d}); }
  void OnDrop(int32_t n, int32_t d) override { Log("10", {n, d}); }
  void OnDragLeave(int32_t n, int32_t d) override { Log("11", {n, d}); }
  void OnKeyDown(int32_t n, int32_t k) override { Log("12", {n, k}); }
  void OnKeyHold(int32_t n, int32_t k) override { Log("13", {n, k}); }
  void OnKeyRepeat(int32_t n, int32_t k) override { Log("14", {n, k}); }
  void OnKeyUp(int32_t n, int32_t k) override { Log("15", {n, k}); }
  void OnFocusIn(int32_t n) override { Log("16", {n}); }
  void OnFocusOut(int32_t n) override { Log("17", {n}); }
  void OnReserved(int32_t n, int32_t v) override { Log("18", {n, v}); }

 private:
  void Log(const char* slot, std::initializer_list<int32_t> values) {
    std::string line = slot;
    for (int32_t v : values) line += " " + std::to_string(v);
    calls.push_back(line);
  }
};

// A label-typed view with two parts; its rebuild only makes them.
class TestView final : public CGUIViewBase {
 public:
  TestView(GUIMessageQueue* queue, int32_t partCount = 2)
      : CGUIViewBase(kLabel, GUIViewContext{nullptr, queue}, partCount) {}

  std::vector<bool> rebuilds;  // `first` of each rebuild
  int32_t ticks = 0;
  int32_t idles = 0;

 private:
  void Rebuild(bool first) override {
    rebuilds.push_back(first);
    if (partsengine::CPartsList* list = PartsList())
      for (int32_t number : Parts()) list->GetParts(number);
  }
  void Tick(int32_t elapsed) override { ticks += elapsed; }
  void Idle(int32_t) override { ++idles; }
};

// A content without sprite that counts every call a walk over its part makes on it.
class ProbeContent final : public partsengine::CSingleSpriteContent {
 public:
  static constexpr int32_t kKind = 90;
  static inline int32_t calls = 0;

  explicit ProbeContent(const partsengine::SpriteHandleContext& context)
      : CSingleSpriteContent(context, nullptr) {}
  static partsengine::CSprite* Make(const partsengine::SpriteHandleContext& context,
                                    const partsengine::PartsProjection*) {
    return new ProbeContent(context);
  }

  int32_t GetType() override { return kKind; }
  bool IsChanged() override { return ++calls, CSingleSpriteContent::IsChanged(); }
  bool HasContent() override { return ++calls, false; }
  void SetShow(bool show) override { ++calls, CSingleSpriteContent::SetShow(show); }
  bool Save(fileimage::CFileImageMaker&) override { return true; }
  bool Load(common::FileImageCursor&) override { return true; }

 private:
  ~ProbeContent() override = default;
  void BuildAt(const partsengine::PartsPlacement&) override { ++calls; }
};

std::vector<std::string> Messages(const GUIMessageQueue& queue) {
  std::vector<std::string> out;
  for (const GUIMessage& m : queue.Messages()) {
    std::string line = std::to_string(m.type) + ":" + std::to_string(m.number) + "/" +
                       std::to_string(m.delegateIndex);
    for (const GUIMessageVariable& v : m.variables) line += " " + std::to_string(v.intValue);
    out.push_back(line);
  }
  return out;
}

TEST(GUIViewEventTest, EachSlotPostsItsMessageThenReachesTheListeners) {
  GUIMessageQueue queue;
  auto* view = new TestView(&queue, 0);
  auto* model = new CGUILabelModel(77);
  model->SetDelegateIndex(3);
  EventLog first, second;
  model->AddListener(&first);
  model->AddListener(&second);
  IEvent* events = view->AsEvent();

  // Without a model held, no slot does anything.
  events->OnClick(5, 1, 2);
  EXPECT_EQ(queue.Count(), 0);
  view->Update(0, model);
  queue.Release();

  const int32_t part = 2000000001;
  const struct {
    std::function<void()> call;
    std::string message;  // type:number/delegate variables
    std::string forwarded;
  } kSlots[] = {
      {[&] { events->OnCursorIn(part, 10, 11); }, "1:77/3 10 11", "0 77 10 11"},
      {[&] { events->OnCursorMove(part, 12, -13); }, "2:77/3 12 -13", "1 77 12 -13"},
      {[&] { events->OnCursorOut(part, 14, 15); }, "3:77/3 14 15", "2 77 14 15"},
      {[&] { events->OnWheel(part, 2, 0); }, "4:77/3 2 0", "3 77 2 0"},
      {[&] { events->OnClick(part, 16, 17); }, "5:77/3 16 17", "4 77 16 17"},
      {[&] { events->OnCursorStay(part, 18, 19, 250); }, "6:77/3 18 19 250", "5 77 18 19 250"},
      {[&] { events->OnDragBegin(part); }, "11:77/3", "6 77"},
      {[&] { events->OnDrag(part, 20, 21); }, "12:77/3 20 21", "7 77 20 21"},
      {[&] { events->OnDragEnd(part); }, "13:77/3", "8 77"},
      {[&] { events->OnDragEnter(part, 900); }, "14:77/3 900", "9 77 900"},
      {[&] { events->OnDrop(part, 901); }, "15:77/3 901", "10 77 901"},
      {[&] { events->OnDragLeave(part, 902); }, "16:77/3 902", "11 77 902"},
      {[&] { events->OnKeyDown(part, 13); }, "7:77/3 13", "12 77 13"},
      {[&] { events->OnKeyHold(part, 1); }, "8:77/3 1", "13 77 1"},
      {[&] { events->OnKeyRepeat(part, 38); }, "9:77/3 38", "14 77 38"},
      {[&] { events->OnKeyUp(part, 4); }, "10:77/3 4", "15 77 4"},
      {[&] { events->OnFocusIn(part); }, "17:77/3", "16 77"},
      {[&] { events->OnFocusOut(part); }, "18:77/3", "17 77"},
  };
  for (const auto& slot : kSlots) {
    SCOPED_TRACE(slot.message);
    queue.Release();
    first.calls.clear();
    second.calls.clear();
    slot.call();
    EXPECT_EQ(Messages(queue), std::vector<std::string>{slot.message});
    EXPECT_EQ(first.calls, std::vector<std::string>{slot.forwarded});
    EXPECT_EQ(second.calls, std::vector<std::string>{slot.forwarded});
  }
  // The scroll bars' private slot posts and forwards nothing; a later delegate index
  // shows in later messages.
  queue.Release();
  first.calls.clear();
  events->OnReserved(part, 5);
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_TRUE(first.calls.empty());
  model->SetDelegateIndex(8);
  events->OnClick(part, 0, 0);
  EXPECT_EQ(Messages(queue), std::vector<std::string>{"5:77/8 0 0"});

  view->Release();
  EXPECT_EQ(model->Release(), 0) << "the view let its reference go";
}

class GUIViewFrameTest : public partstest::PartsTest {};

TEST_F(GUIViewFrameTest, TheFirstUpdateBuildsRegistersAndPostsOnce) {
  GUIMessageQueue queue;
  auto* view = new TestView(&queue);
  const std::vector<int32_t> parts = view->Parts();
  ASSERT_EQ(parts.size(), 2u);
  for (int32_t number : parts) EXPECT_GE(number, 2000000000) << "never-saved system numbers";
  EXPECT_NE(parts[0], parts[1]);
  EXPECT_FALSE(view->IsFocus()) << "nothing built yet";

  // The first part already has an entry in two layers: the view listens in both.
  List().GetParts(parts[0]);
  ASSERT_TRUE(Engine().Controllers().PushController());
  Engine().Controllers().Top()->AddElement(parts[0]);

  auto* model = new CGUILabelModel(5);
  auto* other = new CGUIButtonModel(5);
  view->Update(16, other);
  EXPECT_TRUE(view->rebuilds.empty()) << "a model of another type is ignored";
  EXPECT_EQ(view->ticks, 16) << "timers run whatever the model";

  view->Update(16, model);
  view->Update(16, model);
  EXPECT_EQ(view->rebuilds, std::vector<bool>{true});
  EXPECT_EQ(view->idles, 1);
  EXPECT_FALSE(model->IsChanged());
  EXPECT_EQ(Messages(queue), std::vector<std::string>{"20:5/-1"});
  partsengine::GUIControllerStack& stack = Engine().Controllers();
  partsengine::CGUIController* top = stack.Top();
  ASSERT_EQ(stack.Count(), 2);
  const auto listens = [&](partsengine::CGUIController* layer, int32_t number) {
    partsengine::GUIControllerElement* element = layer->FindElement(number);
    if (element == nullptr) return -1L;
    const auto& listeners = element->Listeners();
    return static_cast<long>(std::count(listeners.begin(), listeners.end(), view->AsEvent()));
  };
  EXPECT_EQ(listens(stack.At(0), parts[0]), 1);
  EXPECT_EQ(listens(top, parts[0]), 1);
  EXPECT_EQ(listens(top, parts[1]), 1) << "made while the second layer was on top";

  // A change rebuilds without a second message 20; so does a new model object whose
  // own flag is clear (the number was retyped and back between two updates).
  model->Change(model->width, 5);
  view->Update(0, model);
  auto* fresh = new CGUILabelModel(5);
  view->Update(0, fresh);
  EXPECT_EQ(view->rebuilds, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(queue.Count(), 1);
  EXPECT_EQ(model->Release(), 0) << "the view now holds the fresh model";

  view->SetFocus();
  EXPECT_EQ(top->FocusPart(), parts[0]);
  EXPECT_TRUE(view->IsFocus());

  view->Release();
  for (int32_t number : parts) {
    EXPECT_FALSE(List().IsExistParts(number));
    EXPECT_EQ(listens(stack.At(0), number), -1);
    EXPECT_EQ(listens(top, number), -1);
  }
  EXPECT_EQ(fresh->Release(), 0);
  other->Release();
}

// An update of an unchanged view looks at none of its parts until something is set
// on one of them; then the part stands where it now is before the parts engine's
// next update.
TEST_F(GUIViewFrameTest, AnUnchangedViewLooksAtNoPartUntilSomethingIsSetOnOne) {
  GUIMessageQueue queue;
  auto* view = new TestView(&queue);
  auto* model = new CGUILabelModel(5);
  view->Update(16, model);
  const int32_t shown = view->Parts()[0], probed = view->Parts()[1];
  ASSERT_TRUE(Part(shown).GetCGSprite(1)->SetCG("a", 0));
  ASSERT_TRUE(Part(shown).GetCGSprite(2)->SetCG("b", 0));
  ASSERT_NE(Part(probed).GetContentOfKind(3, ProbeContent::kKind, &ProbeContent::Make), nullptr);
  view->Update(16, model);
  Engine().Update(16, false, true);
  fenno::CSpriteRecord* record =
      fenno::FindSprite(Part(shown).PeekContent(1)->GetSpriteNumber(), View().current);
  ASSERT_NE(record, nullptr);

  // What the state-1 sprite shows after each: its x and show.
  const struct {
    const char* name;
    std::function<void()> set;
    int32_t x;
    bool show;
  } kSettings[] = {
      {"a position", [&] { Part(shown).SetPos(4, 5); }, 4, true},
      // As an input layer sets it when the cursor comes over the part.
      {"an input state", [&] { Part(shown).SetInputState(2); }, 4, false},
      {"a content handed out", [&] { Part(probed).GetContent(3); }, 4, false},
      {"a probed part's position", [&] { Part(probed).SetPos(1, 1); }, 4, false},
  };
  for (const auto& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    ProbeContent::calls = 0;
    for (int i = 0; i < 3; ++i) view->Update(16, model);
    EXPECT_EQ(ProbeContent::calls, 0) << "nothing was set";
    setting.set();
    view->Update(16, model);
    EXPECT_GT(ProbeContent::calls, 0);
    EXPECT_EQ(record->x, setting.x);
    EXPECT_EQ(record->show, setting.show);
    Engine().Update(16, false, true);
  }
  EXPECT_EQ(view->rebuilds.size(), 1u);
  view->Release();
  model->Release();
}

}  // namespace
}  // namespace gui_view_base_test
}  // namespace guiengine
