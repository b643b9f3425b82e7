/*
 * Draws an integer as a row of glyph sprites, taken from numbered CGs, from strips cut out of one
 * CG, or from a rendered font. The source setters and SetShowComma just record their choice and
 * raise changed_; the row is remade by RebuildDigits, which SetNumber, SetLength and Load call, so
 * the number goes in after the source. MakeDigitIndexList turns the number into glyph indices,
 * SetGlyph turns each index into an image, and BuildAt lays the row out. FormatGlyphName, the
 * printf-like name builder, also serves the looping CG content.
 */
#include "parts/contents/numeral_sprite.h"

#include <algorithm>
#include <string_view>

#include "parts/contents/text_layout.h"

namespace partsengine {
namespace {

// Indices 0 to 9 are the digits themselves. The same numbering selects a font glyph in the tables
// below, a column width in a linked CG and the number put into a CG name, so the three must agree.
constexpr int32_t kMinusIndex = 10;
constexpr int32_t kCommaIndex = 11;

constexpr const char* kHalfWidthGlyphs[12] = {"0", "1", "2", "3", "4", "5",
                                              "6", "7", "8", "9", "-", ","};
// ０ to ９, －, ，
constexpr const char* kFullWidthGlyphs[12] = {"\x82\x4F", "\x82\x50", "\x82\x51", "\x82\x52",
                                              "\x82\x53", "\x82\x54", "\x82\x55", "\x82\x56",
                                              "\x82\x57", "\x82\x58", "\x81\x7C", "\x81\x43"};

}  // namespace

namespace {

// One printf integer conversion of `value` by its flags, width and precision;
// widths and precisions are kept below 256 characters.
std::string FormatInteger(std::string_view directive, char conversion, int32_t value) {
  bool left = false, zero = false, plus = false, space = false, alternate = false;
  size_t i = 0;
  // Flags may come in any order and may repeat. A 0 here is a flag; after the first nonzero digit
  // it belongs to the width.
  for (; i < directive.size() &&
         std::string_view("-0+ #").find(directive[i]) != std::string_view::npos;
       ++i) {
    left |= directive[i] == '-';
    zero |= directive[i] == '0';
    plus |= directive[i] == '+';
    space |= directive[i] == ' ';
    alternate |= directive[i] == '#';
  }
  auto number = [&]() {
    int32_t n = 0;
    for (; i < directive.size() && directive[i] >= '0' && directive[i] <= '9'; ++i) {
      // Capping at every digit keeps n * 10 far from overflow: "300" runs through 3 and 30 and
      // ends at 255.
      n = std::min(n * 10 + (directive[i] - '0'), 255);
    }
    return n;
  };
  // The lambda advances the shared i, so the width must be read before the precision.
  const int32_t width = number();
  // -1 means that no precision was given. A dot without digits gives 0, which is a different case
  // below.
  int32_t precision = -1;
  if (i < directive.size() && directive[i] == '.') {
    ++i;
    precision = number();
  }
  const bool isSigned = conversion == 'd' || conversion == 'i';
  const uint32_t base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  uint32_t magnitude = static_cast<uint32_t>(value);
  // Negating in unsigned arithmetic also works for INT32_MIN, whose magnitude of 2147483648 does
  // not fit int32_t. The unsigned conversions skip this, so -1 under x prints as ffffffff.
  if (isSigned && value < 0) magnitude = 0u - magnitude;
  const char* digitChars = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string digits;
  for (uint32_t m = magnitude; m != 0; m /= base)
    digits.insert(digits.begin(), digitChars[m % base]);
  // The loop above yields no digits for 0. Without a precision that becomes "0"; with a precision
  // of 0 it stays empty, as in printf.
  if (precision < 0 && digits.empty()) digits = "0";
  if (precision > static_cast<int32_t>(digits.size()))
    digits.insert(0, precision - digits.size(), '0');
  // A plain pointer: GCC's -O3 misreads short string assignments here as uninitialised.
  const char* prefix = "";
  if (isSigned) {
    prefix = value < 0 ? "-" : plus ? "+" : space ? " " : "";
  } else if (alternate && base == 16 && magnitude != 0) {
    prefix = conversion == 'X' ? "0X" : "0x";
  } else if (alternate && base == 8 && digits.front() != '0') {
    prefix = "0";
  }
  const size_t used = std::string_view(prefix).size() + digits.size();
  const size_t pad = static_cast<size_t>(width) > used ? width - used : 0;
  std::string out;
  // Spaces go before the sign and zeros after it: "%5d" turns -42 into two spaces and -42, "%05d"
  // into -0042. A given precision or the - flag switches zero padding off, as in printf.
  if (!left && !(zero && precision < 0)) out.append(pad, ' ');
  out += prefix;
  if (!left && zero && precision < 0) out.append(pad, '0');
  out += digits;
  if (left) out.append(pad, ' ');
  return out;
}

}  // namespace

// Fills the first integer directive of the pattern with the index and copies the rest: "n%02d"
// with 7 gives "n07". The pattern is parsed here instead of being handed to printf, so a directive
// such as %s reads no missing argument and just stays as text.
std::string FormatGlyphName(const std::string& pattern, int32_t index) {
  std::string out;
  bool filled = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t end = i + 1;
    // Length modifiers are not in this set, so "%ld" does not count as an integer directive and is
    // copied unchanged.
    while (end < pattern.size() &&
           std::string_view("-+ #0123456789.").find(pattern[end]) != std::string_view::npos) {
      ++end;
    }
    const bool integer = end < pattern.size() &&
                         std::string_view("dixXou").find(pattern[end]) != std::string_view::npos;
    if (filled || !integer) {
      // Just the percent sign is copied here; the following characters come through the loop as
      // ordinary text.
      out += pattern[i];
      continue;
    }
    out += FormatInteger(std::string_view(pattern).substr(i + 1, end - i - 1), pattern[end], index);
    filled = true;
    // i stops on the conversion letter, and the loop's own increment moves past it.
    i = end;
  }
  return out;
}

