// One engine's way to its data: loose files in the game folder (debug mode only),
// else the EQX archive; the shared poly-data cache; the texture-surface loaders.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/memory_buffer.h"
#include "common/surface.h"
#include "engine3d/resource/eqx_archive.h"
#include "engine3d/resource/poly_data_cache.h"

class IDebugMode;
class IDecodeCG;
class IGraph;

namespace harroengine {

class CLightParamList;
class CTextureCache;

// What LoadData found: the archive's buffer or a loose file's bytes, at most one.
struct CResourceData {
  CResourceData() = default;
  ~CResourceData();
  CResourceData(const CResourceData&) = delete;
  CResourceData& operator=(const CResourceData&) = delete;

  std::span<const uint8_t> Bytes() const;
  bool Empty() const { return Bytes().empty(); }

  IMemory* archiveData = nullptr;  // owned reference
  std::vector<uint8_t> looseData;
};

// The motion floor's motion data seen from here: LoadMotionData makes one through
// the maker the engine core sets and loads the ".mot" and ".mpr" bytes into it.
class CMotionDataBase {
 public:
  CMotionDataBase() = default;
  CMotionDataBase(const CMotionDataBase&) = delete;
  CMotionDataBase& operator=(const CMotionDataBase&) = delete;

  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  // The MPR text may be empty.
  virtual bool LoadFromMemory(std::span<const uint8_t> mot, std::span<const uint8_t> mpr) = 0;

 protected:
  virtual ~CMotionDataBase() = default;
};

// Makes an empty motion data (count 1, the caller's); null when it cannot.
using MotionDataMaker = CMotionDataBase* (*)();

// A model's file names: name + "\" + the name's last element + extension.
std::string MakePolFileName(std::string_view modelName);
std::string MakeOprFileName(std::string_view modelName);
std::string MakeEffectFileName(std::string_view name);
std::string MakeMotionFileName(std::string_view folder, std::string_view motion);
std::string MakeMotionMaterialFileName(std::string_view folder, std::string_view motion);

class CResourceManager {
 public:
  // The decoder's reference becomes the manager's; the others are borrowed.
  CResourceManager(IGraph* graph, IDecodeCG* decoder, ISurfaceFactory* factory,
                   IDebugMode* debugMode);
  ~CResourceManager();
  CResourceManager(const CResourceManager&) = delete;
  CResourceManager& operator=(const CResourceManager&) = delete;

  bool Init(std::string_view gameFolder);
  // A missing resource is true with empty data; each caller decides what that means.
  bool LoadData(std::string_view name, CResourceData& out);
  // The same into separate places, left untouched when the name is nowhere.
  bool LoadData(std::string_view name, IMemory*& archiveData, std::vector<uint8_t>& looseData);
  bool LooseFileExists(std::string_view name);
  bool Exists(std::string_view name);
  CLightParamList* LoadLightParamList(std::string_view name);
  // A new reference to the model's shared poly data, or null (without a message).
  // Needs the model floor's maker (SetPolyDataMaker).
  CPolyDataBase* LoadPolyData(std::string_view modelName);
  // A new motion data from the folder's ".mot" and optional ".mpr", or null
  // (without a message of its own). Not cached. Needs SetMotionDataMaker.
  CMotionDataBase* LoadMotionData(std::string_view folder, std::string_view motionName);
  void ClearCache();
  // A 32-bit surface without alpha plane, or null without a factory.
  ISurface* CreatePixelSurface(int32_t width, int32_t height);

  // Texture surfaces (texture_loaders.cpp): each a new reference or null. Of a
  // pair, the second file is looked for where the first one was found.
  ISurface* DecodeCGFile(std::string_view name);
  ISurface* LoadAlphaMapSurface(std::string_view name, std::string_view alphaName);
  ISurface* LoadNormalSurface(std::string_view name);
  ISurface* LoadNormalPairSurface(std::string_view name, std::string_view heightName);

  void SetPolyDataMaker(PolyDataMaker maker) { polyDataMaker_ = maker; }
  void SetMotionDataMaker(MotionDataMaker maker) { motionDataMaker_ = maker; }
  // The engine core's model build runs its Update once per frame.
  CResourceCacheManager& PolyDataCache() { return polyDataCache_; }
  void SetTextureCache(CTextureCache* cache) { textureCache_ = cache; }
  CTextureCache* GetTextureCache() const { return textureCache_; }
  ISurfaceFactory* GetSurfaceFactory() const { return factory_; }
  IGraph* GetGraph() const { return graph_; }
  IDecodeCG* GetDecoder() const { return decoder_; }
  CEQXArchive& Archive() { return archive_; }
  const std::string& GameFolder() const { return gameFolder_; }

 private:
  enum class Place { kNowhere, kLoose, kArchive };
  // Where LoadData takes the name from: a loose file wins, in debug mode only.
  Place Locate(std::string_view name);
  // Reads the name from that place; a failed archive read is reported.
  bool ReadFrom(Place place, std::string_view name, IMemory*& archiveData,
                std::vector<uint8_t>& looseData);
  // The image read from that place and decoded; null when it cannot be read
  // (`readable` false) or decoded.
  ISurface* DecodeFrom(Place place, std::string_view name, bool& readable);
  // The model's files read and decoded into a new poly data, outside every lock.
  CPolyDataBase* DecodePolyData(std::string_view modelName);
  // Where both files of a pair are read from: the first file's place when the
  // second is there too, else kNowhere (a loose second file missing is reported).
  Place LocatePair(std::string_view name, std::string_view secondName);

  bool looseFilesEnabled_ = false;
  std::string gameFolder_;
  IGraph* graph_;
  IDecodeCG* decoder_;
  ISurfaceFactory* factory_;
  IDebugMode* debugMode_;
  CEQXArchive archive_;
  CTextureCache* textureCache_ = nullptr;
  // Guards the names being loaded and the purge count, only to look up and file:
  // reading and decoding run unlocked, so loads of different models overlap.
  std::mutex loadLock_;
  std::condition_variable loadEnded_;
  // A second request for a name in here waits for the first instead of decoding again.
  std::set<std::string, std::less<>> loading_;
  // Counts purges: a load that began before one leaves its result out of the cache.
  uint64_t purges_ = 0;
  CResourceCacheManager polyDataCache_;
  PolyDataMaker polyDataMaker_ = nullptr;
  MotionDataMaker motionDataMaker_ = nullptr;
};

}  // namespace harroengine
