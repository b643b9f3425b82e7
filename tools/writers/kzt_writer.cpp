#include "tools/writers/kzt_writer.h"

#include "common/file_image.h"
#include "formats/table/kzt_key.h"

namespace tools {

std::vector<uint8_t> ScrambleKZT(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size());
  for (char c : text) bytes.push_back(kzt::kScramble[static_cast<uint8_t>(c)]);
  return bytes;
}

std::string UnscrambleKZT(const std::vector<uint8_t>& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (uint8_t b : bytes) text.push_back(static_cast<char>(kzt::kDescramble[b]));
  return text;
}

std::vector<uint8_t> WriteKZ2(const Kz2Table& table) {
  fileimage::CFileImageMaker maker;
  maker.WriteCString(table.magic);
  maker.WriteInt32(table.version);
  maker.WriteInt32(table.numofLink);
  maker.WriteInt32(table.numofDWORD);
  maker.WriteInt32(table.numofString);
  maker.WriteInt32(table.namedCount >= 0 ? table.namedCount
                                         : static_cast<int32_t>(table.named.size()));
  for (int32_t value : table.values) maker.WriteInt32(value);
  for (const auto& text : table.strings) maker.WriteCString(text);
  for (const auto& [name, value] : table.named) {
    maker.WriteCString(name);
    maker.WriteInt32(value);
  }
  return maker.failed ? std::vector<uint8_t>{} : std::move(maker.bytes);
}

}  // namespace tools
