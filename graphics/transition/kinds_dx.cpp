/*
 * Draws screen transitions with Direct3D by laying two textured views, the previous and the
 * current picture, over each other as vertex-coloured quads or triangle lists. MakeDXKind picks
 * the kind for a type number; Init sizes two vertex buffers from the kind's Counts, and each Draw
 * rewrites both from the progress and then calls DrawView once per view. The second DrawView lands
 * on top, so the order of the two calls is part of each effect. Positions are in pixels, and
 * opacity travels in the alpha of the vertex colour.
 */
#include "graphics/transition/kinds_dx.h"

#include <algorithm>
#include <cmath>

#include "graphics/transition/kinds.h"
#include "graphics/transition/kinds_shape.h"

namespace viewtrans {
namespace {

// The order has to match the fields of DXVertex as Put fills them: four position floats, the
// colour, then the two texture coordinates.
constexpr int32_t kVertexElements[] = {
    graphengine::kElementPositionRhw, graphengine::kElementDiffuse, graphengine::kElementTexCoord0};

// Pixel positions; the -0.5 shift puts texel centres on pixel centres.
void Put(DXVertex& v, float x, float y, uint32_t colour, float u, float tv) {
  // The same depth 0.5 everywhere leaves the layering to the order of the draws; w is 1, so the
  // texture is not bent by perspective.
  v = DXVertex{x - 0.5f, y - 0.5f, 0.5f, 1.0f, colour, u, tv};
}

// Four corners as a strip, the whole texture across them.
void PutQuad(DXVertex* v, float left, float top, float right, float bottom, uint32_t colour) {
  // The order top left, top right, bottom left, bottom right makes the strip's triangles 0-1-2 and
  // 1-2-3 cover the rectangle; swapping the last two would leave part of it uncovered.
  Put(v[0], left, top, colour, 0.0f, 0.0f);
  Put(v[1], right, top, colour, 1.0f, 0.0f);
  Put(v[2], left, bottom, colour, 0.0f, 1.0f);
  Put(v[3], right, bottom, colour, 1.0f, 1.0f);
}

bool FillQuad(VertexBufferHolder& holder, float left, float top, float right, float bottom,
              uint32_t colour) {
  // Null when the holder is empty, for example when Init has not run or has failed; Draw then
  // returns false.
  DXVertex* v = holder.Lock();
  if (v == nullptr) return false;
  PutQuad(v, left, top, right, bottom, colour);
  return holder.Unlock();
}

// Two triangles covering a rectangle, as a list; uv as given.
void PutRect(DXVertex* v, float left, float top, float right, float bottom, float u0, float v0,
             float u1, float v1, uint32_t colour) {
  Put(v[0], left, top, colour, u0, v0);
  Put(v[1], right, top, colour, u1, v0);
  Put(v[2], left, bottom, colour, u0, v1);
  // A list shares no vertices, so the two corners on the diagonal are written twice, six vertices
  // for each rectangle.
  Put(v[3], right, top, colour, u1, v0);
  Put(v[4], right, bottom, colour, u1, v1);
  Put(v[5], left, bottom, colour, u0, v1);
}

// A progress outside [0, 1] (or NaN) never reaches a table or a truncation.
int32_t AlphaOf(float progress) {
  // Truncates: progress 0.5 gives 127.5 and so 127. Callers that need the opposite share use 255 -
  // 127 = 128, so the two add up to 255.
  return std::clamp(ProgressToRate(ClampProgress(progress)), 0, 255);
}

bool SizeUsable(int32_t width, int32_t height) {
  return width > 0 && height > 0;
}

}  // namespace

// ---- Vertex buffers and the draw routines -------------------------------------

bool VertexBufferHolder::Fill(IGraphEngine* engine, int32_t count) {
  // The old buffer goes first, so any failure below leaves the holder empty and a repeated Init
  // does not leak.
  Empty();
  if (engine == nullptr || count <= 0) return false;
  IVertexBuffer* buffer = engine->CreateVertexBuffer();
  if (buffer == nullptr) return false;
  if (!buffer->Create(count, kVertexElements, 3, true)) {
    // Not yet stored in buffer_, so Empty would miss it; it has to be released here.
    buffer->Release();
    return false;
  }
  buffer_ = buffer;
  count_ = count;
  // Primitive counts derived once: 12 vertices make 4 triangles as a list or 10 as a strip.
  third_ = count / 3;
  stripRest_ = count - 2;
  half_ = count / 2;
  return true;
}

void VertexBufferHolder::Empty() {
  if (buffer_ != nullptr) buffer_->Release();
  buffer_ = nullptr;
  count_ = third_ = stripRest_ = half_ = 0;
}

DXVertex* VertexBufferHolder::Lock() {
  if (buffer_ == nullptr) return nullptr;
  return static_cast<DXVertex*>(buffer_->Lock());
}

bool VertexBufferHolder::Unlock() {
  return buffer_ != nullptr && buffer_->Unlock();
}

bool DrawView(IGraphEngine* engine, IRenderTexture* view, VertexBufferHolder& holder,
              DXRoutine routine) {
  if (engine == nullptr || view == nullptr || holder.Buffer() == nullptr) return false;
  // The routine is split into three independent choices: blending by vertex alpha, the filter, and
  // list or strip.
  const bool faded = routine == DXRoutine::kFadedStrip || routine == DXRoutine::kFadedStripLinear ||
                     routine == DXRoutine::kFadedList;
  const bool linear =
      routine == DXRoutine::kOpaqueStripLinear || routine == DXRoutine::kFadedStripLinear;
  const bool list = routine == DXRoutine::kOpaqueList || routine == DXRoutine::kFadedList;
  view->SetToStage(0);
  // With depth test and depth writes off, the second view covers the first although both have the
  // same depth.
  engine->SetZEnable(false);
  engine->SetZWriteEnable(false);
  engine->SetColorOp(0, 1);
  // Both branches set the blend and alpha states explicitly, because a kind often follows an
  // opaque draw with a faded one and would otherwise inherit the earlier state.
  engine->SetBlendMode(faded ? 1 : 0);
  engine->SetAlphaOp(0, faded ? 2 : 0);
  engine->SetTextureFilter(0, linear ? 1 : 0, false);
  IVertexBuffer* buffer = holder.Buffer();
  if (!buffer->Bind()) return false;
  // A list draws the holder's full triangle count, so a kind that fills fewer vertices must
  // neutralise the rest, as the blinds do.
  return list ? buffer->DrawTriangleList(0, holder.Triangles()) : buffer->DrawTriangleStrip();
}

// ---- Two-buffer kinds ---------------------------------------------------------

bool CDXTwoBufferKind::Init(IGraphEngine* engine, int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  if (!SizeUsable(width, height)) return false;
  const BufferCounts counts = Counts(width, height);
  // Counts can refuse a size by answering 0, which makes Init fail before any buffer is created.
  if (counts.first < 1 || counts.second < 1) return false;
  return first_.Fill(engine, counts.first) && second_.Fill(engine, counts.second);
}

bool CDXTwoBufferKind::Release() {
  first_.Empty();
  second_.Empty();
  return true;
}

// ---- CrossFade ----------------------------------------------------------------

CDXTransitionCrossFade::BufferCounts CDXTransitionCrossFade::Counts(int32_t, int32_t) const {
  return {4, 4};
}

bool CDXTransitionCrossFade::Draw(IGraphEngine* engine, IRenderTexture* current,
                                  IRenderTexture* previous, float progress) {
  VertexBufferHolder& faded = first_;
  VertexBufferHolder& opaque = second_;
  const float right = x0_ + static_cast<float>(width_), bottom = y0_ + static_cast<float>(height_);
  // Both quads are written before anything is drawn, so a failed lock leaves the target untouched.
  if (!FillQuad(faded, x0_, y0_, right, bottom, WhiteWithAlpha(AlphaOf(progress)))) return false;
  if (!FillQuad(opaque, x0_, y0_, right, bottom, kWhite)) return false;
  // The previous view is the opaque ground and the current one fades in over it: at progress 0 its
  // alpha is 0, at 1 it is 255 and hides the ground.
  return DrawView(engine, previous, opaque, DXRoutine::kOpaqueStrip) &&
         DrawView(engine, current, faded, DXRoutine::kFadedStrip);
}

// ---- Soft wipes ---------------------------------------------------------------

CDXTransitionSoftWipe::BufferCounts CDXTransitionSoftWipe::Counts(int32_t, int32_t) const {
  // Three pairs of vertices form the wipe strip: the edge, the start of the fading band and its
  // end. The other four are the full quad.
  return {6, 4};
}

bool CDXTransitionSoftWipe::Draw(IGraphEngine* engine, IRenderTexture* current,
                                 IRenderTexture* previous, float progress) {
  VertexBufferHolder& wipe = first_;
  VertexBufferHolder& full = second_;
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  if (!FillQuad(full, x0_, y0_, x0_ + w, y0_ + h, kWhite)) return false;

  // The band along the axis: A opaque up to c, then fading over `band` pixels.
  const int32_t length = vertical_ ? height_ : width_;
  // The band's front travels the length plus the 254 pixels of the band, so the band can leave the
  // screen entirely. With length 800 and progress 0.5, b is 527 and c is 273: opaque up to 273,
  // then falling to alpha 0 at 527. At progress 1, c is 800 and the current view covers
  // everything.
  int32_t b = static_cast<int32_t>(static_cast<float>(length + 254) * ClampProgress(progress));
  int32_t c = b - 254;
  int32_t d = 255;
  if (c < 0) {
    // The band is still entering: its opaque start lies before the edge, so the edge itself gets
    // the lower alpha b. At progress 0 all three positions are 0 and the strip has no area.
    d = b;
    c = 0;
  } else {
    b = 254;
  }
  int32_t band = b;
  int32_t e = 0;
  if (c + b > length) {
    // Cut at the far edge: the alpha keeps falling one step a pixel from d. (Taking
    // 255 there, as for a band wholly on screen, would brighten a band still
    // entering: 155 instead of 77 at W = 100, progress 0.5.)
    band = length - c;
    e = d - band;
  }
  // Positions count from the edge the wipe starts at. While the band is entering, the first two
  // pairs coincide and the piece between them has no area.
  const int32_t positions[3] = {0, c, c + band};
  const int32_t alphas[3] = {255, d, e};

  DXVertex* v = wipe.Lock();
  if (v == nullptr) return false;
  const float l = static_cast<float>(length);
  for (int32_t i = 0; i < 3; ++i) {
    // The mirrored kinds run from the far pair to the edge pair.
    const int32_t at = mirrored_ ? 2 - i : i;
    const float pos = static_cast<float>(positions[at]);
    const uint32_t colour = WhiteWithAlpha(alphas[at]);
    const float along = mirrored_ ? l - pos : pos;
    // Equals along / l in both cases, so the picture itself is neither moved nor flipped; only the
    // alpha moves across it.
    const float t = mirrored_ ? 1.0f - pos / l : pos / l;
    DXVertex* pair = v + 2 * i;
    // Each pair spans the whole side across the wipe: left and right for a vertical wipe, bottom
    // and top for a horizontal one.
    if (vertical_) {
      Put(pair[0], x0_, y0_ + along, colour, 0.0f, t);
      Put(pair[1], x0_ + w, y0_ + along, colour, 1.0f, t);
    } else {
      Put(pair[0], x0_ + along, y0_ + h, colour, t, 1.0f);
      Put(pair[1], x0_ + along, y0_, colour, t, 0.0f);
    }
  }
  if (!wipe.Unlock()) return false;
  return DrawView(engine, previous, full, DXRoutine::kOpaqueStrip) &&
         DrawView(engine, current, wipe, DXRoutine::kFadedStrip);
}

// ---- Blinds -------------------------------------------------------------------

namespace {

constexpr int32_t kSlatsPerSet = 15;

// The slat origin along an axis of `length`: a multiple of 16 less 224.
int32_t BlindOrigin(int32_t length, float progress) {
  // Adding 224, the distance from the first slat to the last, lets the last slat reach the far
  // edge. Length 800 at progress 0.5 gives 512, already a multiple of 16, and so the origin 288;
  // progress 0 gives -224.
  const int32_t moved = static_cast<int32_t>(static_cast<float>(length + 224) * progress);
  // Rounding up makes the origin at least the length at progress 1, so the solid part then covers
  // the whole axis.
  return ((moved + 15) & ~15) - 224;
}

}  // namespace

CDXTransitionBlinds::BufferCounts CDXTransitionBlinds::Counts(int32_t, int32_t) const {
  const int32_t sets = (columns_ ? 1 : 0) + (rows_ ? 1 : 0);
  // 96 vertices are 16 rectangles of 6: the 15 slats and the solid part behind them. A kind with
  // both axes needs two such sets.
  return {96 * sets, 4};
}

bool CDXTransitionBlinds::Draw(IGraphEngine* engine, IRenderTexture* current,
                               IRenderTexture* previous, float progress) {
  VertexBufferHolder& slats = first_;
  VertexBufferHolder& full = second_;
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  if (!FillQuad(full, x0_, y0_, x0_ + w, y0_ + h, kWhite)) return false;
  // Done before BlindOrigin, which converts the product to an integer and expects [0, 1].
  progress = ClampProgress(progress);
  const int32_t dColumns = BlindOrigin(width_, progress);
  const int32_t dRows = BlindOrigin(height_, progress);

  DXVertex* v = slats.Lock();
  if (v == nullptr) return false;
  const int32_t count = slats.Count();
  int32_t used = 0;
  // [p, p + t) of the columns or of the rows.
  const auto column = [&](int32_t p, int32_t t) {
    const float a = static_cast<float>(p), b = static_cast<float>(p + t);
    // The texture coordinates follow the slat's position, so each slat uncovers its own part of
    // the current view instead of squeezing the whole picture into it.
    PutRect(v + used, x0_ + a, y0_, x0_ + b, y0_ + h, a / w, 0.0f, b / w, 1.0f, kWhite);
    used += 6;
  };
  const auto row = [&](int32_t p, int32_t t) {
    const float a = static_cast<float>(p), b = static_cast<float>(p + t);
    PutRect(v + used, x0_, y0_ + a, x0_ + w, y0_ + b, 0.0f, a / h, 1.0f, b / h, kWhite);
    used += 6;
  };
  for (int32_t k = 0; k < kSlatsPerSet; ++k) {
    // Slats start every 16 pixels and narrow from 15 pixels to 1. With origin 288 the first covers
    // 288 to 303 and the last, k = 14, is one pixel wide at 512; the previous view shows in the
    // gaps.
    const int32_t pc = dColumns + 16 * k, pr = dRows + 16 * k;
    if (columns_) {
      if (pc < 0 || pc >= width_) continue;  // nor is the row slat considered
      // Cut at the far edge, so neither the position nor the texture coordinate passes the end of
      // the picture.
      column(pc, std::min(kSlatsPerSet - k, width_ - pc));
    }
    if (rows_ && pr >= 0 && pr < height_) row(pr, std::min(kSlatsPerSet - k, height_ - pr));
  }
  // Everything behind the origin is already uncovered and takes one rectangle; while the origin is
  // 0 or less there is no such part.
  if (columns_ && dColumns > 0) column(0, std::min(width_, dColumns));
  if (rows_ && dRows > 0) row(0, std::min(height_, dRows));
  // The list is drawn at full length, so unused vertices would repeat an earlier frame's slats.
  // Putting them all on one point outside the screen gives triangles without area.
  for (int32_t i = used; i < count; ++i) {
    v[i] = DXVertex{-1024.5f, -1024.5f, 0.5f, 1.0f, kWhite, 0.0f, 0.0f};
  }
  if (!slats.Unlock()) return false;
  return DrawView(engine, previous, full, DXRoutine::kOpaqueStrip) &&
         DrawView(engine, current, slats, DXRoutine::kOpaqueList);
}

// ---- StretchLR ----------------------------------------------------------------

CDXTransitionStretchLR::BufferCounts CDXTransitionStretchLR::Counts(int32_t, int32_t) const {
  return {4, 4};
}

bool CDXTransitionStretchLR::Draw(IGraphEngine* engine, IRenderTexture* current,
                                  IRenderTexture* previous, float progress) {
  VertexBufferHolder& left = first_;
  VertexBufferHolder& right = second_;
  progress = ClampProgress(progress);
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  // Where the two views meet. Direction 0 moves this seam right, otherwise it moves left. With w =
  // 800 and progress 0.25 it stands at 200 or at 600.
  const float s = direction_ == 0 ? w * progress : w * (1.0f - progress);
  // Cut to a whole pixel and used by both quads, so they meet without gap or overlap.
  const float p = static_cast<float>(static_cast<int32_t>(s));
  if (!FillQuad(left, 0.0f, 0.0f, p, h, kWhite) || !FillQuad(right, p, 0.0f, w, h, kWhite)) {
    return false;
  }
  // The current view takes the side that grows. Each quad carries its whole texture, so the views
  // are stretched and squeezed, not uncovered; hence the linear filter.
  IRenderTexture* rightView = direction_ == 0 ? previous : current;
  IRenderTexture* leftView = direction_ == 0 ? current : previous;
  return DrawView(engine, rightView, right, DXRoutine::kOpaqueStripLinear) &&
         DrawView(engine, leftView, left, DXRoutine::kOpaqueStripLinear);
}

// ---- ZoomInCrossFade ----------------------------------------------------------

CDXTransitionZoomInCrossFade::BufferCounts CDXTransitionZoomInCrossFade::Counts(int32_t,
                                                                                int32_t) const {
  return {4, 4};
}

bool CDXTransitionZoomInCrossFade::Draw(IGraphEngine* engine, IRenderTexture* current,
                                        IRenderTexture* previous, float progress) {
  VertexBufferHolder& full = first_;
  VertexBufferHolder& zoomed = second_;
  progress = ClampProgress(progress);
  const int32_t a = AlphaOf(progress);
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  const float q = progress * progress;
  // Half the growth, added on each side so that the centre stays put. With w = 800 and progress
  // 0.5, q is 0.25 and dx is 100, a quad 1000 wide. The lower bound of 1 keeps the growth just
  // short of double at progress 1.
  const float dx = (w - std::max(w - w * q, 1.0f)) * 0.5f;
  const float dy = (h - std::max(h - h * q, 1.0f)) * 0.5f;
  if (!FillQuad(full, x0_, y0_, x0_ + w, y0_ + h, kWhite)) return false;
  // The previous view is the zoomed one and fades out as it grows, with alpha 128 at progress 0.5;
  // the current view lies still beneath it.
  if (!FillQuad(zoomed, x0_ - dx, y0_ - dy, x0_ + w + dx, y0_ + h + dy, WhiteWithAlpha(255 - a))) {
    return false;
  }
  return DrawView(engine, current, full, DXRoutine::kOpaqueStrip) &&
         DrawView(engine, previous, zoomed, DXRoutine::kFadedStripLinear);
}

// ---- RotateZ ------------------------------------------------------------------

CDXTransitionRotateZ::BufferCounts CDXTransitionRotateZ::Counts(int32_t, int32_t) const {
  return {4, 4};
}

bool CDXTransitionRotateZ::Draw(IGraphEngine* engine, IRenderTexture* current,
                                IRenderTexture* previous, float progress) {
  VertexBufferHolder& full = first_;
  VertexBufferHolder& turned = second_;
  progress = ClampProgress(progress);
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  if (!FillQuad(full, 0.0f, 0.0f, w, h, kWhite)) return false;
  // One full turn over the run, so the turning view stands upright at both ends.
  float theta = progress * 360.0f;
  if (negative_) theta = -theta;
  const float c = std::cos(Radians(theta)), s = std::sin(Radians(theta));
  // The scale about the centre: a view going out shrinks to nothing, one coming in grows from
  // nothing.
  const float k = out_ ? 1.0f - progress : progress;
  const float cx = static_cast<float>(width_ / 2), cy = static_cast<float>(height_ / 2);
  DXVertex* v = turned.Lock();
  if (v == nullptr) return false;
  // Same corner order as PutQuad, relative to the centre; below, bit 0 of the index gives the
  // texture's right side and bit 1 its bottom.
  const float corners[4][2] = {{-cx, -cy}, {cx, -cy}, {-cx, cy}, {cx, cy}};
  for (int32_t i = 0; i < 4; ++i) {
    const float dx = corners[i][0], dy = corners[i][1];
    // Rotates, scales, then moves to the centre. For 800 x 600 at progress 0.25, coming in and not
    // negated, the top left corner (-400, -300) turns to (300, -400), shrinks to (75, -100) and
    // lands on (475, 200). As y grows downwards, a positive angle turns clockwise.
    Put(v[i], cx + k * (c * dx - s * dy), cy + k * (s * dx + c * dy), kWhite,
        static_cast<float>(i & 1), static_cast<float>(i >> 1));
  }
  if (!turned.Unlock()) return false;
  // The still view is drawn first and shows around the spinning one: the current view when the
  // previous spins out, the previous view when the current spins in.
  IRenderTexture* still = out_ ? current : previous;
  IRenderTexture* spinning = out_ ? previous : current;
  return DrawView(engine, still, full, DXRoutine::kOpaqueStrip) &&
         DrawView(engine, spinning, turned, DXRoutine::kOpaqueStripLinear);
}

// ---- CrossFadeUneuneY ---------------------------------------------------------

namespace {

constexpr int32_t kVerticesPerRow = 18;  // three quads of two triangles

}  // namespace

CDXTransitionCrossFadeUneuneY::BufferCounts CDXTransitionCrossFadeUneuneY::Counts(
    int32_t, int32_t height) const {
  // Keeps the product below from overflowing; the zeros make Init fail. A height of 600 needs
  // 10800 vertices in each buffer.
  if (height > INT32_MAX / kVerticesPerRow) return {0, 0};
  return {height * kVerticesPerRow, height * kVerticesPerRow};
}

bool CDXTransitionCrossFadeUneuneY::Draw(IGraphEngine* engine, IRenderTexture* current,
                                         IRenderTexture* previous, float progress) {
  VertexBufferHolder& rowsA = first_;
  VertexBufferHolder& rowsB = second_;
  progress = ClampProgress(progress);
  const int32_t e = AlphaOf(progress);
  const float tri = progress < 0.5f ? progress : 1.0f - progress;
  // Rises from 0 to 1 at half the run and falls back to 0, so the rows lie straight at both ends
  // whatever the phase.
  const float env = 2.0f * tri;
  // Reaches the full height at progress 1, where the wrap below brings each row back to its own
  // place.
  const int32_t scroll = scroll_ ? static_cast<int32_t>(progress * static_cast<float>(height_)) : 0;
  const float a = amplitude_ * static_cast<float>(width_);
  // 1440 degrees are four full waves passing any given row during the run.
  const float phase = progress * 1440.0f;
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);

