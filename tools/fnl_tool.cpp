// zorna-tool fnl build|info: a bitmap font "Font.fnl" drawn from a font file at
// 4x through the runtime's rasteriser, and a font file's tables as the runtime
// reads them.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_image.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/font/font_rasterizer.h"
#include "platform/text.h"
#include "sprite/bitmap_font.h"
#include "tools/tool.h"
#include "tools/writers/fnl_writer.h"

namespace tools {

namespace {

constexpr int32_t kScale = 4;  // glyphs are drawn at four times the text size

// The Shift-JIS bytes of a character code.
std::string CodeText(int32_t code) {
  std::string text;
  if (code > 0xFF) text += static_cast<char>(code >> 8);
  text += static_cast<char>(code & 0xFF);
  return text;
}

// "16,24" -> {16, 24}; sizes whose key passes the reader's limit are refused.
bool ParseSizes(const std::string& list, std::vector<int32_t>& sizes) {
  size_t at = 0;
  while (at <= list.size()) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, comma - at);
    if (item.empty() || item.size() > 4 ||
        item.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    const int32_t size = std::stoi(item);
    if (size < 1 || size * kScale > fenno::CBitmapFont::kMaxKey) return false;
    sizes.push_back(size);
    at = comma + 1;
  }
  return !sizes.empty();
}

// The glyph indices of the characters of a UTF-8 text; characters Shift-JIS
// lacks have no glyph to draw and are passed over. False: the text is not UTF-8.
bool WantedGlyphs(const std::vector<uint8_t>& utf8, std::vector<bool>& wanted) {
  wanted.assign(fenno::CBitmapFont::kGlyphSetSize, false);
  size_t at = 0;
  while (at < utf8.size()) {
    const uint8_t lead = utf8[at];
    const size_t length = lead < 0x80   ? 1
                          : lead < 0xC2 ? 0
                          : lead < 0xE0 ? 2
                          : lead < 0xF0 ? 3
                          : lead < 0xF5 ? 4
                                        : 0;
    if (length == 0 || at + length > utf8.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((utf8[at + k] & 0xC0) != 0x80) return false;
    const std::string_view one(reinterpret_cast<const char*>(utf8.data()) + at, length);
    at += length;
    std::string sjis;
    if (!platform::Utf8ToSjis(one, sjis)) continue;
    const int32_t index = fenno::GlyphIndex(fenno::CharCode(sjis));
    if (index >= 0) wanted[static_cast<size_t>(index)] = true;
  }
  return true;
}

// One entry of the character set at one size; characters the font lacks, and
// those outside `wanted` when it is given, are left out as blank glyphs.
bool DrawEntry(const std::string& face, int32_t size, const std::vector<bool>& wanted,
               FnlEntry& entry) {
  const int32_t key = size * kScale;
  platform::CFontRasterizer rasterizer;
  if (!rasterizer.OpenFile(face, key)) return false;
  entry.key = key;
  entry.descent = key - rasterizer.Baseline();
  entry.glyphs.assign(fenno::CBitmapFont::kGlyphSetSize, FnlGlyph{});
  // The set's order comes from the reader's own index, so the two cannot part.
  for (int32_t code = 0x20; code <= 0xFFFF; ++code) {
    const int32_t index = fenno::GlyphIndex(code);
    if (index < 0 || (!wanted.empty() && !wanted[static_cast<size_t>(index)])) continue;
    const std::string text = CodeText(code);
    // The rasteriser skips bytes CP932 leaves undefined and would draw the rest.
    std::string utf8;
    if (!platform::SjisToUtf8(text, utf8) || !rasterizer.HasGlyphs(text)) continue;
    const int32_t width = rasterizer.Advance(text);
    if (width < 1 || width > 0xFFFF) continue;
    FnlGlyph& glyph = entry.glyphs[static_cast<size_t>(index)];
    glyph.width = width;
    glyph.pixels.assign(static_cast<size_t>(width) * key, 0);
    rasterizer.DrawText(text, glyph.pixels.data(), width, width, key);
  }
  return true;
}

int Build(int argc, char** argv) {
  std::string face, sizeList, output, chars;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--face") == 0 && i + 1 < argc) {
      face = argv[++i];
    } else if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) {
      sizeList = argv[++i];
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (std::strcmp(argv[i], "--chars") == 0 && i + 1 < argc) {
      chars = argv[++i];
    } else {
      return BadArgument("fnl", argv[i]);
    }
  }
  if (face.empty() || sizeList.empty() || output.empty()) return UsageError("fnl");
  std::vector<int32_t> sizes;
  if (!ParseSizes(sizeList, sizes)) {
    return UsageError("fnl", "--sizes takes sizes of 1 to 1024 separated by commas");
  }
  std::vector<bool> wanted;
  if (!chars.empty()) {
    std::vector<uint8_t> text;
    if (!platform::ReadHostFile(chars, text)) return ReadFailure("fnl", chars);
    if (!WantedGlyphs(text, wanted)) return Failure("fnl", chars, "not UTF-8 text");
  }
  std::vector<uint8_t> probe;
  if (!platform::ReadHostFile(face, probe)) return ReadFailure("fnl", face);
  FnlFont font;
  font.groups.resize(1);
  for (int32_t size : sizes) {
    FnlEntry entry;
    if (!DrawEntry(face, size, wanted, entry))
      return Failure("fnl", face, "not a font FreeType can open");
    font.groups[0].entries.push_back(std::move(entry));
  }
  const std::vector<uint8_t> bytes = WriteFnl(font);
  if (bytes.empty()) return Failure("fnl", output, "the glyphs cannot be deflated");
  if (!platform::WriteHostFileAtomic(output, bytes.data(), bytes.size())) {
    return WriteFailure("fnl", output);
  }
  return 0;
}

