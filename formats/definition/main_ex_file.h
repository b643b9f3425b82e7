// The main definition-file component: the game's definition files, loaded once per
// start and reset, answering values by name. The loader and the full value table
// arrive with the definition files; until then the object is empty and only tests
// put values in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/interface.h"
#include "common/main_system.h"
#include "common/string_wrapper.h"

namespace mainex {

inline constexpr common::GUID kEXFileGuid =
    common::MakeGuid("{7383F8C7-04E0-4AA3-ACB7-2A6F8BF41952}");

// Only the three operations the shell uses are declared here; the full table
// (these sit at slots 7, 21 and 29 of it) comes with the definition files.
class IEXFile : public IInterface {
 public:
  // The value's handle; 0 when there is no value of that name.
  virtual int32_t FindValue(IString* name) = 0;
  // False for handle 0, an unknown handle, or a value of another type.
  virtual bool IsString(int32_t handle) = 0;
  // Fills `out` with the value's text; false (out untouched) when it is no string.
  virtual bool GetString(int32_t handle, IString* out) = 0;

 protected:
  ~IEXFile() = default;
};

class CMainEXFile final : public common::CRefCounted<IEXFile> {
 public:
  CMainEXFile() = default;

  int32_t FindValue(IString* name) override;
  bool IsString(int32_t handle) override;
  bool GetString(int32_t handle, IString* out) override;

#ifdef ZORNA_TEST_HOOKS
  // Test hook: adds the string value, or replaces the one of that name.
  void SetStringForTesting(std::string_view name, std::string_view value);
#endif

 private:
  // Handle n is entry n - 1.
  std::vector<std::pair<std::string, std::string>> strings_;
};

// Releases the previous component and makes a new, empty one.
bool CreateMainEXFile();
void DestroyMainEXFile();
// Borrowed; null while none exists.
CMainEXFile* GetMainEXFile();
// Loads the game's definition files into the component; false when there is no
// component or a file cannot be parsed.
bool LoadMainEXFiles(IMainSystem* mainSystem);

}  // namespace mainex
