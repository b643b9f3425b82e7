// zorna-tool sprite render SCENE -o OUT.png [--scalar]: a scene of sprites drawn
// by the software view drawing, as the runtime draws a frame; the target's colour
// is written as an RGB PNG. A sprite line's corners= (24 numbers: x, y, z, w, u, v
// of corners 0 to 3) draws it through its four corners (transform mode 1). The
// text action is sprite_text_tool.cpp.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "common/file_image.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/sjis.h"
#include "platform/text.h"
#include "sprite/glyph_cache.h"
#include "sprite/software_renderer.h"
#include "sprite/sprite_record.h"
#include "sprite/view_drawing.h"
#include "tools/render_scope.h"
#include "tools/tool.h"
#include "tools/writers/png_writer.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// Turns a text scene into one PNG, reading it a line at a time and stopping at the first broken
// line. The command loop hands each line to Scene, which splits it into words and acts on it at
// once, so order matters: a target comes first, and style and font lines affect only the text
// sprites after them. Sprite lines fill records in the scene's view state with a decoded image, a
// plain fill or glyphs. Nothing is drawn until the last line has been accepted; then the view is
// drawn onto the target and its pixels are packed into RGB rows.
constexpr const char* kCommand = "sprite";

using SurfaceRef = Held<ISurface>;

// Exactly `count` comma-separated int32 values, or floats ("inf" and "nan" too, as a
// script may pass them).
template <typename T>
bool ParseList(std::string_view text, T* values, size_t count) {
  // The count is enforced by the commas: an item must be followed by one exactly when it is not
  // the last. For a count of 3, "1,2" fails at its second item (no comma left) and "1,2,3,4" at
  // its third (a comma too many). Items parsed before a failure stay written in `values`, so
  // callers use the array only on true.
  for (size_t i = 0; i < count; ++i) {
    const size_t comma = text.find(',');
    const bool last = i + 1 == count;
    if (last != (comma == std::string_view::npos)) return false;
    const std::string_view item = text.substr(0, comma);
    if constexpr (std::is_same_v<T, float>) {
      if (!ParseFloat(item, values[i])) return false;
    } else {
      if (!ParseInt(item, values[i])) return false;
    }
    text = last ? std::string_view() : text.substr(comma + 1);
  }
  return true;
}

bool ParseInts(std::string_view text, int32_t* values, size_t count) {
  return ParseList(text, values, count);
}

// A word, or key=value where a value in double quotes may hold blanks.
bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& reason) {
  size_t at = 0;
  while (true) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    // A '#' is seen here only where a word would start, so one inside a word or inside quotes is
    // kept as text.
    if (at == line.size() || line[at] == '#') return true;  // the rest is a comment
    std::string word;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
      // Quotes may open in the middle of a word and are dropped, while the text between them joins
      // the word: text="a b" becomes the single word text=a b. There is no escape for a quote
      // inside a quoted value.
      if (line[at] != '"') {
        word += line[at++];
        continue;
      }
      const size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) {
        reason = "a quoted value has no closing quote";
        return false;
      }
      word.append(line.substr(at + 1, close - at - 1));
      at = close + 1;
    }
    words.push_back(std::move(word));
  }
}

