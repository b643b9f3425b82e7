/*
 * Turns script calls that name sprites by number into clipped pixel operations on the surfaces
 * behind those numbers. A call arrives as a function number and an argument block;
 * DispatchDrawGraph finds the handler, which unpacks the ints and passes them to the one global
 * CApp. Its drawing methods first ask Ready, then look the sprites up through the handed-over
 * service, clip in 64 bits and let IGraph do the pixels; lines alone are plotted here.
 * CreateDrawGraph and SetInterface for both services must come first, and a check that fails ends
 * the call without drawing.
 */
#include "graphics/plugins/draw_graph.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

#include "graphics/graph/graph.h"
#include "vm/program/hll_arguments.h"

namespace drawgraph {
namespace {

// Owned here. The handlers read it afresh on every call, so replacing or destroying the plug-in
// takes effect with the next script call.
CApp* g_drawGraph = nullptr;

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "graphics/plugins/draw_graph.inc"
#undef ZORNA_HLL_FUNCTION

// Built from the same .inc as the handler table and the enum, so a row's position is its
// dispatcher number in all of them. Reordering rows renumbers the functions.
constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "graphics/plugins/draw_graph.inc"
#undef ZORNA_HLL_FUNCTION
};
// Adding a row to the .inc stops the build here until the constant follows; DispatchDrawGraph uses
// that constant as its bound when there is no argument block.
static_assert(std::size(kFunctionNames) == kDrawGraphFunctionCount);

// IGraph takes colours, alphas and rates from 0 to 255 only, while a script may pass anything: -5
// becomes 0 and 300 becomes 255.
int32_t Clamp255(int32_t value) {
  return std::clamp(value, 0, 255);
}

// Clipping runs in 64 bits: the script's ints may be anything, and their sums and
// products must not wrap.
struct Span {
  int64_t at;
  int64_t length;
};

// One axis of a rectangle on one surface; false when nothing is left.
bool ClipSpan(Span& s, int64_t size) {
  // The part left of the surface comes off the length: at -3 with length 10 becomes at 0 with
  // length 7. A start past the far edge gives a length of 0 or less below, and so false.
  if (s.at < 0) {
    s.length += s.at;
    s.at = 0;
  }
  if (s.at + s.length > size) s.length = size - s.at;
  return s.length >= 1;
}

// One axis of a copy between two surfaces.
bool ClipCopy(int64_t& d, int64_t& s, int64_t& length, int64_t dstSize, int64_t srcSize) {
  // A cut at one start moves the other start by the same amount, so pixels keep their pairing: d
  // -3, s 0, length 10 becomes d 0, s 3, length 7. The source step may push d right again, but
  // never below 0, so one pass is enough.
  if (d < 0) {
    s -= d;
    length += d;
    d = 0;
  }
  if (s < 0) {
    d -= s;
    length += s;
    s = 0;
  }
  length = std::min(length, dstSize - d);
  length = std::min(length, srcSize - s);
  return length > 0;
}

// One axis of a scaled copy. A cut on the source side shortens the destination by
// the same share (and back), so the scale stays.
bool ClipScaled(int64_t& d, int64_t& dl, int64_t& s, int64_t& sl, int64_t dstSize,
                int64_t srcSize) {
  // Both lengths must be at least 1 on entry, since they are divisors. With s -10, sl 40 and dl
  // 20, a quarter of the source is cut, so e is 5: d moves right by 5, dl becomes 15 and sl 30.
  // The test on dl also catches a source lying wholly before 0.
  if (s < 0) {
    const int64_t e = -(s * dl / sl);
    d += e;
    dl -= e;
    if (dl < 1) return false;
    sl += s;
    s = 0;
  }
  // Here e is negative, so taking it from s moves the source start forward while s + sl stays the
  // same. It must be computed before dl changes, because it uses the old scale.
  if (d < 0) {
    const int64_t e = sl * d / dl;
    s -= e;
    sl += e;
    if (sl < 1) return false;
    dl += d;
    d = 0;
  }
  // The other length is scaled before this one is overwritten, as the ratio needs both old values.
  // A start beyond the surface makes the cut 0 or less, which the test below rejects. The shares
  // are truncated, so the scale holds to within a pixel's rounding.
  if (s + sl > srcSize) {
    const int64_t cut = srcSize - s;
    dl = cut * dl / sl;
    sl = cut;
    if (sl < 1 || dl < 1) return false;
  }
  if (d + dl > dstSize) {
    const int64_t cut = dstSize - d;
    sl = cut * sl / dl;
    dl = cut;
    if (sl < 1 || dl < 1) return false;
  }
  return true;
}

struct Point {
  int64_t x;
  int64_t y;
};

// Moves `p` along the line a-b to `to` on the axis `along` (the other axis is
// recomputed from the endpoints as they stand).
void MoveTo(Point& p, const Point& a, const Point& b, int64_t to, bool alongX) {
  // `p` is usually the same object as `a` or `b`, so the other axis must be computed before this
  // one is overwritten. For (-10, 0) to (10, 20) moved to x 0, y becomes 0 + 20 * 10 / 20 = 10.
  if (alongX) {
    p.y = a.y + (b.y - a.y) * (to - a.x) / (b.x - a.x);
    p.x = to;
  } else {
    p.x = a.x + (b.x - a.x) * (to - a.y) / (b.y - a.y);
    p.y = to;
  }
}

bool ClipLineAxis(Point& a, Point& b, int64_t size, bool alongX) {
  auto at = [alongX](const Point& p) { return alongX ? p.x : p.y; };
  // Both ends off the same side means that no part of the line can cross the surface.
  if ((at(a) < 0 && at(b) < 0) || (at(a) >= size && at(b) >= size)) return false;
  // With no extent on this axis the line needs no cut, and MoveTo would divide by zero.
  if (at(a) == at(b)) return true;
  if (at(a) < 0)
    MoveTo(a, a, b, 0, alongX);
  else if (at(a) >= size)
    MoveTo(a, a, b, size - 1, alongX);
  // Uses `a` as it now stands, which may already have been moved onto the edge.
  if (at(b) < 0)
    MoveTo(b, a, b, 0, alongX);
  else if (at(b) >= size)
    MoveTo(b, a, b, size - 1, alongX);
  return true;
}

bool Inside(const Point& p, int64_t width, int64_t height) {
  return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
}

// Writes blue, green and red in that byte order and leaves byte 3, the alpha, alone. Nothing is
// checked here: the caller must keep x and y inside the surface.
void PutColour(ISurface* s, int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* pixel = s->GetPixelAddress(static_cast<int32_t>(x), static_cast<int32_t>(y));
  pixel[0] = b;
  pixel[1] = g;
  pixel[2] = r;
}

}  // namespace

