// Every refusal of the format readers says why in one line: tables of malformed
// files, each with the reason its reader gives.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "formats/archive/qrd.h"
#include "formats/archive/uzo_file.h"
#include "formats/archive/yip.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/decode_cg.h"
#include "formats/table/kzt_loader.h"
#include "tests/formats/image_reader_support.h"
#include "tests/formats/peak_memory.h"
#include "tests/support/test_support.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/image_writers.h"
#include "tools/writers/kzt_writer.h"
#include "tools/writers/uzo_writer.h"
#include "tools/writers/yip_writer.h"

namespace readertest {
namespace refusal_reason_test {
namespace {

class RefusalReasonTest : public CReaderTest {};

// The whole decoder, recognition included, rather than one reader.
constexpr Reader kDecoder = nullptr;

Bytes With32(Bytes file, size_t at, int32_t value) {
  PutI32(file, at, value);
  return file;
}

Bytes With8(Bytes file, size_t at, uint8_t value) {
  file[at] = value;
  return file;
}

Bytes Cut(const Bytes& file, size_t size) {
  return Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(size));
}

// An 18-byte TGA header (no ID, no colour map) and the bytes after it.
Bytes Tga(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, const Bytes& pixels) {
  // Sized once: GCC 12 at -O3 warns falsely about vector::insert here.
  Bytes file(18 + pixels.size(), 0);
  file[2] = type;
  PutU16(file, 12, width);
  PutU16(file, 14, height);
  file[16] = depth;
  std::copy(pixels.begin(), pixels.end(), file.begin() + 18);
  return file;
}

Bytes Jpeg(int32_t width, int32_t height) {
  JpegShape shape;
  shape.width = width;
  shape.height = height;
  shape.samples.assign(static_cast<size_t>(width) * height * 3, 0x80);
  return WriteJpeg(shape);
}

TEST_F(RefusalReasonTest, EachMalformedFileSaysWhy) {
  const Bytes bmp = tools::WriteBMP(Pattern(3, 3, 1), {24});
  const Bytes bmp8 = tools::WriteBMP(Pattern(4, 3, 1), {8, false, 16});
  tools::QntOptions bothPlanes;
  bothPlanes.alpha = true;
  const Bytes qnt = tools::WriteQNT(Pattern(5, 4, 2), bothPlanes);
  tools::QntOptions deep;
  deep.bitsPerPixel = 32;
  Bytes qntCorrupt = qnt;
  qntCorrupt[68] ^= 0xFF;  // the colour plane's zlib header
  const Bytes pmCodes = {0x34, 0x12};
  const Bytes pmPlane = {0x34};
  const Bytes pm = tools::MakePM(16, 1, 1, pmCodes, nullptr);
  const Bytes pmWithAlpha = tools::MakePM(16, 1, 1, pmCodes, &pmPlane);
  PngSpec greyAlpha;
  greyAlpha.colourType = 4;  // grey with alpha
  greyAlpha.samples = {1, 2};
  const Bytes png = WritePng(greyAlpha);
  PngSpec grey;
  grey.samples = {7};
  const Bytes mask = tools::WriteBMP(Pattern(4, 4, 3), {8});
  const Bytes qzj = tools::WriteQZJ(4, 4, Jpeg(4, 4), mask);
  const Bytes nested1 = tools::WriteQZJ(4, 4, {}, mask);
  const Bytes nested3 = tools::WriteQZJ(4, 4, {}, tools::WriteQZJ(4, 4, {}, nested1));

  struct Case {
    const char* name;
    Reader reader;  // TGA is recognised by a footer these files lack
    Bytes file;
    std::string reason;
  };
  const Case cases[] = {
      {"BMP cut in its headers", kDecoder, Cut(bmp, 53), "BMP: the headers end past the file"},
      {"BMP of 16 bits", kDecoder, With32(bmp, 28, 16), "BMP: bits per pixel not 8, 24 or 32"},
      {"BMP of width 0", kDecoder, With32(bmp, 18, 0), "BMP: width or height out of range"},
      {"BMP with a 12-byte header", kDecoder, With32(bmp, 14, 12),
       "BMP: an information header of 12 bytes is not read"},
      {"BMP with a header past the file", kDecoder, With32(bmp, 14, 1000),
       "BMP: the headers end past the file"},
      {"BMP of RLE8", kDecoder, With32(bmp8, 30, 1),
       "BMP: compression 1 (RLE8) at 8 bits is not read"},
      {"BMP of 24-bit bit fields", kDecoder, With32(bmp, 30, 3),
       "BMP: compression 3 (bit fields) at 24 bits is not read"},
      {"BMP of compression 9", kDecoder, With32(bmp, 30, 9),
       "BMP: compression 9 at 24 bits is not read"},
      {"BMP pixels in the headers", kDecoder, With32(bmp, 10, 53),
       "BMP: the pixel data starts in the headers"},
      {"BMP palette into the pixels", kDecoder, With32(bmp8, 10, 54 + 4 * 16 - 4),
       "BMP: the palette ends past the pixel data's start"},
      {"BMP with -1 colours", kDecoder, With32(bmp8, 46, -1), "BMP: negative palette size"},
      {"BMP palette past the file", kDecoder, With32(bmp8, 46, 0x40000000),
       "BMP: the palette ends past the file"},
      {"BMP a byte short of its last row", kDecoder, Cut(bmp, bmp.size() - 4),
       "BMP: pixel data ends past the file"},
      {"TGA of 17 bytes", decodecg::ReadTGA, Cut(Tga(2, 1, 1, 24, {1, 2, 3}), 17),
       "TGA: the header ends past the file"},
      {"TGA of type 3", decodecg::ReadTGA, Tga(3, 1, 1, 24, {1, 2, 3}), "TGA: type not 2 or 10"},
      {"TGA of 16 bits", decodecg::ReadTGA, Tga(2, 1, 1, 16, {1, 2}),
       "TGA: bits per pixel not 24 or 32"},
      {"TGA of width 0", decodecg::ReadTGA, Tga(2, 0, 1, 24, {}),
       "TGA: width or height out of range"},
      {"TGA of colour map type 128", decodecg::ReadTGA, With8(Tga(2, 1, 1, 24, {1, 2, 3}), 1, 128),
       "TGA: colour map type 128 is not read"},
      {"TGA of interleaved rows", decodecg::ReadTGA, With8(Tga(2, 1, 1, 24, {1, 2, 3}), 17, 0x40),
       "TGA: interleaved rows are not read"},
      {"TGA ID field cut", decodecg::ReadTGA, With8(Tga(2, 1, 1, 24, {1, 2, 3}), 0, 4),
       "TGA: the ID field ends past the file"},
      {"TGA colour map cut", decodecg::ReadTGA,
       With8(With8(With8(Tga(2, 1, 1, 24, {1, 2, 3}), 1, 1), 5, 1), 7, 32),
       "TGA: the colour map ends past the file"},
      {"TGA a byte short", decodecg::ReadTGA, Tga(2, 2, 1, 24, {1, 2, 3, 4, 5}),
       "TGA: pixel data ends past the file"},
      {"TGA without packets", decodecg::ReadTGA, Tga(10, 2, 1, 24, {}),
       "TGA: the packets end before the last pixel"},
      {"TGA run value cut", decodecg::ReadTGA, Tga(10, 2, 1, 32, {0x81, 1, 2, 3}),
       "TGA: a run value ends past the file"},
      {"TGA raw pixels cut", decodecg::ReadTGA, Tga(10, 2, 1, 24, {0x01, 1, 2, 3, 4, 5}),
       "TGA: raw pixels end past the file"},
      {"QNT cut in its header", kDecoder, Cut(qnt, 20), "QNT: the header ends past the file"},
      {"QNT version 3", kDecoder, With32(qnt, 4, 3), "QNT: version not 0, 1 or 2"},
      {"QNT of 32 bits with colour", kDecoder, tools::WriteQNT(Pattern(5, 4, 2), deep),
       "QNT: bits per pixel not 24"},
      {"QNT header size past the file", kDecoder, With32(qnt, 8, static_cast<int32_t>(qnt.size())),
       "QNT: the colour plane starts past the data"},
      {"QNT alpha plane past the file", kDecoder, With32(qnt, 36, 100000),
       "QNT: the alpha plane starts past the data"},
      {"QNT width 0", kDecoder, With32(qnt, 20, 0), "QNT: width or height out of range"},
      {"QNT corrupt colour stream", kDecoder, qntCorrupt, "QNT: the colour plane does not inflate"},
      {"PM of 39 bytes", kDecoder, Cut(pm, 39), "PM: the header ends past the file"},
      {"PM of 24 bits", kDecoder, tools::MakePM(24, 1, 1, pmCodes, nullptr),
       "PM: bits per pixel not 8 or 16"},
      {"PM of height -1", kDecoder, tools::MakePM(16, 1, -1, pmCodes, nullptr),
       "PM: width or height out of range"},
      {"PM codes past the file", kDecoder, With32(pm, 32, 1000),
       "PM: the colour codes start past the data"},
      {"PM alpha codes past the file", kDecoder, With32(pmWithAlpha, 36, 1000),
       "PM: the alpha codes start past the data"},
      {"PM word cut short", kDecoder, tools::MakePM(16, 1, 1, {0x34}, nullptr),
       "PM: the colour codes end early"},
      {"PM plane that only ignores", kDecoder, tools::MakePM(8, 1, 1, {0xF9, 0xFA, 0xFB}, nullptr),
       "PM: the alpha codes end early"},
      {"PNG grey with alpha", kDecoder, png, "PNG: colour type 4 at 8 bits is not read"},
      {"PNG cut short", kDecoder, Cut(WritePng(grey), 40), "PNG: read past the end of the data"},
      {"JPEG without an image", kDecoder, Cut(Jpeg(4, 4), 20),
       "JPEG: JPEG datastream contains no image"},
      {"QZJ cut in its header", kDecoder, Cut(qzj, 35), "QZJ: the header ends past the file"},
      {"QZJ second word 1", kDecoder, With32(qzj, 4, 1), "QZJ: the header's second word is not 0"},
      {"QZJ without parts", kDecoder, tools::WriteQZJ(4, 4, {}, {}),
       "QZJ: neither part is present"},
      {"QZJ colour part past the file", kDecoder, With32(qzj, 24, 100000),
       "QZJ: the colour part ends past the file"},
      {"QZJ mask part past the file", kDecoder, With32(qzj, 32, 100000),
       "QZJ: the mask part ends past the file"},
      {"QZJ sides of another JPEG", kDecoder, tools::WriteQZJ(4, 4, Jpeg(8, 4), mask),
       "QZJ: colour part: JPEG: 8 x 4, not 4 x 4"},
      {"QZJ mask not an image", kDecoder, tools::WriteQZJ(4, 4, {}, Bytes(40, 'x')),
       "QZJ: mask: not a recognised image"},
      {"QZJ mask smaller than the image", kDecoder,
       tools::WriteQZJ(4, 4, {}, tools::WriteBMP(Pattern(2, 4, 3), {8})),
       "QZJ: the mask is smaller than the image"},
      {"QZJ masks three deep", kDecoder, nested3,
       "QZJ: mask: QZJ: mask: QZJ: masks nested too deep"},
  };
  ASSERT_NE(Decode(qzj), nullptr);
  ASSERT_NE(Decode(nested1), nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(c.reader == kDecoder ? Decode(c.file) : Read(c.reader, c.file), nullptr) << c.name;
    EXPECT_EQ(common::LastRefusal(), c.reason) << c.name;
  }
}

// The decoder says why too, and forgets the reason once an image decodes.
TEST_F(RefusalReasonTest, TheDecoderKeepsTheLastReason) {
  EXPECT_EQ(Decode(Bytes(40, 'x')), nullptr);
  EXPECT_EQ(common::LastRefusal(), "not a recognised image");
  const Bytes bmp = tools::WriteBMP(Pattern(3, 3, 1), {24});
  EXPECT_EQ(Decode(Cut(bmp, bmp.size() - 4)), nullptr);
  EXPECT_EQ(common::LastRefusal(), "BMP: pixel data ends past the file");
  EXPECT_NE(Decode(bmp), nullptr);
  EXPECT_EQ(common::LastRefusal(), "");
}

struct FileCase {
  const char* name;
  Bytes file;
  std::string reason;
};

// Pictures whose sides ask for far more than their data can hold: the data is
// checked first, so they are refused without the picture's memory being made.
TEST_F(RefusalReasonTest, PicturesLargerThanTheirDataAreRefusedFirst) {
  Bytes qnt = tools::WriteQNT(Pattern(2, 2, 4));
  qnt = Cut(With32(With32(With32(qnt, 20, 8192), 24, 8192), 36, 4), 68 + 4);
  Bytes jpeg = Jpeg(8, 8);
  size_t sof = 2;
  while (sof + 1 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  size_t sos = sof;
  while (sos + 1 < jpeg.size() && !(jpeg[sos] == 0xFF && jpeg[sos + 1] == 0xDA)) ++sos;
  ASSERT_LT(sos + 4, jpeg.size());
  for (size_t at : {sof + 5, sof + 7}) {  // height, width: big-endian 8192
    jpeg[at] = 0x20;
    jpeg[at + 1] = 0;
  }
  const size_t scanBytes = jpeg.size() - (sos + 2 + (size_t{jpeg[sos + 2]} << 8 | jpeg[sos + 3]));
  PngSpec rgb;
  rgb.colourType = 2;
  rgb.width = rgb.height = 8;
  rgb.samples.assign(8 * 8 * 3, 0x40);
  Bytes png = WritePng(rgb);
  for (size_t at : {16, 20}) png = With32(png, at, 0x00200000);               // big-endian 8192
  const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));  // IHDR's CRC
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  size_t idat = 8;
  while (idat + 8 < png.size() && std::memcmp(png.data() + idat + 4, "IDAT", 4) != 0)
    idat += 12 + (size_t{png[idat + 2]} << 8 | png[idat + 3]);
  ASSERT_LT(idat + 8, png.size());
  const size_t imageBytes = size_t{png[idat + 2]} << 8 | png[idat + 3];
  const Bytes pm = tools::MakePM(16, 8192, 8192, {0xFF, 0xFF}, nullptr);
  // One run packet and the TGA 2.0 footer by which the decoder knows the file.
  const std::string footer("\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0", 26);
  Bytes tga = Tga(10, 8192, 8192, 24, {0xFF, 1, 2, 3});
  tga.insert(tga.end(), footer.begin(), footer.end());
  const size_t pmCodes = pm.size() - (size_t{pm[32]} | size_t{pm[33]} << 8);
  const FileCase cases[] = {
      {"QNT", qnt, "QNT: the colour plane's 4 bytes cannot hold 8192 x 8192 pixels"},
      {"PM", pm,
       "PM: the colour codes' " + std::to_string(pmCodes) +
           " bytes cannot hold 8192 x 8192 pixels"},
      {"TGA", tga, "TGA: 30 bytes of packets cannot hold 8192 x 8192 pixels"},
      {"PNG", png,
       "PNG: " + std::to_string(imageBytes) +
           " bytes of image data cannot hold 8192 x 8192 pixels"},
      {"JPEG", jpeg,
       "JPEG: " + std::to_string(scanBytes) + " bytes of scan data cannot hold 8192 x 8192 pixels"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.file.size(), 1024u);
    const int64_t peak = testsupport::PeakGrowth([&] { return Decode(c.file) == nullptr; });
    EXPECT_NE(peak, testsupport::kPeakFailed);
    EXPECT_LT(peak, testsupport::kHostilePeakLimit);
    EXPECT_EQ(Decode(c.file), nullptr);
    EXPECT_EQ(common::LastRefusal(), c.reason);
  }
}

// Archives and tables ------------------------------------------------------------

class ArchiveRefusalTest : public testsupport::GameFolderTest {
 protected:
  void Write(const char* name, const Bytes& bytes) {
    game_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(ArchiveRefusalTest, UzoSaysWhy) {
  const std::vector<tools::UzoWriterEntry> entries = {{"x", {'x', 'x'}}};
  const Bytes table = tools::MakeUZOTable(entries);
  auto with = [&](auto change, int32_t count = 1) {
    tools::UzoOptions options;
    change(options);
    return tools::MakeUZO(table, count, {'x', 'x'}, options);
  };
  const Bytes good = tools::WriteUZO(entries);
  const FileCase cases[] = {
      {"short header", Cut(good, 27), "UZO: the header ends past the file"},
      {"wrong magic", with([](tools::UzoOptions& o) { o.magic = "ZornArcH"; }),
       "UZO: no ZornArch signature"},
      {"version 3", with([](tools::UzoOptions& o) { o.version = 3; }), "UZO: version not 2"},
      {"short info block", Cut(good, 40), "UZO: the table header ends past the file"},
      {"info size below 16", with([](tools::UzoOptions& o) { o.infoSize = 15; }),
       "UZO: a negative table size or entry count"},
      {"packed table past the end", with([](tools::UzoOptions& o) { o.infoSize = 0x7FFFFFFF; }),
       "UZO: the table ends past the file"},
      {"unpacked size no table can give",
       with([](tools::UzoOptions& o) { o.unpackedSize = 0x7FFFFFF0; }),
       "UZO: the table claims more than its packed size can hold"},
      {"table inflates shorter than stated",
       with([](tools::UzoOptions& o) { o.unpackedSize = 40; }),
       "UZO: the table does not inflate to its stated size"},
      {"a second entry the table lacks", with([](tools::UzoOptions&) {}, 2),
       "UZO: entry 2 of 2 is cut short or out of range"},
  };
  uzofactory::CUZOFile missing;
  EXPECT_FALSE(missing.Open("missing", true));
  EXPECT_EQ(common::LastRefusal(), "UZO: the file cannot be opened");
  for (const FileCase& c : cases) {
    Write("a.uzo", c.file);
    uzofactory::CUZOFile file;
    EXPECT_FALSE(file.Open("a", true)) << c.name;
    EXPECT_EQ(common::LastRefusal(), c.reason) << c.name;
  }
  TakeMessages();
}

// A table of 128 KiB of noise, stored, claiming all that its packed size allows
// (132 MiB): the claim never sizes memory, which follows what really inflates.
TEST_F(ArchiveRefusalTest, UzoTableClaimsDoNotSizeMemory) {
  Bytes noise(128 << 10);
  uint32_t state = 1;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  tools::UzoOptions options;
  options.level = 0;
  options.unpackedSize = static_cast<int32_t>(noise.size() * 1032);
  Write("claims.uzo", tools::MakeUZO(noise, 1, {}, options));
  const int64_t peak = testsupport::PeakGrowth([] {
    uzofactory::CUZOFile file;
    return !file.Open("claims", true);
  });
  EXPECT_NE(peak, testsupport::kPeakFailed);
  EXPECT_LT(peak, testsupport::kHostilePeakLimit);
  uzofactory::CUZOFile file;
  EXPECT_FALSE(file.Open("claims", true));
  EXPECT_EQ(common::LastRefusal(), "UZO: the table does not inflate to its stated size");
  TakeMessages();
}

TEST_F(ArchiveRefusalTest, YipSaysWhy) {
  const Bytes payload(20, 7);
  auto with = [&](auto change) {
    tools::YipOptions options;
    change(options);
    return tools::WriteYIP(payload, options);
  };
  Bytes badMagic = tools::WriteYIP(payload);
  badMagic[0] = 'Z';
  const FileCase cases[] = {
      {"15 bytes", Cut(tools::WriteYIP(payload), 15), "YIP: shorter than its header"},
      {"wrong magic", badMagic, "YIP: no YIP signature"},
      {"version 2", with([](tools::YipOptions& o) { o.version = 2; }), "YIP: version not 1"},
      {"a stated size one too large", with([](tools::YipOptions& o) { o.totalSize = 37; }),
       "YIP: the size it states is not the file's"},
      {"check word 1", with([](tools::YipOptions& o) { o.check = 1; }),
       "YIP: the check word is not 1234"},
  };
  IDecodeYIP* decoder = decodeyip::CreateDecodeYIP(decodeyip::kDecodeYIPGuid);
  ASSERT_NE(decoder, nullptr);
  for (const FileCase& c : cases) {
    EXPECT_EQ(decoder->Decode(c.file.data(), static_cast<int32_t>(c.file.size())), nullptr)
        << c.name;
    EXPECT_EQ(common::LastRefusal(), c.reason) << c.name;
  }
  decoder->Release();
}

TEST_F(ArchiveRefusalTest, Kz2SaysWhy) {
  auto with = [](auto change) {
    tools::Kz2Table table;
    change(table);
    return tools::WriteKZ2(table);
  };
  const Bytes counts = with([](tools::Kz2Table&) {});
  Bytes oneString = with([](tools::Kz2Table& t) { t.numofLink = t.numofString = 1; });
  oneString.push_back('x');
  const FileCase cases[] = {
      {"a signature without its end", {'K', 'Z', '2'}, "KZ2: the signature has no end"},
      {"KZ3", with([](tools::Kz2Table& t) { t.magic = "KZ3"; }), "KZ2: no KZ2 signature"},
      {"counts cut short", Cut(counts, 12), "KZ2: the header ends past the file"},
      {"a thousand links of a thousand values",
       with([](tools::Kz2Table& t) { t.numofLink = t.numofDWORD = 1000; }),
       "KZ2: more cells than the file can hold"},
      {"a string without its end", oneString, "KZ2: the strings end past the file"},
      {"a named value cut short", with([](tools::Kz2Table& t) { t.namedCount = 1; }),
       "KZ2: the named values end past the file"},
  };
  std::unique_ptr<IKZTLoader, Releaser> loader(kzt::CreateKZTLoader(kzt::kBinaryLoaderGuid));
  ASSERT_NE(loader, nullptr);
  EXPECT_FALSE(loader->Load("missing.wai"));
  EXPECT_EQ(common::LastRefusal(), "KZ2: the file cannot be read");
  for (const FileCase& c : cases) {
    Write("t.wai", c.file);
    EXPECT_FALSE(loader->Load("t.wai")) << c.name;
    EXPECT_EQ(common::LastRefusal(), c.reason) << c.name;
  }
}

TEST_F(ArchiveRefusalTest, KztTextSaysWhy) {
  auto text = [](std::string_view statements) { return tools::ScrambleKZT(statements); };
  const FileCase cases[] = {
      {"an empty file", {}, "KZT: the file cannot be read or is empty"},
      {"no = after NumofLink", text("NumofLink 5\r\n"), "KZT: line 1 does not parse"},
      {"an unknown keyword on line 2", text("Version = 1\r\nNumofLinks = 5\r\n"),
       "KZT: line 2 does not parse"},
  };
  std::unique_ptr<IKZTLoader, Releaser> loader(kzt::CreateKZTLoader(kzt::kTextLoaderGuid));
  ASSERT_NE(loader, nullptr);
  for (const FileCase& c : cases) {
    Write("t.kzt", c.file);
    EXPECT_FALSE(loader->Load("t.kzt")) << c.name;
    EXPECT_EQ(common::LastRefusal(), c.reason) << c.name;
  }
}

// The link map is read when the loader first scans the folder.
TEST_F(ArchiveRefusalTest, QrdSaysWhy) {
  const FileCase cases[] = {
      {"5 bytes", {1, 0, 0, 2, 0}, "QRD: the link map's sectors end past the file"},
      {"a map ending before it starts",
       {2, 0, 0, 1, 0, 0},
       "QRD: the link map ends before it starts"},
      {"a map past the file", {1, 0, 0, 2, 0, 0}, "QRD: the link map ends past the file"},
  };
  for (const FileCase& c : cases) {
    Write("xGA.QRD", c.file);
    ASSERT_TRUE(qrdloader::CreateQRDLoader());
    IQRDFileManager3* loader = qrdloader::QueryQRDLoader(qrdloader::kQRDLoaderGuid3);
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(loader->GetFile(0), nullptr) << c.name;
    EXPECT_EQ(loader->GetFile(0)->GetLinkCount(), 0) << c.name;
    EXPECT_EQ(common::LastRefusal(), c.reason) << c.name;
    loader->Release();
    qrdloader::DestroyQRDLoader();
  }
}

}  // namespace
}  // namespace refusal_reason_test
}  // namespace readertest
