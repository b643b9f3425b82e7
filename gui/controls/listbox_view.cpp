/*
 * Shows a list box through inner controls: slot 0 a scroll bar, 1 the background, 2 the selection
 * highlight, 3 the hover highlight, and one text label per visible line. The scroll position lives
 * in the scroll bar's model, which FirstVisible reads and ScrollTo writes; Layout fills the labels
 * with the items from there on. Events of the inner controls come back here and leave a rest time
 * per control, from which TrackCursor makes messages for the list as a whole. The event handlers
 * mark the model changed to get a new Rebuild.
 */
#include "gui/controls/listbox_view.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "gui/base/wheel.h"
#include "gui/controls/label_model.h"
#include "gui/controls/scrollbar_model.h"
#include "parts/base/text_font.h"

namespace guiengine {

namespace {

// A line height or font size of 0 or below lays out no line at all.
int32_t VisibleLines(const CGUIListBoxModel& model) {
  if (model.lineHeight <= 0 || model.font.size <= 0 || model.height <= 0) return 0;
  // Only whole lines count: height 150 with lines of 16 gives 9, and 6 pixels stay free at the
  // bottom. With 4 items it is 4, so no label is made without an item.
  return std::min(model.height / model.lineHeight, model.ItemCount());
}

// Where a line's text label sits inside its line, and how high it is. The margins
// take their room from above and below the text; when the line holds the font's
// text but not its margins too (the defaults: size 16 in lines of 16), the clipped
// label would cut the glyphs' lower part, so the text takes the line's height
// (centred where the line is higher) instead of the margins.
struct LineText {
  int32_t top;
  int32_t height;
};
LineText LineTextPlace(const CGUIListBoxModel& model, const partsengine::TextFont& font) {
  const int64_t inside = int64_t{model.lineHeight} - 2 * int64_t{model.heightMargin};
  const int64_t needed = partsengine::GetFontLineHeight(font);
  // If the font needs 16, a line of 24 with margins of 2 has 20 inside, so the text sits at 2 with
  // height 20. A line of 16 has only 12 inside, so the text sits at 0 with height 16.
  if (inside >= needed) return {model.heightMargin, ClampToInt32(inside)};
  const int64_t height = std::min<int64_t>(needed, model.lineHeight);
  return {ClampToInt32((int64_t{model.lineHeight} - height) / 2), ClampToInt32(height)};
}

}  // namespace

CGUIListBoxView::CGUIListBoxView(const GUIViewContext& context)
    : CGUIViewBase(kListBox, context, 0) {}

// All views are released before the first model goes, so no inner view outlives the model it
// shows.
CGUIListBoxView::~CGUIListBoxView() {
  for (GUIInnerControl& line : lines_) line.ReleaseView();
  for (GUIInnerControl& inner : inner_) inner.ReleaseView();
  lines_.clear();
  for (GUIInnerControl& inner : inner_) inner.Reset();
}

GUIInnerControl* CGUIListBoxView::InnerControl(int32_t number) {
  if (number >= 1 && number <= kInnerCount) return &inner_[number - 1];
  // Line numbers start at kFirstLine, so kFirstLine + 2 is the third label from the top, whatever
  // item it shows now. The numbers between the fixed controls and the lines, if any, give null.
  if (number >= kFirstLine && number - kFirstLine < LineCount())
    return &lines_[static_cast<size_t>(number - kFirstLine)];
  return nullptr;
}

// Must map numbers just as InnerControl does, since the event handlers find the rest time by the
// same number.
int32_t* CGUIListBoxView::TimeOf(int32_t number) {
  if (number >= 1 && number <= kInnerCount) return &innerTimes_[number - 1];
  if (number >= kFirstLine && number - kFirstLine < LineCount())
    return &lineTimes_[static_cast<size_t>(number - kFirstLine)];
  return nullptr;
}

int32_t CGUIListBoxView::FirstVisible() {
  // Before Layout has made the scroll bar's holder, the list counts as standing at its first item.
  if (!inner_[0].HasModel()) return 0;
  CGUIVScrollbarModel* bar = inner_[0].Get<CGUIVScrollbarModel>();
  return bar != nullptr ? bar->GetScrollPosUnits() : 0;
}

void CGUIListBoxView::ScrollTo(int64_t line) {
  if (!inner_[0].HasModel()) return;
  if (CGUIVScrollbarModel* bar = inner_[0].Get<CGUIVScrollbarModel>()) bar->ScrollToUnits(line);
}

bool CGUIListBoxView::CursorInside() const {
  // A time of 0 already counts as resting; only -1 means that the cursor is elsewhere.
  const auto resting = [](int32_t time) { return time != -1; };
  return std::any_of(std::begin(innerTimes_), std::end(innerTimes_), resting) ||
         std::any_of(lineTimes_.begin(), lineTimes_.end(), resting);
}

void CGUIListBoxView::Tick(int32_t elapsed) {
  elapsed_ = elapsed;
  // The wheel is taken only after this check, so a list without the cursor leaves the notches
  // alone.
  if (Model() == nullptr || !CursorInside()) return;
  const int64_t notches = TakeGUIWheel(Context());
  if (notches == 0) return;
  // Notches past the range only pin the list at its end.
  const int64_t lines = std::clamp<int64_t>(notches, -int64_t{INT32_MAX}, INT32_MAX) * kWheelLines;
  ScrollTo(int64_t{FirstVisible()} + lines);
  // Scrolling touches only the scroll bar's model; the labels get their new texts in the next
  // Layout.
  MarkChanged();
}

void CGUIListBoxView::MarkChanged() {
  if (IGUIModel* model = Model()) model->SetChanged(true);
}

void CGUIListBoxView::Rebuild(bool first) {
  CGUIListBoxModel& model = *ModelAs<CGUIListBoxModel>();
  TrackCursor();
  TrackFocus();
  Layout(model);
  UpdateInner(elapsed_);
  // Layout has just made these models, and they are kept from then on, so one registration is
  // enough. The line labels come and go, so Layout registers each one as it makes it.
  if (first) {
    if (auto* bar = inner_[0].Get<CGUIVScrollbarModel>()) bar->AddListener(AsEvent());
    for (int32_t i = 1; i < kInnerCount; ++i)
      if (auto* box = inner_[i].Get<CGUICGBoxModel>()) box->AddListener(AsEvent());
  }
}

void CGUIListBoxView::Idle(int32_t elapsed) {
  // No Layout here: the inner views just get their time, while hover and focus messages go on.
  UpdateInner(elapsed);
  TrackCursor();
  TrackFocus();
}

void CGUIListBoxView::PlaceHighlight(CGUICGBoxModel* box, const CGUIListBoxModel& model,
                                     int32_t line, int32_t z, int32_t mulG) {
  if (box == nullptr) return;
  // The line is counted from the first visible one, not from the first item. Anything scrolled out
  // of sight, or no line at all (-1), hides the box.
  if (line < 0 || line >= LineCount()) {
    box->Change(box->show, false);
    return;
  }
  box->SetPos(model.x, GUISum(model.y, int64_t{line} * model.lineHeight));
  box->Change(box->width, GUISum(model.width, -kScrollbarWidth));
  box->Change(box->height, model.lineHeight);
  box->Change(box->z, z);
  box->Change(box->show, model.show);
  box->Change(box->mulR, 255);
  // One value serves both green and blue: 100 for the selected line, 200 for the one under the
  // cursor.
  box->Change(box->mulG, mulG);
  box->Change(box->mulB, mulG);
  box->Change(box->drag, false);
}

void CGUIListBoxView::Layout(CGUIListBoxModel& model) {
  for (int32_t i = 0; i < kInnerCount; ++i) inner_[i].MakeModel(i + 1);
  CGUIVScrollbarModel* bar = inner_[0].Get<CGUIVScrollbarModel>();
  const int32_t count = model.ItemCount();
  const int32_t visible = VisibleLines(model);

  // The scroll bar first, so that scrolling to a new selection shows at once.
  if (bar != nullptr) {
    bar->SetPos(GUISum(model.x, model.width, -kScrollbarWidth), model.y);
    bar->Change(bar->z, GUISum(model.z, 3));
    bar->Change(bar->width, kScrollbarWidth);
    bar->Change(bar->firstButtonSize, kScrollbarWidth);
    bar->Change(bar->secondButtonSize, kScrollbarWidth);
    bar->Change(bar->height, model.height);
    // Both sizes are in lines, not pixels, which makes the scroll position an item index.
    bar->Change(bar->totalSize, count);
    bar->Change(bar->viewSize, visible);
    bar->Change(bar->show, model.show);
  }
  const int32_t first = FirstVisible();
  // Only a new selection scrolls the list. Without this check each layout would pull the user back
  // to the selected line after scrolling away from it.
  if (model.selectIndex != lastSelected_) {
    // Out of sight, the selected line becomes the first one, or the last page shows.
    if (bar != nullptr && (model.selectIndex < first || model.selectIndex >= first + visible))
      ScrollTo(model.selectIndex);
    lastSelected_ = model.selectIndex;
  }
  // Read again, because ScrollTo may just have moved the list.
  const int32_t top = FirstVisible();

  // Lines made now get the list's size and font; older ones keep theirs.
  while (LineCount() < visible) {
    GUIInnerControl line;
    // Without a model LineCount would not grow, so the loop has to end here.
    if (!line.MakeModel(kFirstLine + LineCount())) break;
    if (auto* label = line.Get<CGUILabelModel>()) {
      label->Change(label->width, GUISum(model.width, -kScrollbarWidth));
      label->Change(label->height, LineTextPlace(model, model.font).height);
      label->SetFont(model.font);
      label->Change(label->clip, true);
      label->AddListener(AsEvent());
    }
    lines_.push_back(std::move(line));
    // Both vectors must keep the same length: TimeOf checks its index against LineCount alone.
    lineTimes_.push_back(-1);
  }
  // Lines go from the back, so the remaining labels keep numbers that match their places.
  while (LineCount() > visible) {
    lines_.pop_back();
    lineTimes_.pop_back();
  }

  PlaceHighlight(inner_[2].Get<CGUICGBoxModel>(), model, GUISum(model.selectIndex, -int64_t{top}),
                 GUISum(model.z, 2), 100);

  int32_t mouseX = 0, mouseY = 0;
  GUICursorPosition(mouseX, mouseY);
  const int64_t right = int64_t{model.x} + model.width - kScrollbarWidth;
  const int64_t bottom = int64_t{model.y} + int64_t{visible} * model.lineHeight;
  // A visible count above 0 also means a line height above 0, which the division below needs.
  if (visible > 0 && mouseX >= model.x && mouseX <= right && mouseY >= model.y &&
      mouseY <= bottom) {
    const int64_t index = int64_t{top} + (int64_t{mouseY} - model.y) / model.lineHeight;
    if (index < count) hoverIndex_ = static_cast<int32_t>(index);
  } else {
    hoverIndex_ = -1;
  }
  PlaceHighlight(inner_[3].Get<CGUICGBoxModel>(), model, hoverIndex_ < 0 ? -1 : hoverIndex_ - top,
                 GUISum(model.z, 1), 200);

  // Four Z levels keep the layers apart: the background at the list's own Z, the hover highlight
  // at 1 above, the selection at 2, the texts and the scroll bar at 3.
  if (auto* back = inner_[1].Get<CGUICGBoxModel>()) {
    back->SetPos(model.x, model.y);
    back->Change(back->z, model.z);
    back->Change(back->width, GUISum(model.width, -kScrollbarWidth));
    back->Change(back->height, model.height);
    back->SetCGName(model.cgName);
    back->Change(back->show, model.show);
    back->Change(back->drag, false);
  }

  for (int32_t i = 0; i < LineCount(); ++i) {
    auto* label = lines_[static_cast<size_t>(i)].Get<CGUILabelModel>();
    if (label == nullptr) continue;
    // Labels do not move when the list scrolls; label i just takes the text of item top + i, or
    // the empty text past the end.
    label->Change(label->text, model.GetItem(ClampToInt32(int64_t{top} + i)));
    // A label keeps the font it was made with.
    label->SetPos(
        GUISum(model.x, model.widthMargin),
        GUISum(model.y, int64_t{i} * model.lineHeight, LineTextPlace(model, label->font).top));
    label->Change(label->z, GUISum(model.z, 3));
    label->Change(label->show, model.show);
  }
}

void CGUIListBoxView::UpdateInner(int32_t elapsed) {
  for (GUIInnerControl& inner : inner_)
    if (!inner.HasModel()) return;
  for (GUIInnerControl& inner : inner_) inner.Update(Context(), elapsed);
  for (GUIInnerControl& line : lines_) line.Update(Context(), elapsed);
}

void CGUIListBoxView::TrackCursor() {
  int32_t x = 0, y = 0;
  GUICursorPosition(x, y);
  if (CursorInside()) {
    // -1 means the list is not hovered, so the entering message goes out once, while kMsgCursorOn
    // follows on each pass.
    if (accumulated_ == -1) {
      accumulated_ = 0;
      Post(kMsgCursorIn, {x, y});
    }
    // The sum joins finished rests and running ones: 300 ms on a line already left and 200 ms on
    // the next give 500, as if the list were one control.
    int64_t total = accumulated_;
    for (int32_t time : innerTimes_)
      if (time != -1) total += time;
    for (int32_t time : lineTimes_)
      if (time > 0) total += time;
    Post(kMsgCursorOn, {x, y, ClampToInt32(total)});
  } else if (accumulated_ != -1) {
    hoverIndex_ = -1;
    accumulated_ = -1;
    Post(kMsgCursorOut, {x, y});
  }
}

void CGUIListBoxView::TrackFocus() {
  bool now = false;
  for (const GUIInnerControl& inner : inner_) now = now || inner.IsFocus();
  for (const GUIInnerControl& line : lines_) now = now || line.IsFocus();
  // The standard messages and forwarding, for the control as a whole.
  if (!focused_ && now)
    CGUIViewBase::OnFocusIn(0);
  else if (focused_ && !now)
    CGUIViewBase::OnFocusOut(0);
  focused_ = now;
}

bool CGUIListBoxView::IsFocus() {
  bool focus = false;
  for (const GUIInnerControl& inner : inner_) focus = focus || inner.IsFocus();
  return focus;
}

void CGUIListBoxView::SetFocus() {
  inner_[1].SetFocus();
  MarkChanged();
}

void CGUIListBoxView::OnCursorOut(int32_t number, int32_t, int32_t) {
  if (int32_t* time = TimeOf(number)) {
    // The time counts while the list as a whole is hovered.
    if (accumulated_ != -1 && *time != -1)
      accumulated_ = ClampToInt32(int64_t{accumulated_} + *time);
    *time = -1;
  }
  MarkChanged();
}

void CGUIListBoxView::OnClick(int32_t number, int32_t x, int32_t y) {
  auto* model = ModelAs<CGUIListBoxModel>();
  if (model == nullptr) return;
  auto* bar = inner_[0].HasModel() ? inner_[0].Get<CGUIVScrollbarModel>() : nullptr;
  const int32_t barWidth = bar != nullptr ? bar->width : kScrollbarWidth;
  const int64_t right = int64_t{model->x} + model->width - barWidth;
  const int64_t bottom = int64_t{model->y} + int64_t{LineCount()} * model->lineHeight;
  // The line is found from the position, not from the number, so a click on a label, a highlight
  // or the background selects alike. The strip of the scroll bar is left out.
  if (model->lineHeight > 0 && x >= model->x && x <= right && y >= model->y && y <= bottom) {
    const int64_t index =
        int64_t{FirstVisible()} + (int64_t{y} - model->heightMargin - model->y) / model->lineHeight;
    if (index < model->ItemCount()) {
      model->SetSelectIndex(ClampToInt32(index));
      // Posted after the model holds the new index, and also when the clicked item was already
      // selected.
      Post(kMsgSelectChanged, {model->selectIndex});
    }
  }
  CGUIViewBase::OnClick(number, x, y);
  MarkChanged();
}

void CGUIListBoxView::OnCursorStay(int32_t number, int32_t, int32_t, int32_t msOver) {
  // The time replaces the old one, as it covers the whole current rest; adding it would count the
  // same milliseconds again.
  if (int32_t* time = TimeOf(number)) *time = msOver;
  MarkChanged();
}

void CGUIListBoxView::OnReserved(int32_t, int32_t) {
  // Neither argument matters here; the event just asks for a new layout.
  MarkChanged();
}

}  // namespace guiengine