int32_t CApp::AddRef() {
  return ++refCount_;
}

// A count already at 0 stays there, so surplus calls do no harm. Forgetting graph_ makes the next
// Ready bind and initialise again.
int32_t CApp::Release() {
  if (refCount_ <= 0) return refCount_;
  if (--refCount_ == 0) graph_ = nullptr;
  return refCount_;
}

void CApp::SetInterface(const common::GUID* guid, void* object) {
  if (guid == nullptr) return;
  // static_cast from void* adjusts nothing, so the object must have been converted from exactly
  // the interface type its GUID names. A later call replaces the earlier pointer.
  if (*guid == drawplugin::kChangeNumToISurfaceGuid)
    change_ = static_cast<IChangeNumToISurface*>(object);
  else if (*guid == drawplugin::kChangeNumToISurface2Guid)
    change2_ = static_cast<IChangeNumToISurface2*>(object);
}

// The quick way out needs the bound IGraph to be the current global one. Otherwise everything is
// bound anew, and Init runs again on each call until both sprite services have arrived.
bool CApp::Ready() {
  IGraph* global = graph::GetGraph();
  if (ready_ && graph_ != nullptr && graph_ == global) return true;
  ready_ = false;
  graph_ = nullptr;
  if (global == nullptr || !global->Init()) return false;
  graph_ = global;
  ready_ = change_ != nullptr && change2_ != nullptr;
  return ready_;
}

