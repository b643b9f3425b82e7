// The 41 light parameters: their defaults by bit pattern, what a reset keeps, and
// the LITP file written and loaded, whole, cut short or refused.
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "engine3d/resource/light_param_list.h"

namespace {

using Bytes = std::vector<uint8_t>;
using harroengine::CLightParamList;

// The defaults of indices 0 to 32 as IEEE bits; 33 to 40 start at 0.
constexpr uint32_t kDefaultBits[41] = {
    0x3F800000, 0x3F800000, 0x3E6147AE, 0x3E99999A, 0x3DCCCCCD, 0x3E4CCCCD, 0x3C23D70A,
    0x3E99999A, 0xBF800000, 0xBF800000, 0x3F800000, 0x3F99999A, 0x3F99999A, 0x3F99999A,
    0x3F000000, 0x3F000000, 0x3F000000, 0x3E99999A, 0x3E99999A, 0x3E99999A, 0x3E800000,
    0x3FA00000, 0x3D4CCCCD, 0x430C0000, 0xBF800000, 0xBF800000, 0x3F800000, 0x3F800000,
    0x3F800000, 0x3F800000, 0x3F000000, 0x3F000000, 0x3F000000,
};

// The list is reference counted, so a test's hold on it ends through Release rather than delete. A
// new list starts with one reference, and List owns that one; as long as nobody else took another,
// leaving the scope destroys the list.
struct Releaser {
  void operator()(CLightParamList* list) const { list->Release(); }
};
using List = std::unique_ptr<CLightParamList, Releaser>;

List NewList() {
  return List(new CLightParamList());
}

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 count as different, and a
// NaN that slipped into the list would still print and compare as a definite value.
std::vector<uint32_t> Bits(const CLightParamList& list) {
  std::vector<uint32_t> bits;
  for (const float v : list.values) bits.push_back(std::bit_cast<uint32_t>(v));
  return bits;
}

// Lowest byte first, whatever the byte order of the host: 0x3F800000 is appended as 00 00 80 3F.
void PutLight32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Copies the image without its last `drop` bytes; `drop` must not exceed the size of the image.
Bytes Cut(const Bytes& bytes, size_t drop) {
  return Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(drop));
}

// "LITP", the version, then value i written as the float i + 0.5 (none is a default).
Bytes Image(uint32_t version, size_t values, const char* magic = "LITP") {
  // Takes exactly four bytes and does not stop at a NUL, so "LIT\0" gives a magic whose fourth
  // byte is 0. A shorter literal would be read past its end.
  Bytes out(magic, magic + 4);
  PutLight32(out, version);
  for (size_t i = 0; i < values; ++i)
    PutLight32(out, std::bit_cast<uint32_t>(static_cast<float>(i) + 0.5f));
  return out;
}

// `image` with value `index` replaced by `value`.
Bytes WithValue(Bytes image, size_t index, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  // The values start after 8 bytes of magic and version, so value 5 lies in bytes 28 to 31. The
  // image must already hold the value at `index`, as nothing is added here.
  for (size_t k = 0; k < 4; ++k) image[8 + 4 * index + k] = static_cast<uint8_t>(bits >> (8 * k));
  return image;
}

TEST(LightParamListTest, ANewListHoldsTheDefaults) {
  const List list = NewList();
  EXPECT_EQ(Bits(*list), std::vector<uint32_t>(std::begin(kDefaultBits), std::end(kDefaultBits)));
}

TEST(LightParamListTest, AResetRestoresIndices0To32AndKeepsTheRest) {
  const List list = NewList();
  // 9 is no default, so each index shows whether the reset wrote it. Index 35 gets a number of its
  // own to show that kept values stay in their places.
  for (float& v : list->values) v = 9.0f;
  list->values[35] = 2.0f;
  list->ResetToDefaults();
  std::vector<uint32_t> expected(std::begin(kDefaultBits), std::end(kDefaultBits));
  for (size_t i = 33; i < 41; ++i) expected[i] = std::bit_cast<uint32_t>(9.0f);
  expected[35] = std::bit_cast<uint32_t>(2.0f);
  EXPECT_EQ(Bits(*list), expected);
  // A list its users resized comes back to 41 values, the new ones 0.
  list->values.resize(50, 7.0f);
  // Dropping indices 41 to 49 loses nothing that was kept, so the expected bits are the same as
  // before the resize.
  list->ResetToDefaults();
  EXPECT_EQ(Bits(*list), expected);
  // This time indices 33 to 40 are cut off before the reset. Their 9s and the 2 at index 35 are
  // lost, and they come back as 0.
  list->values.resize(10);
  list->ResetToDefaults();
  expected = std::vector<uint32_t>(std::begin(kDefaultBits), std::end(kDefaultBits));
  EXPECT_EQ(Bits(*list), expected);
}

TEST(LightParamListTest, AFreshListSavesTheDefaultImage) {
  const List list = NewList();
  fileimage::CFileImageMaker image;
  ASSERT_TRUE(list->Save(image));
  Bytes expected = {'L', 'I', 'T', 'P', 0, 0, 0, 0};
  for (const uint32_t bits : kDefaultBits) PutLight32(expected, bits);
  // 4 bytes of magic, 4 of version and 41 values of 4 bytes: 8 + 164 = 172.
  ASSERT_EQ(image.bytes.size(), 172u);
  EXPECT_EQ(image.bytes, expected);
  // Value 0 is 1.0, spelled out here as bytes so that the byte order is also checked without
  // PutLight32, which built the expected image.
  EXPECT_EQ(Bytes(image.bytes.begin() + 8, image.bytes.begin() + 12), (Bytes{0, 0, 0x80, 0x3F}));
}

