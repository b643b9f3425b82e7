// Meshes acquiring and dropping shared records on loader threads while the main
// thread purges them every frame.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/resource/shared_objects.h"
#include "graphics/surface/surface_factory.h"

namespace {

TEST(SharedObjectsThreadsTest, AcquisitionsOnLoaderThreadsRaceThePurges) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 400;
  surfacefactory::CSurfaceFactory factory(true);
  std::vector<ISurface*> surfaces;
  for (int i = 0; i < 3; ++i) surfaces.push_back(factory.CreateWithAlpha(2, 2, 32));
  harroengine::CSharedObjectRegistry registry;
  std::atomic<int> running{kThreads};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        harroengine::SharedObjectVector mesh;
        harroengine::ResizeSharedObjectVector(mesh, 2);
        mesh[0] = registry.Acquire(surfaces[(t + round) % surfaces.size()]);
        mesh[1] = registry.Acquire(surfaces[round % surfaces.size()]);
        // Two materials of one surface share the record.
        if ((t + round) % surfaces.size() == round % surfaces.size() && mesh[0] != mesh[1])
          ++mismatches;
        harroengine::ReleaseSharedObjectVector(mesh);
      }
      --running;
    });
  }
  while (running > 0) {
    registry.Purge();
    std::this_thread::yield();
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
  registry.Purge();
  // Every reference the registry took on a surface is given back.
  for (ISurface* surface : surfaces) EXPECT_EQ(surface->Release(), 0);
}

}  // namespace
