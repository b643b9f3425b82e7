// The plain software kinds: cross fades, soft wipes, blinds, block dissolve,
// stretch and zoom, and the blurred, noisy and mosaic fades. Every rectangle is
// cut to the target and both views (and to a kind's stored size where it keeps
// one), so no size disagreement between them reads or writes outside a surface.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "graphics/transition/kinds.h"
#include "graphics/transition/transition_rand.h"

namespace viewtrans {
namespace {

// Paints transition frames between the current and previous view into a 32-bit target surface.
// MakeFadeKind turns a type number into an object that the caller owns; Init then takes the view
// size, and each Draw builds a whole frame from both views and the progress, so no frame depends
// on the one before it. Kinds that keep a size, a table or work surfaces draw nothing until Init
// has succeeded, and Draw still returns true when there is no area to paint. The kinds share the
// graph and multiply table of their context, and the dissolve and noise kinds also advance one
// common random sequence.
bool Drawable(ISurface* s) {
  return s != nullptr && s->GetBitsPerPixel() == 32 && s->GetWidth() > 0 && s->GetHeight() > 0;
}

// The area all three surfaces share; 0 x 0 when one of them cannot be drawn.
DrawSize Shared(ISurface* target, ISurface* a, ISurface* b) {
  if (!Drawable(target) || !Drawable(a) || !Drawable(b)) return {};
  return {std::min({target->GetWidth(), a->GetWidth(), b->GetWidth()}),
          std::min({target->GetHeight(), a->GetHeight(), b->GetHeight()})};
}

// Cuts each side on its own, so a stored size of 0 x 0 empties the area and the Draw that asked
// for it stops early.
DrawSize Within(DrawSize s, int32_t w, int32_t h) {
  return {std::min(s.w, w), std::min(s.h, h)};
}

// Lets unique_ptr give a surface back through its own Release() instead of delete, so a SurfaceRef
// must hold the one reference it is responsible for.
struct SurfaceReleaser {
  void operator()(ISurface* s) const { s->Release(); }
};
using SurfaceRef = std::unique_ptr<ISurface, SurfaceReleaser>;

// Over the rectangle (x0, y0, w, h) each pixel becomes T[r][B] + T[255 - r][A] with
// r = (start + step * k) & 255, k its offset along rows (byRow) or columns.
void Ramp(const MultiplyTable& t, ISurface* target, ISurface* a, ISurface* b, int32_t x0,
          int32_t y0, int32_t w, int32_t h, int32_t start, int32_t step, bool byRow) {
  // The wipes pass an empty band at the ends of their run, so a zero width or height is a normal
  // call and touches no pixel.
  if (w <= 0 || h <= 0) return;
  for (int32_t i = 0; i < h; ++i) {
    uint8_t* d = target->GetPixelAddress(x0, y0 + i);
    const uint8_t* pa = a->GetPixelAddress(x0, y0 + i);
    const uint8_t* pb = b->GetPixelAddress(x0, y0 + i);
    for (int32_t j = 0; j < w; ++j, d += 4, pa += 4, pb += 4) {
      // r is the weight of the previous view. The wipes keep it within 1 to 254 themselves; the
      // mask holds the row index inside the table for other starts and steps. A band entering with
      // start 130, step 1 and 125 pixels runs from 130 to 254.
      const int32_t r = (start + step * (byRow ? i : j)) & 255;
      const uint8_t* keepB = t.Row(r);
      const uint8_t* keepA = t.Row(255 - r);
      // The two row indexes add up to 255, so what one view loses the other gains. Only three
      // bytes are written; the fourth byte of the target pixel stays as it was.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(keepB[pb[c]] + keepA[pa[c]]);
    }
  }
}

// Cuts toward zero, so for the non-negative values used here it rounds down.
int32_t Trunc(float v) {
  return static_cast<int32_t>(v);
}

// A soft wipe's band along an axis of `length` at `reach` (the progress, or what
// is left of it for the wipes that run back): from `at`, `width` long, 254 once it
// has wholly entered, `shown` of it before the far edge; `rate` is the table row
// at its near end while it enters.
struct Band {
  int32_t at;
  int32_t width;
  int32_t shown;
  int32_t rate;
};

Band WipeBand(int32_t length, float reach) {
  const int32_t b = Trunc(static_cast<float>(length + 254) * reach);
  const int32_t at = b < 254 ? 0 : b - 254;
  const int32_t width = b < 254 ? b : 254;
  return {at, width, at + width > length ? length - at : width, b < 254 ? 255 - b : 1};
}

}  // namespace

// ---- Part one: fades, soft wipes, blinds, dissolve, stretch and zoom ----

class CTransitionCrossFade final : public CTransitionType {
 public:
  using CTransitionType::CTransitionType;
  // Needs no size: Draw takes it from the surfaces on every frame.
  bool Init(int32_t, int32_t) override { return true; }
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Shared(target, current, previous);
    IGraph* g = context_->graph;
    g->CopyRGB(target, 0, 0, previous, 0, 0, s.w, s.h);
    // The previous view must already be in the target, because this blends the current one into
    // what lies there.
    g->BlendRGBRate(target, 0, 0, current, 0, 0, s.w, s.h, ProgressToRate(ClampProgress(progress)));
    return true;
  }
};

