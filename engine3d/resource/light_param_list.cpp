#include "engine3d/resource/light_param_list.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "common/file_image.h"

namespace harroengine {
namespace {

constexpr char kLitpMagic[] = "LITP";
constexpr uint32_t kLitpVersion = 0;

// Indices 0 to 32; the rest have no default and survive a reset.
constexpr float kDefaults[] = {
    1.0f,  1.0f,  0.22f, 0.3f,  0.1f, 0.2f, 0.01f, 0.3f, -1.0f, -1.0f, 1.0f,
    1.2f,  1.2f,  1.2f,  0.5f,  0.5f, 0.5f, 0.3f,  0.3f, 0.3f,  0.25f, 1.25f,
    0.05f, 140.f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f,  1.0f, 0.5f,  0.5f,  0.5f,
};
static_assert(std::size(kDefaults) == 33);

}  // namespace

CLightParamList::CLightParamList() {
  ResetToDefaults();
}

int32_t CLightParamList::AddRef() {
  return count_.Increment();
}

int32_t CLightParamList::Release() {
  const int32_t left = count_.Decrement();
  if (left <= 0) delete this;
  return left;
}

void CLightParamList::ResetToDefaults() {
  values.resize(kLightParamCount, 0.0f);
  std::copy(std::begin(kDefaults), std::end(kDefaults), values.begin());
}

bool CLightParamList::Load(int32_t size, const uint8_t* data) {
  if (data == nullptr || size <= 0) return false;
  ResetToDefaults();
  auto cursor = common::FileImageCursor::Over(data, static_cast<size_t>(size));
  std::string magic;
  if (!cursor.ReadFixedString(4, magic) || magic != kLitpMagic)
    return common::Refuse("LITP: not a light parameter file");
  uint32_t version = 0;
  if (!cursor.ReadUInt32(version)) return common::Refuse("LITP: the file ends in its header");
  if (version != kLitpVersion) return common::Refuse("LITP: unknown version");
  // A short file keeps what it holds; the rest stay at their defaults. So does a file
  // holding a value that is not a finite number, from that value on: every lit pixel
  // would be undefined by it.
  for (float& value : values) {
    float read = 0.0f;
    if (!cursor.ReadFloat(read)) return common::Refuse("LITP: the file holds fewer than 41 values");
    if (!std::isfinite(read)) return common::Refuse("LITP: a value is not a finite number");
    value = read;
  }
  return true;
}

bool CLightParamList::Save(fileimage::CFileImageMaker& image) const {
  image.WriteString(kLitpMagic);
  image.WriteInt32(kLitpVersion);
  for (const float value : values) image.WriteFloat(value);
  return !image.failed;
}

bool CLightParamList::CopyTo(CLightParamList* destination) const {
  if (destination == nullptr || destination->values.size() != values.size()) return false;
  destination->values = values;
  return true;
}

}  // namespace harroengine
