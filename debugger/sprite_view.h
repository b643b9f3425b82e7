// The parts inspector's zoomed sprite view: a snapshot of one sprite's pixels,
// rendered in one of four draw types over a background colour, shown alone or at
// the sprite's place in a screen-sized area, zoomed and panned, with two readout
// lines for the pixel under the mouse. The page shows the picture (PNG, drawn
// unsmoothed) and the readout lines; it never changes a sprite. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/surface.h"
#include "debugger/dib_surface.h"
#include "debugger/kit_layout.h"

namespace fenno {
class CSpriteTable;
}

namespace dpparts {

// The inspector's settings key (the parts list, the sprite list and both views).
inline constexpr std::string_view kPartsSettingsKey = "Software\\RozevUzor\\DPParts";

// Toolbar commands of the view.
inline constexpr int32_t kCmdViewAlpha = 40087;   // check: alpha shown
inline constexpr int32_t kCmdViewColour = 40088;  // check: colour shown
inline constexpr int32_t kCmdZoomIn = 40090;
inline constexpr int32_t kCmdZoomOut = 40091;
inline constexpr int32_t kCmdPlacedView = 40096;  // check: placed view, else plain

inline constexpr float kMinZoom = 0.25f;
inline constexpr float kMaxZoom = 16.0f;
inline constexpr float kZoomStep = 0.25f;
inline constexpr debugger::Rgb kDefaultViewBackground = 0xFF00FF;
// Outside the image (plain view) and outside the screen (placed view).
inline constexpr debugger::Rgb kViewOutside = 0xC8C8C8;

// 0 background only, 1 alpha as grey, 2 colour, 3 colour blended over the background.
enum ViewDrawType : int32_t {
  kDrawBackground = 0,
  kDrawAlphaGrey = 1,
  kDrawColour = 2,
  kDrawBlend = 3,
};

// A copy of a surface: blue, green, red, alpha per pixel, rows top to bottom, each row
// padded to a multiple of 16 bytes.
struct PixelBuffer {
  bool valid = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;
  std::vector<uint8_t> bytes;

  void Clear();
  // Null outside the buffer.
  const uint8_t* Pixel(int32_t x, int32_t y) const;
};

// Copies the whole surface. Only surfaces of 24 or 32 bits with pixels, a positive
// size and a pitch that holds a row are read (24-bit reads as alpha 255); anything
// else, or null, empties the buffer and answers false.
bool CopySurfacePixels(ISurface* surface, PixelBuffer& buffer);
// The same at a smaller size: pixel (x, y) takes the surface's pixel (x x surface
// width / width, y x surface height / height), as a colour-on-colour stretch does.
// Reads only the pixels it takes. False for a size outside 1 .. the surface's.
bool SampleSurfacePixels(ISurface* surface, int32_t width, int32_t height, PixelBuffer& buffer);

// Render the buffer into the target's top left: a smaller target takes every
// (source / target)-th column and row, a larger one keeps its own colour right of
// and below the image. False for an empty buffer or target.
bool CopyAlphaAsGrey(const PixelBuffer& source, debugger::CDibSurface& target);
bool CopyColour(const PixelBuffer& source, debugger::CDibSurface& target);
// Each channel: t + ((s - t) x alpha >> 8), with t the target's (background) byte.
bool BlendColourOverBackground(const PixelBuffer& source, debugger::CDibSurface& target);

// Nearest-pixel stretch of the source rectangle onto the target rectangle, cut to
// both pictures; target pixels whose source lies outside the picture stay.
void StretchPicture(const debugger::CDibSurface& source, int32_t sx, int32_t sy, int32_t sw,
                    int32_t sh, debugger::CDibSurface& target, int64_t dx, int64_t dy, int64_t dw,
                    int64_t dh);
// Recreates the picture unless it already has the size; false when it cannot.
bool ResizePicture(debugger::CDibSurface& picture, int32_t width, int32_t height);

float ClampZoom(float zoom);

// A colour stored as a COLORREF (red in the low byte) under kPartsSettingsKey;
// `fallback` when missing or not a number.
debugger::Rgb LoadColourSetting(std::string_view name, debugger::Rgb fallback);
bool StoreColourSetting(std::string_view name, debugger::Rgb colour);

// Where the view finds the sprite: the current sprite table (null while the engine
// has none) and the screen size the placed view shows.
struct SpriteViewSource {
  const fenno::CSpriteTable* table = nullptr;
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
};

// The running sprite engine's current table and its main surface's size; an empty
// source while the engine or its manager is missing.
SpriteViewSource CurrentSpriteSource();
// The running engine's view mode (1: Direct3D); 0 while there is none.
int32_t CurrentSpriteViewMode();

class CSpriteView {
 public:
  CSpriteView() = default;

