/*
 * Edits and draws the multi-line text box. The text is kept as two halves, before and after the
 * caret; the layout takes over a text changed in the model, and edits made here are written back
 * to it. Each frame lays out the text, the caret and two inner scroll bars, updates the bars,
 * redraws the parts after a change and then follows the cursor and the focus. The key handlers
 * only change the halves, the selection anchor and a few flags, and the next layout shows the
 * result.
 */
#include "gui/controls/multitextbox_view.h"

#include <algorithm>
#include <iterator>

#include "common/window_interfaces.h"
#include "gui/base/bridge.h"
#include "gui/base/text.h"
#include "gui/base/wheel.h"
#include "gui/controls/textbox_model.h"
#include "libs/clipboard_library.h"
#include "parts/contents/text_sprite.h"
#include "parts/gui_controller_stack.h"
#include "parts/parts.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"

namespace guiengine {
namespace {

// Rounds up for a positive divisor.
int64_t CeilDiv(int64_t a, int64_t b) {
  // Integer division cuts toward zero, so a positive value gets b - 1 added first: 7 by 2 gives 8
  // / 2 = 4. For a negative one the cut already rounds up: -7 by 2 gives -3.
  return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// The byte offset after the first `n` characters; the size when the text is shorter.
size_t ByteOfChar(std::string_view text, int64_t n) {
  // Characters take one or two bytes, so the offset has to be walked from the start; a count of
  // zero or less gives 0.
  size_t at = 0;
  for (int64_t i = 0; i < n && at < text.size(); ++i) at += CharLengthAt(text, at);
  return at;
}

// `at` moved on past a two-byte character it falls inside, walking from `lineStart`.
size_t OnCharBoundary(std::string_view text, size_t lineStart, size_t at) {
  // With a line starting at byte 10 and two-byte characters, a target of 13 walks 10, 12, 14 and
  // gives 14.
  size_t walk = lineStart;
  while (walk < at) walk += CharLengthAt(text, walk);
  return walk;
}

// Gives one axis per call, and 0 while no input sources are bound.
int32_t CursorPos(bool wantY) {
  int32_t x = 0, y = 0;
  const partsengine::MainSystemInput input;
  const partsengine::InputSources& sources = input.Sources();
  if (sources.Bound()) sources.device->GetCursorPos(&x, &y);
  return wantY ? y : x;
}

}  // namespace

CGUIMultiTextBoxView::CGUIMultiTextBoxView(const GUIViewContext& context)
    : CGUIViewBase(kMultiTextBox, context, kPartCount) {
  if (partsengine::CPartsList* list = PartsList()) {
    for (int32_t& number : barNumbers_) number = list->GetFreeSystemPartsNumberNotSaved();
  }
}

CGUIMultiTextBoxView::~CGUIMultiTextBoxView() {
  // A box that goes while typing into it ends the typing.
  EndGUITextInput(this);
  for (int i = 0; i < 2; ++i) {
    if (barViews_[i] != nullptr) barViews_[i]->Release();
    if (barModels_[i] != nullptr) {
      // The listener goes before the Release, so a model still held elsewhere would not call back
      // into a destroyed view.
      if (IGUIModel* bar = barModels_[i]->Typed()) bar->RemoveListener(AsEvent());
      barModels_[i]->Release();
    }
  }
  // The private numbers never became parts; this gives them back.
  if (partsengine::CPartsList* list = PartsList()) {
    for (int32_t number : barNumbers_)
      if (number > 0) list->ReleaseParts(number);
  }
}

// Null until LayOutBars has made the bar, which a layout with an unusable font never reaches;
// callers outside the layout must check.
CGUIVScrollbarModel* CGUIMultiTextBoxView::VerticalBar() const {
  return barModels_[0] != nullptr ? barModels_[0]->Get<CGUIVScrollbarModel>() : nullptr;
}

CGUIHScrollbarModel* CGUIMultiTextBoxView::HorizontalBar() const {
  return barModels_[1] != nullptr ? barModels_[1]->Get<CGUIHScrollbarModel>() : nullptr;
}

// The caret has no number of its own: it is the seam between the two halves, counted in
// characters. The anchor counts characters too, so both go through ByteOfChar before they cut a
// string.
int32_t CGUIMultiTextBoxView::Caret() const {
  return CountChars(before_);
}

// A bar's focus counts as the box's, so using a scroll bar does not make TrackFocus end the typing
// and drop the selection.
bool CGUIMultiTextBoxView::IsFocus() {
  for (CGUIView* bar : barViews_)
    if (bar != nullptr && bar->IsFocus()) return true;
  return CGUIViewBase::IsFocus();
}

void CGUIMultiTextBoxView::Tick(int32_t elapsed) {
  blink_ += elapsed;
  // Kept for UpdateBars, which passes it on to the bars later in the frame.
  elapsed_ = elapsed;
  const bool resting =
      std::any_of(std::begin(times_), std::end(times_), [](int32_t time) { return time != -1; });
  CGUIVScrollbarModel* bar = Model() != nullptr ? VerticalBar() : nullptr;
  if (!resting || bar == nullptr) return;
  const int64_t notches = TakeGUIWheel(Context());
  if (notches == 0) return;
  // Clamped before the multiplication, so neither the product nor the sum below can overflow 64
  // bits.
  const int64_t lines = std::clamp<int64_t>(notches, -int64_t{INT32_MAX}, INT32_MAX) * kWheelLines;
  bar->ScrollToUnits(int64_t{bar->GetScrollPosUnits()} + lines);
}

void CGUIMultiTextBoxView::Rebuild(bool first) {
  Frame(first);
}

void CGUIMultiTextBoxView::Idle(int32_t) {
  Frame(false);
  // Cleared only after Frame: the layout itself may set the flag through SyncToModel, and Frame's
  // test for a redraw must still see it.
  TheModel().SetChanged(false);
}

void CGUIMultiTextBoxView::Frame(bool first) {
  // Remembers a composition past its end: the other key handlers do nothing to the text until
  // OnKeyRepeat has swallowed one more key and reset this.
  if (IsFocus() && IsGUITextInputBusy()) composing_ = true;
  // The layout comes first because it makes the bar models that UpdateBars shows and may set the
  // changed flag tested below.
  Layout();
  UpdateBars();
  // The layout's own edits redraw at once, as a script's change does.
  if (first || TheModel().IsChanged()) BuildParts();
  if (first) {
    for (CGUIModel* bar : barModels_)
      if (bar != nullptr && bar->Typed() != nullptr) bar->Typed()->AddListener(AsEvent());
    // The cursor and the focus are followed from the next update, after message 20.
    return;
  }
  TrackCursor();
  TrackFocus();
}

void CGUIMultiTextBoxView::Layout() {
  CGUIMultiTextBoxModel& model = TheModel();
  // Edits made here are written back at once, so a difference means the model's text was changed
  // from outside, for example cut by a smaller limit. The caret then goes to the start.
  if (ViewText() != model.text) {
    before_.clear();
    after_ = model.text;
    // The old anchor may lie past the new text.
    if (anchor_ != -1) anchor_ = std::clamp(anchor_, 0, CountChars(after_));
  }
  const bool focus = IsFocus();
  if (focus) {
    SetGUITextInputFont(model.font);
    // Finished input is taken only with the focus. It is cleared after the insertion, or the next
    // frame would insert it again.
    const std::string typed = GUIBridge::GetIMEResultText();
    if (!typed.empty()) {
      Insert(typed);
      GUIBridge::ClearIMEResult();
    }
  }
  platform::Composition composition =
      focus ? GUIBridge::GetIMEComposition() : platform::Composition();
  // A composition that grows or moves its cursor is kept in sight.
  if (!composition.text.empty() && composition != composition_) scrollToCaret_ = true;
  // Stored only now, as the comparison above needs the composition of the previous layout.
  composition_ = std::move(composition);

  // The font size is the step from line to line and also the unit of both scroll bars; the font's
  // line height serves here only for the height of the whole text.
  const int64_t s = model.font.size;
  const int64_t lineHeight = partsengine::GetFontLineHeight(model.font);
  // LayOutBars divides by the font size, so a size of zero must not get past this point.
  if (s <= 0 || lineHeight <= 0) {
    // Nothing to measure or scroll by: the text and caret stay out of sight.
    if (partsengine::CParts* caret = PartOf(Part(kCaret))) caret->SetShow(false);
    if (partsengine::CParts* text = PartOf(Part(kText))) text->SetShow(false);
    SyncToModel();
    return;
  }

  // The caret's place within the whole text, in pixels before scrolling: for "ab\ncd" before the
  // caret, cx is the width of "cd" and cy is one font size.
  const std::string beforeCaret = ShownBeforeCaret();
  const size_t lineStart = beforeCaret.rfind('\n');
  const std::string currentLine =
      lineStart == std::string::npos ? beforeCaret : beforeCaret.substr(lineStart + 1);
  const int64_t cx = MeasureGUIText(currentLine, model.font).width;
  const int64_t cy = std::count(beforeCaret.begin(), beforeCaret.end(), '\n') * s;
  const std::string text = ShownText();
  const int64_t lines = std::count(text.begin(), text.end(), '\n') + 1;
  LayOutBars(MeasureGUIText(text, model.font).width, lineHeight * lines);

  // Read only after LayOutBars, which makes the bars on the first layout and gives them their
  // sizes.
  hs_ = HorizontalBar()->GetScrollPosUnits();
  vs_ = VerticalBar()->GetScrollPosUnits();
  if (scrollToCaret_) {
    // One request serves one layout. Left set, it would pull the view back to the caret every
    // frame, and the wheel could not scroll away from it.
    scrollToCaret_ = false;
    ScrollToCaret(cx, cy);
  }
  PlaceCaret(cx, cy);
  ShowSelection();
  ShowText();
  if (partsengine::CParts* background = PartOf(Part(kBackground))) {
    background->SetPos(model.x, model.y);
    background->SetZ(model.z);
    background->SetShow(model.show);
  }
  if (partsengine::CParts* reserved = PartOf(Part(kReserved))) {
    // Stacking order above the model's z: the background at 0, this part at 1, the text at 2, the
    // caret at 3 and the bars at 4. The sum is made in 64 bits and clamped, so a z near the limit
    // does not wrap round.
    reserved->SetZ(ClampToInt32(int64_t{model.z} + 1));
    reserved->SetShow(false);
  }
  if (partsengine::CParts* caret = PartOf(Part(kCaret)))
    caret->SetZ(ClampToInt32(int64_t{model.z} + 3));
  SyncToModel();
}

void CGUIMultiTextBoxView::LayOutBars(int64_t textWidth, int64_t textHeight) {
  const CGUIMultiTextBoxModel& model = TheModel();
  for (int i = 0; i < 2; ++i) {
    if (barModels_[i] == nullptr) barModels_[i] = new CGUIModel(barNumbers_[i]);
  }
  CGUIVScrollbarModel& vbar = *VerticalBar();
  CGUIHScrollbarModel& hbar = *HorizontalBar();
  // The names must be set before the bars' background names are read below, as the thickness is
  // taken from those CGs.
  vbar.SetCGName(model.vScrollCGName);
  hbar.SetCGName(model.hScrollCGName);
  const std::string& vBackground = vbar.cgChildren[CGUIVScrollbarModel::kBackground];
  const std::string& hBackground = hbar.cgChildren[CGUIHScrollbarModel::kBackground];
  // These two thicknesses are also taken off the text area in ScrollToCaret, PlaceCaret and
  // ShowText, so those must run after this.
  v_ = GUIBridge::CGExists(vBackground) ? GUIBridge::GetCGWidth(vBackground) : kDefaultBarThickness;
  h_ =
      GUIBridge::CGExists(hBackground) ? GUIBridge::GetCGHeight(hBackground) : kDefaultBarThickness;
  const int64_t s = model.font.size;

  vbar.SetPos(ClampToInt32(int64_t{model.x} + model.width - v_), model.y);
  vbar.Change(vbar.z, ClampToInt32(int64_t{model.z} + 4));
  vbar.Change(vbar.width, ClampToInt32(v_));
  vbar.Change(vbar.firstButtonSize, ClampToInt32(v_));
  vbar.Change(vbar.secondButtonSize, ClampToInt32(v_));
  // Each bar is shortened by the other's thickness, which leaves the corner where they would meet
  // free.
  vbar.Change(vbar.height, ClampToInt32(int64_t{model.height} - h_));
  // Sizes are in units of the font size. The content is rounded up so that its last part can be
  // reached, and the view down so that only whole units count: at size 20, 66 pixels of text make
  // 4 units and 75 pixels of view make 3.
  vbar.Change(vbar.totalSize, ClampToInt32(CeilDiv(textHeight, s)));
  vbar.Change(vbar.viewSize, ClampToInt32((int64_t{model.height} - 2 * kMargin - h_) / s));
  // A hidden box hides its bars too.
  vbar.Change(vbar.show, model.show);

  hbar.SetPos(model.x, ClampToInt32(int64_t{model.y} + model.height - h_));
  hbar.Change(hbar.z, ClampToInt32(int64_t{model.z} + 4));
  hbar.Change(hbar.height, ClampToInt32(h_));
  hbar.Change(hbar.firstButtonSize, ClampToInt32(h_));
  hbar.Change(hbar.secondButtonSize, ClampToInt32(h_));
  hbar.Change(hbar.width, ClampToInt32(int64_t{model.width} - v_));
  // A horizontal unit is a font size wide, whatever the width of the characters.
  hbar.Change(hbar.totalSize, ClampToInt32(CeilDiv(textWidth, s)));
  hbar.Change(hbar.viewSize, ClampToInt32((int64_t{model.width} - 2 * kMargin - v_) / s));
  hbar.Change(hbar.show, model.show);
}

void CGUIMultiTextBoxView::ScrollToCaret(int64_t cx, int64_t cy) {
  const CGUIMultiTextBoxModel& model = TheModel();
  const int64_t s = model.font.size;
  const int64_t c = s;  // the caret's height
  // A font of size 1 has a half height of 0, which would be a division by zero below.
  if (c / 2 == 0) return;
  const int64_t left = int64_t{model.x} + kMargin;
  const int64_t right = left + model.width - 2 * kMargin - v_;
  const int64_t top = int64_t{model.y} + kMargin;
  const int64_t bottom = top + model.height - 2 * kMargin - h_;
  const int64_t caretX = left + cx - hs_ * s;
  const int64_t caretY = top + cy - vs_ * s;
  // Sideways the distance is divided by half the font size while a unit is a whole one, so the
  // view moves further than needed: at size 20, a caret 15 pixels past the right edge gives 2
  // units, or 40 pixels.
  int64_t hs = hs_, vs = vs_;
  if (caretX < left)
    hs -= CeilDiv(left - caretX, c / 2);
  else if (caretX + 1 > right)
    hs += CeilDiv(caretX + 1 - right, c / 2);
  // Up and down the step is one line: at size 20, a caret reaching 25 pixels below the bottom
  // gives 2 lines. The top edge is tested first and wins when the view is lower than the caret.
  if (caretY < top)
    vs -= CeilDiv(top - caretY, c);
  else if (caretY + c > bottom)
    vs += CeilDiv(caretY + c - bottom, c);
  // The bars keep the positions in range.
  if (hs != hs_) HorizontalBar()->SetScrollPosUnits(ClampToInt32(hs));
  if (vs != vs_) VerticalBar()->SetScrollPosUnits(ClampToInt32(vs));
  // The text and the caret of this frame show the new positions already.
  hs_ = HorizontalBar()->GetScrollPosUnits();
  vs_ = VerticalBar()->GetScrollPosUnits();
}

void CGUIMultiTextBoxView::PlaceCaret(int64_t cx, int64_t cy) {
  const CGUIMultiTextBoxModel& model = TheModel();
  partsengine::CParts* caret = PartOf(Part(kCaret));
  if (caret == nullptr) return;
  bool shown = false;
  if (IsFocus()) {
    const int64_t s = model.font.size;
    const int64_t left = int64_t{model.x} + kMargin, top = int64_t{model.y} + kMargin;
    const int64_t right = left + model.width - 2 * kMargin - v_;
    const int64_t bottom = top + model.height - 2 * kMargin - h_;
    const int32_t px = ClampToInt32(left + cx - hs_ * s), py = ClampToInt32(top + cy - vs_ * s);
    caret->SetPos(px, py);
    // True when at least one pixel of the caret, 1 wide and a font size high, lies in the text
    // area; at px == right it is already outside.
    const bool inside = px < right && px + 1 > left && py < bottom && py + s > top;
    // Lit for the first 500 of every 1000 counted in blink_, so setting blink_ to 0 lights the
    // caret at once.
    shown = inside && blink_ % 1000 < 500 && model.show;
    // Passed on even while the caret is in its dark half or scrolled out of sight.
    GUIBridge::SetIMEPos(px, py);
  }
  caret->SetShow(shown);
}

// The range of characters a composition stands in for, in rising order whichever way the selection
// was made: anchor 5 and caret 2 give {2, 5}. Without an anchor it is empty, at the caret.
std::pair<int32_t, int32_t> CGUIMultiTextBoxView::Replaced() const {
  const int32_t caret = Caret();
  if (anchor_ == -1) return {caret, caret};
  const int32_t anchor = std::clamp(anchor_, 0, CountChars(ViewText()));
  return {std::min(anchor, caret), std::max(anchor, caret)};
}

// The composition is only shown, not stored: with "abcd", characters 1 to 3 selected and "XY"
// being composed, this gives "aXYd" while the halves still hold "abcd".
std::string CGUIMultiTextBoxView::ShownText() const {
  if (composition_.text.empty()) return ViewText();
  const auto [lo, hi] = Replaced();
  const std::string text = ViewText();
  return text.substr(0, ByteOfChar(text, lo)) + composition_.text +
         text.substr(ByteOfChar(text, hi));
}

std::string CGUIMultiTextBoxView::ShownBeforeCaret() const {
  if (composition_.text.empty()) return before_;
  const std::string text = ViewText();
  // During a composition the caret stands at the composition's own cursor, so only the part before
  // that is added.
  return text.substr(0, ByteOfChar(text, Replaced().first)) +
         composition_.text.substr(0, CompositionBytes(composition_, composition_.cursor));
}

void CGUIMultiTextBoxView::ShowSelection() {
  partsengine::CTextSprite* text = TextOf(Part(kText));
  if (text == nullptr) return;
  const CGUIMultiTextBoxModel& model = TheModel();
  if (!composition_.text.empty()) {
    // The composition stands where the selection was, which is not shown.
    const GUICompositionMark mark = MarkComposition(composition_, Replaced().first, model.selectR,
                                                    model.selectG, model.selectB);
    if (mark == shownMark_) return;
    text->ClearHighlight();
    HighlightComposition(*text, mark);
    shownMark_ = mark;
    // Forgets the drawn selection, so that a selection still there when the composition ends is
    // drawn again.
    drawnAnchor_ = drawnCaret_ = -1;
    return;
  }
  shownMark_ = GUICompositionMark();
  const int32_t caret = Caret();
  // An anchor at the caret is an empty selection and shows nothing, but it stays set, since a drag
  // may still widen it.
  if (anchor_ == -1 || anchor_ == caret) {
    if (!text->Highlights().empty()) text->ClearHighlight();
    drawnAnchor_ = drawnCaret_ = -1;
    return;
  }
  // A new anchor at the old caret (select all twice) is drawn again too.
  if (caret == drawnCaret_ && anchor_ == drawnAnchor_) return;
  const int32_t lo = std::min(anchor_, caret), hi = std::max(anchor_, caret);
  text->SetHighlight(lo, hi - lo, model.selectR, model.selectG, model.selectB);
  drawnAnchor_ = anchor_;
  drawnCaret_ = caret;
}

void CGUIMultiTextBoxView::ShowText() {
  const CGUIMultiTextBoxModel& model = TheModel();
  partsengine::CTextSprite* text = TextOf(Part(kText));
  if (text == nullptr) return;
  const int64_t s = model.font.size;
  const int64_t w = int64_t{model.width} - 2 * kMargin - v_;
  const int64_t h = int64_t{model.height} - 2 * kMargin - h_;
  // Scrolling only moves this window over the text, in pixels: position 3 at size 20 starts 60
  // pixels down. A box too small for its margins and bars would give a negative size, so the old
  // window stays.
  if (w >= 0 && h >= 0)
    text->SetSurfaceArea(ClampToInt32(hs_ * s), ClampToInt32(vs_ * s), ClampToInt32(w),
                         ClampToInt32(h));
  const std::string shown = ShownText();
  // Set again only on a change: a new text lays the whole content out again.
  if (!textShown_ || shown != shownText_ || !partsengine::TextFontEquals(model.font, shownFont_)) {
    text->SetFont(model.font);
    GUIBridge::SetPartText(Part(kText), shown);
    textShown_ = true;
    shownText_ = shown;
    shownFont_ = model.font;
  }
  if (partsengine::CParts* part = PartOf(Part(kText))) {
    part->SetPos(ClampToInt32(int64_t{model.x} + kMargin),
                 ClampToInt32(int64_t{model.y} + kMargin));
    part->SetZ(ClampToInt32(int64_t{model.z} + 2));
    part->SetShow(model.show);
  }
}

void CGUIMultiTextBoxView::BuildParts() {
  const CGUIMultiTextBoxModel& model = TheModel();
  // The selection colour may have changed: the highlight is drawn again.
  drawnAnchor_ = drawnCaret_ = -1;
  shownMark_ = GUICompositionMark();
  if (model.width <= 0 || model.height <= 0) return;
  const int32_t background = Part(kBackground);
  GUIBridge::ClearPartProcess(background);
  const std::string& cg = model.backgroundCGName;
  if (!cg.empty() && GUIBridge::CGExists(cg)) {
    const int32_t cw = GUIBridge::GetCGWidth(cg), ch = GUIBridge::GetCGHeight(cg);
    // The part grows to hold a CG larger than the box, which is drawn at its own size: a 200 by 30
    // box with a 220 by 25 CG makes a 220 by 30 part.
    GUIBridge::AddPartCreate(background, std::max(model.width, cw), std::max(model.height, ch));
    GUIBridge::AddPartDrawCutCG(background, cg, 0, 0, cw, ch, 0, 0, cw, ch);
  } else {
    GUIBridge::AddPartCreate(background, model.width, model.height);
    GUIBridge::AddPartFillWhite(background, model.width, model.height);
    GUIBridge::AddPartRect(1, background, 1, 1, model.width - 2, model.height - 2, 150, 150, 150);
    GUIBridge::AddPartRect(1, background, 0, 0, model.width, model.height, 100, 100, 100);
  }
  GUIBridge::BuildPart(1, background);
  // Without a usable font size there is no caret to build; the layout hides it in that case.
  if (model.font.size <= 0) return;
  const int32_t caret = Part(kCaret);
  GUIBridge::ClearPartProcess(caret);
  GUIBridge::AddPartCreate(caret, 1, model.font.size);
  GUIBridge::AddPartFill(caret, 1, model.font.size, 0, 0, 0);
  GUIBridge::BuildPart(1, caret);
}

void CGUIMultiTextBoxView::UpdateBars() {
  for (int i = 0; i < 2; ++i) {
    // Still null when no layout has got as far as LayOutBars.
    if (barModels_[i] == nullptr) continue;
    if (barViews_[i] == nullptr) barViews_[i] = new CGUIView(InnerViewContext(Context()));
    barViews_[i]->Update(barModels_[i]->Typed(), elapsed_);
  }
}

void CGUIMultiTextBoxView::TrackCursor() {
  // The standard messages and forwarding, for the box and its bars as a whole.
  bool inside = false;
  // hoverTotal_ is -1 while the cursor is outside; otherwise it holds the time spent on elements
  // already left. After 300 on the background and 50 so far on the text, the box reports 350, so
  // moving between its parts does not restart the time.
  int64_t total = std::max<int64_t>(hoverTotal_, 0);
  for (int32_t time : times_) {
    if (time == -1) continue;
    inside = true;
    total += time;
  }
  const int32_t mx = CursorPos(false), my = CursorPos(true);
  if (inside) {
    if (hoverTotal_ == -1) {
      hoverTotal_ = 0;
      CGUIViewBase::OnCursorIn(0, mx, my);
    }
    CGUIViewBase::OnCursorStay(0, mx, my, ClampToInt32(total));
  } else if (hoverTotal_ != -1) {
    hoverTotal_ = -1;
    CGUIViewBase::OnCursorOut(0, mx, my);
  }
}

void CGUIMultiTextBoxView::TrackFocus() {
  const bool focused = IsFocus();
  // Only a change of focus goes further, so the messages and the start and end of typing happen
  // once for each change.
  if (focused == focus_) return;
  focus_ = focused;
  if (focused) {
    CGUIViewBase::OnFocusIn(0);
    blink_ = 0;
    BeginGUITextInput(this);
  } else {
    CGUIViewBase::OnFocusOut(0);
    // The selection ends with the focus. The held keys are forgotten too, as their release may go
    // to another control.
    anchor_ = -1;
    shiftHeld_ = ctrlHeld_ = false;
    // Ends nothing when another box began typing since.
    EndGUITextInput(this);
  }
}

bool CGUIMultiTextBoxView::FromBar(int32_t number) const {
  // Numbers of zero or less are no bar, even if the bars have none of their own.
  return number > 0 && (number == barNumbers_[0] || number == barNumbers_[1]);
}

// Turns a part's number into its index in times_, the bars included. Callers must test for -1
// before using it as an index.
int32_t CGUIMultiTextBoxView::ElementOf(int32_t number) const {
  if (number <= 0) return -1;
  for (int32_t i = 0; i < kPartCount; ++i)
    if (Part(static_cast<size_t>(i)) == number) return i;
  if (number == barNumbers_[0]) return kVerticalBar;
  if (number == barNumbers_[1]) return kHorizontalBar;
  return -1;
}

void CGUIMultiTextBoxView::OnCursorOut(int32_t number, int32_t, int32_t) {
  const int32_t element = ElementOf(number);
  // A second leave is ignored, since adding the -1 of an element already left would spoil the
  // total.
  if (element < 0 || times_[element] == -1) return;
  hoverTotal_ = std::max<int64_t>(hoverTotal_, 0) + times_[element];
  times_[element] = -1;
}

void CGUIMultiTextBoxView::OnCursorStay(int32_t number, int32_t, int32_t, int32_t msOver) {
  SampleGUIWheel(Context());
  const int32_t element = ElementOf(number);
  // msOver replaces the element's earlier value rather than adding to it; TrackCursor does the
  // adding.
  if (element >= 0) times_[element] = msOver;
}

void CGUIMultiTextBoxView::OnKeyDown(int32_t number, int32_t key) {
  CGUIViewBase::OnKeyDown(number, key);
  if (Model() == nullptr || composing_) return;
  // A plain press starts a new selection at the clicked character. With Shift held the old anchor
  // stays, and OnKeyHold moves the caret, which extends the selection.
  if (key == kKeyLeftButton && !shiftHeld_ && !FromBar(number)) {
    CaretFromCursor();
    anchor_ = Caret();
  }
}

void CGUIMultiTextBoxView::OnKeyHold(int32_t number, int32_t key) {
  CGUIViewBase::OnKeyHold(number, key);
  if (Model() == nullptr || composing_) return;
  switch (key) {
    case kKeyLeftButton:
      if (FromBar(number)) break;
      // The anchor stays: the selection follows the mouse.
      CaretFromCursor();
      scrollToCaret_ = true;
      break;
    case kKeyBackspace:
    case kKeyEnter:
    case kKeyLeft:
    case kKeyUp:
    case kKeyRight:
    case kKeyDown:
    case kKeyDelete:
      // Keeps the caret lit while an editing key is held down.
      blink_ = 0;
      scrollToCaret_ = true;
      break;
    case kKeyShift:
      // Shift fixes the start of the selection at the caret unless there is one already; the
      // arrows then move only the other end.
      if (anchor_ == -1) anchor_ = Caret();
      shiftHeld_ = true;
      break;
    case kKeyControl:
      ctrlHeld_ = true;
      break;
  }
}

void CGUIMultiTextBoxView::OnKeyRepeat(int32_t number, int32_t key) {
  CGUIViewBase::OnKeyRepeat(number, key);
  if (Model() == nullptr) return;
  // While the input method is busy, the keys belong to it and must not edit the text.
  if (IsFocus() && IsGUITextInputBusy()) {
    composing_ = true;
    return;
  }
  if (composing_) {
    // The key that ended a composition is the IME's, not the box's.
    composing_ = false;
    return;
  }
  const int32_t caret = Caret();
  switch (key) {
    case kKeyLeftButton:
      if (!FromBar(number)) blink_ = 0;
      return;
    case kKeyBackspace:
      if (anchor_ != -1)
        DeleteSelection();
      else
        Delete(caret, int64_t{caret} - 1);
      anchor_ = -1;
      break;
    case kKeyEnter:
      Insert("\n");
      break;
    case kKeyLeft:
    case kKeyUp:
    case kKeyRight:
    case kKeyDown:
      if (key == kKeyLeft && caret > 0) {
        // The character moves across with all its bytes, so a two-byte one is not split between
        // the halves.
        const size_t at = before_.size() - LastCharLength(before_);
        after_ = before_.substr(at) + after_;
        before_.resize(at);
      } else if (key == kKeyUp && caret > 0) {
        CaretUp();
      } else if (key == kKeyRight && !after_.empty()) {
        const size_t length = CharLengthAt(after_, 0);
        before_ += after_.substr(0, length);
        after_.erase(0, length);
      } else if (key == kKeyDown && !after_.empty()) {
        CaretDown();
      }
      // Without Shift an arrow drops the selection, even when the caret cannot move any further.
      if (!shiftHeld_) anchor_ = -1;
      break;
    case kKeyDelete:
      if (anchor_ != -1)
        DeleteSelection();
      else
        Delete(caret, int64_t{caret} + 1);
      anchor_ = -1;
      break;
    case kKeyA:
      // The letter keys act only with Ctrl; plain typing arrives as finished input in Layout.
      if (!ctrlHeld_) break;
      anchor_ = 0;
      before_ += after_;
      after_.clear();
      break;
    case kKeyC:
      if (ctrlHeld_) Copy();
      break;
    case kKeyV:
      if (ctrlHeld_) Paste();
      break;
    case kKeyX:
      if (ctrlHeld_ && anchor_ != -1) {
        Copy();
        DeleteSelection();
      }
      break;
  }
  // Reached by every key except the left button, even by one that changed nothing.
  scrollToCaret_ = true;
}

void CGUIMultiTextBoxView::OnKeyUp(int32_t number, int32_t key) {
  CGUIViewBase::OnKeyUp(number, key);
  if (Model() == nullptr || composing_) return;
  if (key == kKeyLeftButton && FromBar(number)) return;
  if (key == kKeyShift) shiftHeld_ = false;
  if (key == kKeyControl) ctrlHeld_ = false;
  // A click without a drag leaves the anchor at the caret. It is removed here, or the next
  // Backspace would take it for a selection and not delete the character before the caret.
  if ((key == kKeyLeftButton || key == kKeyShift) && anchor_ == Caret()) anchor_ = -1;
}

void CGUIMultiTextBoxView::CaretFromCursor() {
  const CGUIMultiTextBoxModel& model = TheModel();
  const int64_t x = int64_t{CursorPos(false)} - model.x - kMargin;
  const int64_t y = int64_t{CursorPos(true)} - model.y - kMargin;
  // A quarter of the line height is the tolerance to the right and below. With q = 5 and
  // characters 10 wide, x = 12 puts the caret after the first character (10 + 5 reaches 12) and x
  // = 16 after the second.
  const int64_t q = partsengine::GetFontLineHeight(model.font) / 4;
  const int64_t s = model.font.size;
  const std::string text = ViewText();
  int64_t cx = -s * hs_;
  // The lower edge of the current line, starting from the first line of the text, which lies above
  // the view when scrolled.
  int64_t bottom = q + (1 - vs_) * s;
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = CharLengthAt(text, at);
    if (cx + q >= x && bottom >= y) break;
    if (text[at] == '\n') {
      // The right line ended before x was reached, so the caret goes in front of its break. A
      // click below the last line runs on to the end of the text.
      if (bottom >= y) break;
      bottom += s;
      cx = -s * hs_;
    } else {
      cx += MeasureGUIText(text.substr(at, length), model.font).width;
    }
    at += length;
  }
  MoveCaretToByte(at);
}

void CGUIMultiTextBoxView::MoveCaretToByte(size_t at) {
  // Copied first, as both halves are overwritten. `at` must lie on a character boundary and not
  // past the end, where substr would throw.
  const std::string text = ViewText();
  before_ = text.substr(0, at);
  after_ = text.substr(at);
}

void CGUIMultiTextBoxView::CaretUp() {
  const std::string text = ViewText();
  const size_t caret = before_.size();
  const size_t lineBreak = before_.rfind('\n');
  if (lineBreak == std::string::npos) return;
  // The column is counted in bytes, not pixels: in "abcd\nefg" with the caret after "ef", the
  // break is at 4 and the column is 2, so the caret goes to byte 2.
  const size_t column = caret - (lineBreak + 1);
  const size_t previousEnd = lineBreak;
  // With an empty first line previousEnd is 0, and previousEnd - 1 would wrap round and search the
  // whole text.
  const size_t previousBreak =
      previousEnd == 0 ? std::string::npos : text.rfind('\n', previousEnd - 1);
  const size_t previousStart = previousBreak == std::string::npos ? 0 : previousBreak + 1;
  const size_t target = previousEnd - previousStart > column ? previousStart + column : previousEnd;
  MoveCaretToByte(OnCharBoundary(text, previousStart, target));
}

void CGUIMultiTextBoxView::CaretDown() {
  const std::string text = ViewText();
  const size_t caret = before_.size();
  const size_t nextBreak = text.find('\n', caret);
  if (nextBreak == std::string::npos) return;
  const size_t lineBreak = before_.rfind('\n');
  const size_t column = caret - (lineBreak == std::string::npos ? 0 : lineBreak + 1);
  const size_t nextStart = nextBreak + 1;
  const size_t following = text.find('\n', nextStart);
  const size_t nextEnd = following == std::string::npos ? text.size() : following;
  // A shorter next line takes the caret to its end: in "abcd\ne" with the caret at 3, the next
  // line runs from 5 to 6, so the target is 6.
  const size_t target = nextEnd - nextStart > column ? nextStart + column : nextEnd;
  MoveCaretToByte(OnCharBoundary(text, nextStart, target));
}

void CGUIMultiTextBoxView::Insert(const std::string& text) {
  // The selection goes before the length is counted: with a limit of 10 and a full text, 3
  // characters can replace 3 selected ones, as 7 + 3 still fits.
  if (anchor_ != -1) DeleteSelection();
  // Text that does not fit is dropped whole, never cut to the room left.
  if (CountChars(before_ + text + after_) <= TheModel().maxLength) before_ += text;
  scrollToCaret_ = true;
  SyncToModel();
}

// Takes two character positions in either order and leaves the caret at the lower one. They are
// 64-bit, so the callers' caret + 1 cannot overflow; past the end it deletes nothing.
void CGUIMultiTextBoxView::Delete(int64_t a, int64_t b) {
  const std::string text = ViewText();
  const int64_t count = CountChars(text);
  anchor_ = -1;
  // Backspace at the start asks for character -1: nothing goes.
  if (a == b || a < 0 || b < 0 || a > count || b > count) return;
  const size_t lo = ByteOfChar(text, std::min(a, b)), hi = ByteOfChar(text, std::max(a, b));
  before_ = text.substr(0, lo);
  after_ = text.substr(hi);
  SyncToModel();
}

void CGUIMultiTextBoxView::SyncToModel() {
  CGUIMultiTextBoxModel& model = TheModel();
  const std::string text = ViewText();
  // An equal text leaves the changed flag alone, so frames without an edit do not redraw the
  // parts.
  if (text == model.text) return;
  model.text = text;
  TruncateToMaxLength(model, model.maxLength);
  model.SetChanged(true);
}

void CGUIMultiTextBoxView::Copy() {
  if (anchor_ == -1) return;
  const std::string text = ViewText();
  const int32_t caret = Caret();
  const size_t lo = ByteOfChar(text, std::min(anchor_, caret));
  const size_t hi = ByteOfChar(text, std::max(anchor_, caret));
  libs::CopyTextToClipboard(ToClipboardLineEnds(std::string_view(text).substr(lo, hi - lo)));
}

void CGUIMultiTextBoxView::Paste() {
  // Insert applies its rules here too: the pasted text replaces the selection, and if it is too
  // long none of it goes in.
  Insert(CleanPastedText(libs::PasteTextFromClipboard(), true));
}

}  // namespace guiengine
