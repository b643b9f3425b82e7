/*
 * Reads and writes window positions, widths and font sizes through the settings store and brings
 * what it reads into a usable range. Reads go through LoadNumber, which gives the fallback for a
 * missing or non-number value, and then, except for a plain LoadDword, through a clamp; a fallback
 * is therefore limited just like a stored value. Writes are not clamped: a value out of range is
 * stored as given and corrected when it is loaded.
 */
#include "debugger/window_settings.h"

#include <algorithm>

#include "platform/files/settings_store.h"

namespace debugger {

namespace {

// Dwords hold signed positions as their two's complement.
int64_t LoadNumber(std::string_view key, std::string_view name, int64_t fallback) {
  const std::optional<platform::SettingValue> value = platform::ReadSetting(key, name);
  if (!value) return fallback;
  const uint32_t* number = std::get_if<uint32_t>(&*value);
  // 0xFFFFFFF6 comes back as -10. The 64-bit result leaves room for a fallback that no stored
  // dword can equal.
  return number != nullptr ? static_cast<int32_t>(*number) : fallback;
}

int32_t ClampSpan(int64_t value, int64_t low, int64_t high) {
  // std::clamp needs low <= high; when the range is empty, low wins.
  return static_cast<int32_t>(std::clamp(value, low, std::max(low, high)));
}

}  // namespace

int32_t ClampFontSize(int64_t size) {
  return ClampSpan(size, kMinFontSize, kMaxFontSize);
}

int32_t ClampToMinimum(int64_t width, int32_t minimum) {
  return ClampSpan(width, minimum, INT32_MAX);
}

Placement ClampPlacement(const Placement& placement, const Placement& screen) {
  Placement out;
  // The size comes first because the position limits use it. On a screen at 0 and 1920 wide, x
  // 1900 with width 800 becomes 1920 - 800 = 1120. The sums are 64-bit so that a far screen edge
  // cannot overflow.
  out.width = ClampSpan(placement.width, 1, screen.width);
  out.height = ClampSpan(placement.height, 1, screen.height);
  out.x = ClampSpan(placement.x, screen.x, int64_t{screen.x} + screen.width - out.width);
  out.y = ClampSpan(placement.y, screen.y, int64_t{screen.y} + screen.height - out.height);
  return out;
}

int32_t LoadDword(std::string_view key, std::string_view name, int32_t fallback) {
  return static_cast<int32_t>(LoadNumber(key, name, fallback));
}

bool StoreDword(std::string_view key, std::string_view name, int32_t value) {
  return platform::WriteSetting(key, name, platform::SettingValue(static_cast<uint32_t>(value)));
}

int32_t LoadFontSize(std::string_view key, std::string_view name, int32_t fallback) {
  return ClampFontSize(LoadNumber(key, name, fallback));
}

int32_t LoadWidth(std::string_view key, std::string_view name, int32_t fallback, int32_t minimum) {
  return ClampToMinimum(LoadNumber(key, name, fallback), minimum);
}

Placement LoadPlacement(std::string_view key, const Placement& fallback, const Placement& screen,
                        const PlacementNames& names) {
  return ClampPlacement(
      {LoadDword(key, names.x, fallback.x), LoadDword(key, names.y, fallback.y),
       LoadDword(key, names.width, fallback.width), LoadDword(key, names.height, fallback.height)},
      screen);
}

FramePlacement LoadFramePlacement(std::string_view key, const Placement& size,
                                  const Placement& screen, const PlacementNames& names) {
  // Lies outside the int32 range, so even a stored -1 or INT32_MIN counts as a position. With just
  // one coordinate stored, neither is used and the frame gets the screen's corner.
  constexpr int64_t kMissing = INT64_MIN;
  const int64_t x = LoadNumber(key, names.x, kMissing);
  const int64_t y = LoadNumber(key, names.y, kMissing);
  FramePlacement frame;
  frame.positioned = x != kMissing && y != kMissing;
  const Placement wanted{frame.positioned ? static_cast<int32_t>(x) : screen.x,
                         frame.positioned ? static_cast<int32_t>(y) : screen.y,
                         LoadDword(key, names.width, size.width),
                         LoadDword(key, names.height, size.height)};
  frame.placement = ClampPlacement(wanted, screen);
  return frame;
}

bool StorePlacement(std::string_view key, const Placement& placement, const PlacementNames& names) {
  bool stored = StoreDword(key, names.x, placement.x);
  // &= rather than &&, so that this write runs even after the one before has failed.
  stored &= StoreDword(key, names.y, placement.y);
  stored &= StoreDword(key, names.width, placement.width);
  stored &= StoreDword(key, names.height, placement.height);
  return stored;
}

}  // namespace debugger