// Glyphs lie side by side in the CG, so the left edge is the sum of the widths before it: widths
// 10, 12 and 8 put index 2 at x 22 with width 8. An index past the list gets width 0.
SurfaceArea LinkedGlyphCut(const std::vector<int32_t>& widths, int32_t index) {
  const int32_t known = static_cast<int32_t>(std::min<size_t>(widths.size(), INT32_MAX));
  int64_t x0 = 0;
  for (int32_t i = 0; i < index && i < known; ++i) x0 += widths[i];
  const int32_t w = index >= 0 && index < known ? widths[index] : 0;
  return {static_cast<int32_t>(std::clamp<int64_t>(x0, INT32_MIN, INT32_MAX)), 0, w, 65535};
}

namespace {

void WriteColor(fileimage::CFileImageMaker& maker, const int32_t color[4]) {
  // The components go out in the order 2, 1, 0, and Load reads them back in that order.
  maker.WriteInt32(color[2]);
  maker.WriteInt32(color[1]);
  maker.WriteInt32(color[0]);
}

}  // namespace

// Collects from the last digit to the first and reverses at the end. For 1234 with commas the list
// grows as 4, 3, 2, comma, 1 and comes out as 1, comma, 2, 3, 4.
std::vector<int32_t> MakeDigitIndexList(int32_t number, bool comma, int32_t length) {
  std::vector<int32_t> list;
  int32_t e = number;
  for (int32_t k = 0;; ++k) {
    // The sign is removed digit by digit, because negating the whole number would overflow for
    // INT32_MIN. The do-first loop also gives 0 its one digit.
    list.push_back(e % 10 < 0 ? -(e % 10) : e % 10);
    e /= 10;
    // Leaving before the comma is added keeps 123 from starting with one.
    if (e == 0) break;
    if (comma && k % 3 == 2) list.push_back(kCommaIndex);
  }
  // Commas already in the list count towards the length, but the minus does not: -42 with length 4
  // becomes minus, 0, 0, 4, 2. The added zeros get no commas.
  if (length > 0 && list.size() < static_cast<size_t>(length)) {
    // Kept to what a row can hold: a script's length is only a minimum.
    const size_t wanted = std::min<size_t>(static_cast<size_t>(length), 4096);
    if (list.size() < wanted) list.resize(wanted, 0);
  }
  if (number < 0) list.push_back(kMinusIndex);
  std::reverse(list.begin(), list.end());
  return list;
}