// A kind that works on the size its Init stored.
class CSizedTransition : public CTransitionType {
 public:
  using CTransitionType::CTransitionType;
  // Only stores the size. Draw cuts to it, so larger surfaces are painted no further than this.
  bool Init(int32_t width, int32_t height) override {
    width_ = width;
    height_ = height;
    return true;
  }

 protected:
  // Before Init both stored sides are 0, which makes the area empty.
  DrawSize Area(ISurface* target, ISurface* a, ISurface* b) const {
    return Within(Shared(target, a, b), width_, height_);
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
};

// The front runs left to right: current view up to the band, previous view beyond it. The weight
// of the previous view climbs across the band to 254, so it meets the untouched previous view on
// the right without a visible step.
class CTransitionCrossFadeLR final : public CSizedTransition {
 public:
  using CSizedTransition::CSizedTransition;
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Area(target, current, previous);
    if (s.w <= 0 || s.h <= 0) return true;
    progress = ClampProgress(progress);
    const Band band = WipeBand(s.w, progress);
    const int32_t c = band.at;
    const int32_t b = band.shown;
    IGraph* g = context_->graph;
    g->CopyRGB(target, 0, 0, current, 0, 0, c, s.h);
    Ramp(*context_->table, target, current, previous, c, 0, b, s.h, band.rate, 1, false);
    // Once the band touches the right edge nothing is left of the previous view and the copy is
    // skipped.
    if (c + b < s.w) g->CopyRGB(target, c + b, 0, previous, c + b, 0, s.w - (c + b), s.h);
    return true;
  }
};

// Runs the wipe of the left-to-right kind backwards: the reach is what remains of the progress,
// and the views swap sides. At progress 0 the band lies past the right edge and the previous view
// fills the width; at progress 1 the band has no width and the current view does.
class CTransitionCrossFadeRL final : public CSizedTransition {
 public:
  using CSizedTransition::CSizedTransition;
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Area(target, current, previous);
    if (s.w <= 0 || s.h <= 0) return true;
    progress = ClampProgress(progress);
    const Band band = WipeBand(s.w, 1.0f - progress);
    const int32_t c = band.at;
    const int32_t d = std::max(band.shown, 0);
    const int32_t e = c + d;
    IGraph* g = context_->graph;
    g->CopyRGB(target, 0, 0, previous, 0, 0, c, s.h);
    // Starting at the full band width and stepping down ends at 1 on the right when the band is
    // uncut. With width 1000 and progress 0.9 the band covers columns 0 to 124, its weight falling
    // from 125 to 1, and the current view starts at column 125.
    Ramp(*context_->table, target, current, previous, c, 0, d, s.h, band.width, -1, false);
    if (e < s.w) g->CopyRGB(target, e, 0, current, e, 0, s.w - e, s.h);
    return true;
  }
};

class CTransitionCrossFadeTB final : public CTransitionType {
 public:
  using CTransitionType::CTransitionType;
  bool Init(int32_t, int32_t) override { return true; }
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Shared(target, current, previous);
    if (s.w <= 0 || s.h <= 0) return true;
    progress = ClampProgress(progress);
    IGraph* g = context_->graph;
    // Lays the previous view down everywhere first, so the rows below the band need no copy of
    // their own.
    g->CopyRGB(target, 0, 0, previous, 0, 0, s.w, s.h);
    const Band band = WipeBand(s.h, progress);
    const int32_t d = band.at;
    const int32_t n = band.shown;
    if (d > 0) g->CopyRGB(target, 0, 0, current, 0, 0, s.w, d);
    // Ramp reads both views rather than the target, so the rows painted earlier do not leak into
    // the band; counting by rows gives each row one weight.
    Ramp(*context_->table, target, current, previous, 0, d, s.w, n, band.rate, 1, true);
    return true;
  }
};

