/*
 * Keeps added text in two forms: runs, the source text with the font it was added in, and
 * segments, the laid-out sprites made from them. Adding text appends to both, while the runs alone
 * are saved and are what the segments are rebuilt from. Setters store a value and mark the content
 * changed; measuring, highlighting, placing and cutting wait for BuildAt, which hit tests and
 * origin queries also run first. Segments are held by raw pointer and deleted here, so the list
 * must be emptied through ClearSegments.
 */
#include "parts/contents/text_sprite.h"

#include <algorithm>

#include "vm/exec/vm_interfaces.h"

namespace partsengine {
namespace {

// Segments laid out ask for the end once in this many.
constexpr size_t kSegmentsPerEndAsk = 256;

// Adds in 64 bits, since first + length can pass the int32 range, and clamps the result. First 3
// with length 4 ends at 6; length 0 ends one before first.
TextHighlight MakeHighlight(int32_t first, int32_t length, int32_t r, int32_t g, int32_t b) {
  const int64_t last = int64_t{first} + length - 1;
  return {first,  static_cast<int32_t>(std::clamp<int64_t>(last, INT32_MIN, INT32_MAX)),
          length, r,
          g,      b};
}

}  // namespace

// ReadTextFontRecord must read the same fields in the same order. Colours go out from index 2 down
// to 0.
void WriteTextFontRecord(fileimage::CFileImageMaker& maker, const TextFont& font) {
  maker.WriteInt32(font.type);
  maker.WriteInt32(font.size);
  for (int i = 2; i >= 0; --i) maker.WriteInt32(font.color[i]);
  maker.WriteFloat(font.boldWeight);
  maker.WriteFloat(font.edgeWeight);
  for (int i = 2; i >= 0; --i) maker.WriteInt32(font.edgeColor[i]);
}

bool ReadTextFontRecord(common::FileImageCursor& cursor, TextFont& font) {
  int32_t type = 0, size = 0, color[3] = {}, edge[3] = {};
  float bold = 0, edgeWeight = 0;
  if (!cursor.ReadInt32(type) || !cursor.ReadInt32(size)) return false;
  // Index 2 comes first, as written, so the array ends up in the order MakeTextFont takes.
  for (int i = 2; i >= 0; --i)
    if (!cursor.ReadInt32(color[i])) return false;
  if (!cursor.ReadFloat(bold) || !cursor.ReadFloat(edgeWeight)) return false;
  for (int i = 2; i >= 0; --i)
    if (!cursor.ReadInt32(edge[i])) return false;
  font = MakeTextFont(type, size, color[0], color[1], color[2], bold, edgeWeight, edge[0], edge[1],
                      edge[2]);
  return true;
}

CTextSprite::CTextSprite(const SpriteHandleContext& context) : context_(context) {}

CTextSprite::~CTextSprite() {
  ClearSegments();
}

// Appends to the segments and leaves the runs alone. Splitting follows the count-return setting of
// this moment, not the one in force when a run was added.
void CTextSprite::LayOut(const std::string& text, const TextFont& font, int32_t charSpace) {
  size_t laid = 0;
  for (const std::string& piece : SplitTextIntoSegments(text, countReturn_)) {
    // Stopped for the process's end (a segment a line feed, millions of them, or a
    // segment's characters): the rest is not laid out.
    if (++laid % kSegmentsPerEndAsk == 0 && trov3vm::StopScriptCallIfEnding()) return;
    auto* segment = new TextSegment(context_);
    segment->SetFont(font, charSpace);
    const bool whole = segment->SetText(piece);
    // Stored even when it was cut short, so that ClearSegments deletes it.
    segments_.push_back(segment);
    if (!whole) return;
  }
}

void CTextSprite::AddText(const std::string& text) {
  // The run is kept whole even if the layout below stops part-way, so a save still has all the
  // text.
  runs_.push_back({font_, charSpace_, lineSpace_, text});
  LayOut(text, font_, charSpace_);
  changed_ = true;
}

// The runs stay, so the text can be laid out again. Emptying the content takes ClearText as well.
void CTextSprite::ClearSegments() {
  for (TextSegment* segment : segments_) delete segment;
  segments_.clear();
}

void CTextSprite::ClearText() {
  runs_.clear();
}

// Runs without a line feed before the first one belong wholly to the top line and are dropped; the
// run holding the feed loses everything up to and including it. Runs "ab" and "c", feed, "d" leave
// just "d". Without any line feed all the text goes.
void CTextSprite::DeleteTopLine() {
  if (runs_.empty()) return;
  while (!runs_.empty()) {
    std::string& text = runs_.front().text;
    const size_t feed = FindLineFeed(text);
    if (feed == std::string::npos) {
      runs_.erase(runs_.begin());
      continue;
    }
    text.erase(0, feed + 1);
    if (text.empty()) runs_.erase(runs_.begin());
    break;
  }
  // A run's segments are not tracked, so everything is deleted and laid out again from the
  // remaining runs.
  ClearSegments();
  for (const TextRun& run : runs_) LayOut(run.text, run.font, run.charSpace);
  changed_ = true;
}

void CTextSprite::SetFont(const TextFont& font) {
  if (TextFontEquals(font, font_)) return;
  font_ = font;
  changed_ = true;
}

// A width or height of 0 is accepted and switches the window off, as HasWindow wants both to be at
// least 1.
void CTextSprite::SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (x < 0 || y < 0 || width < 0 || height < 0) return;
  const SurfaceArea area{x, y, width, height};
  if (area == area_) return;
  area_ = area;
  changed_ = true;
}