CNumeralSprite::CNumeralSprite(const SpriteHandleContext& context) : context_(context) {}

CNumeralSprite::~CNumeralSprite() {
  DeleteGlyphs();
}

void CNumeralSprite::DeleteGlyphs() {
  for (SpriteHandle* glyph : glyphs_) {
    glyph->Delete();
    delete glyph;
  }
  glyphs_.clear();
  // indices_ runs parallel to glyphs_, so both are emptied together.
  indices_.clear();
}

void CNumeralSprite::SetCG(const std::string& name) {
  if (name == name_ && mode_ == kModeCG) return;
  name_ = name;
  mode_ = kModeCG;
  widths_.clear();
  changed_ = true;
}

void CNumeralSprite::SetLinkedCG(const std::string& name, const std::vector<int32_t>& widths) {
  if (name == name_ && mode_ == kModeLinkedCG) return;
  name_ = name;
  widths_ = widths;
  mode_ = kModeLinkedCG;
  changed_ = true;
}

void CNumeralSprite::SetFont(const TextFont& font, bool fullWidth) {
  if (name_.empty() && TextFontEquals(font, font_) && fullWidth == fullWidth_ &&
      mode_ == kModeFont) {
    return;
  }
  // An empty name is part of what marks the font source as unchanged in the test above.
  name_.clear();
  font_ = font;
  fullWidth_ = fullWidth;
  widths_.clear();
  mode_ = kModeFont;
  changed_ = true;
}

void CNumeralSprite::SetNumber(int32_t number) {
  // There is no test for an equal number: calling this with the same value is how a new source or
  // comma setting reaches the glyphs.
  number_ = number;
  RebuildDigits();
}

void CNumeralSprite::SetLength(int32_t length) {
  // 0 means no minimum, and a negative length is ignored.
  if (length == length_ || length < 0) return;
  length_ = length;
  RebuildDigits();
}

void CNumeralSprite::SetShowComma(bool comma) {
  if (comma == comma_) return;
  comma_ = comma;
  changed_ = true;
}

void CNumeralSprite::SetSpace(int32_t space) {
  if (space == space_) return;
  space_ = space;
  changed_ = true;
}

void CNumeralSprite::SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  const SurfaceArea area{x, y, width, height};
  if (area == area_) return;
  area_ = area;
  changed_ = true;
}

// Gives one sprite the image for a glyph index from the current source. False means that the
// sprite got no image; RebuildDigits carries on regardless.
bool CNumeralSprite::SetGlyph(SpriteHandle& sprite, int32_t index) {
  switch (mode_) {
    case kModeCG:
      return sprite.SetCG(FormatGlyphName(name_, index));
    case kModeLinkedCG: {
      const SurfaceArea cut = LinkedGlyphCut(widths_, index);
      return sprite.SetCutCG(cut.x, cut.y, cut.width, cut.height, name_);
    }
    case kModeFont: {
      if (context_.firstSpriteNumber == nullptr) return false;
      ITextGlyphSource& glyphs = TextGlyphs();
      // The style has to be set before rendering, as RenderGlyph receives nothing but the
      // character.
      glyphs.SetStyle(font_);
      ISurface* surface =
          glyphs.RenderGlyph(fullWidth_ ? kFullWidthGlyphs[index] : kHalfWidthGlyphs[index]);
      if (surface == nullptr) return false;
      const bool set = sprite.SetSurface(surface);
      // The surface is released whether or not the sprite accepted it, so this method keeps no
      // reference on either path.
      surface->Release();
      return set;
    }
    default:
      return false;
  }
}

