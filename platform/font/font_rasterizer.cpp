// FreeType renders, fontconfig finds the faces, iconv turns CP932 into code points.
#include "platform/font/font_rasterizer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/address_space.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr int32_t kMaxPixels = 8192;

// 0xFF bytes for the set bits of a one-bit group, bit 7 in the first byte (memory
// order, little-endian).
struct SpreadMsbFirst {
  uint64_t bytes[256];
  constexpr SpreadMsbFirst() : bytes() {
    for (int i = 0; i < 256; ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        if (i & (0x80 >> bit)) bytes[i] |= uint64_t{0xFF} << (8 * bit);
      }
    }
  }
};
constexpr SpreadMsbFirst kSpreadMsbFirst;
static_assert(std::endian::native == std::endian::little, "the spread bytes are in memory order");

struct FaceFiles {
  std::string path[2];
};

// Family names as fontconfig knows the two IPA faces.
constexpr const char* kFamilies[2] = {"IPAGothic", "IPAMincho"};

bool HasFamily(FcPattern* font, const char* family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) return true;
  }
  return false;
}

std::string FilePath(FcPattern* font) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return {};
  return reinterpret_cast<const char*>(file);
}

// The best match fontconfig gives for the pattern, when `accept` takes it.
template <typename Accept>
std::string Match(FcConfig* config, FcPattern* pattern, Accept accept) {
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* font = FcFontMatch(config, pattern, &result);
  std::string path;
  if (font != nullptr && accept(font)) path = FilePath(font);
  if (font != nullptr) FcPatternDestroy(font);
  return path;
}

std::string FindFace(FcConfig* config, int32_t face) {
  const char* family = kFamilies[face];
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  std::string path =
      Match(config, pattern, [family](FcPattern* f) { return HasFamily(f, family); });
  FcPatternDestroy(pattern);
  if (!path.empty()) return path;

  pattern = FcPatternCreate();
  FcLangSet* japanese = FcLangSetCreate();
  FcLangSetAdd(japanese, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddLangSet(pattern, FC_LANG, japanese);
  FcPatternAddString(
      pattern, FC_FAMILY,
      reinterpret_cast<const FcChar8*>(face == kMinchoFace ? "serif" : "sans-serif"));
  path = Match(config, pattern, [](FcPattern* f) {
    FcLangSet* langs = nullptr;
    return FcPatternGetLangSet(f, FC_LANG, 0, &langs) == FcResultMatch &&
           FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
  });
  FcLangSetDestroy(japanese);
  FcPatternDestroy(pattern);
  DebugOutput(Utf8ToSjisLossy(std::string("font: ") + family + " not found; " +
                              (path.empty() ? "no Japanese font either" : "using " + path)));
  return path;
}

// fontconfig crashes when its memory runs out while it reads its configuration: under
// an address-space limit it is asked only with room for that and the font caches it
// maps (a few MiB here, tens of MiB on a desktop with many fonts).
constexpr int64_t kFontconfigBytes = int64_t{32} << 20;

// Asked of fontconfig once per process: its start-up reads every font cache. Without
// room no face is found, until there is.
const FaceFiles& Faces() {
  static FaceFiles files;
  static const FaceFiles none;
  static std::once_flag once;
  static std::atomic<bool> asked{false};
  if (!asked.load() && !RoomInAddressSpace("fontconfig", kFontconfigBytes)) return none;
  std::call_once(once, [] {
    asked.store(true);
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) {
      DebugOutput("font: fontconfig cannot start; no system faces");
      return;
    }
    files.path[0] = FindFace(config, kGothicFace);
    files.path[1] = FindFace(config, kMinchoFace);
    FcConfigDestroy(config);
  });
  return files;
}

}  // namespace

std::string FindFaceFile(int32_t face) {
  return Faces().path[face == kMinchoFace ? 1 : 0];
}

