// The CG manager: the game's pictures by name, from a budgeted least-recently-used
// cache, loose files (debug mode) and the game's CG archive.
#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/interface.h"
#include "common/main_system.h"
#include "common/memory_buffer.h"
#include "common/surface.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/decode_cg.h"

namespace cgmanager {

inline constexpr int32_t kDefaultBudget = 16 * 1024 * 1024;

// Decoded pictures by the name they were asked for (case matters), most recently
// used first. Each entry holds one reference to its surface.
class CCGCache final : public common::CRefCounted<IInterface> {
 public:
  explicit CCGCache(int64_t budget) : budget_(budget) {}

  // The cached surface with a reference for the caller, moved to the front; null
  // when the name is not cached.
  ISurface* FindCG(const std::string& name);
  // Caches the surface (a reference of its own) at the front, then evicts least
  // recently used entries while over the budget, never the one just added. A name
  // already cached is refused with a message.
  void AddCG(const std::string& name, ISurface* surface);

  // For inspection: names most recent first, and the bytes they hold.
  std::vector<std::string> Names() const;
  int64_t Total() const { return total_; }

  static int64_t SizeOf(ISurface* surface);

 private:
  ~CCGCache() override;

  using Entry = std::pair<std::string, ISurface*>;
  std::list<Entry> entries_;
  std::unordered_map<std::string, std::list<Entry>::iterator> byName_;
  int64_t total_ = 0;  // wide: several large pictures must not wrap it
  int64_t budget_;
};

// ORDER: the slot order is the manager's contract.
class ICGManager {
 public:
  // A new surface from the loose files (debug mode), or null.
  virtual ISurface* LoadLoose(const char* name) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  // The picture with a reference for the caller, or null.
  virtual ISurface* GetCG(const char* name) = 0;
  // Any file read whole and decoded, not cached; null without a decoder.
  virtual ICGSurface* DecodeFile(const char* path) = 0;
  virtual bool Exists(const char* name) = 0;
  // A new buffer (the caller's) with the archive entry's bytes, or null.
  virtual IMemory* OpenArchiveEntry(const char* name) = 0;
  // The decoder's format code; -1 for a missing entry, 0 without a decoder.
  virtual int32_t GetArchiveFormat(const char* name) = 0;

 protected:
  ~ICGManager() = default;
};

class CCGManager final : public ICGManager {
 public:
  CCGManager() = default;
  CCGManager(const CCGManager&) = delete;
  CCGManager& operator=(const CCGManager&) = delete;

  ISurface* LoadLoose(const char* name) override;
  int32_t AddRef() override { return ++refCount_; }
  int32_t Release() override;
  ISurface* GetCG(const char* name) override;
  ICGSurface* DecodeFile(const char* path) override;
  bool Exists(const char* name) override;
  IMemory* OpenArchiveEntry(const char* name) override;
  int32_t GetArchiveFormat(const char* name) override;

  // Binds the components and opens the game's CG archive. The decoder and the UZO
  // factory are the global components; the main system, the pixel-operation
  // component and the locked surface factory come from the shell (they live above
  // this folder). False when any of them is missing.
  bool Init(IMainSystem* mainSystem, IInterface* graph, ISurfaceFactory* lockedFactory);

  CCGCache* Cache() const { return cache_; }
  bool IsDebugMode() const { return debugMode_; }

 private:
  ~CCGManager();

  // The archive entry's bytes decoded; null when absent or undecodable.
  ISurface* LoadFromArchive(const char* name);
  IUZOFile* Archive() const;
  ISurface* MergeMask(ISurface* picture, ISurface* mask);
  void FillIndex();

  int32_t budget_ = kDefaultBudget;
  int32_t refCount_ = 1;
  bool debugMode_ = false;
  IUZOFactory* uzoFactory_ = nullptr;
  IDecodeCG* decoder_ = nullptr;
  IInterface* graph_ = nullptr;
  ISurfaceFactory* factory_ = nullptr;
  CCGCache* cache_ = nullptr;
  // The loose-file index, a snapshot taken at Init: lower-cased file names.
  bool indexEnabled_ = false;
  std::set<std::string> cgNames_;
  std::set<std::string> maskNames_;
};

// The archive's engine name for a code file name: "code.tvb" gives "codeCG.uzo".
std::string MakeArchiveName(const char* codeName);

// Component functions: Create replaces (releases) a previous global manager.
bool CreateCGManager();
void DestroyCGManager();
// The global manager without a reference added; null when there is none.
CCGManager* GetCGManager();

}  // namespace cgmanager