class CTransitionCrossFadeBT final : public CTransitionType {
 public:
  using CTransitionType::CTransitionType;
  bool Init(int32_t, int32_t) override { return true; }
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Shared(target, current, previous);
    if (s.w <= 0 || s.h <= 0) return true;
    progress = ClampProgress(progress);
    IGraph* g = context_->graph;
    g->CopyRGB(target, 0, 0, previous, 0, 0, s.w, s.h);
    // The band retreats from the bottom edge to the top as the progress grows, leaving the current
    // view below it.
    const Band band = WipeBand(s.h, 1.0f - progress);
    const int32_t c = band.at;
    const int32_t n = band.shown;
    if (c + n < s.h) g->CopyRGB(target, 0, c + n, current, 0, c + n, s.w, s.h - c - n);
    if (n > 0) {
      // The weight of the previous view falls down the band, from the band's width at its top row,
      // so it joins the previous view above and the current view below.
      Ramp(*context_->table, target, current, previous, 0, c, s.w, n, band.width, -1, true);
    }
    return true;
  }
};

namespace {

// The slats and the band of one blind axis of length `length`: columns when
// `columns`, else rows, each over the whole other side.
void DrawBlind(IGraph* g, ISurface* target, ISurface* current, DrawSize s, float progress,
               bool columns) {
  const int32_t length = columns ? s.w : s.h;
  // Rounds the front up to a multiple of 16 and then moves it back by 224, the reach of the 14
  // steps from the first slat to the last. For length 800 and progress 0.5: 1024 * 0.5 = 512, so d
  // = 288. At progress 1 the rounding up leaves d at or beyond the length, so the whole view is
  // covered.
  const int32_t d = ((Trunc(static_cast<float>(length + 224) * progress) + 15) & ~15) - 224;
  auto copy = [&](int32_t p, int32_t t) {
    if (columns) {
      g->CopyRGB(target, p, 0, current, p, 0, t, s.h);
    } else {
      g->CopyRGB(target, 0, p, current, 0, p, s.w, t);
    }
  };
  // Slats start every 16 pixels and thin out ahead of the front, from 15 pixels at k = 0 to 1 at k
  // = 14. With d = 288 they run from 288 (15 wide) to 512 (1 wide). As d moves on by 16, a slat at
  // a fixed place thickens by one pixel.
  for (int32_t k = 0; k < 15; ++k) {
    const int32_t p = d + 16 * k;
    // d is a multiple of 16 and a slat is at most 15 thick, so one that starts below 0 also ends
    // below 0 and can be dropped whole. At the far edge a slat is cut instead.
    if (p >= 0 && p < length) copy(p, std::min(15 - k, length - p));
  }
  // Everything behind the front is solid current view; d can pass the length near the end, hence
  // the cut.
  if (d > 0) copy(0, std::min(length, d));
}

}  // namespace

// Axis bits: 1 columns (left to right), 2 rows (top to bottom).
class CTransitionBlind : public CTransitionType {
 public:
  CTransitionBlind(TransitionContext* context, ISurfaceFactory* factory, int32_t axes)
      : CTransitionType(context, factory), axes_(axes) {}
  bool Init(int32_t, int32_t) override { return true; }
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Shared(target, current, previous);
    if (s.w <= 0 || s.h <= 0) return true;
    progress = ClampProgress(progress);
    IGraph* g = context_->graph;
    g->CopyRGB(target, 0, 0, previous, 0, 0, s.w, s.h);
    // Both axes may run. Each only adds current view over the previous one, so with both bits set
    // a pixel shows the current view where either axis covers it, and their order does not matter.
    if (axes_ & 1) DrawBlind(g, target, current, s, progress, true);
    if (axes_ & 2) DrawBlind(g, target, current, s, progress, false);
    return true;
  }

 private:
  int32_t axes_;
};

