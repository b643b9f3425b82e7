// The single-line text box's settings (control type 6) with their defaults, its
// record in the GUI state image, and the Shift-JIS string operations the text boxes
// edit with. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_image.h"
#include "gui/base/model.h"
#include "gui/base/model_fields.h"

namespace guiengine {

class CGUITextBoxModel final : public CGUIModelBase<kTextBox> {
 public:
  explicit CGUITextBoxModel(int32_t number) : CGUIModelBase(number) {}

  bool SetPos(int32_t newX, int32_t newY);
  bool SetFont(const TextFont& newFont);
  // Stores a different text cut to maxLength characters.
  bool SetText(std::string_view newText);
  // Stores a different limit and cuts the text to it.
  bool SetMaxTextLength(int32_t length);
  // The base name only: the box derives no names.
  bool SetCGName(std::string_view name) { return Change(cgName, name); }

  // SaveTextBoxModel and LoadTextBoxModel, as the other models name them.
  void Save(fileimage::CFileImageMaker& maker) const;
  bool Load(common::FileImageCursor& cursor);

  int32_t x = 0, y = 0, z = 0;
  int32_t width = 200, height = 30;
  bool show = true;
  TextFont font = BlackGUIFont();
  std::string text;
  int32_t maxLength = 2000;                             // in characters
  int32_t selectR = 200, selectG = 200, selectB = 200;  // not clamped
  std::string cgName;
};

// The record: delegate index, x, y, Z, width, height, show byte, the font (type, size,
// colour B, G, R, bold, edge weight, edge colour B, G, R), the text with its 0 byte,
// the maximum length. The selection colour and the CG name are not in it.
void SaveTextBoxModel(const CGUITextBoxModel& model, fileimage::CFileImageMaker& maker);
// False at the first field that cannot be read (what was read stays). Otherwise the
// colours come back clamped with alphas 255, the text is cut to the limit and the
// model is marked changed; the selection colour and CG name stay as they were.
bool LoadTextBoxModel(CGUITextBoxModel& model, common::FileImageCursor& cursor);

// The model's text cut to `maxChars` characters; the changed flag is left alone.
void TruncateToMaxLength(CGUITextBoxModel& model, int32_t maxChars);

// Character-aware Shift-JIS operations. Character boundaries are found walking from
// the start (a trail byte may look like a lead byte), and a lead byte with nothing
// after it is a one-byte character of its own.
//
// The byte length of the character at `at` (0 at or past the end).
size_t CharLengthAt(std::string_view text, size_t at);
// The byte length of the last character (0 for an empty text).
size_t LastCharLength(std::string_view text);
// `at` moved back to the start of the character it falls in; the size at most.
size_t CharBoundaryAtOrBefore(std::string_view text, size_t at);
std::string PopFirstChar(std::string& text);
std::string PopLastChar(std::string& text);
// Keeps the first `n` characters; a negative `n` empties the text.
void TruncateToChars(std::string& text, int32_t n);

// The clipboard form of copied text: every line feed not already after a carriage
// return gets one.
std::string ToClipboardLineEnds(std::string_view text);
// Pasted text as typing: bytes below 32 and 127 go, a tab becomes a blank; with
// `keepLineBreaks` CR LF and a lone LF become one LF, without they go too.
std::string CleanPastedText(std::string_view text, bool keepLineBreaks);

}  // namespace guiengine
