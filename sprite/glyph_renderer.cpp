#include "sprite/glyph_renderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/interface.h"
#include "graphics/surface/surface_factory.h"
#include "platform/sjis.h"
#include "sprite/message_texts.h"
#include "vm/exec/vm_interfaces.h"

namespace fenno {

namespace {

// The bitmap font is read by the script's call that draws its first glyph: a font of
// a gigabyte gives up as the call does once the game ends.
bool ScriptCallStops() {
  return trov3vm::StopScriptCallIfEnding();
}

// A NaN fails every comparison, so it lands on 0 with the negatives (and -0.0).
float SafeWeight(float weight) {
  return weight > 0 ? weight : 0.0f;
}

// One byte per bit: 0xFF bytes for the set bits of an 8-bit group, lowest bit first.
struct ByteSpread {
  uint64_t bytes[256];
  constexpr ByteSpread() : bytes() {
    for (int i = 0; i < 256; ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        if (i & (1 << bit)) bytes[i] |= uint64_t{0xFF} << (8 * bit);
      }
    }
  }
};
constexpr ByteSpread kByteSpread;
static_assert(std::endian::native == std::endian::little, "the spread bytes are in memory order");

// Bit i set where byte i (memory order) of the group is not 0.
uint64_t NonZeroBytes(uint64_t group) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t high = (((group & kLow7) + kLow7) | group) & ~kLow7;
  return (high * 0x0002040810204081ULL) >> 56;
}

// A used area of width x height, zeroed; the pixels grow only when it outgrows
// them, so one allocation serves glyph after glyph.
bool UseCleared(CSurface8bpp& surface, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return false;
  if (surface.GetWidth() < width || surface.GetHeight() < height) {
    if (!surface.Allocate(width, height)) return false;
  }
  surface.usedWidth = width;
  surface.usedHeight = height;
  surface.ClearUsed();
  return true;
}

}  // namespace

TextStyle SanitizedStyle(const TextStyle& style) {
  TextStyle safe = style;
  safe.boldWeight = SafeWeight(style.boldWeight);
  safe.edgeWeight = SafeWeight(style.edgeWeight);
  return safe;
}

bool IsTextSizeValid(int32_t size) {
  return size >= 1 && size <= kMaxTextSize;
}

int32_t TextMargin(float weight, int32_t size) {
  weight = SafeWeight(weight);
  // Compared before rounding, so that no huge weight reaches an int.
  if (weight >= static_cast<float>(size)) return size;
  return static_cast<int32_t>(std::ceil(weight));
}

std::string_view FaceName(int32_t type) {
  return type == 1 ? messages::sprite::kMinchoFaceName : messages::sprite::kGothicFaceName;
}

int32_t CellWidth(std::string_view text, int32_t size) {
  if (text.empty()) return 0;
  return platform::sjis::IsLeadByte(static_cast<unsigned char>(text[0])) ? size : (size + 1) / 2;
}

// ---- CSurface8bpp

int32_t CSurface8bpp::Release() {
  if (refCount_ > 0 && --refCount_ == 0) Free();
  return refCount_;
}

uint8_t* CSurface8bpp::GetPixelAddress(int32_t x, int32_t y) {
  return data_ == nullptr ? nullptr : Row(y) + x;
}

bool CSurface8bpp::Allocate(int32_t width, int32_t height) {
  Free();
  if (width < 1 || height < 1) return false;
  const int32_t pitch = (width + 15) & ~15;
  // The spare row lets a reader run one row past the end; 8 more bytes align the start.
  const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height + 1) + 8;
  try {
    buffer_.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const auto start = reinterpret_cast<uintptr_t>(buffer_.data());
  data_ = buffer_.data() + ((8 - (start & 7)) & 7);
  width_ = width;
  height_ = height;
  pitch_ = pitch;
  refCount_ = 1;
  return true;
}

void CSurface8bpp::Free() {
  std::vector<uint8_t>().swap(buffer_);
  data_ = nullptr;
  width_ = height_ = pitch_ = 0;
  usedWidth = usedHeight = 0;
  discSpans.clear();
  discRadius = -1;
}

