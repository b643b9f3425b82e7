// The saved record of the GUI text box over arbitrary bytes. A record that loads
// must save bytes that load again and save the same.
#include <cstdint>

#include "gui/controls/textbox_model.h"
#include "tests/fuzz/record_round_trip.h"

namespace gui_textbox_record_fuzz {

namespace {

// The text box's record is read and written outside the model.
struct TextBoxRecord : fuzzsupport::OwnRecord {
  template <typename Cursor>
  static bool Load(guiengine::CGUITextBoxModel& model, Cursor& cursor) {
    return guiengine::LoadTextBoxModel(model, cursor);
  }
  static void Save(guiengine::CGUITextBoxModel& model, fileimage::CFileImageMaker& maker) {
    guiengine::SaveTextBoxModel(model, maker);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::RoundTrip<guiengine::CGUITextBoxModel, TextBoxRecord>(data, size);
  return 0;
}

}  // namespace gui_textbox_record_fuzz
