/*
 * Draws the transitions in which picture content moves: waving cross fades, a spinning zoom, card
 * flips, a page turn and pixel scatters. Each Draw clamps progress and writes one frame on the way
 * from `previous` (B) to `current` (A), within the area all three surfaces share. The flips first
 * plan every line as a FlipLine and then paint from that plan, while the scatter kinds share one
 * Init and Draw and supply only the table layout and the pixel destinations. Scatter needs a
 * successful Init before Draw; the waving cross fade rebuilds its tables itself when the size
 * changes. MakeMotionKind turns a type number into the matching object.
 */
#include "graphics/transition/kinds_motion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <utility>

#include "graphics/transition/kinds.h"
#include "graphics/transition/transition_rand.h"

namespace viewtrans {
namespace {

// Direct pixel access: one virtual call a surface instead of one a pixel.
struct View {
  // Pitch is in bytes, since Row adds it to a byte pointer. The address is taken once, so a View
  // must not outlive the surface's pixel memory.
  explicit View(ISurface* s) : base(s->GetPixelAddress(0, 0)), pitch(s->GetPitch()) {}
  uint8_t* Row(int32_t y) const { return base + static_cast<ptrdiff_t>(y) * pitch; }
  // Assumes four bytes a pixel; no bounds check, so callers clip first.
  uint8_t* At(int32_t x, int32_t y) const { return Row(y) + static_cast<ptrdiff_t>(x) * 4; }
  uint8_t* base;
  ptrdiff_t pitch;
};

// Clears the three colour bytes and leaves the fourth as it was.
inline void Black(uint8_t* d) {
  d[0] = 0;
  d[1] = 0;
  d[2] = 0;
}

// The area all three surfaces cover, so a view smaller than the target is never
// read past its edge.
DrawSize CommonSize(ISurface* target, ISurface* a, ISurface* b) {
  return {std::min({target->GetWidth(), a->GetWidth(), b->GetWidth()}),
          std::min({target->GetHeight(), a->GetHeight(), b->GetHeight()})};
}

// Row y of the target gets row r of the source shifted right by `shift` with
// wrap-around, blended in at the rate: one call per piece of the three copies.
void BlendShiftedRow(IGraph* graph, ISurface* target, int32_t y, ISurface* source, int32_t r,
                     int32_t width, int32_t shift, int32_t rate) {
  // Width must be at least 1. The remainder keeps its sign, so the shift ends up strictly between
  // -width and width, and three copies are enough to cover the row either way.
  shift %= width;
  for (int32_t origin : {shift - width, shift, shift + width}) {
    const int32_t from = std::max(origin, 0);
    // With width 100 and shift 30, origin -70 fills 0-29 from source column 70, origin 30 fills
    // 30-99 from column 0, and origin 130 gives an empty piece. The pieces never overlap, so no
    // pixel is blended twice.
    const int32_t to = std::min(origin + width, width);
    if (to > from)
      graph->BlendRGBRate(target, from, y, source, from - origin, r, to - from, 1, rate);
  }
}

// S spun by `degrees` and scaled by `scale` about the centre over G; 12-bit fixed
// point steps, 64-bit so that a small scale on a wide target cannot overflow.
void Spin(ISurface* target, ISurface* background, ISurface* spinning, DrawSize size, float degrees,
          float scale) {
  const int32_t w = size.w;
  const int32_t h = size.h;
  const float c = std::cos(Radians(degrees));
  const float n = std::sin(Radians(degrees));
  // Works backwards: for each target pixel it finds the source pixel, so no holes appear when
  // enlarging. That is why the scale is inverted here, and why it must not be zero.
  const float k = 1.0f / scale;
  const int64_t stepX = static_cast<int64_t>(k * c * 4096.0f);
  const int64_t stepY = static_cast<int64_t>(k * n * 4096.0f);
  const View out(target);
  const View back(background);
  const View spin(spinning);
  const float ix = static_cast<float>(-(w / 2));
  for (int32_t y = 0; y < h; ++y) {
    // The start of each row is computed afresh, so the rounding of the fixed point steps builds up
    // along one row only and not down the picture.
    const float iy = static_cast<float>(y - h / 2);
    int64_t sx =
        static_cast<int64_t>(4096.0f * (static_cast<float>(w / 2) + k * (ix * c - iy * n)));
    int64_t sy =
        static_cast<int64_t>(4096.0f * (static_cast<float>(h / 2) + k * (ix * n + iy * c)));
    uint8_t* d = out.Row(y);
    for (int32_t x = 0; x < w; ++x, d += 4, sx += stepX, sy += stepY) {
      // The shift rounds down, so a position just left of or above the picture becomes -1 and
      // fails the range test; a division would round it to 0 and smear the edge.
      const int64_t p = sx >> 12;
      const int64_t q = sy >> 12;
      if (p >= 0 && p < w && q >= 0 && q < h) {
        CopyColour(d, spin.At(static_cast<int32_t>(p), static_cast<int32_t>(q)));
      } else {
        CopyColour(d, back.At(x, y));
      }
    }
  }
}

// One target line of a card flip: the face's line `source` stretched over
// [begin, end) from `start` by `step` (8 fraction bits); black elsewhere, and
// black throughout when face is null.
struct FlipLine {
  ISurface* face = nullptr;
  // A row of the face when rows are stretched, a column when columns are.
  int32_t source = 0;
  int32_t begin = 0;
  int32_t end = 0;
  int64_t start = 0;
  int64_t step = 0;
};

// `length` runs along the stretched lines, `count` across them. A line whose
// stretched length is below 2 stays black: it would divide by zero.
std::vector<FlipLine> PlanFlip(float degrees, int32_t length, int32_t count, ISurface* first,
                               ISurface* second) {
  std::vector<FlipLine> lines(static_cast<size_t>(count));
  const float a = Radians(degrees);
  // The cosine gives the visible extent across the lines: all of `count` at 0 degrees, nothing
  // near 90, where every line stays black. Its sign picks the face, so past 90 degrees `second`
  // shows.
  int32_t f = static_cast<int32_t>(static_cast<float>(count) * std::cos(a));
  // Perspective: one edge shrinks while the other grows by the same amount. For length 300, the
  // edges are 300 and 300 at 0 degrees, and 200 and 400 at 90.
  const int32_t g = static_cast<int32_t>(2.0f * static_cast<float>(length) / (std::sin(a) + 2.0f));
  ISurface* face = first;
  int32_t lead = 2 * length - g;
  int32_t trail = g;
  if (f < 0) {
    face = second;
    f = -f;
    // Past 90 degrees the edges change places, so the edge that was coming forward stays in front
    // when the face changes.
    std::swap(lead, trail);
  }
  f = std::min(f, count);
  // Centres the visible lines; those in the margins keep the default null face and are painted
  // black.
  const int32_t margin = (count - f) / 2;
  for (int32_t k = 0; k < f; ++k) {
    const int32_t o =
        static_cast<int32_t>(lead + static_cast<int64_t>(k) * (trail - lead) / f) & ~1;
    if (o < 2) continue;
    FlipLine& line = lines[static_cast<size_t>(margin + k)];
    line.face = face;
    // Spreads all `count` source lines over the f visible ones. As k is below f, the result stays
    // below `count`.
    line.source = static_cast<int32_t>(static_cast<int64_t>(k) * count / f);
    // Source pixels per target pixel in 1/256 units. Length 300 stretched to 400 gives 192, or
    // 0.75; `start` below is then 9600, or 37.5 pixels, the part cropped off in front. Rounding
    // down keeps the last read inside the face.
    line.step = (static_cast<int64_t>(length) << 8) / o;
    if (o > length) {  // centred and cropped
      line.begin = 0;
      line.end = length;
      line.start = ((static_cast<int64_t>((o - length) / 2) * length) << 8) / o;
    } else {
      line.begin = (length - o) / 2;
      line.end = line.begin + o;
    }
  }
  return lines;
}

// A card flip's lines at a progress: both forms start on B and end on A, swinging
// opposite edges forward.
std::vector<FlipLine> PlanForm(int32_t form, float progress, int32_t length, int32_t count,
                               ISurface* current, ISurface* previous) {
  // Form 1 turns from 0 to 180 degrees, the other from 180 down to 0. The faces are swapped
  // between the two calls so that B is the one showing at progress 0 in both.
  return form == 1 ? PlanFlip(180.0f * progress, length, count, previous, current)
                   : PlanFlip(180.0f - 180.0f * progress, length, count, current, previous);
}

}  // namespace

bool CTransitionCrossFadeUneune::Init(int32_t width, int32_t height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  columnOffsets_.assign(static_cast<size_t>(width_), 0);
  rowOffsets_.assign(static_cast<size_t>(height_), 0);
  return true;
}

bool CTransitionCrossFadeUneune::Draw(ISurface* target, ISurface* current, ISurface* previous,
                                      float progress) {
  progress = ClampProgress(progress);
  const DrawSize size = CommonSize(target, current, previous);
  const int32_t w = size.w;
  const int32_t h = size.h;
  if (w < 1 || h < 1) return true;
  // The offset tables are indexed by x and y below, so they must match the common size before the
  // loops run.
  if (w != width_ || h != height_) Init(w, h);
  // Rises from 0 to 0.5 at the middle and falls back, so the waves vanish at both ends. With w
  // 640, progress 0.5 gives an amplitude of 40 pixels and 17 cycles across the width.
  const float tri = progress < 0.5f ? progress : 1.0f - progress;
  const float amp =
      static_cast<float>(static_cast<int32_t>(static_cast<float>(w / 16) * tri * 2.0f));
  const float cycles = tri * 32.0f + 1.0f;
  // Rows take their phase over the width too.
  const float perPixel = 360.0f * cycles / static_cast<float>(w);
  for (int32_t x = 0; x < w; ++x) {
    columnOffsets_[static_cast<size_t>(x)] =
        static_cast<int32_t>(amp * std::sin(Radians(static_cast<float>(x - w / 2) * perPixel)));
  }
  for (int32_t y = 0; y < h; ++y) {
    rowOffsets_[static_cast<size_t>(y)] =
        static_cast<int32_t>(amp * std::sin(Radians(static_cast<float>(y - h / 2) * perPixel)));
  }
  // The two weights add up to 255, so the sum of the two table values is a mix of A and B.
  const int32_t rate = ProgressToRate(progress);
  const uint8_t* toA = context_->table->Row(rate);
  const uint8_t* toB = context_->table->Row(255 - rate);
  const View out(target);
  const View a(current);
  const View b(previous);
  for (int32_t y = 0; y < h; ++y) {
    const int32_t dx = rowOffsets_[static_cast<size_t>(y)];
    uint8_t* d = out.Row(y);
    for (int32_t x = 0; x < w; ++x, d += 4) {
      const int32_t sx = x + dx;
      // Each axis is displaced by the other's position: a row shifts sideways as a whole, a column
      // up or down.
      const int32_t sy = y + columnOffsets_[static_cast<size_t>(x)];
      if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;  // keeps what the target held
      const uint8_t* pa = a.At(sx, sy);
      const uint8_t* pb = b.At(sx, sy);
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(toA[pa[c]] + toB[pb[c]]);
    }
  }
  return true;
}

bool CTransitionCrossFadeUneuneY::Draw(ISurface* target, ISurface* current, ISurface* previous,
                                       float progress) {
  progress = ClampProgress(progress);
  const DrawSize size = CommonSize(target, current, previous);
  const int32_t w = size.w;
  const int32_t h = size.h;
  if (w < 1 || h < 1) return true;
  IGraph* graph = context_->graph;
  // The blends below mix with what the target holds, so it is cleared first to keep old contents
  // out of the frame.
  graph->FillRGB(target, 0, 0, w, h, 0, 0, 0);
  const float tri = progress < 0.5f ? progress : 1.0f - progress;
  const float env = 2.0f * tri;
  const int32_t rate = ProgressToRate(progress);
  const int32_t scroll = scroll_ ? static_cast<int32_t>(progress * static_cast<float>(h)) : 0;
  const float a = amplitude_ * static_cast<float>(w);
  const float phase = progress * 1440.0f;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t r = (scroll + y) % h;
    // B carries two waves over the height and A one, a quarter turn ahead, so the pictures sway
    // apart. Both swings reach 0 at progress 0 and 1. The shifts may be negative; BlendShiftedRow
    // accepts that.
    const int32_t fB = static_cast<int32_t>(
        std::sin(Radians(phase + static_cast<float>(720 * static_cast<int64_t>(y) / h))) * a * env);
    const int32_t fA = static_cast<int32_t>(
        env * a *
        std::sin(Radians(phase + 90.0f + static_cast<float>(360 * static_cast<int64_t>(y) / h))));
    BlendShiftedRow(graph, target, y, previous, r, w, fB, 255 - rate);
    BlendShiftedRow(graph, target, y, current, r, w, fA, rate);
  }
  return true;
}

