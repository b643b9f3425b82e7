/*
 * Edits and draws the single-line text box. The text is held as two strings, before and after the
 * caret, and the selection as the byte offset of its other end, anchor_, with -1 for none. Key
 * events change these; Layout, run by both Rebuild and Idle, first takes over a text changed in
 * the model, then adds what the IME has finished, scrolls to the caret, places the parts and
 * writes the text back. An unfinished composition is only drawn and never enters the model. One
 * IME input is shared by the whole program, so its current owner is remembered here.
 */
#include "gui/controls/textbox_view.h"

#include <algorithm>

#include "common/window_interfaces.h"
#include "gui/base/bridge.h"
#include "gui/base/text.h"
#include "gui/message_texts.h"
#include "libs/clipboard_library.h"
#include "parts/contents/construction_sprite.h"
#include "parts/contents/text_sprite.h"
#include "parts/gui_controller_stack.h"
#include "parts/parts.h"

namespace guiengine {
namespace {

// Who began the IME input that runs now; never read through.
const void* g_inputOwner = nullptr;

// Every type other than 1 and 256 is shown in the Gothic face; GUIFontTypeOfFace turns such a face
// back into 0, whatever the type was.
const char* FaceOf(int32_t type) {
  namespace m = messages::gui;
  switch (type) {
    case 1:
      return m::kFaceMincho;
    case 256:
      return m::kFaceExternal;
    default:
      return m::kFaceGothic;
  }
}

}  // namespace

// A new owner simply replaces the old one. When the old one then calls EndGUITextInput it no
// longer matches, so losing the focus late cannot close the input the new one has just opened.
void BeginGUITextInput(const void* owner) {
  g_inputOwner = owner;
  GUIBridge::BeginIME();
  GUIBridge::OpenIME();
}

void EndGUITextInput(const void* owner) {
  // The null test matters when no input runs: a null owner would equal the empty g_inputOwner and
  // close the IME.
  if (owner == nullptr || owner != g_inputOwner) return;
  g_inputOwner = nullptr;
  GUIBridge::CloseIME();
  GUIBridge::EndIME();
}

bool GUITextInputHasOwner() {
  return g_inputOwner != nullptr;
}

int32_t GUIFontTypeOfFace(std::string_view face) {
  for (const int32_t type : {1, 256})
    if (face == FaceOf(type)) return type;
  return 0;
}

// While this holds, keys belong to the IME, and the box's key handlers leave text, caret and
// selection alone.
bool IsGUITextInputBusy() {
  return GUIBridge::IsIMEConverting() || GUIBridge::IsIMEInputting();
}

void SetGUITextInputFont(const TextFont& font) {
  GUIBridge::SetIMEFont(font.size, FaceOf(font.type));
}

// A composition counts its cursor in characters, while the strings here are cut by bytes: with two
// two-byte characters, cursor 1 gives 2. A count past the end gives the whole length.
size_t CompositionBytes(const platform::Composition& composition, int32_t characters) {
  size_t at = 0;
  for (int32_t i = 0; i < characters && at < composition.text.size(); ++i)
    at += CharLengthAt(composition.text, at);
  return at;
}

// The colour given is for the segment being converted; the rest of the composition gets
// kGUICompositionGround in HighlightComposition.
GUICompositionMark MarkComposition(const platform::Composition& composition, int32_t first,
                                   int32_t r, int32_t g, int32_t b) {
  if (composition.text.empty()) return {};
  return {first, composition.characters, composition.segmentFirst, composition.segmentLength, r, g,
          b};
}

void HighlightComposition(partsengine::CTextSprite& text, const GUICompositionMark& mark) {
  if (mark.first < 0) return;
  const int32_t* ground = kGUICompositionGround;
  text.AddHighlight(mark.first, mark.characters, ground[0], ground[1], ground[2]);
  // The segment is counted from the start of the composition, so a composition at character 3 with
  // its segment at 2 is marked from character 5.
  if (mark.segmentLength > 0)
    text.AddHighlight(ClampToInt32(int64_t{mark.first} + mark.segmentFirst), mark.segmentLength,
                      mark.r, mark.g, mark.b);
}

CGUITextBoxView::CGUITextBoxView(const GUIViewContext& context)
    : CGUIViewBase(kTextBox, context, kPartCount) {}

// The owner is known by address alone, so it must be given up before another object can stand at
// the same address.
CGUITextBoxView::~CGUITextBoxView() {
  // A box that goes while typing into it ends the typing.
  EndGUITextInput(this);
}

int32_t CGUITextBoxView::Width(const std::string& text) const {
  return MeasureGUIText(text, font_).width;
}

// Layout goes first because BuildParts draws with the sizes Layout copies from the model.
void CGUITextBoxView::Rebuild(bool) {
  Layout();
  BuildParts();
}

void CGUITextBoxView::Idle(int32_t) {
  Layout();
  // The layout's own edits (typed text, the forced font) redraw at once.
  CGUITextBoxModel& model = TheModel();
  if (!model.IsChanged()) return;
  BuildParts();
  model.SetChanged(false);
}

void CGUITextBoxView::Layout() {
  CGUITextBoxModel& model = TheModel();
  // A difference here means the text was changed in the model, not by this box, whose edits are
  // written back by SyncToModel. The caret then goes to the start.
  if (ViewText() != model.text) {
    before_.clear();
    after_ = model.text;
    // The old anchor may lie past the new text or inside one of its characters.
    if (anchor_ != -1)
      anchor_ = static_cast<int32_t>(
          CharBoundaryAtOrBefore(after_, static_cast<size_t>(std::max(anchor_, 0))));
  }
  x_ = model.x;
  y_ = model.y;
  z_ = model.z;
  width_ = model.width;
  height_ = model.height;
  show_ = model.show;
  font_ = model.font;

  const bool focus = IsFocus();
  if (focus) {
    SetGUITextInputFont(font_);
    const std::string typed = GUIBridge::GetIMEResultText();
    // Typed text goes in after the model's text was taken over, so it joins the current text. The
    // result is cleared next, or the following layout would insert it again.
    if (!typed.empty()) Insert(typed);
    GUIBridge::ClearIMEResult();
  }
  // Without the focus the composition is empty, so a box never shows what is being typed into
  // another one.
  composition_ = focus ? GUIBridge::GetIMEComposition() : platform::Composition();

  // The text fills the box's inner height; never below one pixel.
  font_.size = ClampToInt32(std::max<int64_t>(int64_t{height_} - kMargin, 1));
  // The size that follows from the height replaces any size set in the model. Writing it back
  // keeps the measuring done with the model's font, as in CaretFromCursor, in step with what is
  // drawn.
  if (!partsengine::TextFontEquals(font_, model.font)) {
    model.font = font_;
    model.SetChanged(true);
  }

  // The scroll is zero or negative and is added to text positions. With 100 pixels of inner width,
  // a caret at 150 and scroll 0, the scroll becomes 100 - 150 - 1 = -51 and the caret stands on
  // the last pixel, 99. A caret left of the edge is brought back in by half a margin, and the
  // final limit keeps a gap from opening before the first character.
  const int32_t cx = Width(ShownBeforeCaret());
  int64_t scroll = scroll_;
  if (scroll + cx < 0) scroll = kMargin / 2 - cx;
  if (int64_t{width_} - kMargin < cx + scroll + 1) scroll = int64_t{width_} - kMargin - cx - 1;
  if (scroll > 0) scroll = 0;
  shownScroll_ = ClampToInt32(scroll);
  // A composition scrolls only while it is shown: a cancel leaves the box as it was.
  if (composition_.text.empty()) scroll_ = shownScroll_;

  PlaceParts(focus, cx);
  SyncToModel();
}

void CGUITextBoxView::PlaceParts(bool focus, int32_t cx) {
  const int32_t half = kMargin / 2;
  if (partsengine::CParts* caret = PartOf(Part(kCaret))) {
    bool shown = false;
    if (focus) {
      const int32_t cursorX = ClampToInt32(int64_t{x_} + half + cx + shownScroll_);
      const int32_t cursorY = ClampToInt32(int64_t{y_} + half);
      caret->SetPos(cursorX, cursorY);
      // The caret shows for the first 500 of every 1000 counts, so setting blink_ to 0 after a
      // move or an edit makes it visible at once.
      shown = blink_ % 1000 < 500 && show_;
      // The IME is placed in the caret's hidden phase too, so its position does not depend on the
      // blinking.
      GUIBridge::SetIMEPos(cursorX, cursorY);
    }
    caret->SetShow(shown);
  }
  PlaceSelection();
  ShowText();
  if (partsengine::CParts* text = PartOf(Part(kText))) {
    text->SetPos(ClampToInt32(int64_t{x_} + half), ClampToInt32(int64_t{y_} + half));
    // Background, selection and text take z, z + 1 and z + 2, which keeps the selection's fill
    // between the background and the letters.
    text->SetZ(ClampToInt32(int64_t{z_} + 2));
    text->SetShow(show_);
  }
  if (partsengine::CParts* background = PartOf(Part(kBackground))) {
    background->SetPos(x_, y_);
    background->SetZ(z_);
    background->SetShow(show_);
  }
  if (partsengine::CParts* selection = PartOf(Part(kSelection)))
    selection->SetZ(ClampToInt32(int64_t{z_} + 1));
  if (partsengine::CParts* caret = PartOf(Part(kCaret)))
    caret->SetZ(ClampToInt32(int64_t{z_} + half));
}

// The byte range a composition takes the place of: the selection, or an empty range at the caret.
// With 5 bytes before the caret and the anchor at 2 it is 2 to 5. The anchor is limited to the
// text's size because the callers pass these bounds to substr, which throws past the end.
std::pair<size_t, size_t> CGUITextBoxView::Replaced() const {
  const size_t caret = before_.size();
  if (anchor_ == -1) return {caret, caret};
  const size_t anchor = std::min(static_cast<size_t>(std::max(anchor_, 0)), caret + after_.size());
  return {std::min(anchor, caret), std::max(anchor, caret)};
}

std::string CGUITextBoxView::ShownText() const {
  if (composition_.text.empty()) return ViewText();
  const auto [lo, hi] = Replaced();
  const std::string text = ViewText();
  return text.substr(0, lo) + composition_.text + text.substr(hi);
}

// During a composition the caret stands inside it, so its own text up to its cursor counts as
// well. Layout measures this string to scroll and to place the caret.
std::string CGUITextBoxView::ShownBeforeCaret() const {
  if (composition_.text.empty()) return before_;
  return ViewText().substr(0, Replaced().first) +
         composition_.text.substr(0, CompositionBytes(composition_, composition_.cursor));
}

void CGUITextBoxView::PlaceSelection() {
  partsengine::CParts* part = PartOf(Part(kSelection));
  if (part == nullptr) return;
  // A composition stands where the selection was: what it replaces is not shown.
  if (anchor_ == -1 || !composition_.text.empty()) {
    part->SetShow(false);
    return;
  }
  const std::string text = ViewText();
  const size_t caret = before_.size();
  const size_t lo = std::min(static_cast<size_t>(anchor_), caret);
  const size_t hi = std::max(static_cast<size_t>(anchor_), caret);
  const int64_t inner = int64_t{x_} + kMargin / 2;
  // scroll_ serves here because the selection is drawn only without a composition, when Layout has
  // made it equal to shownScroll_.
  const int64_t left = inner + Width(text.substr(0, lo)) + scroll_;
  const int64_t span = Width(text.substr(lo, hi - lo));
  part->SetPos(ClampToInt32(std::max(left, inner)), ClampToInt32(int64_t{y_} + kMargin / 2));
  part->SetShow(show_);
  partsengine::CConstructionSprite* sprite = GUIBridge::GetConstructionSprite(Part(kSelection), 1);
  if (sprite == nullptr) return;
  // The selection is cut to the box's inner edges. With edges 10 and 110, a selection from -20
  // that is 60 wide ends at 40 and shows 40 - 10 = 30 pixels, starting at 10.
  const int64_t width =
      std::min(left + span, int64_t{x_} + width_ - kMargin / 2) - std::max(left, inner);
  const int32_t height = sprite->GetHeight();
  if (width >= 0 && height >= 0) sprite->SetSurfaceArea(0, 0, ClampToInt32(width), height);
}

void CGUITextBoxView::ShowText() {
  partsengine::CTextSprite* text = TextOf(Part(kText));
  if (text == nullptr) return;
  // Scrolling moves the window over the drawn text, not the text itself: a scroll of -51 shows the
  // surface from x 51.
  const int32_t sx = ClampToInt32(-int64_t{shownScroll_});
  const int32_t w = ClampToInt32(int64_t{width_} - kMargin),
                h = ClampToInt32(int64_t{height_} - kMargin);
  const partsengine::SurfaceArea& area = text->Area();
  if (sx >= 0 && w >= 0 && h >= 0 &&
      (area.x != sx || area.y != 0 || area.width != w || area.height != h))
    text->SetSurfaceArea(sx, 0, w, h);
  const std::string shown = ShownText();
  // Text and font are set again only when one differs from what was last shown. textShown_ covers
  // the first pass, when an empty text would already equal the empty shownText_.
  if (!textShown_ || shown != shownText_ || !partsengine::TextFontEquals(font_, shownFont_)) {
    text->SetFont(font_);
    GUIBridge::SetPartText(Part(kText), shown);
    textShown_ = true;
    shownText_ = shown;
    shownFont_ = font_;
  }
  const CGUITextBoxModel& model = TheModel();
  // Highlights count characters, while Replaced gives bytes, hence the conversion.
  const GUICompositionMark mark =
      MarkComposition(composition_, CountChars(ViewText().substr(0, Replaced().first)),
                      model.selectR, model.selectG, model.selectB);
  if (mark == shownMark_) return;
  text->ClearHighlight();
  HighlightComposition(*text, mark);
  shownMark_ = mark;
}

// Draws the surfaces only; where they stand and whether they show is up to PlaceParts. A box
// without width or height keeps what it had.
void CGUITextBoxView::BuildParts() {
  const CGUITextBoxModel& model = TheModel();
  if (width_ <= 0 || height_ <= 0) return;
  const int32_t background = Part(kBackground);
  GUIBridge::ClearPartProcess(background);
  if (model.cgName.empty()) {
    GUIBridge::AddPartCreate(background, width_, height_);
    GUIBridge::AddPartFillWhite(background, width_, height_);
    GUIBridge::AddPartRect(1, background, 1, 1, width_ - 2, height_ - 2, 150, 150, 150);
    GUIBridge::AddPartRect(1, background, 0, 0, width_, height_, 100, 100, 100);
  } else {
    const int32_t cw = GUIBridge::GetCGWidth(model.cgName);
    const int32_t ch = GUIBridge::GetCGHeight(model.cgName);
    // The surface takes the larger size each way: a CG 240 wide in a box 200 wide gets 240.
    GUIBridge::AddPartCreate(background, std::max(width_, cw), std::max(height_, ch));
    GUIBridge::AddPartCopyCG(background, model.cgName, cw, ch, cw, ch);
  }
  GUIBridge::BuildPart(1, background);
  // A box no higher than its margins has no room for a caret or a selection.
  const int32_t inner = height_ - kMargin;
  if (inner <= 0) return;
  const int32_t caret = Part(kCaret);
  GUIBridge::ClearPartProcess(caret);
  GUIBridge::AddPartCreate(caret, 1, inner);
  GUIBridge::AddPartFill(caret, 1, inner, 0, 0, 0);
  GUIBridge::BuildPart(1, caret);
  const int32_t selection = Part(kSelection);
  GUIBridge::ClearPartProcess(selection);
  // Made as wide as the box once; PlaceSelection then narrows the visible area, so a changing
  // selection needs no new drawing.
  GUIBridge::AddPartCreate(selection, width_, inner);
  GUIBridge::AddPartFill(selection, width_, inner, model.selectR, model.selectG, model.selectB);
  GUIBridge::BuildPart(1, selection);
}

// An equal text returns early and leaves the changed flag alone, so merely moving the caret
// redraws nothing. If the limit does cut the text, the next Layout sees the difference and takes
// over the cut text.
void CGUITextBoxView::SyncToModel() {
  CGUITextBoxModel& model = TheModel();
  const std::string text = ViewText();
  if (text == model.text) return;
  model.text = text;
  TruncateToMaxLength(model, model.maxLength);
  model.SetChanged(true);
}

void CGUITextBoxView::CaretFromCursor() {
  int32_t cursorX = 0, cursorY = 0;
  {
    // The inner block ends the input object's life as soon as the position is read. Without a
    // bound device the cursor counts as 0, 0.
    const partsengine::MainSystemInput input;
    const partsengine::InputSources& sources = input.Sources();
    if (sources.Bound()) sources.device->GetCursorPos(&cursorX, &cursorY);
  }
  const CGUITextBoxModel& model = TheModel();
  const int64_t px = int64_t{cursorX} - x_ - kMargin / 2;
  std::string rest = ViewText();
  before_.clear();
  after_.clear();
  const int64_t quarter = partsengine::GetFontLineHeight(model.font) / 4;
  int64_t edge = scroll_;
  // The caret passes a character once the cursor is more than a quarter of the line height beyond
  // its left edge. With a line height of 20, characters 10 wide and no scroll, a cursor at 14
  // passes the first (14 > 5) but not the second (14 < 15).
  while (!rest.empty() && px > edge + quarter) {
    const std::string c = PopFirstChar(rest);
    before_ += c;
    edge += MeasureGUIText(c, model.font).width;
  }
  after_ = std::move(rest);
}

void CGUITextBoxView::Insert(const std::string& text) {
  // The selection goes before the length is checked, so its room counts as free. It stays deleted
  // even when the new text then proves too long.
  if (anchor_ != -1) DeleteSelection();
  const CGUITextBoxModel& model = TheModel();
  // Text that does not fit is dropped whole, never cut to the room left.
  if (CountChars(before_ + text + after_) <= model.maxLength) before_ += text;
  SyncToModel();
}

// The ends may come in either order, and the caret is left where the range began. A range that is
// empty, out of bounds or cutting a character in two deletes nothing.
void CGUITextBoxView::DeleteRange(int64_t p1, int64_t p2) {
  const std::string text = ViewText();
  const int64_t size = static_cast<int64_t>(text.size());
  const int64_t lo = std::min(p1, p2), hi = std::max(p1, p2);
  const auto onBoundary = [&](int64_t at) {
    return at == size ||
           CharBoundaryAtOrBefore(text, static_cast<size_t>(at)) == static_cast<size_t>(at);
  };
  // The bounds are tested first, so onBoundary never converts a negative offset.
  if (lo != hi && lo >= 0 && hi <= size && onBoundary(lo) && onBoundary(hi)) {
    const auto l = static_cast<size_t>(lo), h = static_cast<size_t>(hi);
    before_ = text.substr(0, l);
    after_ = text.substr(h);
    // Moving the scroll right by the removed width keeps the text after the range in place: -50
    // with 20 pixels removed gives -30. The next Layout brings a positive result back to 0.
    scroll_ = ClampToInt32(int64_t{scroll_} +
                           MeasureGUIText(text.substr(l, h - l), TheModel().font).width);
  }
  SyncToModel();
}

void CGUITextBoxView::DeleteSelection() {
  DeleteRange(anchor_, Caret());
  anchor_ = -1;
}

// One whole character crosses the caret, so the text stays the same and needs no sync. Without
// Shift the selection is dropped; with it the anchor stays and the selection grows or shrinks.
void CGUITextBoxView::MoveLeft() {
  if (before_.empty()) return;
  after_ = PopLastChar(before_) + after_;
  if (!shiftHeld_) anchor_ = -1;
  blink_ = 0;
}

void CGUITextBoxView::MoveRight() {
  if (after_.empty()) return;
  before_ += PopFirstChar(after_);
  if (!shiftHeld_) anchor_ = -1;
  blink_ = 0;
}

void CGUITextBoxView::SelectAll() {
  before_ = ViewText();
  after_.clear();
  // The anchor at 0 and the caret at the end select everything between them.
  anchor_ = 0;
  blink_ = 0;
}

void CGUITextBoxView::Copy() {
  if (anchor_ == -1) return;
  const size_t caret = before_.size();
  const size_t lo = std::min(static_cast<size_t>(anchor_), caret);
  const size_t hi = std::max(static_cast<size_t>(anchor_), caret);
  libs::CopyTextToClipboard(ToClipboardLineEnds(ViewText().substr(lo, hi - lo)));
}

void CGUITextBoxView::Paste() {
  // One line: the line breaks of pasted text go.
  const std::string text = CleanPastedText(libs::PasteTextFromClipboard(), false);
  // An empty paste still goes on when there is a selection, and Insert then deletes it.
  if (text.empty() && anchor_ == -1) return;
  Insert(text);
  blink_ = 0;
}

void CGUITextBoxView::OnKeyDown(int32_t number, int32_t key) {
  CGUIViewBase::OnKeyDown(number, key);
  if (Model() == nullptr || IsGUITextInputBusy() || key != kKeyLeftButton) return;
  CaretFromCursor();
  // Both ends of the selection start at the pressed spot. OnKeyHold moves only the caret while the
  // button is down, which drags the selection open.
  anchor_ = Caret();
}

void CGUITextBoxView::OnKeyHold(int32_t number, int32_t key) {
  CGUIViewBase::OnKeyHold(number, key);
  if (Model() == nullptr || IsGUITextInputBusy()) return;
  switch (key) {
    case kKeyLeftButton:
      CaretFromCursor();
      blink_ = 0;
      break;
    case kKeyShift:
      // The anchor is set only when there is none, so a held Shift extends from where it first
      // went down.
      if (anchor_ == -1) anchor_ = Caret();
      shiftHeld_ = true;
      break;
    case kKeyControl:
      ctrlHeld_ = true;
      break;
  }
}

void CGUITextBoxView::OnKeyRepeat(int32_t number, int32_t key) {
  CGUIViewBase::OnKeyRepeat(number, key);
  if (Model() == nullptr) return;
  if (IsGUITextInputBusy()) {
    skipNextKey_ = true;
    return;
  }
  if (skipNextKey_) {
    // The key that ended a composition is the IME's, not the box's.
    skipNextKey_ = false;
    return;
  }
  const int32_t caret = Caret();
  switch (key) {
    case kKeyLeft:
      MoveLeft();
      break;
    case kKeyRight:
      MoveRight();
      break;
    case kKeyBackspace:
      // Without a selection the character before the caret goes: a caret at 5 after a two-byte
      // character deletes 3 to 5. At the start of the text the length is 0 and the empty range
      // deletes nothing.
      if (anchor_ == -1)
        DeleteRange(caret, int64_t{caret} - static_cast<int64_t>(LastCharLength(before_)));
      else
        DeleteRange(anchor_, caret);
      anchor_ = -1;
      blink_ = 0;
      break;
    case kKeyDelete:
      if (anchor_ == -1)
        DeleteRange(caret, int64_t{caret} + static_cast<int64_t>(CharLengthAt(after_, 0)));
      else
        DeleteRange(anchor_, caret);
      anchor_ = -1;
      break;
    case kKeyA:
      // The letter keys act only with Control; typed letters reach the text as the IME's result in
      // Layout.
      if (ctrlHeld_) SelectAll();
      break;
    case kKeyC:
      if (ctrlHeld_) Copy();
      break;
    case kKeyV:
      if (ctrlHeld_) Paste();
      break;
    case kKeyX:
      if (ctrlHeld_ && anchor_ != -1) {
        // The copy must come first, since DeleteSelection removes both the text and the anchor it
        // needs.
        Copy();
        DeleteSelection();
        blink_ = 0;
      }
      break;
  }
}

void CGUITextBoxView::OnKeyUp(int32_t number, int32_t key) {
  CGUIViewBase::OnKeyUp(number, key);
  if (Model() == nullptr || IsGUITextInputBusy()) return;
  if (key == kKeyShift) shiftHeld_ = false;
  if (key == kKeyControl) ctrlHeld_ = false;
  // A click without a drag, or Shift without a move, leaves both ends together; -1 turns that back
  // into no selection.
  if ((key == kKeyLeftButton || key == kKeyShift) && Caret() == anchor_) anchor_ = -1;
}

void CGUITextBoxView::OnFocusIn(int32_t number) {
  CGUIViewBase::OnFocusIn(number);
  if (Model() == nullptr) return;
  blink_ = 0;
  BeginGUITextInput(this);
}

void CGUITextBoxView::OnFocusOut(int32_t number) {
  CGUIViewBase::OnFocusOut(number);
  if (Model() == nullptr) return;
  EndGUITextInput(this);
  anchor_ = -1;
  shiftHeld_ = false;
  // A Control flag left set would make a plain A select everything when the box next has the
  // focus.
  ctrlHeld_ = false;
}

}  // namespace guiengine
