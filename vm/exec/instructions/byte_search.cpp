#include "vm/exec/instructions/byte_search.h"

#include <algorithm>
#include <cstring>

namespace trov3vm {

namespace {

// glibc's memmem takes needles up to this long by a hashed skip with little to prepare;
// past it, by a two-way search it prepares at every call.
constexpr size_t kLongestForMemmem = 256;

struct Suffix {
  size_t start;
  size_t period;
};

// The greatest suffix of the needle in byte order, or in the reversed order, and its
// period (Crochemore and Perrin). The later of the two starts cuts the needle at a
// critical place, where the local period is the needle's period.
template <bool kReversed>
Suffix GreatestSuffix(const unsigned char* x, size_t m) {
  size_t start = 0;   // the greatest suffix so far
  size_t j = 0;       // the period's copy under comparison starts at j + 1
  size_t k = 1;       // compared so far in that copy
  size_t period = 1;  // of the suffix at `start`, up to j + k
  while (j + k < m) {
    const unsigned char a = x[j + k];
    const unsigned char b = x[start + k - 1];
    if (kReversed ? a > b : a < b) {
      // The suffix stays greatest; its period is all of it so far.
      j += k;
      k = 1;
      period = j + 1 - start;
    } else if (a == b) {
      if (k != period) {
        ++k;
      } else {
        j += period;
        k = 1;
      }
    } else {
      // A greater suffix starts after j.
      start = ++j;
      k = period = 1;
    }
  }
  return {start, period};
}

}  // namespace

ByteSearchPath ByteSearchPathFor(size_t needleLength) {
  if (needleLength == 1) return ByteSearchPath::kMemchr;
  return needleLength <= kLongestForMemmem ? ByteSearchPath::kMemmem : ByteSearchPath::kTwoWay;
}

CByteSearch::CByteSearch(std::string_view text, std::string_view needle, ByteSearchPath path,
                         size_t window)
    : text_(text), needle_(needle), path_(path), window_(std::max<size_t>(window, 1)) {
  if ((path_ == ByteSearchPath::kMemchr && needle.size() != 1) ||
      (path_ == ByteSearchPath::kTwoWay && needle.empty())) {
    path_ = ByteSearchPath::kMemmem;
  }
  if (path_ != ByteSearchPath::kTwoWay) return;

  const auto* x = reinterpret_cast<const unsigned char*>(needle.data());
  const size_t m = needle.size();
  const Suffix forward = GreatestSuffix<false>(x, m);
  const Suffix reversed = GreatestSuffix<true>(x, m);
  const Suffix cut = forward.start > reversed.start ? forward : reversed;
  critical_ = cut.start;
  // The left half repeats at the period: the whole needle has it.
  periodic_ = std::memcmp(x, x + cut.period, critical_) == 0;
  period_ = periodic_ ? cut.period : std::max(critical_, m - critical_) + 1;

  shift_.fill(m);
  for (size_t i = 0; i < m; ++i) shift_[x[i]] = m - 1 - i;
}

bool CByteSearch::Next(const std::function<bool()>& stop, size_t& at) {
  return path_ == ByteSearchPath::kTwoWay ? NextByTwoWay(stop, at) : NextByLibrary(stop, at);
}

bool CByteSearch::NextByLibrary(const std::function<bool()>& stop, size_t& at) {
  at = std::string_view::npos;
  const size_t n = text_.size();
  const size_t m = needle_.size();
  for (bool first = true; next_ <= n && n - next_ >= m; first = false) {
    if (!first && stop && stop()) return false;
    // Every match that starts in the window lies whole in the part searched: the
    // windows overlap by the needle's length less one.
    const size_t length = std::min(n - next_, window_ + m - 1);
    const char* from = text_.data() + next_;
    const void* found = path_ == ByteSearchPath::kMemchr
                            ? std::memchr(from, static_cast<unsigned char>(needle_[0]), length)
                            : ::memmem(from, length, needle_.data(), m);
    if (found != nullptr) {
      at = static_cast<size_t>(static_cast<const char*>(found) - text_.data());
      next_ = at + 1;
      return true;
    }
    next_ += window_;
  }
  next_ = n + 1;
  return true;
}

bool CByteSearch::NextByTwoWay(const std::function<bool()>& stop, size_t& at) {
  at = std::string_view::npos;
  const size_t n = text_.size();
  const size_t m = needle_.size();
  if (n < m) return true;
  const size_t last = n - m;
  // Each window goes on where the one before it stopped, with its state (a periodic
  // needle's memory too): windows need no overlap, and no place is tried twice.
  for (bool first = true; next_ <= last; first = false) {
    if (!first && stop && stop()) return false;
    const size_t windowLast = last - next_ < window_ ? last : next_ + window_ - 1;
    if (TwoWayUpTo(windowLast, at)) return true;
  }
  return true;
}

// Tries places from next_ up to `last`. The last byte decides most places alone (a
// Horspool shift); a place whose last byte matches compares the right half from the
// critical place on, then the left half backwards. Each text byte is compared in a
// right half at most once, and a left half costs no more than the shift after it, so the
// work is linear in the text.
bool CByteSearch::TwoWayUpTo(size_t last, size_t& at) {
  const auto* y = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* x = reinterpret_cast<const unsigned char*>(needle_.data());
  const size_t m = needle_.size();
  const unsigned char* ends = y + m - 1;  // ends[j]: the last byte of place j
  const size_t critical = critical_;
  const size_t period = period_;
  size_t j = next_;
  if (!periodic_) {
    while (j <= last) {
      const size_t shift = shift_[ends[j]];
      if (shift != 0) {
        j += shift;
        continue;
      }
      size_t i = critical;
      while (i < m - 1 && x[i] == y[j + i]) ++i;
      if (i < m - 1) {
        j += i - critical + 1;
        continue;
      }
      i = critical;
      while (i > 0 && x[i - 1] == y[j + i - 1]) --i;
      const size_t place = j;
      j += period;
      if (i == 0) {
        next_ = j;
        at = place;
        return true;
      }
    }
    next_ = j;
    return false;
  }

  size_t memory = memory_;
  while (j <= last) {
    size_t i;
    if (memory == 0) {
      const size_t shift = shift_[ends[j]];
      if (shift != 0) {
        j += shift;
        continue;
      }
      i = critical;
      while (i < m - 1 && x[i] == y[j + i]) ++i;
      if (i < m - 1) {
        j += i - critical + 1;
        continue;
      }
    } else {
      // What matched before the shift by the period is not compared again. The last
      // byte is not known here, so the right half runs to the end.
      i = std::max(critical, memory);
      while (i < m && x[i] == y[j + i]) ++i;
      if (i < m) {
        j += i - critical + 1;
        memory = 0;
        continue;
      }
    }
    i = critical;
    while (i > memory && x[i - 1] == y[j + i - 1]) --i;
    const size_t place = j;
    j += period;
    const bool match = i <= memory;  // the memory may reach past the critical place
    // The right half matched at `place`, so after the shift the needle's first
    // m - period bytes match (the period is longer than the left half).
    memory = m - period;
    if (match) {
      next_ = j;
      memory_ = memory;
      at = place;
      return true;
    }
  }
  next_ = j;
  memory_ = memory;
  return false;
}

}  // namespace trov3vm