bool CTransitionSpin::Draw(ISurface* target, ISurface* current, ISurface* previous,
                           float progress) {
  progress = ClampProgress(progress);
  const float scale = out_ ? 1.0f - progress : progress;
  // Also keeps the reciprocal taken in Spin finite, at about 100 or less.
  if (scale < 0.01f) return true;  // too small to see: the target keeps its picture
  const DrawSize size = CommonSize(target, current, previous);
  if (size.w < 1 || size.h < 1) return true;
  ISurface* still = out_ ? current : previous;
  ISurface* spinning = out_ ? previous : current;
  // One full turn over the whole transition, so the spinning picture is upright at either end.
  Spin(target, still, spinning, size, (clockwise_ ? -360.0f : 360.0f) * progress, scale);
  return true;
}

bool CTransitionRotateX::Draw(ISurface* target, ISurface* current, ISurface* previous,
                              float progress) {
  progress = ClampProgress(progress);
  const DrawSize size = CommonSize(target, current, previous);
  const int32_t w = size.w;
  const int32_t h = size.h;
  if (w < 1 || h < 1) return true;
  // Lines are rows here: stretched over the width, one plan entry for each of the h rows.
  const std::vector<FlipLine> lines = PlanForm(form_, progress, w, h, current, previous);
  const View out(target);
  for (int32_t y = 0; y < h; ++y) {
    const FlipLine& line = lines[static_cast<size_t>(y)];
    uint8_t* d = out.Row(y);
    if (!line.face) {
      for (int32_t x = 0; x < w; ++x) Black(d + 4 * x);
      continue;
    }
    const View face(line.face);
    const uint8_t* s = face.Row(line.source);
    for (int32_t x = 0; x < line.begin; ++x) Black(d + 4 * x);
    int64_t pos = line.start;
    for (int32_t x = line.begin; x < line.end; ++x, pos += line.step) {
      CopyColour(d + 4 * x, s + 4 * (pos >> 8));
    }
    for (int32_t x = line.end; x < w; ++x) Black(d + 4 * x);
  }
  return true;
}

