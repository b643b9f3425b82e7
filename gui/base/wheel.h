// The wheel as the GUI sees it. The window counts notches until the script clears its
// counts, and the input layers hand those totals to the focused part at every update,
// so a total is no turn of the wheel: only what the counts grew by since the last
// look is. The manager keeps one: the views look at the counts while the input layers
// update (when the cursor rests on one of their parts, before a script clears the
// counts) and when the views update, and the control under the cursor takes the
// notches. Main thread only.
#pragma once

#include <cstdint>

namespace guiengine {

struct GUIViewContext;

class GUIWheel {
 public:
  // Gathers what the counts grew by since the last look; a count below the last one
  // was cleared in between and counts from 0. The first look only learns them.
  // Nothing without a wheel.
  void Sample();
  // The notches gathered since the last Take or Drop, backward less forward.
  int64_t Take();
  // Notches no control took: over nothing that scrolls, they are gone.
  void Drop() { pending_ = 0; }

 private:
  bool seen_ = false;
  int32_t forward_ = 0;
  int32_t backward_ = 0;
  int64_t pending_ = 0;
};

// Sample of the context's wheel, if it has one.
void SampleGUIWheel(const GUIViewContext& context);
// Take of the context's wheel; 0 without one.
int64_t TakeGUIWheel(const GUIViewContext& context);

}  // namespace guiengine
