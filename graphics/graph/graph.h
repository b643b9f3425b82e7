// Software pixel operations on 32-bit surfaces. Rectangles are (x, y, w, h) in
// pixels and never clipped here: callers pass rectangles inside both surfaces. A
// width or height of 0 or less draws nothing. "Colour" is bytes 0-2 of a pixel
// (blue, green, red), "alpha" byte 3. Rates, alpha values and colour components
// run from 0 to 255.
#pragma once

#include <cstdint>
#include <memory>

#include "common/interface.h"
#include "common/surface.h"

// ORDER: the slot order is the interface contract; append only.
class IGraph : public IInterface {
 public:
  // Builds the tables and turns the SIMD paths on; false when memory runs out.
  virtual bool Init() = 0;
  // On: each fast path the processor supports; off: the plain paths only.
  virtual void SetUseSIMD(bool on) = 0;
  virtual void CopyRGB(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                       int32_t w, int32_t h) = 0;
  virtual void CopyAlpha(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                         int32_t sy, int32_t w, int32_t h) = 0;
  // d = T[rate][s] + T[255 - rate][d]
  virtual void BlendRGBRate(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                            int32_t sy, int32_t w, int32_t h, int32_t rate) = 0;
  // d = min(d + s, 255)
  virtual void AddRGB(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                      int32_t w, int32_t h) = 0;
  // d = d + ((s - d) * a >> 8) with the source alpha a
  virtual void BlendRGBBySrcAlpha(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                                  int32_t sy, int32_t w, int32_t h) = 0;
  // The colour (r, g, b) through the source's alpha as a map.
  virtual void BlendColorByAMap(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                                int32_t sy, int32_t w, int32_t h, int32_t r, int32_t g,
                                int32_t b) = 0;
  // d = T[d][s]
  virtual void MultiplyRGB(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                           int32_t sy, int32_t w, int32_t h) = 0;
  virtual void FillRGB(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                       int32_t g, int32_t b) = 0;
  virtual void FillAlpha(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h,
                         int32_t alpha) = 0;
  virtual void BlendColorRate(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                              int32_t g, int32_t b, int32_t rate) = 0;
  // Covers (dx, dy, w, h) with the tile (sx, sy, sw, sh) repeated from the offset
  // (ox, oy) inside it, blended in at the rate.
  virtual void TileBlend(ISurface* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, ISurface* src,
                         int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t ox, int32_t oy,
                         int32_t rate) = 0;
  // Nearest-pixel stretches of the colour and of whole pixels.
  virtual void StretchRGB(ISurface* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                          ISurface* src, float sx, float sy, float sw, float sh) = 0;
  // Area-averaging scale of the colour; both surfaces must be 32-bit.
  virtual void CopyReduce(ISurface* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                          ISurface* src, int32_t sx, int32_t sy, int32_t sw, int32_t sh) = 0;
  virtual void CopyRGBMirrorX(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                              int32_t sy, int32_t w, int32_t h) = 0;
  virtual void CopyRGBMirrorY(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                              int32_t sy, int32_t w, int32_t h) = 0;
  virtual void CopyAlphaMirrorX(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                                int32_t sy, int32_t w, int32_t h) = 0;
  virtual void CopyAlphaMirrorY(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                                int32_t sy, int32_t w, int32_t h) = 0;
  // Box blurs of the colour along rows and along columns; the radius is kept
  // between 1 and half the blurred length minus 1. The destination may be the
  // source rectangle itself, but no other rectangle overlapping it.
  virtual void BlurX(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                     int32_t w, int32_t h, int32_t radius) = 0;
  virtual void BlurY(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                     int32_t w, int32_t h, int32_t radius) = 0;
  virtual void CopyRGBA(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                        int32_t sy, int32_t w, int32_t h) = 0;
  virtual void FillRGBA(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                        int32_t g, int32_t b, int32_t alpha) = 0;
  virtual void StretchRGBA(ISurface* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                           ISurface* src, float sx, float sy, float sw, float sh) = 0;
  virtual void StretchBilinear(ISurface* dst, float dx, float dy, float dw, float dh, ISurface* src,
                               float sx, float sy, float sw, float sh) = 0;

