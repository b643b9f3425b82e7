// The main window's frame against the screen: the rule an edge drag follows, and the
// client areas the work area has room for.
#pragma once

#include <cstdint>

#include "platform/window/window.h"

namespace trov0 {

// The drag rectangle of a window edge or corner, in screen pixels.
struct SizingRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool operator==(const SizingRect&) const = default;
};

// ORDER: the edge numbers of a sizing drag.
enum SizingEdge : int32_t {
  kSizeLeft = 1,
  kSizeRight = 2,
  kSizeTop = 3,
  kSizeTopLeft = 4,
  kSizeTopRight = 5,
  kSizeBottom = 6,
  kSizeBottomLeft = 7,
  kSizeBottomRight = 8,
};

// The window rectangle a drag of `edge` may take: the client area keeps the view's
// aspect ratio, is never smaller than the view and the window fits the largest
// window size. A view side of 0 or less leaves the rectangle as it is.
SizingRect ApplySizingRule(SizingRect rect, int32_t edge, int32_t viewWidth, int32_t viewHeight,
                           const platform::ScreenMetrics& metrics);

// A client area's size.
struct ClientArea {
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const ClientArea&) const = default;
};

// The window of this client area, decorations included, fits in the work area
// (always true without a known work area).
bool ClientFitsWorkArea(int32_t clientWidth, int32_t clientHeight,
                        const platform::ScreenMetrics& metrics);
// The largest client area of the view's aspect whose window fits in the work area,
// at least 1 x 1; the height follows the width, as a window manager keeping the
// aspect rounds it (a view too tall for one column is cut to the room). A view side
// of 0 or less: all the room the work area leaves.
ClientArea LargestClientInWorkArea(int32_t viewWidth, int32_t viewHeight,
                                   const platform::ScreenMetrics& metrics);

// The frame around the client area: borders, caption and menu bar.
int32_t DecorationWidth(const platform::ScreenMetrics& metrics);
int32_t DecorationHeight(const platform::ScreenMetrics& metrics);

}  // namespace trov0