bool CTransitionRotateY::Draw(ISurface* target, ISurface* current, ISurface* previous,
                              float progress) {
  progress = ClampProgress(progress);
  const DrawSize size = CommonSize(target, current, previous);
  const int32_t w = size.w;
  const int32_t h = size.h;
  if (w < 1 || h < 1) return true;
  // Length and count trade places compared with the row flip: entries are columns, and begin and
  // end are y positions.
  const std::vector<FlipLine> lines = PlanForm(form_, progress, h, w, current, previous);
  // Row by row over the planned columns, so the target is written in order.
  const View out(target);
  const View a(current);
  const View b(previous);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = out.Row(y);
    for (int32_t x = 0; x < w; ++x, d += 4) {
      const FlipLine& line = lines[static_cast<size_t>(x)];
      if (!line.face || y < line.begin || y >= line.end) {
        Black(d);
        continue;
      }
      // The multiplication replaces a running position, because neighbouring pixels in a row
      // belong to different lines.
      const int32_t sy = static_cast<int32_t>((line.start + (y - line.begin) * line.step) >> 8);
      CopyColour(d, (line.face == current ? a : b).At(line.source, sy));
    }
  }
  return true;
}

bool CTransitionTurnPage::Draw(ISurface* target, ISurface* current, ISurface* previous,
                               float progress) {
  progress = ClampProgress(progress);
  const DrawSize size = CommonSize(target, current, previous);
  const int32_t w = size.w;
  const int32_t h = size.h;
  if (w < 1 || h < 1) return true;
  IGraph* graph = context_->graph;
  // B goes down first; the loop then overwrites only the folded-back flap and the part of A it
  // uncovers.
  graph->CopyRGB(target, 0, 0, previous, 0, 0, w, h);
  const int32_t d = static_cast<int32_t>(2.0f * static_cast<float>(w) * progress);
  const int32_t cnt = static_cast<int32_t>(2.0f * static_cast<float>(h) * progress);
  const View out(target);
  const View a(current);
  const View b(previous);
  int32_t i = 0;
  // With w 200, h 100 and progress 0.25, d is 100 and cnt 50. Row 50 (i 0) shows the flap at x
  // 100-199; row 75 (i 25) has n 50, so flap at 100-149 and A at 150-199. At progress 0 cnt is 0
  // and the division by it is never reached.
  for (; i < cnt; ++i) {
    const int32_t c = h - cnt + i;
    // Once i reaches h, B has no rows left for the flap, and the rows from here down belong wholly
    // to A.
    if (c >= h || i >= h) break;
    if (c < 0) continue;
    const int32_t n = static_cast<int32_t>(static_cast<int64_t>(i) * d / cnt);
    // The back of the page: B turned by 180 degrees.
    for (int32_t j = 0; j < d - n; ++j) {
      const int32_t x = w - d + j;
      if (x >= w || j >= w) break;
      if (x < 0) continue;
      CopyColour(out.At(x, c), b.At(w - 1 - j, h - 1 - i));
    }
    for (int32_t x = std::max(w - n, 0); x < w; ++x) CopyColour(out.At(x, c), a.At(x, c));
  }
  // Reached only after the early break, in the second half of the turn. At progress 1 top is 0 and
  // A fills the whole area.
  if (i < cnt) {
    const int32_t top = std::max(h - cnt + i, 0);
    graph->CopyRGB(target, 0, top, current, 0, top, w, h - top);
  }
  return true;
}

