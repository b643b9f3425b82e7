/*
 * Turns the polled cursor, keys and wheel into listener events. The stack advances the timers of
 * its layers and then updates the top one, which collects its shown parts, sorts them into drawing
 * order, settles press, release and drag, walks the parts from the topmost down for hovering, and
 * last sends keys and wheel to the focused part. Focus, press and drop target are kept as part
 * numbers and looked up again at use, because a listener may remove a part in the middle of a
 * walk. Elements removed then are parked in released_ until the outermost walk ends.
 */
#include "parts/gui_controller_stack.h"

#include <algorithm>
#include <new>

#include "common/main_system.h"
#include "common/window_interfaces.h"
#include "parts/base/parts_host.h"
#include "parts/parts.h"
#include "parts/parts_list.h"

namespace partsengine {

// The position in this table is also the index into an element's keyDown_, so the table and
// kWatchedKeyCount must change together. A shorter list would still compile and fill the rest with
// key 0. KeyUpdate goes through it in order, so button events come before those of other keys in
// the same update.
const int32_t kWatchedKeys[kWatchedKeyCount] = {
    1,   2,   4,   8,   9,   13,  16,  17,  27,  32,  33,  34,  35,  36,  37,  38,  39,  40,  45,
    46,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  65,  66,  67,  68,  69,  70,  71,  72,
    73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  96,
    97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 109, 110, 111, 112, 113, 114, 115, 116,
    117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135};

// The sources are stored once both the device and the key state are there, so a missing key state
// leaves the device null too. A missing wheel does not stop the rest from working.
MainSystemInput::MainSystemInput() {
  IMainSystem* main = FindMainSystem();
  if (main == nullptr) return;
  auto* device = static_cast<IInputDevice*>(main->QueryInterface(&common::kInputDeviceGuid));
  if (device == nullptr) return;
  auto* keys = static_cast<IKeyState*>(main->QueryInterface(&common::kKeyStateGuid));
  if (keys == nullptr) return;
  sources_.device = device;
  sources_.keys = keys;
  sources_.wheel = static_cast<IMouseWheel*>(main->QueryInterface(&common::kMouseWheelGuid));
}

// The Update overloads without sources pass on a temporary of this type, which lives to the end of
// the full expression, so the key state is released after the whole update has run.
MainSystemInput::~MainSystemInput() {
  if (sources_.keys != nullptr) sources_.keys->Release();
}

// The owner is the first listener, so on a click it has set clickedPart_ before the later
// listeners run, and these can already read ClickedPart().
GUIControllerElement::GUIControllerElement(CGUIController& owner, int32_t number)
    : number_(number), listeners_{&owner} {}

// Listeners are called in the order they were added. The pointer is not owned, so a listener must
// outlive the element.
void GUIControllerElement::AddListener(IEvent* listener) {
  if (listener == nullptr) return;
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return;
  listeners_.push_back(listener);
}

// One collected element of an update, with its drawing-order keys.
struct CGUIController::Entry {
  Element* element;
  int32_t z;
  int32_t y;
  int32_t x;
  // Compares the element pointer and its three keys. lastCollected_ can still name elements freed
  // since; those pointers are compared but not followed, and lastSorted_ is used after the whole
  // sequence has matched the live one.
  bool operator==(const Entry&) const = default;
};

namespace {

// Listeners may release parts (and so elements) while an update or a focus change
// walks them; released elements are then kept until the walk ends.
class WalkGuard {
 public:
  // A depth and not a flag, because a listener called by Update may itself call
  // SetFocusPartsNumber; the inner walk must not end the protection of the outer one.
  explicit WalkGuard(int32_t& depth) : depth_(depth) { ++depth_; }
  ~WalkGuard() { --depth_; }
  WalkGuard(const WalkGuard&) = delete;
  WalkGuard& operator=(const WalkGuard&) = delete;