class CTransitionBlindLR final : public CTransitionBlind {
 public:
  CTransitionBlindLR(TransitionContext* context, ISurfaceFactory* factory)
      : CTransitionBlind(context, factory, 1) {}
};

class CTransitionBlindTB final : public CTransitionBlind {
 public:
  CTransitionBlindTB(TransitionContext* context, ISurfaceFactory* factory)
      : CTransitionBlind(context, factory, 2) {}
};

class CTransitionBlindTBLR final : public CTransitionBlind {
 public:
  CTransitionBlindTBLR(TransitionContext* context, ISurfaceFactory* factory)
      : CTransitionBlind(context, factory, 3) {}
};

class CTransitionBlockDissolve final : public CTransitionType {
 public:
  using CTransitionType::CTransitionType;

  // One draw per entry of the whole rounded-up table, row by row: the count moves
  // the shared sequence for every kind that draws after this one.
  bool Init(int32_t width, int32_t height) override {
    // Drops the old table first, so a refused size or a failed allocation leaves the kind empty
    // and Draw idle rather than working with stale sizes.
    Release();
    if (width < 1 || height < 1) return false;
    const int32_t rowLength = (width + 15) & ~15;
    const int32_t rowCount = (height + 15) & ~15;
    // Widened before multiplying so the product is not limited to 32 bits. A 100 x 50 view gives
    // 112 x 64, so 7168 entries and as many random draws.
    const size_t count = static_cast<size_t>(rowLength) * static_cast<size_t>(rowCount);
    table_.reset(new (std::nothrow) uint8_t[count]);
    if (!table_) return false;
    for (size_t i = 0; i < count; ++i) table_[i] = static_cast<uint8_t>(Rand() & 0xFF);
    // The sizes are stored only after the table exists, so a non-zero size goes together with a
    // table of matching length.
    rowLength_ = rowLength;
    rowCount_ = rowCount;
    width_ = width;
    height_ = height;
    return true;
  }

  bool Release() override {
    table_.reset();
    rowLength_ = rowCount_ = width_ = height_ = 0;
    return true;
  }

  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Within(Shared(target, current, previous), width_, height_);
    if (!table_ || s.w <= 0 || s.h <= 0) return true;
    // The table stays fixed through the transition and only this threshold moves, so as it rises a
    // block that has changed to the current view does not change back.
    const int32_t threshold = ProgressToRate(ClampProgress(progress));
    for (int32_t y = 0; y < s.h; ++y) {
      // One entry serves a 16 x 16 block, so just the start of the table is read: for 100 x 50,
      // entries 0 to 6 of rows 0 to 3. Rows are still rowLength_ entries apart, and the area was
      // cut to the Init size, which keeps the index inside.
      const uint8_t* entries = &table_[static_cast<size_t>(y / 16) * rowLength_];
      uint8_t* d = target->GetPixelAddress(0, y);
      const uint8_t* pa = current->GetPixelAddress(0, y);
      const uint8_t* pb = previous->GetPixelAddress(0, y);
      for (int32_t x = 0; x < s.w; ++x, d += 4, pa += 4, pb += 4) {
        // An entry of 100 shows the previous view while the threshold is 100 or less and the
        // current view from 101 on.
        CopyColour(d, entries[x / 16] < threshold ? pa : pb);
      }
    }
    return true;
  }

 private:
  std::unique_ptr<uint8_t[]> table_;
  int32_t rowLength_ = 0;
  int32_t rowCount_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class CTransitionStretchLR final : public CTransitionType {
 public:
  // fromRight: 0 the current view enters from the left (type 43), 1 from the right.
  CTransitionStretchLR(TransitionContext* context, ISurfaceFactory* factory, uint8_t fromRight)
      : CTransitionType(context, factory), fromRight_(fromRight) {}
  bool Init(int32_t, int32_t) override { return true; }
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Shared(target, current, previous);
    if (s.w <= 0 || s.h <= 0) return true;
    progress = ClampProgress(progress);
    const float w = static_cast<float>(s.w), h = static_cast<float>(s.h);
    // f is the column where the two views meet. For width 800 and progress 0.25 it is 200 when the
    // current view enters from the left, and 600 when it enters from the right.
    const int32_t f = Trunc(w * (fromRight_ ? 1.0f - progress : progress));
    const int32_t r = s.w - f;
    ISurface* left = fromRight_ ? previous : current;
    ISurface* right = fromRight_ ? current : previous;
    IGraph* g = context_->graph;
    // Each view is read at full size and squeezed into its part. A part without width is skipped,
    // so no stretch to zero columns is asked for.
    if (f > 0) g->StretchRGB(target, 0, 0, f, s.h, left, 0.0f, 0.0f, w, h);
    if (r > 0) g->StretchRGB(target, f, 0, r, s.h, right, 0.0f, 0.0f, w, h);
    return true;
  }

 private:
  uint8_t fromRight_;
};