// Ready must have answered true first, because change2_ is used without a test.
ISurface* CApp::ForWrite(int32_t sprite) {
  return change2_->Change(sprite);
}

ISurface* CApp::ForRead(int32_t sprite) {
  return change2_->ChangeForRead(sprite);
}

void CApp::BlendAMap(int32_t dst, int32_t dx, int32_t dy, int32_t src, int32_t sx, int32_t sy,
                     int32_t w, int32_t h) {
  if (!Ready()) return;
  // The writable surface is asked for first: that lookup may copy a shared surface, so when both
  // numbers name one sprite the read lookup comes after the copy.
  ISurface* to = ForWrite(dst);
  ISurface* from = ForRead(src);
  if (to == nullptr || from == nullptr) return;
  // The destination needs only colour; the blend weights come from the source's alpha, so only the
  // source must have one.
  if (!to->HasPixel() || !from->HasPixel() || !from->HasAlpha()) return;
  int64_t x = dx, y = dy, fromX = sx, fromY = sy, width = w, height = h;
  if (!ClipCopy(x, fromX, width, to->GetWidth(), from->GetWidth()) ||
      !ClipCopy(y, fromY, height, to->GetHeight(), from->GetHeight()))
    return;
  graph_->BlendRGBBySrcAlpha(to, static_cast<int32_t>(x), static_cast<int32_t>(y), from,
                             static_cast<int32_t>(fromX), static_cast<int32_t>(fromY),
                             static_cast<int32_t>(width), static_cast<int32_t>(height));
}

namespace {

// The sprite's surface and its clipped rectangle; null when nothing is drawn.
struct Area {
  int32_t x, y, w, h;
};

// `area` is written only on success. After clipping, the values lie within the surface's own size,
// so narrowing them back to 32 bits loses nothing.
bool ClipArea(ISurface* s, int32_t x, int32_t y, int32_t w, int32_t h, Area& area) {
  Span across{x, w};
  Span down{y, h};
  if (!ClipSpan(across, s->GetWidth()) || !ClipSpan(down, s->GetHeight())) return false;
  area = {static_cast<int32_t>(across.at), static_cast<int32_t>(down.at),
          static_cast<int32_t>(across.length), static_cast<int32_t>(down.length)};
  return true;
}

}  // namespace

void CApp::Fill(int32_t sprite, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g,
                int32_t b) {
  if (!Ready()) return;
  ISurface* s = ForWrite(sprite);
  Area a;
  if (s == nullptr || !s->HasPixel() || !ClipArea(s, x, y, w, h, a)) return;
  graph_->FillRGB(s, a.x, a.y, a.w, a.h, Clamp255(r), Clamp255(g), Clamp255(b));
}

void CApp::FillAlphaColor(int32_t sprite, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                          int32_t g, int32_t b, int32_t rate) {
  if (!Ready()) return;
  ISurface* s = ForWrite(sprite);
  Area a;
  if (s == nullptr || !s->HasPixel() || !ClipArea(s, x, y, w, h, a)) return;
  graph_->BlendColorRate(s, a.x, a.y, a.w, a.h, Clamp255(r), Clamp255(g), Clamp255(b),
                         Clamp255(rate));
}

void CApp::FillAMap(int32_t sprite, int32_t x, int32_t y, int32_t w, int32_t h, int32_t alpha) {
  if (!Ready()) return;
  ISurface* s = ForWrite(sprite);
  Area a;
  // Only the alpha is touched, so this asks for an alpha plane where the colour fills ask for
  // pixels.
  if (s == nullptr || !s->HasAlpha() || !ClipArea(s, x, y, w, h, a)) return;
  graph_->FillAlpha(s, a.x, a.y, a.w, a.h, Clamp255(alpha));
}

