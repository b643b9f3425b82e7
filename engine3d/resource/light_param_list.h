// The 41 lighting parameters of a view and their small "LITP" file.
#pragma once

#include <cstdint>
#include <vector>

#include "common/threads.h"

namespace fileimage {
class CFileImageMaker;
}

namespace harroengine {

inline constexpr int32_t kLightParamCount = 41;

class CLightParamList {
 public:
  CLightParamList();
  virtual ~CLightParamList() = default;
  CLightParamList(const CLightParamList&) = delete;
  CLightParamList& operator=(const CLightParamList&) = delete;

  int32_t AddRef();
  // The remaining count; the list deletes itself at 0.
  int32_t Release();

  // Indices 0 to 32 take their defaults; 33 to 40 keep their values.
  void ResetToDefaults();
  bool Load(int32_t size, const uint8_t* data);
  bool Save(fileimage::CFileImageMaker& image) const;
  // False when there is no destination or the lengths differ.
  bool CopyTo(CLightParamList* destination) const;

  // Read and written by index by their users, as the renderer and the script do.
  std::vector<float> values;

 private:
  thread::CRefCounter count_;
};

}  // namespace harroengine