class CTransitionZoomInCrossFade final : public CSizedTransition {
 public:
  using CSizedTransition::CSizedTransition;
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Area(target, current, previous);
    if (s.w <= 0 || s.h <= 0) return true;
    progress = ClampProgress(progress);
    const float q = progress * progress;
    const float w = static_cast<float>(s.w), h = static_cast<float>(s.h);
    // The part of the previous view that is shown shrinks with the square of the progress, so the
    // zoom starts slowly. For width 800 and progress 0.5, q is 0.25 and 600 columns are read from
    // column 100 on. The floor of 1 keeps the source from becoming empty at progress 1.
    const float sw = std::max(w - w * q, 1.0f);
    const float sh = std::max(h - h * q, 1.0f);
    IGraph* g = context_->graph;
    g->StretchRGB(target, 0, 0, s.w, s.h, previous, (w - sw) * 0.5f, (h - sh) * 0.5f, sw, sh);
    // Must follow the stretch, which fills the target this blend works on.
    g->BlendRGBRate(target, 0, 0, current, 0, 0, s.w, s.h, ProgressToRate(progress));
    return true;
  }
};

// ---- Part two: blurs, noise and mosaic ----

namespace {

// Keeps `count` colour-only work surfaces of the Init size.
class CWorkSurfaceTransition : public CTransitionType {
 public:
  // count must not exceed 2, the length of work_, since Init and Area index the array by it.
  CWorkSurfaceTransition(TransitionContext* context, ISurfaceFactory* factory, int32_t count)
      : CTransitionType(context, factory), count_(count) {}

  bool Init(int32_t width, int32_t height) override {
    Release();
    if (factory_ == nullptr) return false;
    for (int32_t i = 0; i < count_; ++i) {
      // The SurfaceRef takes over the created surface and releases it on reset or destruction.
      work_[i].reset(factory_->CreatePixelOnly(width, height, 32));
      if (!work_[i]) {
        // Gives back a surface already made, so the kind holds its full set or none.
        Release();
        return false;
      }
    }
    width_ = width;
    height_ = height;
    return true;
  }

  bool Release() override {
    for (SurfaceRef& w : work_) w.reset();
    width_ = height_ = 0;
    return true;
  }

 protected:
  // The stored size cut to the three surfaces and the work surfaces.
  DrawSize Area(ISurface* target, ISurface* a, ISurface* b) const {
    DrawSize s = Within(Shared(target, a, b), width_, height_);
    for (int32_t i = 0; i < count_; ++i) {
      // Without its full set of work surfaces the area is empty, so a Draw that gets past its size
      // check can use Work() without testing for null.
      if (!work_[i]) return {};
      s = Within(s, work_[i]->GetWidth(), work_[i]->GetHeight());
    }
    return s;
  }

  // Lends the surface; ownership stays with work_, and the pointer is dead after Release or a new
  // Init.
  ISurface* Work(int32_t i) const { return work_[i].get(); }
  int32_t width_ = 0;
  int32_t height_ = 0;

