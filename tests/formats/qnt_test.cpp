// QNT: the reader on hand-made planes and odd headers, and the encoder, whose
// files are checked by a decoder of this test written from the format
// description alone and by the runtime's reader.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "formats/cg/cg_readers.h"
#include "formats/cg/encode_qnt.h"
#include "tests/formats/cg_decoder_fixture.h"
#include "tools/writers/cg_writers.h"

namespace qnt_test {
namespace {

using cgtest::Bytes;
using cgtest::DecoderTest;

// --- The test's own QNT decoder ---------------------------------------------------

int32_t Field(const Bytes& file, size_t at) {
  // Each byte is widened to uint32_t before its shift, so a high byte of 0x80 or more is not
  // shifted into the sign bit of an int. The bytes are little-endian and the result is signed: FB
  // FF FF FF reads as -5. The index is not checked, so a caller must know that four bytes exist
  // from `at` on.
  return static_cast<int32_t>(uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 |
                              uint32_t{file[at + 2]} << 16 | uint32_t{file[at + 3]} << 24);
}

// What ReferenceDecode could read. An early return leaves `ok` false but keeps the fields and
// planes filled up to then, so check `ok` before indexing `colour` or `alpha`.
struct QntFile {
  bool ok = false;
  int32_t version = 0, headerSize = 0, x = 0, y = 0, width = 0, height = 0, bitsPerPixel = 0;
  int32_t reserved = 0, colourSize = 0, alphaSize = 0;
  // Three planes one after another, blue, green, red, each padded to even sides and laid out in 2
  // x 2 blocks. The round trip tests deflate these bytes again to compare streams.
  Bytes colourStored;  // unpacked, as in the file
  // Padded to even sides like a colour plane, but laid out row by row.
  Bytes alphaStored;
  Bytes colour;  // width x height x (blue, green, red)
  Bytes alpha;   // width x height
  // Starts true and is and-ed over each plane read, so a file without planes keeps it true.
  bool paddingZero = true;
};

// Inverts "stored = prediction - value" over a padded w2 x h2 grid of one channel.
Bytes Unpredict(const Bytes& stored, int32_t w2, int32_t h2) {
  // Each value is predicted from neighbours already restored in `v`, not from stored bytes, so the
  // loops must run top to bottom and left to right. A 2 x 2 grid stored as rows (200, 0) and (100,
  // 0) gives 200, then 200 - 0 = 200, then 200 - 100 = 100, then (200 + 100) / 2 - 0 = 150.
  Bytes v(stored.size());
  auto at = [&](int32_t x, int32_t y) -> uint8_t& { return v[static_cast<size_t>(y) * w2 + x]; };
  for (int32_t y = 0; y < h2; ++y) {
    for (int32_t x = 0; x < w2; ++x) {
      const int s = stored[static_cast<size_t>(y) * w2 + x];
      int predicted;
      if (x == 0 && y == 0) {
        // The first value has no neighbour to predict it, so it is stored as it is rather than as
        // a difference.
        at(x, y) = static_cast<uint8_t>(s);
        continue;
      } else if (y == 0) {
        predicted = at(x - 1, 0);
      } else if (x == 0) {
        predicted = at(0, y - 1);
      } else {
        // The sum is taken as an int, up to 510, and halved before anything wraps to a byte.
        // Adding in uint8_t would turn 200 + 100 into 44 and predict 22 instead of 150.
        predicted = (at(x, y - 1) + at(x - 1, y)) / 2;
      }
      // The cast wraps modulo 256, which is how a byte can carry differences of either sign: a
      // prediction of 10 and a stored 246 give -236, which becomes 20.
      at(x, y) = static_cast<uint8_t>(predicted - s);
    }
  }
  return v;
}

// Whether the padding column and row of a stored w2 x h2 grid hold zeros.
bool PaddingZero(const Bytes& grid, int32_t width, int32_t height) {
  // Rounds each side up to the next even number: 3 becomes 4, and 4 stays 4 and so has no padding.
  const int32_t w2 = (width + 1) / 2 * 2, h2 = (height + 1) / 2 * 2;
  for (int32_t y = 0; y < h2; ++y) {
    for (int32_t x = 0; x < w2; ++x) {
      if ((x >= width || y >= height) && grid[static_cast<size_t>(y) * w2 + x] != 0) return false;
    }
  }
  return true;
}

// Unpacks one zlib stream into `out`, which the caller must already have sized to the exact plane
// length. A broken stream, one that is too long and one that is too short all give false.
bool Inflate(const Bytes& file, size_t at, int32_t packed, Bytes& out) {
  // `packed` is tested for less than 1 first, so a negative size does not become a huge count in
  // the cast that follows.
  if (packed < 1 || at + static_cast<size_t>(packed) > file.size()) return false;
  // uncompress reads the room available from `length` and writes back the number of bytes it
  // produced, so comparing it with out.size() afterwards catches a stream that ends early.
  uLongf length = out.size();
  return uncompress(out.data(), &length, file.data() + at, static_cast<uLong>(packed)) == Z_OK &&
         length == out.size();
}

// Reads the header, then the colour stream, then the alpha stream. For each plane it checks the
// padding while the differences are still stored, undoes the prediction over the padded grid and
// copies out the visible part. The order matters: padding pixels have values of their own after
// prediction, so zeros can be looked for in the stored grid alone.
QntFile ReferenceDecode(const Bytes& file) {
  QntFile q;
  // 48 bytes cover both header layouts: the last field read ends at byte 40 in version 0 and at
  // byte 44 in the others.
  if (file.size() < 48 || std::memcmp(file.data(), "QNT", 4) != 0) return q;
  q.version = Field(file, 4);
  // Version 0 has no header size field, so its fields start four bytes earlier and its header
  // length is fixed at 48. In other versions the width, for instance, is at 12 + 8 = 20.
  const size_t base = q.version == 0 ? 8 : 12;
  q.headerSize = q.version == 0 ? 48 : Field(file, 8);
  q.x = Field(file, base);
  q.y = Field(file, base + 4);
  q.width = Field(file, base + 8);
  q.height = Field(file, base + 12);
  q.bitsPerPixel = Field(file, base + 16);
  q.reserved = Field(file, base + 20);
  q.colourSize = Field(file, base + 24);
  q.alphaSize = Field(file, base + 28);
  const int32_t w2 = (q.width + 1) / 2 * 2, h2 = (q.height + 1) / 2 * 2;
  const size_t plane = static_cast<size_t>(w2) * h2;
  const size_t pixels = static_cast<size_t>(q.width) * q.height;
  if (q.colourSize > 0) {
    // The three channels are packed as one stream, so they are unpacked together and split
    // afterwards.
    q.colourStored.resize(plane * 3);
    if (!Inflate(file, static_cast<size_t>(q.headerSize), q.colourSize, q.colourStored)) return q;
    q.colour.resize(pixels * 3);
    for (int c = 0; c < 3; ++c) {
      // Undo the 2 x 2 blocks: per pair of rows, per pair of columns, four values.
      Bytes grid(plane);
      const uint8_t* blocks = q.colourStored.data() + plane * c;
      size_t i = 0;
      for (int32_t by = 0; by < h2; by += 2) {
        for (int32_t bx = 0; bx < w2; bx += 2) {
          // Inside a block the order goes down before across: top left, bottom left, top right,
          // bottom right. The bytes 200, 100, 0, 0 therefore make the rows (200, 0) and (100, 0).
          grid[static_cast<size_t>(by) * w2 + bx] = blocks[i++];
          grid[static_cast<size_t>(by + 1) * w2 + bx] = blocks[i++];
          grid[static_cast<size_t>(by) * w2 + bx + 1] = blocks[i++];
          grid[static_cast<size_t>(by + 1) * w2 + bx + 1] = blocks[i++];
        }
      }
      q.paddingZero = q.paddingZero && PaddingZero(grid, q.width, q.height);
      const Bytes values = Unpredict(grid, w2, h2);
      for (int32_t y = 0; y < q.height; ++y) {
        for (int32_t x = 0; x < q.width; ++x) {
          // Source rows are w2 long and target rows q.width long, so a padding column is skipped
          // here, and a padding row is never reached. The three passes over `c` interleave the
          // channels.
          q.colour[(static_cast<size_t>(y) * q.width + x) * 3 + c] =
              values[static_cast<size_t>(y) * w2 + x];
        }
      }
    }
  }
  if (q.alphaSize > 0) {
    q.alphaStored.resize(plane);
    // The alpha stream follows the colour stream with no gap. std::max treats a negative colour
    // size as no colour, just as the test of `colourSize > 0` above does.
    if (!Inflate(file, static_cast<size_t>(q.headerSize) + std::max(q.colourSize, 0), q.alphaSize,
                 q.alphaStored)) {
      return q;
    }
    q.paddingZero = q.paddingZero && PaddingZero(q.alphaStored, q.width, q.height);
    const Bytes values = Unpredict(q.alphaStored, w2, h2);
    q.alpha.resize(pixels);
    for (int32_t y = 0; y < q.height; ++y) {
      for (int32_t x = 0; x < q.width; ++x) {
        q.alpha[static_cast<size_t>(y) * q.width + x] = values[static_cast<size_t>(y) * w2 + x];
      }
    }
  }
  // The header and the two streams must account for the file to the last byte, so trailing bytes
  // fail a file whose planes unpacked well.
  q.ok = static_cast<size_t>(q.headerSize) + std::max(q.colourSize, 0) + std::max(q.alphaSize, 0) ==
         file.size();
  return q;
}

// --- The reader -------------------------------------------------------------------

struct Pixel {
  // The order matches the bytes of a BGRA pixel. PixelsOf and the expected lists fill the struct
  // by position, so reordering the members would swap channels without a compile error.
  uint8_t b, g, r, a;
  bool operator==(const Pixel&) const = default;
};

// Takes the pixels row by row, four bytes each, so that a failed comparison prints whole pixels.
std::vector<Pixel> PixelsOf(const cgtest::Pixels& p) {
  std::vector<Pixel> out;
  for (size_t i = 0; i < p.bgra.size(); i += 4) {
    out.push_back({p.bgra[i], p.bgra[i + 1], p.bgra[i + 2], p.bgra[i + 3]});
  }
  return out;
}

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Pixel. The channels are printed as int because a uint8_t would be written to the stream as a
// character.
void PrintTo(const Pixel& p, std::ostream* os) {
  *os << "(" << int{p.b} << "," << int{p.g} << "," << int{p.r} << "," << int{p.a} << ")";
}

// One picture given as stored differences, with the pixels it must decode to. Each plane holds the
// padded size, so 3 x 1 needs 4 x 2 = 8 bytes, while `expected` holds width x height pixels.
struct PlaneCase {
  const char* name;
  int32_t width, height;
  std::vector<Bytes> colour;  // blue, green, red in block order, or none
  Bytes alpha;                // row by row, or none
  bool hasPixel, hasAlpha;
  std::vector<Pixel> expected;
};

class QntTest : public DecoderTest {};

// The expected pixels are worked out by hand, so this test does not rest on ReferenceDecode. In
// the 2x3 case blue starts at 40; right of it is 40 - 20 = 20, below it 40 - 10 = 30, then (20 +
// 30) / 2 = 25. The third row starts with 30 - 5 = 25 and ends with (25 + 25) / 2 - 99 = -74,
// which wraps to 182.
TEST_F(QntTest, HandMadePlanesInEveryVersion) {
  const PlaneCase cases[] = {
      {"2x2 colour; up 200 and left 100 predict 150, and sums wrap only after the shift",
       2,
       2,
       {{200, 100, 0, 0}, {10, 246, 5, 3}, {255, 255, 1, 0}},
       {},
       true,
       false,
       {{200, 10, 255, 255}, {200, 5, 254, 255}, {100, 20, 0, 255}, {150, 9, 127, 255}}},
      {"3x1 alpha only: a padding column and row that are dropped",
       3,
       1,
       {},
       {50, 206, 0, 7, 9, 9, 9, 9},
       false,
       true,
       {{0, 0, 0, 50}, {0, 0, 0, 100}, {0, 0, 0, 100}}},
      {"1x1 colour and alpha: only pixel (0, 0) of the 2x2 planes",
       1,
       1,
       {{7, 1, 2, 3}, {8, 4, 5, 6}, {9, 7, 8, 9}},
       {77, 1, 2, 3},
       true,
       true,
       {{7, 8, 9, 77}}},
      {"2x3 colour: first column predicts from above, first row from the left",
       2,
       3,
       // Blocks: rows 0-1 then rows 2-3 (3 is padding).
       {{40, 10, 20, 0, 5, 99, 99, 99}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 255, 2, 0, 254, 0, 0, 0}},
       {},
       true,
       false,
       {{40, 0, 1, 255},
        {20, 0, 255, 255},
        {30, 0, 2, 255},
        {25, 0, 128, 255},
        {25, 0, 4, 255},
        {182, 0, 66, 255}}},
  };
  for (int32_t version = 0; version <= 2; ++version) {
    for (const auto& c : cases) {
      // The channels are joined into one buffer, blue first, because the file packs them as a
      // single stream.
      Bytes colour;
      for (const auto& channel : c.colour)
        colour.insert(colour.end(), channel.begin(), channel.end());
      tools::QntOptions options;
      options.version = version;
      // The offsets differ by version, (1, 0), (2, -1) and (3, -2), so a reader that takes the
      // fields from another version's positions fails, as does one that reads them as unsigned.
      options.x = version + 1;
      options.y = -version;
      const auto surface =
          Decode(tools::MakeQNT(c.width, c.height, c.colour.empty() ? nullptr : &colour,
                                c.alpha.empty() ? nullptr : &c.alpha, options));
      const std::string what = std::string(c.name) + " (version " + std::to_string(version) + ")";
      ASSERT_NE(surface, nullptr) << what;
      const auto pixels = cgtest::ReadBack(surface.get());
      EXPECT_EQ(pixels.hasPixel, c.hasPixel) << what;
      EXPECT_EQ(pixels.hasAlpha, c.hasAlpha) << what;
      EXPECT_EQ(PixelsOf(pixels), c.expected) << what;
      EXPECT_EQ(surface->GetOffsetX(), version + 1) << what;
      EXPECT_EQ(surface->GetOffsetY(), -version) << what;
    }
  }
}

TEST_F(QntTest, WriterPicturesOfOddSizesReadBack) {
  const struct { int32_t width, height; } sizes[] = {{1, 1}, {3, 5}, {4, 1}, {1, 6}, {37, 19}};
  uint32_t seed = 100;
  for (const auto& size : sizes) {
    for (const bool withAlpha : {false, true}) {
      const auto image = cgtest::RandomImage(size.width, size.height, ++seed);
      tools::QntOptions options;
      options.alpha = withAlpha;
      const auto surface = Decode(tools::WriteQNT(image, options));
      ASSERT_NE(surface, nullptr);
      const auto pixels = cgtest::ReadBack(surface.get());
      for (size_t i = 0; i < image.bgra.size(); i += 4) {
        // With no alpha plane in the file, the reader must fill the alpha byte with 255 whatever
        // the source image held there.
        const Pixel expected{image.bgra[i], image.bgra[i + 1], image.bgra[i + 2],
                             withAlpha ? image.bgra[i + 3] : uint8_t{255}};
        ASSERT_EQ(
            (Pixel{pixels.bgra[i], pixels.bgra[i + 1], pixels.bgra[i + 2], pixels.bgra[i + 3]}),
            expected)
            << size.width << "x" << size.height << " pixel " << i / 4;
      }
    }
  }
}

// Any stored bytes, padding included, over rows longer than one vector step and
// with a partial one, read as the test's own decoder reads them.
TEST_F(QntTest, RandomStoredPlanesReadAsTheTestDecoderReadsThem) {
  const struct {
    int32_t width, height;
    bool colour, alpha;
  } cases[] = {
      {37, 19, true, true}, {40, 3, true, false}, {17, 1, true, true}, {9, 8, false, true}};
  // The seed is fixed, so a failure comes back with the same bytes on the next run.
  std::mt19937 random(31);
  for (const auto& c : cases) {
    // Padded size of one plane: 37 x 19 gives 38 x 20 = 760 bytes, and 9 x 8 gives 10 x 8 = 80.
    const size_t plane = static_cast<size_t>((c.width + 1) / 2 * 2) * ((c.height + 1) / 2 * 2);
    Bytes colour(c.colour ? plane * 3 : 0), alpha(c.alpha ? plane : 0);
    for (auto& b : colour) b = static_cast<uint8_t>(random());
    for (auto& b : alpha) b = static_cast<uint8_t>(random());
    const auto file = tools::MakeQNT(c.width, c.height, c.colour ? &colour : nullptr,
                                     c.alpha ? &alpha : nullptr, tools::QntOptions{});
    const QntFile q = ReferenceDecode(file);
    // Must be fatal: the loop below indexes q.colour and q.alpha, which may be empty or incomplete
    // when `ok` is false.
    ASSERT_TRUE(q.ok) << c.width << "x" << c.height;
    const auto surface = Decode(file);
    ASSERT_NE(surface, nullptr) << c.width << "x" << c.height;
    // An absent colour plane is expected as zeros and an absent alpha plane as 255.
    std::vector<Pixel> expected;
    for (size_t i = 0; i < static_cast<size_t>(c.width) * c.height; ++i) {
      expected.push_back(
          {c.colour ? q.colour[i * 3] : uint8_t{0}, c.colour ? q.colour[i * 3 + 1] : uint8_t{0},
           c.colour ? q.colour[i * 3 + 2] : uint8_t{0}, c.alpha ? q.alpha[i] : uint8_t{255}});
    }
    EXPECT_EQ(PixelsOf(cgtest::ReadBack(surface.get())), expected)
        << c.width << "x" << c.height << (c.alpha ? " with alpha" : "");
  }
}

// The inverse of Field, low byte first. The file is taken by value, so the caller's copy stays
// intact and calls can be nested to change two fields. The cast to uint32_t makes the shifts of a
// negative value plain bit moves.
Bytes WithField(Bytes file, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i)
    file[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  return file;
}

// Starts from one good 5 x 4 file with both planes and changes one thing at a time, so each
// refusal points at one rule. The offsets are those of a header with a size field: version at 4,
// header size at 8, width at 20, height at 24, colour size at 36 and alpha size at 40.
TEST_F(QntTest, HeadersAndPlanes) {
  const auto image = cgtest::RandomImage(5, 4, 7);
  tools::QntOptions both;
  both.alpha = true;
  const Bytes good = tools::WriteQNT(image, both);
  tools::QntOptions alphaOnly;
  alphaOnly.colour = false;
  alphaOnly.alpha = true;
  alphaOnly.bitsPerPixel = 32;
  tools::QntOptions wideHeader;
  wideHeader.headerSize = 100;
  tools::QntOptions version1;
  version1.version = 1;
  tools::QntOptions deep;
  deep.bitsPerPixel = 32;
  tools::QntOptions none;
  none.colour = false;
  const int32_t colourSize = Field(good, 36);
  Bytes corrupt = good;
  // The low four bits of this byte name the compression method, 8 for deflate. Flipping them gives
  // 7, so zlib rejects the stream at once.
  corrupt[68] ^= 0xFF;  // the zlib header
  // The alpha stream itself is whole and just its stated size runs past the end of the file. The
  // reader is expected to take the bytes that are there.
  Bytes overstated = WithField(good, 40, Field(good, 40) + 1000);

  struct Case {
    const char* name;
    Bytes file;
    bool decodes;
  };
  // Some cases differ by a detail. The header size past the end equals the file size, so the first
  // stream would start just after the last byte. The larger colour size pushes the start of the
  // alpha stream out of the file. A depth of 32 is refused when a colour plane is present and
  // accepted without one.
  const Case cases[] = {
      {"version 1", tools::WriteQNT(image, version1), true},
      {"version 3", WithField(good, 4, 3), false},
      {"version -1", WithField(good, 4, -1), false},
      {"a longer header", tools::WriteQNT(image, wideHeader), true},
      {"header size negative", WithField(good, 8, -5), false},
      {"header size past the end", WithField(good, 8, static_cast<int32_t>(good.size())), false},
      {"alpha plane past the end", WithField(good, 36, colourSize + 5000), false},
      {"32 bits per pixel with colour", tools::WriteQNT(image, deep), false},
      {"32 bits per pixel with alpha only", tools::WriteQNT(image, alphaOnly), true},
      {"no plane", tools::WriteQNT(image, none), true},
      {"a corrupt stream", corrupt, false},
      {"an alpha size beyond the data, stream complete", overstated, true},
      {"width 0", WithField(good, 20, 0), false},
      {"height -3", WithField(good, 24, -3), false},
      {"a side above the limit", WithField(good, 20, decodecg::kMaxImageSide + 1), false},
      {"more pixels than the limit",
       WithField(WithField(good, 20, decodecg::kMaxImageSide), 24, decodecg::kMaxImageSide), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.file) != nullptr, c.decodes) << c.name;

  // Every cut inside the header fields is refused.
  for (size_t length = 1; length < 44; ++length) {
    EXPECT_EQ(Decode(Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(length))), nullptr)
        << length;
  }
}

