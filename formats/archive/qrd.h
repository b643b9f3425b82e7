// QRD volume sets: the older archive kind of the sound engine. Entries are found
// by link number through the link map in volume A of their kind.
#pragma once

#include <cstdint>
#include <functional>

#include "common/interface.h"
#include "common/memory_buffer.h"
#include "common/string_wrapper.h"

// One kind of a volume set. A link is valid when 0 < link < GetLinkCount().
class ILinkFile : public IInterface {
 public:
  // The entry's data in a new buffer (count 1, the caller's), or null.
  virtual IMemory* Load(int32_t link) = 0;
  virtual bool Exists(int32_t link) = 0;
  // Exists, and the volume's sector table reads and gives the slot an offset.
  virtual bool ExistsWithVolume(int32_t link) = 0;
  // Link 0 included; 0 when the kind has no link map.
  virtual int32_t GetLinkCount() = 0;
  // The 8 stamp bytes or the entry name, in buffers shared by every kind and
  // overwritten by the next such call; null on failure.
  virtual const uint8_t* GetEntryStamp(int32_t link) = 0;
  virtual const char* GetEntryName(int32_t link) = 0;
  // Engine name of volume 0 to 25 of this kind, relative to the game folder.
  virtual const char* GetVolumePath(int32_t volume) = 0;
  // Where a stream reader finds the data: volume path, data offset and size.
  virtual bool GetEntryLocation(int32_t link, IString* path, int32_t* offset, int32_t* size) = 0;

 protected:
  ~ILinkFile() = default;
};

class IQRDFile : public ILinkFile {
 protected:
  ~IQRDFile() = default;
};

class IQRDFile2 : public IQRDFile {
 protected:
  ~IQRDFile2() = default;
};

class IQRDFileManager : public IInterface {
 public:
  // Kind 0 to 4 (letters G, W, D, R, B); scans the game folder on first use. The
  // loader owns the result: no reference is added. Null outside 0 to 4 and while
  // the scan fails.
  virtual IQRDFile2* GetFile(int32_t kind) = 0;
  // Always false.
  virtual bool Reserved(int32_t value) = 0;

 protected:
  ~IQRDFileManager() = default;
};

class IQRDFileManager2 : public IQRDFileManager {
 public:
  // The same as GetFile.
  virtual IQRDFile2* GetFile3(int32_t kind) = 0;

 protected:
  ~IQRDFileManager2() = default;
};

class IQRDFileManager3 : public IQRDFileManager2 {
 protected:
  ~IQRDFileManager3() = default;
};

namespace qrdloader {

inline constexpr common::GUID kQRDLoaderGuid1 =
    common::MakeGuid("{FEFB86C3-EBEC-4C55-BC61-5223CB508664}");
inline constexpr common::GUID kQRDLoaderGuid2 =
    common::MakeGuid("{4B7121CC-A170-4895-8528-3B0A0E888498}");
inline constexpr common::GUID kQRDLoaderGuid3 =
    common::MakeGuid("{18AF0AAD-ED43-49FE-A17A-6575A1D82EBD}");

inline constexpr int32_t kKindCount = 5;
inline constexpr int32_t kVolumeCount = 26;
// ORDER: kinds 0 to 4.
inline constexpr char kKindLetters[kKindCount + 1] = "GWDRB";

// Component functions: a fresh, unscanned global loader (a previous one is
// released); the tear-down releases it. `stop` is asked between the pieces of each
// long read (an entry, a link map, a sector table): answering true gives it up as a
// failed read, the set as it was. The game's asks the script's call
// (trov3vm::StopScriptCallIfEnding), on whose thread the set is read.
bool CreateQRDLoader(std::function<bool()> stop = {});
void DestroyQRDLoader();
// The global loader with a reference added for any of the three GUIDs; else null.
IQRDFileManager3* QueryQRDLoader(const common::GUID& guid);

}  // namespace qrdloader
