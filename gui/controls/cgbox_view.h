// The CG box's view: one part whose state 1 shows the CG (cut to the box, fitted into
// it keeping its proportions and centred, or stretched to it) or, without a CG name,
// a white box; alpha, additive and multiplicative colour go to the part. The part
// looks the same whatever the cursor does. Its events become GUI messages, a click
// always. Main thread only.
#pragma once

#include <cstdint>

#include "gui/base/view_base.h"
#include "gui/controls/cgbox_model.h"

namespace guiengine {

class CGUICGBoxView final : public CGUIViewBase {
 public:
  explicit CGUICGBoxView(const GUIViewContext& context);

  // The focus moves to the part and the box is drawn again at the next update.
  void SetFocus() override;
  // The part has followed the cursor: its position, less the centring offsets of the
  // fitting mode, goes back into the model first.
  void OnDrag(int32_t number, int32_t x, int32_t y) override;

  // The distance between the model's position and the part's (non-zero only while
  // the CG is fitted keeping its proportions).
  int32_t OffsetX() const { return offsetX_; }
  int32_t OffsetY() const { return offsetY_; }

 protected:
  void Rebuild(bool first) override;

 private:
  ~CGUICGBoxView() override = default;

  void ApplyToParts(const CGUICGBoxModel& model);
  void Build(const CGUICGBoxModel& model);

  int32_t offsetX_ = 0;
  int32_t offsetY_ = 0;
};

}  // namespace guiengine
