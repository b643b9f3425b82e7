// The button's view: one part whose three input states (normal, cursor over,
// pressed) are each drawn anew from the state's CG, or plainly in the button's
// colour, with the text centred; a disabled button shows its disabled CG or a pale
// plain box in all three. The part's events become GUI messages; a click counts only
// while the button is enabled. Main thread only.
#pragma once

#include <cstdint>

#include "gui/base/view_base.h"
#include "gui/controls/button_model.h"

namespace guiengine {

class CGUIButtonView final : public CGUIViewBase {
 public:
  explicit CGUIButtonView(const GUIViewContext& context);

  // The focus moves to the part and the button is drawn again at the next update.
  void SetFocus() override;
  // Nothing at all while the button is disabled.
  void OnClick(int32_t number, int32_t x, int32_t y) override;
  // The part has followed the cursor: its position goes back into the model first.
  void OnDrag(int32_t number, int32_t x, int32_t y) override;

 protected:
  void Rebuild(bool first) override;

 private:
  ~CGUIButtonView() override = default;

  void ApplyToParts(const CGUIButtonModel& model);
  void BuildStates(const CGUIButtonModel& model);
};

}  // namespace guiengine
