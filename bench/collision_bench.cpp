// Collision grids and the path search beside the plain walks they replace.
// MarkSharedEdges on a 20k-triangle terrain: the edge hash against every pair of
// faces (same flags; goal <= 0.1x). GetHeight on that terrain: the cell lookup
// against a walk over all faces (same heights; goal <= 0.05x per query). The path
// search on 5k and 20k nodes: the binary heap against plain open and closed lists
// with the same tie rule (identical paths; goal at 20k <= 0.5x). Release, one shared
// core, ours / theirs: shared edges 4.6 ms / 3200 ms (0.0014x); a height 0.82 us /
// 757 us (0.0011x); the search (200 and 400 waypoints) at 5.6k nodes 0.036 ms /
// 0.143 ms (0.25x), at 22k nodes 0.132 ms / 0.583 ms (0.23x).
#include <random>
#include <set>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/warm_up.h"
#include "engine3d/collision/collision_grid.h"
#include "engine3d/collision/path_finder.h"
#include "tools/writers/collision_reference.h"

namespace {

using collision_reference::Face;
using common::Vec3;
using harroengine::CCollisionGrid;
using harroengine::CPathFinder;

// side x side squares, two faces each: 100 gives 20k triangles.
std::vector<Face> Terrain(int side, bool gaps) {
  std::mt19937 rng(20000);
  return collision_reference::RandomTerrain(rng, side, {-40.5f, 0, -30.25f}, 0.8f, gaps);
}

CCollisionGrid Grid(const std::vector<Face>& faces) {
  CCollisionGrid grid;
  for (const Face& f : faces) grid.AddTriangle(f.p[0], f.p[1], f.p[2], f.ids);
  grid.MarkSharedEdges();
  grid.BuildCells();
  return grid;
}

// The all-pairs walk takes seconds and the library calls a benchmark several times
// while it settles its count: its flags are worked out once, and each check below
// runs on a benchmark's first call only.
using SharedFlags = decltype(collision_reference::SharedAllPairs({}));
const SharedFlags& AllPairsFlags() {
  static const SharedFlags flags =
      collision_reference::SharedAllPairs(collision_reference::UpwardFaces(Terrain(100, true)));
  return flags;
}

void BM_SharedEdges_Hash(benchmark::State& state) {
  const std::vector<Face> faces = Terrain(100, true);
  CCollisionGrid grid;
  for (const Face& f : faces) grid.AddTriangle(f.p[0], f.p[1], f.p[2], f.ids);
  const auto mark = [&grid] {
    grid.MarkSharedEdges();
    benchmark::DoNotOptimize(grid.Polygons().data());
  };
  benchsupport::WarmUp(mark);  // each marking builds its table of edges anew
  for (auto _ : state) mark();
  static bool checked = false;
  if (!checked) {
    checked = true;
    const SharedFlags& pairs = AllPairsFlags();
    for (size_t i = 0; i < pairs.size(); ++i) {
      for (int e = 0; e < 3; ++e) {
        if ((grid.Polygons()[i].shared[e] == 1) != pairs[i][e])
          state.SkipWithError("the flags differ from the all-pairs walk");
      }
    }
  }
  state.counters["faces"] = static_cast<double>(grid.Polygons().size());
}

void BM_SharedEdges_AllPairs(benchmark::State& state) {
  const std::vector<Face> up = collision_reference::UpwardFaces(Terrain(100, true));
  for (auto _ : state) benchmark::DoNotOptimize(collision_reference::SharedAllPairs(up).data());
}

std::vector<Vec3> QueryPoints(int count) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(-42, 42), z(-32, 52);
  std::vector<Vec3> points;
  for (int i = 0; i < count; ++i) points.push_back({x(rng), 0, z(rng)});
  return points;
}

void BM_Height_Grid(benchmark::State& state) {
  const std::vector<Face> faces = Terrain(100, true);
  const CCollisionGrid grid = Grid(faces);
  const std::vector<Vec3> points = QueryPoints(1024);
  static bool checked = false;
  if (!checked) {
    checked = true;
    const std::vector<Face> up = collision_reference::UpwardFaces(faces);
    for (const Vec3& p : points) {
      if (grid.GetHeight(p.x, p.z) != collision_reference::Height(up, p.x, p.z).value_or(0.0f))
        state.SkipWithError("a height differs from the walk over all faces");
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    const Vec3& p = points[i++ & 1023];
    benchmark::DoNotOptimize(grid.GetHeight(p.x, p.z));
  }
}

void BM_Height_AllFaces(benchmark::State& state) {
  const std::vector<Face> up = collision_reference::UpwardFaces(Terrain(100, true));
  const std::vector<Vec3> points = QueryPoints(1024);
  size_t i = 0;
  for (auto _ : state) {
    const Vec3& p = points[i++ & 1023];
    benchmark::DoNotOptimize(collision_reference::Height(up, p.x, p.z));
  }
}

// A one-piece floor of side x side squares and a search from corner to corner.
struct SearchCase {
  explicit SearchCase(int side) {
    for (const Face& f : Terrain(side, false)) finder.AddNode(f.p[0], f.p[1], f.p[2], f.ids);
    finder.LinkNeighbours();
    finder.BuildCells();
    finder.AdjustNodeCentres();
    view.planes.fill({0, 0, 0, 1});
    start = {-40.5f + 0.3f, 0, -30.25f + 0.2f};
    goal = {-40.5f + 0.8f * static_cast<float>(side) - 0.2f, 0,
            -30.25f + 0.8f * static_cast<float>(side) - 0.3f};
    finder.MarkVisibleNodes(view);
  }
  CPathFinder finder;
  harroengine::CViewFrustum view;
  Vec3 start, goal;
};

void BM_Search_Heap(benchmark::State& state) {
  SearchCase c(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(c.finder.FindPath(c.start, c.goal, c.view));
  const std::vector<Vec3>& path = c.finder.Path();
  static std::set<int64_t> checked;
  if (checked.insert(state.range(0)).second) {
    const int32_t s = c.finder.FindNode(c.start.x, c.start.z);
    const int32_t g = c.finder.FindNode(c.goal.x, c.goal.z);
    const std::vector<int32_t> chain = collision_reference::ListSearch(c.finder.Nodes(), s, g);
    bool same = !chain.empty() && path.size() == chain.size() + 2;
    for (size_t k = 0; same && k < chain.size(); ++k) {
      same = path[k + 1].x == c.finder.Nodes()[chain[k]].centre.x &&
             path[k + 1].z == c.finder.Nodes()[chain[k]].centre.z;
    }
    if (!same) state.SkipWithError("the path differs from the list search's");
  }
  state.counters["nodes"] = static_cast<double>(c.finder.Nodes().size());
  state.counters["path"] = static_cast<double>(path.size());
}

void BM_Search_Lists(benchmark::State& state) {
  SearchCase c(static_cast<int>(state.range(0)));
  const int32_t s = c.finder.FindNode(c.start.x, c.start.z);
  const int32_t g = c.finder.FindNode(c.goal.x, c.goal.z);
  for (auto _ : state)
    benchmark::DoNotOptimize(collision_reference::ListSearch(c.finder.Nodes(), s, g));
}

BENCHMARK(BM_SharedEdges_Hash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedEdges_AllPairs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Height_Grid);
BENCHMARK(BM_Height_AllFaces);
// 50 and 100 squares a side: 5k and 20k nodes.
BENCHMARK(BM_Search_Heap)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_Lists)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
