/*
 * Turns the window's running wheel totals into net notches. Sample adds the growth since the last
 * look to pending_; Take hands the sum over and empties it, so a second Take gets 0 until the
 * counts grow again.
 */
#include "gui/base/wheel.h"

#include <algorithm>
#include <limits>

#include "common/window_interfaces.h"
#include "gui/base/holders.h"
#include "parts/gui_controller_stack.h"

namespace guiengine {

void GUIWheel::Sample() {
  const partsengine::MainSystemInput input;
  IMouseWheel* wheel = input.Sources().wheel;
  if (wheel == nullptr) return;
  const int32_t forward = wheel->GetForwardCount();
  const int32_t backward = wheel->GetBackwardCount();
  const auto grown = [](int32_t now, int32_t last) {
    // From 5 to 8 gives 3; from 5 to 2 means a clear in between and gives 2. The subtraction is
    // done in 64 bits so it cannot overflow.
    return now >= last ? int64_t{now} - last : std::max<int64_t>(now, 0);
  };
  if (seen_) {
    // Kept far from the ends: a script that never takes them cannot wrap the sum.
    constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
    pending_ = std::clamp<int64_t>(pending_ + grown(backward, backward_) - grown(forward, forward_),
                                   -kLimit, kLimit);
  }
  seen_ = true;
  forward_ = forward;
  backward_ = backward;
}

int64_t GUIWheel::Take() {
  const int64_t notches = pending_;
  pending_ = 0;
  return notches;
}

void SampleGUIWheel(const GUIViewContext& context) {
  if (context.wheel != nullptr) context.wheel->Sample();
}

int64_t TakeGUIWheel(const GUIViewContext& context) {
  return context.wheel != nullptr ? context.wheel->Take() : 0;
}

}  // namespace guiengine
