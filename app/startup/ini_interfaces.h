// The start-up file's values as the rest of the system reads them. ITrov0Ini2 is
// the newer name of the same ten-slot table; callers that need SaveFolder ask for
// it, but any slot may be used through either.
#pragma once

#include <cstdint>

namespace startup {

// Borrowed pointers: never deleted through the interface. Texts stay valid as long
// as the object that answers them.
class ITrov0Ini {
 public:
  // ORDER: slot order of the table.
  virtual int32_t IniFileVersion() const = 0;
  virtual int32_t ViewWidth() const = 0;
  virtual int32_t ViewHeight() const = 0;
  virtual const char* GameName() const = 0;
  virtual const char* RegName() const = 0;
  virtual const char* CodeName() const = 0;
  virtual const char* MainVM() const = 0;
  virtual const char* DLL() const = 0;
  // Null when the index is negative or not below the list's length.
  virtual const char* LoadDLL(int32_t index) const = 0;
  virtual const char* SaveFolder() const = 0;

 protected:
  ~ITrov0Ini() = default;
};

class ITrov0Ini2 : public ITrov0Ini {
 protected:
  ~ITrov0Ini2() = default;
};

}  // namespace startup
