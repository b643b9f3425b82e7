// The built-in draw plug-in "DrawGraph" and its script library: fills, blends,
// a reduced copy and lines on sprite surfaces, found by sprite number through the
// sprite engine's service. Rectangles are clipped here; IGraph draws them.
#pragma once

#include <cstdint>
#include <span>

#include "common/surface.h"
#include "graphics/plugins/draw_plugin.h"
#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

class IGraph;

namespace drawgraph {

// Every call draws nothing (silently) until the plug-in is ready: the global IGraph
// bound and initialised, and both sprite-number interfaces handed over.
class CApp final : public IDrawPlugin {
 public:
  int32_t AddRef() override;
  // Never frees the object; the count reaching 0 forgets IGraph.
  int32_t Release() override;
  void SetInterface(const common::GUID* guid, void* object) override;
  // ORDER: slots 3 and 4 of the plug-in's table; both do nothing.
  virtual void Reserved3() {}
  virtual void Reserved4(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t) {}

  void BlendAMap(int32_t dst, int32_t dx, int32_t dy, int32_t src, int32_t sx, int32_t sy,
                 int32_t w, int32_t h);
  void Fill(int32_t sprite, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g,
            int32_t b);
  void FillAlphaColor(int32_t sprite, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                      int32_t g, int32_t b, int32_t rate);
  void FillAMap(int32_t sprite, int32_t x, int32_t y, int32_t w, int32_t h, int32_t alpha);
  void CopyReduce(int32_t dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t src,
                  int32_t sx, int32_t sy, int32_t sw, int32_t sh);
  void DrawLine(int32_t sprite, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r,
                int32_t g, int32_t b);
  void FillWithAlpha(int32_t sprite, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                     int32_t g, int32_t b, int32_t alpha);

  bool IsReady() const { return ready_; }
  int32_t RefCount() const { return refCount_; }

 private:
  // Binds and initialises IGraph when not ready, or when the global one is no
  // longer the one bound (a forgotten or replaced IGraph is never used).
  bool Ready();
  ISurface* ForWrite(int32_t sprite);
  ISurface* ForRead(int32_t sprite);

  int32_t refCount_ = 1;
  bool ready_ = false;
  IChangeNumToISurface* change_ = nullptr;    // borrowed
  IChangeNumToISurface2* change2_ = nullptr;  // borrowed
  IGraph* graph_ = nullptr;                   // borrowed
};

// Replaces the global plug-in by a new one; false when memory runs out.
bool CreateDrawGraph();
void DestroyDrawGraph();
// Borrowed; null while none exists.
CApp* GetDrawGraph();

// The library's functions by dispatcher number (graphics/plugins/draw_graph.inc).
enum class DrawGraphFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "graphics/plugins/draw_graph.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kDrawGraphFunctionCount = 7;

// The library's functions, in dispatcher order (the binder's resolver).
std::span<const char* const> DrawGraphFunctionNames();
// Each function calls the global plug-in with the block's ints (nothing without
// one or without a block) and answers true; the result word is never written.
// Past the last function: false.
bool DispatchDrawGraph(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace drawgraph
