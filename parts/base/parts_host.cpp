#include "parts/base/parts_host.h"

namespace partsengine {
namespace {

MainSystemFinder g_finder = nullptr;

}  // namespace

void SetMainSystemFinder(MainSystemFinder finder) {
  g_finder = finder;
}

IMainSystem* FindMainSystem() {
  return g_finder != nullptr ? g_finder() : nullptr;
}

ViewSize GetMainViewSize() {
  ViewSize size;
  if (auto* window = QueryMainSystem<IMainWindow>(common::kMainWindowGuid)) {
    size = {window->GetViewWidth(), window->GetViewHeight()};
  }
  if (size.width > 0 && size.height > 0) return size;
  // Before the window has a surface its size is 0: a projection of that size would
  // put NaN corners on every rotated part.
  if (auto* ini = QueryMainSystem<startup::ITrov0Ini2>(common::kTrov0Ini2Guid)) {
    size = {ini->ViewWidth(), ini->ViewHeight()};
  }
  if (size.width > 0 && size.height > 0) return size;
  return {};
}

}  // namespace partsengine
