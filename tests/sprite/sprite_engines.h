// The sprite engine and the engines under it, made and undone in the order they
// need each other, for tests that run it on a main system of their own.
#pragma once

#include <gtest/gtest.h>

#include "common/main_system.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/cg_manager.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "sprite/sprite_engine.h"

namespace spritetest {

// The surfaces decoded CGs are written into.
inline ISurfaceFactory* LockedSurfaces() {
  return surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
}

// Surfaces, IGraph, the CG decoder, the archives of `system`, the draw plugins and
// the sprite engine.
inline void CreateSpriteEngines(IMainSystem* system) {
  ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
  ASSERT_TRUE(graph::CreateGraph());
  ASSERT_TRUE(decodecg::CreateDecodeCG(
      surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid), LockedSurfaces()));
  ASSERT_TRUE(uzofactory::CreateUZOFactory(system));
  ASSERT_TRUE(drawpluginmanager::CreateDrawPluginManager());
  ASSERT_TRUE(fenno::CreateSpriteEngine());
}

// All of them again, and the CG manager when the test made one.
inline void DestroySpriteEngines() {
  fenno::DestroySpriteEngine();
  cgmanager::DestroyCGManager();
  drawpluginmanager::DestroyDrawPluginManager();
  uzofactory::DestroyUZOFactory();
  decodecg::DestroyDecodeCG();
  graph::DestroyGraph();
  surfacefactory::DestroySurfaceFactories();
}

}  // namespace spritetest
