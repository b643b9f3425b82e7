#include "engine3d/script/library_functions.h"

#include <locale.h>

#include <cstdio>

namespace harroengine::script {

float StringToFloat(std::string text) {
  // The script writes "2.5" whatever locale a library of the process has chosen.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  // Without it (no memory), uselocale only answers the thread's locale.
  const locale_t previous = uselocale(cLocale);
  float value = 0.0f;
  const bool read = std::sscanf(text.c_str(), "%f", &value) == 1;
  uselocale(previous);
  return read ? value : 0.0f;
}

}  // namespace harroengine::script
