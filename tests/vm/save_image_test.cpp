#include "vm/saves/save_image.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using trov3vm::SaveImage;

std::string Written(const SaveImage& image) {
  return std::string(reinterpret_cast<const char*>(image.buffer.data),
                     static_cast<size_t>(image.cursor));
}

TEST(SaveImageTest, WritesLittleEndianFieldsAndGrowsWithSlack) {
  SaveImage image;
  ASSERT_TRUE(image.WriteInt32(0x12345678));
  EXPECT_EQ(image.buffer.size, 4u + SaveImage::kGrowthSlack);
  ASSERT_TRUE(image.WriteString("ab"));
  ASSERT_TRUE(image.WriteString(""));
  const int32_t values[] = {1, -1};
  ASSERT_TRUE(image.WriteIntArray(values, 2));
  ASSERT_TRUE(image.WriteIntArray(nullptr, 0));
  EXPECT_EQ(Written(image), std::string("\x78\x56\x34\x12"
                                        "ab\0\0"
                                        "\x01\0\0\0\xFF\xFF\xFF\xFF",
                                        16));

  // Filling the extent exactly does not grow it; one byte more grows it by the
  // need plus the slack again.
  const uint32_t extent = image.buffer.size;
  const std::string fill(extent - static_cast<uint32_t>(image.cursor), 'x');
  ASSERT_TRUE(image.WriteBytes(fill.data(), static_cast<uint32_t>(fill.size())));
  EXPECT_EQ(image.buffer.size, extent);
  ASSERT_TRUE(image.WriteBytes("y", 1));
  EXPECT_EQ(image.buffer.size, extent + 1 + SaveImage::kGrowthSlack);
  EXPECT_EQ(image.cursor, static_cast<int32_t>(extent + 1));
}

TEST(SaveImageTest, ReadsStopAtTheEndWithoutMovingTheCursor) {
  SaveImage image;
  // 7, "hi" NUL, then "ab" with no NUL
  ASSERT_TRUE(image.Assign("\x07\0\0\0hi\0ab", 9));
  int32_t value = 0;
  std::string text;
  ASSERT_TRUE(image.ReadInt32(value));
  EXPECT_EQ(value, 7);
  ASSERT_TRUE(image.ReadString(text));
  EXPECT_EQ(text, "hi");
  EXPECT_EQ(image.cursor, 7);

  EXPECT_FALSE(image.ReadString(text));  // no NUL before the end
  EXPECT_FALSE(image.ReadInt32(value));
  char two[3] = {};
  EXPECT_FALSE(image.ReadBytes(3, two));
  EXPECT_EQ(image.cursor, 7);
  ASSERT_TRUE(image.ReadBytes(2, two));  // exactly to the end
  EXPECT_STREQ(two, "ab");
  EXPECT_FALSE(image.ReadString(text));
  EXPECT_TRUE(image.ReadBytes(0, two));
  EXPECT_EQ(image.cursor, 9);

  for (int32_t n : {0, -5}) {
    ASSERT_TRUE(image.Assign("x", n));
    EXPECT_EQ(image.buffer.size, 0u);
    EXPECT_EQ(image.cursor, 0);
  }
}

class SaveImageFileTest : public testsupport::GameFolderTest {};

TEST_F(SaveImageFileTest, WritesTheCursorsBytesAndReadsWholeFiles) {
  SaveImage image;
  ASSERT_TRUE(image.WriteToFile("empty.bin"));  // nothing written yet
  EXPECT_EQ(game_.Read("empty.bin"), "");
  ASSERT_TRUE(image.WriteString("save"));
  ASSERT_TRUE(image.WriteToFile("s.bin"));
  EXPECT_EQ(game_.Read("s.bin"), std::string("save\0", 5));

  SaveImage in;
  ASSERT_TRUE(in.ReadFromFile("s.bin"));
  EXPECT_EQ(in.buffer.size, 5u);
  EXPECT_EQ(in.cursor, 0);
  ASSERT_TRUE(in.ReadFromFile("empty.bin"));
  EXPECT_EQ(in.buffer.size, 0u);
  EXPECT_FALSE(in.ReadFromFile("missing.bin"));
  EXPECT_EQ(in.Remaining(), 0u);
}

}  // namespace
