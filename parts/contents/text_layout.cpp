/*
 * Lays out text as sprites, one for a character and one for a whole run of bars. Text is split at
 * line feeds into segments; each segment renders its characters through the current glyph source,
 * then measures and places them from the sizes in the engine's sprite records. Those sizes and
 * record pointers are cached, so placing starts with measuring, which refreshes them. Clipping
 * works on the positions that placing wrote. The row functions at the end chain the segments into
 * lines and hand each one its share of the highlight ranges.
 */
#include "parts/contents/text_layout.h"

#include <algorithm>
#include <utility>

#include "sprite/sprite_engine.h"
#include "sprite/sprite_engine_library.h"
#include "sprite/sprite_manager.h"
#include "sprite/sprite_record.h"
#include "vm/exec/vm_interfaces.h"

namespace partsengine {
namespace {

constexpr char kBar[] = "\x81\x5C";  // ―: a run of them is one stretched bar

// A text's characters ask for the end once in this many.
constexpr size_t kCharsPerEndAsk = 256;

fenno::CSpriteManager* Manager() {
  fenno::CPLOV* engine = fenno::GetSpriteEngine();
  return engine != nullptr ? engine->Manager() : nullptr;
}

// The current table, looked up once a walk rather than once a character.
const fenno::CSpriteTable* CurrentTable() {
  fenno::CSpriteManager* manager = Manager();
  return manager != nullptr && manager->View() != nullptr ? &manager->View()->current : nullptr;
}

// The number -1 is not looked up. Callers take null as a sprite that has no size and cannot be
// written.
fenno::CSpriteRecord* RecordIn(const fenno::CSpriteTable* table, int32_t sprite) {
  return table != nullptr && sprite != -1 ? fenno::FindSprite(sprite, *table) : nullptr;
}

fenno::CSpriteRecord* Record(int32_t sprite) {
  return RecordIn(CurrentTable(), sprite);
}

PlacedSize SizeIn(const fenno::CSpriteTable* table, const SpriteHandle& sprite) {
  const fenno::CSpriteRecord* record = RecordIn(table, sprite.Number());
  return record != nullptr ? PlacedSize{record->width, record->height} : PlacedSize{};
}

// RenderGlyph and RenderDash are given no font: they draw in the manager's current style, so
// SetStyle has to come before them. Without a manager both return null.
class SpriteEngineGlyphs final : public ITextGlyphSource {
 public:
  void SetStyle(const TextFont& font) override { ApplyTextStyle(font); }
  ISurface* RenderGlyph(const std::string& text) override {
    fenno::CSpriteManager* manager = Manager();
    return manager != nullptr ? manager->Glyphs().GetGlyph(manager->Style(), text) : nullptr;
  }
  int32_t GetTextWidth(const std::string& text) override {
    int32_t width = 0;
    // Without a glyph the system face's width is written: that one is used.
    fenno::SP_GetFontWidth(text.c_str(), &width);
    return width;
  }
  ISurface* RenderDash(int32_t width, int32_t height) override {
    fenno::CSpriteManager* manager = Manager();
    return manager != nullptr
               ? manager->Glyphs().Renderer().RenderDashSurface(width, height, manager->Style())
               : nullptr;
  }
};

SpriteEngineGlyphs g_engineGlyphs;
ITextGlyphSource* g_glyphs = &g_engineGlyphs;

// Sums that cannot wrap: sprite sizes and spacings come from the script.
int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// What one sprite shows. For a run of bars the text holds a single bar and the count gives the
// length: A, two bars and B make three groups with counts 0, 2 and 0.
struct CharGroup {
  std::string text;
  int32_t bars = 0;  // above 0 for a run of bar characters
};

}  // namespace

ITextGlyphSource& TextGlyphs() {
  return *g_glyphs;
}

// The source is kept by pointer, so it has to stay alive until another is set; null brings back
// the engine's own. Segments already rendered keep their sprites until they render again.
void SetTextGlyphSource(ITextGlyphSource* source) {
  g_glyphs = source != nullptr ? source : &g_engineGlyphs;
}

// Lead bytes of Shift_JIS; 0xA0 to 0xDF stand alone. A trail byte can equal an ASCII character, as
// the 0x5C in kBar does, so text has to be walked with ForEachChar and not byte by byte.
bool IsLeadByte(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0;
}

namespace {

// Calls `each` with every character of the text, lead bytes with their trail.
template <typename Each>
void ForEachChar(std::string_view text, Each each) {
  for (size_t i = 0; i < text.size();) {
    // A lead byte that ends the text has no trail and is passed on alone, which keeps the walk
    // inside the text.
    const size_t n = IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
    each(text.substr(i, n));
    i += n;
  }
}

std::vector<CharGroup> GroupChars(std::string_view text) {
  std::vector<CharGroup> groups;
  groups.reserve(text.size());
  ForEachChar(text, [&](std::string_view c) {
    if (c == "\n") return;
    if (c == kBar) {
      // The group starts at 0 because the line below counts this bar too. A line feed is dropped
      // before this point, so it does not end a run.
      if (groups.empty() || groups.back().bars == 0) groups.push_back({std::string(c), 0});
      ++groups.back().bars;
    } else {
      groups.push_back({std::string(c), 0});
    }
  });
  return groups;
}

}  // namespace

// Gives a byte offset, not a character count, or npos without a line feed. ForEachChar cannot be
// stopped, so the npos test is what keeps the first match.
size_t FindLineFeed(std::string_view text) {
  size_t at = std::string_view::npos, i = 0;
  ForEachChar(text, [&](std::string_view c) {
    if (c == "\n" && at == std::string_view::npos) at = i;
    i += c.size();
  });
  return at;
}

std::vector<std::string> SplitTextIntoSegments(std::string_view text, bool countReturn) {
  std::vector<std::string> segments;
  std::string buffer;
  ForEachChar(text, [&](std::string_view c) {
    if (c != "\n") {
      buffer.append(c);
      return;
    }
    // The return then takes up a character of its own: "ab\ncd" becomes "ab ", "\n", "cd", and an
    // empty line still gets a segment holding one space. Without it the pieces are "ab", "\n",
    // "cd".
    if (countReturn) buffer.push_back(' ');
    if (!buffer.empty()) segments.push_back(std::exchange(buffer, {}));
    segments.emplace_back("\n");
  });
  if (!buffer.empty()) segments.push_back(std::move(buffer));
  return segments;
}

// Unlike GroupChars, this keeps each bar of a run as its own entry.
std::vector<std::string> SplitTextIntoChars(std::string_view text) {
  std::vector<std::string> chars;
  ForEachChar(text, [&](std::string_view c) {
    if (c != "\n") chars.emplace_back(c);
  });
  return chars;
}

TextSegment::TextSegment(const SpriteHandleContext& context)
    : context_(context), highlight_(context) {}

TextSegment::~TextSegment() {
  DeleteSprites();
  highlight_.Delete();
}

void TextSegment::DeleteSprites() {
  for (SpriteHandle& sprite : sprites_) sprite.Delete();
  sprites_.clear();
  // Marks the cached sums as stale; records_ still points at the records of the deleted sprites
  // until the next SumRecordSizes.
  summedChanges_ = 0;
}

bool TextSegment::Services() const {
  return context_.firstSpriteNumber != nullptr;
}

void TextSegment::SetFont(const TextFont& font, int32_t charSpace) {
  if (TextFontEquals(font, font_) && charSpace == charSpace_) return;
  font_ = font;
  charSpace_ = charSpace;
  // Emptying text_ first gets past SetText's test for equal text, so the same text is rendered
  // again. A new spacing needs this as well, because it is part of a bar run's stretched width.
  const std::string text = std::exchange(text_, {});
  SetText(text);
}

bool TextSegment::SetText(const std::string& text) {
  if (text == text_) return true;
  if (text == "\n") {
    // A line feed shows nothing: sprites of an earlier text would stay on screen.
    DeleteSprites();
    text_ = text;
    return true;
  }
  // A layout stopped part-way keeps no text: the same text asked again is laid out whole.
  const bool whole = Render(text);
  text_ = whole ? text : std::string();
  return whole;
}

bool TextSegment::Render(const std::string& text) {
  summedChanges_ = 0;
  const std::vector<CharGroup> groups = GroupChars(text);
  // Sprites are reused by position. Going from five characters to three deletes the last two and
  // gives the first three new surfaces; growing adds empty handles at the end.
  while (sprites_.size() > groups.size()) {
    sprites_.back().Delete();
    sprites_.pop_back();
  }
  sprites_.resize(groups.size(), SpriteHandle(context_));
  // The handles are already counted out here, so the text counts as laid out even though nothing
  // is drawn.
  if (!Services()) return true;
  ITextGlyphSource& glyphs = TextGlyphs();
  // The question is asked at characters 0, 256, 512 and so on, so even a short text asks once.
  for (size_t i = 0; i < groups.size(); ++i) {
    // A sprite a character: millions of them never hold the end. The characters not
    // reached keep no sprite.
    if (i % kCharsPerEndAsk == 0 && trov3vm::StopScriptCallIfEnding()) {
      for (size_t k = i; k < sprites_.size(); ++k) sprites_[k].Delete();
      sprites_.resize(i, SpriteHandle(context_));
      return false;
    }
    SpriteHandle& sprite = sprites_[i];
    const CharGroup& group = groups[i];
    glyphs.SetStyle(font_);
    ISurface* surface = nullptr;
    if (group.bars > 0) {
      // A run is as wide as its bars would be one by one, with the gaps between them: three bars
      // of 24 at spacing 2 give 3 * 24 + 2 * 2 = 76. The sum is made in 64 bits and checked before
      // it is narrowed.
      const int64_t width =
          int64_t{group.bars} * glyphs.GetTextWidth(kBar) + int64_t{group.bars - 1} * charSpace_;
      const int32_t height = GetFontLineHeight(font_);
      if (width <= 0 || height <= 0 || width > INT32_MAX) {
        // No bar: an earlier character on the sprite would show in its place.
        sprite.Delete();
        continue;
      }
      surface = glyphs.RenderDash(static_cast<int32_t>(width), height);
    } else {
      surface = glyphs.RenderGlyph(group.text);
    }
    if (surface == nullptr) continue;
    sprite.SetSurface(surface);
    // Drops the reference that came from the glyph source, once the sprite has been given the
    // surface.
    surface->Release();
  }
  return true;
}

TextSegment::RecordSizes TextSegment::SumRecordSizes() const {
  const fenno::CSpriteTable* table = CurrentTable();
  const uint64_t changes = fenno::SpriteSizeChanges();
  const uint64_t generation = table != nullptr ? table->generation : 0;
  // The records are walked again only after a sprite size change, a new table generation or a
  // reset by Render or DeleteSprites. The pointers in records_ rest on the same test, so anything
  // that moves or removes records has to show up in one of these.
  if (summedChanges_ == changes && summedGeneration_ == generation) return summed_;
  RecordSizes sum{0, INT32_MIN};  // without characters the font size alone
  records_.clear();
  recordsWritable_ = Services();
  for (const SpriteHandle& sprite : sprites_) {
    fenno::CSpriteRecord* record = RecordIn(table, sprite.Number());
    records_.push_back(record);
    // A character without a record adds no width, and one of them is enough to send the whole
    // segment through PlaceEach.
    if (record == nullptr) {
      sum.height = std::max(sum.height, 0);
      recordsWritable_ = false;
      continue;
    }
    // Below 1 the position goes through the checked setter, which refuses it.
    if (sprite.Number() < 1) recordsWritable_ = false;
    sum.width += record->width;
    sum.height = std::max(sum.height, record->height);
  }
  summed_ = sum;
  summedGeneration_ = generation;
  summedChanges_ = changes;
  return sum;
}

// Gaps lie between sprites only: widths 10, 12 and 10 at spacing 2 measure 36. A bar run is one
// sprite here, since its inner gaps are already in its width. The height is at least the font
// size, so a segment without sprites is 0 wide but still as tall as its font.
PlacedSize TextSegment::Measure(int32_t charSpace) const {
  const RecordSizes sum = SumRecordSizes();
  const int64_t spaces =
      sprites_.empty() ? 0 : int64_t{charSpace} * static_cast<int64_t>(sprites_.size() - 1);
  return {Saturate(sum.width + spaces), std::max(font_.size, sum.height)};
}

int32_t TextSegment::GetWidth(int32_t charSpace) const {
  return Measure(charSpace).width;
}

int32_t TextSegment::GetHeight() const {
  return Measure(0).height;
}

PlacedSize TextSegment::Place(int32_t x, int32_t y, int32_t charSpace) {
  // Has to come before the test of recordsWritable_: measuring refreshes that flag and the
  // records_ the loop writes through.
  const PlacedSize placed = Measure(charSpace);
  const int32_t height = placed.height;
  if (recordsWritable_) {
    // The records found with the sizes, written without finding them again.
    int64_t pen = x;
    const size_t n = records_.size();
    for (size_t i = 0; i < n; ++i) {
      // Only a hint to the processor, asking early for the record twelve places on; the bound
      // keeps the index inside records_.
      if (i + 12 < n) __builtin_prefetch(records_[i + 12], 1);
      fenno::CSpriteRecord* record = records_[i];
      record->x = Saturate(pen);
      // Characters share a bottom edge: with y 100 and a segment height of 30, a character 24 high
      // goes to 106.
      record->y = Saturate(int64_t{y} + height - record->height);
      pen += int64_t{record->width} + charSpace;
    }
  } else {
    PlaceEach(x, y, height, charSpace);
  }
  DrawHighlight(x, y, charSpace, placed.width, placed.height);
  return placed;
}

// The slower way, for segments where some sprite cannot be written directly. It has to give the
// same positions as the loop in Place; a sprite without a record still moves the pen on by the
// spacing.
void TextSegment::PlaceEach(int32_t x, int32_t y, int32_t height, int32_t charSpace) {
  const fenno::CSpriteTable* table = CurrentTable();
  int64_t pen = x;
  for (SpriteHandle& sprite : sprites_) {
    fenno::CSpriteRecord* record = RecordIn(table, sprite.Number());
    const PlacedSize size =
        record != nullptr ? PlacedSize{record->width, record->height} : PlacedSize{};
    const int32_t px = Saturate(pen), py = Saturate(int64_t{y} + height - size.height);
    // What SetPos writes into a found record, without finding it again.
    if (record != nullptr && sprite.Number() >= 1 && Services()) {
      record->x = px;
      record->y = py;
    } else {
      sprite.SetPos(px, py);
    }
    pen += int64_t{size.width} + charSpace;
  }
}

void TextSegment::DrawHighlight(int32_t x, int32_t y, int32_t charSpace, int32_t width,
                                int32_t height) {
  // Deleting the sprite takes an earlier highlight off the screen once the ranges are gone or the
  // segment has no size.
  if (highlights_.empty() || width < 1 || height < 1) {
    highlight_.Delete();
    return;
  }
  IGraph* graph = context_.graphics != nullptr ? *context_.graphics : nullptr;
  const fenno::CSpriteRecord* record = Record(highlight_.Number());
  ISurface* surface = nullptr;
  // A highlight sprite that already has the right size is filled with transparent white and used
  // again; otherwise, or when its surface cannot be had, a new one is created.
  if (graph != nullptr && record != nullptr && record->width == width && record->height == height) {
    surface = highlight_.GetSurfaceForWrite();
    if (surface != nullptr) graph->FillRGBA(surface, 0, 0, width, height, 255, 255, 255, 0);
  }
  if (surface == nullptr) {
    if (!highlight_.Create(width, height, 255, 255, 255, 0)) return;
    surface = highlight_.GetSurfaceForWrite();
  }
  highlight_.SetPos(x, y);
  if (surface == nullptr || graph == nullptr) return;
  // Each character's advance, so a range covers its characters and the gap after each.
  std::vector<int64_t> ends(sprites_.size());
  int64_t sum = 0;
  const fenno::CSpriteTable* table = CurrentTable();
  for (size_t i = 0; i < sprites_.size(); ++i) {
    sum += int64_t{SizeIn(table, sprites_[i]).width} + charSpace;
    ends[i] = sum;
  }
  const int64_t n = static_cast<int64_t>(sprites_.size());
  for (const TextHighlight& range : highlights_) {
    // Both ends of a range are included. Three characters of width 10 at spacing 2 have ends 12,
    // 24 and 36, so range 1 to 1 fills 12 to 24. Range 1 to 2 would reach 36 and is cut at the
    // segment's width of 34.
    const int64_t before = std::clamp<int64_t>(range.first, 0, n);
    const int64_t through = std::min<int64_t>(range.last, n - 1);
    const int64_t left = before > 0 ? ends[before - 1] : 0;
    const int64_t right = through >= 0 ? ends[through] : 0;
    // Kept inside the surface: the pixel routines expect clipped rectangles.
    const int64_t x0 = std::max<int64_t>(left, 0);
    const int64_t x1 = std::min<int64_t>(right, width);
    if (x1 <= x0) continue;
    graph->FillRGBA(surface, static_cast<int32_t>(x0), 0, static_cast<int32_t>(x1 - x0), height,
                    range.r, range.g, range.b, 255);
  }
}

// Cuts the sprites to the window and moves them so that the window's corner lands on (left, top).
// It reads the positions Place wrote and overwrites them, so a second call needs a new Place
// first.
void TextSegment::Clip(const SurfaceArea& window, int32_t left, int32_t top) {
  const int64_t wx = window.x, wy = window.y;
  const int64_t wr = wx + window.width, wb = wy + window.height;
  auto clip = [&](SpriteHandle& sprite) {
    fenno::CSpriteRecord* record = Record(sprite.Number());
    if (record == nullptr) return;
    const int64_t sx = record->x, sy = record->y, sw = record->width, sh = record->height;
    fenno::SpriteRect area{0, 0, record->width, record->height};
    if (sx >= wr || sy >= wb || sx + sw <= wx || sy + sh <= wy) {
      // Past the surface's own size, so nothing of it can show wherever it sits.
      area = {record->width + 1, record->height + 1, 1, 1};
    } else if (!(sx > wx && sy > wy && sx + sw < wr && sy + sh < wb)) {
      // The visible part, in the sprite's own coordinates. A sprite at x 90, 20 wide, against a
      // window from 100 to 150 keeps 10 pixels starting at its column 10, and is then moved to
      // `left`.
      area = {static_cast<int32_t>(std::max<int64_t>(wx - sx, 0)),
              static_cast<int32_t>(std::max<int64_t>(wy - sy, 0)),
              static_cast<int32_t>(std::min(sx + sw, wr) - std::max(sx, wx)),
              static_cast<int32_t>(std::min(sy + sh, wb) - std::max(sy, wy))};
    }
    if (!fenno::SetSpriteSurfaceArea(*record, area)) return;
    sprite.SetPos(Saturate(sx >= wx ? left + (sx - wx) : left),
                  Saturate(sy >= wy ? top + (sy - wy) : top));
  };
  for (SpriteHandle& sprite : sprites_) clip(sprite);
  clip(highlight_);
}

// The highlight is not asked, so a point on its colour alone is no hit.
bool TextSegment::IsPointIn(int32_t px, int32_t py, bool pixelDecide) {
  return std::any_of(sprites_.begin(), sprites_.end(),
                     [&](SpriteHandle& s) { return s.IsPointIn(px, py, pixelDecide); });
}

void TextSegment::CollectSpriteNumbers(std::vector<int32_t>& numbers) const {
  for (const SpriteHandle& sprite : sprites_) numbers.push_back(sprite.Number());
  numbers.push_back(highlight_.Number());
}

void TextSegment::SetZ(int32_t z) {
  // Characters go one above the highlight so that it stays behind them; at INT32_MAX there is no
  // room and they share its z. A highlight created later does not lift them until SetZ is called
  // again.
  const int32_t above = highlight_.HasSprite() && z < INT32_MAX ? z + 1 : z;
  for (SpriteHandle& sprite : sprites_) sprite.SetZ(above);
  highlight_.SetZ(z);
}

void TextSegment::SetShow(bool show) {
  for (SpriteHandle& sprite : sprites_) sprite.SetShow(show);
  highlight_.SetShow(show);
}

void TextSegment::SetBlendRate(int32_t rate) {
  for (SpriteHandle& sprite : sprites_) sprite.SetBlendRate(rate);
  highlight_.SetBlendRate(rate);
}

void TextSegment::SetDrawMethod(int32_t method) {
  for (SpriteHandle& sprite : sprites_) sprite.SetDrawMethod(method);
  highlight_.SetDrawMethod(method);
}

void TextSegment::SetAlphaClipper(int32_t clipper) {
  for (SpriteHandle& sprite : sprites_) {
    // This call takes a bare number instead of going through the handle, so handles without a
    // sprite are left out here.
    if (sprite.HasSprite()) SpriteEngineBridge::SetAlphaClipper(sprite.Number(), clipper);
  }
  if (highlight_.HasSprite()) SpriteEngineBridge::SetAlphaClipper(highlight_.Number(), clipper);
}

void TextSegment::SetAddColor(int32_t r, int32_t g, int32_t b) {
  for (SpriteHandle& sprite : sprites_) sprite.SetAddColor(r, g, b, 0);
  highlight_.SetAddColor(r, g, b, 0);
}

void TextSegment::SetMultiplyColor(int32_t r, int32_t g, int32_t b) {
  for (SpriteHandle& sprite : sprites_) sprite.SetMultiplyColor(r, g, b);
  highlight_.SetMultiplyColor(r, g, b);
}

TextMeasure MeasureTextRows(const std::vector<TextSegment*>& segments, int32_t charSpace,
                            int32_t lineSpace) {
  int64_t rowWidth = 0, rowHeight = 0, total = 0, widest = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const TextSegment& segment = *segments[i];
    if (segment.IsLineFeed()) {
      total += rowHeight;
      // Line spacing counts only when something follows: two rows of 24 at spacing 4 make 52,
      // while one row ended by a line feed stays at 24.
      if (i + 1 < segments.size()) total += lineSpace;
      rowWidth = rowHeight = 0;
      continue;
    }
    const PlacedSize size = segment.Measure(charSpace);
    rowWidth += size.width;
    rowHeight = std::max<int64_t>(rowHeight, size.height);
    widest = std::max(widest, rowWidth);
  }
  if (rowHeight > 0) total += rowHeight;
  return {Saturate(widest), Saturate(total)};
}

