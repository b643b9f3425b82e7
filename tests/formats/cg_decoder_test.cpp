// The CG decoder: format recognition, the decoded-image wrapper and the
// component functions.
#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "formats/cg/cg_surface.h"
#include "formats/cg/decode_cg.h"
#include "tests/formats/cg_decoder_fixture.h"
#include "tools/writers/cg_writers.h"

namespace cg_decoder_test {
namespace {

using cgtest::Bytes;
using cgtest::DecoderTest;

// The text goes through std::string, so a literal is cut at its first zero byte; signatures
// holding zeros are written out as byte lists or copied by length instead.
Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The TGA 2.0 footer: extension and developer offsets, then the signature.
Bytes TgaFooter(const char* signature18) {
  // Sized once: GCC 12 at -O3 warns falsely about vector::insert here.
  Bytes footer(8 + 18, 0);
  // Copies exactly 18 bytes, so the argument must hold that many, embedded zeros included:
  // "TRUEVISION-XFILE." is 17 characters and its written \0 makes 18. The eight offset bytes
  // before it stay zero.
  std::copy(signature18, signature18 + 18, footer.begin() + 8);
  return footer;
}

const Bytes kJfif = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// One row of the recognition table; the name is printed when the row fails, and a format of -1
// means not recognised.
struct FormatCase {
  const char* name;
  Bytes data;
  int32_t format;
};

// Rows sit on both sides of each boundary: a signature just long enough next to one a byte short,
// or one with a single byte changed. The rows joining BM or QNT to a TGA footer fix the order of
// precedence, in which the leading bytes win over the trailing ones.
TEST_F(DecoderTest, GetFormatRecognisesByLeadingAndTrailingBytes) {
  const Bytes xfile = TgaFooter("TRUEVISION-XFILE.\0");
  const Bytes targa = TgaFooter("TRUEVISION-TARGA\0\0");
  // Index 10 is the zero that closes "JFIF", and index 3 is the second byte of the marker after FF
  // D8, so each copy breaks one byte and leaves the rest matching.
  Bytes jfifNotEnded = kJfif;
  jfifNotEnded[10] = 'X';
  Bytes exif = kJfif;
  exif[3] = 0xE1;
  const FormatCase cases[] = {
      {"PM needs three bytes", Text("PM"), -1},
      {"PM", Text("PMx"), decodecg::kFormatPM},
      {"BM", Text("BM\x01"), decodecg::kFormatBMP},
      {"QNT", Text("QNT"), decodecg::kFormatQNT},
      {"QN is nothing", Text("QNX"), -1},
      {"QZJ", Text("QZJ"), decodecg::kFormatQZJ},
      {"JFIF of 11 bytes", kJfif, decodecg::kFormatJPEG},
      {"JFIF of 10 bytes", Bytes(kJfif.begin(), kJfif.end() - 1), -1},
      {"JFIF without its zero byte", jfifNotEnded, -1},
      {"JPEG opening with Exif", exif, -1},
      {"PNG signature alone", kPng, -1},
      {"PNG signature and a byte", Concat(kPng, {0}), decodecg::kFormatPNG},
      {"TGA footer XFILE", xfile, decodecg::kFormatTGA},
      {"TGA footer TARGA", targa, decodecg::kFormatTGA},
      {"TGA footer alone", Bytes(xfile.begin() + 8, xfile.end()), decodecg::kFormatTGA},
      {"TGA footer one byte short", Bytes(xfile.begin() + 9, xfile.end()), -1},
      {"TGA signature text longer", TgaFooter("TRUEVISION-TARGAX\0"), -1},
      {"TGA footer not ended by zero", TgaFooter("TRUEVISION-XFILE.X"), -1},
      {"BM before a TGA footer", Concat(Text("BM"), xfile), decodecg::kFormatBMP},
      {"QNT before a TGA footer", Concat(Text("QNT"), xfile), decodecg::kFormatQNT},
      {"nothing", Text("hello world, no image here"), -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decoder_->GetFormat(c.data.data(), static_cast<int32_t>(c.data.size())), c.format)
        << c.name;
  }
  EXPECT_EQ(decoder_->GetFormat(nullptr, 10), -1);
  const Bytes pm = Text("PMx");
  // The buffer really holds three bytes, so the answer must follow the length passed in: two is
  // too short for PM even though the third byte is there.
  EXPECT_EQ(decoder_->GetFormat(pm.data(), 2), -1);
  EXPECT_EQ(decoder_->GetFormat(pm.data(), -5), -1);
}

TEST_F(DecoderTest, DecodeAnswersNullForNothingOrUnknownBytes) {
  const Bytes pm = tools::WritePM(cgtest::RandomImage(2, 2, 1));
  // These go straight to the decoder because the fixture's Decode takes its length from the vector
  // and cannot pass null or a negative size. The PM bytes are a valid image, so the null answers
  // below come from the length alone.
  EXPECT_EQ(decoder_->Decode(nullptr, 100), nullptr);
  EXPECT_EQ(decoder_->Decode(pm.data(), 0), nullptr);
  EXPECT_EQ(decoder_->Decode(pm.data(), -1), nullptr);
  // A TGA without the 2.0 footer is not recognised.
  tools::TgaOptions noFooter;
  noFooter.footer = false;
  EXPECT_EQ(Decode(tools::WriteTGA(cgtest::RandomImage(2, 2, 2), noFooter)), nullptr);
  EXPECT_EQ(Decode(Text("not an image at all")), nullptr);
}

TEST_F(DecoderTest, OffsetsComeFromPmAndQntOnly) {
  const auto image = cgtest::RandomImage(3, 2, 3);
  tools::QntOptions qnt;
  // Opposite signs and different sizes show up swapped axes as well as a lost sign.
  qnt.x = -7;
  qnt.y = 12;
  const auto fromQnt = Decode(tools::WriteQNT(image, qnt));
  ASSERT_NE(fromQnt, nullptr);
  EXPECT_EQ(fromQnt->GetOffsetX(), -7);
  EXPECT_EQ(fromQnt->GetOffsetY(), 12);
  const auto fromPm = Decode(tools::WritePM(image, {tools::PmKind::kColour16, 5, -9}));
  ASSERT_NE(fromPm, nullptr);
  EXPECT_EQ(fromPm->GetOffsetX(), 5);
  EXPECT_EQ(fromPm->GetOffsetY(), -9);
  // The TGA writer gets no offset here, and the decoded surface must answer zero for both axes.
  const auto fromTga = Decode(tools::WriteTGA(image));
  ASSERT_NE(fromTga, nullptr);
  EXPECT_EQ(fromTga->GetOffsetX(), 0);
  EXPECT_EQ(fromTga->GetOffsetY(), 0);
}

TEST_F(DecoderTest, TheWrapperForwardsToItsSurfaceAndCountsReferences) {
  const Bytes file = tools::WritePM(cgtest::RandomImage(5, 3, 4), {tools::PmKind::kColourAlpha16});
  // Takes the pointer out of its holder, since the reference count is checked by hand below and
  // the holder would release once more.
  ICGSurface* surface = Decode(file).release();
  ASSERT_NE(surface, nullptr);
  auto* wrapper = static_cast<decodecg::CCGSurface*>(surface);
  // Borrowed from the wrapper: it is not released here and must not be used after the wrapper's
  // last release.
  ISurface* inner = wrapper->Inner();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(surface->GetWidth(), 5);
  EXPECT_EQ(surface->GetHeight(), 3);
  EXPECT_EQ(surface->GetBitsPerPixel(), 32);
  EXPECT_EQ(surface->GetPitch(), inner->GetPitch());
  // Compares addresses, not pixel values, so a wrapper that copied the pixels would fail.
  EXPECT_EQ(surface->GetPixelAddress(2, 1), inner->GetPixelAddress(2, 1));
  EXPECT_EQ(surface->GetSecondPlaneAddress(0, 0), nullptr);
  EXPECT_EQ(surface->GetSecondPlanePitch(), 0);
  EXPECT_TRUE(surface->HasPixel());
  EXPECT_TRUE(surface->HasAlpha());
  EXPECT_EQ(surface->Reserved11(1234), 0);

  // A decoded surface starts with one reference, so the count goes 1, 2, 1, 0.
  EXPECT_EQ(surface->AddRef(), 2);
  EXPECT_EQ(surface->Release(), 1);
  // The last release frees the inner surface with it (the leak checker sees it).
  EXPECT_EQ(surface->Release(), 0);
}

// An inner surface that records its release.
class CCountingSurface final : public ISurface {
 public:
  explicit CCountingSurface(int* released) : released_(released) {}
  int32_t AddRef() override { return 1; }
  // The first release destroys the object, because AddRef keeps no count. The counter belongs to
  // the test and outlives the surface, so it can still be read afterwards.
  int32_t Release() override {
    ++*released_;
    delete this;
    return 0;
  }
  uint8_t* GetPixelAddress(int32_t, int32_t) override { return nullptr; }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return 9; }
  int32_t GetHeight() override { return 8; }
  int32_t GetBitsPerPixel() override { return 32; }
  // Wider than 9 pixels of 4 bytes, which is 36, so a wrapper that worked out the pitch from the
  // width would be caught.
  int32_t GetPitch() override { return 48; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return false; }
  bool HasAlpha() override { return true; }

