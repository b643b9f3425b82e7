#include "formats/table/kz2.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "common/files.h"
#include "common/messages.h"
#include "formats/message_texts.h"

namespace kzt {

namespace {

using namespace messages::formats;

}  // namespace

bool CApp2::Load(const char* path) {
  const std::string name = path != nullptr ? path : "";
  // A new load replaces the table whole: nothing of an earlier file survives it.
  Clear();
  std::vector<uint8_t> bytes;
  bool stopped = false;
  if (!common::ReadWholeFile(name, bytes, [this, &stopped] { return stopped = Stopped(); })) {
    if (stopped) return common::Refuse(kGivenUp);
    common::PrintLog(kReadFailed, name.c_str());
    return common::Refuse("KZ2: the file cannot be read");
  }
  if (bytes.empty()) return true;

  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  std::string magic;
  if (!cursor.ReadCString(magic)) return common::Refuse("KZ2: the signature has no end");
  if (magic != "KZ2") {
    common::PrintLog(kHeaderError, name.c_str());
    return common::Refuse("KZ2: no KZ2 signature");
  }
  int32_t namedCount = 0;
  if (!cursor.ReadInt32(version_) || !cursor.ReadInt32(numofLink_) ||
      !cursor.ReadInt32(numofDWORD_) || !cursor.ReadInt32(numofString_) ||
      !cursor.ReadInt32(namedCount)) {
    return common::Refuse("KZ2: the header ends past the file");
  }

  const int64_t links = numofLink_ > 0 ? numofLink_ : 0;
  const int64_t values = numofDWORD_ > 0 ? numofDWORD_ : 0;
  const int64_t strings = numofString_ > 0 ? numofString_ : 0;
  // Every value takes 4 bytes and every string at least its NUL: counts the rest
  // of the file cannot hold fail before anything is allocated.
  const int64_t remaining = static_cast<int64_t>(cursor.Remaining());
  if (links > kMaxLinks || links * values > kMaxCells || links * strings > kMaxCells ||
      links * values * 4 > remaining || links * strings > remaining) {
    return common::Refuse("KZ2: more cells than the file can hold");
  }
  if (links > 0) {
    links_.resize(static_cast<size_t>(links));
    for (auto& link : links_) {
      if (values > 0) link.values.assign(static_cast<size_t>(values), 0);
      if (strings > 0) link.strings.resize(static_cast<size_t>(strings));
    }
  }
  for (auto& link : links_) {
    for (auto& value : link.values) {
      if (!cursor.ReadInt32(value)) return common::Refuse("KZ2: the values end past the file");
    }
  }
  for (auto& link : links_) {
    for (auto& text : link.strings) {
      if (!cursor.ReadCString(text)) return common::Refuse("KZ2: the strings end past the file");
    }
  }
  // Any count the file states: a gigabyte of names parses for seconds.
  for (int32_t i = 0; i < namedCount; ++i) {
    if (i > 0 && i % kRecordsPerAsk == 0 && Stopped()) {
      Clear();
      return common::Refuse(kGivenUp);
    }
    std::string key;
    int32_t value = 0;
    if (!cursor.ReadCString(key) || !cursor.ReadInt32(value)) {
      return common::Refuse("KZ2: the named values end past the file");
    }
    named_[key] = value;
  }
  return true;
}

}  // namespace kzt
