/*
 * Keeps one part's listing and the sprite choice between refresh ticks. Describe rebuilds the
 * lines and turns a pending click into that row's text. GetSelectedSpriteNumber then parses the
 * text and updates the lasting choice, so it must follow Describe.
 */
#include "debugger/part_listing.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "debugger/message_texts.h"
#include "parts/parts_list.h"

namespace dpparts {

namespace msg = messages::debugger;

const char* PartListingModel::TabCaption(int32_t tab) {
  static const char* const kCaptions[kTabCount] = {msg::kPiTabNormal, msg::kPiTabOnCursor,
                                                   msg::kPiTabPressed};
  return tab >= 0 && tab < kTabCount ? kCaptions[tab] : "";
}

void PartListingModel::SelectTab(int32_t tab) {
  if (tab >= 0 && tab < kTabCount) tab_ = tab;
}

void PartListingModel::Describe(partsengine::CPartsList* list, int32_t part) {
  listing_.lines.clear();
  // Asking below 1 would put the invalid-number report in the VM's error dialog.
  if (list != nullptr && part >= 1 && list->IsExistParts(part)) {
    // Compared before shownPart_ is updated below, so a new part drops the old choice while a
    // rebuild of the same part keeps it.
    if (part != shownPart_) selectedSprite_ = 0;
    DescribePartState(list, part, ListedState(), listing_);
  }
  // A click counts for the one build that follows it.
  const int32_t row = std::exchange(clickedRow_, -1);
  selectedLine_ = row >= 0 && static_cast<size_t>(row) < listing_.lines.size()
                      ? listing_.lines[static_cast<size_t>(row)]
                      : std::string();
  shownPart_ = part;
}

int32_t PartListingModel::GetSelectedSpriteNumber() {
  // With one listed sprite there is nothing to choose, so clicks and the stored choice are
  // bypassed.
  if (listing_.listedSpriteCount == 1) return listing_.firstListedSprite;
  if (selectedSprite_ == 0) selectedSprite_ = listing_.firstListedSprite;
  const int32_t clicked = SpriteNumberOfLine(selectedLine_);
  if (clicked != 0) selectedSprite_ = clicked;
  return selectedSprite_;
}

int32_t SpriteNumberOfLine(const std::string& line) {
  const size_t label = std::strlen(msg::kPiSpriteNumberLabel);
  if (line.compare(0, label, msg::kPiSpriteNumberLabel) != 0) return 0;
  // Retrying from the next byte steps over separators: ": 0012" after the label reads 0 at the
  // colon, then 12.
  for (size_t at = label; at < line.size(); ++at) {
    size_t i = at;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    int64_t value = 0;
    // Held within the sprite numbers' range: a longer run of digits names no sprite.
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && value <= INT32_MAX; ++i) {
      value = value * 10 + (line[i] - '0');
    }
    if (value > INT32_MAX) continue;
    if (value != 0) return static_cast<int32_t>(value);
  }
  return 0;
}

}  // namespace dpparts