// Replaces all glyph sprites and measures the row. The new handles know nothing of the z, show,
// blend or colour values given earlier, since those setters pass them to the existing glyphs
// without storing them; they have to be given again after a rebuild.
void CNumeralSprite::RebuildDigits() {
  DeleteGlyphs();
  int64_t width = 0;
  height_ = 0;
  for (int32_t index : MakeDigitIndexList(number_, comma_, length_)) {
    auto* sprite = new SpriteHandle(context_);
    // A glyph without an image stays in the row with size 0, so one missing CG does not stop the
    // others from showing.
    SetGlyph(*sprite, index);
    int32_t w = 0, h = 0;
    if (sprite->HasSprite()) SpriteEngineBridge::GetSpriteSize(sprite->Number(), &w, &h);
    width += w;
    height_ = std::max(height_, h);
    glyphs_.push_back(sprite);
    indices_.push_back(index);
  }
  // Gaps lie between glyphs, one fewer than the glyphs: three glyphs of 10 with a space of 2
  // measure 34. The sum is kept in 64 bits and clamped afterwards.
  if (!glyphs_.empty()) width += int64_t{space_} * static_cast<int64_t>(glyphs_.size() - 1);
  width_ = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
  changed_ = true;
}

// Takes the position and origin mode from the placement; magnification and rotation are not
// applied. The origin is computed from the visible row as a whole, then each glyph is set in turn
// from the left.
void CNumeralSprite::BuildAt(const PartsPlacement& at) {
  const int32_t x = at.x, y = at.y;
  const SurfaceArea visible = ClipSurfaceArea(area_, width_, height_);
  const int32_t ox = OriginOffsetX(at.originMode, visible.width);
  const int32_t oy = OriginOffsetY(at.originMode, visible.height);
  int64_t pen = x;
  for (SpriteHandle* glyph : glyphs_) {
    int32_t w = 0, h = 0;
    if (glyph->HasSprite()) SpriteEngineBridge::GetSpriteSize(glyph->Number(), &w, &h);
    glyph->SetPos(static_cast<int32_t>(pen + ox), y + oy);
    // Areas starting at (0, 0) cut the row at the area's width; one further in cuts
    // from its own start without scrolling the glyphs.
    const int64_t r = pen - x;
    const int64_t g = std::max<int64_t>(r, visible.x);
    // With a visible width of 25 starting at 0, glyphs of 10 and no space, the third starts at 20
    // and keeps 5 columns. Glyphs after that get 0.
    const int64_t vw = std::min<int64_t>(int64_t{visible.width} - g, w);
    const int32_t vh = std::min(visible.height - visible.y, h);
    glyph->SetSurfaceArea(static_cast<int32_t>(g - r), visible.y, static_cast<int32_t>(vw), vh);
    // The pen moves by the visible part and not the full glyph width, so later glyphs close up to
    // a cut one.
    pen += vw + space_;
  }
}

void CNumeralSprite::SetZ(int32_t z) {
  for (SpriteHandle* glyph : glyphs_) glyph->SetZ(z);
}

void CNumeralSprite::SetShow(bool show) {
  for (SpriteHandle* glyph : glyphs_) glyph->SetShow(show);
}

void CNumeralSprite::SetBlendRate(int32_t rate) {
  for (SpriteHandle* glyph : glyphs_) glyph->SetBlendRate(rate);
}

void CNumeralSprite::SetDrawMethod(int32_t method) {
  for (SpriteHandle* glyph : glyphs_) glyph->SetDrawMethod(method);
}

void CNumeralSprite::SetAlphaClipper(int32_t spriteNumber) {
  for (SpriteHandle* glyph : glyphs_) {
    // This call goes to the engine by sprite number rather than through the handle, so a glyph
    // without a sprite is left out first.
    if (glyph->HasSprite()) SpriteEngineBridge::SetAlphaClipper(glyph->Number(), spriteNumber);
  }
}

void CNumeralSprite::SetAddColor(int32_t r, int32_t g, int32_t b) {
  for (SpriteHandle* glyph : glyphs_) glyph->SetAddColor(r, g, b, 0);
}

void CNumeralSprite::SetMultiplyColor(int32_t r, int32_t g, int32_t b) {
  for (SpriteHandle* glyph : glyphs_) glyph->SetMultiplyColor(r, g, b);
}

void CNumeralSprite::CollectSpriteNumbers(std::vector<int32_t>& numbers) {
  for (const SpriteHandle* glyph : glyphs_) numbers.push_back(glyph->Number());
}

bool CNumeralSprite::IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at,
                                 bool pixelDecide) {
  // Placing the glyphs first makes the test use the given placement. A point in a gap between
  // glyphs hits none of them.
  BuildAt(at);
  return std::any_of(glyphs_.begin(), glyphs_.end(),
                     [&](SpriteHandle* g) { return g->IsPointIn(px, py, pixelDecide); });
}

