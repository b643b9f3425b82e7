// The material-animation text over arbitrary bytes, then applied to a small mesh
// list. A parse that succeeds leaves every track in frame order, and applying writes
// each mesh once per operation, whatever the parse left behind.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine3d/motion/mpr_tracks.h"
#include "tests/fuzz/engine_errors_quiet.h"

namespace mpr_parse_fuzz {

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Equal neighbouring frames pass, so 3, 3, 7 is in order while 3, 7, 5 aborts. Starting at 1 lets
// empty and one-key tracks through without reading before the first key.
template <typename Track>
void CheckSorted(const Track& track) {
  for (size_t i = 1; i < track.size(); ++i) Check(track[i - 1].frame <= track[i].frame);
}

template <typename Map>
void CheckEachSorted(const Map& map) {
  for (const auto& entry : map) CheckSorted(entry.second);
}

class CountingMeshes : public harroengine::IMprMeshList {
 public:
  size_t MeshCount() const override { return 3; }
  std::string_view MeshName(size_t mesh) const override {
    Check(mesh < 3);
    // Static storage keeps the returned views valid after the call. The empty name is a case of
    // its own for track lookup.
    static const char* const kNames[] = {"Body", "arm_L", ""};
    return kNames[mesh];
  }
  void SetMeshDiffuse(size_t mesh, const common::Vec4&) override { Write(mesh); }
  void SetMeshAmbient(size_t mesh, const common::Vec4&) override { Write(mesh); }
  void SetMeshAlpha(size_t mesh, float) override { Write(mesh); }
  void SetMeshTextureFrame(size_t mesh, int) override { Write(mesh); }

  int writes[3] = {0, 0, 0};

 private:
  // The index is checked before the increment, so a bad one aborts instead of writing outside the
  // array.
  void Write(size_t mesh) {
    Check(mesh < 3);
    ++writes[mesh];
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietEngineErrors();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  harroengine::MprTracks tracks;
  // Order is checked only on success, but the evaluation below uses the tracks even after a failed
  // parse.
  if (harroengine::ParseMPR(text, tracks)) {
    CheckSorted(tracks.object_diffuse);
    CheckSorted(tracks.object_ambient);
    CheckSorted(tracks.object_alpha);
    CheckEachSorted(tracks.mesh_diffuse);
    CheckEachSorted(tracks.mesh_ambient);
    CheckEachSorted(tracks.mesh_alpha);
    CheckEachSorted(tracks.mesh_texture);
  }
  for (float frame : {-1.0f, 0.0f, 7.5f, 1e9f}) {
    // Fresh for each frame, so the counts start at zero.
    CountingMeshes meshes;
    const harroengine::CFrameMulColor d = tracks.EvalObjectMulDiffuse(frame);
    const harroengine::CFrameAddColor a = tracks.EvalObjectAddAmbient(frame);
    harroengine::ApplyMeshDiffuse(meshes, &tracks, frame, {d.r, d.g, d.b, d.a});
    harroengine::ApplyMeshAmbient(meshes, &tracks, frame, {a.r, a.g, a.b, a.a});
    harroengine::ApplyMeshAlpha(meshes, &tracks, frame, tracks.EvalObjectMulAlpha(frame));
    harroengine::ApplyMeshTextureFrame(meshes, &tracks, frame);
    // The four Apply calls owe each mesh one write apiece, even a mesh that no track names. A
    // skipped mesh would show 3 here, a repeated one 5.
    for (int writes : meshes.writes) Check(writes == 4);
  }
  harroengine::FlushEngineErrors();
  platform::TakeTranscript();
  return 0;
}

}  // namespace mpr_parse_fuzz