  DXVertex* va = rowsA.Lock();
  if (va == nullptr) return false;
  DXVertex* vb = rowsB.Lock();
  if (vb == nullptr) {
    // The first buffer is already locked and must not stay so when the second cannot be.
    rowsA.Unlock();
    return false;
  }
  const uint32_t colourA = WhiteWithAlpha(e), colourB = WhiteWithAlpha(255 - e);
  for (int32_t y = 0; y < height_; ++y) {
    // 64 bits, because 720 * y would pass int32 for very large heights.
    const int64_t y64 = y;
    // Down the height the previous view bends in two waves and the current one in a single wave 90
    // degrees ahead, so the two pictures sway apart. Half way down, the steps are 360 and 180
    // degrees.
    const float stepB = static_cast<float>(720 * y64 / height_);
    const float stepA = static_cast<float>(360 * y64 / height_);
    const int32_t fB = static_cast<int32_t>(std::sin(Radians(phase + stepB)) * a * env);
    const int32_t fA = static_cast<int32_t>(env * a * std::sin(Radians(phase + 90.0f + stepA)));
    // Wraps the texture row: with height 600 and scroll 150, screen row 500 takes row 650 - 600 =
    // 50.
    const int32_t r = static_cast<int32_t>((static_cast<int64_t>(scroll) + y) % height_);
    const float top = static_cast<float>(y), v0 = static_cast<float>(r) / h,
                v1 = static_cast<float>(r + 1) / h;
    // Copies to the left and right fill what a shifted row leaves open. That covers the screen for
    // shifts up to one full width, so the amplitude must not exceed 1.
    for (int32_t copy = -1; copy <= 1; ++copy) {
      const float xb = static_cast<float>(fB) + w * static_cast<float>(copy);
      const float xa = static_cast<float>(fA) + w * static_cast<float>(copy);
      // Every row owns 18 vertices and every copy 6 of them: row 2 with copy 0 starts at 36 + 6 =
      // 42. The whole buffer is filled, so nothing needs parking.
      const size_t at =
          static_cast<size_t>(y) * kVerticesPerRow + static_cast<size_t>(copy + 1) * 6;
      PutRect(vb + at, xb, top, xb + w, top + 1.0f, 0.0f, v0, 1.0f, v1, colourB);
      PutRect(va + at, xa, top, xa + w, top + 1.0f, 0.0f, v0, 1.0f, v1, colourA);
    }
  }
  // Both are unlocked before either result is tested; joining the calls with && could leave the
  // second buffer locked.
  const bool unlockedA = rowsA.Unlock();
  if (!rowsB.Unlock() || !unlockedA) return false;
  // The alphas add up to 255, so one view fades out as the other, drawn on top, fades in.
  return DrawView(engine, previous, rowsB, DXRoutine::kFadedList) &&
         DrawView(engine, current, rowsA, DXRoutine::kFadedList);
}

