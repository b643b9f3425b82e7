// What every part-owning typed view shares: the reference count, the held model,
// the part numbers it draws with, the common Update frame around the view's own
// rebuild, the first-time registration with the input layers, the focus test and
// request, and the translation of its parts' input events into GUI messages that are
// then forwarded to the model's listeners. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "gui/base/holders.h"
#include "gui/base/message_queue.h"
#include "gui/base/model.h"
#include "parts/parts_touch_mark.h"

namespace partsengine {
class CParts;
class CPartsList;
class CSprite;
class CTextSprite;
class GUIControllerStack;
struct PartsProjection;
struct SpriteHandleContext;
}  // namespace partsengine

namespace guiengine {

// The content maker that gives a part's state a text when it has none.
partsengine::CSprite* MakeTextContent(const partsengine::SpriteHandleContext& context,
                                      const partsengine::PartsProjection* projection);

// The mouse in view coordinates; (0, 0) when the input cannot be had.
void GUICursorPosition(int32_t& x, int32_t& y);

class CGUIViewBase : public IGUIView, public IEvent {
 public:
  // Takes `partCount` free system part numbers that are never saved (-1 each without
  // a parts list); the parts themselves appear on first use.
  CGUIViewBase(int32_t type, const GUIViewContext& context, int32_t partCount);
  CGUIViewBase(const CGUIViewBase&) = delete;
  CGUIViewBase& operator=(const CGUIViewBase&) = delete;

  int32_t AddRef() override { return ++refCount_; }
  int32_t Release() override;
  int32_t GetType() const override { return type_; }
  // Tick; a model of another type is ignored; an unchanged model held before only
  // gets Idle; otherwise the model is held, Rebuild runs, the first build posts
  // message 20 and registers the view on its parts, and the model's changed flag is
  // cleared. A model object other than the one held counts as changed. Either way the
  // parts then show what they hold at once, before the parts engine's next update;
  // parts nothing was set on since their last show are left alone.
  void Update(int32_t elapsed, IGUIModel* model) override;
  // True when the top input layer's focus part is one of the view's parts (a layer is
  // pushed first when there is none).
  bool IsFocus() override;
  // Moves the top layer's focus to the first part.
  void SetFocus() override;

  IEvent* AsEvent() { return this; }
  IGUIModel* Model() const { return model_; }
  const std::vector<int32_t>& Parts() const { return parts_; }
  bool Built() const { return built_; }

  // The standard translation: nothing without a held model; else the slot's message
  // with the arguments after the part number as int variables, then the same slot on
  // every listener of the model with its GUI number in place of the part number.
  // Views override a slot to add to it or replace it.
  void OnCursorIn(int32_t number, int32_t x, int32_t y) override;
  void OnCursorMove(int32_t number, int32_t x, int32_t y) override;
  void OnCursorOut(int32_t number, int32_t x, int32_t y) override;
  void OnWheel(int32_t number, int32_t forward, int32_t backward) override;
  void OnClick(int32_t number, int32_t x, int32_t y) override;
  void OnCursorStay(int32_t number, int32_t x, int32_t y, int32_t msOver) override;
  void OnDragBegin(int32_t number) override;
  void OnDrag(int32_t number, int32_t x, int32_t y) override;
  void OnDragEnd(int32_t number) override;
  void OnDragEnter(int32_t target, int32_t dragged) override;
  void OnDrop(int32_t target, int32_t dragged) override;
  void OnDragLeave(int32_t target, int32_t dragged) override;
  void OnKeyDown(int32_t number, int32_t key) override;
  void OnKeyHold(int32_t number, int32_t key) override;
  void OnKeyRepeat(int32_t number, int32_t key) override;
  void OnKeyUp(int32_t number, int32_t key) override;
  void OnFocusIn(int32_t number) override;
  void OnFocusOut(int32_t number) override;
  // Posts nothing: the scroll bars' private channel.
  void OnReserved(int32_t, int32_t) override {}

 protected:
  // Frees the parts (which also leave the input layers) and the held model.
  virtual ~CGUIViewBase();

  // Brings the parts in line with Model(); `first` on the first build.
  virtual void Rebuild(bool first) = 0;
  // Timers, at every Update before anything else.
  virtual void Tick(int32_t /*elapsed*/) {}
  // The per-frame work of a view whose model has not changed.
  virtual void Idle(int32_t /*elapsed*/) {}

  template <class Model>
  Model* ModelAs() const {
    return static_cast<Model*>(model_);
  }
  int32_t Part(size_t index) const { return index < parts_.size() ? parts_[index] : -1; }
  CGUIEngine* Manager() const { return context_.manager; }
  GUIMessageQueue* Queue() const { return context_.queue; }
  const GUIViewContext& Context() const { return context_; }
  // A message for the held model (nothing without one).
  void Post(int32_t type, std::initializer_list<int32_t> ints = {});
  // `call(listener, guiNumber)` for each listener of the held model, in order.
  template <class Call>
  void Forward(Call call) {
    if (model_ == nullptr) return;
    const int32_t number = model_->GetGUINumber();
    // A copy: a listener may change the list while it hears the event.
    const std::vector<IEvent*> listeners = model_->Listeners();
    for (IEvent* listener : listeners) call(listener, number);
  }

  // Null without a parts engine or before its Init.
  static partsengine::CPartsList* PartsList();
  // Null without a parts list or for the -1 of a view made without one.
  static partsengine::CParts* PartOf(int32_t number);
  // State 1 of the part as a text, a content of another kind replaced; null without
  // the part.
  static partsengine::CTextSprite* TextOf(int32_t number);
  static partsengine::GUIControllerStack* Controllers();

 private:
  void ShowPartsNow();

  int32_t refCount_ = 1;
  int32_t type_;
  GUIViewContext context_;
  std::vector<int32_t> parts_;
  // Set by anything set on the parts since their last show.
  partsengine::PartsTouchMark touchMark_;
  IGUIModel* model_ = nullptr;  // held
  bool built_ = false;
  bool registered_ = false;
};

}  // namespace guiengine
