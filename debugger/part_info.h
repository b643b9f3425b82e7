// The parts inspector's text listing of one part state: what its content holds, by
// content kind (construction steps included), read from the live parts engine at
// the moment of the build. Nothing is kept between builds, nothing in the engine is
// changed, and no part is made: a part is looked at only after the list says it
// exists. Texts are Shift-JIS, one string per line; every line is shown in the
// normal text colour (none is greyed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace partsengine {
class CPartsList;
class CSprite;
struct TextFont;
}  // namespace partsengine

namespace dpparts {

struct PartListing {
  std::vector<std::string> lines;  // "" is an empty separator line
  // The sprites whose "スプライト番号" lines the listing holds, and the first of them
  // (0 when none): the zoomed view's choice starts from these.
  int32_t listedSpriteCount = 0;
  int32_t firstListedSprite = 0;
};

// The content of state 0..3 of an existing part numbered 1 or more; null otherwise.
// A null list answers null.
partsengine::CSprite* FindPartsStateContent(partsengine::CPartsList* list, int32_t part,
                                            int32_t state);
// The sprites that draw a content, in its order; the engine's -1 for none is left out.
std::vector<int32_t> DrawingSprites(partsengine::CSprite& content);
// The state's content kind 1..11; 0 without one.
int32_t GetPartsStateKind(partsengine::CPartsList* list, int32_t part, int32_t state);

// Empties `out` and lists the state's content by its kind; a missing part or content,
// or a kind outside 1..11, leaves it empty.
void DescribePartState(partsengine::CPartsList* list, int32_t part, int32_t state,
                       PartListing& out);

// The twelve lines of a font: face name, size, colour (labels red, blue, green), weights,
// edge colour, then the spacings the caller gives.
void DescribeFont(const partsengine::TextFont& font, int32_t charSpace, int32_t lineSpace,
                  std::vector<std::string>& lines);
// 0 gothic, 1 mincho, 256 and above the game's bitmap font, anything else unknown.
const char* GetFontTypeName(int32_t type);
// The CG content's transform type 0..5 by name; any other value "未定義".
const char* GetTransformTypeName(int32_t type);

// A magnification or rotation as its true value: the integer part right-aligned in
// `width` places with the value's one sign, a point and four decimals (rounded), e.g.
// 1.5 in 2 places " 1.5000", -0.25 in 4 places "  -0.2500". Not a number prints "???".
std::string FormatFixed4(float value, int32_t width);

}  // namespace dpparts
