// The two faces every GUI control has: a model that keeps the script's settings per
// GUI number, and a view that shows the model as parts while the control is joined.
// Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/interface.h"
#include "parts/gui_controller_stack.h"

namespace guiengine {

using partsengine::IEvent;

// ORDER: the codes every model's and view's GetType answers.
enum ControlType : int32_t {
  kButton = 0,
  kCGBox = 1,
  kCheckBox = 2,
  kLabel = 3,
  kVScrollbar = 4,
  kHScrollbar = 5,
  kTextBox = 6,
  kListBox = 7,
  kComboBox = 8,
  kMultiTextBox = 9,
};
inline constexpr int32_t kControlTypeCount = 10;

// Sums of script values (positions plus sizes) may leave the int range.
inline int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

inline bool IsControlType(int32_t type) {
  return type >= 0 && type < kControlTypeCount;
}

// ORDER: the slot order is the interface contract.
class IGUIModel : public IInterface {
 public:
  virtual int32_t GetType() const = 0;
  virtual int32_t GetGUINumber() const = 0;
  virtual void SetDelegateIndex(int32_t index) = 0;
  virtual int32_t GetDelegateIndex() const = 0;
  virtual bool IsChanged() const = 0;
  virtual void SetChanged(bool changed) = 0;
  virtual void Update() = 0;
  // Null and listed listeners are ignored.
  virtual void AddListener(IEvent* listener) = 0;
  virtual void RemoveListener(IEvent* listener) = 0;
  // After the contract's slots: the listeners in the order they were added.
  virtual const std::vector<IEvent*>& Listeners() const = 0;

 protected:
  ~IGUIModel() = default;
};

// ORDER: the slot order is the interface contract. Every typed view also implements
// IEvent, which is what it registers on its parts.
class IGUIView : public IInterface {
 public:
  virtual int32_t GetType() const = 0;
  // `elapsed` is UpdateView's argument, passed on unchanged.
  virtual void Update(int32_t elapsed, IGUIModel* model) = 0;
  virtual bool IsFocus() = 0;
  virtual void SetFocus() = 0;

 protected:
  ~IGUIView() = default;
};

// The slots every typed model shares: a plain reference count (main thread only),
// the number, the delegate index, the changed flag and the listeners (borrowed).
template <int32_t Type>
class CGUIModelBase : public IGUIModel {
 public:
  static constexpr int32_t kType = Type;

  explicit CGUIModelBase(int32_t number) : number_(number) {}
  CGUIModelBase(const CGUIModelBase&) = delete;
  CGUIModelBase& operator=(const CGUIModelBase&) = delete;

  int32_t AddRef() override { return ++refCount_; }
  int32_t Release() override {
    if (--refCount_ > 0) return refCount_;
    delete this;
    return 0;
  }
  int32_t GetType() const override { return Type; }
  int32_t GetGUINumber() const override { return number_; }
  void SetDelegateIndex(int32_t index) override { delegateIndex_ = index; }
  int32_t GetDelegateIndex() const override { return delegateIndex_; }
  bool IsChanged() const override { return changed_; }
  void SetChanged(bool changed) override { changed_ = changed; }
  void Update() override {}
  void AddListener(IEvent* listener) override {
    if (listener == nullptr) return;
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return;
    listeners_.push_back(listener);
  }
  void RemoveListener(IEvent* listener) override {
    if (listener == nullptr) return;
    auto at = std::find(listeners_.begin(), listeners_.end(), listener);
    if (at != listeners_.end()) listeners_.erase(at);
  }

  const std::vector<IEvent*>& Listeners() const override { return listeners_; }

  // Stores `value` and sets the changed flag only when it differs; true then.
  template <class T, class V>
  bool Change(T& field, const V& value) {
    if (field == value) return false;
    field = value;
    changed_ = true;
    return true;
  }

 protected:
  virtual ~CGUIModelBase() = default;

 private:
  int32_t refCount_ = 1;
  int32_t number_;
  int32_t delegateIndex_ = -1;
  bool changed_ = false;
  std::vector<IEvent*> listeners_;
};

}  // namespace guiengine