void CSurface8bpp::ClearUsed() {
  for (int32_t y = 0; y < usedHeight; ++y) std::memset(Row(y), 0, static_cast<size_t>(usedWidth));
}

// ---- CGlyphRenderer

CGlyphRenderer::~CGlyphRenderer() {
  common::SafeRelease(factory_);
  common::SafeRelease(graph_);
}

void CGlyphRenderer::SetInterfaces(ISurfaceFactory* factory, IGraph* graph) {
  common::ReplaceRef(factory_, factory);
  common::ReplaceRef(graph_, graph);
}

void CGlyphRenderer::ResetRenderer() {
  bold_.Free();
  edge_.Free();
  canvas_.Free();
  common::SafeRelease(factory_);
  common::SafeRelease(graph_);
}

bool CGlyphRenderer::PrepareCanvas(int32_t w4, int32_t h4) {
  return UseCleared(canvas_, w4, h4);
}

bool CGlyphRenderer::PrepareLayer(CSurface8bpp& layer, int32_t cellWidth, int32_t cellHeight,
                                  int32_t r) {
  const int32_t width = (cellWidth + 2 * r) * kScale;
  const int32_t height = (cellHeight + 2 * r) * kScale;
  if (!UseCleared(layer, width, height)) return false;
  layer.radius = r;
  return true;
}