 private:
  // Private, so the surface can only live on the heap and end through Release.
  ~CCountingSurface() = default;
  int* released_;
};

TEST(CGSurfaceTest, ReleasesItsInnerSurfaceExactlyOnce) {
  int firstReleased = 0, secondReleased = 0;
  auto* wrapper = new decodecg::CCGSurface();
  EXPECT_EQ(wrapper->GetWidth(), 0);  // empty until a reader stores a surface
  EXPECT_EQ(wrapper->GetPixelAddress(0, 0), nullptr);
  // The wrapper takes over the caller's reference; the test never releases the inner surface
  // itself.
  wrapper->SetInner(new CCountingSurface(&firstReleased));
  EXPECT_EQ(wrapper->GetWidth(), 9);
  EXPECT_EQ(wrapper->GetPitch(), 48);
  EXPECT_TRUE(wrapper->HasAlpha());
  // Storing a second surface releases the first at once, not when the wrapper dies.
  wrapper->SetInner(new CCountingSurface(&secondReleased));
  EXPECT_EQ(firstReleased, 1);
  wrapper->AddRef();
  EXPECT_EQ(wrapper->Release(), 1);
  // Dropping one of two wrapper references must leave the inner surface alone; it goes with the
  // last one.
  EXPECT_EQ(secondReleased, 0);
  EXPECT_EQ(wrapper->Release(), 0);
  EXPECT_EQ(secondReleased, 1);
  EXPECT_EQ(firstReleased, 1);
}

TEST_F(DecoderTest, BothIdentifiersAnswerTheOneDecoder) {
  IDecodeCG2* first = decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid);
  IDecodeCG2* second = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
  EXPECT_EQ(first, decoder_);
  EXPECT_EQ(second, decoder_);
  // An identifier that belongs to another component gets null.
  EXPECT_EQ(decodecg::QueryDecodeCG(common::kPlainSurfaceFactoryGuid), nullptr);
  // The fixture's reference, these two, and the component's own.
  EXPECT_EQ(decoder_->AddRef(), 5);
  EXPECT_EQ(decoder_->Release(), 4);
  // With both queried references returned, the component's and the fixture's remain. Destroying
  // the component drops its own and ends lookup, while decoder_ stays valid until TearDown, which
  // calls DestroyDecodeCG a second time.
  first->Release();
  second->Release();
  decodecg::DestroyDecodeCG();
  EXPECT_EQ(decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid), nullptr);
}