  // "CViewWindowDrawType" (bits: alpha, colour, placed; default 3) and
  // "CViewWindowBGColor" (a COLORREF) under kPartsSettingsKey.
  void LoadSettings();
  bool SaveSettings() const;

  // The toolbar: the checks toggle, a zoom press steps once. False for other ids.
  bool Command(int32_t id);
  bool AlphaChecked() const { return alpha_; }
  bool ColourChecked() const { return colour_; }
  bool PlacedChecked() const { return placed_; }
  ViewDrawType DrawType() const;

  debugger::Rgb Background() const { return background_; }
  // Re-renders the snapshot over the new colour.
  void SetBackground(debugger::Rgb colour);

  float Zoom() const { return zoom_; }
  void SetZoom(float zoom);
  // A wheel delta in 120ths: a negative notch count zooms out one step, else in.
  void StepZoomByWheel(int32_t delta);

  // The refresh tick: a selection other than the held sprite is loaded when it can
  // be; then the picture and the readout are redrawn.
  void Tick(int32_t selected, const SpriteViewSource& source);
  // The snapshot of a sprite; on failure the view empties and holds -1.
  bool LoadSprite(int32_t number, const fenno::CSpriteTable* table);
  int32_t HeldSprite() const { return held_; }
  const PixelBuffer& Pixels() const { return buffer_; }

  // The picture area in pixels (the page's view below the readout lines).
  void Resize(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // The scroll positions, each kept within 0 .. range; a drag moves them by the
  // mouse's step the other way.
  void ScrollTo(int32_t horizontal, int32_t vertical);
  void Drag(int32_t dx, int32_t dy) { ScrollTo(hs_ - dx, vs_ - dy); }
  int32_t HorizontalPosition() const { return hs_; }
  int32_t VerticalPosition() const { return vs_; }
  // The last scrollable position of each bar for the current image or screen.
  int32_t HorizontalRange() const { return hRange_; }
  int32_t VerticalRange() const { return vRange_; }

  // The mouse over the picture, from its top left; outside, no readout.
  void SetMouse(int32_t x, int32_t y) { mouseX_ = x, mouseY_ = y, mouseInside_ = true; }
  void MouseLeft() { mouseInside_ = false; }

  // Draws the picture and the readout from the snapshot and the source.
  void Redraw(const SpriteViewSource& source);
  const debugger::CDibSurface& Picture() const { return canvas_; }
  std::string Png() const { return canvas_.Png(); }
  // Grows whenever the picture's pixels may have changed (for the page's reloads).
  uint64_t PictureGeneration() const { return generation_; }
  // " [R:%3d] [G:%3d] [B:%3d] [A:%3d]" and " [X:%4d/%4d] [Y:%4d/%4d] [Zoom:%2.02f]";
  // both empty when the mouse is on no pixel of the snapshot.
  const std::array<std::string, 2>& Readout() const { return readout_; }

 private:
  void ConvertPixels();
  void DrawPicture(int32_t spriteX, int32_t spriteY, bool placed, const SpriteViewSource& source);
  void DrawPlain();
  void DrawPlaced(int32_t spriteX, int32_t spriteY, int32_t screenW, int32_t screenH);
  void DrawReadout(int32_t spriteX, int32_t spriteY, bool placed);

  bool alpha_ = true;
  bool colour_ = true;
  bool placed_ = false;
  debugger::Rgb background_ = kDefaultViewBackground;
  float zoom_ = 1.0f;
  PixelBuffer buffer_;
  int32_t held_ = 0;
  debugger::CDibSurface image_;   // the snapshot in the draw type, at its size
  debugger::CDibSurface canvas_;  // the picture the page shows
  int32_t width_ = 0, height_ = 0;
  int32_t hs_ = 0, vs_ = 0, hRange_ = 0, vRange_ = 0;
  int32_t mouseX_ = 0, mouseY_ = 0;
  bool mouseInside_ = false;
  std::array<std::string, 2> readout_;
  uint64_t generation_ = 0;
  uint64_t converted_ = 0;  // counts the renderings of the snapshot
  // What the last picture was drawn from: an equal one leaves the picture as it is.
  std::array<int64_t, 12> drawnFrom_{};
};

}  // namespace dpparts