// Stamping the disc around each inked pixel, row by row: a disc row is a run of
// half width h around the centre, so one canvas row stamped by that disc row is the
// row's ink widened by h. The rows are held as bits, widened one step at a time.
void CGlyphRenderer::Dilate(CSurface8bpp& layer, float x) {
  const int32_t m = static_cast<int32_t>(std::ceil(x));
  if (m < 1) return;
  const int32_t reach = kScale * m;  // the disc's centre offset
  const int32_t d = 2 * reach + 1;
  if (layer.discRadius != x || static_cast<int32_t>(layer.discSpans.size()) != d) {
    layer.discSpans.assign(static_cast<size_t>(d), -1);
    const double limit = 4.0 * static_cast<double>(x);
    for (int32_t i = 0; i < d; ++i) {
      // The mask's row i is set where sqrt((i - c)^2 + (j - c)^2) <= 4x: a run
      // symmetric about the centre, as wide as the distance allows.
      for (int32_t j = reach; j < d; ++j) {
        const double di = i - reach, dj = j - reach;
        if (std::sqrt(di * di + dj * dj) <= limit)
          layer.discSpans[static_cast<size_t>(i)] = j - reach;
      }
    }
    layer.discRadius = x;
  }
  const int32_t layerWidth = layer.usedWidth;
  const int32_t layerHeight = layer.usedHeight;
  const int32_t canvasWidth = std::min(canvas_.usedWidth, layerWidth - 2 * reach);
  const int32_t canvasHeight = std::min(canvas_.usedHeight, layerHeight - 2 * reach);
  if (canvasWidth <= 0 || canvasHeight <= 0) return;
  const size_t words = static_cast<size_t>(layerWidth + 63) / 64;
  const int32_t widest = *std::max_element(layer.discSpans.begin(), layer.discSpans.end());
  if (widest < 0) return;
  layerBits_.assign(words * static_cast<size_t>(layerHeight), 0);
  // Levels 0 to widest, then the row being read.
  rowBits_.assign(words * static_cast<size_t>(widest + 2), 0);
  uint64_t* const fresh = rowBits_.data() + words * static_cast<size_t>(widest + 1);
  bool levelsHeld = false;

  for (int32_t cy = 0; cy < canvasHeight; ++cy) {
    // The canvas row at the disc centre's offset.
    uint64_t* level = fresh;
    std::fill(level, level + words, 0);
    const uint8_t* from = canvas_.Row(cy);
    bool inked = false;
    int32_t cx = 0;
    for (; cx + 8 <= canvasWidth; cx += 8) {
      uint64_t group;
      std::memcpy(&group, from + cx, 8);
      if (group == 0) continue;
      const uint64_t nonzero = NonZeroBytes(group);
      const int32_t bit = cx + reach;
      level[bit >> 6] |= nonzero << (bit & 63);
      if ((bit & 63) > 56) level[(bit >> 6) + 1] |= nonzero >> (64 - (bit & 63));
      inked = true;
    }
    for (; cx < canvasWidth; ++cx) {
      if (from[cx] == 0) continue;
      const int32_t bit = cx + reach;
      level[bit >> 6] |= uint64_t{1} << (bit & 63);
      inked = true;
    }
    if (!inked) continue;
    // Strokes make runs of equal rows; their levels are those of the last one.
    if (!levelsHeld || !std::equal(fresh, fresh + words, rowBits_.data())) {
      std::copy(fresh, fresh + words, rowBits_.data());
      levelsHeld = true;
      // Level k: widened by k to either side; ink never passes the layer's edges.
      for (int32_t k = 1; k <= widest; ++k) {
        const uint64_t* prev = rowBits_.data() + words * static_cast<size_t>(k - 1);
        uint64_t* next = rowBits_.data() + words * static_cast<size_t>(k);
        for (size_t w = 0; w < words; ++w) {
          const uint64_t left = (prev[w] << 1) | (w > 0 ? prev[w - 1] >> 63 : 0);
          const uint64_t right = (prev[w] >> 1) | (w + 1 < words ? prev[w + 1] << 63 : 0);
          next[w] = prev[w] | left | right;
        }
      }
    }
    for (int32_t i = 0; i < d; ++i) {
      const int32_t span = layer.discSpans[static_cast<size_t>(i)];
      if (span < 0) continue;
      const uint64_t* widened = rowBits_.data() + words * static_cast<size_t>(span);
      uint64_t* to = layerBits_.data() + words * static_cast<size_t>(cy + i);
      for (size_t w = 0; w < words; ++w) to[w] |= widened[w];
    }
  }

  for (int32_t y = 0; y < layerHeight; ++y) {
    const uint64_t* bits = layerBits_.data() + words * static_cast<size_t>(y);
    uint8_t* row = layer.Row(y);
    for (int32_t x0 = 0; x0 < layerWidth; x0 += 8) {
      if ((x0 & 63) == 0 && bits[x0 >> 6] == 0) {
        x0 += 56;
        continue;
      }
      const auto group = static_cast<uint8_t>(bits[x0 >> 6] >> (x0 & 63));
      if (group == 0) continue;
      // The row's pitch reaches the next multiple of 16, so eight bytes fit; bits
      // past the used width are never set.
      uint64_t pixels;
      std::memcpy(&pixels, row + x0, 8);
      pixels |= kByteSpread.bytes[group];
      std::memcpy(row + x0, &pixels, 8);
    }
  }
}

void CGlyphRenderer::DownsampleToAlpha(CSurface8bpp& source, ISurface* destination) {
  const int32_t width = destination->GetWidth();
  const int32_t height = destination->GetHeight();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* rows[kScale];
    for (int32_t r = 0; r < kScale; ++r) rows[r] = source.Row(y * kScale + r);
    uint8_t* to = destination->GetPixelAddress(0, y);
    for (int32_t x = 0; x < width; ++x, to += 4) {
      int32_t sum = 0;
      for (int32_t r = 0; r < kScale; ++r) {
        const uint8_t* s = rows[r] + x * kScale;
        sum += s[0] + s[1] + s[2] + s[3];
      }
      to[3] = static_cast<uint8_t>(sum >> kShift);
    }
  }
}