TEST_F(QntTest, NoPlaneGivesAColourSurfaceOfZeros) {
  tools::QntOptions none;
  none.colour = false;
  const auto surface = Decode(tools::WriteQNT(cgtest::RandomImage(3, 2, 8), none));
  ASSERT_NE(surface, nullptr);
  const auto pixels = cgtest::ReadBack(surface.get());
  EXPECT_TRUE(pixels.hasPixel);
  EXPECT_FALSE(pixels.hasAlpha);
  // The alpha bytes are zero here too, unlike a picture with a colour plane and no alpha, which
  // reads back with 255.
  EXPECT_EQ(pixels.bgra, Bytes(3 * 2 * 4, 0));
}

TEST_F(QntTest, APlaneCutShortDecodesFromTheBytesPresent) {
  const auto image = cgtest::RandomImage(64, 64, 9);
  Bytes file = tools::WriteQNT(image);
  // Keeps the 68-byte header and the first half of the packed colour. Unpacked, each channel is 64
  // x 64 = 4096 bytes of 12288, so the middle falls inside green, which is why the loop below
  // makes no claim about green.
  file.resize(68 + static_cast<size_t>(Field(file, 36)) / 2);
  const auto surface = Decode(file);
  ASSERT_NE(surface, nullptr);
  const auto pixels = cgtest::ReadBack(surface.get());
  // Half the packed bytes hold the blue channel whole and none of the red one,
  // whose missing differences read as zeros.
  for (size_t i = 0; i < pixels.bgra.size(); i += 4) {
    ASSERT_EQ(pixels.bgra[i], image.bgra[i]) << i / 4;
    // Zeros hold over the whole channel because the first value is then 0, each prediction from
    // zeros is 0, and 0 - 0 stays 0.
    ASSERT_EQ(pixels.bgra[i + 2], 0) << i / 4;
  }
}

