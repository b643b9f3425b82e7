// The saved records of the button, CG box, check box and label over arbitrary bytes
// (the first byte picks the control). A record that loads must save bytes that load
// again and save the same.
#include <cstdint>

#include "gui/controls/button_model.h"
#include "gui/controls/cgbox_model.h"
#include "gui/controls/checkbox_model.h"
#include "gui/controls/label_model.h"
#include "tests/fuzz/record_round_trip.h"

namespace gui_records_fuzz {

using fuzzsupport::RoundTrip;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 4) {
    case 0:
      RoundTrip<guiengine::CGUIButtonModel>(data + 1, size - 1);
      break;
    case 1:
      RoundTrip<guiengine::CGUICGBoxModel>(data + 1, size - 1);
      break;
    case 2:
      RoundTrip<guiengine::CGUICheckBoxModel>(data + 1, size - 1);
      break;
    default:
      RoundTrip<guiengine::CGUILabelModel>(data + 1, size - 1);
      break;
  }
  return 0;
}

}  // namespace gui_records_fuzz
