/*
 * Packs surfaces into pages by splitting free blocks into quarters, then builds a page's surface
 * and the texture coordinates into it. CTextureAtlas::Add offers a surface to the pages in turn
 * and opens a new one when none takes it; the page picks a block and keeps a reference on the
 * surface. Compact changes page sizes and indexes, so it belongs after the last Add and before
 * CreateSurface and GetUVRect, whose results depend on the size.
 */
#include "engine3d/resource/texture_atlas.h"

#include <algorithm>
#include <limits>

#include "graphics/device/pow2_texture.h"
#include "graphics/graph/graph.h"

namespace harroengine {
namespace {

// A page is one 32-bit surface: its byte count must fit the int32 arithmetic of the
// surfaces and the pixel operations.
bool PageSizeAllowed(int32_t width, int32_t height) {
  // The product is taken in 64 bits because it can pass the int32_t limit: 16384 x 16384 is 2^30
  // bytes and allowed, 32768 x 16384 is 2^31 and refused by one byte.
  return width >= 1 && height >= 1 &&
         int64_t{width} * height * 4 <= std::numeric_limits<int32_t>::max();
}

}  // namespace

CTextureAtlasPage::CTextureAtlasPage(int32_t width, int32_t height)
    : width_(width), height_(height), free_{{0, 0, width, height}} {}

CTextureAtlasPage::~CTextureAtlasPage() {
  for (AtlasPlacement& p : placements_) p.surface->Release();
}

bool CTextureAtlasPage::Place(ISurface* surface) {
  // The first surface sets the page's flags further down, so an empty page takes any combination.
  // Later ones must match, as the whole page becomes one surface of one kind.
  if (!placements_.empty() &&
      (surface->HasPixel() != hasPixel_ || surface->HasAlpha() != hasAlpha_)) {
    return false;
  }
  if (Find(surface) != nullptr) return false;
  const int32_t w = surface->GetWidth();
  const int32_t h = surface->GetHeight();
  // The half-page limit makes a fresh page split at least once, which leaves room for other
  // surfaces.
  if (w < 1 || h < 1 || w > width_ / 2 || h > height_ / 2) return false;
  // The first fitting block, replaced by a later one that is narrower or lower.
  auto chosen = free_.end();
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->width < w || it->height < h) continue;
    // Blocks come from halving both sides of the page, so a narrower one is also lower, and the
    // search ends with the first block of the smallest size that fits.
    if (chosen == free_.end() || it->width < chosen->width || it->height < chosen->height) {
      chosen = it;
    }
  }
  if (chosen == free_.end()) return false;
  // A copy, because the erase and the push_backs below invalidate the iterator.
  AtlasBlock block = *chosen;
  free_.erase(chosen);
  // Each round keeps the top-left quarter and frees the other three. For a 60 x 30 surface, a 256
  // x 256 block is cut to 128 and then 64, where 60 is over half; it takes 64 x 64 and adds six
  // free blocks.
  while (w <= block.width / 2 && h <= block.height / 2) {
    const int32_t halfW = block.width / 2;
    const int32_t halfH = block.height / 2;
    free_.push_back({block.x + halfW, block.y, halfW, halfH});
    free_.push_back({block.x, block.y + halfH, halfW, halfH});
    free_.push_back({block.x + halfW, block.y + halfH, halfW, halfH});
    block.width = halfW;
    block.height = halfH;
  }
  surface->AddRef();
  if (placements_.empty()) {
    hasPixel_ = surface->HasPixel();
    hasAlpha_ = surface->HasAlpha();
  }
  placements_.push_back({surface, block});
  return true;
}

const AtlasPlacement* CTextureAtlasPage::Find(ISurface* surface) const {
  for (const AtlasPlacement& p : placements_) {
    if (p.surface == surface) return &p;
  }
  return nullptr;
}