TEST(LightParamListTest, ImagesLoadWholeOrUpToWhereTheyEnd) {
  // A value counts as read only when all four of its bytes are there. With 23 values the image has
  // 8 + 92 = 100 bytes; one byte less leaves 22 whole values and three stray bytes. A value that
  // is not finite ends the load at its index, and the values before it stay loaded.
  const struct {
    const char* what;
    Bytes image;
    bool loads;
    size_t valuesRead;  // from the image; the rest as a reset leaves them
  } kCases[] = {
      {"whole", Image(0, 41), true, 41},
      {"bytes after the 41st value",
       [] {
         Bytes b = Image(0, 41);
         b.insert(b.end(), {1, 2, 3});
         return b;
       }(),
       true, 41},
      {"100 bytes", Image(0, 23), false, 23},
      {"cut inside value 22", Cut(Image(0, 23), 1), false, 22},
      {"171 bytes", Cut(Image(0, 41), 1), false, 40},
      {"header only", Image(0, 0), false, 0},
      {"version 1", Image(1, 41), false, 0},
      {"other magic", Image(0, 41, "LITQ"), false, 0},
      {"magic with a NUL", Image(0, 41, "LIT\0"), false, 0},
      {"cut in the magic", Bytes{'L', 'I', 'T'}, false, 0},
      {"value 5 not a number", WithValue(Image(0, 41), 5, std::numeric_limits<float>::quiet_NaN()),
       false, 5},
      {"value 0 infinite", WithValue(Image(0, 41), 0, std::numeric_limits<float>::infinity()),
       false, 0},
      {"value 40 below every float",
       WithValue(Image(0, 41), 40, -std::numeric_limits<float>::infinity()), false, 40},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const List list = NewList();
    // The default at index 23 is 140, so a 3 left there would show that the load did not start
    // with a reset. Even the images refused for their magic or version must bring the default
    // back.
    list->values[23] = 3.0f;
    list->values[35] = 2.0f;  // no default: survives the reset a load starts with
    EXPECT_EQ(list->Load(static_cast<int32_t>(c.image.size()), c.image.data()), c.loads);
    std::vector<uint32_t> expected(std::begin(kDefaultBits), std::end(kDefaultBits));
    expected[35] = std::bit_cast<uint32_t>(2.0f);
    // Runs after index 35 was set to 2, because an image that reaches that far replaces the kept
    // value too: with 40 or 41 values read, index 35 holds 35.5.
    for (size_t i = 0; i < c.valuesRead; ++i)
      expected[i] = std::bit_cast<uint32_t>(static_cast<float>(i) + 0.5f);
    EXPECT_EQ(Bits(*list), expected);
  }
}

TEST(LightParamListTest, NoImageLeavesTheListUnchanged) {
  const Bytes image = Image(0, 41);
  // Each case is wrong in one respect only: 172 is the right size for a whole image, and the other
  // two pass a valid pointer.
  const struct {
    const char* what;
    int32_t size;
    const uint8_t* data;
  } kCases[] = {
      {"no data", 172, nullptr}, {"size 0", 0, image.data()}, {"size -1", -1, image.data()}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const List list = NewList();
    list->values[23] = 3.0f;
    EXPECT_FALSE(list->Load(c.size, c.data));
    // Still 3 and not the default 140: these calls are refused before the reset that other failed
    // loads go through.
    EXPECT_EQ(list->values[23], 3.0f);
  }
}

TEST(LightParamListTest, SavedValuesLoadBackAndCopyBetweenListsOfOneLength) {
  // The values differ from the defaults and are exact multiples of 0.5, so comparing the floats
  // with == after the round trip is enough.
  const List source = NewList();
  for (size_t i = 0; i < source->values.size(); ++i)
    source->values[i] = -1.5f * static_cast<float>(i);
  fileimage::CFileImageMaker image;
  ASSERT_TRUE(source->Save(image));
  const List loaded = NewList();
  ASSERT_TRUE(loaded->Load(static_cast<int32_t>(image.bytes.size()), image.bytes.data()));
  EXPECT_EQ(loaded->values, source->values);

  const List copy = NewList();
  EXPECT_FALSE(source->CopyTo(nullptr));
  // One value short of the source's 41. The copy must refuse and must not resize the target to
  // make it fit.
  copy->values.resize(40);
  EXPECT_FALSE(source->CopyTo(copy.get()));
  EXPECT_EQ(copy->values.size(), 40u);
  // The reset brings the target back to 41 values, which is what lets the next copy succeed.
  copy->ResetToDefaults();
  ASSERT_TRUE(source->CopyTo(copy.get()));
  EXPECT_EQ(copy->values, source->values);
}

// Uses a raw pointer because the test makes each Release itself; a List would release once more
// after the list is gone. Both calls return the count that is left after them.
TEST(LightParamListTest, TheLastReleaseDestroysTheList) {
  auto* list = new CLightParamList();
  EXPECT_EQ(list->AddRef(), 2);
  EXPECT_EQ(list->Release(), 1);
  EXPECT_EQ(list->Release(), 0);  // the leak check sees it gone
}

}  // namespace