 protected:
  ~IGraph() = default;
};

namespace graph {

inline constexpr common::GUID kGraphGuid =
    common::MakeGuid("{A3D3E0BE-2B8F-417F-B817-EA5C075DB470}");

// The process-wide pixel library. AddRef and Release count nothing: it lives from
// CreateGraph to DestroyGraph.
class CGraph final : public IGraph {
 public:
  CGraph();
  ~CGraph();
  CGraph(const CGraph&) = delete;
  CGraph& operator=(const CGraph&) = delete;

  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 0; }
  bool Init() override;
  void SetUseSIMD(bool on) override;
  void CopyRGB(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
               int32_t w, int32_t h) override;
  void CopyAlpha(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                 int32_t w, int32_t h) override;
  void BlendRGBRate(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                    int32_t w, int32_t h, int32_t rate) override;
  void AddRGB(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
              int32_t w, int32_t h) override;
  void BlendRGBBySrcAlpha(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                          int32_t sy, int32_t w, int32_t h) override;
  void BlendColorByAMap(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                        int32_t sy, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b) override;
  void MultiplyRGB(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                   int32_t w, int32_t h) override;
  void FillRGB(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g,
               int32_t b) override;
  void FillAlpha(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t alpha) override;
  void BlendColorRate(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                      int32_t g, int32_t b, int32_t rate) override;
  void TileBlend(ISurface* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, ISurface* src,
                 int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t ox, int32_t oy,
                 int32_t rate) override;
  void StretchRGB(ISurface* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, ISurface* src,
                  float sx, float sy, float sw, float sh) override;
  void CopyReduce(ISurface* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, ISurface* src,
                  int32_t sx, int32_t sy, int32_t sw, int32_t sh) override;
  void CopyRGBMirrorX(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                      int32_t w, int32_t h) override;
  void CopyRGBMirrorY(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                      int32_t w, int32_t h) override;
  void CopyAlphaMirrorX(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                        int32_t sy, int32_t w, int32_t h) override;
  void CopyAlphaMirrorY(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx,
                        int32_t sy, int32_t w, int32_t h) override;
  void BlurX(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
             int32_t w, int32_t h, int32_t radius) override;
  void BlurY(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
             int32_t w, int32_t h, int32_t radius) override;
  void CopyRGBA(ISurface* dst, int32_t dx, int32_t dy, ISurface* src, int32_t sx, int32_t sy,
                int32_t w, int32_t h) override;
  void FillRGBA(ISurface* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g,
                int32_t b, int32_t alpha) override;
  void StretchRGBA(ISurface* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, ISurface* src,
                   float sx, float sy, float sw, float sh) override;
  void StretchBilinear(ISurface* dst, float dx, float dy, float dw, float dh, ISurface* src,
                       float sx, float sy, float sw, float sh) override;

  // Picks the paths directly, whatever SetUseSIMD chose (tests and benchmarks
  // compare them). A path this build or processor cannot run stays off.
  void SetPaths(bool mmx, bool mmxAndSse, bool sse2);
  bool UsesMMX() const { return mmx_; }
  bool UsesMMXAndSSE() const { return mmxAndSse_; }
  bool UsesSSE2() const { return sse2_; }

  // T[i][j] = (2ij + 1) / 510; null before Init.
  const uint8_t* MultiplyTable() const { return multiply_.get(); }

 private:
  uint8_t Mul(int32_t i, int32_t j) const { return multiply_[(i << 8) | j]; }

  std::unique_ptr<uint8_t[]> multiply_;  // 256 rows of 256
  std::unique_ptr<uint8_t[]> addClamp_;  // 511 entries
  bool mmx_ = false;
  bool mmxAndSse_ = false;
  bool sse2_ = false;
};

// Replaces the global object by a new one with empty tables and every fast path
// off; false when memory runs out.
bool CreateGraph();
void DestroyGraph();
// The global object, without a reference; null outside CreateGraph/DestroyGraph.
IGraph* GetGraph();

}  // namespace graph
