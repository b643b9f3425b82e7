// The resource manager's texture-surface loaders: each file is read (loose in debug
// mode, else from the archive), decoded, and for the pairs combined.
#include <climits>

#include "common/path.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/resource/texture_surfaces.h"
#include "formats/cg/decode_cg.h"

namespace harroengine {
namespace {

// Releases the surface it holds when it goes out of scope.
class CHeldSurface {
 public:
  // Takes over the reference a decode returned without adding one, so each early return in the
  // loaders below gives it back.
  explicit CHeldSurface(ISurface* surface) : surface_(surface) {}
  ~CHeldSurface() { common::SafeRelease(surface_); }
  // A copy would release the same reference a second time.
  CHeldSurface(const CHeldSurface&) = delete;
  CHeldSurface& operator=(const CHeldSurface&) = delete;

  ISurface* get() const { return surface_; }

 private:
  ISurface* surface_;
};

}  // namespace

// Null has two meanings here, and `readable` tells them apart: false when the bytes could not be
// had, true when they were read but gave no surface. It is set before the decoder is looked at, so
// an empty file counts as readable.
ISurface* CResourceManager::DecodeFrom(Place place, std::string_view name, bool& readable) {
  CResourceData data;
  readable = place != Place::kNowhere && ReadFrom(place, name, data.archiveData, data.looseData);
  const std::span<const uint8_t> bytes = data.Bytes();
  // The decoder takes a signed 32-bit length, so a larger file is refused before the cast could
  // change its size.
  if (!readable || decoder_ == nullptr || bytes.empty() || bytes.size() > INT32_MAX) return nullptr;
  return decoder_->Decode(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The first name decides the place and the second must exist in that same place: a loose first
// file is not paired with a second one found only in the archive.
CResourceManager::Place CResourceManager::LocatePair(std::string_view name,
                                                     std::string_view secondName) {
  const Place place = Locate(name);
  if (place == Place::kLoose && !LooseFileExists(secondName)) {
    // Named so for both kinds of pair.
    ReportEngineError(messages::engine3d::kAlphaMapMissing, common::ShownPath(secondName).c_str());
    return Place::kNowhere;
  }
  // Unlike the loose case, a second name missing from the archive gives no report here.
  if (place == Place::kArchive && !archive_.Contains(secondName)) return Place::kNowhere;
  return place;
}

ISurface* CResourceManager::DecodeCGFile(std::string_view name) {
  bool readable = false;
  return DecodeFrom(Locate(name), name, readable);
}

// Both decoded images are released on return; the combined surface is a new one with its own
// reference, so it outlives them.
ISurface* CResourceManager::LoadAlphaMapSurface(std::string_view name, std::string_view alphaName) {
  const Place place = LocatePair(name, alphaName);
  if (place == Place::kNowhere) return nullptr;
  bool readable = false;
  CHeldSurface colour(DecodeFrom(place, name, readable));
  if (colour.get() == nullptr) return nullptr;
  CHeldSurface alphaMap(DecodeFrom(place, alphaName, readable));
  if (alphaMap.get() == nullptr) return nullptr;
  // Reports sizes that differ itself.
  return CombineAlphaMap(alphaMap.get(), *this, colour.get());
}

// The decoded image serves only as input and is released once the normal surface has been made
// from it.
ISurface* CResourceManager::LoadNormalSurface(std::string_view name) {
  CHeldSurface source(DecodeCGFile(name));
  return source.get() == nullptr ? nullptr : MakeNormalSurface(source.get(), *this);
}

ISurface* CResourceManager::LoadNormalPairSurface(std::string_view name,
                                                  std::string_view heightName) {
  const Place place = LocatePair(name, heightName);
  if (place == Place::kNowhere) return nullptr;
  // Only a pair from the archive says what went wrong after reading.
  const bool tell = place == Place::kArchive;
  bool readable = false;
  CHeldSurface normal(DecodeFrom(place, name, readable));
  if (normal.get() == nullptr) {
    // `readable` belongs to the decode just above, so a failed read stays silent and only bytes
    // that did not decode are reported.
    if (tell && readable)
      ReportEngineError(messages::engine3d::kCgDecodeFailed, common::ShownPath(name).c_str());
    return nullptr;
  }
  CHeldSurface height(DecodeFrom(place, heightName, readable));
  if (height.get() == nullptr) {
    if (tell && readable)
      ReportEngineError(messages::engine3d::kCgDecodeFailed, common::ShownPath(heightName).c_str());
    return nullptr;
  }
  ISurface* made = CombineNormalPair(height.get(), *this, normal.get());
  // CombineNormalPair reports nothing itself, so this one message covers differing sizes as well
  // as a surface that could not be made.
  if (made == nullptr && tell) {
    ReportEngineError(messages::engine3d::kSurfaceCombineFailed, common::ShownPath(name).c_str(),
                      common::ShownPath(heightName).c_str());
  }
  return made;
}

}  // namespace harroengine
