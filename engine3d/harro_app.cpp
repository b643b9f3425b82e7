/*
 * Holds the single engine instance in a file-local pointer; replacing or destroying it leaves
 * pointers from GetApp dangling.
 */
#include "engine3d/harro_app.h"

#include <new>

namespace harroengine {
namespace {

CApp* g_app = nullptr;

}  // namespace

bool CreateApp(IComponentSupplier* supplier) {
  DestroyApp();
  g_app = new (std::nothrow) CApp(supplier);
  return g_app != nullptr;
}

void DestroyApp() {
  delete g_app;
  g_app = nullptr;
}

CApp* GetApp() {
  return g_app;
}

}  // namespace harroengine
