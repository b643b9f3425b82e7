/*
 * Reads a leading number with sscanf: "2.5px" gives 2.5, "px" gives 0.0.
 */
#include "engine3d/script/library_functions.h"

#include <cstdio>

namespace harroengine::script {

float StringToFloat(std::string text) {
  float value = 0.0f;
  return std::sscanf(text.c_str(), "%f", &value) == 1 ? value : 0.0f;
}

}  // namespace harroengine::script
