// The label's view: one part whose state 1 is a text in the label's font, cut to
// width x height while clipping is on. The part's events become GUI messages. Main
// thread only.
#pragma once

#include <cstdint>

#include "gui/base/view_base.h"
#include "gui/controls/label_model.h"

namespace guiengine {

class CGUILabelView final : public CGUIViewBase {
 public:
  explicit CGUILabelView(const GUIViewContext& context);

  // The focus moves to the part and the label is set up again at the next update.
  void SetFocus() override;
  // The part has followed the cursor: its position goes back into the model first.
  void OnDrag(int32_t number, int32_t x, int32_t y) override;

 protected:
  void Rebuild(bool first) override;

 private:
  ~CGUILabelView() override = default;

  void ApplyToParts(const CGUILabelModel& model);
  void ApplyText(const CGUILabelModel& model);
};

}  // namespace guiengine
