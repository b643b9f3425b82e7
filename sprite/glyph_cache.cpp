#include "sprite/glyph_cache.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <tuple>
#include <vector>

namespace fenno {

namespace {

int32_t SurfaceBytes(ISurface* surface) {
  return surface->GetWidth() * surface->GetHeight() * 4;
}

auto Fields(const TextStyle& s) {
  return std::tie(s.type, s.size, s.color[0], s.color[1], s.color[2], s.color[3], s.boldWeight,
                  s.edgeWeight, s.edgeColor[0], s.edgeColor[1], s.edgeColor[2], s.edgeColor[3]);
}

}  // namespace

// Weights are sanitised before they become keys, so no NaN breaks equality.
bool CGlyphCache::GlyphKey::operator==(const GlyphKey& other) const {
  return Fields(style) == Fields(other.style) && text == other.text;
}

size_t CGlyphCache::GlyphKeyHash::operator()(const GlyphKey& key) const {
  const TextStyle& s = key.style;
  // -0 and +0 are equal keys, so they must hash alike.
  auto bits = [](float value) { return value == 0 ? 0u : std::bit_cast<uint32_t>(value); };
  uint64_t h = std::hash<std::string>{}(key.text);
  for (uint64_t field :
       {uint64_t{static_cast<uint32_t>(s.type)}, uint64_t{static_cast<uint32_t>(s.size)},
        uint64_t{std::bit_cast<uint32_t>(s.color)}, uint64_t{bits(s.boldWeight)},
        uint64_t{bits(s.edgeWeight)}, uint64_t{std::bit_cast<uint32_t>(s.edgeColor)}}) {
    h = (h ^ field) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  return static_cast<size_t>(h);
}

CGlyphCache::~CGlyphCache() {
  Clear();
  renderer_.ResetRenderer();
  useCounter_ = 0;
}

void CGlyphCache::SetInterfaces(ISurfaceFactory* factory, IGraph* graph) {
  renderer_.SetInterfaces(factory, graph);
}

void CGlyphCache::SetFontPath(std::string path) {
  renderer_.SetFontPath(std::move(path));
}

ISurface* CGlyphCache::GetGlyph(const TextStyle& given, std::string_view text) {
  Purge();
  if (!IsTextSizeValid(given.size)) return nullptr;
  GlyphKey key{SanitizedStyle(given), std::string(text)};
  const auto found = entries_.find(key);
  if (found != entries_.end()) {
    found->second.lastUse = useCounter_++;
    found->second.surface->AddRef();
    return found->second.surface;
  }
  ISurface* surface = renderer_.RenderGlyph(key.style, text);
  if (surface == nullptr) return nullptr;
  surface->AddRef();
  entries_.emplace(std::move(key), GlyphEntry{surface, useCounter_++});
  total_ += SurfaceBytes(surface);
  return surface;
}

void CGlyphCache::Purge() {
  if (total_ < kHighWater || entries_.empty()) return;
  std::vector<decltype(entries_)::iterator> order;
  order.reserve(entries_.size());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) order.push_back(it);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a->second.lastUse < b->second.lastUse; });
  // At least one goes, then more while the total stands at or above the low water.
  size_t taken = 0;
  do {
    total_ -= SurfaceBytes(order[taken]->second.surface);
    ++taken;
  } while (total_ >= kLowWater && taken < order.size());
  for (size_t i = 0; i < taken; ++i) {
    order[i]->second.surface->Release();
    entries_.erase(order[i]);
  }
}

void CGlyphCache::Clear() {
  for (auto& [key, entry] : entries_) entry.surface->Release();
  entries_.clear();
  total_ = 0;
}

bool CGlyphCache::GetFontDescent(const TextStyle& style, int32_t* descent) {
  if (style.type < 256) {
    *descent = 0;
    return true;
  }
  if (!IsTextSizeValid(style.size) || !renderer_.EnsureBitmapFont()) return false;
  int32_t stored = 0;
  if (!renderer_.BitmapFont().GetDescent(style.type - 256, style.size * 4, &stored)) return false;
  *descent = stored / 4;
  return true;
}

bool CGlyphCache::GetFontWidth(const TextStyle& style, std::string_view text, int32_t* width) {
  if (!IsTextSizeValid(style.size)) {
    *width = 0;
    return false;
  }
  const int32_t margin = 2 * std::max(TextMargin(style.boldWeight, style.size),
                                      TextMargin(style.edgeWeight, style.size));
  if (style.type >= 256 && renderer_.EnsureBitmapFont()) {
    int32_t glyphWidth = 0;
    if (renderer_.BitmapFont().GetGlyphWidth(style.type - 256, style.size * 4, CharCode(text),
                                             &glyphWidth)) {
      *width = (glyphWidth + 3) / 4 + margin;
      return true;
    }
  }
  *width = CellWidth(text, style.size) + margin;
  return style.type < 256;
}

}  // namespace fenno