// --- The encoder ------------------------------------------------------------------

struct Releaser {
  // Lets unique_ptr give back its one reference through Release instead of calling delete on a
  // counted object.
  void operator()(IInterface* object) const { object->Release(); }
};

// A surface over memory of the test's choosing: any depth, a pitch with slack, and
// optionally a separate alpha plane.
class CBufferSurface final : public ISurface {
 public:
  // The 5 spare bytes per row, and 3 in the second plane, expose code that computes a pitch from
  // the width: at 7 pixels of 24 bits a row is 26 bytes, not 21. The buffers hold at least one
  // byte, so surfaces with a zero side can be built too.
  CBufferSurface(int32_t width, int32_t height, int32_t bitsPerPixel, bool pixel, bool alpha,
                 bool secondPlane)
      : width_(width),
        height_(height),
        bits_(bitsPerPixel),
        pitch_(width * std::max(bitsPerPixel / 8, 1) + 5),
        secondPitch_(secondPlane ? width + 3 : 0),
        pixel_(pixel),
        alpha_(alpha),
        pixels_(static_cast<size_t>(std::max(pitch_ * height, 1))),
        plane_(static_cast<size_t>(std::max(secondPitch_ * height, 1))) {
    // Seeded from the size, so surfaces of equal size and depth hold equal pixels in every run.
    std::mt19937 random(static_cast<uint32_t>(width * 31 + height));
    for (auto& b : pixels_) b = static_cast<uint8_t>(random());
    for (auto& b : plane_) b = static_cast<uint8_t>(random());
  }
  // The count is a constant because these surfaces live on the test's stack: no Release may
  // destroy them.
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    return pixels_.data() + static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * (bits_ / 8);
  }
  // Returns null when built without a second plane, which goes with a second pitch of 0.
  uint8_t* GetSecondPlaneAddress(int32_t x, int32_t y) override {
    return secondPitch_ == 0 ? nullptr : plane_.data() + static_cast<size_t>(y) * secondPitch_ + x;
  }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return bits_; }
  int32_t GetPitch() override { return pitch_; }
  int32_t GetSecondPlanePitch() override { return secondPitch_; }
  bool HasPixel() override { return pixel_; }
  bool HasAlpha() override { return alpha_; }

 private:
  // Members are initialised in the order declared here, and the buffers are sized from the pitches
  // and the height, so these must stay above `pixels_` and `plane_`.
  int32_t width_, height_, bits_, pitch_, secondPitch_;
  bool pixel_, alpha_;
  Bytes pixels_, plane_;
};

