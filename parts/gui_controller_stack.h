// The input layers: each layer knows the parts made while it was on top, reads the
// mouse and keyboard once per frame and turns what lies under the cursor into
// events for the listeners of those parts. Only the top layer of the stack is
// updated, so a pushed layer makes everything below it inert. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "common/file_image.h"
#include "parts/base/sound_pool.h"

class IInputDevice;
class IKeyState;
class IMouseWheel;

namespace partsengine {

class CParts;
class CPartsList;

// ORDER: the slot order is the interface contract.
class IEvent {
 public:
  virtual void OnCursorIn(int32_t number, int32_t x, int32_t y) = 0;
  virtual void OnCursorMove(int32_t number, int32_t x, int32_t y) = 0;
  virtual void OnCursorOut(int32_t number, int32_t x, int32_t y) = 0;
  virtual void OnWheel(int32_t number, int32_t forward, int32_t backward) = 0;
  virtual void OnClick(int32_t number, int32_t x, int32_t y) = 0;
  virtual void OnCursorStay(int32_t number, int32_t x, int32_t y, int32_t msOver) = 0;
  virtual void OnDragBegin(int32_t number) = 0;
  virtual void OnDrag(int32_t number, int32_t x, int32_t y) = 0;
  virtual void OnDragEnd(int32_t number) = 0;
  virtual void OnDragEnter(int32_t target, int32_t dragged) = 0;
  virtual void OnDrop(int32_t target, int32_t dragged) = 0;
  virtual void OnDragLeave(int32_t target, int32_t dragged) = 0;
  virtual void OnKeyDown(int32_t number, int32_t key) = 0;
  virtual void OnKeyHold(int32_t number, int32_t key) = 0;
  virtual void OnKeyRepeat(int32_t number, int32_t key) = 0;
  virtual void OnKeyUp(int32_t number, int32_t key) = 0;
  virtual void OnFocusIn(int32_t number) = 0;
  virtual void OnFocusOut(int32_t number) = 0;
  virtual void OnReserved(int32_t number, int32_t value) = 0;

 protected:
  ~IEvent() = default;
};

// The input faces one update reads (borrowed); input counts as bound only with both
// the device and the key state.
struct InputSources {
  IInputDevice* device = nullptr;
  IKeyState* keys = nullptr;
  IMouseWheel* wheel = nullptr;  // may be null while the others are there

  bool Bound() const { return device != nullptr && keys != nullptr; }
};

// The main system's input faces, asked for anew at each update (the key state is
// counted and released again here); all null without a main system.
class MainSystemInput {
 public:
  MainSystemInput();
  ~MainSystemInput();
  MainSystemInput(const MainSystemInput&) = delete;
  MainSystemInput& operator=(const MainSystemInput&) = delete;
  const InputSources& Sources() const { return sources_; }

 private:
  InputSources sources_;
};

// The keys every element watches: buttons, editing keys, digits, letters, keypad
// and function keys, by virtual-key code.
inline constexpr int32_t kWatchedKeyCount = 95;
extern const int32_t kWatchedKeys[kWatchedKeyCount];

class CGUIController;

// One part of one layer.
class GUIControllerElement {
 public:
  static constexpr int32_t kRepeatInterval = 80;
  static constexpr int32_t kFirstRepeatDelay = 500;

  GUIControllerElement(CGUIController& owner, int32_t number);

  int32_t Number() const { return number_; }
  const std::vector<IEvent*>& Listeners() const { return listeners_; }
  // Null and listed listeners are ignored.
  void AddListener(IEvent* listener);
  void AdvanceTimer(int32_t ms) {
    msOver_ += ms;
    repeatTimer_ += ms;
  }
  bool CursorOver() const { return over_; }
  bool DragOver() const { return dragOver_; }
  bool Pressed() const { return pressed_; }

 private:
  friend class CGUIController;

  int32_t number_;
  std::vector<IEvent*> listeners_;  // not owned; the controller first
  uint8_t keyDown_[kWatchedKeyCount] = {};
  bool pressed_ = false;
  bool over_ = false;
  int32_t msOver_ = 0;
  int32_t lastX_ = 0;
  int32_t lastY_ = 0;
  bool dragging_ = false;
  bool dragOver_ = false;
  int32_t repeatTimer_ = 0;
  int32_t repeatThreshold_ = kFirstRepeatDelay;
  bool removed_ = false;  // released during an update; gets no more events
  // The part as last found, good while the list has released nothing since.
  CParts* part_ = nullptr;
  uint64_t partGeneration_ = 0;
};

class CGUIController final : public IEvent {
 public:
  // The list and pool are borrowed; either may be null (nothing is found or prepared).
  CGUIController(CPartsList* list, PartsSoundPool* pool);
  ~CGUIController();
  CGUIController(const CGUIController&) = delete;
  CGUIController& operator=(const CGUIController&) = delete;

  void Rebind(CPartsList* list, PartsSoundPool* pool);

  void AdvanceTimers(int32_t ms);
  // Reads the main system's input.
  void Update() { Update(MainSystemInput().Sources()); }
  void Update(const InputSources& input);
  void SetFocusPartsNumber(int32_t number);

  bool HasElement(int32_t number) const { return elements_.contains(number); }
  GUIControllerElement* FindElement(int32_t number);
  // No element for a number below 1 or one already there.
  void AddElement(int32_t number);
  void RemoveElement(int32_t number);
  void ClearElements();
  std::set<int32_t> ElementNumbers() const;
  void AddEventListener(int32_t number, IEvent* listener);

