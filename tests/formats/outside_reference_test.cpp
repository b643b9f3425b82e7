// The readers against references made outside this project: files written by
// ImageMagick from one RGBA source, libpng's simplified API and libjpeg-turbo's
// own decoder on the same bytes, and real PNG and JPEG files shipped by Debian
// packages.
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "tests/formats/image_reader_support.h"
#include "tests/support/test_support.h"
#include "tools/writers/image_writers.h"

namespace readertest {
namespace outside_reference_test {
namespace {

namespace fs = std::filesystem;

class OutsideReferenceTest : public CReaderTest {};

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ImageMagick ------------------------------------------------------------------

// ImageMagick's own program; elsewhere on PATH only when it is not there.
std::string FindConvert() {
  if (fs::exists("/usr/bin/convert")) return "/usr/bin/convert";
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && fs::exists(fs::path(folder) / "convert")) {
      return (fs::path(folder) / "convert").string();
    }
  }
  return "";
}

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// The source as an RGBA PNG of our own writing.
Bytes SourcePng(const tools::ImagePixels& image) {
  PngSpec shape;
  shape.width = image.width;
  shape.height = image.height;
  shape.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  for (size_t i = 0; i < image.bgra.size(); i += 4) {
    shape.samples.insert(shape.samples.end(),
                         {image.bgra[i + 2], image.bgra[i + 1], image.bgra[i], image.bgra[i + 3]});
  }
  return WritePng(shape);
}

// The PNG colour type and bit depth from the IHDR.
std::pair<int, int> PngKind(const Bytes& file) {
  if (file.size() < 33) return {-1, -1};
  return {file[25], file[24]};
}

TEST_F(OutsideReferenceTest, ImageMagickFilesDecodeToTheirSource) {
  const std::string convert = FindConvert();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  testsupport::TempFolder folder;
  const tools::ImagePixels source = Pattern(23, 11, 77);
  const Bytes png = SourcePng(source);
  const std::string sourcePng =
      folder.Write("source.png", std::string(png.begin(), png.end())).string();

  struct Case {
    const char* file;
    const char* options;  // between the source and the output name
    bool keepAlpha;       // else alpha 255
    bool hasPixel;
    bool hasAlpha;
  };
  // ImageMagick 6 writes TGA rows in the order it holds them, top first, under the
  // origin -orient names, bottom-left when none is given: so these files are made
  // from the source turned upside down. ImageMagick writes no TGA 2.0 footer: it is
  // added below.
  const Case cases[] = {
      {"tga32.tga", "-flip", true, true, true},
      {"tga32rle.tga", "-flip -compress RLE", true, true, true},
      {"tga24.tga", "-flip -alpha off", false, true, false},
      {"tga24rle.tga", "-flip -alpha off -compress RLE", false, true, false},
      {"BMP3:bmp32.bmp", "-define bmp3:alpha=true", false, true, true},
      {"BMP3:bmp24.bmp", "-alpha off", false, true, false},
      {"PNG32:png32.png", "", true, true, true},
      {"PNG24:png24.png", "-alpha off", false, true, false},
      {"PNG48:png48.png", "-alpha off -depth 16", false, true, false},
  };
  for (const Case& c : cases) {
    std::string name = c.file;
    if (const size_t colon = name.find(':'); colon != std::string::npos)
      name = name.substr(colon + 1);
    const fs::path output = folder.path() / name;
    const std::string prefix = std::string(c.file).substr(0, std::string(c.file).find(':') + 1);
    const std::string command = Quoted(convert) + " " + Quoted(sourcePng) + " " + c.options + " " +
                                Quoted(prefix + output.string()) + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Bytes file = ReadFile(output);
    ASSERT_FALSE(file.empty()) << name;
    if (name.ends_with(".tga")) {
      ASSERT_EQ(file[2], name.find("rle") != std::string::npos ? 10 : 2) << name;
      ASSERT_EQ(file[16], c.hasAlpha ? 32 : 24) << name;
      const Bytes footer = tools::WriteTGA({1, 1, Bytes(4)}, {24, false, true});
      file.insert(file.end(), footer.end() - 26, footer.end());
    } else if (name.ends_with(".bmp")) {
      ASSERT_EQ(file[28], c.hasAlpha ? 32 : 24) << name;
      ASSERT_EQ(file[14], 40) << name << ": the 40-byte information header";
    } else if (name == "png48.png") {
      ASSERT_EQ(PngKind(file), (std::pair{2, 16}));
    }
    CGHolder decoded = Decode(file);
    ASSERT_NE(decoded, nullptr) << name;
    ExpectPicture(Expected(source, true, c.keepAlpha, c.hasPixel, c.hasAlpha),
                  ReadBack(decoded.get()), name);
  }

  // The source's alpha as a grey PNG decodes to the same alpha map.
  const fs::path grey = folder.path() / "grey.png";
  const std::string command = Quoted(convert) + " " + Quoted(sourcePng) +
                              " -alpha extract -depth 8 -define png:color-type=0 " + Quoted(grey) +
                              " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Bytes greyFile = ReadFile(grey);
  ASSERT_EQ(PngKind(greyFile), (std::pair{0, 8}));
  CGHolder decoded = Decode(greyFile);
  ASSERT_NE(decoded, nullptr);
  ExpectPicture(Expected(source, false, true, false, true), ReadBack(decoded.get()), "grey.png");
}

// The file ImageMagick writes from `sourcePng` with `options`; `output` may carry a
// format prefix ("BMP3:name").
Bytes Magick(const std::string& convert, const std::string& sourcePng, const std::string& options,
             const testsupport::TempFolder& folder, const std::string& output) {
  const size_t colon = output.find(':');
  const std::string name = colon == std::string::npos ? output : output.substr(colon + 1);
  const std::string prefix = colon == std::string::npos ? "" : output.substr(0, colon + 1);
  const fs::path path = folder.path() / name;
  const std::string command = Quoted(convert) + " " + Quoted(sourcePng) + " " + options + " " +
                              Quoted(prefix + path.string()) + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << command;
    return {};
  }
  return ReadFile(path);
}