void CTextSprite::SetHighlight(int32_t first, int32_t length, int32_t r, int32_t g, int32_t b) {
  highlights_.clear();
  AddHighlight(first, length, r, g, b);
}

void CTextSprite::AddHighlight(int32_t first, int32_t length, int32_t r, int32_t g, int32_t b) {
  highlights_.push_back(MakeHighlight(first, length, r, g, b));
  changed_ = true;
}

void CTextSprite::ClearHighlight() {
  highlights_.clear();
  changed_ = true;
}

// Segments already laid out keep their split; the new setting counts for later AddText and
// DeleteTopLine calls.
void CTextSprite::SetCountReturn(bool on) {
  if (on == countReturn_) return;
  countReturn_ = on;
  changed_ = true;
}

// BuildAt spaces all rows with this value, so it also moves text added earlier, unlike a new font.
void CTextSprite::SetCharSpace(int32_t space) {
  if (space == charSpace_) return;
  charSpace_ = space;
  changed_ = true;
}

void CTextSprite::SetLineSpace(int32_t space) {
  if (space == lineSpace_) return;
  lineSpace_ = space;
  changed_ = true;
}

void CTextSprite::BuildAt(const PartsPlacement& at) {
  const TextMeasure size = MeasureTextRows(segments_, charSpace_, lineSpace_);
  // Must come before the rows are placed, because placing a segment also draws its highlight.
  DistributeHighlights(segments_, highlights_);
  const SurfaceArea visible = ClipSurfaceArea(area_, size.width, size.height);
  // The anchor applies to the visible size, so a windowed text is aligned by its window and not by
  // its full rows.
  const int32_t left = at.OriginX(visible.width);
  const int32_t top = at.OriginY(visible.height);
  PlaceTextRows(segments_, left, top, charSpace_, lineSpace_);
  bounds_ = {left, top, size.width, size.height};
  if (HasWindow()) {
    // The area is relative to the text's corner. With left 50 and area x 10 the cut starts at 60,
    // and Clip then moves that edge back to 50.
    const SurfaceArea window{left + area_.x, top + area_.y, area_.width, area_.height};
    for (TextSegment* segment : segments_) segment->Clip(window, left, top);
    bounds_.width = std::min(area_.width, size.width);
    bounds_.height = std::min(area_.height, size.height);
  }
}

void CTextSprite::SetZ(int32_t z) {
  for (TextSegment* segment : segments_) segment->SetZ(z);
}

void CTextSprite::SetShow(bool show) {
  for (TextSegment* segment : segments_) segment->SetShow(show);
}

void CTextSprite::SetBlendRate(int32_t rate) {
  for (TextSegment* segment : segments_) segment->SetBlendRate(rate);
}

void CTextSprite::SetDrawMethod(int32_t method) {
  for (TextSegment* segment : segments_) segment->SetDrawMethod(method);
}

void CTextSprite::SetAlphaClipper(int32_t spriteNumber) {
  for (TextSegment* segment : segments_) segment->SetAlphaClipper(spriteNumber);
}

void CTextSprite::SetAddColor(int32_t r, int32_t g, int32_t b) {
  for (TextSegment* segment : segments_) segment->SetAddColor(r, g, b);
}

void CTextSprite::SetMultiplyColor(int32_t r, int32_t g, int32_t b) {
  for (TextSegment* segment : segments_) segment->SetMultiplyColor(r, g, b);
}

void CTextSprite::CollectSpriteNumbers(std::vector<int32_t>& numbers) {
  for (const TextSegment* segment : segments_) segment->CollectSpriteNumbers(numbers);
}

bool CTextSprite::IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at, bool pixelDecide) {
  // Rebuilding brings sprites and bounds to this placement before they are tested, which also
  // moves the sprites.
  BuildAt(at);
  if (pixelDecide) {
    return std::any_of(segments_.begin(), segments_.end(),
                       [&](TextSegment* s) { return s->IsPointIn(px, py, true); });
  }
  // 64-bit differences cannot overflow. The right and bottom edges are outside: x 5 with width 10
  // takes 5 to 14.
  const int64_t dx = int64_t{px} - bounds_.x, dy = int64_t{py} - bounds_.y;
  return dx >= 0 && dx < bounds_.width && dy >= 0 && dy < bounds_.height;
}

