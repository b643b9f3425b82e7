// The draw plug-in manager and the built-in "DrawGraph" pixel library. Stand-ins:
// the plug-ins themselves arrive with the graphics engine.
#pragma once

#include <string>
#include <vector>

#include "common/string_wrapper.h"

namespace drawpluginmanager {

class CApp {
 public:
  // Only the built-in "DrawGraph" loads; any other name (or none) answers false.
  bool Load(IString* name);
  bool IsLoad(IString* name);

 private:
  std::vector<std::string> loaded_;
};

// Destroys the previous manager and makes a new one with nothing loaded.
bool CreateDrawPluginManager();
void DestroyDrawPluginManager();
// Borrowed; null while none exists.
CApp* GetDrawPluginManager();

}  // namespace drawpluginmanager

namespace drawgraph {

class CApp {};

bool CreateDrawGraph();
void DestroyDrawGraph();
// Borrowed; null while none exists.
CApp* GetDrawGraph();

}  // namespace drawgraph