// Builds on DecoderTest so that a test can encode a surface and hand the file to the runtime's
// reader through Decode.
class EncodeTest : public DecoderTest {
 protected:
  void SetUp() override {
    DecoderTest::SetUp();
    encoder_.reset(encodecg::CreateEncodeCG(encodecg::kEncodeCGGuid));
    // A fatal failure in SetUp keeps the test body from running, so tests can use `encoder_`
    // without checking it.
    ASSERT_NE(encoder_, nullptr);
  }

  // Gives the file as a plain copy, or an empty one when the encoder returns null; the tests take
  // empty as refused. The bytes must be copied before Release, which gives up this function's hold
  // on the memory.
  Bytes Encode(ISurface* surface) {
    IMemory* memory = encoder_->Encode(surface, 0);
    if (memory == nullptr) return {};
    Bytes file(memory->GetData(), memory->GetData() + memory->GetSize());
    memory->Release();
    return file;
  }

  // Checks the file against the surface through the test's decoder, which leaves
  // what it read in `q`.
  void CheckFile(const Bytes& file, ISurface* surface, QntFile& q) {
    q = ReferenceDecode(file);
    EXPECT_TRUE(q.ok);
    EXPECT_TRUE(q.paddingZero);
    const int32_t w = surface->GetWidth(), h = surface->GetHeight();
    EXPECT_EQ(q.version, 2);
    EXPECT_EQ(q.headerSize, 68);
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.y, 0);
    EXPECT_EQ(q.width, w);
    EXPECT_EQ(q.height, h);
    EXPECT_EQ(q.bitsPerPixel, 24);
    EXPECT_EQ(q.reserved, 1);
    // The 24 bytes between the last header field, which ends at 44, and the first stream must be
    // zero.
    EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 68), Bytes(24, 0));
    EXPECT_EQ(q.colourSize > 0, surface->HasPixel());
    EXPECT_EQ(q.alphaSize > 0, surface->HasAlpha());
    const int32_t bytesPerPixel = surface->GetBitsPerPixel() / 8;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        const uint8_t* source = surface->GetPixelAddress(x, y);
        // When decoding failed the planes may be empty. Skipping them leaves the failure to the
        // checks above instead of reading out of bounds.
        if (surface->HasPixel() && !q.colour.empty()) {
          ASSERT_EQ(q.colour[i * 3], source[0]) << x << "," << y;
          ASSERT_EQ(q.colour[i * 3 + 1], source[1]) << x << "," << y;
          ASSERT_EQ(q.colour[i * 3 + 2], source[2]) << x << "," << y;
        }
        if (surface->HasAlpha() && !q.alpha.empty()) {
          // A four-byte pixel carries alpha in its last byte; at other depths alpha comes from the
          // second plane, so such a surface needs one if it reports alpha.
          const uint8_t a = bytesPerPixel == 4 ? source[3] : *surface->GetSecondPlaneAddress(x, y);
          ASSERT_EQ(q.alpha[i], a) << x << "," << y;
        }
      }
    }
  }

  std::unique_ptr<IEncodeCG, Releaser> encoder_;
};

