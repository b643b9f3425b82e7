// The debugger windows' stored settings, read back within what the pages can show:
// a damaged or hand-edited settings file never gives an unusable window.
#pragma once

#include <cstdint>
#include <string_view>

namespace debugger {

inline constexpr int32_t kMinFontSize = 6;
inline constexpr int32_t kMaxFontSize = 72;

struct Placement {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// A frame the system places until one is stored: without a stored position it has
// only its size.
struct FramePlacement {
  Placement placement;
  bool positioned = true;
};

// The four values a placement is kept under.
struct PlacementNames {
  std::string_view x, y, width, height;
};
inline constexpr PlacementNames kPlacementNames{"Left", "Top", "Width", "Height"};
// Where the plug-in windows keep their frames.
inline constexpr PlacementNames kFramePlacementNames{
    "CMainWindowWindowPosX", "CMainWindowWindowPosY", "CMainWindowWindowWidth",
    "CMainWindowWindowHeight"};

int32_t ClampFontSize(int64_t size);
// A split or tab width: never below the width the page keeps.
int32_t ClampToMinimum(int64_t width, int32_t minimum);
// Keeps a window on `screen`: no larger than it and wholly inside it.
Placement ClampPlacement(const Placement& placement, const Placement& screen);

// From the settings store (key path and names in UTF-8); `fallback` where a value
// is missing or not a number. Dwords hold signed numbers as their two's complement.
int32_t LoadDword(std::string_view key, std::string_view name, int32_t fallback);
bool StoreDword(std::string_view key, std::string_view name, int32_t value);
int32_t LoadFontSize(std::string_view key, std::string_view name, int32_t fallback);
int32_t LoadWidth(std::string_view key, std::string_view name, int32_t fallback, int32_t minimum);
// The values `names` of `key`. A failed store still writes the other values.
Placement LoadPlacement(std::string_view key, const Placement& fallback, const Placement& screen,
                        const PlacementNames& names = kPlacementNames);
bool StorePlacement(std::string_view key, const Placement& placement,
                    const PlacementNames& names = kPlacementNames);
// The same for a frame the system places: the position only when both values are
// stored; the size from `size` where missing. Kept on `screen`.
FramePlacement LoadFramePlacement(std::string_view key, const Placement& size,
                                  const Placement& screen, const PlacementNames& names);

}  // namespace debugger