// The state that lasts from line to line: the view with its sprite records, the current text style
// and font, and the target. It borrows the factory, the decoder and the graph instead of owning
// them, so the render scope must outlive it. Relative file names in the scene are taken from
// `folder_`, the scene file's own folder, not from the working directory.
class Scene {
 public:
  Scene(RenderScope& scope, fs::path folder)
      : scope_(scope), folder_(std::move(folder)), view_(scope.factory(), graph::GetGraph()) {
    renderer_.graph = graph::GetGraph();
    glyphs_.SetInterfaces(scope.factory(), graph::GetGraph());
  }
  // The glyph cache was given the scope's factory and the graph, so it is emptied and its renderer
  // reset here, while the caller's scope is still alive.
  ~Scene() {
    glyphs_.Clear();
    glyphs_.Renderer().ResetRenderer();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // One line of the scene; false with the reason when it is broken.
  bool Apply(std::string_view line, std::string& reason);
  bool Render(bool scalar, const std::string& output, std::string& reason);

 private:
  bool Target(const std::vector<std::string>& words, std::string& reason);
  bool Sprite(const std::vector<std::string>& words, std::string& reason);
  bool Style(const std::vector<std::string>& words, std::string& reason);
  bool Font(const std::vector<std::string>& words, std::string& reason);
  bool SpriteOption(fenno::CSpriteRecord& record, std::string_view key, std::string_view value);
  SurfaceRef Image(std::string_view file, std::string& reason);
  SurfaceRef Fill(std::string_view value, std::string& reason);
  bool TextSprites(fenno::CSpriteRecord& first, std::string_view sjis, std::string& reason);

  RenderScope& scope_;
  fs::path folder_;
  fenno::CSpriteViewState view_;
  fenno::CSoftwareRenderer renderer_;
  fenno::CGlyphCache glyphs_;
  fenno::TextStyle style_;
  // Null until a target line succeeds; Apply and Render both use that to tell whether the scene
  // has begun.
  SurfaceRef target_;
};

bool Scene::Apply(std::string_view line, std::string& reason) {
  std::vector<std::string> words;
  if (!SplitWords(line, words, reason)) return false;
  // Blank and comment lines pass before the target check, so a scene may open with them.
  if (words.empty()) return true;
  const std::string& command = words[0];
  if (command == "target") return Target(words, reason);
  if (target_ == nullptr) {
    reason = "the scene must start with 'target W H'";
    return false;
  }
  if (command == "view") {
    if (words.size() != 3 || !ParseInt(words[1], view_.viewX) || !ParseInt(words[2], view_.viewY)) {
      reason = "expected 'view X Y'";
      return false;
    }
    return true;
  }
  if (command == "sprite") return Sprite(words, reason);
  if (command == "style") return Style(words, reason);
  if (command == "font") return Font(words, reason);
  reason = "unknown command '" + command + "'";
  return false;
}

bool Scene::Target(const std::vector<std::string>& words, std::string& reason) {
  int32_t w = 0;
  int32_t h = 0;
  if (target_ != nullptr) {
    reason = "a second target";
    return false;
  }
  // The size is checked before the surface is asked for, and both sides must lie within the
  // factory's limit.
  if (words.size() != 3 || !ParseInt(words[1], w) || !ParseInt(words[2], h) || w < 1 || h < 1 ||
      w > surfacefactory::kMaxSurfaceSide || h > surfacefactory::kMaxSurfaceSide) {
    reason = "expected 'target W H' with sides from 1 to 16384";
    return false;
  }
  // 32 bits a pixel: Render steps through the rows 4 bytes at a time and depends on it.
  target_.reset(scope_.factory()->CreatePixelOnly(w, h, 32));
  if (target_ == nullptr) {
    reason = "the target cannot be made";
    return false;
  }
  return true;
}

// Applies the settings to the record from left to right as they are read, but attaches the picture
// only after the whole line has been accepted. An error part way leaves the record half set, which
// does no harm because the caller ends the run on any false.
bool Scene::Sprite(const std::vector<std::string>& words, std::string& reason) {
  int32_t number = 0;
  if (words.size() < 2 || !ParseInt(words[1], number)) {
    reason = "expected 'sprite N' and its settings";
    return false;
  }
  fenno::CSpriteRecord* record = fenno::GetOrCreateSprite(number, view_);
  if (record == nullptr) {
    reason = "out of memory";
    return false;
  }
  SurfaceRef surface;
  std::string text;  // Shift-JIS
  int sources = 0;
  for (size_t i = 2; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Only the first '=' splits the word, so a value may itself contain one: text=a=b gives the
    // text "a=b".
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
      reason = "'" + word + "' is not KEY=VALUE";
      return false;
    }
    const std::string_view key = std::string_view(word).substr(0, equals);
    const std::string_view value = std::string_view(word).substr(equals + 1);
    if (key == "image" || key == "fill" || key == "text") {
      // Counts each source given, so image= twice is refused just like image= together with fill=.
      if (++sources > 1) {
        reason = "a sprite takes one of image=, fill= and text=";
        return false;
      }
      if (key == "text") {
        if (value.empty()) {
          reason = "an empty text";
          return false;
        }
        if (!platform::Utf8ToSjis(value, text)) {
          reason = "the text holds a character Shift-JIS lacks";
          return false;
        }
        // The text is only kept here. Its sprites are made after the loop, so settings written
        // after text= on the line reach the copies too.
        continue;
      }
      surface = key == "image" ? Image(value, reason) : Fill(value, reason);
      if (surface == nullptr) return false;
    } else if (!SpriteOption(*record, key, value)) {
      reason = "bad setting '" + word + "'";
      return false;
    }
  }
  if (sources == 0) {
    reason = "a sprite needs image=, fill= or text=";
    return false;
  }
  // An empty text= was refused above, so a text that is not empty means text= was the source and
  // `surface` is null.
  if (!text.empty()) return TextSprites(*record, text, reason);
  fenno::SetSpriteSurface(*record, surface.get());
  return true;
}