void CApp::FillWithAlpha(int32_t sprite, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                         int32_t g, int32_t b, int32_t alpha) {
  if (!Ready()) return;
  ISurface* s = ForWrite(sprite);
  Area a;
  if (s == nullptr || !ClipArea(s, x, y, w, h, a)) return;
  graph_->FillRGBA(s, a.x, a.y, a.w, a.h, Clamp255(r), Clamp255(g), Clamp255(b), Clamp255(alpha));
}

void CApp::CopyReduce(int32_t dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t src,
                      int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (!Ready()) return;
  ISurface* to = ForWrite(dst);
  ISurface* from = ForRead(src);
  if (to == nullptr || from == nullptr || !to->HasPixel() || !from->HasPixel()) return;
  // ClipScaled divides by these lengths, so 0 and negative sizes must be gone before it runs.
  if (dw < 1 || dh < 1 || sw < 1 || sh < 1) return;
  if (to->GetWidth() < 1 || to->GetHeight() < 1 || from->GetWidth() < 1 || from->GetHeight() < 1)
    return;
  int64_t x = dx, y = dy, width = dw, height = dh;
  int64_t fromX = sx, fromY = sy, fromWidth = sw, fromHeight = sh;
  if (!ClipScaled(x, width, fromX, fromWidth, to->GetWidth(), from->GetWidth()) ||
      !ClipScaled(y, height, fromY, fromHeight, to->GetHeight(), from->GetHeight()))
    return;
  graph_->CopyReduce(to, static_cast<int32_t>(x), static_cast<int32_t>(y),
                     static_cast<int32_t>(width), static_cast<int32_t>(height), from,
                     static_cast<int32_t>(fromX), static_cast<int32_t>(fromY),
                     static_cast<int32_t>(fromWidth), static_cast<int32_t>(fromHeight));
}

void CApp::DrawLine(int32_t sprite, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r,
                    int32_t g, int32_t b) {
  if (!Ready()) return;
  ISurface* s = ForWrite(sprite);
  if (s == nullptr || !s->HasPixel()) return;
  const int64_t width = s->GetWidth();
  const int64_t height = s->GetHeight();
  Point p{x1, y1};
  Point q{x2, y2};
  // The order is x, then y. The second cut places x between two values already in range, so the
  // first axis need not be clipped again. It can still reject a line whose y left the surface.
  if (!ClipLineAxis(p, q, width, true) || !ClipLineAxis(p, q, height, false)) return;
  // PutColour checks no bounds, so both ends have to be inside before the loops start.
  if (!Inside(p, width, height) || !Inside(q, width, height)) return;
  const auto red = static_cast<uint8_t>(Clamp255(r));
  const auto green = static_cast<uint8_t>(Clamp255(g));
  const auto blue = static_cast<uint8_t>(Clamp255(b));
  // Also takes the single point, where both ends are equal, and draws one pixel. The sloped
  // branches below therefore never divide by zero.
  if (p.y == q.y) {
    for (int64_t x = std::min(p.x, q.x); x <= std::max(p.x, q.x); ++x)
      PutColour(s, x, p.y, red, green, blue);
  } else if (p.x == q.x) {
    for (int64_t y = std::min(p.y, q.y); y <= std::max(p.y, q.y); ++y)
      PutColour(s, p.x, y, red, green, blue);
  } else if (std::abs(q.y - p.y) < std::abs(q.x - p.x)) {
    const Point& from = p.x < q.x ? p : q;
    const Point& to = p.x < q.x ? q : p;
    // The slope is in 256ths of a pixel, and its sign is the same whichever end comes first. For
    // (0, 0) to (4, 2) the step is 128, and y runs 0, 0, 1, 1, 2. Division truncates towards zero,
    // so y never passes the far end and stays on the surface.
    const int64_t step = (q.y - p.y) * 256 / (q.x - p.x);
    int64_t fix = from.y * 256;
    for (int64_t x = from.x; x <= to.x; ++x, fix += step)
      PutColour(s, x, fix >> 8, red, green, blue);
  } else {
    const Point& from = p.y < q.y ? p : q;
    const Point& to = p.y < q.y ? q : p;
    // Steep and exactly diagonal lines step along y instead, which leaves no gaps between rows; x
    // is the fixed-point value here.
    const int64_t step = (q.x - p.x) * 256 / (q.y - p.y);
    int64_t fix = from.x * 256;
    for (int64_t y = from.y; y <= to.y; ++y, fix += step)
      PutColour(s, fix >> 8, y, red, green, blue);
  }
}