// Each file is checked three ways: by the test's decoder against the surface, by deflating the
// stored planes again, and by the runtime's reader.
TEST_F(EncodeTest, RandomSurfacesRoundTrip) {
  const struct {
    int32_t width, height;
  } sizes[] = {{1, 1}, {3, 5}, {2, 2}, {1, 7}, {8, 1}, {641, 479}};
  enum Kind { kPixelAlpha, kPixel, kAlpha };
  uint32_t seed = 1000;
  for (const auto& size : sizes) {
    for (const Kind kind : {kPixelAlpha, kPixel, kAlpha}) {
      ISurface* raw = kind == kPixelAlpha ? locked_->CreateWithAlpha(size.width, size.height, 32)
                      : kind == kPixel    ? locked_->CreatePixelOnly(size.width, size.height, 32)
                                          : locked_->CreateAlphaOnly(size.width, size.height);
      ASSERT_NE(raw, nullptr);
      std::unique_ptr<ISurface, Releaser> source(raw);
      std::mt19937 random(++seed);
      for (int32_t y = 0; y < size.height; ++y) {
        uint8_t* row = source->GetPixelAddress(0, y);
        // Fills four bytes per pixel for all three kinds, the alpha-only surface included, so its
        // colour bytes hold noise that must not reach the decoded picture.
        for (int32_t i = 0; i < size.width * 4; ++i) row[i] = static_cast<uint8_t>(random());
      }
      const std::string what = std::to_string(size.width) + "x" + std::to_string(size.height) +
                               " kind " + std::to_string(kind);

      const Bytes file = Encode(source.get());
      ASSERT_FALSE(file.empty()) << what;
      QntFile q;
      CheckFile(file, source.get(), q);
      // The planes are deflated at level 9.
      for (const auto& [stored, at, packedSize] :
           {std::tuple{&q.colourStored, size_t{68}, q.colourSize},
            std::tuple{&q.alphaStored, static_cast<size_t>(68 + q.colourSize), q.alphaSize}}) {
        // An absent plane has no stream to compare; compressing its empty buffer would still give
        // a few bytes.
        if (packedSize == 0) continue;
        // The upper bound for any input of this length, so compress2 has room enough; it then sets
        // `length` to the size really used.
        uLongf length = compressBound(static_cast<uLong>(stored->size()));
        Bytes packed(length);
        ASSERT_EQ(compress2(packed.data(), &length, stored->data(), stored->size(), 9), Z_OK);
        packed.resize(length);
        EXPECT_EQ(Bytes(file.begin() + static_cast<ptrdiff_t>(at),
                        file.begin() + static_cast<ptrdiff_t>(at) + packedSize),
                  packed)
            << what;
      }

      const auto decoded = Decode(file);
      ASSERT_NE(decoded, nullptr) << what;
      EXPECT_EQ(decoded->GetOffsetX(), 0);
      EXPECT_EQ(decoded->GetOffsetY(), 0);
      const auto pixels = cgtest::ReadBack(decoded.get());
      EXPECT_EQ(pixels.hasPixel, kind != kAlpha) << what;
      EXPECT_EQ(pixels.hasAlpha, kind != kPixel) << what;
      const auto original = cgtest::ReadBack(source.get());
      for (size_t i = 0; i < original.bgra.size(); ++i) {
        const bool isAlpha = i % 4 == 3;
        // A kind without alpha must read back as 255 and a kind without colour as 0, whatever the
        // source bytes were; the rest must match exactly.
        const uint8_t expected = isAlpha ? (kind == kPixel ? 255 : original.bgra[i])
                                         : (kind == kAlpha ? 0 : original.bgra[i]);
        ASSERT_EQ(pixels.bgra[i], expected) << what << " byte " << i;
      }
    }
  }
}