// A text sprite holds one character: the text becomes sprites N, N+1, ..., side by
// side by their cells, each with the settings of the first.
bool Scene::TextSprites(fenno::CSpriteRecord& first, std::string_view sjis, std::string& reason) {
  // All the glyphs are made before any further sprite is created, so a character that renders
  // nothing stops the line before the text spreads over the following sprite numbers.
  std::vector<SurfaceRef> glyphs;
  std::vector<int32_t> advances;
  for (size_t at = 0; at < sjis.size();) {
    // A Shift-JIS character takes one or two bytes, so the step comes from the character's own
    // length and not from a fixed count.
    const std::string_view character = sjis.substr(at, platform::sjis::CharLength(sjis, at));
    at += character.size();
    glyphs.emplace_back(glyphs_.GetGlyph(style_, character));
    if (glyphs.back() == nullptr) {
      reason = "the text renders nothing in the current style";
      return false;
    }
    advances.push_back(fenno::CellWidth(character, style_.size));
  }
  // Computed in 64 bits, since the sum itself could overflow: two characters starting at sprite
  // 2147483647 would need 2147483648 and are refused.
  if (int64_t{first.number} + static_cast<int64_t>(glyphs.size()) - 1 > INT32_MAX) {
    reason = "the text's sprite numbers pass 2147483647";
    return false;
  }
  // The pen position is kept in 64 bits and clamped only when stored, so a long text near the edge
  // of the int32 range cannot wrap to the other side. With x=100 and cell widths 24, 12 and 24,
  // the sprites land at 100, 124 and 136.
  int64_t x = first.x;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const int32_t number = first.number + static_cast<int32_t>(i);
    fenno::CSpriteRecord* record = i == 0 ? &first : fenno::GetOrCreateSprite(number, view_);
    if (record == nullptr || (i > 0 && !fenno::CopySpriteRecord(*record, first))) {
      reason = "out of memory";
      return false;
    }
    if (i > 0) {
      // Number, position and surface are set after the copy, because they are what must differ
      // from the first sprite.
      record->number = number;
      record->x = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    }
    fenno::SetSpriteSurface(*record, glyphs[i].get());
    x += advances[i];
  }
  return true;
}

// R,G,B as the engine's colour setters keep them: each by its low 8 bits.
bool ParseColour(std::string_view text, uint8_t colour[4]) {
  int32_t v[3] = {};
  if (!ParseInts(text, v, 3)) return false;
  // So 256 becomes 0 and -1 becomes 255. Only the first three bytes are written; the fourth keeps
  // what the style already had.
  for (int i = 0; i < 3; ++i) colour[i] = static_cast<uint8_t>(v[i] & 0xFF);
  return true;
}

// Changes only the settings named, so the rest carry over from earlier style lines. Glyphs are
// made while their sprite line is read, so a later style line does not alter text already placed.
bool Scene::Style(const std::vector<std::string>& words, std::string& reason) {
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const size_t equals = word.find('=');
    const std::string_view key = word.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? "" : word.substr(equals + 1);
    const bool ok = key == "type"        ? ParseInt(value, style_.type)
                    : key == "size"      ? ParseInt(value, style_.size)
                    : key == "color"     ? ParseColour(value, style_.color)
                    : key == "bold"      ? ParseFloat(value, style_.boldWeight)
                    : key == "edge"      ? ParseFloat(value, style_.edgeWeight)
                    : key == "edgecolor" ? ParseColour(value, style_.edgeColor)
                                         : false;
    // The missing '=' is tested by itself: a bare "size" still matches its key above, with an
    // empty value.
    if (equals == std::string_view::npos || !ok) {
      reason = "bad style setting '" + std::string(word) + "'";
      return false;
    }
  }
  return true;
}