bool CGlyphRenderer::Compose(ISurface* out, int32_t b, int32_t e, int32_t m,
                             const TextStyle& style) {
  const int32_t width = out->GetWidth();
  const int32_t height = out->GetHeight();
  const uint8_t* text = style.color;
  if (e >= 1 && e > b) {
    const uint8_t* edge = style.edgeColor;
    graph_->FillRGBA(out, 0, 0, width, height, edge[0], edge[1], edge[2], 0);
    CSurface8bpp& inner = b > 0 ? bold_ : canvas_;
    ISurface* map =
        factory_->CreateWithAlpha(inner.usedWidth / kScale, inner.usedHeight / kScale, 32);
    if (map == nullptr) return false;
    DownsampleToAlpha(inner, map);
    graph_->BlendColorByAMap(out, m - b, m - b, map, 0, 0, map->GetWidth(), map->GetHeight(),
                             text[0], text[1], text[2]);
    map->Release();
    DownsampleToAlpha(edge_, out);
  } else {
    graph_->FillRGBA(out, 0, 0, width, height, text[0], text[1], text[2], 0);
    DownsampleToAlpha(b >= 1 ? bold_ : canvas_, out);
  }
  return true;
}

ISurface* CGlyphRenderer::Finish(int32_t cellWidth, int32_t cellHeight, float bold, float edge,
                                 int32_t b, int32_t e, int32_t m, const TextStyle& style) {
  if (b >= 1) {
    if (!PrepareLayer(bold_, cellWidth, cellHeight, b)) return nullptr;
    Dilate(bold_, std::min(bold, static_cast<float>(b)));
  }
  if (e >= 1) {
    if (!PrepareLayer(edge_, cellWidth, cellHeight, e)) return nullptr;
    Dilate(edge_, std::min(edge, static_cast<float>(e)));
  }
  ISurface* out = factory_->CreateWithAlpha(cellWidth + 2 * m, cellHeight + 2 * m, 32);
  if (out == nullptr) return nullptr;
  if (!Compose(out, b, e, m, style)) {
    out->Release();
    return nullptr;
  }
  return out;
}

ISurface* CGlyphRenderer::RenderDashSurface(int32_t width, int32_t height, const TextStyle& given) {
  if (factory_ == nullptr || graph_ == nullptr) return nullptr;
  // Without the size limit of characters, so the script's size is held to the one of
  // surfaces; the 4x layers reach the whole bar once it has margins.
  if (!surfacefactory::RequestedSizeAllowed(width, height) ||
      int64_t{width} * height * kScale * kScale > kMaxDashCanvasBytes) {
    return nullptr;
  }
  const TextStyle style = SanitizedStyle(given);
  // A margin that leaves no inner bar (or one too large for an int) renders nothing.
  const double boldMargin = std::ceil(static_cast<double>(style.boldWeight));
  const double edgeMargin = std::ceil(static_cast<double>(style.edgeWeight));
  const double margin = std::max(boldMargin, edgeMargin);
  if (2 * margin >= width || 2 * margin >= height) return nullptr;
  const auto b = static_cast<int32_t>(boldMargin);
  const auto e = static_cast<int32_t>(edgeMargin);
  const int32_t m = std::max(b, e);
  const int32_t innerWidth = width - 2 * m;
  const int32_t innerHeight = height - 2 * m;
  if (!PrepareCanvas(innerWidth * kScale, innerHeight * kScale)) return nullptr;

  const int32_t barHeight = innerHeight * kScale;
  const int32_t barWidth = innerWidth * kScale;
  const int32_t thickness = std::max(barHeight / 12, 1);
  const int32_t inset = barHeight / 16;
  const int32_t first = (barHeight - thickness) / 2;
  if (barWidth - 2 * inset > 0) {
    for (int32_t y = first; y < first + thickness; ++y) {
      std::memset(canvas_.Row(y) + inset, 0xFF, static_cast<size_t>(barWidth - 2 * inset));
    }
  }

  if (!PrepareLayer(bold_, innerWidth, innerHeight, b)) return nullptr;
  if (b > 0) Dilate(bold_, style.boldWeight);
  if (!PrepareLayer(edge_, innerWidth, innerHeight, e)) return nullptr;
  if (e > 0) Dilate(edge_, style.edgeWeight);
  ISurface* out = factory_->CreateWithAlpha(width, height, 32);
  if (out == nullptr) return nullptr;
  if (!Compose(out, b, e, m, style)) {
    out->Release();
    return nullptr;
  }
  return out;
}

// ---- CTextGlyphRenderer