// ---- ZoomStar -----------------------------------------------------------------

CDXTransitionZoomStar::BufferCounts CDXTransitionZoomStar::Counts(int32_t, int32_t) const {
  return {sixPoints_ ? 6 : 12, 4};
}

bool CDXTransitionZoomStar::Draw(IGraphEngine* engine, IRenderTexture* current,
                                 IRenderTexture* previous, float progress) {
  VertexBufferHolder& star = first_;
  VertexBufferHolder& full = second_;
  progress = ClampProgress(progress);
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  if (!FillQuad(full, 0.0f, 0.0f, w, h, kWhite)) return false;
  StarPoint e[kMaxStarPoints];
  // The star follows the progress when growing and its complement when shrinking, so one shape
  // routine serves both directions.
  StarOuterPoints(grow_ ? progress : 1.0f - progress, width_, height_, sixPoints_, e);
  StarPoint corners[12];
  if (sixPoints_) {
    // Six points need only two overlapping triangles, one from the even and one from the odd
    // points. The view is drawn opaque, so the overlap does not show.
    const StarPoint six[6] = {e[0], e[2], e[4], e[1], e[3], e[5]};
    std::copy(six, six + 6, corners);
  } else {
    // Five points take four triangles, which need two further points computed from the outer ones.
    // Twelve corners match the count that Counts gives for this form.
    const StarPoint g5 = Intersect(e[2], e[4], e[1], e[3]);
    const StarPoint g6 = Intersect(e[0], e[3], e[2], e[4]);
    const StarPoint five[12] = {e[0], e[2], g5, e[3], e[0], g5, g6, e[1], e[3], e[4], e[1], g6};
    std::copy(five, five + 12, corners);
  }
  DXVertex* v = star.Lock();
  if (v == nullptr) return false;
  for (int32_t i = 0; i < star.Count(); ++i) {
    // Texture coordinates come from the screen position, so the star is a window onto an unmoved
    // picture, not a picture shrunk into a star.
    Put(v[i], corners[i].x, corners[i].y, kWhite, corners[i].x / w, corners[i].y / h);
  }
  if (!star.Unlock()) return false;
  // The view inside the star is the current one while it grows and the previous one while it
  // shrinks; either way the current view is all that remains at the end.
  IRenderTexture* background = grow_ ? previous : current;
  IRenderTexture* inside = grow_ ? current : previous;
  return DrawView(engine, background, full, DXRoutine::kOpaqueStrip) &&
         DrawView(engine, inside, star, DXRoutine::kOpaqueList);
}

