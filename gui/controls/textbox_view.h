// The single-line text box's view: four parts (background, selection, caret, text),
// the text split at the caret, editing from keys, the mouse and the clipboard, typed
// text from the IME while the box has the focus, and the text scrolled sideways so
// that the caret stays in sight. Every edit goes back into the model. Caret and
// selection are byte offsets on character boundaries. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "gui/base/view_base.h"
#include "gui/controls/textbox_model.h"
#include "platform/window/text_input.h"

namespace partsengine {
class CTextSprite;
}  // namespace partsengine

namespace guiengine {

// ORDER: the virtual-key codes the text boxes edit with.
enum GUIEditKey : int32_t {
  kKeyLeftButton = 1,
  kKeyBackspace = 8,
  kKeyEnter = 13,
  kKeyShift = 16,
  kKeyControl = 17,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeyDelete = 46,
  kKeyA = 65,
  kKeyC = 67,
  kKeyV = 86,
  kKeyX = 88,
};

// IME input shared by the text boxes: only the box that began it ends it, so a box
// losing the focus after another one gained it leaves that one typing. Nothing
// without the IME.
void BeginGUITextInput(const void* owner);
void EndGUITextInput(const void* owner);
// Whether a text box has begun the IME input that runs now (and so draws the
// composition itself).
bool GUITextInputHasOwner();
// The font type whose face the IME is given (the inverse of the face chosen for a
// type): 0 for a face no type gives.
int32_t GUIFontTypeOfFace(std::string_view face);
// Whether the IME shows candidates or composes now; false without the IME.
bool IsGUITextInputBusy();
// The IME's font, its face from the font type; nothing without the IME.
void SetGUITextInputFont(const TextFont& font);

// The composition the IME is editing is drawn by the box that has the focus, in its
// own text and font, as a committed text would stand: on a light ground, its segment
// being converted in the box's selection colour. What a text content's highlight
// shows of it, so that it is set again only on a change.
struct GUICompositionMark {
  int32_t first = -1;  // the composition's first character in the text; -1: none
  int32_t characters = 0;
  int32_t segmentFirst = 0, segmentLength = 0;
  int32_t r = 0, g = 0, b = 0;  // the segment's colour
  bool operator==(const GUICompositionMark&) const = default;
};
inline constexpr int32_t kGUICompositionGround[3] = {220, 232, 255};
// The mark of `composition` from character `first` of a text, in the segment colour.
GUICompositionMark MarkComposition(const platform::Composition& composition, int32_t first,
                                   int32_t r, int32_t g, int32_t b);
// Adds the mark's ranges to the content's highlight (nothing for no mark).
void HighlightComposition(partsengine::CTextSprite& text, const GUICompositionMark& mark);
// The byte offset after the composition's first `characters` characters.
size_t CompositionBytes(const platform::Composition& composition, int32_t characters);

class CGUITextBoxView final : public CGUIViewBase {
 public:
  static constexpr int32_t kMargin = 6;
  // ORDER: the part numbers are taken in this order.
  enum PartIndex { kBackground, kSelection, kCaret, kText, kPartCount };

  explicit CGUITextBoxView(const GUIViewContext& context);

  void OnKeyDown(int32_t number, int32_t key) override;
  void OnKeyHold(int32_t number, int32_t key) override;
  void OnKeyRepeat(int32_t number, int32_t key) override;
  void OnKeyUp(int32_t number, int32_t key) override;
  void OnFocusIn(int32_t number) override;
  void OnFocusOut(int32_t number) override;

  // The view's edit state as the last event or layout left it.
  std::string ViewText() const { return before_ + after_; }
  // What the text part shows: the view's text, with the composition in place of the
  // selection (or at the caret) while the box has the focus.
  std::string ShownText() const;
  int32_t Caret() const { return static_cast<int32_t>(before_.size()); }
  int32_t Anchor() const { return anchor_; }
  int32_t Scroll() const { return scroll_; }

 protected:
  void Rebuild(bool first) override;
  void Tick(int32_t elapsed) override { blink_ += elapsed; }
  void Idle(int32_t elapsed) override;

 private:
  ~CGUITextBoxView() override;

  CGUITextBoxModel& TheModel() const { return *ModelAs<CGUITextBoxModel>(); }
  void Layout();
  void BuildParts();
  void PlaceParts(bool focus, int32_t cx);
  void PlaceSelection();
  void ShowText();
  // The bytes of the view's text a composition takes the place of: the selection, or
  // none at the caret.
  std::pair<size_t, size_t> Replaced() const;
  // The shown text before the caret a composition's cursor places.
  std::string ShownBeforeCaret() const;
  // The caret before the first character whose left edge plus a quarter line is at or
  // right of the cursor.
  void CaretFromCursor();
  void Insert(const std::string& text);
  // Removes the bytes between two positions (either order); the caret lands at the
  // lower one. Positions off the text or off a character boundary remove nothing.
  void DeleteRange(int64_t p1, int64_t p2);
  void DeleteSelection();
  void SyncToModel();
  void MoveLeft();
  void MoveRight();
  void Copy();
  void Paste();
  void SelectAll();
  int32_t Width(const std::string& text) const;

  bool skipNextKey_ = false;
  bool shiftHeld_ = false;
  bool ctrlHeld_ = false;
  int32_t anchor_ = -1;
  int64_t blink_ = 0;
  std::string before_;
  std::string after_;
  int32_t scroll_ = 0;       // 0 or negative
  int32_t shownScroll_ = 0;  // scroll_, or the composition's while one is shown
  // The model's values as the last layout copied them, font size forced.
  int32_t x_ = 0, y_ = 0, z_ = 0, width_ = 0, height_ = 0;
  bool show_ = true;
  TextFont font_;
  // What the text part shows, so that it is set again only on a change.
  bool textShown_ = false;
  std::string shownText_;
  TextFont shownFont_;
  // The composition while the box has the focus (none otherwise), and its mark.
  platform::Composition composition_;
  GUICompositionMark shownMark_;
};

}  // namespace guiengine
