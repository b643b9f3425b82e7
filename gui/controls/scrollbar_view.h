// The scroll bars' view, one class for both axes: no part of its own but four child
// controls with private GUI numbers, each a full control with its own model and view
// holder: 1 the up (left) arrow button, 2 the down (right) one, 3 the bar (a
// draggable button) and 4 the background (a CG box). The view lays them out from its
// model, listens to their models, turns a held arrow, a dragged bar and a press held
// on the background into position changes (message 19 and OnReserved on the model's
// listeners), and speaks for the control as a whole: the cursor entering, resting on
// and leaving it, and its focus. The children post nothing themselves: their private
// numbers never reach the script. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "gui/base/holders.h"
#include "gui/base/message_queue.h"
#include "gui/base/model.h"
#include "gui/base/plain_look.h"
#include "gui/controls/scrollbar_model.h"

namespace guiengine {

template <int32_t Type>
class CGUIScrollbarView final : public IGUIView, public IEvent {
 public:
  using Model = CGUIScrollbarModel<Type>;
  using Child = typename Model::Child;
  static constexpr int32_t kChildCount = Model::kChildCount;
  // Without a bar CG the bar is never shorter than this.
  static constexpr int32_t kMinimumBarLength = 16;

  explicit CGUIScrollbarView(const GUIViewContext& context);
  CGUIScrollbarView(const CGUIScrollbarView&) = delete;
  CGUIScrollbarView& operator=(const CGUIScrollbarView&) = delete;

  int32_t AddRef() override { return ++refCount_; }
  int32_t Release() override;
  int32_t GetType() const override { return Type; }
  // A model of another type is ignored. Every update follows the cursor and the
  // focus and updates the children; a changed model (or one not shown yet) is laid
  // out first. The first update makes the children, posts message 20 after theirs
  // and listens to the children's models.
  void Update(int32_t elapsed, IGUIModel* model) override;
  // Any child's view has the focus; false until all four children have views.
  bool IsFocus() override;
  // The background takes the focus and the bar is laid out again.
  void SetFocus() override;

  // The children's events, with the child's private number first.
  void OnCursorIn(int32_t, int32_t, int32_t) override {}
  void OnCursorMove(int32_t child, int32_t x, int32_t y) override;
  void OnCursorOut(int32_t child, int32_t x, int32_t y) override;
  void OnWheel(int32_t child, int32_t forward, int32_t backward) override;
  void OnClick(int32_t child, int32_t x, int32_t y) override;
  void OnCursorStay(int32_t child, int32_t x, int32_t y, int32_t msOver) override;
  void OnDragBegin(int32_t) override {}
  void OnDrag(int32_t child, int32_t x, int32_t y) override;
  void OnDragEnd(int32_t) override {}
  void OnDragEnter(int32_t child, int32_t dragged) override;
  void OnDrop(int32_t child, int32_t dragged) override;
  void OnDragLeave(int32_t child, int32_t dragged) override;
  void OnKeyDown(int32_t child, int32_t key) override;
  void OnKeyHold(int32_t child, int32_t key) override;
  void OnKeyRepeat(int32_t child, int32_t key) override;
  void OnKeyUp(int32_t child, int32_t key) override;
  void OnFocusIn(int32_t) override {}
  void OnFocusOut(int32_t) override {}
  void OnReserved(int32_t, int32_t) override {}

  IEvent* AsEvent() { return this; }
  // Null until the first update.
  Model* HeldModel() const { return model_; }
  // Null until made (the first layout, the first update of the children).
  CGUIModel* ChildModel(Child child) const { return childModels_[child]; }
  CGUIView* ChildView(Child child) const { return childViews_[child]; }

  // The bar's length along the axis for the held model: 0 without one, without a
  // range or without a total size; else the height (width) of the bar's normal CG
  // when it exists, or track / total x view but at least kMinimumBarLength.
  int32_t BarLength() const;
  // The view's own position change: the fraction through ScrollbarSetPosition; a
  // real change posts message 19 with the units and calls OnReserved (GUI number,
  // units) on the model's listeners.
  void SetPositionAndNotify(float fraction);

 private:
  ~CGUIScrollbarView();

  void Layout();
  void UpdateChildren(int32_t elapsed);
  void TrackHover();
  void TrackFocus();
  bool AllChildViews() const;
  // The track's length along the axis (the control less both buttons).
  int64_t Track() const;
  // The cursor along the axis; 0 when it cannot be read.
  static int32_t CursorAlong();
  // The child of a private number, kChildCount for any other.
  static int32_t ChildOf(int32_t number);
  void Post(int32_t type, std::initializer_list<int32_t> ints = {});
  template <class Call>
  void Forward(Call call);

  int32_t refCount_ = 1;
  bool registered_ = false;
  bool wasFocused_ = false;
  CGUIModel* childModels_[kChildCount] = {};  // owned
  CGUIView* childViews_[kChildCount] = {};    // owned
  int32_t hoverTime_ = -1;                    // -1: the cursor is over no child
  int32_t childHoverTimes_[kChildCount] = {-1, -1, -1, -1};
  int32_t dragOffset_ = 0;  // the cursor less the bar's start when a key went down on it
  Model* model_ = nullptr;  // held
  GUIViewContext context_;
  // The arrow buttons' plain looks: normal, on cursor, pressed, disabled, for the
  // first button, then the second.
  CGUIPlainCG looks_[8];
};

using CGUIVScrollbarView = CGUIScrollbarView<kVScrollbar>;
using CGUIHScrollbarView = CGUIScrollbarView<kHScrollbar>;

extern template class CGUIScrollbarView<kVScrollbar>;
extern template class CGUIScrollbarView<kHScrollbar>;

}  // namespace guiengine
