// zorna-tool sprite text TEXT [--type T --size S --bold F --edge F --color R,G,B
// --edgecolor R,G,B --font FILE --step N] -o OUT.png: the text sprites of a line,
// one a character as a game sets them, each rendered through the glyph cache as the
// runtime renders it, side by side (by their cells, or N pixels apart), written as
// an RGBA PNG.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "platform/files/path_resolver.h"
#include "platform/sjis.h"
#include "platform/text.h"
#include "sprite/glyph_cache.h"
#include "sprite/glyph_renderer.h"
#include "tools/tool.h"
#include "tools/writers/png_writer.h"

namespace tools {

namespace {

// Draws a line of text one character at a time and saves it as a picture. SpriteText reads the
// style, turns the text into Shift-JIS and opens a TextScope, which sets up the graphics objects
// and the glyph cache for the run. Each glyph surface from the cache is blended into a growing
// Line at the current left edge and released, and the edge then moves on by the step or the cell
// width. The Line's pixels are written out once the last character is in place.
constexpr char kCommand[] = "sprite";
// The widest surface the engine takes.
constexpr int64_t kMaxLineWidth = 8192;

bool ParseInt(std::string_view text, int32_t* value) {
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  // An empty text has to be tested by itself, as strtol leaves end at the terminator there too.
  // The range test matters where long has 64 bits. The value is left alone on failure.
  if (s.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Unlike ParseInt, this writes the value even when it fails; SpriteText stops on failure, so the
// changed style is not used.
bool ParseFloat(std::string_view text, float* value) {
  const std::string s(text);
  char* end = nullptr;
  *value = std::strtof(s.c_str(), &end);
  return !s.empty() && *end == '\0';
}

// R,G,B as the script's colour setters store them: each keeps its low 8 bits.
bool ParseColour(std::string_view text, uint8_t colour[4]) {
  int32_t parts[3];
  for (int i = 0; i < 3; ++i) {
    const size_t comma = text.find(',');
    // The first two parts must be followed by a comma and the third must not: "1,2" fails at the
    // second part, "1,2,3,4" at the third.
    if ((comma == std::string_view::npos) != (i == 2)) return false;
    if (!ParseInt(text.substr(0, comma), &parts[i])) return false;
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  // Written only once all three parts have parsed. 300 is stored as 44 and -1 as 255.
  for (int i = 0; i < 3; ++i) colour[i] = static_cast<uint8_t>(parts[i] & 0xFF);
  colour[3] = 255;
  return true;
}

// The factories, IGraph and the cache for one run.
class TextScope {
 public:
  // An early return still completes the construction, so the destructor runs in any case and
  // ready() tells whether the set-up got to its end.
  TextScope() {
    if (!surfacefactory::CreateSurfaceFactories() || !graph::CreateGraph()) return;
    if (!graph::GetGraph()->Init()) return;
    cache_.SetInterfaces(surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid),
                         graph::GetGraph());
    ready_ = true;
  }
  // Undone in reverse. The cache was given the factory and the graph, and as a member it is
  // destroyed only after this body, so it must be emptied before they go.
  ~TextScope() {
    cache_.Clear();
    cache_.Renderer().ResetRenderer();
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
  }
  // The graph and the factories are reached through global functions, so a copy would destroy them
  // a second time.
  TextScope(const TextScope&) = delete;
  TextScope& operator=(const TextScope&) = delete;

  bool ready() const { return ready_; }
  fenno::CGlyphCache& cache() { return cache_; }

 private:
  bool ready_ = false;
  fenno::CGlyphCache cache_;
};

// A line of glyph surfaces laid over each other in order, straight alpha: where a
// later glyph is opaque it is what a frame shows over any background.
struct Line {
  int32_t width = 0;
  int32_t height = 0;
  // Four bytes a pixel with alpha last, rows packed without padding: always width * height * 4
  // bytes.
  std::vector<uint8_t> bgra;

  // Never shrinks either side: a 10 by 20 line asked for 25 by 18 becomes 25 by 20. New pixels are
  // zero, thus transparent, which Over takes as empty.
  void Grow(int32_t w, int32_t h) {
    if (w <= width && h <= height) return;
    const int32_t newWidth = std::max(w, width);
    const int32_t newHeight = std::max(h, height);
    std::vector<uint8_t> grown(static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight) * 4);
    // Copied row by row, since a new width moves the start of every row but the first.
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(grown.data() + static_cast<size_t>(y) * static_cast<size_t>(newWidth) * 4,
                  bgra.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4,
                  static_cast<size_t>(width) * 4);
    }
    bgra.swap(grown);
    width = newWidth;
    height = newHeight;
  }

  // Expects a glyph of four bytes a pixel with alpha last, and a left edge that is not negative.
  void Over(ISurface* glyph, int32_t left) {
    const int32_t w = glyph->GetWidth();
    const int32_t h = glyph->GetHeight();
    // Must come before the row addresses are worked out, as it can change both the storage and the
    // width used as row length.
    Grow(left + w, h);
    for (int32_t y = 0; y < h; ++y) {
      // Asked for on each row, so nothing is assumed about the glyph's row padding.
      const uint8_t* from = glyph->GetPixelAddress(0, y);
      uint8_t* to =
          bgra.data() +
          (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(left)) * 4;
      for (int32_t x = 0; x < w; ++x, from += 4, to += 4) {
        const uint32_t a = from[3];
        // With an opaque glyph pixel, or nothing below, there is nothing to mix.
        if (a == 255 || to[3] == 0) {
          std::memcpy(to, from, 4);
          continue;
        }
        // Leaves what is below as it is, and keeps out at 1 or more for the division.
        if (a == 0) continue;
        // The share of the lower pixel that still shows. With a = 128 over an opaque pixel, below
        // is 127 and out 255; a colour of 200 over 100 then gives (25600 + 12700 + 127) / 255 =
        // 150.
        const uint32_t below = to[3] * (255 - a) / 255;
        const uint32_t out = a + below;
        for (int c = 0; c < 3; ++c)
          to[c] = static_cast<uint8_t>((from[c] * a + to[c] * below + out / 2) / out);
        to[3] = static_cast<uint8_t>(out);
      }
    }
  }
};

}  // namespace

int SpriteText(int argc, char** argv) {
  fenno::TextStyle style;
  std::string text, output, font;
  bool haveText = false;
  int32_t step = -1;  // by the cells
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    bool ok = true;
    if (arg == "-o" && hasValue) {
      output = argv[++i];
    } else if (arg == "--font" && hasValue) {
      font = argv[++i];
    } else if (arg == "--type" && hasValue) {
      ok = ParseInt(argv[++i], &style.type);
    } else if (arg == "--size" && hasValue) {
      ok = ParseInt(argv[++i], &style.size);
    } else if (arg == "--bold" && hasValue) {
      ok = ParseFloat(argv[++i], &style.boldWeight);
    } else if (arg == "--edge" && hasValue) {
      ok = ParseFloat(argv[++i], &style.edgeWeight);
    } else if (arg == "--color" && hasValue) {
      ok = ParseColour(argv[++i], style.color);
    } else if (arg == "--edgecolor" && hasValue) {
      ok = ParseColour(argv[++i], style.edgeColor);
    } else if (arg == "--step" && hasValue) {
      // A step of 0 lays all glyphs on one spot. Negative values are refused, as -1 stands for
      // spacing by the cells.
      ok = ParseInt(argv[++i], &step) && step >= 0 && step <= 4096;
    } else if (!haveText && (arg.empty() || arg[0] != '-')) {
      // The first word without a dash is the text. An empty one is accepted here, but it draws
      // nothing and fails after the loop.
      text = arg;
      haveText = true;
    } else {
      return BadArgument(kCommand, arg);
    }
    if (!ok) {
      // The index already stands on the value, so the option is the one before it.
      return UsageError(kCommand,
                        "bad value '" + std::string(argv[i]) + "' for " + std::string(argv[i - 1]));
    }
  }
  if (!haveText || output.empty()) {
    return UsageError(kCommand, "sprite text needs TEXT and -o OUT.png");
  }
  std::string sjis;
  if (!platform::Utf8ToSjis(text, sjis)) {
    return Failure(kCommand, "", "the text holds a character Shift-JIS lacks");
  }

