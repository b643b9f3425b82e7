#include "common/file_image.h"

#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace file_image_test {
namespace {

using common::FileImageCursor;
using Bytes = std::vector<uint8_t>;

TEST(FileImageMaker, WritesLittleEndianByteByByte) {
  fileimage::CFileImageMaker maker;
  maker.WriteInt32(-2);
  maker.WriteCString("AB");
  maker.WriteInt16(-2);
  maker.WriteFloat(1.0f);
  maker.WriteBool(true);
  maker.WriteBool(false);
  maker.WriteString("x");
  maker.WriteByte(0x7F);
  const uint8_t raw[] = {0xAA, 0xBB};
  maker.WriteBytes(raw, sizeof raw);
  EXPECT_FALSE(maker.failed);
  EXPECT_EQ(maker.bytes, (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0x41, 0x42, 0x00, 0xFE, 0xFF, 0x00, 0x00,
                                0x80, 0x3F, 0x01, 0x00, 'x', 0x7F, 0xAA, 0xBB}));
}

TEST(FileImageCursor, ReadsBackWhatTheMakerWrote) {
  fileimage::CFileImageMaker maker;
  maker.WriteCString("CSD");
  maker.WriteInt32(INT32_MIN);
  maker.WriteInt32(static_cast<int32_t>(0xDEADBEEFu));
  maker.WriteInt16(-300);
  maker.WriteFloat(-0.15625f);
  maker.WriteBool(true);
  maker.WriteString("abc");

  auto cursor = FileImageCursor::Over(maker.bytes);
  std::string tag, fixed;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int16_t i16 = 0;
  float f = 0;
  bool b = false;
  ASSERT_TRUE(cursor.ReadCString(tag));
  ASSERT_TRUE(cursor.ReadInt32(i32));
  ASSERT_TRUE(cursor.ReadUInt32(u32));
  ASSERT_TRUE(cursor.ReadInt16(i16));
  ASSERT_TRUE(cursor.ReadFloat(f));
  ASSERT_TRUE(cursor.ReadBool(b));
  ASSERT_TRUE(cursor.ReadFixedString(3, fixed));
  EXPECT_EQ(tag, "CSD");
  EXPECT_EQ(i32, INT32_MIN);
  EXPECT_EQ(u32, 0xDEADBEEFu);
  EXPECT_EQ(i16, -300);
  EXPECT_EQ(f, -0.15625f);
  EXPECT_TRUE(b);
  EXPECT_EQ(fixed, "abc");
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_FALSE(cursor.ReadBool(b)) << "exactly at the end";
}

TEST(FileImageCursor, BoolIsTrueOnlyForOne) {
  const Bytes data{2, 1, 0};
  auto cursor = FileImageCursor::Over(data);
  for (bool expected : {false, true, false}) {
    bool value = !expected;
    ASSERT_TRUE(cursor.ReadBool(value));
    EXPECT_EQ(value, expected);
  }
}

TEST(FileImageCursor, FixedStringsStopAtTheFirstNulButConsumeAllBytes) {
  struct Case {
    Bytes data;
    size_t n;
    std::string expected;
  };
  const Case cases[] = {
      {{0x61, 0x62, 0x00, 0x63, 0x64, 0x65, 0x66, 0x67, 0x99}, 8, "ab"},
      {{0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x99}, 8, "abcdefgh"},
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    auto cursor = FileImageCursor::Over(c.data);
    std::string result = "old";
    ASSERT_TRUE(cursor.ReadFixedString(c.n, result)) << c.expected;
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(cursor.Remaining(), c.data.size() - c.n);
  }
}

TEST(FileImageCursor, AShortFixedReadFailsWithoutMovingOrWriting) {
  const Bytes data{1, 2, 3};
  auto cursor = FileImageCursor::Over(data);
  int32_t i32 = 99;
  float f = 9.0f;
  std::string s = "keep";
  uint8_t raw[4] = {};
  FileImageCursor sub;
  std::span<const uint8_t> span;
  EXPECT_FALSE(cursor.ReadInt32(i32));
  EXPECT_FALSE(cursor.ReadSpan(4, span));
  EXPECT_FALSE(cursor.ReadFloat(f));
  EXPECT_FALSE(cursor.ReadFixedString(4, s));
  EXPECT_FALSE(cursor.ReadBytes(raw, 4));
  EXPECT_FALSE(cursor.Sub(4, sub));
  EXPECT_FALSE(cursor.Skip(4));
  EXPECT_EQ(cursor.current, data.data());
  EXPECT_EQ(i32, 99);
  EXPECT_EQ(f, 9.0f);
  EXPECT_EQ(s, "keep");
  EXPECT_TRUE(span.empty());
  // The cursor is still usable for a smaller read, up to the exact end.
  int16_t i16 = 0;
  ASSERT_TRUE(cursor.ReadInt16(i16));
  EXPECT_EQ(i16, 0x0201);
  auto again = FileImageCursor::Over(data);
  uint32_t u24 = 0;
  ASSERT_TRUE(again.ReadUInt24(u24));
  EXPECT_EQ(u24, 0x030201u);
  EXPECT_FALSE(again.ReadSpan(1, span));
  ASSERT_TRUE(again.ReadSpan(0, span));
  EXPECT_EQ(span.data(), data.data() + 3);
}

TEST(FileImageCursor, AnUnterminatedCStringPoisonsEveryLaterRead) {
  const Bytes data{0x61, 0x62, 0x63};
  auto cursor = FileImageCursor::Over(data);
  std::string s = "keep";
  EXPECT_FALSE(cursor.ReadCString(s));
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(cursor.current, cursor.end);
  bool b;
  EXPECT_FALSE(cursor.ReadBool(b));
  EXPECT_FALSE(cursor.ReadFixedString(0, s)) << "even a read of nothing";
  EXPECT_FALSE(cursor.ReadCString(s));
}

TEST(FileImageCursor, ACStringAtANulIsEmpty) {
  const Bytes data{0x00, 0x41, 0x00};
  auto cursor = FileImageCursor::Over(data);
  std::string s = "old";
  ASSERT_TRUE(cursor.ReadCString(s));
  EXPECT_EQ(s, "");
  EXPECT_EQ(cursor.Remaining(), 2u);
  ASSERT_TRUE(cursor.ReadCString(s));
  EXPECT_EQ(s, "A");
}

TEST(FileImageCursor, SubCursorIsBoundedToItsOwnRange) {
  const Bytes data{1, 0, 0, 0, 2, 0, 0, 0, 3};
  auto cursor = FileImageCursor::Over(data);
  FileImageCursor member;
  ASSERT_TRUE(cursor.Sub(6, member));
  int32_t v = 0;
  ASSERT_TRUE(member.ReadInt32(v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(member.ReadInt32(v)) << "two bytes left in the member, though the parent has more";
  EXPECT_EQ(member.Remaining(), 2u);
  // The parent moved past the member.
  ASSERT_TRUE(cursor.Sub(3, member));
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_TRUE(cursor.Sub(0, member));
  EXPECT_EQ(member.Remaining(), 0u);
}

TEST(FileImageCursor, AnEmptyCursorReadsNothing) {
  FileImageCursor cursor;
  bool b;
  std::string s;
  EXPECT_FALSE(cursor.ReadBool(b));
  EXPECT_FALSE(cursor.ReadCString(s));
  EXPECT_EQ(cursor.Remaining(), 0u);
}

}  // namespace
}  // namespace file_image_test
