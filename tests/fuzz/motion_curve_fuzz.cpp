// Motion evaluation on outside data: the first line names a curve and is also the CG
// pattern, the rest is definition text; every list kind is evaluated along the
// curve at times across and around the record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/definition/ex_file.h"
#include "parts/parts_motion.h"

namespace motion_curve_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  const std::string name = input.substr(0, line);
  const std::string text = line == std::string::npos ? std::string() : input.substr(line + 1);
  auto* file = new exfile::CEXFile();
  file->LoadTextMemory(text.data(), static_cast<int32_t>(text.size()));
  partsengine::CurveReader curves(file);
  const int32_t begin = size > 0 ? static_cast<int8_t>(data[0]) * 100 : 0;
  partsengine::IntMotionList ints(1);
  ints[0].beginValue = INT32_MIN + static_cast<int32_t>(size);
  ints[0].endValue = INT32_MAX;
  ints[0].beginTime = begin;
  ints[0].endTime = begin + 997;
  ints[0].curveName = name;
  ints[0].cgPattern = name;
  partsengine::FloatMotionList floats(1);
  floats[0].beginValue = -1.0f;
  floats[0].endValue = 3.0e38f;
  floats[0].beginTime = begin;
  floats[0].endTime = begin + 3;
  floats[0].curveName = name;
  for (int32_t t = begin - 5; t <= begin + 1000; t += 7) {
    partsengine::EvaluateIntList(ints, t, curves);
    partsengine::EvaluateFloatList(floats, t, curves);
    const partsengine::CGFrame frame = partsengine::EvaluateCGList(ints, t, curves);
    partsengine::FormatCGFrame(frame.pattern, frame.number);
  }
  file->Release();
  return 0;
}

}  // namespace motion_curve_fuzz
