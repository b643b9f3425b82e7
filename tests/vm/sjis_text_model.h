// The plain byte walk over Shift-JIS text, the model the block-wise walks and the
// string instructions are held to, and random texts made of runs of one kind each.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sjis.h"

namespace sjistest {

inline constexpr size_t kNone = std::string_view::npos;

// The plain byte walk: the character starts, one CharLength step at a time, and
// every answer the instructions give read off them.
class CByteWalk {
 public:
  explicit CByteWalk(std::string_view text) : text_(text) {
    starts_.reserve(text.size());
    for (size_t at = 0; at < text.size(); at += platform::sjis::CharLength(text, at)) {
      starts_.push_back(static_cast<uint32_t>(at));
    }
  }
  // The walk of `text`, a prefix of `longer`'s text whose last byte may differ: a
  // start before the last two bytes depends on none of them, so those are kept and
  // the rest is walked again (a long text's prefixes are checked one after another).
  CByteWalk(std::string_view text, const CByteWalk& longer) : text_(text) {
    const size_t kept = text.size() < 2 ? 0 : text.size() - 2;
    starts_.assign(longer.starts_.begin(),
                   std::lower_bound(longer.starts_.begin(), longer.starts_.end(), kept));
    size_t at =
        starts_.empty() ? 0 : starts_.back() + platform::sjis::CharLength(text, starts_.back());
    for (; at < text.size(); at += platform::sjis::CharLength(text, at)) {
      starts_.push_back(static_cast<uint32_t>(at));
    }
  }
  uint64_t Count() const { return starts_.size(); }
  size_t OffsetOf(uint64_t index) const { return index < starts_.size() ? starts_[index] : kNone; }
  bool StartsAt(size_t offset) const {
    return std::binary_search(starts_.begin(), starts_.end(), offset);
  }
  int32_t Find(std::string_view needle) const {
    if (text_.empty()) return -1;
    if (needle.empty()) return 0;
    // The first place the bytes match that is also a character start.
    for (size_t at = text_.find(needle); at != kNone; at = text_.find(needle, at + 1)) {
      const auto start = std::lower_bound(starts_.begin(), starts_.end(), at);
      if (start != starts_.end() && *start == at)
        return static_cast<int32_t>(start - starts_.begin());
    }
    return -1;
  }
  // S_GETPART: an end below the start is never reached, so the part runs on.
  std::string Part(int32_t start, int32_t length) const {
    const int64_t end = int64_t{start} + length;
    if (start < 0 || static_cast<uint64_t>(start) >= Count()) return {};
    const size_t from = starts_[static_cast<size_t>(start)];
    const size_t to = end < 0 || static_cast<uint64_t>(end) >= Count()
                          ? text_.size()
                          : starts_[static_cast<size_t>(end)];
    return to <= from ? std::string() : std::string(text_.substr(from, to - from));
  }
  std::string Erase(int32_t index) const {
    if (index < 0 || static_cast<uint64_t>(index) >= Count()) return std::string(text_);
    const size_t i = static_cast<size_t>(index);
    const size_t next = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::string(text_.substr(0, starts_[i])) + std::string(text_.substr(next));
  }
  std::string PopBack() const {
    return starts_.empty() ? std::string() : std::string(text_.substr(0, starts_.back()));
  }

 private:
  std::string_view text_;
  std::vector<uint32_t> starts_;  // the tests' texts stay far below 4 GB
};

// What a text is made of: runs of one kind each.
enum class Run {
  kAscii,       // 0x20-0x7E, '\\' and '@' among them: trail bytes look like these
  kSingle,      // one-byte characters beside the lead ranges: 0x80, 0xA0-0xDF, 0x7F, controls
  kPair,        // a lead and any trail (0x40-0xFC)
  kLeadPair,    // a lead and a trail that reads as a lead: long runs of lead bytes
  kLeads,       // lead bytes alone, in runs of odd and even length
  kAnyByte,     // 0x01-0xFF
  kAnyWithNul,  // 0x00-0xFF: a page's text ends at the NUL
};
constexpr size_t kRunKinds = 7;

struct Mix {
  const char* name;
  std::array<int, kRunKinds> weights;  // in Run order
  size_t longestRun;                   // in pieces (bytes or pairs)
};

inline unsigned char LeadByte(std::mt19937& random) {
  const unsigned v = random() % (31 + 32);  // 0x81-0x9F, 0xE0-0xFF
  return static_cast<unsigned char>(v < 31 ? 0x81 + v : 0xE0 + (v - 31));
}

inline std::string MixedText(const Mix& mix, size_t size, std::mt19937& random) {
  static constexpr unsigned char kSingles[] = {0x80, 0xA0, 0xA1, 0xB1, 0xDF, 0x7F, 0x01, 0x1F};
  std::discrete_distribution<int> kind(mix.weights.begin(), mix.weights.end());
  std::uniform_int_distribution<size_t> runLength(1, mix.longestRun);
  std::string text;
  text.reserve(size + 2 * mix.longestRun + 2);
  const auto put = [&text](unsigned v) { text.push_back(static_cast<char>(v)); };
  while (text.size() < size) {
    const Run run = static_cast<Run>(kind(random));
    for (size_t n = runLength(random); n != 0; --n) {
      switch (run) {
        case Run::kAscii:
          put(0x20 + random() % 0x5F);
          break;
        case Run::kSingle:
          put(kSingles[random() % std::size(kSingles)]);
          break;
        case Run::kPair:
          put(LeadByte(random));
          put(0x40 + random() % (0xFD - 0x40));
          break;
        case Run::kLeadPair:
          put(LeadByte(random));
          put(LeadByte(random));
          break;
        case Run::kLeads:
          put(LeadByte(random));
          break;
        case Run::kAnyByte:
          put(1 + random() % 255);
          break;
        case Run::kAnyWithNul:
          put(random() % 256);
          break;
      }
    }
  }
  text.resize(size);
  return text;
}

}  // namespace sjistest
