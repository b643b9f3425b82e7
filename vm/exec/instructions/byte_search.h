// Every place of one needle in one text, in increasing order, with an ask between
// windows of the text whether to stop. The needle is prepared once for the whole text:
// glibc's memmem prepares a needle of over 256 bytes again at every call (its two-way
// factorisation), which a search in windows would pay once a window.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

namespace trov3vm {

// Each ask stands between this many places tried (a few milliseconds of work at most,
// plus the needle's length for the last place's comparison).
inline constexpr size_t kByteSearchWindow = size_t{1} << 20;

enum class ByteSearchPath {
  kMemchr,  // a needle of one byte
  kMemmem,  // short needles: the library's search, whose preparation costs little a window
  kTwoWay,  // longer ones: two-way search, prepared once and resumed window by window
};

// The fastest path for a needle of this length (bench/string_bench.cpp measures them).
ByteSearchPath ByteSearchPathFor(size_t needleLength);

class CByteSearch {
 public:
  // Both views must outlive the search. An empty needle matches at every place, the
  // text's end included.
  CByteSearch(std::string_view text, std::string_view needle)
      : CByteSearch(text, needle, ByteSearchPathFor(needle.size())) {}
  // A path that cannot take the needle (memchr for a needle of more or less than a byte,
  // two-way for an empty one) takes memmem's. Tests force paths and small windows.
  CByteSearch(std::string_view text, std::string_view needle, ByteSearchPath path,
              size_t window = kByteSearchWindow);

  // The next match's offset into `at` (npos when none is left); false when `stop`
  // answered true. It is asked between windows, not before the first of a call.
  bool Next(const std::function<bool()>& stop, size_t& at);

  ByteSearchPath Path() const { return path_; }

 private:
  bool NextByLibrary(const std::function<bool()>& stop, size_t& at);
  bool NextByTwoWay(const std::function<bool()>& stop, size_t& at);
  bool TwoWayUpTo(size_t last, size_t& at);

  std::string_view text_;
  std::string_view needle_;
  ByteSearchPath path_;
  size_t window_;    // places tried between two asks (never 0)
  size_t next_ = 0;  // the first place not yet tried

  // Two-way: the needle cut at a critical place into a left and a right half.
  size_t critical_ = 0;  // the right half's first byte
  // Periodic needles: the needle's period; others: the shift after a match or a
  // mismatch in the left half (longer than either half, so no match is passed).
  size_t period_ = 0;
  bool periodic_ = false;
  // Periodic needles: the bytes at the start of the needle known to match at next_
  // (after a shift by the period, from what the right half matched before it).
  size_t memory_ = 0;
  // How far a place may move when its last byte is `b`: from the last `b` in the
  // needle to the needle's end (0 when the needle ends in `b`).
  std::array<size_t, 256> shift_;
};

}  // namespace trov3vm