void CTextureAtlasPage::Shrink() {
  int32_t right = 0;
  int32_t bottom = 0;
  for (const AtlasPlacement& p : placements_) {
    right = std::max(right, p.block.x + p.block.width);
    bottom = std::max(bottom, p.block.y + p.block.height);
  }
  // Blocks keep their positions: two 64 x 64 blocks at x 0 and 64 shrink a 256 x 256 page to 128 x
  // 64. The min stops a page from growing when its own size is no power of two.
  width_ = std::min(width_, graphengine::PowerOfTwoAtLeast(right));
  height_ = std::min(height_, graphengine::PowerOfTwoAtLeast(bottom));
  // Free blocks may lie outside the new size. With none left, Place refuses further surfaces and
  // Add opens a new page for them.
  free_.clear();
}

ISurface* CTextureAtlasPage::CreateSurface(ISurfaceFactory* factory, IGraph* graph) const {
  if (factory == nullptr || graph == nullptr || !PageSizeAllowed(width_, height_)) return nullptr;
  for (const AtlasPlacement& p : placements_) {
    // Tested before the page is made, so this return has nothing to release.
    if (p.surface->GetBitsPerPixel() != 32) return nullptr;
  }
  ISurface* page = nullptr;
  if (hasPixel_) {
    page = hasAlpha_ ? factory->CreateWithAlpha(width_, height_, 32)
                     : factory->CreatePixelOnly(width_, height_, 32);
  } else if (hasAlpha_) {
    page = factory->CreateAlphaOnly(width_, height_);
  }
  if (page == nullptr) return nullptr;
  // Surfaces can be smaller than their blocks and some blocks may be unused, so the whole page is
  // zeroed before the copies.
  graph->FillRGBA(page, 0, 0, width_, height_, 0, 0, 0, 0);
  for (const AtlasPlacement& p : placements_) {
    graph->CopyRGBA(page, p.block.x, p.block.y, p.surface, 0, 0, p.surface->GetWidth(),
                    p.surface->GetHeight());
  }
  return page;
}

CTextureAtlas::CTextureAtlas(int32_t pageWidth, int32_t pageHeight)
    : pageWidth_(pageWidth), pageHeight_(pageHeight) {}

bool CTextureAtlas::Add(ISurface* surface) {
  if (surface == nullptr || surface->GetWidth() < 1 || surface->GetHeight() < 1 ||
      !PageSizeAllowed(pageWidth_, pageHeight_)) {
    return false;
  }
  for (const auto& page : pages_) {
    if (page->Place(surface)) return true;
  }
  auto page = std::make_unique<CTextureAtlasPage>(pageWidth_, pageHeight_);
  // Fails for a surface over half the page in a side. The new page is then freed with its
  // unique_ptr, so pages_ gets no empty page.
  if (!page->Place(surface)) return false;
  pages_.push_back(std::move(page));
  return true;
}

int32_t CTextureAtlas::FindPage(ISurface* surface) const {
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i]->Find(surface) != nullptr) return static_cast<int32_t>(i);
  }
  return -1;
}

void CTextureAtlas::Compact() {
  // Removing a page releases its surfaces and moves the later pages down, so indexes taken from
  // FindPage before this no longer hold.
  std::erase_if(pages_, [](const auto& page) { return page->Placements().size() < 2; });
  for (const auto& page : pages_) page->Shrink();
}

bool CTextureAtlas::GetUVRect(ISurface* surface, float& uScale, float& uOffset, float& vScale,
                              float& vOffset) const {
  const int32_t index = FindPage(surface);
  if (index < 0) return false;
  const CTextureAtlasPage& page = *pages_[static_cast<size_t>(index)];
  // Find cannot return null here, as FindPage has just found the surface on this page.
  const AtlasBlock& block = page.Find(surface)->block;
  const float width = static_cast<float>(page.Width());
  const float height = static_cast<float>(page.Height());
  // A 64-wide block at x 64 on a page 128 wide gives scale 0.5 and offset 0.5, so u from 0 to 1
  // covers 0.5 to 1 of the page.
  uScale = static_cast<float>(block.width) / width;
  uOffset = static_cast<float>(block.x) / width;
  vScale = static_cast<float>(block.height) / height;
  vOffset = static_cast<float>(block.y) / height;
  return true;
}

}  // namespace harroengine
