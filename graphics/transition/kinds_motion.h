// Software kinds that move pixels: the waves, the spins, the card flips, the page
// turn and the two pixel scatters. A is the current view, B the previous one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/transition/kind_base.h"

namespace viewtrans {

// Type 31: both views bend along sines in x and y while they cross-fade.
class CTransitionCrossFadeUneune final : public CTransitionType {
 public:
  using CTransitionType::CTransitionType;
  bool Init(int32_t width, int32_t height) override;
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override;

 private:
  std::vector<int32_t> columnOffsets_;  // dy per column
  std::vector<int32_t> rowOffsets_;     // dx per row
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// Types 39 and 54-60: rows slide sideways along a travelling sine, B under A, on
// black; the scroll flag also rolls the rows once down the screen.
class CTransitionCrossFadeUneuneY final : public CTransitionType {
 public:
  CTransitionCrossFadeUneuneY(TransitionContext* context, ISurfaceFactory* factory, float amplitude,
                              bool scroll)
      : CTransitionType(context, factory), amplitude_(amplitude), scroll_(scroll) {}
  bool Init(int32_t, int32_t) override { return true; }
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override;

 private:
  float amplitude_;  // fraction of the width
  bool scroll_;
};

// Types 20-23: one view spins about the centre through one turn over the other,
// shrinking away (out: B over A) or growing in (A over B).
class CTransitionSpin : public CTransitionType {
 public:
  bool Init(int32_t, int32_t) override { return true; }
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override;

 protected:
  CTransitionSpin(TransitionContext* context, ISurfaceFactory* factory, bool out, bool clockwise)
      : CTransitionType(context, factory), out_(out), clockwise_(clockwise) {}

 private:
  bool out_;
  bool clockwise_;
};

// Types 21 and 23: A grows out of the centre through one turn over B.
class CTransitionRotateIn final : public CTransitionSpin {
 public:
  CTransitionRotateIn(TransitionContext* context, ISurfaceFactory* factory, bool clockwise)
      : CTransitionSpin(context, factory, false, clockwise) {}
};

// Types 20 and 22: B shrinks into the centre through one turn over A.
class CTransitionRotateOut final : public CTransitionSpin {
 public:
  CTransitionRotateOut(TransitionContext* context, ISurfaceFactory* factory, bool clockwise)
      : CTransitionSpin(context, factory, true, clockwise) {}
};

// Types 28 (form 1) and 29 (form 0): the screen flips like a card about its
// horizontal middle line; form 1 turns B away to show A, form 0 turns A in.
class CTransitionRotateX final : public CTransitionType {
 public:
  CTransitionRotateX(TransitionContext* context, ISurfaceFactory* factory, int32_t form)
      : CTransitionType(context, factory), form_(form) {}
  bool Init(int32_t, int32_t) override { return true; }
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override;

 private:
  int32_t form_;
};

// Types 26 (form 1) and 25 (form 0): the same flip about the vertical middle line.
class CTransitionRotateY final : public CTransitionType {
 public:
  CTransitionRotateY(TransitionContext* context, ISurfaceFactory* factory, int32_t form)
      : CTransitionType(context, factory), form_(form) {}
  bool Init(int32_t, int32_t) override { return true; }
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override;

 private:
  int32_t form_;
};

// Type 36: B peels off from the bottom-right corner, its back showing B turned
// by 180 degrees.
class CTransitionTurnPage final : public CTransitionType {
 public:
  using CTransitionType::CTransitionType;
  bool Init(int32_t, int32_t) override { return true; }
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override;
};

// Types 47 and 49: every pixel of B flies from its place toward a destination
// drawn once in Init, by the square of the progress, fading out over A.
class CTransitionPixelScatter : public CTransitionType {
 public:
  using CTransitionType::CTransitionType;
  bool Init(int32_t width, int32_t height) override;
  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override;

  // Flying pixels the last Draw put on the screen.
  int64_t LandedPixels() const { return landed_; }

 protected:
  // The index of displacement 0 and the table length for the stored size.
  virtual void Layout(int32_t* centre, int32_t* count) const = 0;
  // Fills X and Y from the shared random sequence, row i outer, column j inner.
  virtual void PlaceDestinations() = 0;

  std::unique_ptr<int64_t[]> displacement_;  // 16.16; 64-bit so no side can overflow it
  int32_t displacementCount_ = 0;
  int32_t centre_ = 0;
  std::unique_ptr<int32_t[]> destX_;  // H rows of W
  std::unique_ptr<int32_t[]> destY_;
  std::unique_ptr<MultiplyTable> table_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t landed_ = 0;
};

// Type 47: outward from the centre, 1 to 2 times as far.
class CTransitionPixelExplosion final : public CTransitionPixelScatter {
 public:
  using CTransitionPixelScatter::CTransitionPixelScatter;

 private:
  void Layout(int32_t* centre, int32_t* count) const override;
  void PlaceDestinations() override;
};

// Type 49: a drift of up to 255 pixels right and a fall below the bottom edge.
class CTransitionPixelFall final : public CTransitionPixelScatter {
 public:
  using CTransitionPixelScatter::CTransitionPixelScatter;

 private:
  void Layout(int32_t* centre, int32_t* count) const override;
  void PlaceDestinations() override;
};

}  // namespace viewtrans