uint32_t GetU32(const Bytes& file, size_t at) {
  return uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 | uint32_t{file[at + 2]} << 16 |
         uint32_t{file[at + 3]} << 24;
}

// A V5 bitmap cut to a V4 one: the last 16 bytes of the 124-byte header (intent and
// colour profile) dropped, the sizes and the pixel offset moved.
Bytes ToV4(Bytes file) {
  file.erase(file.begin() + 14 + 108, file.begin() + 14 + 124);
  PutI32(file, 2, static_cast<int32_t>(file.size()));
  PutI32(file, 10, static_cast<int32_t>(GetU32(file, 10) - 16));
  PutI32(file, 14, 108);
  return file;
}

// The same bitmap stored top-down: rows reversed, the height negated.
Bytes ToTopDown(Bytes file) {
  const auto height = static_cast<int32_t>(GetU32(file, 22));
  const size_t row = (GetU32(file, 18) * (GetU32(file, 28) & 0xFFFF) / 8 + 3) & ~size_t{3};
  const auto pixels = file.begin() + GetU32(file, 10);
  for (int32_t y = 0; y < height / 2; ++y) {
    std::swap_ranges(pixels + static_cast<ptrdiff_t>(y * row),
                     pixels + static_cast<ptrdiff_t>((y + 1) * row),
                     pixels + static_cast<ptrdiff_t>((height - 1 - y) * row));
  }
  PutI32(file, 22, -height);
  return file;
}

// What the reader makes of an 8-bit bitmap of `source`: a white alpha map of the
// palette indexes, each found in the file's own palette by its colour.
tools::ImagePixels IndexMap(const Bytes& file, const tools::ImagePixels& source) {
  const size_t palette = 14 + GetU32(file, 14);
  const uint32_t entries = GetU32(file, 46) != 0 ? GetU32(file, 46) : 256;
  tools::ImagePixels map = source;
  for (size_t i = 0; i < map.bgra.size(); i += 4) {
    uint32_t index = 0;
    while (index < entries &&
           !std::equal(map.bgra.begin() + static_cast<ptrdiff_t>(i),
                       map.bgra.begin() + static_cast<ptrdiff_t>(i + 3),
                       file.begin() + static_cast<ptrdiff_t>(palette + 4 * index))) {
      ++index;
    }
    EXPECT_LT(index, entries) << "pixel " << i / 4 << " is in no palette entry";
    map.bgra[i + 3] = static_cast<uint8_t>(index);
  }
  return map;
}

