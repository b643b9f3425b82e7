/*
 * Keeps the single-line text box's settings and their record, and gives the text boxes string
 * operations that never split a two-byte Shift-JIS character. The setters hand over to shared
 * helpers. The string operations rest on CharLengthAt: walking from the start with it finds the
 * character boundaries, and popping and truncating are built on that walk. Positions and lengths
 * are in bytes unless a function counts characters.
 */
#include "gui/controls/textbox_model.h"

#include "gui/base/text.h"
#include "parts/contents/text_sprite.h"

namespace guiengine {

bool CGUITextBoxModel::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

bool CGUITextBoxModel::SetFont(const TextFont& newFont) {
  return ChangeGUIFont(*this, newFont);
}

bool CGUITextBoxModel::SetText(std::string_view newText) {
  return ChangeGUILimitedText(*this, newText);
}

bool CGUITextBoxModel::SetMaxTextLength(int32_t length) {
  return ChangeGUIMaxTextLength(*this, length);
}

void CGUITextBoxModel::Save(fileimage::CFileImageMaker& maker) const {
  SaveTextBoxModel(*this, maker);
}

bool CGUITextBoxModel::Load(common::FileImageCursor& cursor) {
  return LoadTextBoxModel(*this, cursor);
}

void SaveTextBoxModel(const CGUITextBoxModel& model, fileimage::CFileImageMaker& maker) {
  maker.WriteInt32(model.GetDelegateIndex());
  for (int32_t value : {model.x, model.y, model.z, model.width, model.height})
    maker.WriteInt32(value);
  maker.WriteBool(model.show);
  partsengine::WriteTextFontRecord(maker, model.font);
  maker.WriteCString(model.text);
  maker.WriteInt32(model.maxLength);
}

bool LoadTextBoxModel(CGUITextBoxModel& model, common::FileImageCursor& cursor) {
  if (!ReadGUIDelegateIndex(cursor, model) ||
      !ReadGUIInts(cursor, {&model.x, &model.y, &model.z, &model.width, &model.height}) ||
      !ReadGUIBools(cursor, {&model.show}) ||
      !partsengine::ReadTextFontRecord(cursor, model.font) || !cursor.ReadCString(model.text) ||
      !cursor.ReadInt32(model.maxLength))
    return false;
  // The text is cut only now because its limit is the last field of the record.
  TruncateToMaxLength(model.text, model.maxLength);
  model.SetChanged(true);
  return true;
}

void TruncateToMaxLength(CGUITextBoxModel& model, int32_t maxChars) {
  TruncateToMaxLength(model.text, maxChars);
}

size_t CharLengthAt(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  // The bytes 82 A0 give 2, but a lone 82 at the end gives 1, so position plus length never passes
  // the end of the text.
  return IsSJISLeadByte(static_cast<uint8_t>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

// For 'A' 82 A0 and `at` 2, the walk goes from 0 to 1, finds the next start, 3, beyond 2 and
// returns 1. It ends because `at` lies inside the text, where each step is at least one byte.
size_t CharBoundaryAtOrBefore(std::string_view text, size_t at) {
  if (at >= text.size()) return text.size();
  size_t start = 0;
  while (true) {
    const size_t next = start + CharLengthAt(text, start);
    if (next > at) return start;
    start = next;
  }
}

size_t LastCharLength(std::string_view text) {
  if (text.empty()) return 0;
  // The start of the character holding the last byte: for 'A' 82 A0 that is 1, and 3 - 1 gives 2.
  return text.size() - CharBoundaryAtOrBefore(text, text.size() - 1);
}

// An empty text gives an empty character and stays empty, here and in PopLastChar.
std::string PopFirstChar(std::string& text) {
  const size_t length = CharLengthAt(text, 0);
  std::string first = text.substr(0, length);
  text.erase(0, length);
  return first;
}

std::string PopLastChar(std::string& text) {
  const size_t length = LastCharLength(text);
  std::string last = text.substr(text.size() - length);
  text.resize(text.size() - length);
  return last;
}

void TruncateToChars(std::string& text, int32_t n) {
  if (n < 0) {
    text.clear();
    return;
  }
  // A character takes at least one byte, so a text of no more than n bytes cannot hold more than n
  // characters and needs no walk.
  if (text.size() <= static_cast<size_t>(n)) return;
  size_t at = 0;
  for (int32_t i = 0; i < n && at < text.size(); ++i) at += CharLengthAt(text, at);
  text.resize(at);
}

std::string ToClipboardLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = CharLengthAt(text, i);
    // "a\nb\r\n" becomes "a\r\nb\r\n": the second line feed finds the return already copied and
    // gets no other.
    if (length == 1 && text[i] == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string CleanPastedText(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  // Bytes below 32 and 127 are never the second byte of a character: a byte-wise
  // pass keeps every two-byte character whole.
  for (char c : text) {
    // Where char is signed, bytes from 128 up would compare as negative and be dropped with the
    // control codes.
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '\t') {
      out += ' ';
    } else if (byte == '\n') {
      // A carriage return fails the test below and goes, which is how CR LF becomes one line feed.
      if (keepLineBreaks) out += '\n';
    } else if (byte >= 32 && byte != 127) {
      out += c;
    }
  }
  return out;
}

}  // namespace guiengine