int Info(const std::string& hostPath) {
  std::vector<uint8_t> probe;
  if (!platform::ReadHostFile(hostPath, probe)) return ReadFailure("fnl", hostPath);
  // The file's folder stands for the game folder.
  const size_t slash = hostPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? platform::HostCurrentFolder()
                             : slash == 0               ? std::string("/")
                                                        : hostPath.substr(0, slash);
  const std::string fileName = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  platform::Paths().SetBaseFolder(folder);
  common::ClearRefusal();
  fenno::CBitmapFont font;
  if (!font.Load(platform::PathResolver::ToEngineForm(fileName))) {
    return Failure("fnl", hostPath, common::LastRefusal());
  }
  const auto& groups = font.Groups();
  std::printf("groups %zu\n", groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t e = 0; e < groups[g].size(); ++e) {
      const fenno::CBitmapFont::Entry& entry = groups[g][e];
      std::printf("group %zu entry %zu: key %d (size %d) descent %d glyphs %zu", g, e, entry.key,
                  entry.key / kScale, entry.descent, entry.glyphs.size());
      // The first entry of a key answers; a later one is never read.
      size_t first = 0;
      while (groups[g][first].key != entry.key) ++first;
      if (first != e) {
        std::printf(" shadowed by entry %zu\n", first);
        continue;
      }
      // Drawn: the bitmap reads; blank: no bitmap stored; damaged: one stored
      // that does not read.
      int drawn = 0, blank = 0, damaged = 0;
      for (int32_t code = 0x20; code <= 0xFFFF; ++code) {
        const int32_t index = fenno::GlyphIndex(code);
        if (index < 0 || static_cast<size_t>(index) >= entry.glyphs.size()) continue;
        std::vector<uint8_t> bits;
        int32_t width = 0;
        if (entry.glyphs[static_cast<size_t>(index)].size == 0) {
          ++blank;
        } else if (font.ReadGlyph(static_cast<int32_t>(g), entry.key, code, &bits, &width)) {
          ++drawn;
        } else {
          ++damaged;
        }
      }
      std::printf(" drawn %d blank %d damaged %d\n", drawn, blank, damaged);
    }
  }
  return 0;
}

}  // namespace

int Fnl(int argc, char** argv) {
  if (argc < 2) return UsageError("fnl");
  const std::string command = argv[1];
  if (command == "build") return Build(argc, argv);
  if (command == "info" && argc == 3) return Info(argv[2]);
  if (command == "info" && argc > 3) return BadArgument("fnl", argv[3]);
  return UsageError("fnl");
}

}  // namespace tools