// A large picture (planes of megabytes, deflated a megabyte at a time) makes the same
// file as ever: zlib's one-call level 9 stream of each plane. Encoded with a stop, it
// asks every few rows and every megabyte deflated, and gives up, null, at any ask
// that answers true; a stop that never does changes nothing.
TEST_F(EncodeTest, LargePicturesDeflateAsOneAndGiveUpOnceTheirStopAnswersTrue) {
  // Both sides are even, so there is no padding: 3,600,000 bytes of colour and 1,200,000 of alpha.
  constexpr int32_t kWidth = 1200, kHeight = 1000;
  std::unique_ptr<ISurface, Releaser> source(locked_->CreateWithAlpha(kWidth, kHeight, 32));
  ASSERT_NE(source, nullptr);
  std::mt19937 random(77);
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = source->GetPixelAddress(0, y);
    // Values from 0 to 3 keep the stored differences between -3 and 3, seven byte values in all,
    // so the planes compress well instead of being noise.
    for (int32_t i = 0; i < kWidth * 4; ++i) row[i] = static_cast<uint8_t>(random() % 4);
  }
  const Bytes file = Encode(source.get());
  ASSERT_FALSE(file.empty());
  QntFile q;
  CheckFile(file, source.get(), q);
  for (const auto& [stored, at, packedSize] :
       {std::tuple{&q.colourStored, size_t{68}, q.colourSize},
        std::tuple{&q.alphaStored, static_cast<size_t>(68 + q.colourSize), q.alphaSize}}) {
    uLongf length = compressBound(static_cast<uLong>(stored->size()));
    Bytes packed(length);
    ASSERT_EQ(compress2(packed.data(), &length, stored->data(), stored->size(), 9), Z_OK);
    packed.resize(length);
    EXPECT_EQ(Bytes(file.begin() + static_cast<ptrdiff_t>(at),
                    file.begin() + static_cast<ptrdiff_t>(at) + packedSize),
              packed);
  }

  int asks = 0;
  auto encode = [&](const std::function<bool()>& stop) {
    IMemory* memory = encoder_->EncodeUnlessStopped(source.get(), stop);
    if (memory == nullptr) return Bytes{};
    Bytes bytes(memory->GetData(), memory->GetData() + memory->GetSize());
    memory->Release();
    return bytes;
  };
  // This run does two jobs: it shows that asking leaves the file unchanged, and it counts the asks
  // of a complete encode for the runs below.
  EXPECT_EQ(encode([&asks] {
              ++asks;
              return false;
            }),
            file);
  const int all = asks;
  // In whole numbers this is 4000 / 64 = 62, the fewest asks a complete encode may make.
  EXPECT_GE(all, 4 * kHeight / 64);
  // Stops at the first ask, the second, two in the middle and the very last. This relies on the
  // encoder asking equally often each time it encodes the same surface.
  for (const int goOn : {0, 1, all / 3, all / 2, all - 1}) {
    SCOPED_TRACE("stops after asks: " + std::to_string(goOn));
    int seen = 0;
    // With goOn = 1 the first ask compares 1 > 1 and goes on, and the second compares 2 > 1 and
    // stops.
    EXPECT_TRUE(encode([&] { return ++seen > goOn; }).empty());
    // The count must end at the ask that answered true, so the encoder may not ask again after it.
    EXPECT_EQ(seen, goOn + 1);
  }
}

