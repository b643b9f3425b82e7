// What the renderer draws: every drawable of a scene (meshes, poly and motion
// objects, spheres, line lists, billboards, particle views) is a CDrawInstance.
#pragma once

#include <cstdint>
#include <span>

class IGraphEngine;

namespace harroengine {

// The renderer's per-frame camera, lights, matrices and shaders; defined with it.
class CDrawContext;
struct DrawRecord;

class CDrawInstance {
 public:
  // Draws for one of the renderer's passes (0 to 7). True also when there is nothing
  // to draw in that pass; false only when the device fails.
  virtual bool Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) = 0;
  // The view-space depth of the current frame, by which the renderer sorts.
  virtual float GetDepth() = 0;
  // The passes (bit n: pass n) Draw can draw anything in this frame, asked once the
  // frame's draw settings are in; the renderer skips the others.
  virtual uint32_t Passes() { return 0xFFu; }
  // Fills what its draws in passes 0 and 1 read, asked after Passes; false: those
  // draws go through Draw.
  virtual bool MakeDrawRecord(DrawRecord& /*record*/) { return false; }

 protected:
  // Owners release their drawables by their own counts, never through this class;
  // virtual so an implementation that deletes itself needs no `final`.
  virtual ~CDrawInstance() = default;
};

// Draws from the last instance to the first; the first failure ends the walk.
bool DrawInstanceList(std::span<CDrawInstance* const> list, int32_t pass, CDrawContext* context,
                      IGraphEngine* engine);

}  // namespace harroengine