 private:
  int32_t& depth_;
};

bool IsButton(int32_t key) {
  return key == 1 || key == 2 || key == 4;
}

}  // namespace

CGUIController::CGUIController(CPartsList* list, PartsSoundPool* pool) : list_(list), pool_(pool) {}

// Defined here because the vectors of Entry need the complete type, which the header merely
// declares.
CGUIController::~CGUIController() = default;

void CGUIController::Rebind(CPartsList* list, PartsSoundPool* pool) {
  list_ = list;
  pool_ = pool;
  // The cached pointers belong to the old list. Its generation could equal that of the new one by
  // chance, so the stamp alone would not expose them.
  for (auto& entry : elements_) entry.second->part_ = nullptr;
}

CParts* CGUIController::FindPart(int32_t number) const {
  if (list_ == nullptr || number < 1 || !list_->IsExistParts(number)) return nullptr;
  return list_->GetParts(number);
}

// AddElement refuses numbers below 1, so 0, which stands for no part in focusPart_, pressedPart_
// and dropTarget_, finds nothing.
GUIControllerElement* CGUIController::FindElement(int32_t number) {
  const auto found = elements_.find(number);
  return found != elements_.end() ? found->second.get() : nullptr;
}

void CGUIController::AddElement(int32_t number) {
  if (number < 1 || elements_.contains(number)) return;
  elements_.emplace(number, std::make_unique<Element>(*this, number));
  // The order is just marked here, not rebuilt: Update may be walking ordered_ at this moment, and
  // it reads this flag to notice that an element has joined.
  orderStale_ = true;
}

// During a walk the element moves to released_, so pointers held further up the call stack stay
// valid, while removed_ stops its events and part lookups. The number is free at once. focusPart_
// and its like keep it, so an element added again under that number takes over the role.
void CGUIController::RemoveElement(int32_t number) {
  const auto found = elements_.find(number);
  if (found == elements_.end()) return;
  if (updating_ > 0) {
    found->second->removed_ = true;
    released_.push_back(std::move(found->second));
  }
  elements_.erase(found);
  orderStale_ = true;
}

// Goes through RemoveElement one by one, so that clearing from inside a listener parks the
// elements instead of freeing them under the running walk.
void CGUIController::ClearElements() {
  while (!elements_.empty()) RemoveElement(elements_.begin()->first);
}

std::set<int32_t> CGUIController::ElementNumbers() const {
  std::set<int32_t> numbers;
  for (const auto& entry : elements_) numbers.insert(entry.first);
  return numbers;
}

void CGUIController::AddEventListener(int32_t number, IEvent* listener) {
  if (Element* element = FindElement(number)) element->AddListener(listener);
}

// Switching off clears the same fields as switching on. leftDown_ is left alone, so a button that
// was down at the last update and still is does not count as a new press.
void CGUIController::SetActive(bool active) {
  active_ = active;
  focusPart_ = 0;
  pressedPart_ = 0;
  dropTarget_ = 0;
  clickedPart_ = 0;
  lastX_ = 0;
  lastY_ = 0;
}

void CGUIController::SetClickMissSoundNumber(int32_t number) {
  clickMissSound_ = number;
  if (clickMissHandle_ == nullptr && pool_ != nullptr) clickMissHandle_ = pool_->NewHandle();
  // Without a free slot the number is only kept (and saved).
  if (clickMissHandle_ != nullptr) clickMissHandle_->pool.Prepare(*clickMissHandle_, number);
}

void CGUIController::AdvanceTimers(int32_t ms) {
  for (Element* element : Ordered()) element->AdvanceTimer(ms);
}

// The returned reference is to the member itself. Adding or removing elements leaves the vector as
// it is until the next call, so Update can go on indexing it while it collects.
const std::vector<GUIControllerElement*>& CGUIController::Ordered() {
  if (orderStale_) {
    ordered_.clear();
    ordered_.reserve(elements_.size());
    for (auto& entry : elements_) ordered_.push_back(entry.second.get());
    orderStale_ = false;
  }
  return ordered_;
}

template <typename Call>
void CGUIController::Raise(Element& element, Call call) {
  // By index: a listener may register another one for the same part.
  for (size_t i = 0; i < element.listeners_.size() && !element.removed_; ++i) {
    call(*element.listeners_[i]);
  }
}

void CGUIController::SetFocusPartsNumber(int32_t number) {
  if (number == focusPart_) return;
  WalkGuard guard(updating_);
  const int32_t old = focusPart_;
  if (Element* element = FindElement(old)) {
    Raise(*element, [&](IEvent& e) { e.OnFocusOut(old); });
  }
  // Changed between the two events: OnFocusOut listeners still read the old number from
  // FocusPart(), OnFocusIn listeners the new one. A number without an element is stored too and
  // raises nothing.
  focusPart_ = number;
  if (Element* element = FindElement(number)) {
    Raise(*element, [&](IEvent& e) { e.OnFocusIn(number); });
  }
  // Called from a listener inside Update the depth is 2 here, so nothing is freed and the outer
  // update does it at its end.
  if (updating_ == 1) released_.clear();
}

// The states used here are 1 for at rest, 2 for under the cursor and 3 for pressed. The part is
// looked up at each call because a listener may have released it just before.
void CGUIController::ShowState(Element& element, int32_t state) {
  if (CParts* part = PartOf(element)) part->SetInputState(state);
}

CParts* CGUIController::PartOf(Element& element) {
  if (element.removed_ || list_ == nullptr) return nullptr;
  // A part released by a listener is looked up again, never made.
  const uint64_t generation = list_->Generation();
  // A null result is not trusted from the cache, so a part that appears later is found even though
  // the generation has not moved.
  if (element.part_ != nullptr && element.partGeneration_ == generation) return element.part_;
  element.part_ = FindPart(element.number_);
  element.partGeneration_ = generation;
  return element.part_;
}

// The hit test uses the shape of state 1 whatever is being shown, so a hover or pressed picture of
// another size cannot make the part flicker between hit and missed.
bool CGUIController::Contains(Element& element) {
  CParts* part = PartOf(element);
  return part != nullptr && part->GetShow() && part->IsPointIn(cursorX_, cursorY_, 1);
}

void CGUIController::CursorOver(Element& element) {
  const int32_t number = element.number_;
  if (cursorValid_) {
    if (!element.over_) {
      Raise(element, [&](IEvent& e) { e.OnCursorIn(number, cursorX_, cursorY_); });
      // Reset before OnCursorStay, so the first stay reports 0. With updates 16 ms apart the
      // following ones report 16, 32 and so on, as AdvanceTimer adds the time.
      element.msOver_ = 0;
    }
    ShowState(element, element.pressed_ ? 3 : 2);
    const int32_t ms = element.msOver_;
    Raise(element, [&](IEvent& e) { e.OnCursorStay(number, cursorX_, cursorY_, ms); });
    // A drag can bring the same element here twice in one update. over_ and the stored position
    // then suppress a second OnCursorIn and OnCursorMove, but OnCursorStay is raised both times.
    if (cursorX_ != element.lastX_ || cursorY_ != element.lastY_) {
      Raise(element, [&](IEvent& e) { e.OnCursorMove(number, cursorX_, cursorY_); });
    }
    element.lastX_ = cursorX_;
    element.lastY_ = cursorY_;
  }
  element.over_ = true;
}

// Runs for the missed parts at each tracking update, so over_ limits OnCursorOut to the first one.
// pressed_ is kept: a part left with the button held shows state 1, and state 3 again when the
// cursor returns.
void CGUIController::CursorLeave(Element& element) {
  const int32_t number = element.number_;
  if (element.over_) {
    const int32_t x = cursorValid_ ? cursorX_ : 0, y = cursorValid_ ? cursorY_ : 0;
    Raise(element, [&](IEvent& e) { e.OnCursorOut(number, x, y); });
  }
  ShowState(element, 1);
  element.over_ = false;
}

void CGUIController::DragMove(Element& element) {
  const CParts* part = PartOf(element);
  if (part == nullptr || !part->GetDrag()) return;
  const int32_t number = element.number_;
  // The first movement raises OnDragBegin and OnDrag together. A press without movement does not
  // get here, and DragEnd then finds dragging_ false and stays silent.
  if (!element.dragging_) Raise(element, [&](IEvent& e) { e.OnDragBegin(number); });
  Raise(element, [&](IEvent& e) { e.OnDrag(number, cursorX_, cursorY_); });
  element.dragging_ = true;
}

void CGUIController::DragEnd(Element& element) {
  const CParts* part = PartOf(element);
  if (!element.dragging_ || part == nullptr || !part->GetDrag()) return;
  const int32_t number = element.number_;
  Raise(element, [&](IEvent& e) { e.OnDragEnd(number); });
  element.dragging_ = false;
}

void CGUIController::DragEnter(Element& element, int32_t dragged) {
  const int32_t number = element.number_;
  if (!element.dragOver_) Raise(element, [&](IEvent& e) { e.OnDragEnter(number, dragged); });
  element.dragOver_ = true;
}

void CGUIController::Drop(Element& element, int32_t dragged) {
  const int32_t number = element.number_;
  // The flag stays: a later drag over the same target drops without a new enter.
  if (element.dragOver_) Raise(element, [&](IEvent& e) { e.OnDrop(number, dragged); });
}

void CGUIController::DragLeave(Element& element, int32_t dragged) {
  const int32_t number = element.number_;
  if (element.dragOver_) Raise(element, [&](IEvent& e) { e.OnDragLeave(number, dragged); });
  element.dragOver_ = false;
}

void CGUIController::WheelUpdate(Element& element, const InputSources& input) {
  if (!input.Bound() || input.wheel == nullptr) return;
  const int32_t forward = input.wheel->GetForwardCount();
  const int32_t backward = input.wheel->GetBackwardCount();
  if (forward == 0 && backward == 0) return;
  const int32_t number = element.number_;
  Raise(element, [&](IEvent& e) { e.OnWheel(number, forward, backward); });
}

// The left button presses a part just when the cursor is over it and it is clickable. OnKeyRepeat
// follows OnKeyDown at once, so a listener may act on repeats alone and still get the first
// stroke.
void CGUIController::KeyDown(Element& element, int32_t key) {
  const int32_t number = element.number_;
  const CParts* part = PartOf(element);
  if (key == 1 && element.over_ && part != nullptr && part->GetClickable()) {
    ShowState(element, 3);
    element.pressed_ = true;
  }
  Raise(element, [&](IEvent& e) { e.OnKeyDown(number, key); });
  if (key != 1 || element.over_) Raise(element, [&](IEvent& e) { e.OnKeyRepeat(number, key); });
  // The element has one repeat timer for all its keys, so a second key going down restarts the
  // long delay for the first one as well.
  element.repeatThreshold_ = Element::kFirstRepeatDelay;
  element.repeatTimer_ = 0;
}

void CGUIController::KeyUp(Element& element, int32_t key) {
  const int32_t number = element.number_;
  const CParts* part = PartOf(element);
  if (key == 1 && part != nullptr && part->GetClickable()) {
    // Cleared before OnClick, so listeners see the part as no longer pressed. over_ was settled
    // earlier in the same update, so a click is judged by the cursor position at release.
    element.pressed_ = false;
    if (element.over_ && cursorValid_) {
      Raise(element, [&](IEvent& e) { e.OnClick(number, cursorX_, cursorY_); });
      ShowState(element, 2);
    } else if (!element.over_) {
      ShowState(element, 1);
    }
  }
  Raise(element, [&](IEvent& e) { e.OnKeyUp(number, key); });
}

void CGUIController::KeyUpdate(Element& element, const InputSources& input) {
  bool fired = false;
  // The test is strict and made once, so all held keys repeat together. With 16 ms updates the
  // first repeat after the key goes down comes at 512 ms, as 496 is not above 500, and the next
  // ones 96 ms apart, as 80 is not above 80.
  if (element.repeatThreshold_ < element.repeatTimer_) {
    fired = true;
    element.repeatTimer_ = 0;
    element.repeatThreshold_ = Element::kRepeatInterval;
  }
  const int32_t number = element.number_;
  bool anyDown = false;
  for (int32_t i = 0; i < kWatchedKeyCount; ++i) {
    const int32_t key = kWatchedKeys[i];
    // Without a valid cursor a mouse button counts as up, so losing the cursor while holding it
    // raises OnKeyUp. Other keys are not affected.
    const bool down =
        input.Bound() && input.keys->IsKeyDown(key) && (!IsButton(key) || cursorValid_);
    const bool was = element.keyDown_[i] != 0;
    if (!was && down) {
      KeyDown(element, key);
    } else if (was && down) {
      Raise(element, [&](IEvent& e) { e.OnKeyHold(number, key); });
      if (fired && (key != 1 || element.over_)) {
        Raise(element, [&](IEvent& e) { e.OnKeyRepeat(number, key); });
      }
    } else if (was) {
      KeyUp(element, key);
    }
    element.keyDown_[i] = down ? 1 : 0;
    anyDown = anyDown || down;
  }
  if (!anyDown) {
    element.repeatTimer_ = 0;
    element.repeatThreshold_ = Element::kFirstRepeatDelay;
  }
}

// Gives a part that lost the focus the key-up events it would otherwise miss. If keyDown_ stayed
// set, a key held when the focus came back would be reported as held without a new OnKeyDown.
void CGUIController::ReleaseAllKeys(Element& element) {
  for (int32_t i = 0; i < kWatchedKeyCount; ++i) {
    if (element.keyDown_[i] == 0) continue;
    KeyUp(element, kWatchedKeys[i]);
    element.keyDown_[i] = 0;
  }
}

void CGUIController::Update(const InputSources& input) {
  if (!active_) return;
  WalkGuard guard(updating_);

  std::vector<Entry> entries;
  entries.reserve(elements_.size());
  // Takes the keys once per update, so later moves by listeners do not disturb the order of this
  // walk. GetAbsolute looks up ancestors and may thereby add elements to this layer.
  const auto collect = [&](Element* element) {
    CParts* part = PartOf(*element);
    if (part == nullptr || !part->GetShow()) return;
    const AbsoluteValues a = part->GetAbsolute();
    entries.push_back({element, a.z, a.y, a.x});
  };
  const std::vector<Element*>& order = Ordered();
  for (size_t i = 0; i < order.size(); ++i) {
    collect(order[i]);
    if (!orderStale_) continue;
    // A lost parent made again by the walk joined the layer: on in the map, which
    // takes in what joined past this number.
    for (auto it = elements_.upper_bound(order[i]->number_); it != elements_.end(); ++it) {
      collect(it->second.get());
    }
    break;
  }
  // Cleared on each active update before OnClick can set it, so the number stands for a click of
  // the latest update alone.
  clickedPart_ = 0;

  int32_t x = 0, y = 0;
  cursorValid_ = input.Bound() && input.device->GetCursorPos(&x, &y);
  cursorX_ = cursorValid_ ? x : lastX_;
  cursorY_ = cursorValid_ ? y : lastY_;
  const int32_t dx = cursorX_ - lastX_, dy = cursorY_ - lastY_;

  const bool left = input.Bound() && input.keys->IsKeyDown(1) && cursorValid_;
  const bool press = left && !leftDown_;
  leftDown_ = left;
  const int32_t oldFocus = focusPart_, oldPressed = pressedPart_;
  // Needs a valid cursor in this update and the previous one. The first update after a gap
  // therefore does no hit walk, and lastX_ and lastY_ stay where they were.
  const bool tracking = cursorValid_ && positionValid_;

  if (tracking) {
    // The sort is a function of the collected sequence alone, so the same sequence
    // takes the order it was given last time.
    if (entries == lastCollected_) {
      entries = lastSorted_;
    } else {
      lastCollected_ = entries;
      // Later means drawn on top. A part with z 1 and y 10 sorts after one with z 0 and y 300;
      // with equal z the larger y wins, then the larger x. Walks start at the end to meet the
      // topmost first.
      std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.z != b.z) return a.z < b.z;
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
      });
      lastSorted_ = entries;
    }
    const auto topDown = [&entries](auto visit) {
      for (size_t i = entries.size(); i-- > 0;) visit(entries[i]);
    };

    if (press) {
      pressedPart_ = 0;
      focusPart_ = 0;
      for (size_t i = entries.size(); i-- > 0;) {
        Entry& entry = entries[i];
        const CParts* part = PartOf(*entry.element);
        // A part is skipped if it is not clickable and also lets the cursor pass. One that is not
        // clickable but blocks the cursor takes the press and the focus. If nothing is hit, both
        // numbers stay 0 and the old focus is lost.
        if (part == nullptr || !(part->GetClickable() || !part->GetPassCursor())) continue;
        if (!Contains(*entry.element)) continue;
        pressedPart_ = focusPart_ = entry.element->number_;
        break;
      }
      // Unlike in SetFocusPartsNumber, focusPart_ already holds the new number when OnFocusOut
      // runs.
      if (focusPart_ != oldFocus) {
        if (Element* element = oldFocus > 0 ? FindElement(oldFocus) : nullptr) {
          Raise(*element, [&](IEvent& e) { e.OnFocusOut(oldFocus); });
        }
        const int32_t focus = focusPart_;
        if (Element* element = focus > 0 ? FindElement(focus) : nullptr) {
          Raise(*element, [&](IEvent& e) { e.OnFocusIn(focus); });
        }
      }
    } else if (!left) {
      if (pressedPart_ != 0) {
        // The source gets OnDragEnd before the target gets OnDrop. pressedPart_ must keep its
        // number until both are done, since Drop passes it on.
        if (Element* element = FindElement(pressedPart_)) DragEnd(*element);
      } else {
        clickedPart_ = 0;
      }
      if (dropTarget_ != 0) {
        if (Element* element = FindElement(dropTarget_)) Drop(*element, pressedPart_);
      }
      pressedPart_ = 0;
      dropTarget_ = 0;
    }

    const int32_t dragged = pressedPart_;
    Element* draggedElement = dragged > 0 ? FindElement(dragged) : nullptr;
    CParts* draggedPart = draggedElement != nullptr ? PartOf(*draggedElement) : nullptr;
    if (draggedPart != nullptr && dragged == focusPart_ && draggedPart->GetDrag() &&
        (dx != 0 || dy != 0)) {
      // Moves by the cursor's step, so the grabbed point stays under the cursor: a part at 100, 50
      // goes to 105, 48 when the cursor moves by 5, -2. Moving the focus elsewhere ends this, as
      // the part must hold both press and focus.
      draggedPart->SetPos(draggedPart->GetX() + dx, draggedPart->GetY() + dy);
      DragMove(*draggedElement);
      dropTarget_ = 0;
      bool looking = true;
      topDown([&](Entry& entry) {
        Element& element = *entry.element;
        if (element.number_ == dragged) return;
        if (looking && Contains(*entry.element)) {
          CursorOver(element);
          DragEnter(element, dragged);
          dropTarget_ = element.number_;
          const CParts* part = PartOf(*entry.element);
          // Parts that let the cursor pass do not end the search, so several can get OnDragEnter.
          // dropTarget_ is overwritten by each hit and ends as the lowest one reached.
          looking = part != nullptr && part->GetPassCursor();
        } else {
          CursorLeave(element);
          DragLeave(element, dragged);
        }
      });
    }

    bool found = false;
    topDown([&](Entry& entry) {
      Element& element = *entry.element;
      if (!found && Contains(*entry.element)) {
        CursorOver(element);
        const CParts* part = PartOf(*entry.element);
        // A part released by its own listener counts as blocking, so those below it are treated as
        // missed in this update.
        found = part == nullptr || !part->GetPassCursor();
      } else {
        // Uses the number from the start of the update, because on release pressedPart_ is already
        // 0 and the missed targets must still learn what left them.
        if (oldPressed != 0) DragLeave(element, oldPressed);
        CursorLeave(element);
      }
    });
  } else if (oldPressed > 0 && oldPressed == oldFocus) {
    if (Element* element = FindElement(oldPressed)) CursorLeave(*element);
  }

  // Comes after the hover walk so that over_ is current for clicks. The wheel goes to the focused
  // part too, not to the one under the cursor.
  if (Element* element = focusPart_ > 0 ? FindElement(focusPart_) : nullptr) {
    KeyUpdate(*element, input);
    WheelUpdate(*element, input);
  }
  if (oldFocus > 0 && oldFocus != focusPart_) {
    if (Element* element = FindElement(oldFocus)) ReleaseAllKeys(*element);
  }
  if (tracking) {
    lastX_ = cursorX_;
    lastY_ = cursorY_;
  }
  positionValid_ = cursorValid_;
  if (updating_ == 1) released_.clear();
}