  // Activation clears the focus, pressed, drop-target and clicked parts and the cursor.
  void SetActive(bool active);
  bool Active() const { return active_; }
  int32_t ClickedPart() const { return clickedPart_; }
  int32_t FocusPart() const { return focusPart_; }
  int32_t PressedPart() const { return pressedPart_; }
  int32_t DropTargetPart() const { return dropTarget_; }
  // Stores the number and prepares it in the controller's own pool slot (taken on
  // first use; none when the pool is full).
  void SetClickMissSoundNumber(int32_t number);
  int32_t ClickMissSoundNumber() const { return clickMissSound_; }
  bool HasClickMissSlot() const { return clickMissHandle_ != nullptr; }

  void Save(fileimage::CFileImageMaker& maker) const;
  bool Load(common::FileImageCursor& cursor);

  // The controller's own listening: cursor sound, click sound and the clicked part.
  void OnCursorIn(int32_t number, int32_t x, int32_t y) override;
  void OnCursorMove(int32_t, int32_t, int32_t) override {}
  void OnCursorOut(int32_t, int32_t, int32_t) override {}
  void OnWheel(int32_t, int32_t, int32_t) override {}
  void OnClick(int32_t number, int32_t x, int32_t y) override;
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

 private:
  using Element = GUIControllerElement;
  struct Entry;

  // Never makes a part: a number the list lacks answers null.
  CParts* FindPart(int32_t number) const;
  template <typename Call>
  void Raise(Element& element, Call call);
  void CursorOver(Element& element);
  void CursorLeave(Element& element);
  void DragMove(Element& element);
  void DragEnd(Element& element);
  void DragEnter(Element& element, int32_t dragged);
  void Drop(Element& element, int32_t dragged);
  void DragLeave(Element& element, int32_t dragged);
  void WheelUpdate(Element& element, const InputSources& input);
  void KeyUpdate(Element& element, const InputSources& input);
  void KeyDown(Element& element, int32_t key);
  void KeyUp(Element& element, int32_t key);
  void ReleaseAllKeys(Element& element);
  void ShowState(Element& element, int32_t state);
  bool Contains(Element& element);
  const std::vector<Element*>& Ordered();
  CParts* PartOf(Element& element);

  CPartsList* list_;
  PartsSoundPool* pool_;
  PartsSoundHandlePtr clickMissHandle_;
  int32_t clickMissSound_ = 0;
  std::map<int32_t, std::unique_ptr<Element>> elements_;
  // Elements released while an update walks them, freed when it ends.
  std::vector<std::unique_ptr<Element>> released_;
  // The elements in number order, as the map walks them, without its pointer chase.
  std::vector<Element*> ordered_;
  bool orderStale_ = true;
  // The last update's collected elements and their drawing order.
  std::vector<Entry> lastCollected_;
  std::vector<Entry> lastSorted_;
  int32_t updating_ = 0;
  int32_t clickedPart_ = 0;
  int32_t lastX_ = 0;
  int32_t lastY_ = 0;
  bool leftDown_ = false;
  bool positionValid_ = false;
  int32_t focusPart_ = 0;
  int32_t pressedPart_ = 0;
  int32_t dropTarget_ = 0;
  bool active_ = false;
  // The cursor of the running update.
  int32_t cursorX_ = 0;
  int32_t cursorY_ = 0;
  bool cursorValid_ = false;
};

class GUIControllerStack {
 public:
  static constexpr int32_t kLimit = 10000;

  ~GUIControllerStack() { DestroyAll(); }

  // Borrowed; null clears. Controllers already on the stack follow the new list and
  // pool, so none keeps a list that is gone.
  void SetPointers(const int32_t* spriteNumberBase, CPartsList* list, PartsSoundPool* pool);
  const int32_t* SpriteNumberBase() const { return spriteNumberBase_; }
  CPartsList* PartsList() const { return list_; }
  PartsSoundPool* SoundPool() const { return pool_; }
  // False at the limit.
  bool PushController();
  // Destroys the top layer; an emptied stack gets a fresh one at once.
  void PopController();
  void DestroyAll();
  int32_t Count() const { return static_cast<int32_t>(controllers_.size()); }
  CGUIController* Top() const { return controllers_.empty() ? nullptr : controllers_.back(); }
  // The top layer, pushed first when the stack is empty (null only at the limit).
  CGUIController* EnsureTop();
  CGUIController* At(int32_t index) const { return controllers_[static_cast<size_t>(index)]; }

  // The number leaves every layer, then joins the top one (pushed when there is none).
  void RegisterPart(int32_t number);
  void UnregisterPart(int32_t number);
  void AddEventListener(int32_t number, IEvent* listener);
  void BeginInput();
  void EndInput();
  void SetClickMissSoundNumber(int32_t number);
  // Every layer's timers advance, then the top layer (pushed when none) reads input.
  void Update(int32_t elapsedMs) { Update(elapsedMs, MainSystemInput().Sources()); }
  void Update(int32_t elapsedMs, const InputSources& input);

  void Save(fileimage::CFileImageMaker& maker) const;
  // False on short data or a count below 1; the layers read so far stay.
  bool Load(common::FileImageCursor& cursor);

 private:
  std::vector<CGUIController*> controllers_;
  const int32_t* spriteNumberBase_ = nullptr;
  CPartsList* list_ = nullptr;
  PartsSoundPool* pool_ = nullptr;
};

}  // namespace partsengine