 private:
  int32_t count_;
  SurfaceRef work_[2];
};

namespace {

// The fade the blurs of a cross fade start from: B, then A blended in.
void BlendViews(IGraph* g, ISurface* work, ISurface* current, ISurface* previous, DrawSize s,
                float progress) {
  // The blur needs a mixed picture to read from, so the fade is built in a work surface and not in
  // the target.
  g->CopyRGB(work, 0, 0, previous, 0, 0, s.w, s.h);
  g->BlendRGBRate(work, 0, 0, current, 0, 0, s.w, s.h, ProgressToRate(progress));
}

}  // namespace

class CTransitionCrossFadeBlur final : public CWorkSurfaceTransition {
 public:
  CTransitionCrossFadeBlur(TransitionContext* context, ISurfaceFactory* factory)
      : CWorkSurfaceTransition(context, factory, 2) {}
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Area(target, current, previous);
    if (s.w <= 0 || s.h <= 0) return true;
    progress = ClampProgress(progress);
    IGraph* g = context_->graph;
    BlendViews(g, Work(0), current, previous, s, progress);
    // The radius climbs to 24 at mid-transition and falls back to 0: progress 0.25 gives 12, 0.5
    // gives 24, and 0.75 gives 36, folded to 12. Both ends are therefore sharp.
    int32_t r = Trunc(progress * 48.0f);
    if (r > 24) r = 48 - r;
    // The blur is split into a row pass and a column pass. The column pass reads the result of the
    // first, so it needs a second work surface and this order of surfaces.
    g->BlurX(Work(1), 0, 0, Work(0), 0, 0, s.w, s.h, r);
    g->BlurY(target, 0, 0, Work(1), 0, 0, s.w, s.h, r);
    return true;
  }
};

class CTransitionFadeOutBlur final : public CWorkSurfaceTransition {
 public:
  CTransitionFadeOutBlur(TransitionContext* context, ISurfaceFactory* factory)
      : CWorkSurfaceTransition(context, factory, 1) {}
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Area(target, current, previous);
    if (s.w <= 0 || s.h <= 0) return true;
    progress = ClampProgress(progress);
    IGraph* g = context_->graph;
    // Grows from 1 to 49 and does not come back, since only the previous view is blurred and it is
    // covered by the end.
    const int32_t r = 1 + Trunc(48.0f * progress);
    g->BlurX(Work(0), 0, 0, previous, 0, 0, s.w, s.h, r);
    g->BlurY(target, 0, 0, Work(0), 0, 0, s.w, s.h, r);
    const int32_t e = ProgressToRate(progress);
    // Squaring the rate holds the current view back early on: a rate of 128 becomes 64, while 255
    // stays 255. It is blended in after the blur and so stays sharp.
    g->BlendRGBRate(target, 0, 0, current, 0, 0, s.w, s.h, e * e / 255);
    return true;
  }
};

// LineBlur (rows) and ColumnBlur (columns); both take the radius from the width.
class CTransitionAxisBlur : public CWorkSurfaceTransition {
 public:
  CTransitionAxisBlur(TransitionContext* context, ISurfaceFactory* factory, bool columns)
      : CWorkSurfaceTransition(context, factory, 1), columns_(columns) {}
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Area(target, current, previous);
    if (s.w <= 0 || s.h <= 0) return true;
    progress = ClampProgress(progress);
    IGraph* g = context_->graph;
    BlendViews(g, Work(0), current, previous, s, progress);
    // The peak radius is half the Init width, even when the drawn area is smaller. With width 800
    // the radius is 200 at progress 0.25, 400 at 0.5, 200 again at 0.75 and 0 at the end.
    const int32_t half = width_ / 2;
    const float h = static_cast<float>(half);
    const int32_t r =
        progress < 0.5f ? Trunc(progress * h * 2.0f) : half - Trunc(h * (progress - 0.5f) * 2.0f);
    if (columns_) {
      g->BlurY(target, 0, 0, Work(0), 0, 0, s.w, s.h, r);
    } else {
      g->BlurX(target, 0, 0, Work(0), 0, 0, s.w, s.h, r);
    }
    return true;
  }

 private:
  bool columns_;
};

class CTransitionLineBlur final : public CTransitionAxisBlur {
 public:
  CTransitionLineBlur(TransitionContext* context, ISurfaceFactory* factory)
      : CTransitionAxisBlur(context, factory, false) {}
};

class CTransitionColumnBlur final : public CTransitionAxisBlur {
 public:
  CTransitionColumnBlur(TransitionContext* context, ISurfaceFactory* factory)
      : CTransitionAxisBlur(context, factory, true) {}
};

// The noise fades: one noise picture made at Init, tiled over the view from a new
// random offset every frame.
class CTransitionNoizeBase : public CWorkSurfaceTransition {
 public:
  CTransitionNoizeBase(TransitionContext* context, ISurfaceFactory* factory)
      : CWorkSurfaceTransition(context, factory, 1) {}

