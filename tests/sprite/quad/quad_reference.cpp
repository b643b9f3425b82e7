/*
 * Draws a quad pixel by pixel in plain scalar code as the expected picture for a routine key, and
 * makes random quads to draw. DrawReferenceQuad turns the corners into five scaled edge functions,
 * steps them across the clipped box, blends U and V from three of them, fetches a texel and passes
 * it to Write, which stores or blends it. Key bits choose the variant at each stage, and bit 4
 * switches to the vector members' arithmetic. Results depend on float rounding, so the order of
 * sums and steps is part of the reference. MakeCorpusCase fills the inputs from the caller's
 * generator.
 */
#include "tests/sprite/quad/quad_reference.h"

#include <cmath>
#include <cstring>
#include <random>
#include <utility>

namespace quadref {
namespace {

// Smallest doubled triangle area that is drawn, in square pixels. It also keeps the reciprocals of
// A and B from growing past about 10000.
constexpr float kLimit = 0.0001f;

// One edge function a*px + b*py + c of the directed edge i -> j.
struct Edge {
  // `a` is the change for one pixel to the right and `b` for one pixel down, which lets the
  // drawing loop step by addition.
  float a, b, c;
};

// The function is 0 on the line through i and j, and at another point it is twice the signed area
// of the triangle they form. For (10, 20) -> (110, 20) it is {0, 100, -2000}, which at (10, 70)
// gives 5000; with y pointing down, the side below this edge is positive.
Edge MakeEdge(const fenno::QuadCorner& i, const fenno::QuadCorner& j) {
  return {i.y - j.y, j.x - i.x, i.x * j.y - j.x * i.y};
}

float At(const Edge& e, float px, float py) {
  return e.a * px + e.b * py + e.c;
}

// Scaling by the reciprocal of the value at the opposite corner makes the weight 1 there and 0 on
// the edge. The edge {0, 100, -2000} over 5000 becomes {0, 0.02, -0.4}, and at y = 70 that is 1.
Edge Scaled(const Edge& e, float s) {
  return {e.a * s, e.b * s, e.c * s};
}

// Truncation toward zero, then the clamp to 0..max. Values the text leaves open
// (not finite, past int32) land inside the range too.
int32_t TexelIndex(float f, int32_t max) {
  // The comparisons are made in double before the cast, since casting a float outside int32 is
  // undefined.
  const double t = std::trunc(static_cast<double>(f));
  // Written as a negation so that NaN, for which every comparison is false, gives 0 as well.
  if (!(t > 0)) return 0;
  if (t > max) return max;
  return static_cast<int32_t>(t);
}

// The vector members clamp as floats first: max(f, 0) (NaN gives 0), then
// min(that, max), then truncate.
int32_t FloatClampedIndex(float f, float max) {
  const float low = f > 0.0f ? f : 0.0f;
  return static_cast<int32_t>(low < max ? low : max);
}

// Keeps the fraction for the filter. A value clamped at the far edge is whole, so its fraction is
// 0 and the neighbour gets no weight.
float FloatClamped(float f, float max) {
  const float low = f > 0.0f ? f : 0.0f;
  return low < max ? low : max;
}

// A whole-number index clamped to 0..max.
int32_t ClampIndex(int64_t i, int32_t max) {
  return i < 0 ? 0 : i > max ? max : static_cast<int32_t>(i);
}

int64_t Trunc64(float f) {
  const double t = std::trunc(static_cast<double>(f));
  // NaN also lands here and later clamps to texel 0. The halved limits leave room for the + 1 that
  // Fetch adds.
  if (!(t > -9e18)) return INT64_MIN / 2;
  if (t > 9e18) return INT64_MAX / 2;
  return static_cast<int64_t>(t);
}

// Borrows the source's pixels and holds the last valid column and row, as integers for the scalar
// clamps and as floats for the vector ones.
struct Source {
  const uint8_t* base;
  int32_t pitch, maxU, maxV;
  float maxUf, maxVf;