// ---- The Direct3D column of the type table ------------------------------------

std::unique_ptr<CDXTransitionType> MakeDXKind(int32_t type) {
  // Shares of the width by which rows may swing; the indexing near the end of this function
  // depends on their order.
  constexpr float kWaveAmplitudes[] = {0.5f, 0.25f, 0.125f, 0.0625f};
  switch (type) {
    case 7:
      return std::make_unique<CDXTransitionBlindTB>();
    case 8:
      return std::make_unique<CDXTransitionBlindLR>();
    case 9:
      return std::make_unique<CDXTransitionBlindTBLR>();
    case 12:
      return std::make_unique<CDXTransitionCrossFadeTB>();
    case 13:
      return std::make_unique<CDXTransitionCrossFadeBT>();
    case 14:
    case 15:
    case 16:
    case 17:
      // Even types and odd types differ in the first argument, 14 and 15 against 16 and 17 in the
      // second.
      return std::make_unique<CDXTransitionZoomStar>(type == 14 || type == 16, type >= 16);
    case 20:
    case 21:
    case 22:
    case 23:
      return std::make_unique<CDXTransitionRotateZ>(type == 20 || type == 22, type <= 21);
    case 39:
      return std::make_unique<CDXTransitionCrossFadeUneuneY>(0.5f, true);
    case 43:
    case 44:
      return std::make_unique<CDXTransitionStretchLR>(type - 43);
    case 45:
      return std::make_unique<CDXTransitionCrossFadeLR>();
    case 46:
      return std::make_unique<CDXTransitionCrossFadeRL>();
    case 48:
      return std::make_unique<CDXTransitionZoomInCrossFade>();
    case 53:
      // Needs its own case: without it, type 53 would fall through to the cross fade below.
      return nullptr;
    default:
      break;
  }
  if (type >= 54 && type <= 60) {
    // 54-56 scroll at 0.25, 0.125, 0.0625; 57-60 hold their rows at all four.
    const bool scroll = type <= 56;
    return std::make_unique<CDXTransitionCrossFadeUneuneY>(
        kWaveAmplitudes[scroll ? type - 53 : type - 57], scroll);
  }
  // Numbers from 1 to 60 with no kind of their own here fall back to a plain cross fade; numbers
  // outside that range get null.
  if (type >= 1 && type <= 60) return std::make_unique<CDXTransitionCrossFade>();
  return nullptr;
}

}  // namespace viewtrans