CTextGlyphRenderer::~CTextGlyphRenderer() {
  bitmapFont_.Close();
}

void CTextGlyphRenderer::ResetRenderer() {
  font_.Close();
  fontType_ = -1;
  fontHeight_ = 0;
  CGlyphRenderer::ResetRenderer();
}

bool CTextGlyphRenderer::EnsureBitmapFont() {
  return bitmapFont_.IsOpen() || bitmapFont_.Load(fontPath_, ScriptCallStops);
}

bool CTextGlyphRenderer::DrawSystemGlyph(const TextStyle& style, std::string_view text,
                                         int32_t* cellWidth, int32_t* cellHeight) {
  *cellWidth = CellWidth(text, style.size);
  *cellHeight = text.empty() ? 0 : style.size;
  if (!PrepareCanvas(*cellWidth * kScale, *cellHeight * kScale)) return false;
  const int32_t height = style.size * kScale;
  if (!font_.IsOpen() || fontType_ != style.type || fontHeight_ != height) {
    fontType_ = -1;
    fontHeight_ = 0;
    if (!font_.Open(style.type == 1 ? platform::kMinchoFace : platform::kGothicFace, height)) {
      return false;
    }
    fontType_ = style.type;
    fontHeight_ = height;
  }
  font_.DrawText(text, canvas_.Row(0), canvas_.GetPitch(), canvas_.usedWidth, canvas_.usedHeight);
  return true;
}

bool CTextGlyphRenderer::DrawBitmapGlyph(const TextStyle& style, std::string_view text,
                                         int32_t* cellWidth, int32_t* cellHeight) {
  const int32_t key = style.size * kScale;
  int32_t glyphWidth = 0;
  if (!bitmapFont_.IsOpen()) bitmapFont_.Load(fontPath_, ScriptCallStops);
  if (!bitmapFont_.ReadGlyph(style.type - 256, key, CharCode(text), &glyphBits_, &glyphWidth)) {
    // A blank cell of the system face's size.
    *cellWidth = CellWidth(text, style.size);
    *cellHeight = text.empty() ? 0 : style.size;
    return PrepareCanvas(*cellWidth * kScale, *cellHeight * kScale);
  }
  *cellWidth = (glyphWidth + kScale - 1) / kScale;
  *cellHeight = style.size;
  if (!PrepareCanvas(*cellWidth * kScale, key)) return false;
  const size_t rowBytes = static_cast<size_t>(CBitmapFont::RowBytes(glyphWidth));
  if (glyphBits_.size() < rowBytes * static_cast<size_t>(key)) return false;
  // The first stored row is the cell's bottom row.
  for (int32_t k = 0; k < key; ++k) {
    const uint8_t* from = glyphBits_.data() + rowBytes * static_cast<size_t>(k);
    uint8_t* to = canvas_.Row(key - 1 - k);
    for (int32_t x = 0; x < glyphWidth; ++x) {
      if (from[x >> 3] & (0x80 >> (x & 7))) to[x] = 0xFF;
    }
  }
  return true;
}

ISurface* CTextGlyphRenderer::RenderGlyph(const TextStyle& given, std::string_view text) {
  if (factory_ == nullptr || graph_ == nullptr || !IsTextSizeValid(given.size)) return nullptr;
  const TextStyle style = SanitizedStyle(given);
  const int32_t b = TextMargin(style.boldWeight, style.size);
  const int32_t e = TextMargin(style.edgeWeight, style.size);
  const int32_t m = std::max(b, e);
  int32_t cellWidth = 0;
  int32_t cellHeight = 0;
  const bool drawn = style.type < 256 ? DrawSystemGlyph(style, text, &cellWidth, &cellHeight)
                                      : DrawBitmapGlyph(style, text, &cellWidth, &cellHeight);
  if (!drawn) return nullptr;
  return Finish(cellWidth, cellHeight, std::min(style.boldWeight, static_cast<float>(b)),
                std::min(style.edgeWeight, static_cast<float>(e)), b, e, m, style);
}

}  // namespace fenno