void CGUIController::OnCursorIn(int32_t number, int32_t, int32_t) {
  if (CParts* part = FindPart(number)) part->PlayOnCursorSound();
}

void CGUIController::OnClick(int32_t number, int32_t, int32_t) {
  clickedPart_ = number;
  if (CParts* part = FindPart(number)) part->PlayClickSound();
}

void CGUIController::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(static_cast<int32_t>(elements_.size()));
  for (const auto& entry : elements_) maker.WriteInt32(entry.first);
  maker.WriteInt32(clickMissSound_);
  maker.WriteBool(active_);
}

// Reads in the order Save writes: count, numbers, sound, active flag. Listeners are not stored, so
// the elements start with the controller alone and others must be added again. Short data returns
// false and keeps the elements read so far.
bool CGUIController::Load(common::FileImageCursor& cursor) {
  ClearElements();
  int32_t count = 0;
  if (!cursor.ReadInt32(count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t number = 0;
    if (!cursor.ReadInt32(number)) return false;
    AddElement(number);
  }
  int32_t sound = 0;
  if (!cursor.ReadInt32(sound)) return false;
  SetClickMissSoundNumber(sound);
  uint8_t active = 0;
  if (!cursor.ReadByte(active)) return false;
  active_ = active == 1;
  focusPart_ = 0;
  return true;
}

void GUIControllerStack::SetPointers(const int32_t* spriteNumberBase, CPartsList* list,
                                     PartsSoundPool* pool) {
  spriteNumberBase_ = spriteNumberBase;
  list_ = list;
  pool_ = pool;
  for (CGUIController* controller : controllers_) controller->Rebind(list, pool);
}

// A new layer starts inactive, and its updates return at once until BeginInput or a load turns it
// on.
bool GUIControllerStack::PushController() {
  if (Count() >= kLimit) return false;
  auto* controller = new (std::nothrow) CGUIController(list_, pool_);
  if (controller == nullptr) return false;
  controllers_.push_back(controller);
  return true;
}

void GUIControllerStack::PopController() {
  if (!controllers_.empty()) {
    delete controllers_.back();
    controllers_.pop_back();
  }
  if (controllers_.empty()) PushController();
}

void GUIControllerStack::DestroyAll() {
  std::vector<CGUIController*> controllers;
  // The stack is emptied before the first delete, so it already reads as empty while the layers
  // are being destroyed.
  controllers.swap(controllers_);
  for (CGUIController* controller : controllers) delete controller;
}

CGUIController* GUIControllerStack::EnsureTop() {
  if (controllers_.empty()) PushController();
  return Top();
}

void GUIControllerStack::RegisterPart(int32_t number) {
  // Removing first also drops the old element's listeners and key state, so registering a number
  // again starts it afresh.
  UnregisterPart(number);
  CGUIController* top = EnsureTop();
  if (top != nullptr) top->AddElement(number);
}

void GUIControllerStack::UnregisterPart(int32_t number) {
  if (number < 1) return;
  for (CGUIController* controller : controllers_) controller->RemoveElement(number);
}

void GUIControllerStack::AddEventListener(int32_t number, IEvent* listener) {
  for (CGUIController* controller : controllers_) controller->AddEventListener(number, listener);
}

void GUIControllerStack::BeginInput() {
  for (CGUIController* controller : controllers_) {
    // A layer already active is left alone, since SetActive would wipe its focus and a press in
    // progress.
    if (!controller->Active()) controller->SetActive(true);
  }
}

void GUIControllerStack::EndInput() {
  for (CGUIController* controller : controllers_) controller->SetActive(false);
}

void GUIControllerStack::SetClickMissSoundNumber(int32_t number) {
  for (CGUIController* controller : controllers_) controller->SetClickMissSoundNumber(number);
}

void GUIControllerStack::Update(int32_t elapsedMs, const InputSources& input) {
  // Timers advance before input is read, so hover times and key repeats include the time just
  // passed. Covered layers count on as well.
  for (CGUIController* controller : controllers_) controller->AdvanceTimers(elapsedMs);
  if (CGUIController* top = EnsureTop()) top->Update(input);
}

void GUIControllerStack::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(Count());
  for (const CGUIController* controller : controllers_) controller->Save(maker);
}

// Layers were saved from the bottom up, so the last one read is the top again. The old stack is
// destroyed before anything is read, and a bad count leaves it empty.
bool GUIControllerStack::Load(common::FileImageCursor& cursor) {
  DestroyAll();
  int32_t count = 0;
  if (!cursor.ReadInt32(count) || count <= 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!PushController() || !Top()->Load(cursor)) return false;
  }
  return true;
}

}  // namespace partsengine