  TextScope scope;
  if (!scope.ready()) return Failure(kCommand, "", "the surfaces cannot be made");
  if (!font.empty()) {
    // The font's folder stands for the game folder, as the engine's name is relative.
    std::error_code ec;
    // Made absolute first, so that even a bare file name has a parent folder to use as the base.
    const std::filesystem::path host =
        std::filesystem::weakly_canonical(std::filesystem::absolute(font, ec), ec);
    if (!std::filesystem::is_regular_file(host, ec)) return ReadFailure(kCommand, font);
    platform::Paths().Reset();
    platform::Paths().SetBaseFolder(host.parent_path().string());
    scope.cache().SetFontPath(platform::PathResolver::ToEngineForm(host.filename().string()));
  }
  Line line;
  int64_t left = 0;
  for (size_t at = 0; at < sjis.size();) {
    // A character is one or two bytes in Shift-JIS, so the loop moves on by its length and not by
    // one.
    const std::string_view character =
        std::string_view(sjis).substr(at, platform::sjis::CharLength(sjis, at));
    at += character.size();
    ISurface* glyph = scope.cache().GetGlyph(style, character);
    if (glyph == nullptr) return Failure(kCommand, "", "the text renders nothing in that style");
    // Tested before drawing, so the Line never grows past the limit. left has 64 bits, so the sum
    // cannot overflow, and past this test it fits the int32_t cast below.
    if (left + glyph->GetWidth() > kMaxLineWidth) {
      glyph->Release();
      return Failure(kCommand, "", "the line is wider than " + std::to_string(kMaxLineWidth));
    }
    line.Over(glyph, static_cast<int32_t>(left));
    glyph->Release();
    // The advance does not depend on the width of the glyph's surface, so neighbours can overlap;
    // that is why Over blends instead of copying.
    left += step >= 0 ? step : fenno::CellWidth(character, style.size);
  }
  // Reached with no size when the text was empty or the glyphs had no area.
  if (line.width <= 0 || line.height <= 0)
    return Failure(kCommand, "", "the text renders nothing in that style");
  if (!WritePngFile(output, line.width, line.height, line.bgra.data(), true))
    return WriteFailure(kCommand, output);
  std::printf("%dx%d\n", line.width, line.height);
  return 0;
}

}  // namespace tools
