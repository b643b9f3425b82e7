// The process-wide owner of the UZO archives, one CUZOFile per slot number (the
// script reaches the slots through app/uzo_factory_library.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "common/interface.h"
#include "common/main_system.h"
#include "formats/archive/uzo_file.h"

// Keep the slot order: callers use the slots.
class IUZOFactory : public IInterface {
 public:
  // Whether the archive file of `name` exists in the game folder; the extension
  // does not matter (CG, CG.uzo and CG.dat all test CG.uzo).
  virtual bool Exists(const char* name) = 0;
  // Opens the archive file into the slot (made when new); entries merge with what
  // the slot already holds.
  virtual bool Load(int32_t slot, const char* name) = 0;
  // The slot's archive, made empty when the slot is new; no reference is added.
  virtual IUZOFile* Get(int32_t slot) = 0;

 protected:
  ~IUZOFactory() = default;
};

namespace uzofactory {

inline constexpr common::GUID kUZOFactoryGuid =
    common::MakeGuid("{C7E47939-262B-432F-8187-880656470CDC}");

// The slots the engines use.
inline constexpr int32_t kCGSlot = 2;
inline constexpr int32_t kYIPSlot = 3;
inline constexpr int32_t kFLASlot = 4;

class CUZOFactory final : public common::CRefCounted<IUZOFactory> {
 public:
  // The main system answers the debug mode for Load; without one Load fails.
  // `stop` is every slot's (CUZOFile::SetStop).
  explicit CUZOFactory(IMainSystem* mainSystem, std::function<bool()> stop = {})
      : mainSystem_(mainSystem), stop_(std::move(stop)) {}
  ~CUZOFactory() override;

  bool Exists(const char* name) override;
  bool Load(int32_t slot, const char* name) override;
  IUZOFile* Get(int32_t slot) override;

 private:
  CUZOFile* Slot(int32_t slot);  // null only when out of memory

  IMainSystem* mainSystem_;
  std::function<bool()> stop_;
  std::map<int32_t, CUZOFile*> slots_;  // one reference each
};

// Component functions: Create destroys a previous instance whatever its count.
// `stop`: as for CUZOFactory.
bool CreateUZOFactory(IMainSystem* mainSystem, std::function<bool()> stop = {});
void DestroyUZOFactory();
// The global factory for kUZOFactoryGuid, without a reference added; else null.
IUZOFactory* QueryUZOFactory(const common::GUID& guid);

}  // namespace uzofactory
