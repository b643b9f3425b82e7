/*
 * Reads the material animation text into key tracks, and later evaluates those tracks at a frame
 * and writes the results to an object's meshes. ParseMPR finds a handler by name for each
 * definition; the handler checks the values and appends one key. The current mesh name is carried
 * from one definition to the next, so the order of the text matters, and sorting by frame waits
 * until the last definition is in. The Apply functions start from the object's value, look up the
 * mesh's own track by name, combine the two and write the result.
 */
#include "engine3d/motion/mpr_tracks.h"

#include <algorithm>
#include <span>

#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/prp_parser.h"

namespace harroengine {

namespace {

using Values = std::span<const PRPValue>;

bool IsInteger(const PRPValue& v) {
  return v.type == PRPValue::kInteger;
}

// (frame, then numbers) with the frame an integer.
bool FrameAndNumbers(Values v, size_t count) {
  // The count is compared first, so v[0] is not touched in an empty list. A frame such as 1.5 is
  // refused.
  if (v.size() != count || !IsInteger(v[0])) return false;
  return std::all_of(v.begin() + 1, v.end(), IsPRPNumber);
}

// One body for the multiplying and the adding colour keys, whose values have the same four
// members.
template <typename Key>
bool AddColor(Values v, std::vector<Key>& track) {
  if (!FrameAndNumbers(v, 4)) return false;
  Key key;
  key.frame = v[0].integer;
  key.interpolation = kKeyLinear;  // the text cannot choose a kind
  key.value.r = PRPNumber(v[1]);
  key.value.g = PRPNumber(v[2]);
  key.value.b = PRPNumber(v[3]);
  key.value.a = 0.0f;
  track.push_back(key);
  return true;
}

bool AddAlpha(Values v, std::vector<MulAlphaKey>& track) {
  if (!FrameAndNumbers(v, 2)) return false;
  MulAlphaKey key;
  key.frame = v[0].integer;
  key.interpolation = kKeyLinear;  // the text cannot choose a kind
  key.value.alpha = PRPNumber(v[1]);
  track.push_back(key);
  return true;
}

bool AddIndex(Values v, std::vector<IndexKey>& track) {
  if (v.size() != 2 || !IsInteger(v[0]) || !IsInteger(v[1])) return false;
  IndexKey key;
  key.frame = v[0].integer;
  // Stepped, unlike the colour and alpha keys, because a number between two texture indices names
  // no texture.
  key.interpolation = kKeyStep;
  key.value.index = v[1].integer;
  track.push_back(key);
  return true;
}

// Made anew for each ParseMPR call, so a mesh name does not carry over to another text. Per-mesh
// keys that come before the first "Mesh" go under the empty name.
struct ParseState {
  MprTracks& tracks;
  std::string mesh;  // the latest "Mesh" name; per-mesh keys go to its entries
};

using TrackHandler = bool (*)(Values, ParseState&);

// The per-mesh handlers index the map before the values are checked, so a refused definition can
// still leave an entry without keys.
constexpr struct {
  std::string_view name;
  TrackHandler handler;
} kTrackDefinitions[] = {
    {"ObjectMulDiffuse",
     [](Values v, ParseState& s) { return AddColor(v, s.tracks.object_diffuse); }},
    {"ObjectAddAmbient",
     [](Values v, ParseState& s) { return AddColor(v, s.tracks.object_ambient); }},
    {"ObjectMulAlpha", [](Values v, ParseState& s) { return AddAlpha(v, s.tracks.object_alpha); }},
    {"Mesh",
     [](Values v, ParseState& s) {
       if (v.size() != 1 || v[0].type != PRPValue::kString) return false;
       s.mesh = v[0].string;
       return true;
     }},
    {"MeshMulDiffuse",
     [](Values v, ParseState& s) { return AddColor(v, s.tracks.mesh_diffuse[s.mesh]); }},
    {"MeshAddAmbient",
     [](Values v, ParseState& s) { return AddColor(v, s.tracks.mesh_ambient[s.mesh]); }},
    {"MeshMulAlpha",
     [](Values v, ParseState& s) { return AddAlpha(v, s.tracks.mesh_alpha[s.mesh]); }},
    {"MeshTextureAnime",
     [](Values v, ParseState& s) { return AddIndex(v, s.tracks.mesh_texture[s.mesh]); }},
};

template <typename Map>
void SortEach(Map& map) {
  for (auto& entry : map) SortKeysByFrame(entry.second);
}

// The mesh's own track, or null for a mesh the text never named.
template <typename Map>
const typename Map::mapped_type* TrackOf(const Map* map, std::string_view name) {
  if (map == nullptr) return nullptr;
  // The maps compare with std::less<>, so the view is looked up without building a string.
  const auto found = map->find(name);
  return found == map->end() ? nullptr : &found->second;
}

}  // namespace

void MprTracks::Clear() {
  *this = MprTracks();
}

CFrameMulColor MprTracks::EvalObjectMulDiffuse(float frame) const {
  return EvalMulColorKeys(object_diffuse, frame);
}

CFrameAddColor MprTracks::EvalObjectAddAmbient(float frame) const {
  return EvalAddColorKeys(object_ambient, frame);
}

float MprTracks::EvalObjectMulAlpha(float frame) const {
  return EvalMulAlphaKeys(object_alpha, frame).alpha;
}

bool ParseMPR(std::string_view text, MprTracks& tracks) {
  PRPDefinitionList definitions;
  if (!ParsePRP(text, definitions)) return ReportEngineError(messages::engine3d::kMprParseFailed);
  // Holds a reference to the caller's tracks, which is why keys read before a failure remain
  // there.
  ParseState state{tracks, {}};
  for (const PRPDefinition& definition : definitions) {
    TrackHandler handler = nullptr;
    // Runs on after a match; the names in the table are distinct, so at most one row fits.
    for (const auto& d : kTrackDefinitions)
      if (definition.name == d.name) handler = d.handler;
    if (handler == nullptr)
      return ReportEngineError(messages::engine3d::kMprUnknownDefinition, definition.name.c_str());
    if (!handler(definition.values, state)) return false;
  }
  // The text may give its frames in any order. Keys that were in the tracks before this call are
  // sorted along with the new ones.
  SortKeysByFrame(tracks.object_diffuse);
  SortKeysByFrame(tracks.object_ambient);
  SortKeysByFrame(tracks.object_alpha);
  SortEach(tracks.mesh_diffuse);
  SortEach(tracks.mesh_ambient);
  SortEach(tracks.mesh_alpha);
  SortEach(tracks.mesh_texture);
  return true;
}

void ApplyMeshDiffuse(IMprMeshList& meshes, const MprTracks* tracks, float frame,
                      const common::Vec4& object_diffuse) {
  for (size_t i = 0; i < meshes.MeshCount(); ++i) {
    common::Vec4 diffuse = object_diffuse;
    if (const auto* track = TrackOf(tracks ? &tracks->mesh_diffuse : nullptr, meshes.MeshName(i))) {
      const CFrameMulColor c = EvalMulColorKeys(*track, frame);
      // An object value of 0.5 and a key value of 0.5 give 0.25.
      diffuse = {diffuse.x * c.r, diffuse.y * c.g, diffuse.z * c.b, diffuse.w * c.a};
    }
    // Written for a mesh without a track too, so a value set for an earlier motion does not
    // linger.
    meshes.SetMeshDiffuse(i, diffuse);
  }
}

void ApplyMeshAmbient(IMprMeshList& meshes, const MprTracks* tracks, float frame,
                      const common::Vec4& object_ambient) {
  for (size_t i = 0; i < meshes.MeshCount(); ++i) {
    common::Vec4 ambient = object_ambient;
    if (const auto* track = TrackOf(tracks ? &tracks->mesh_ambient : nullptr, meshes.MeshName(i))) {
      const CFrameAddColor c = EvalAddColorKeys(*track, frame);
      // The sum is not clamped here: 0.8 and 0.5 give 1.3.
      ambient = {ambient.x + c.r, ambient.y + c.g, ambient.z + c.b, ambient.w + c.a};
    }
    meshes.SetMeshAmbient(i, ambient);
  }
}

void ApplyMeshAlpha(IMprMeshList& meshes, const MprTracks* tracks, float frame,
                    float object_alpha) {
  for (size_t i = 0; i < meshes.MeshCount(); ++i) {
    float alpha = object_alpha;
    // The null test comes before the member's address is taken, since a motion without material
    // animation passes no tracks.
    if (const auto* track = TrackOf(tracks ? &tracks->mesh_alpha : nullptr, meshes.MeshName(i)))
      alpha = EvalMulAlphaKeys(*track, frame).alpha * object_alpha;
    meshes.SetMeshAlpha(i, alpha);
  }
}

void ApplyMeshTextureFrame(IMprMeshList& meshes, const MprTracks* tracks, float frame) {
  for (size_t i = 0; i < meshes.MeshCount(); ++i) {
    // There is no texture track for the whole object, so a mesh without its own starts from 0 and
    // not from an object value.
    int index = 0;
    if (const auto* track = TrackOf(tracks ? &tracks->mesh_texture : nullptr, meshes.MeshName(i)))
      index = EvalIndexKeys(*track, frame).index;
    meshes.SetMeshTextureFrame(i, index);
  }
}

}  // namespace harroengine
