// What the listing's two units share: one printf line appended, and the construction
// listing (part_info_steps.cpp).
#pragma once

#include <string>
#include <vector>

#include "common/messages.h"
#include "debugger/part_info.h"

namespace partsengine {
class CConstructionSprite;
class CSprite;
}  // namespace partsengine

namespace dpparts {

void AddLine(std::vector<std::string>& lines, const char* format, ...) ZORNA_PRINTF(2, 3);
// The first of them, 0 when none.
int32_t FirstOf(const std::vector<int32_t>& numbers);
void DescribeConstruction(partsengine::CConstructionSprite& construction, PartListing& out);

}  // namespace dpparts