// Bitmaps of each header version, depth and row order as ImageMagick writes them
// (the V4 and top-down ones changed by hand: ImageMagick 6 writes neither), each
// decoded exactly or refused with its reason.
TEST_F(OutsideReferenceTest, ImageMagickBitmapsDecodeOrAreRefused) {
  const std::string convert = FindConvert();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  testsupport::TempFolder folder;
  // 35 colours: a palette bitmap needs 8 bits.
  tools::ImagePixels source = Pattern(7, 5, 31);
  for (size_t i = 3; i < source.bgra.size(); i += 4) source.bgra[i] = 255;
  const Bytes png = SourcePng(source);
  const std::string sourcePng =
      folder.Write("source.png", std::string(png.begin(), png.end())).string();

  enum class Step { kAsWritten, kToV4, kToTopDown };
  enum class Kind { kColour, kOpaqueAlpha, kIndexes };
  struct Case {
    const char* name;
    const char* output;
    const char* options;
    Step step;
    uint32_t headerSize;  // as written, before the step
    uint32_t compression;
    Kind kind;
    const char* refusal;  // empty: decoded
  };
  const char* const truecolour = "-alpha off -type truecolor";
  const char* const palette = "-alpha off -type palette -compress none";
  const char* const rle8 = "-alpha off -type palette";
  const char* const refusedRle8 = "BMP: compression 1 (RLE8) at 8 bits is not read";
  const Case cases[] = {
      {"V3, 24-bit", "BMP3:v3.bmp", truecolour, Step::kAsWritten, 40, 0, Kind::kColour, ""},
      {"V3, 24-bit, top-down", "BMP3:v3.bmp", truecolour, Step::kToTopDown, 40, 0, Kind::kColour,
       ""},
      {"V3, 32-bit", "BMP3:v3a.bmp", "-define bmp3:alpha=true", Step::kAsWritten, 40, 0,
       Kind::kOpaqueAlpha, ""},
      {"V3, 8-bit", "BMP3:v3p.bmp", palette, Step::kAsWritten, 40, 0, Kind::kIndexes, ""},
      {"V3, 8-bit, top-down", "BMP3:v3p.bmp", palette, Step::kToTopDown, 40, 0, Kind::kIndexes, ""},
      {"V3, RLE8", "BMP3:v3r.bmp", rle8, Step::kAsWritten, 40, 1, Kind::kIndexes, refusedRle8},
      {"V4, 24-bit", "v5.bmp", truecolour, Step::kToV4, 124, 0, Kind::kColour, ""},
      {"V4, 32-bit bit fields", "v5a.bmp", "-type truecolormatte", Step::kToV4, 124, 3,
       Kind::kOpaqueAlpha, ""},
      {"V4, 8-bit", "v5p.bmp", palette, Step::kToV4, 124, 0, Kind::kIndexes, ""},
      {"V5, 24-bit", "v5.bmp", truecolour, Step::kAsWritten, 124, 0, Kind::kColour, ""},
      {"V5, 24-bit, top-down", "v5.bmp", truecolour, Step::kToTopDown, 124, 0, Kind::kColour, ""},
      {"V5, 32-bit bit fields", "v5a.bmp", "-type truecolormatte", Step::kAsWritten, 124, 3,
       Kind::kOpaqueAlpha, ""},
      {"V5, 32-bit bit fields, top-down", "v5a.bmp", "-type truecolormatte", Step::kToTopDown, 124,
       3, Kind::kOpaqueAlpha, ""},
      {"V5, 8-bit", "v5p.bmp", palette, Step::kAsWritten, 124, 0, Kind::kIndexes, ""},
      {"V5, RLE8", "v5r.bmp", rle8, Step::kAsWritten, 124, 1, Kind::kIndexes, refusedRle8},
      {"V2 (OS/2)", "BMP2:v2.bmp", truecolour, Step::kAsWritten, 12, 0, Kind::kColour,
       "BMP: an information header of 12 bytes is not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = Magick(convert, sourcePng, c.options, folder, c.output);
    ASSERT_GE(file.size(), 54u);
    ASSERT_EQ(GetU32(file, 14), c.headerSize);
    if (c.headerSize >= 40) {
      ASSERT_EQ(GetU32(file, 30), c.compression);
      ASSERT_EQ(file[28], c.kind == Kind::kColour ? 24 : c.kind == Kind::kIndexes ? 8 : 32);
    }
    if (c.step == Step::kToV4) file = ToV4(file);
    if (c.step == Step::kToTopDown) file = ToTopDown(file);
    CGHolder decoded = Decode(file);
    if (*c.refusal != 0) {
      EXPECT_EQ(decoded, nullptr);
      EXPECT_EQ(common::LastRefusal(), c.refusal);
      continue;
    }
    ASSERT_NE(decoded, nullptr) << common::LastRefusal();
    const Picture expected =
        c.kind == Kind::kIndexes
            ? Expected(IndexMap(file, source), false, true, false, true)
            : Expected(source, true, false, true, c.kind == Kind::kOpaqueAlpha);
    ExpectPicture(expected, ReadBack(decoded.get()), c.name);
  }
}

// TGA files as ImageMagick writes them: ImageMagick 6 stores the rows and pixels in
// the order it holds them, under the origin -orient names (bottom-left when none
// is given), so the source is turned to match the origin first. Each is decoded
// exactly or refused with its reason, with the TGA 2.0 footer by which the decoder
// knows the format (ImageMagick writes none: it is added) and without it.
TEST_F(OutsideReferenceTest, ImageMagickTgaFilesDecodeOrAreRefused) {
  const std::string convert = FindConvert();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  testsupport::TempFolder folder;
  const tools::ImagePixels source = Pattern(7, 5, 43);
  const Bytes png = SourcePng(source);
  const std::string sourcePng =
      folder.Write("source.png", std::string(png.begin(), png.end())).string();

  struct Case {
    const char* name;
    const char* options;
    uint8_t idLength;  // as ImageMagick writes them
    uint8_t type;
    uint8_t depth;
    uint8_t origin;       // descriptor bits 4 and 5
    const char* refusal;  // empty: decoded
  };
  const Case cases[] = {
      {"bottom-left", "-flip", 0, 2, 32, 0x00, ""},
      {"top-left", "-orient top-left", 0, 2, 32, 0x20, ""},
      {"top-right", "-flop -orient top-right", 0, 2, 32, 0x30, ""},
      {"bottom-right, run-length", "-flip -flop -compress RLE -orient bottom-right", 0, 10, 32,
       0x10, ""},
      {"bottom-left, run-length, 24-bit", "-flip -alpha off -compress RLE", 0, 10, 24, 0x00, ""},
      {"top-left, run-length, 24-bit", "-alpha off -compress RLE -orient top-left", 0, 10, 24, 0x20,
       ""},
      {"an ID field, top-left", "-set comment zorna -orient top-left", 5, 2, 32, 0x20, ""},
      {"an ID field, bottom-left, run-length, 24-bit",
       "-flip -alpha off -compress RLE -set comment zorna", 5, 10, 24, 0x00, ""},
      {"colour-mapped", "-flip -alpha off -type palette", 0, 1, 8, 0x00, "TGA: type not 2 or 10"},
  };
  const Bytes footer = [] {
    const Bytes any = tools::WriteTGA({1, 1, Bytes(4)}, {24, false, true});
    return Bytes(any.end() - 26, any.end());
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Magick(convert, sourcePng, c.options, folder, "out.tga");
    ASSERT_GE(file.size(), 18u);
    ASSERT_EQ(file[0], c.idLength);
    ASSERT_EQ(file[2], c.type);
    ASSERT_EQ(file[16], c.depth);
    ASSERT_EQ(file[17] & 0x30, c.origin);
    Bytes withFooter = file;
    withFooter.insert(withFooter.end(), footer.begin(), footer.end());
    const bool alpha = c.depth == 32;
    const Picture expected = Expected(source, true, alpha, true, alpha);

    // With the footer through the decoder; without it through the TGA reader alone.
    for (const bool footed : {true, false}) {
      const std::string what = footed ? "with the footer" : "without the footer, read as TGA";
      CGHolder decoded = footed ? Decode(withFooter) : Read(decodecg::ReadTGA, file);
      if (*c.refusal != 0) {
        EXPECT_EQ(decoded, nullptr) << what;
        EXPECT_EQ(common::LastRefusal(), c.refusal) << what;
        continue;
      }
      ASSERT_NE(decoded, nullptr) << what << ": " << common::LastRefusal();
      ExpectPicture(expected, ReadBack(decoded.get()), what);
    }
    // Without the footer the decoder does not know the file.
    EXPECT_EQ(Decode(file), nullptr);
    EXPECT_EQ(common::LastRefusal(), "not a recognised image");
  }
}

// libpng's simplified API ------------------------------------------------------

// The gamma a file declares, in units of 1/100000; 0 when it declares none.
uint32_t DeclaredGamma(const Bytes& file) {
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length =
        (uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    if (std::equal(file.begin() + at + 4, file.begin() + at + 8, "gAMA") && length == 4 &&
        at + 12 <= file.size()) {
      return (uint32_t{file[at + 8]} << 24) | (file[at + 9] << 16) | (file[at + 10] << 8) |
             file[at + 11];
    }
    at += 12 + static_cast<size_t>(length);
  }
  return 0;
}

bool HasChunk(const Bytes& file, const char* type) {
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length =
        (uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    if (std::equal(file.begin() + at + 4, file.begin() + at + 8, type)) return true;
    at += 12 + static_cast<size_t>(length);
  }
  return false;
}

// Compares the reader's picture of an accepted PNG with what libpng's simplified
// API reads from the same bytes. The simplified API colour-manages, so files whose
// gamma is not near sRGB's are left out by the caller; 16-bit samples are rounded
// there but cut to their high byte here, one apart at most.
void CompareWithSimplifiedApi(const Bytes& file, const Picture& ours, const std::string& what) {
  const auto [colourType, bitDepth] = PngKind(file);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_memory(&image, file.data(), file.size()), 0) << what;
  const bool indexed = colourType == PNG_COLOR_TYPE_PALETTE;
  const bool grey = colourType == PNG_COLOR_TYPE_GRAY;
  image.format = indexed ? PNG_FORMAT_BGRA_COLORMAP : grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGRA;
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  Bytes colourMap(indexed ? PNG_IMAGE_COLORMAP_SIZE(image) : 0);
  const int read = png_image_finish_read(&image, nullptr, pixels.data(), 0,
                                         indexed ? colourMap.data() : nullptr);
  ASSERT_NE(read, 0) << what << ": " << image.message;
  ASSERT_EQ(ours.width, static_cast<int32_t>(image.width)) << what;
  ASSERT_EQ(ours.height, static_cast<int32_t>(image.height)) << what;
  const int tolerance = bitDepth == 16 ? 1 : 0;
  const size_t count = static_cast<size_t>(ours.width) * ours.height;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* mine = &ours.bgra[i * 4];
    // No heap vector per pixel: under the sanitizers that was most of the test.
    std::array<uint8_t, 4> theirs{255, 255, 255, 0};
    if (indexed || grey) {
      theirs[3] = pixels[i];  // the index or the grey level
    } else {
      std::copy_n(&pixels[i * 4], 4, theirs.begin());
      if (colourType == PNG_COLOR_TYPE_RGB) theirs[3] = 255;  // tRNS is not used
    }
    for (int k = 0; k < 4; ++k) {
      if (std::abs(int{mine[k]} - int{theirs[k]}) > tolerance) {
        FAIL() << what << ": pixel " << i % ours.width << ", " << i / ours.width << " byte " << k
               << " is " << int{mine[k]} << ", libpng reads " << int{theirs[k]};
      }
    }
  }
}

