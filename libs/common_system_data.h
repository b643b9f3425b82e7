// The "CommonSystemData" library: named, typed values that a game shares across
// its save slots, kept in one "CSD" file whose path the script chooses.
//
// The file: "CSD" and NUL, version 0, the unpacked and the packed size of the
// property list, then the list deflated at level 9. The list: a count, then per
// property its NUL-terminated name, its type (1 int, 2 float, 3 string, 4 bool) and
// its value (int, float, NUL-terminated string, or int 0/1), names ascending.
//
// The script's path must lead inside the allowed roots (game and save folder); a
// path outside them is refused with a log line, and the load then answers false.
// A file that existed but did not load whole is copied to "<name>.bak" before the
// first save replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace commonsystemdata {

class CProperty {
 public:
  CProperty() = default;
  virtual ~CProperty() = default;
  // Declared, as the destructor would otherwise make a move a copy of the value.
  CProperty(const CProperty&) = default;
  CProperty(CProperty&&) = default;
  CProperty& operator=(const CProperty&) = default;
  CProperty& operator=(CProperty&&) = default;

  int32_t type = 0;  // 1 int, 2 float, 3 string, 4 bool; fixed by the first set
  int32_t intValue = 0;
  float floatValue = 0.0f;
  std::string stringValue;
  uint8_t boolValue = 0;
};

class CCommonSystemData {
 public:
  virtual ~CCommonSystemData() = default;

  std::string fileName;  // empty: no file; loading and saving do nothing
  bool nameRefused = false;
  // The file under the name did not load whole: kept aside before the next save.
  bool backupBeforeSave = false;
  // A load of the file under the name came to its end (or found no file).
  bool fileLoaded = false;
  // A load was given up for the game's end before any came to its end: the data never
  // held the file, so the end's save leaves the file as it is.
  bool keepFileAsIs = false;
  // Names compare as unsigned bytes, a prefix first.
  std::map<std::string, CProperty> properties;
};

// Destroys the previous instance, if any, and makes an empty one.
bool CreateCommonSystemData();
void DestroyCommonSystemData();
// Null before CreateCommonSystemData.
CCommonSystemData* GetCommonSystemData();

// Both answer true with no instance or no file name. Save shows the save message
// when the file cannot be written; Load shows the read message for an unreadable
// or empty file and answers false without one for a damaged file. Load asks `stop`
// between pieces of its work (the script's call: trov3vm::StopScriptCallIfEnding);
// answering true gives it up: false, the properties and the backup flag as they were.
bool SaveCommonSystemData();
bool LoadCommonSystemData(const std::function<bool()>& stop = {});

// The library's functions by dispatcher number (libs/common_system_data.inc).
enum class CommonSystemDataFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/common_system_data.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kCommonSystemDataFunctionCount = 10;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> CommonSystemDataFunctionNames();
bool DispatchCommonSystemData(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace commonsystemdata
