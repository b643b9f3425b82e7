// The saved records of the list box and the combo box over arbitrary bytes (the
// first byte picks the control). A record that loads must save bytes that load again
// and save the same.
#include <cstdint>

#include "gui/controls/combobox_model.h"
#include "gui/controls/listbox_model.h"
#include "tests/fuzz/record_round_trip.h"

namespace gui_list_records_fuzz {

using fuzzsupport::RoundTrip;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0)
    RoundTrip<guiengine::CGUIListBoxModel>(data + 1, size - 1);
  else
    RoundTrip<guiengine::CGUIComboBoxModel>(data + 1, size - 1);
  return 0;
}

}  // namespace gui_list_records_fuzz