TEST_F(EncodeTest, TwentyFourBitSurfacesTakeAlphaFromTheirSecondPlane) {
  CBufferSurface surface(7, 3, 24, true, true, true);
  const Bytes file = Encode(&surface);
  ASSERT_FALSE(file.empty());
  QntFile q;
  CheckFile(file, &surface, q);
  // Eight bits, no pixels, alpha in the second plane: the one-byte pixels are noise and must leave
  // no colour stream.
  CBufferSurface alphaOnly(5, 5, 8, false, true, true);
  const Bytes alphaFile = Encode(&alphaOnly);
  ASSERT_FALSE(alphaFile.empty());
  CheckFile(alphaFile, &alphaOnly, q);
  EXPECT_EQ(q.colourSize, 0);
}

TEST_F(EncodeTest, RefusedSurfaces) {
  CBufferSurface sixteenBits(4, 4, 16, true, false, false);
  // Reports alpha but has nowhere to take it from: 24-bit pixels have no fourth byte and there is
  // no second plane.
  CBufferSurface noSecondPlane(4, 4, 24, true, true, false);
  CBufferSurface noWidth(0, 4, 32, true, true, false);
  CBufferSurface noHeight(3, 0, 32, true, true, false);
  // One row and neither flag, so the buffer stays small and the width is the one thing left to
  // refuse.
  CBufferSurface tooWide(decodecg::kMaxImageSide + 1, 1, 8, false, false, false);
  EXPECT_TRUE(Encode(nullptr).empty());
  EXPECT_TRUE(Encode(&sixteenBits).empty());
  EXPECT_TRUE(Encode(&noSecondPlane).empty());
  EXPECT_TRUE(Encode(&noWidth).empty());
  EXPECT_TRUE(Encode(&noHeight).empty());
  EXPECT_TRUE(Encode(&tooWide).empty());
  // Without pixels the depth does not matter.
  CBufferSurface sixteenBitsAlpha(4, 4, 16, false, true, true);
  // The same 16-bit depth as the refused surface above, but with alpha alone, which is read from
  // the second plane.
  EXPECT_FALSE(Encode(&sixteenBitsAlpha).empty());
}