void PlaceTextRows(const std::vector<TextSegment*>& segments, int32_t x, int32_t y,
                   int32_t charSpace, int32_t lineSpace) {
  int64_t penX = x, penY = y, rowHeight = 0;
  for (TextSegment* segment : segments) {
    // Line feeds are placed too. They have no sprites, so they add no width but count with the
    // font size as height, which lets an empty line still move the pen down.
    const PlacedSize placed = segment->Place(Saturate(penX), Saturate(penY), charSpace);
    rowHeight = std::max<int64_t>(rowHeight, placed.height);
    penX += placed.width;
    if (segment->IsLineFeed()) {
      penX = x;
      penY += lineSpace + rowHeight;
      rowHeight = 0;
    }
  }
}

// Ranges index the sprites of the whole text, with line feeds not counted and a bar run counted
// once; `h` is the index of the segment's first sprite. With segments of 3 and 4 sprites, range 2
// to 4 becomes 2 to 2 in the first and 0 to 1 in the second. The ranges are only stored here and
// are drawn at the next Place.
void DistributeHighlights(const std::vector<TextSegment*>& segments,
                          const std::vector<TextHighlight>& ranges) {
  int64_t h = 0;
  for (TextSegment* segment : segments) {
    if (segment->IsLineFeed()) continue;
    std::vector<TextHighlight>& own = segment->Highlights();
    own.clear();
    const int64_t n = static_cast<int64_t>(segment->SpriteCount());
    for (const TextHighlight& range : ranges) {
      const int64_t first = range.first, last = range.last;
      // The three tests find a range that covers the segment's start, covers its end or lies
      // wholly within it; one that spans the whole segment passes the first two.
      const bool startIn = first <= h && h <= last;
      const bool endIn = first <= h + n && h + n <= last;
      const bool inside = h <= first && last <= h + n;
      if (!startIn && !endIn && !inside) continue;
      const int64_t from = std::max(first, h);
      const int64_t to = std::min(last + 1, h + n);
      // A range that only touches the segment's end covers nothing of it.
      if (to <= from) continue;
      own.push_back({Saturate(from - h), Saturate(to - h - 1), Saturate(to - from), range.r,
                     range.g, range.b});
    }
    h += n;
  }
}

}  // namespace partsengine