  // The work surface has to exist before it can be painted, so the base Init runs first and its
  // failure ends this one without a random draw.
  bool Init(int32_t width, int32_t height) override {
    if (!CWorkSurfaceTransition::Init(width, height)) return false;
    ISurface* noise = Work(0);
    for (int32_t y = 0; y < noise->GetHeight(); ++y) {
      uint8_t* p = noise->GetPixelAddress(0, y);
      // Takes one random number per pixel, row by row, so the picture size decides how far the
      // shared sequence moves. Paint is virtual and is reached only after construction, when the
      // derived kind's tables are filled.
      for (int32_t x = 0; x < noise->GetWidth(); ++x, p += 4) Paint(p, Rand() & 0xFF);
    }
    return true;
  }

  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Area(target, current, previous);
    if (s.w <= 0 || s.h <= 0) return true;
    progress = ClampProgress(progress);
    IGraph* g = context_->graph;
    // A hard cut at mid-transition, hidden under the strongest noise.
    g->CopyRGB(target, 0, 0, progress < 0.5f ? previous : current, 0, 0, s.w, s.h);
    const float tri = progress < 0.5f ? progress : 1.0f - progress;
    // The noise strength is a triangle: progress 0.25 gives 127, 0.5 gives 255, and 0.75 gives 127
    // again. It peaks exactly where the views are swapped.
    const int32_t rate = std::clamp(Trunc(static_cast<float>(tri * 2.0f) * 255.0f), 0, 255);
    ISurface* noise = Work(0);
    const int32_t nw = noise->GetWidth(), nh = noise->GetHeight();
    // The area check above guarantees a noise surface at least one pixel wide and high, so neither
    // remainder divides by zero. Each drawn frame uses two random numbers, the x offset first.
    const int32_t ox = Rand() % nw;
    const int32_t oy = Rand() % nh;
    g->TileBlend(target, 0, 0, s.w, s.h, noise, 0, 0, nw, nh, ox, oy, rate);
    return true;
  }

 protected:
  // Turns one random value, 0 to 255, into the colour bytes of a noise pixel.
  virtual void Paint(uint8_t* pixel, int32_t v) const = 0;
};

class CTransitionCrossFadeNoize final : public CTransitionNoizeBase {
 public:
  using CTransitionNoizeBase::CTransitionNoizeBase;

 protected:
  void Paint(uint8_t* pixel, int32_t v) const override {
    pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(v);
  }
};

class CTransitionCrossFadeSepiaNoize final : public CTransitionNoizeBase {
 public:
  CTransitionCrossFadeSepiaNoize(TransitionContext* context, ISurfaceFactory* factory)
      : CTransitionNoizeBase(context, factory) {
    // Worked out once here so that painting a pixel is three lookups. The weights add up to 1, so
    // l is simply v as a grey level, scaled to a top value per channel: v = 128 gives red 120,
    // green 100 and blue 72.
    for (int32_t v = 0; v < 256; ++v) {
      const double l = 0.299 * v + 0.587 * v + 0.114 * v;
      auto tone = [l](double top) {
        return static_cast<uint8_t>(std::clamp(l * top / 255.0, 0.0, 255.0));
      };
      red_[v] = tone(240.0);
      green_[v] = tone(200.0);
      blue_[v] = tone(145.0);
    }
  }

 protected:
  void Paint(uint8_t* pixel, int32_t v) const override {
    // Pixels are stored blue first, then green and red.
    pixel[0] = blue_[v];
    pixel[1] = green_[v];
    pixel[2] = red_[v];
  }

 private:
  uint8_t red_[256];
  uint8_t green_[256];
  uint8_t blue_[256];
};