// The font's folder stands for the game folder: the engine names the font
// relative to it.
bool Scene::Font(const std::vector<std::string>& words, std::string& reason) {
  std::error_code ec;
  // An absolute FILE replaces the scene folder when the paths are joined. If the path cannot be
  // resolved, the result is empty and fails the regular file test below, so `ec` needs no check of
  // its own.
  const fs::path host =
      words.size() == 2 ? fs::weakly_canonical(folder_ / words[1], ec) : fs::path();
  if (words.size() != 2 || !fs::is_regular_file(host, ec)) {
    reason = words.size() != 2 ? "expected 'font FILE'" : "no such font file";
    return false;
  }
  // The path resolver is shared by the whole process, so its old state is dropped before the new
  // base is set. The glyph cache then gets just the file name, which is found under that base.
  platform::Paths().Reset();
  platform::Paths().SetBaseFolder(host.parent_path().string());
  glyphs_.SetFontPath(platform::PathResolver::ToEngineForm(host.filename().string()));
  return true;
}

// Sets one KEY=VALUE on the record; false for an unknown key, a value that does not parse, or one
// the sprite setter refuses. The caller reports all three as a bad setting.
bool Scene::SpriteOption(fenno::CSpriteRecord& record, std::string_view key,
                         std::string_view value) {
  int32_t v[4] = {};
  if (key == "x") return ParseInt(value, record.x);
  if (key == "y") return ParseInt(value, record.y);
  if (key == "z") return ParseInt(value, record.z);
  if (key == "rate") return ParseInt(value, record.blendRate);
  if (key == "method") return ParseInt(value, record.drawMethod);
  if (key == "clipper") return ParseInt(value, record.alphaClipper);
  if (key == "show") {
    if (value != "0" && value != "1") return false;
    record.show = value == "1";
    return true;
  }
  if (key == "mul") {
    if (!ParseInts(value, v, 3)) return false;
    return fenno::SetSpriteMultiplyColor(record, v[0], v[1], v[2]);
  }
  if (key == "add") {
    if (!ParseInts(value, v, 4)) return false;
    return fenno::SetSpriteAddColor(record, v[0], v[1], v[2], v[3]);
  }
  if (key == "area") {
    if (!ParseInts(value, v, 4)) return false;
    return fenno::SetSpriteSurfaceArea(record, {v[0], v[1], v[2], v[3]});
  }
  if (key == "corners") {
    // As SP_SetSpriteTransformPos then SP_SetSpriteTransformMode 1.
    float corners[24] = {};
    if (!ParseList(value, corners, 24) || !fenno::SetSpriteCorners(record, corners)) return false;
    record.transformMode = fenno::kTransformQuad;
    return true;
  }
  return false;
}

SurfaceRef Scene::Image(std::string_view file, std::string& reason) {
  const std::string path = (folder_ / fs::path(std::string(file))).string();
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(path, bytes)) {
    reason = "cannot read '" + path + "'";
    return nullptr;
  }
  // Decode takes its length as an int32, so a larger file must be refused before the cast.
  if (bytes.size() > INT32_MAX) {
    reason = "'" + path + "' is too large";
    return nullptr;
  }
  ICGSurface* surface = scope_.decoder()->Decode(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (surface == nullptr) reason = path + ": " + common::LastRefusal();
  return SurfaceRef(surface);
}