  void Texel(int32_t x, int32_t y, uint8_t out[4]) const {
    // No range check here: x and y must already be clamped. The row offset is widened to 64 bits
    // before multiplying by the pitch, which counts bytes.
    std::memcpy(out, base + static_cast<int64_t>(y) * pitch + 4 * x, 4);
  }
};

struct Colours {
  int32_t mul[4];  // B, G, R, A order
  int32_t add[4];
};

void Modulated(const Colours& c, uint8_t p[4]) {
  for (int32_t ch = 0; ch < 4; ++ch)
    p[ch] = static_cast<uint8_t>(Modulate(p[ch], c.mul[ch], c.add[ch]));
}

// The colour the opaque copy of this key would store, from (U, V).
void Fetch(const Source& src, bool bilinear, bool modulate, const Colours& col, float U, float V,
           uint8_t out[4]) {
  if (!bilinear) {
    src.Texel(TexelIndex(U, src.maxU), TexelIndex(V, src.maxV), out);
    if (modulate) Modulated(col, out);
    return;
  }
  // Fixed point with 8 fraction bits. U = 3.5 gives 896, so column 3 and fraction 128. U = -0.5
  // gives -128, so column -1 and fraction 128; columns -1 and 0 both clamp to 0, and the result is
  // column 0 alone.
  const int64_t su = Trunc64(U * 256.0f), sv = Trunc64(V * 256.0f);
  const int32_t fu = static_cast<int32_t>(su & 255), fv = static_cast<int32_t>(sv & 255);
  const int64_t x0 = su >> 8, y0 = sv >> 8;
  // The second column comes from the unclamped x0, so left of the source both columns are 0, and
  // at the last column both are the last.
  const int32_t cx0 = ClampIndex(x0, src.maxU), cx1 = ClampIndex(x0 + 1, src.maxU);
  const int32_t cy0 = ClampIndex(y0, src.maxV), cy1 = ClampIndex(y0 + 1, src.maxV);
  uint8_t p00[4], p01[4], p10[4], p11[4];
  src.Texel(cx0, cy0, p00);
  src.Texel(cx1, cy0, p01);
  src.Texel(cx0, cy1, p10);
  src.Texel(cx1, cy1, p11);
  // The four texels are modulated before they are filtered. Filtering first would round
  // differently.
  if (modulate) {
    Modulated(col, p00);
    Modulated(col, p01);
    Modulated(col, p10);
    Modulated(col, p11);
  }
  for (int32_t ch = 0; ch < 4; ++ch) {
    // The shift rounds down for negative differences too: from 255 to 0 at fraction 128, -32640 >>
    // 8 is -128, which gives 127.
    const int32_t top = p00[ch] + (((p01[ch] - p00[ch]) * fu) >> 8);
    const int32_t bottom = p10[ch] + (((p11[ch] - p10[ch]) * fu) >> 8);
    out[ch] = static_cast<uint8_t>(top + (((bottom - top) * fv) >> 8));
  }
}

// The same colour as the vector members compute it: float clamps, and 7-bit
// fractions with the second column and row from U + 1 and V + 1.
void FetchVector(const Source& src, bool bilinear, bool modulate, const Colours& col, float U,
                 float V, uint8_t out[4]) {
  if (!bilinear) {
    src.Texel(FloatClampedIndex(U, src.maxUf), FloatClampedIndex(V, src.maxVf), out);
    if (modulate) Modulated(col, out);
    return;
  }
  // Here the clamp comes before the scaling, so the value cannot be negative. U = 3.5 gives 448,
  // which is column 3 and fraction 64 of 128.
  const int32_t su = static_cast<int32_t>(FloatClamped(U, src.maxUf) * 128.0f);
  const int32_t sv = static_cast<int32_t>(FloatClamped(V, src.maxVf) * 128.0f);
  const int32_t fu = su & 127, fv = sv & 127;
  const int32_t x0 = su >> 7, y0 = sv >> 7;
  // Taken from U + 1 and not from x0 + 1, because the float sum may round up: for the largest
  // float below 8 it is 9 while x0 is 7.
  const int32_t x1 = FloatClampedIndex(U + 1.0f, src.maxUf);
  const int32_t y1 = FloatClampedIndex(V + 1.0f, src.maxVf);
  uint8_t p00[4], p01[4], p10[4], p11[4];
  src.Texel(x0, y0, p00);
  src.Texel(x1, y0, p01);
  src.Texel(x0, y1, p10);
  src.Texel(x1, y1, p11);
  if (modulate) {
    Modulated(col, p00);
    Modulated(col, p01);
    Modulated(col, p10);
    Modulated(col, p11);
  }
  for (int32_t ch = 0; ch < 4; ++ch) {
    const int32_t top = p00[ch] + (((p01[ch] - p00[ch]) * fu) >> 7);
    const int32_t bottom = p10[ch] + (((p11[ch] - p10[ch]) * fu) >> 7);
    out[ch] = static_cast<uint8_t>(top + (((bottom - top) * fv) >> 7));
  }
}

void Write(int32_t key, int32_t rate, const uint8_t s[4], uint8_t* d) {
  const bool rateBit = (key & 32) != 0, alphaBit = (key & 64) != 0;
  // With neither blend bit the texel replaces all four bytes, alpha included.
  if (!rateBit && !alphaBit) {
    std::memcpy(d, s, 4);
    return;
  }
  // Only the vector members of the source-alpha block blend their own way.
  if (alphaBit && !rateBit && (key & 4) != 0) {
    // This blend covers the alpha byte as well, unlike the one at the end, which leaves the
    // target's alpha as it was.
    for (int32_t ch = 0; ch < 4; ++ch) d[ch] = BlendHalved(s[ch], d[ch], s[3]);
    return;
  }
  // With both bits set, alpha 200 and rate 128 give (200 * 128) >> 8 = 100. Even alpha 255 at rate
  // 254 gives 253, not 254.
  const int32_t weight = rateBit && alphaBit ? (s[3] * rate) >> 8 : rateBit ? rate : s[3];
  for (int32_t ch = 0; ch < 3; ++ch) d[ch] = Blend(s[ch], d[ch], weight);
}

}  // namespace

// The clip must lie inside the target, since pixels are addressed from it with no further check.
void DrawReferenceQuad(int32_t key, const fenno::QuadInputs& in) {
  const bool modulate = (key & 1) != 0;
  // The rate blocks fetch the nearest texel whatever the filter bit.
  const bool bilinear = (key & 2) != 0 && (key & 32) == 0;
  const bool rotated = (key & 8) != 0, perspective = (key & 16) != 0;
  const bool vector = (key & 4) != 0;
  const fenno::QuadCorner* q = in.corners;

  // e12, e20 and e01 lie opposite corners 0, 1 and 2. The quad's other half is triangle 1, 3, 2,
  // whose outer edges are e13 and e32.
  const Edge e12 = MakeEdge(q[1], q[2]), e20 = MakeEdge(q[2], q[0]), e01 = MakeEdge(q[0], q[1]);
  const Edge e13 = MakeEdge(q[1], q[3]), e32 = MakeEdge(q[3], q[2]);
  // Twice the signed area of triangle 0, 1, 2. Mirrored corners make it negative, and the negated
  // comparison also stops on NaN.
  const float A = At(e01, q[2].x, q[2].y);
  if (!(A >= kLimit)) return;
  const float B = At(e13, q[2].x, q[2].y);
  if (!(B >= kLimit)) return;
  const float r = 1.0f / A;
  const Edge l[3] = {Scaled(e12, r), Scaled(e20, r), Scaled(e01, r)};
  const float s = 1.0f / B;
  // mu is 1 at corner 1 and nu is 1 at corner 2. They serve the inside test alone; the texture
  // comes from the three lambdas.
  const Edge mu = Scaled(e32, s), nu = Scaled(e13, s);

  ISurface* source = in.source;
  const Source src{source->GetPixelAddress(0, 0),
                   source->GetPitch(),
                   source->GetWidth() - 1,
                   source->GetHeight() - 1,
                   static_cast<float>(source->GetWidth() - 1),
                   static_cast<float>(source->GetHeight() - 1)};

  const float minX = std::fmin(std::fmin(q[0].x, q[1].x), std::fmin(q[2].x, q[3].x));
  const float maxX = std::fmax(std::fmax(q[0].x, q[1].x), std::fmax(q[2].x, q[3].x));
  const float minY = std::fmin(std::fmin(q[0].y, q[1].y), std::fmin(q[2].y, q[3].y));
  const float maxY = std::fmax(std::fmax(q[0].y, q[1].y), std::fmax(q[2].y, q[3].y));
  // Limiting to the clip comes before truncation, and the far bound is excluded. If the clip and
  // the quad do not meet, the end is not past the start and the loops do not run.
  const int32_t xs = static_cast<int32_t>(std::fmax(minX, static_cast<float>(in.clip.x)));
  const int32_t xe =
      static_cast<int32_t>(std::fmin(maxX, static_cast<float>(in.clip.x + in.clip.w)));
  const int32_t ys = static_cast<int32_t>(std::fmax(minY, static_cast<float>(in.clip.y)));
  const int32_t ye =
      static_cast<int32_t>(std::fmin(maxY, static_cast<float>(in.clip.y + in.clip.h)));

  const float* u = in.u;
  const float* v = in.v;
  // Change in U for one pixel to the right. For a 100 pixel wide upright rectangle with U from 0
  // to 100 it is 0.01 * 100 = 1. The term order 1, 0, 2 matches the scalar sum for U below, as
  // float addition depends on order.
  const float dU = l[1].a * u[1] + l[0].a * u[0] + l[2].a * u[2];
  const float dV = l[1].a * v[1] + l[0].a * v[0] + l[2].a * v[2];

  float qk[3], sk[3], tk[3];
  for (int32_t k = 0; k < 3; ++k) {
    // 1/w, U/w and V/w are linear across the screen where U and V are not, so these are what the
    // weights blend before the division at each pixel.
    qk[k] = 1.0f / q[k].w;
    sk[k] = u[k] / q[k].w;
    tk[k] = v[k] / q[k].w;
  }

  Colours col;
  // The record's colours are R, G, B, A; pixels are B, G, R, A.
  const int32_t order[4] = {2, 1, 0, 3};
  for (int32_t ch = 0; ch < 4; ++ch) {
    // The low byte alone counts, so 255 + 512 still means 255.
    col.mul[ch] = in.multiplyColor[order[ch]] & 255;
    col.add[ch] = in.addColor[order[ch]] & 255;
  }

  // Weights 0..2 are the lambdas, 3 and 4 mu and nu.
  const Edge w5[5] = {l[0], l[1], l[2], mu, nu};
  float X[5], Y[5];
  for (int32_t k = 0; k < 5; ++k) {
    // X stays fixed at the first column, while Y carries the row part and the constant and moves
    // down by b after each row.
    X[k] = static_cast<float>(xs) * w5[k].a;
    Y[k] = static_cast<float>(ys) * w5[k].b + w5[k].c;
  }

  for (int32_t y = ys; y < ye; ++y) {
    float wt[5];
    // Each row starts again from X + Y, so the rounding gathered by stepping along one row does
    // not reach the next.
    for (int32_t k = 0; k < 5; ++k) wt[k] = X[k] + Y[k];
    // The vector members sum from weight 0 up, each step rounded.
    float U = vector ? (wt[0] * u[0] + wt[1] * u[1]) + wt[2] * u[2]
                     : wt[1] * u[1] + wt[0] * u[0] + wt[2] * u[2];
    float V = vector ? (wt[0] * v[0] + wt[1] * v[1]) + wt[2] * v[2]
                     : wt[1] * v[1] + wt[0] * v[0] + wt[2] * v[2];
    for (int32_t x = xs; x < xe; ++x) {
      // The vector members also skip a weight that is not a number.
      const bool inside =
          !rotated || (vector ? wt[1] >= 0 && wt[2] >= 0 && wt[3] >= 0 && wt[4] >= 0
                              : !(wt[1] < 0 || wt[2] < 0 || wt[3] < 0 || wt[4] < 0));
      // Weight 0 is left out of the test because its edge, 1 to 2, is the diagonal inside the
      // quad. A weight of exactly 0 passes, so pixels on an edge are drawn.
      if (inside) {
        float fu = U, fv = V;
        if (perspective && vector) {
          const float Q = (wt[0] * qk[0] + wt[1] * qk[1]) + wt[2] * qk[2];
          const float R = fenno::QuadReciprocal(Q);
          fv = ((wt[0] * tk[0] + wt[1] * tk[1]) + wt[2] * tk[2]) * R;
          fu = ((wt[0] * sk[0] + wt[1] * sk[1]) + wt[2] * sk[2]) * R;
        } else if (perspective) {
          // The scalar sums run in the order 1, 0, 2 and multiply by one rounded reciprocal;
          // dividing each sum by Q could differ in the last bit.
          const float Q = wt[1] * qk[1] + wt[0] * qk[0] + wt[2] * qk[2];
          const float R = 1.0f / Q;
          fu = (wt[1] * sk[1] + wt[0] * sk[0] + wt[2] * sk[2]) * R;
          fv = R * (wt[1] * tk[1] + wt[0] * tk[0] + wt[2] * tk[2]);
        }
        uint8_t texel[4];
        if (vector) {
          FetchVector(src, bilinear, modulate, col, fu, fv, texel);
        } else {
          Fetch(src, bilinear, modulate, col, fu, fv, texel);
        }
        Write(key, in.blendRate, texel, in.target->GetPixelAddress(x, y));
      }
      // Stepping happens for skipped pixels too, otherwise the first pixel inside the edges would
      // get the wrong texture position.
      U += dU;
      V += dV;
      for (int32_t k = 0; k < 5; ++k) wt[k] += w5[k].a;
    }
    for (int32_t k = 0; k < 5; ++k) Y[k] += w5[k].b;
  }
}

namespace {

// kShapes is the count and must stay last, since MakeCorpusCase takes the index modulo it: index 9
// gives kRotated. kPastEdges has no case label and is handled by the switch's default.
enum Shape {
  kAxis,
  kRotated,
  kPerspective,
  kMirrored,
  kDegenerate,
  kThin,
  kPastEdges,
  kWhole,  // whole-number corners and texture: where rounding order shows
  kShapes
};

float Uniform(std::mt19937& rng, float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(rng);
}
// Both ends are included, so a clip width drawn from 0 up may be empty; lo must not exceed hi.
int32_t Int(std::mt19937& rng, int32_t lo, int32_t hi) {
  return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// A rectangle of half sizes hw, hh around (cx, cy), turned by `angle`, corners in
// the order top-left, top-right, bottom-left, bottom-right.
void PlaceBox(fenno::QuadInputs& in, float cx, float cy, float hw, float hh, float angle) {
  // With y pointing down, a positive angle turns the box clockwise on the screen.
  const float c = std::cos(angle), s = std::sin(angle);
  const float dx[4] = {-hw, hw, -hw, hw}, dy[4] = {-hh, -hh, hh, hh};
  for (int32_t k = 0; k < 4; ++k) {
    in.corners[k] = {cx + dx[k] * c - dy[k] * s, cy + dx[k] * s + dy[k] * c, 0, 1};
  }
}

void RandomColours(std::mt19937& rng, fenno::QuadInputs& in) {
  // Colours with junk above the low byte, which no routine may look at.
  const bool plain = Int(rng, 0, 2) == 0;
  for (int32_t i = 0; i < 4; ++i) {
    // Multiples of 256, negative ones too, leave the low byte alone: 37 - 768 = -731, and -731 &
    // 255 is 37.
    const int32_t junk = Int(rng, 0, 1) ? Int(rng, -1000, 1000) * 256 : 0;
    in.multiplyColor[i] = (plain ? 255 : Int(rng, 0, 255)) + junk;
    in.addColor[i] = (plain ? 0 : Int(rng, 0, 1) ? Int(rng, 0, 255) : Int(rng, 0, 8)) + junk;
  }
  in.blendRate = Int(rng, 1, 254);
}

}  // namespace

CorpusCase MakeCorpusCase(std::mt19937& rng, int32_t index, ISurface& target) {
  CorpusCase c{index % kShapes, Int(rng, 1, 40), Int(rng, 1, 40), {}};
  fenno::QuadInputs& in = c.in;
  in.target = &target;
  in.clip = {0, 0, kCorpusTargetW, kCorpusTargetH};
  if (Int(rng, 0, 3) == 0) {
    const int32_t x = Int(rng, 0, kCorpusTargetW - 1), y = Int(rng, 0, kCorpusTargetH - 1);
    // Width and height are limited by what remains right of x and below y, so the clip stays
    // inside the target.
    in.clip = {x, y, Int(rng, 0, kCorpusTargetW - x), Int(rng, 0, kCorpusTargetH - y)};
  }
  const float cx = Uniform(rng, -4, kCorpusTargetW + 4), cy = Uniform(rng, -4, kCorpusTargetH + 4);
  switch (c.shape) {
    case kAxis:
      PlaceBox(in, cx, cy, Uniform(rng, 0.3f, 30), Uniform(rng, 0.3f, 30), 0);
      break;
    case kRotated:
    case kMirrored:
      PlaceBox(in, cx, cy, Uniform(rng, 1, 30), Uniform(rng, 1, 30), Uniform(rng, -3.2f, 3.2f));
      // The swap reverses the corner order, which makes the area of triangle 0, 1, 2 negative, so
      // nothing may be drawn.
      if (c.shape == kMirrored) std::swap(in.corners[0], in.corners[1]);
      break;
    case kPerspective:
      PlaceBox(in, cx, cy, Uniform(rng, 2, 30), Uniform(rng, 2, 30), Uniform(rng, -0.6f, 0.6f));
      // Shifts of up to 3 pixels can fold the smallest boxes, so some of these cases draw nothing.
      // w stays positive; z is not read by the drawing.
      for (auto& k : in.corners) {
        k.x += Uniform(rng, -3, 3);
        k.y += Uniform(rng, -3, 3);
        k.z = Uniform(rng, -1, 1);
        k.w = Uniform(rng, 0.4f, 4);
      }
      break;
    case kDegenerate:
      // Three corners on one line, or a fresh record's corners.
      if (Int(rng, 0, 1) == 0) {
        // With height 0, corner 2 falls on corner 0 and corner 3 on corner 1.
        PlaceBox(in, cx, cy, Uniform(rng, 1, 20), 0, Uniform(rng, -3.2f, 3.2f));
      } else {
        for (auto& k : in.corners) k = {0, 0, 0, 1};
      }
      break;
    case kThin:
      // Widths run from 0.1 to 1.6 pixels. An upright box from 10.3 to 10.8 truncates to 10 at
      // both ends and covers no column.
      PlaceBox(in, cx, cy, Uniform(rng, 0.05f, 0.8f), Uniform(rng, 1, 20),
               Int(rng, 0, 1) ? 0.0f : Uniform(rng, -0.3f, 0.3f));
      break;
    case kWhole: {
      // One to one, doubled or halved, on whole pixels and texels.
      const float scale[3] = {1, 2, 0.5f};
      const float sx = scale[Int(rng, 0, 2)], sy = scale[Int(rng, 0, 2)];
      const float x0 = static_cast<float>(Int(rng, -8, kCorpusTargetW - 4));
      const float y0 = static_cast<float>(Int(rng, -8, kCorpusTargetH - 4));
      const float w = static_cast<float>(Int(rng, 1, 40)), h = static_cast<float>(Int(rng, 1, 40));
      const float xy[8] = {x0, y0, x0 + w, y0, x0, y0 + h, x0 + w, y0 + h};
      const float u0 = static_cast<float>(Int(rng, 0, 8)), v0 = static_cast<float>(Int(rng, 0, 8));
      // The texture spans w / sx texels over w pixels, so a scale of 2 spreads each texel over two
      // pixels and 0.5 skips every other one.
      const float uv[6] = {u0, v0, u0 + w / sx, v0, u0, v0 + h / sy};
      for (int32_t k = 0; k < 4; ++k) in.corners[k] = {xy[2 * k], xy[2 * k + 1], 0, 1};
      for (int32_t k = 0; k < 3; ++k) {
        in.u[k] = uv[2 * k];
        in.v[k] = uv[2 * k + 1];
      }
      if (Int(rng, 0, 1) == 0) {
        for (auto& k : in.corners) k.w = static_cast<float>(Int(rng, 1, 3));
      }
      RandomColours(rng, in);
      // Returns here because the code after the switch would replace the whole-number texture
      // positions with random ones; that is also why the colours are drawn just above.
      return c;
    }
    default:
      PlaceBox(in, kCorpusTargetW / 2.0f, kCorpusTargetH / 2.0f, Uniform(rng, 30, 60),
               Uniform(rng, 25, 50), Uniform(rng, -0.4f, 0.4f));
      break;
  }
  // Texture placed anywhere around the source, stretched, squeezed or mirrored.
  in.u[0] = Uniform(rng, -4, c.srcW + 4);
  in.v[0] = Uniform(rng, -4, c.srcH + 4);
  // A negative span mirrors the texture while the corners keep their order, so the quad is still
  // drawn.
  in.u[1] = in.u[0] + Uniform(rng, -1.5f, 1.5f) * c.srcW;
  in.v[1] = in.v[0] + Uniform(rng, -3, 3);
  in.u[2] = in.u[0] + Uniform(rng, -3, 3);
  in.v[2] = in.v[0] + Uniform(rng, -1.5f, 1.5f) * c.srcH;
  RandomColours(rng, in);
  return c;
}

}  // namespace quadref
