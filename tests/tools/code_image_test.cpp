// The code-image writer: body and header bytes, chunk order, the ".DebugA" file,
// and images made wrong on purpose as the loader sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/compression.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"
#include "vm/program/script_program.h"

namespace code_image_test {
namespace {

using tools::CCodeImageWriter;
using tools::CodeImage;

// Checks the code-image writer at three levels: the chunk body, the 16-byte header with the
// compressed body behind it, and the loader's view of a finished file. Sources are short assembler
// texts; the Image helper turns one into a CodeImage for the writer, while the MalformedImageTest
// fixture assembles one to file bytes and loads them. Expected bytes are written as string
// literals and converted here. Literals holding zero bytes must be given an explicit length first,
// or they would end at the first zero.
std::vector<uint8_t> ImageBytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one; after a failure the caller still gets an image.
CodeImage Image(std::string_view source) {
  CodeImage image;
  std::string errors;
  EXPECT_TRUE(tools::Assemble(source, tools::AssembleOptions{}, image, errors)) << errors;
  return image;
}

TEST(CodeImageWriterTest, RawChunkItemsAndOmittedChunks) {
  const auto body = CCodeImageWriter::WriteBody(Image(R"(
.omit VERS CODE
.raw TEST 1, -2, byte:255, float:1.0, "ab", bytes:"c"
.raw "MS"
)"));
  // Integers take 4 bytes low byte first, so -2 is FE FF FF FF; byte:255 takes one, and 1.0 is 00
  // 00 80 3F. A plain string gets a closing zero, bytes: does not, and a tag without items is
  // written bare. The sum of 23 follows those items. The literal is split before "ab" because a
  // and b are hex digits and would extend the \x3F escape.
  EXPECT_EQ(body, ImageBytes(std::string("TEST\x01\0\0\0\xFE\xFF\xFF\xFF\xFF\0\0\x80\x3F"
                                         "ab\0c"
                                         "MS",
                                         4 + 4 + 4 + 1 + 4 + 3 + 1 + 2)));
}

TEST(CodeImageWriterTest, DefaultChunksInOrder) {
  const auto body = CCodeImageWriter::WriteBody(Image(R"(
.main f
.str "s"
.func f void
    RETURN
)"));
  // CODE counts bytes, and RETURN takes two; STR0 and FUNC count entries. The 38 of FUNC is tag
  // and count (8), a 4-byte field, the name with its zero (2) and six more 4-byte fields (24).
  const std::string expected = std::string("VERS\x06\0\0\0", 8) +
                               std::string("CODE\x02\0\0\0\x2F\0", 10) +
                               std::string("STR0\x01\0\0\0s\0", 10) +
                               std::string(
                                   "FUNC\x01\0\0\0"
                                   "\0\0\0\0"
                                   "f\0"
                                   "\0\0\0\0"
                                   "\0\0\0\0"
                                   "\xFF\xFF\xFF\xFF"
                                   "\0\0\0\0"
                                   "\0\0\0\0"
                                   "\0\0\0\0",
                                   38) +
                               std::string("MAIN\0\0\0\0", 8);
  EXPECT_EQ(body, ImageBytes(expected));
}

TEST(CodeImageWriterTest, HeaderCarriesSizesOfTheZlibBody) {
  std::vector<uint8_t> file;
  const std::vector<uint8_t> body = ImageBytes(std::string("VERS\x06\0\0\0", 8));
  ASSERT_TRUE(CCodeImageWriter::WrapBody(body, tools::ImageHeader{}, file));
  ASSERT_GT(file.size(), 16u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), std::string("OD2\0\0\0\0\0", 8));
  // The top byte is widened before the shift, since a value of 0x80 or more would otherwise move
  // into the sign bit of an int.
  const uint32_t unpacked = file[8] | file[9] << 8 | file[10] << 16 | uint32_t(file[11]) << 24;
  const uint32_t packed = file[12] | file[13] << 8 | file[14] << 16 | uint32_t(file[15]) << 24;
  EXPECT_EQ(unpacked, body.size());
  EXPECT_EQ(packed, file.size() - 16);
  std::vector<uint8_t> inflated(unpacked);
  IDecompressor* d = selk::CreateDecompressor();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->Decompress(inflated.data(), static_cast<int32_t>(unpacked), file.data() + 16,
                            static_cast<int32_t>(packed)));
  common::SafeRelease(d);
  EXPECT_EQ(inflated, body);
}

TEST(CodeImageWriterTest, HeaderOverrides) {
  // The sizes given here do not fit the body: header fields set in the source are written as they
  // stand, in place of the computed ones. This is what lets tests build headers the loader must
  // refuse.
  CodeImage image = Image(".header magic=\"OD3\" byte3=7 zero=1 unpacked=5 packed=0x10\n");
  std::vector<uint8_t> file;
  ASSERT_TRUE(CCodeImageWriter::Write(image, file));
  EXPECT_EQ(std::string(file.begin(), file.begin() + 16),
            std::string("OD3\x07\x01\0\0\0\x05\0\0\0\x10\0\0\0", 16));
}

TEST(CodeImageWriterTest, DebugInfoFile) {
  EXPECT_EQ(tools::MakeDebugInfoFile(0x01020304),
            ImageBytes(std::string("TDBG\x03\0\0\0KEYC\x04\x03\x02\x01", 16)));
  // Only the last extension of the file name is replaced. The dot in "a.dir" belongs to the
  // folder, so that path gets the suffix appended, and "code.x.tvb" loses just ".tvb".
  EXPECT_EQ(tools::DebugInfoPathFor("out/code.tvb"), "out/code.DebugA");
  EXPECT_EQ(tools::DebugInfoPathFor("a.dir/code"), "a.dir/code.DebugA");
  EXPECT_EQ(tools::DebugInfoPathFor("code.x.tvb"), "code.x.DebugA");
}

class MalformedImageTest : public testsupport::GameFolderTest {
 protected:
  // The source must assemble even when its image is meant to be refused, so a false result speaks
  // for the loader and not for the assembler.
  bool Loads(std::string_view source, trov3vm::CScriptProgram& program) {
    std::vector<uint8_t> file;
    std::string errors;
    EXPECT_TRUE(tools::AssembleFile(source, tools::AssembleOptions{}, file, errors)) << errors;
    const bool ok = program.LoadFromBytes("bad.tvb", file.data(), file.size(), nullptr);
    TakeMessages();
    return ok;
  }
};

// The loader takes chunks in file order, and the group index is read only if version 6 is already
// known when GLOB comes. With VERS after GLOB the program ends up at version 6, yet the global was
// read without its group and keeps -1.
TEST_F(MalformedImageTest, GroupIndexFollowsTheVersionWrittenBeforeGlob) {
  struct Case {
    const char* source;
    int32_t version;
    int32_t group;
  } cases[] = {
      {".group g\n.global int x group=g\n", 6, 0},
      {".omit VERS\n.group g\n.global int x group=g\n", 0, -1},
      {".order GLOB VERS\n.group g\n.global int x group=g\n", 6, -1},
  };
  for (const auto& c : cases) {
    trov3vm::CScriptProgram p;
    ASSERT_TRUE(Loads(c.source, p)) << c.source;
    EXPECT_EQ(p.formatVersion, c.version) << c.source;
    ASSERT_EQ(p.globals.size(), 1u);
    EXPECT_EQ(p.globals[0].groupIndex, c.group) << c.source;
  }
}

TEST_F(MalformedImageTest, RefusedImages) {
  // In the last case JUMP takes 6 bytes, 2 for the opcode and 4 for the operand, so target 6 lies
  // just past the code.
  const char* cases[] = {
      ".vers 5\n",
      ".header magic=\"OD3\"\n",
      ".raw \"MS\"\n",
      ".raw ABCD\n",
      ".global struct x\n.gset x type=struct\n",
      "JUMP 6\n",  // the code end is no target
  };
  for (const char* source : cases) {
    trov3vm::CScriptProgram p;
    EXPECT_FALSE(Loads(source, p)) << source;
  }
}

TEST_F(MalformedImageTest, RepeatedChunksAsTheLoaderReadsThem) {
  trov3vm::CScriptProgram p;
  // The image holds two MSG0 chunks, and the one with count 0 must not cost the message of the
  // other.
  ASSERT_TRUE(Loads(".msg \"kept\"\n.raw MSG0 0\n", p));
  ASSERT_EQ(p.messages.Count(), 1u);
  EXPECT_STREQ(p.messages.Get(0), "kept");
}

}  // namespace
}  // namespace code_image_test
