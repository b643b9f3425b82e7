// The material animation of a motion: the ".mpr" text beside a MOT file animates,
// along the motion's frames, the diffuse multiplier, ambient addition and alpha of
// the whole object and, per mesh name, the same three plus a texture frame. Parsed
// once when the motion loads, read only afterwards.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/motion/key_track.h"

namespace harroengine {

struct MprTracks {
  std::vector<MulColorKey> object_diffuse;
  std::vector<AddColorKey> object_ambient;
  std::vector<MulAlphaKey> object_alpha;
  // Keyed by mesh name; an entry exists once its name was used, maybe with no keys.
  std::map<std::string, std::vector<MulColorKey>, std::less<>> mesh_diffuse;
  std::map<std::string, std::vector<AddColorKey>, std::less<>> mesh_ambient;
  std::map<std::string, std::vector<MulAlphaKey>, std::less<>> mesh_alpha;
  std::map<std::string, std::vector<IndexKey>, std::less<>> mesh_texture;

  void Clear();
  // (1, 1, 1, 1), (0, 0, 0, 0) and 1 for an empty track.
  CFrameMulColor EvalObjectMulDiffuse(float frame) const;
  CFrameAddColor EvalObjectAddAmbient(float frame) const;
  float EvalObjectMulAlpha(float frame) const;
};

// Appends the text's keys to the tracks, then sorts every track by frame. A syntax
// error or an unknown definition is reported; a wrong count or type of values stops
// silently. On false the keys read before the failure stay, unsorted.
bool ParseMPR(std::string_view text, MprTracks& tracks);

// The meshes of a drawable object as the material animation sees them: found by
// name, written with the values of the current frame.
class IMprMeshList {
 public:
  virtual ~IMprMeshList() = default;
  virtual size_t MeshCount() const = 0;
  virtual std::string_view MeshName(size_t mesh) const = 0;
  virtual void SetMeshDiffuse(size_t mesh, const common::Vec4& diffuse) = 0;
  virtual void SetMeshAmbient(size_t mesh, const common::Vec4& ambient) = 0;
  virtual void SetMeshAlpha(size_t mesh, float alpha) = 0;
  virtual void SetMeshTextureFrame(size_t mesh, int frame) = 0;
};

// Each writes every mesh of the list: the object value combined with the mesh's own
// track at the frame, or the object value alone (texture frame 0) for a mesh without
// a track or when tracks is null (a motion without material animation).
void ApplyMeshDiffuse(IMprMeshList& meshes, const MprTracks* tracks, float frame,
                      const common::Vec4& object_diffuse);
void ApplyMeshAmbient(IMprMeshList& meshes, const MprTracks* tracks, float frame,
                      const common::Vec4& object_ambient);
void ApplyMeshAlpha(IMprMeshList& meshes, const MprTracks* tracks, float frame, float object_alpha);
void ApplyMeshTextureFrame(IMprMeshList& meshes, const MprTracks* tracks, float frame);

}  // namespace harroengine
