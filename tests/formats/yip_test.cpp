#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/memory_buffer.h"
#include "formats/archive/yip.h"
#include "formats/archive/yip_key.h"
#include "tools/writers/yip_writer.h"

namespace yip_test {
namespace {

std::vector<uint8_t> Payload(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

class YipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    decoder_ = decodeyip::CreateDecodeYIP(decodeyip::kDecodeYIPGuid);
    ASSERT_NE(decoder_, nullptr);
  }
  void TearDown() override { common::SafeRelease(decoder_); }

  // The decoded payload, or nullopt for null.
  std::optional<std::vector<uint8_t>> Decode(const std::vector<uint8_t>& file, int32_t size) {
    IMemory* memory = decoder_->Decode(file.data(), size);
    if (memory == nullptr) return std::nullopt;
    std::vector<uint8_t> bytes(memory->GetData(), memory->GetData() + memory->GetSize());
    memory->Release();
    return bytes;
  }

  IDecodeYIP* decoder_ = nullptr;
};

TEST_F(YipTest, PayloadsRoundTrip) {
  for (size_t size : {0u, 1u, 10u, 15u, 16u, 63u, 64u, 65u, 100u, 4096u}) {
    SCOPED_TRACE(size);
    const auto payload = Payload(size);
    const auto file = tools::WriteYIP(payload);
    ASSERT_EQ(file.size(), 16 + size);
    const auto decoded = Decode(file, static_cast<int32_t>(file.size()));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, payload);
  }
}

// Bytes 0 to 63 of the payload are stored scrambled, from 64 on as they stand.
TEST_F(YipTest, OnlyTheFirst64BytesAreScrambled) {
  const auto payload = Payload(100);
  const auto file = tools::WriteYIP(payload);
  for (size_t i = 0; i < 100; ++i) {
    const uint8_t expected = i < 64 ? payload[i] ^ decodeyip::kYIPKey[i % 16] : payload[i];
    EXPECT_EQ(file[16 + i], expected) << i;
  }
  tools::YipOptions plain;
  plain.scramble = false;
  const auto decoded = Decode(tools::WriteYIP(payload, plain), 116);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_NE(*decoded, payload);
  EXPECT_TRUE(std::equal(payload.begin() + 64, payload.end(), decoded->begin() + 64));
}

TEST_F(YipTest, BadHeadersAreRefused) {
  const auto payload = Payload(20);
  auto with = [&](auto change) {
    tools::YipOptions options;
    change(options);
    return tools::WriteYIP(payload, options);
  };
  auto badMagic = tools::WriteYIP(payload);
  badMagic[3] = '!';
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int32_t size;
  } const kCases[] = {
      {"total size differs from the buffer", with([](tools::YipOptions& o) { o.totalSize = 35; }),
       36},
      {"buffer size differs from the total", tools::WriteYIP(payload), 35},
      {"version 2", with([](tools::YipOptions& o) { o.version = 2; }), 36},
      {"check value 1235", with([](tools::YipOptions& o) { o.check = 1235; }), 36},
      {"magic without its zero byte", badMagic, 36},
      {"shorter than the header", with([](tools::YipOptions& o) { o.totalSize = 15; }), 15},
      {"negative size", with([](tools::YipOptions& o) { o.totalSize = -1; }), -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decoder_->Decode(c.file.data(), c.size), nullptr);
  }
  EXPECT_EQ(decoder_->Decode(nullptr, 16), nullptr);
}

TEST_F(YipTest, OtherIdentifiersGiveNoDecoder) {
  EXPECT_EQ(decodeyip::CreateDecodeYIP(common::MakeGuid("{60F803ED-0FA6-4286-99B8-9399F5839C48}")),
            nullptr);
  EXPECT_EQ(decoder_->AddRef(), 2);
  EXPECT_EQ(decoder_->Release(), 1);
}

}  // namespace
}  // namespace yip_test
