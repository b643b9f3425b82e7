// The saved record of the scroll bars over arbitrary bytes (the first byte picks the
// vertical or the horizontal bar). A record that loads keeps its ratio within 0 to 1
// and saves bytes that load again and save the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "gui/controls/scrollbar_model.h"
#include "tests/fuzz/record_round_trip.h"

namespace gui_scrollbar_records_fuzz {

namespace {

// A loaded bar's ratio, and its position in units, before it saves.
struct CheckedRecord : fuzzsupport::OwnRecord {
  template <typename Model>
  static void Save(Model& model, fileimage::CFileImageMaker& maker) {
    if (std::isnan(model.position) || model.position < 0.0f || model.position > 1.0f) std::abort();
    model.GetScrollPosUnits();
    model.Save(maker);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0)
    fuzzsupport::RoundTrip<guiengine::CGUIVScrollbarModel, CheckedRecord>(data + 1, size - 1);
  else
    fuzzsupport::RoundTrip<guiengine::CGUIHScrollbarModel, CheckedRecord>(data + 1, size - 1);
  return 0;
}

}  // namespace gui_scrollbar_records_fuzz