TEST_F(EncodeTest, NeitherFlagWritesTheHeaderAlone) {
  CBufferSurface empty(3, 3, 32, false, false, false);
  const Bytes file = Encode(&empty);
  ASSERT_EQ(file.size(), 68u);
  EXPECT_EQ(Field(file, 36), 0);
  EXPECT_EQ(Field(file, 40), 0);
  const auto decoded = Decode(file);
  ASSERT_NE(decoded, nullptr);
  // The source had neither flag, yet the file reads back as a colour surface, so this one case
  // does not keep its flags through a round trip.
  EXPECT_TRUE(decoded->HasPixel());
  EXPECT_FALSE(decoded->HasAlpha());
}

TEST(EncodeCGTest, CreatedByItsIdentifierAndCounted) {
  // An identifier of another class must give null, not an encoder.
  EXPECT_EQ(encodecg::CreateEncodeCG(decodecg::kDecodeCGGuid), nullptr);
  // Raw pointers on purpose, as the test checks the counts that Release returns. A new object
  // starts with one reference, so AddRef gives 2 and two calls of Release give 1 and 0; neither
  // pointer is used after its count reaches 0.
  IEncodeCG* first = encodecg::CreateEncodeCG(encodecg::kEncodeCGGuid);
  IEncodeCG* second = encodecg::CreateEncodeCG(encodecg::kEncodeCGGuid);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);  // a new object on every call
  EXPECT_EQ(first->AddRef(), 2);
  EXPECT_EQ(first->Release(), 1);
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(second->Release(), 0);
}

}  // namespace
}  // namespace qnt_test