class CTransitionCrossFadeMosaic final : public CTransitionType {
 public:
  using CTransitionType::CTransitionType;
  bool Init(int32_t, int32_t) override { return true; }
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    const DrawSize s = Shared(target, current, previous);
    if (s.w <= 0 || s.h <= 0) return true;
    progress = ClampProgress(progress);
    const float tri = progress < 0.5f ? progress : 1.0f - progress;
    // The cell size is always odd, from 1 at both ends to 97 in the middle; progress 0.25 gives 48
    // and so 49. It is never 0, which the remainders and the loops below rely on. At size 1 the
    // result is a plain cross fade.
    const int32_t c = (Trunc(tri * 96.0f * 2.0f) & ~1) + 1;
    const MultiplyTable& t = *context_->table;
    // The weights of the two views add up to 255, so the cells fade from one view to the other
    // while they grow and shrink.
    const uint8_t* inA = t.Row(ProgressToRate(progress));
    const uint8_t* inB = t.Row(255 - ProgressToRate(progress));
    // The grid is centred: a first band of (size / 2) mod c, then bands of c, the
    // last one cut at the edge.
    const int32_t fy = (s.h / 2) % c;
    // With this first band a cell border falls on the centre: for a side of 480 and cells of 49,
    // 240 % 49 = 44, and 44 + 4 * 49 = 240. A remainder of 0 means the grid starts with a full
    // cell.
    const int32_t fx = (s.w / 2) % c;
    const ptrdiff_t pitch = target->GetPitch();
    for (int32_t y0 = 0; y0 < s.h;) {
      const int32_t bh = std::min(y0 == 0 && fy > 0 ? fy : c, s.h - y0);
      const uint8_t* rowA = current->GetPixelAddress(0, y0);
      const uint8_t* rowB = previous->GetPixelAddress(0, y0);
      for (int32_t x0 = 0; x0 < s.w;) {
        const int32_t bw = std::min(x0 == 0 && fx > 0 ? fx : c, s.w - x0);
        uint8_t colour[3];
        for (int k = 0; k < 3; ++k) {
          // The top left pixel of a cell stands for all of it; nothing is averaged. Rows and
          // columns come from the views, so the target's old content plays no part.
          colour[k] = static_cast<uint8_t>(inA[rowA[4 * x0 + k]] + inB[rowB[4 * x0 + k]]);
        }
        uint8_t* row = target->GetPixelAddress(x0, y0);
        for (int32_t y = 0; y < bh; ++y, row += pitch) {
          uint8_t* d = row;
          for (int32_t x = 0; x < bw; ++x, d += 4) CopyColour(d, colour);
        }
        x0 += bw;
      }
      y0 += bh;
    }
    return true;
  }
};

// Passes extra constructor arguments on after the context and factory. If the allocation fails the
// pointer is null instead of an exception being thrown.
template <class Kind, class... Extra>
std::unique_ptr<CTransitionType> New(TransitionContext* context, ISurfaceFactory* factory,
                                     Extra... extra) {
  return std::unique_ptr<CTransitionType>(new (std::nothrow) Kind(context, factory, extra...));
}

}  // namespace

// The object is returned before Init, which the caller still has to run. Null means either a type
// not listed here or a failed allocation, and the result does not tell which.
std::unique_ptr<CTransitionType> MakeFadeKind(int32_t type, TransitionContext* context,
                                              ISurfaceFactory* factory) {
  switch (type) {
    // These types share the plain cross fade, so a change to that class alters all of them.
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 10:
    case 11:
    case 18:
    case 19:
    case 27:
    case 30:
    case 32:
    case 33:
    case 38:
    case 42:
    case 52:
    case 53:
      return New<CTransitionCrossFade>(context, factory);
    case 6:
      return New<CTransitionCrossFadeMosaic>(context, factory);
    case 7:
      return New<CTransitionBlindTB>(context, factory);
    case 8:
      return New<CTransitionBlindLR>(context, factory);
    case 9:
      return New<CTransitionBlindTBLR>(context, factory);
    case 12:
      return New<CTransitionCrossFadeTB>(context, factory);
    case 13:
      return New<CTransitionCrossFadeBT>(context, factory);
    case 24:
      return New<CTransitionBlockDissolve>(context, factory);
    case 35:
      return New<CTransitionCrossFadeNoize>(context, factory);
    case 37:
      return New<CTransitionCrossFadeSepiaNoize>(context, factory);
    case 40:
      return New<CTransitionLineBlur>(context, factory);
    case 41:
      return New<CTransitionColumnBlur>(context, factory);
    case 43:
      return New<CTransitionStretchLR>(context, factory, uint8_t{0});
    case 44:
      return New<CTransitionStretchLR>(context, factory, uint8_t{1});
    case 45:
      return New<CTransitionCrossFadeLR>(context, factory);
    case 46:
      return New<CTransitionCrossFadeRL>(context, factory);
    case 48:
      return New<CTransitionZoomInCrossFade>(context, factory);
    case 50:
      return New<CTransitionFadeOutBlur>(context, factory);
    case 51:
      return New<CTransitionCrossFadeBlur>(context, factory);
    default:
      return nullptr;
  }
}

}  // namespace viewtrans
