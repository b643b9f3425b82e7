// The saved record of the GUI multi-line text box over arbitrary bytes. A record that
// loads must save bytes that load again and save the same.
#include <cstdint>

#include "gui/controls/multitextbox_model.h"
#include "tests/fuzz/record_round_trip.h"

namespace gui_multitextbox_record_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::RoundTrip<guiengine::CGUIMultiTextBoxModel>(data, size);
  return 0;
}

}  // namespace gui_multitextbox_record_fuzz