bool CTransitionPixelScatter::Init(int32_t width, int32_t height) {
  destX_.reset();                             // Draw refuses until everything below exists
  if (width < 1 || height < 1) return false;  // PixelFall draws rand mod height
  width_ = width;
  height_ = height;
  try {
    table_ = std::make_unique<MultiplyTable>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Layout reads width_ and height_, so they are set before this call.
  Layout(&centre_, &displacementCount_);
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  displacement_.reset(new (std::nothrow) int64_t[static_cast<size_t>(displacementCount_)]);
  destY_.reset(new (std::nothrow) int32_t[pixels]);
  std::unique_ptr<int32_t[]> xs(new (std::nothrow) int32_t[pixels]);
  if (!displacement_ || !destY_ || !xs) return false;
  // Published only when every allocation has succeeded, since Draw tests this pointer alone;
  // PlaceDestinations writes through it, so it has to come after.
  destX_ = std::move(xs);
  PlaceDestinations();
  return true;
}

bool CTransitionPixelScatter::Draw(ISurface* target, ISurface* current, ISurface* previous,
                                   float progress) {
  progress = ClampProgress(progress);
  // Reset before the readiness test, so a refused Draw leaves a count of 0.
  landed_ = 0;
  if (!destX_) return false;
  const DrawSize size = CommonSize(target, current, previous);
  // The tables have the size given to Init, so larger surfaces are drawn only up to it.
  const int32_t w = std::min(size.w, width_);
  const int32_t h = std::min(size.h, height_);
  if (w < 1 || h < 1) return true;
  // Squared, so the pixels start slowly and speed up.
  const float q = progress * progress;
  for (int32_t k = 0; k < displacementCount_; ++k) {
    displacement_[static_cast<size_t>(k)] =
        static_cast<int64_t>(q * static_cast<float>(k - centre_) * 65536.0f);
  }
  const int32_t rate = ProgressToRate(progress);
  IGraph* graph = context_->graph;
  graph->CopyRGB(target, 0, 0, previous, 0, 0, w, h);
  graph->BlendRGBRate(target, 0, 0, current, 0, 0, w, h, rate);
  const uint8_t* keep = table_->Row(rate);
  const uint8_t* fly = table_->Row(255 - rate);
  // Shifted by the centre so that a coordinate, even a negative one, is the index: move[p] is q *
  // p in 16-bit fixed point. Layout must cover every destination PlaceDestinations can produce.
  const int64_t* move = displacement_.get() + centre_;
  const View out(target);
  const View b(previous);
  for (int32_t i = 0; i < h; ++i) {
    // Rows are width_ apart in the tables, even when a narrower w is drawn.
    const int32_t* xs = destX_.get() + static_cast<size_t>(i) * static_cast<size_t>(width_);
    const int32_t* ys = destY_.get() + static_cast<size_t>(i) * static_cast<size_t>(width_);
    const uint8_t* s = b.Row(i);
    for (int32_t j = 0; j < w; ++j, s += 4) {
      // Start plus q times the distance to the destination. At progress 0.5 q is 0.25, so a pixel
      // going from 100 to 180 is at 120.
      const int64_t u = j + ((move[xs[j]] - move[j]) >> 16);
      const int64_t v = i + ((move[ys[j]] - move[i]) >> 16);
      if (u < 0 || u >= w || v < 0 || v >= h) continue;
      uint8_t* d = out.At(static_cast<int32_t>(u), static_cast<int32_t>(v));
      // Mixes with what is already there, so pixels landing on the same spot pile up in scan
      // order, and each one adds to landed_.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(keep[d[c]] + fly[s[c]]);
      ++landed_;
    }
  }
  return true;
}

// Destinations lie up to twice as far from the centre as the pixels start. For a side of 640 the
// valid coordinates are -320 to 959, while the destinations span -320 to 958.
void CTransitionPixelExplosion::Layout(int32_t* centre, int32_t* count) const {
  const int32_t side = std::max(width_, height_);
  *centre = side / 2;
  *count = 2 * side;
}

void CTransitionPixelExplosion::PlaceDestinations() {
  const int32_t cx = width_ / 2;
  const int32_t cy = height_ / 2;
  size_t at = 0;
  for (int32_t i = 0; i < height_; ++i) {
    for (int32_t j = 0; j < width_; ++j, ++at) {
      // A factor of 8/8 to 16/8, shared by both axes so the pixel flies straight out from the
      // centre; at 8 it stays put.
      const int32_t k = Rand() % 9 + 8;
      destX_[at] = cx + (j - cx) * k / 8;
      destY_[at] = cy + (i - cy) * k / 8;
    }
  }
}

// No destination is negative, so the centre is 0. The largest are width_ + 254 across and 2 *
// height_ - 1 down, both inside the table.
void CTransitionPixelFall::Layout(int32_t* centre, int32_t* count) const {
  *centre = 0;
  *count = std::max(2 * height_, width_ + 256);
}

void CTransitionPixelFall::PlaceDestinations() {
  size_t at = 0;
  for (int32_t i = 0; i < height_; ++i) {
    for (int32_t j = 0; j < width_; ++j, ++at) {
      destX_[at] = j + (Rand() & 255);
      // At least height_, so at full progress every pixel has dropped below the bottom edge.
      destY_[at] = height_ + Rand() % height_;
    }
  }
}

// Returns null for a type number that is not handled here, so the caller must check.
std::unique_ptr<CTransitionType> MakeMotionKind(int32_t type, TransitionContext* context,
                                                ISurfaceFactory* factory) {
  // Wave amplitudes of types 54-57 onward, halving from 0.25.
  static constexpr float kWaveAmplitude[] = {0.5f, 0.25f, 0.125f, 0.0625f};
  switch (type) {
    case 20:
    case 22:
      return std::make_unique<CTransitionRotateOut>(context, factory, type == 22);
    case 21:
    case 23:
      return std::make_unique<CTransitionRotateIn>(context, factory, type == 23);
    case 25:
    case 26:
      return std::make_unique<CTransitionRotateY>(context, factory, type == 26 ? 1 : 0);
    case 28:
    case 29:
      // The 1 goes to the lower number of this pair, but to the higher one of 25 and 26.
      return std::make_unique<CTransitionRotateX>(context, factory, type == 28 ? 1 : 0);
    case 31:
      return std::make_unique<CTransitionCrossFadeUneune>(context, factory);
    case 36:
      return std::make_unique<CTransitionTurnPage>(context, factory);
    case 39:
      return std::make_unique<CTransitionCrossFadeUneuneY>(context, factory, 0.5f, true);
    case 47:
      return std::make_unique<CTransitionPixelExplosion>(context, factory);
    case 49:
      return std::make_unique<CTransitionPixelFall>(context, factory);
    default:
      break;
  }
  // Offset by 53 to skip the 0.5 entry, which type 39 already uses with scrolling: type 55 gets
  // index 2, or 0.125.
  if (type >= 54 && type <= 56) {
    return std::make_unique<CTransitionCrossFadeUneuneY>(context, factory,
                                                         kWaveAmplitude[type - 53], true);
  }
  // The same waves without scrolling, starting from the 0.5 entry at type 57.
  if (type >= 57 && type <= 60) {
    return std::make_unique<CTransitionCrossFadeUneuneY>(context, factory,
                                                         kWaveAmplitude[type - 57], false);
  }
  return nullptr;
}

}  // namespace viewtrans
