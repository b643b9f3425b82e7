#include "app/main_window_sizing.h"

#include <algorithm>

namespace trov0 {

namespace {

bool LeftSide(int32_t edge) {
  return edge == kSizeLeft || edge == kSizeTopLeft || edge == kSizeBottomLeft;
}

bool TopSide(int32_t edge) {
  return edge == kSizeTop || edge == kSizeTopLeft || edge == kSizeTopRight;
}

bool IsCorner(int32_t edge) {
  return edge == kSizeTopLeft || edge == kSizeTopRight || edge == kSizeBottomLeft ||
         edge == kSizeBottomRight;
}

// Keeps the rectangle below and right of the virtual screen's top-left.
void ClampToVirtualScreen(SizingRect& rect, const platform::ScreenMetrics& m) {
  if (rect.top < m.virtualTop) {
    rect.bottom += m.virtualTop - rect.top;
    rect.top = m.virtualTop;
  }
  if (rect.left < m.virtualLeft) {
    rect.right += m.virtualLeft - rect.left;
    rect.left = m.virtualLeft;
  }
}

// Window sides of int32 size times a view side can pass int32: the products are
// taken in 64 bits and the quotients fit back.
int32_t Scale(int64_t value, int64_t numerator, int64_t denominator) {
  return static_cast<int32_t>(value * numerator / denominator);
}

}  // namespace

// ---- the sizing rule -------------------------------------------------------

SizingRect ApplySizingRule(SizingRect rect, int32_t edge, int32_t viewWidth, int32_t viewHeight,
                           const platform::ScreenMetrics& m) {
  if (viewWidth <= 0 || viewHeight <= 0) return rect;
  const int64_t W = viewWidth;
  const int64_t H = viewHeight;
  const int32_t frameX = 2 * m.frameWidth;
  const int32_t frameY = 2 * m.frameHeight + m.menuHeight + m.captionHeight;
  const bool left = LeftSide(edge);
  const bool top = TopSide(edge);

  ClampToVirtualScreen(rect, m);
  int32_t w = rect.right - rect.left - frameX;
  int32_t h = rect.bottom - rect.top - frameY;
  if (w < viewWidth) {
    if (left)
      rect.left -= viewWidth - w;
    else
      rect.right += viewWidth - w;
    w = viewWidth;
  }
  if (h < viewHeight) {
    if (top)
      rect.top -= viewHeight - h;
    else
      rect.bottom += viewHeight - h;
    h = viewHeight;
  }

  auto setClientWidth = [&](int32_t clientWidth) {
    if (left)
      rect.left = rect.right - clientWidth - frameX;
    else
      rect.right = rect.left + clientWidth + frameX;
  };
  auto setClientHeight = [&](int32_t clientHeight) {
    if (top)
      rect.top = rect.bottom - clientHeight - frameY;
    else
      rect.bottom = rect.top + clientHeight + frameY;
  };
  if (edge == kSizeLeft || edge == kSizeRight) {
    rect.bottom = rect.top + Scale(w, H, W) + frameY;
  } else if (edge == kSizeTop || edge == kSizeBottom) {
    rect.right = rect.left + Scale(h, W, H) + frameX;
  } else if (IsCorner(edge)) {
    if (Scale(w, H, W) < h)
      setClientWidth(Scale(h, W, H));
    else
      setClientHeight(Scale(w, H, W));
  }

  if (m.maxTrackHeight > 0 && rect.bottom - rect.top > m.maxTrackHeight) {
    if (top)
      rect.top = rect.bottom - m.maxTrackHeight;
    else
      rect.bottom = rect.top + m.maxTrackHeight;
    setClientWidth(Scale(rect.bottom - rect.top - frameY, W, H));
  }
  if (m.maxTrackWidth > 0 && rect.right - rect.left > m.maxTrackWidth) {
    if (left)
      rect.left = rect.right - m.maxTrackWidth;
    else
      rect.right = rect.left + m.maxTrackWidth;
    setClientHeight(Scale(rect.right - rect.left - frameX, H, W));
  }
  if (IsCorner(edge) && (left || top)) ClampToVirtualScreen(rect, m);
  return rect;
}

// ---- the work area ----------------------------------------------------------

int32_t DecorationWidth(const platform::ScreenMetrics& m) {
  return 2 * m.frameWidth;
}

int32_t DecorationHeight(const platform::ScreenMetrics& m) {
  return 2 * m.frameHeight + m.captionHeight + m.menuHeight;
}

bool ClientFitsWorkArea(int32_t clientWidth, int32_t clientHeight,
                        const platform::ScreenMetrics& m) {
  if (m.workWidth <= 0 || m.workHeight <= 0) return true;
  return int64_t{clientWidth} + DecorationWidth(m) <= m.workWidth &&
         int64_t{clientHeight} + DecorationHeight(m) <= m.workHeight;
}

ClientArea LargestClientInWorkArea(int32_t viewWidth, int32_t viewHeight,
                                   const platform::ScreenMetrics& m) {
  const int32_t roomWidth = std::max(m.workWidth - DecorationWidth(m), 1);
  const int32_t roomHeight = std::max(m.workHeight - DecorationHeight(m), 1);
  if (viewWidth <= 0 || viewHeight <= 0) return {roomWidth, roomHeight};
  // The widest whose following height (rounded down) is still within the room.
  const int64_t widest = ((int64_t{roomHeight} + 1) * viewWidth - 1) / viewHeight;
  const int32_t width = static_cast<int32_t>(std::clamp<int64_t>(widest, 1, roomWidth));
  // A view too tall for even one column still keeps the window inside.
  return {width, std::clamp(Scale(width, viewHeight, viewWidth), 1, roomHeight)};
}

}  // namespace trov0
