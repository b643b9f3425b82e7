// The part listing pane's model: the listing of the shown part in the state its tab
// picks (" 通常 ", " ｵﾝｶｰｿﾙ ", " ｷｰﾀﾞｳﾝ " list states 1, 2 and 3), rebuilt on every
// refresh tick, and the sprite the zoomed view shows. A click on a "スプライト番号"
// line of a listing of several sprites picks that sprite on the next tick; the choice
// stays until another sprite line is clicked or another part is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/part_info.h"

namespace dpparts {

class PartListingModel {
 public:
  static constexpr int32_t kTabCount = 3;
  // The tab strip's captions, Shift-JIS, in tab order.
  static const char* TabCaption(int32_t tab);

  // Tabs outside 0..2 are ignored.
  void SelectTab(int32_t tab);
  int32_t SelectedTab() const { return tab_; }
  int32_t ListedState() const { return tab_ + 1; }

  // The left button came down on a row (an index into Lines()); the next Describe
  // takes that row's text of its own listing. Negative: no row.
  void ClickLine(int32_t row) { clickedRow_ = row; }

  // One refresh tick: rebuilds for `part` (0: none) and the selected tab's state. A part
  // that is gone leaves the listing empty and the sprite values as they were.
  void Describe(partsengine::CPartsList* list, int32_t part);

  // The sprite the zoomed view shows; ask after Describe, once a tick.
  int32_t GetSelectedSpriteNumber();

  const std::vector<std::string>& Lines() const { return listing_.lines; }
  int32_t ShownPart() const { return shownPart_; }
  int32_t ListedSpriteCount() const { return listing_.listedSpriteCount; }
  int32_t FirstListedSprite() const { return listing_.firstListedSprite; }
  // The clicked line of the last Describe, "" when none.
  const std::string& SelectedLineText() const { return selectedLine_; }

 private:
  PartListing listing_;
  int32_t tab_ = 0;
  int32_t shownPart_ = 0;
  int32_t clickedRow_ = -1;
  int32_t selectedSprite_ = 0;
  std::string selectedLine_;
};

// The sprite number a clicked line names: for a line beginning "スプライト番号", the
// first nonzero unsigned decimal read at some byte after the label; 0 otherwise.
int32_t SpriteNumberOfLine(const std::string& line);

}  // namespace dpparts