struct CFontRasterizer::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string path;  // of the open face
  int32_t pixels = 0;
  int32_t baseline = 0;
  iconv_t toUtf32 = reinterpret_cast<iconv_t>(-1);
  std::vector<char32_t> codes;

  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
    if (toUtf32 != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf32);
  }

  void CloseFace() {
    if (face != nullptr) FT_Done_Face(face);
    face = nullptr;
    path.clear();
    pixels = 0;
    baseline = 0;
  }

  bool Open(const std::string& file, int32_t size) {
    if (file.empty() || size < 1 || size > kMaxPixels) {
      CloseFace();
      return false;
    }
    if (library == nullptr && FT_Init_FreeType(&library) != 0) {
      library = nullptr;
      return false;
    }
    if (face == nullptr || path != file) {
      CloseFace();
      if (FT_New_Face(library, file.c_str(), 0, &face) != 0) {
        face = nullptr;
        return false;
      }
      path = file;
    }
    if (pixels != size) {
      if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) {
        CloseFace();
        return false;
      }
      pixels = size;
      const double ascender = face->ascender;
      const double span = ascender - face->descender;
      baseline = span > 0 ? static_cast<int32_t>(std::lround(size * ascender / span)) : size;
    }
    return true;
  }

  // Calls `each` with the text's code points in order until it answers false; a byte
  // CP932 does not define is skipped. Decoded a piece at a time, so a walk that stops
  // early decodes no more than it used.
  template <class Each>
  void ForEachCode(std::string_view sjis, Each each) {
    if (toUtf32 == reinterpret_cast<iconv_t>(-1)) {
      toUtf32 = iconv_open("UTF-32LE", "CP932");
      if (toUtf32 == reinterpret_cast<iconv_t>(-1)) return;
    }
    iconv(toUtf32, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(sjis.data());
    size_t inLeft = sjis.size();
    while (inLeft > 0) {
      unsigned char out[4 * 64];
      char* to = reinterpret_cast<char*>(out);
      size_t outLeft = sizeof out;
      const size_t done = iconv(toUtf32, &in, &inLeft, &to, &outLeft);
      const size_t produced = sizeof out - outLeft;
      for (size_t i = 0; i + 4 <= produced; i += 4) {
        if (!each(static_cast<char32_t>(out[i] | out[i + 1] << 8 | out[i + 2] << 16 |
                                        static_cast<uint32_t>(out[i + 3]) << 24)))
          return;
      }
      if (done != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      // A lead byte without its trail at the end, or a byte that is no character.
      ++in;
      --inLeft;
      iconv(toUtf32, nullptr, nullptr, nullptr, nullptr);
    }
  }

  // The text's code points into `codes`.
  void Decode(std::string_view sjis) {
    codes.clear();
    ForEachCode(sjis, [this](char32_t code) {
      codes.push_back(code);
      return true;
    });
  }

  // The glyph of `code` rendered one bit per pixel into the face's slot.
  bool Render(char32_t code) {
    return FT_Load_Char(face, code, FT_LOAD_TARGET_MONO) == 0 &&
           FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0 &&
           face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  }

  int32_t AdvanceOf() const { return static_cast<int32_t>((face->glyph->advance.x + 32) >> 6); }

  void Blit(int32_t left, int32_t top, uint8_t* bits, int32_t pitch, int32_t width,
            int32_t height) const {
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const int32_t rows = static_cast<int32_t>(bitmap.rows);
    const int32_t columns = static_cast<int32_t>(bitmap.width);
    const int32_t x0 = std::max(0, -left);
    const int32_t x1 = std::min(columns, width - left);
    for (int32_t r = std::max(0, -top); r < rows && top + r < height; ++r) {
      const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
      uint8_t* to = bits + static_cast<ptrdiff_t>(top + r) * pitch;
      for (int32_t c0 = x0 & ~7; c0 < x1; c0 += 8) {
        const uint8_t group = row[c0 >> 3];
        if (group == 0) continue;
        if (c0 >= x0 && c0 + 8 <= x1) {
          // Eight pixels at once: the group's bits spread into bytes, leftmost first.
          uint64_t pixels;
          std::memcpy(&pixels, to + left + c0, 8);
          pixels |= kSpreadMsbFirst.bytes[group];
          std::memcpy(to + left + c0, &pixels, 8);
          continue;
        }
        for (int32_t c = std::max(c0, x0); c < std::min(c0 + 8, x1); ++c) {
          if (group & (0x80 >> (c & 7))) to[left + c] = 0xFF;
        }
      }
    }
  }
};

CFontRasterizer::CFontRasterizer() : impl_(std::make_unique<Impl>()) {}
CFontRasterizer::~CFontRasterizer() = default;

bool CFontRasterizer::Open(int32_t face, int32_t pixels) {
  return impl_->Open(FindFaceFile(face), pixels);
}

bool CFontRasterizer::OpenFile(const std::string& path, int32_t pixels) {
  return impl_->Open(path, pixels);
}

void CFontRasterizer::Close() {
  impl_->CloseFace();
}
bool CFontRasterizer::IsOpen() const {
  return impl_->face != nullptr;
}
int32_t CFontRasterizer::Pixels() const {
  return impl_->pixels;
}
int32_t CFontRasterizer::Baseline() const {
  return impl_->baseline;
}

int32_t CFontRasterizer::DrawText(std::string_view sjis, uint8_t* bits, int32_t pitch,
                                  int32_t width, int32_t height) {
  if (impl_->face == nullptr) return 0;
  int32_t pen = 0;
  impl_->ForEachCode(sjis, [&](char32_t code) {
    if (bits == nullptr) {
      if (FT_Load_Char(impl_->face, code, FT_LOAD_TARGET_MONO) == 0) pen += impl_->AdvanceOf();
      return true;
    }
    // Past the canvas nothing more shows: a text of millions of characters drawn into
    // one cell costs that cell.
    if (pen >= width) return false;
    if (!impl_->Render(code)) return true;
    const FT_GlyphSlot slot = impl_->face->glyph;
    impl_->Blit(pen + slot->bitmap_left, impl_->baseline - slot->bitmap_top, bits, pitch, width,
                height);
    pen += impl_->AdvanceOf();
    return true;
  });
  return pen;
}

int32_t CFontRasterizer::Advance(std::string_view sjis) {
  return DrawText(sjis, nullptr, 0, 0, 0);
}

bool CFontRasterizer::HasGlyphs(std::string_view sjis) {
  if (impl_->face == nullptr) return false;
  impl_->Decode(sjis);
  if (impl_->codes.empty()) return false;
  return std::all_of(impl_->codes.begin(), impl_->codes.end(),
                     [this](char32_t code) { return FT_Get_Char_Index(impl_->face, code) != 0; });
}

}  // namespace platform
