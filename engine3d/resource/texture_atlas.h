// Packs the small textures of combined meshes onto square-split pages, so a combined
// mesh draws with one texture per page. A page is split into quarters down to the
// smallest block that holds a surface; Compact drops pages that would hold only one
// surface and shrinks the rest to the power-of-two size their blocks reach.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/surface.h"

class IGraph;

namespace harroengine {

struct AtlasBlock {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const AtlasBlock&) const = default;
};

// A placed surface and the block it took; the page holds a reference on the surface.
struct AtlasPlacement {
  ISurface* surface = nullptr;
  AtlasBlock block;
};

class CTextureAtlasPage {
 public:
  CTextureAtlasPage(int32_t width, int32_t height);
  ~CTextureAtlasPage();
  CTextureAtlasPage(const CTextureAtlasPage&) = delete;
  CTextureAtlasPage& operator=(const CTextureAtlasPage&) = delete;

  // False when the flags differ from the page's, the surface is already here, it is
  // over half the page in a side, or no free block holds it.
  bool Place(ISurface* surface);
  const AtlasPlacement* Find(ISurface* surface) const;
  // The smallest power-of-two size that holds every block; no free block is left.
  void Shrink();

  // A new surface (count 1) of the page's size: zero everywhere, each placed surface
  // copied to its block's corner. Null for a page with neither pixels nor alpha, a
  // placed surface that is not 32 bits a pixel, or when the factory gives nothing.
  ISurface* CreateSurface(ISurfaceFactory* factory, IGraph* graph) const;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool HasPixel() const { return hasPixel_; }
  bool HasAlpha() const { return hasAlpha_; }
  const std::vector<AtlasBlock>& FreeBlocks() const { return free_; }
  const std::vector<AtlasPlacement>& Placements() const { return placements_; }

 private:
  int32_t width_;
  int32_t height_;
  bool hasPixel_ = false;
  bool hasAlpha_ = false;
  std::vector<AtlasBlock> free_;
  std::vector<AtlasPlacement> placements_;
};

class CTextureAtlas {
 public:
  CTextureAtlas(int32_t pageWidth, int32_t pageHeight);

  // Places the surface on the first page that takes it, else on a new page. Callers
  // test Contains first: a surface may otherwise land on a second page. A surface
  // with a side below 1, or a page size whose pixels would not fit a 32-bit byte
  // count, is refused before a page is made.
  bool Add(ISurface* surface);
  bool Contains(ISurface* surface) const { return FindPage(surface) >= 0; }
  int32_t FindPage(ISurface* surface) const;
  void Compact();
  // The page coordinates of the surface's (u, v) are (u * uScale + uOffset,
  // v * vScale + vOffset), for the page's current size. False when no page holds it.
  bool GetUVRect(ISurface* surface, float& uScale, float& uOffset, float& vScale,
                 float& vOffset) const;

  size_t PageCount() const { return pages_.size(); }
  const CTextureAtlasPage& Page(size_t index) const { return *pages_[index]; }

 private:
  int32_t pageWidth_;
  int32_t pageHeight_;
  std::vector<std::unique_ptr<CTextureAtlasPage>> pages_;
};

}  // namespace harroengine
