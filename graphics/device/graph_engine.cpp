#include "graphics/device/graph_engine.h"

#include "app/common/service_calls.h"

namespace graphengine {

void CGraphEngine::ReleaseDXPlugins() {
  common::RecordServiceCall("CGraphEngine::ReleaseDXPlugins");
}

void CGraphEngine::ReleaseDirect3D() {
  common::RecordServiceCall("CGraphEngine::ReleaseDirect3D");
}

}  // namespace graphengine
