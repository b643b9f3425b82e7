// What a software kind test draws with: the surface factories, an initialised
// IGraph and a context over a multiply table of the test's own.
#pragma once

#include <gtest/gtest.h>

#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "graphics/transition/kind_base.h"

namespace viewtrans {

class SoftwareKindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(graph::CreateGraph());
    ASSERT_TRUE(graph::GetGraph()->Init());
    factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    context_.graph = graph::GetGraph();
    context_.table = &table_;
  }
  void TearDown() override {
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
  }

  MultiplyTable table_;
  TransitionContext context_;
  ISurfaceFactory* factory_ = nullptr;
};

}  // namespace viewtrans