TEST_F(DecoderTest, AnOldDecoderDyingLeavesTheNewOneWorking) {
  // Creating again replaces the registered decoder, leaving the fixture's reference as the last
  // one on the old decoder.
  ASSERT_TRUE(decodecg::CreateDecodeCG(plain_, locked_));
  IDecodeCG2* fresh = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, decoder_);
  common::SafeRelease(decoder_);  // the old one dies now
  const Bytes pm = tools::WritePM(cgtest::RandomImage(2, 2, 5));
  // Called on the new decoder directly, because the fixture's Decode goes through decoder_, which
  // has just been released.
  ICGSurface* surface = fresh->Decode(pm.data(), static_cast<int32_t>(pm.size()));
  ASSERT_NE(surface, nullptr);
  surface->Release();
  // The old decoder's end must not clear the registration of its successor. This query adds a
  // reference of its own, hence the two releases below.
  EXPECT_EQ(decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid), fresh);
  fresh->Release();
  fresh->Release();
}

TEST_F(DecoderTest, WithoutASurfaceFactoryNothingDecodes) {
  // Creation succeeds without factories. Recognition reads just the bytes and still works, while
  // decoding has nothing to make a surface with and answers null.
  ASSERT_TRUE(decodecg::CreateDecodeCG(nullptr, nullptr));
  IDecodeCG2* bare = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
  ASSERT_NE(bare, nullptr);
  const Bytes pm = tools::WritePM(cgtest::RandomImage(2, 2, 6));
  EXPECT_EQ(bare->GetFormat(pm.data(), static_cast<int32_t>(pm.size())), decodecg::kFormatPM);
  EXPECT_EQ(bare->Decode(pm.data(), static_cast<int32_t>(pm.size())), nullptr);
  bare->Release();
}

}  // namespace
}  // namespace cg_decoder_test