int32_t CTextSprite::OriginXAt(const PartsPlacement& at) {
  BuildAt(at);
  return at.OriginX(bounds_.width);
}

int32_t CTextSprite::OriginYAt(const PartsPlacement& at) {
  BuildAt(at);
  return at.OriginY(bounds_.height);
}

int32_t CTextSprite::GetWidth() {
  const int32_t width = MeasureTextRows(segments_, charSpace_, lineSpace_).width;
  return HasWindow() ? std::min(area_.width, width) : width;
}

int32_t CTextSprite::GetHeight() {
  const int32_t height = MeasureTextRows(segments_, charSpace_, lineSpace_).height;
  return HasWindow() ? std::min(area_.height, height) : height;
}

// The order here is the one Load expects. Segments are not written, nor is a range's last
// character, which Load derives again.
bool CTextSprite::Save(fileimage::CFileImageMaker& maker) {
  WriteTextFontRecord(maker, font_);
  maker.WriteInt32(charSpace_);
  maker.WriteInt32(lineSpace_);
  maker.WriteBool(countReturn_);
  maker.WriteInt32(static_cast<int32_t>(runs_.size()));
  for (const TextRun& run : runs_) {
    WriteTextFontRecord(maker, run.font);
    // The content's spacings, not the run's: stored saves are read back this way.
    maker.WriteInt32(charSpace_);
    maker.WriteInt32(lineSpace_);
    maker.WriteCString(run.text);
  }
  maker.WriteInt32(area_.x);
  maker.WriteInt32(area_.y);
  maker.WriteInt32(area_.width);
  maker.WriteInt32(area_.height);
  maker.WriteInt32(static_cast<int32_t>(highlights_.size()));
  for (const TextHighlight& range : highlights_) {
    maker.WriteInt32(range.first);
    maker.WriteInt32(range.length);
    maker.WriteInt32(range.r);
    maker.WriteInt32(range.g);
    maker.WriteInt32(range.b);
  }
  return true;
}

// A failed read returns false with whatever was loaded so far still in place.
bool CTextSprite::Load(common::FileImageCursor& cursor) {
  ClearSegments();
  ClearText();
  TextFont head;
  int32_t charSpace = 0, lineSpace = 0, runCount = 0;
  bool countReturn = false;
  if (!ReadTextFontRecord(cursor, head) || !cursor.ReadInt32(charSpace) ||
      !cursor.ReadInt32(lineSpace) || !cursor.ReadBool(countReturn)) {
    return false;
  }
  // Set before any run is added, since the layout splits by it.
  SetCountReturn(countReturn);
  if (!cursor.ReadInt32(runCount)) return false;
  // A negative count turns into a huge unsigned one, so the loop then runs until a read fails and
  // the load is refused.
  for (uint32_t i = 0; i < static_cast<uint32_t>(runCount); ++i) {
    TextFont font;
    int32_t runCharSpace = 0, runLineSpace = 0;
    std::string text;
    if (!ReadTextFontRecord(cursor, font) || !cursor.ReadInt32(runCharSpace) ||
        !cursor.ReadInt32(runLineSpace) || !cursor.ReadCString(text)) {
      return false;
    }
    // AddText takes the current font and spacings, so each run's values are made current first.
    SetFont(font);
    SetCharSpace(runCharSpace);
    SetLineSpace(runLineSpace);
    AddText(text);
  }
  SurfaceArea area;
  int32_t rangeCount = 0;
  if (!cursor.ReadInt32(area.x) || !cursor.ReadInt32(area.y) || !cursor.ReadInt32(area.width) ||
      !cursor.ReadInt32(area.height) || !cursor.ReadInt32(rangeCount)) {
    return false;
  }
  highlights_.clear();
  for (uint32_t i = 0; i < static_cast<uint32_t>(rangeCount); ++i) {
    int32_t first = 0, length = 0, r = 0, g = 0, b = 0;
    if (!cursor.ReadInt32(first) || !cursor.ReadInt32(length) || !cursor.ReadInt32(r) ||
        !cursor.ReadInt32(g) || !cursor.ReadInt32(b)) {
      return false;
    }
    AddHighlight(first, length, r, g, b);
  }
  // The runs above overwrote the current font and spacings; the saved ones are put back last.
  SetFont(head);
  SetCharSpace(charSpace);
  SetLineSpace(lineSpace);
  SetSurfaceArea(area.x, area.y, area.width, area.height);
  changed_ = true;
  return true;
}

}  // namespace partsengine
