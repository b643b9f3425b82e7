// zorna-tool sprite text TEXT [--type T --size S --bold F --edge F --color R,G,B
// --edgecolor R,G,B --font FILE] -o OUT.png: one text sprite's surface, rendered
// through the glyph cache as the runtime renders it, written as an RGBA PNG.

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
#include "platform/path_resolver.h"
#include "platform/text.h"
#include "sprite/glyph_cache.h"
#include "tools/tool.h"
#include "tools/writers/png_writer.h"

namespace tools {

namespace {

constexpr char kCommand[] = "sprite";

bool ParseInt(std::string_view text, int32_t* value) {
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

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
    if ((comma == std::string_view::npos) != (i == 2)) return false;
    if (!ParseInt(text.substr(0, comma), &parts[i])) return false;
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  for (int i = 0; i < 3; ++i) colour[i] = static_cast<uint8_t>(parts[i] & 0xFF);
  colour[3] = 255;
  return true;
}

// The factories, IGraph and the cache for one run.
class TextScope {
 public:
  TextScope() {
    if (!surfacefactory::CreateSurfaceFactories() || !graph::CreateGraph()) return;
    if (!graph::GetGraph()->Init()) return;
    cache_.SetInterfaces(surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid),
                         graph::GetGraph());
    ready_ = true;
  }
  ~TextScope() {
    cache_.Clear();
    cache_.Renderer().ResetRenderer();
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
  }
  TextScope(const TextScope&) = delete;
  TextScope& operator=(const TextScope&) = delete;

  bool ready() const { return ready_; }
  fenno::CGlyphCache& cache() { return cache_; }

 private:
  bool ready_ = false;
  fenno::CGlyphCache cache_;
};

bool WriteRgba(ISurface* surface, const std::string& path) {
  const int32_t width = surface->GetWidth();
  const int32_t height = surface->GetHeight();
  std::vector<uint8_t> rows(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(rows.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4,
                surface->GetPixelAddress(0, y), static_cast<size_t>(width) * 4);
  }
  return WritePngFile(path, width, height, rows.data(), true);
}

}  // namespace

int SpriteText(int argc, char** argv) {
  fenno::TextStyle style;
  std::string text, output, font;
  bool haveText = false;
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
    } else if (!haveText && (arg.empty() || arg[0] != '-')) {
      text = arg;
      haveText = true;
    } else {
      return BadArgument(kCommand, arg);
    }
    if (!ok) {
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
    const std::filesystem::path host =
        std::filesystem::weakly_canonical(std::filesystem::absolute(font, ec), ec);
    if (!std::filesystem::is_regular_file(host, ec)) return ReadFailure(kCommand, font);
    platform::Paths().Reset();
    platform::Paths().SetBaseFolder(host.parent_path().string());
    scope.cache().SetFontPath(platform::PathResolver::ToEngineForm(host.filename().string()));
  }
  ISurface* surface = scope.cache().GetGlyph(style, sjis);
  if (surface == nullptr) return Failure(kCommand, "", "the text renders nothing in that style");
  const bool written = WriteRgba(surface, output);
  const int32_t width = surface->GetWidth();
  const int32_t height = surface->GetHeight();
  surface->Release();
  if (!written) return WriteFailure(kCommand, output);
  std::printf("%dx%d\n", width, height);
  return 0;
}

}  // namespace tools