// As SP_Create: a surface with alpha, its colour and alpha filled.
SurfaceRef Scene::Fill(std::string_view value, std::string& reason) {
  int32_t v[6] = {};
  // The first two values are the sides, the other four the colour and alpha: 64,32,255,0,0,128 is
  // a 64 by 32 red surface with alpha 128. Unlike the style colours, values outside 0 to 255 are
  // refused here, not cut to their low bits.
  if (!ParseInts(value, v, 6) || v[0] < 1 || v[1] < 1 || v[0] > surfacefactory::kMaxSurfaceSide ||
      v[1] > surfacefactory::kMaxSurfaceSide) {
    reason = "expected fill=W,H,R,G,B,A with sides from 1 to 16384";
    return nullptr;
  }
  for (int i = 2; i < 6; ++i) {
    if (v[i] < 0 || v[i] > 255) {
      reason = "fill colours run from 0 to 255";
      return nullptr;
    }
  }
  SurfaceRef surface(scope_.factory()->CreateWithAlpha(v[0], v[1], 32));
  if (surface == nullptr) {
    reason = "the surface cannot be made";
    return nullptr;
  }
  IGraph* graph = graph::GetGraph();
  graph->FillRGB(surface.get(), 0, 0, v[0], v[1], v[2], v[3], v[4]);
  graph->FillAlpha(surface.get(), 0, 0, v[0], v[1], v[5]);
  return surface;
}

bool Scene::Render(bool scalar, const std::string& output, std::string& reason) {
  if (target_ == nullptr) {
    reason = "the scene has no target";
    return false;
  }
  // Only ever turns SSE2 off; without --scalar the renderer keeps its own default.
  if (scalar) renderer_.useSSE2 = false;
  fenno::DrawSpriteView(renderer_, target_.get(), view_.viewX, view_.viewY, view_.current);
  const int32_t w = target_->GetWidth();
  const int32_t h = target_->GetHeight();
  std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 3);
  uint8_t* to = rows.data();
  for (int32_t y = 0; y < h; ++y) {
    // The address is asked for again on each row, because a surface's rows may be padded beyond w
    // * 4 bytes. Three of every four bytes are copied, in their stored order, and the fourth is
    // dropped.
    const uint8_t* from = target_->GetPixelAddress(0, y);
    for (int32_t x = 0; x < w; ++x, from += 4, to += 3) std::memcpy(to, from, 3);
  }
  if (!WritePngFile(output, w, h, rows.data(), false)) {
    // The command function compares against this exact text to report a write failure with its
    // system reason, so the two must change together.
    reason = "cannot be written";
    return false;
  }
  std::printf("copied=%d blended=%d\n", renderer_.copiedPixels, renderer_.blendedPixels);
  return true;
}

int Render(int argc, char** argv) {
  std::string scenePath;
  std::string output;
  bool scalar = false;
  // Starts at 2, since argv[0] is the command and argv[1] the action. An -o with nothing after it,
  // or a second scene name, falls through to BadArgument.
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--scalar") {
      scalar = true;
    } else if (scenePath.empty() && !arg.empty() && arg[0] != '-') {
      scenePath = arg;
    } else {
      return BadArgument(kCommand, arg);
    }
  }
  if (scenePath.empty() || output.empty()) return UsageError(kCommand);

  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(scenePath, bytes)) return ReadFailure(kCommand, scenePath);
  RenderScope scope;
  if (!scope.ready()) return Failure(kCommand, scenePath, "the renderer cannot be made");
  // Declared after the scope so that it is destroyed first, as its destructor still needs the
  // scope's components.
  Scene scene(scope, fs::path(scenePath).parent_path());

  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  int lineNumber = 0;
  std::string reason;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline. `start` then lands past the end and the loop stops; a
    // file that does end in a newline gives no extra empty line.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    ++lineNumber;
    if (!scene.Apply(line, reason)) {
      return Failure(kCommand, scenePath + ":" + std::to_string(lineNumber),
                     reason + ": " + platform::TerminalTextUtf8(line));
    }
  }
  if (!scene.Render(scalar, output, reason)) {
    return reason == "cannot be written" ? WriteFailure(kCommand, output)
                                         : Failure(kCommand, scenePath, reason);
  }
  return 0;
}

}  // namespace

int Sprite(int argc, char** argv) {
  if (argc < 2) return UsageError(kCommand);
  const std::string_view action = argv[1];
  if (action == "render") return Render(argc, argv);
  // Shifted by one so that the text action finds its own name in argv[0].
  if (action == "text") return SpriteText(argc - 1, argv + 1);
  return UsageError(kCommand, "unknown action '" + std::string(action) + "'");
}

}  // namespace tools