bool CreateDrawGraph() {
  // The old plug-in goes first, so a failed allocation leaves none at all. The new one knows no
  // sprite services until SetInterface is called on it again.
  DestroyDrawGraph();
  g_drawGraph = new (std::nothrow) CApp();
  return g_drawGraph != nullptr;
}

void DestroyDrawGraph() {
  // Deletes whatever the reference count says, so pointers taken from GetDrawGraph end here.
  delete g_drawGraph;
  g_drawGraph = nullptr;
}

CApp* GetDrawGraph() {
  return g_drawGraph;
}

namespace {

// The handlers draw through the global plug-in, and nothing without one; none
// writes a result word.
int32_t Int(const HLLArgumentBlock& args, int at) {
  return IntArg(args, at);
}

// Like the other handlers, answers true even when nothing was drawn: the result says that the
// function exists, not that pixels changed.
bool BlendAMap(const HLLArgumentBlock& args, uintptr_t*) {
  if (CApp* app = g_drawGraph) {
    app->BlendAMap(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4),
                   Int(args, 5), Int(args, 6), Int(args, 7));
  }
  return true;
}
bool Fill(const HLLArgumentBlock& args, uintptr_t*) {
  if (CApp* app = g_drawGraph) {
    app->Fill(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4), Int(args, 5),
              Int(args, 6), Int(args, 7));
  }
  return true;
}
bool FillAlphaColor(const HLLArgumentBlock& args, uintptr_t*) {
  if (CApp* app = g_drawGraph) {
    app->FillAlphaColor(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4),
                        Int(args, 5), Int(args, 6), Int(args, 7), Int(args, 8));
  }
  return true;
}
bool FillAMap(const HLLArgumentBlock& args, uintptr_t*) {
  if (CApp* app = g_drawGraph) {
    app->FillAMap(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4),
                  Int(args, 5));
  }
  return true;
}
bool CopyReduce(const HLLArgumentBlock& args, uintptr_t*) {
  if (CApp* app = g_drawGraph) {
    app->CopyReduce(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4),
                    Int(args, 5), Int(args, 6), Int(args, 7), Int(args, 8), Int(args, 9));
  }
  return true;
}
bool DrawLine(const HLLArgumentBlock& args, uintptr_t*) {
  if (CApp* app = g_drawGraph) {
    app->DrawLine(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4),
                  Int(args, 5), Int(args, 6), Int(args, 7));
  }
  return true;
}
bool FillWithAlpha(const HLLArgumentBlock& args, uintptr_t*) {
  if (CApp* app = g_drawGraph) {
    app->FillWithAlpha(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4),
                       Int(args, 5), Int(args, 6), Int(args, 7), Int(args, 8));
  }
  return true;
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "graphics/plugins/draw_graph.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

std::span<const char* const> DrawGraphFunctionNames() {
  return kFunctionNames;
}

// The handlers take the block by reference, so a null one must be answered before the table is
// used. Without a block, number 6 gives true and 7 gives false.
bool DispatchDrawGraph(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without arguments is answered and draws nothing.
  if (args == nullptr) return number < kDrawGraphFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace drawgraph