int32_t CNumeralSprite::OriginXAt(const PartsPlacement& at) {
  return at.OriginX(ClipSurfaceArea(area_, width_, height_).width);
}

int32_t CNumeralSprite::OriginYAt(const PartsPlacement& at) {
  return at.OriginY(ClipSurfaceArea(area_, width_, height_).height);
}

bool CNumeralSprite::Save(fileimage::CFileImageMaker& maker) {
  maker.WriteCString(name_);
  maker.WriteInt32(mode_);
  // The count goes before the widths so that Load knows how many to read; it is 0 for the CG and
  // font sources.
  maker.WriteInt32(static_cast<int32_t>(widths_.size()));
  for (int32_t width : widths_) maker.WriteInt32(width);
  maker.WriteInt32(number_);
  maker.WriteBool(comma_);
  maker.WriteInt32(space_);
  maker.WriteInt32(font_.type);
  maker.WriteInt32(font_.size);
  WriteColor(maker, font_.color);
  maker.WriteFloat(font_.boldWeight);
  maker.WriteFloat(font_.edgeWeight);
  WriteColor(maker, font_.edgeColor);
  maker.WriteBool(fullWidth_);
  maker.WriteInt32(length_);
  maker.WriteInt32(area_.x);
  maker.WriteInt32(area_.y);
  maker.WriteInt32(area_.width);
  maker.WriteInt32(area_.height);
  return true;
}

bool CNumeralSprite::Load(common::FileImageCursor& cursor) {
  std::string name;
  int32_t mode = 0, number = 0, space = 0, type = 0, size = 0, length = 0;
  uint32_t widthCount = 0;
  bool comma = false, fullWidth = false;
  int32_t color[3] = {}, edge[3] = {};
  float bold = 0, edgeWeight = 0;
  SurfaceArea area;
  if (!cursor.ReadCString(name) || !cursor.ReadInt32(mode) || !cursor.ReadUInt32(widthCount)) {
    return false;
  }
  std::vector<int32_t> widths;
  // The list grows as values are read instead of being sized from the count, so a count larger
  // than the data ends at the first failed read without a large allocation.
  for (uint32_t i = 0; i < widthCount; ++i) {
    int32_t width = 0;
    if (!cursor.ReadInt32(width)) return false;
    widths.push_back(width);
  }
  if (!cursor.ReadInt32(number) || !cursor.ReadBool(comma) || !cursor.ReadInt32(space) ||
      !cursor.ReadInt32(type) || !cursor.ReadInt32(size) || !cursor.ReadInt32(color[2]) ||
      !cursor.ReadInt32(color[1]) || !cursor.ReadInt32(color[0]) || !cursor.ReadFloat(bold) ||
      !cursor.ReadFloat(edgeWeight) || !cursor.ReadInt32(edge[2]) || !cursor.ReadInt32(edge[1]) ||
      !cursor.ReadInt32(edge[0]) || !cursor.ReadBool(fullWidth) || !cursor.ReadInt32(length) ||
      !cursor.ReadInt32(area.x) || !cursor.ReadInt32(area.y) || !cursor.ReadInt32(area.width) ||
      !cursor.ReadInt32(area.height)) {
    return false;
  }
  // Nothing in the object is touched until the whole record has been read, so a failed read leaves
  // the numeral as it was.
  SetSurfaceArea(area.x, area.y, area.width, area.height);
  switch (mode) {
    case kModeCG:
      SetCG(name);
      break;
    case kModeLinkedCG:
      SetLinkedCG(name, widths);
      break;
    case kModeFont:
      SetFont(MakeTextFont(type, size, color[0], color[1], color[2], bold, edgeWeight, edge[0],
                           edge[1], edge[2]),
              fullWidth);
      break;
    default:
      return false;
  }
  // The number and length are assigned directly instead of through their setters, so the glyphs
  // are built once, at the end, with the source, comma and space already in place.
  number_ = number;
  SetShowComma(comma);
  SetSpace(space);
  // A negative stored length is passed over and the present one kept, matching SetLength.
  if (length >= 0) length_ = length;
  RebuildDigits();
  return true;
}

}  // namespace partsengine
