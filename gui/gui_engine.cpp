#include "gui/gui_engine.h"

#include <new>

namespace guiengine {
namespace {

CGUIEngine* g_guiEngine = nullptr;

}  // namespace

bool CreateGUIEngine() {
  DestroyGUIEngine();
  g_guiEngine = new (std::nothrow) CGUIEngine();
  return g_guiEngine != nullptr;
}

void DestroyGUIEngine() {
  delete g_guiEngine;
  g_guiEngine = nullptr;
}

CGUIEngine* GetGUIEngine() {
  return g_guiEngine;
}

}  // namespace guiengine