bool Accepted(std::pair<int, int> kind) {
  const auto [colourType, bitDepth] = kind;
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return bitDepth == 8;
    case PNG_COLOR_TYPE_RGB:
      return bitDepth == 8 || bitDepth == 16;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return bitDepth == 8;
    default:
      return false;
  }
}

// The simplified API changes colours for other gammas and composes grey with tRNS.
bool Comparable(const Bytes& file) {
  const uint32_t gamma = DeclaredGamma(file);
  if (gamma != 0 && (gamma < 43000 || gamma > 48000)) return false;
  return !(PngKind(file).first == PNG_COLOR_TYPE_GRAY && HasChunk(file, "tRNS"));
}

TEST_F(OutsideReferenceTest, OwnPngFixturesMatchTheSimplifiedApi) {
  std::vector<PngSpec> specs;
  const std::tuple<int, int, bool> kinds[] = {
      {PNG_COLOR_TYPE_GRAY, 8, false},   {PNG_COLOR_TYPE_PALETTE, 8, false},
      {PNG_COLOR_TYPE_RGB, 8, false},    {PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
      {PNG_COLOR_TYPE_RGB, 16, false},   {PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
      {PNG_COLOR_TYPE_PALETTE, 8, true},
  };
  uint32_t seed = 100;
  for (const auto& [colourType, bitDepth, interlaced] : kinds) {
    PngSpec shape;
    shape.width = 19;
    shape.height = 10;
    shape.colourType = colourType;
    shape.bitDepth = bitDepth;
    shape.interlaced = interlaced;
    if (colourType == PNG_COLOR_TYPE_PALETTE) shape.paletteEntries = 256;
    const tools::ImagePixels noise =
        Pattern(static_cast<int32_t>(PngRowBytes(shape)), shape.height, ++seed);
    for (size_t i = 0; i < noise.bgra.size(); i += 4) shape.samples.push_back(noise.bgra[i]);
    const Bytes file = WritePng(shape);
    CGHolder decoded = Read(decodecg::ReadPNG, file);
    const std::string what = "type " + std::to_string(colourType) + " depth " +
                             std::to_string(bitDepth) + (interlaced ? " interlaced" : "");
    ASSERT_NE(decoded, nullptr) << what;
    CompareWithSimplifiedApi(file, ReadBack(decoded.get()), what);
  }
}

// A few files of each PNG kind found under the folders where Debian packages put
// icons and documentation.
std::vector<fs::path> DebianPngFiles() {
  std::map<std::tuple<int, int, int>, std::vector<fs::path>> byKind;
  for (const char* root : {"/usr/share/icons", "/usr/share/pixmaps", "/usr/share/doc"}) {
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    int visited = 0;
    for (; !error && it != fs::recursive_directory_iterator() && visited < 50000;
         it.increment(error), ++visited) {
      if (!it->is_regular_file(error) || it->path().extension() != ".png") continue;
      std::ifstream in(it->path(), std::ios::binary);
      char head[33] = {};
      if (!in.read(head, sizeof head)) continue;
      byKind[{static_cast<uint8_t>(head[25]), static_cast<uint8_t>(head[24]),
              static_cast<uint8_t>(head[28])}]
          .push_back(it->path());
    }
  }
  std::vector<fs::path> chosen;
  for (auto& [kind, paths] : byKind) {
    std::sort(paths.begin(), paths.end());
    // Spread over the sorted list: different sizes and themes.
    const size_t take = std::min<size_t>(paths.size(), 5);
    for (size_t i = 0; i < take; ++i) chosen.push_back(paths[i * paths.size() / take]);
  }
  return chosen;
}

TEST_F(OutsideReferenceTest, DebianPngFilesMatchTheSimplifiedApi) {
  const std::vector<fs::path> files = DebianPngFiles();
  if (files.empty()) GTEST_SKIP() << "no PNG files under /usr/share";
  int compared = 0;
  for (const fs::path& path : files) {
    const Bytes file = ReadFile(path);
    CGHolder decoded = Decode(file);
    if (!Accepted(PngKind(file))) {
      EXPECT_EQ(decoded, nullptr) << path << " is of a refused kind";
      continue;
    }
    ASSERT_NE(decoded, nullptr) << path;
    if (!Comparable(file)) continue;
    CompareWithSimplifiedApi(file, ReadBack(decoded.get()), path.string());
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// libjpeg-turbo ----------------------------------------------------------------

TEST_F(OutsideReferenceTest, DebianJpegFilesMatchLibjpeg) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::recursive_directory_iterator it("/usr/share/doc",
                                      fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator() && files.size() < 10;
       it.increment(error)) {
    const std::string extension = it->path().extension().string();
    if (it->is_regular_file(error) && (extension == ".jpg" || extension == ".jpeg")) {
      files.push_back(it->path());
    }
  }
  int compared = 0;
  for (const fs::path& path : files) {
    const Bytes file = ReadFile(path);
    const Picture reference = ReferenceJpegDecode(file);
    CGHolder decoded = Read(decodecg::ReadJPEG, file);
    if (reference.width == 0) {
      EXPECT_EQ(decoded, nullptr) << path;
      continue;
    }
    ASSERT_NE(decoded, nullptr) << path;
    ExpectPicture(reference, ReadBack(decoded.get()), path.string());
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no JPEG files under /usr/share/doc";
}

}  // namespace
}  // namespace outside_reference_test
}  // namespace readertest
