// String pages: Shift-JIS text and its NUL. Positions and lengths count characters.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "platform/sjis.h"
#include "vm/memory/memory_manager.h"
#include "vm/memory/page.h"
#include "vm/memory/sjis_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trov3vm {

namespace {

constexpr size_t kNoChar = std::string_view::npos;

// Script texts are mostly short: up to this size they are scanned and copied in
// line, where a call to the library costs more than the bytes.
constexpr size_t kShortText = 64;

// Bytes before the first NUL of bytes[0, size), or size when there is none.
size_t LengthBeforeNul(const uint8_t* bytes, size_t size) {
#if defined(__SSE2__)
  if (size >= 16 && size <= kShortText) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      const auto nul = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
      if (nul != 0) return i + static_cast<size_t>(std::countr_zero(nul));
    }
    if (i == size) return size;
    // The last block ends at the end; its bytes before i were looked at already.
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + size - 16));
    const uint32_t nul =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(last, zero))) >> (i + 16 - size);
    return nul != 0 ? i + static_cast<size_t>(std::countr_zero(nul)) : size;
  }
#endif
  const void* nul = std::memchr(bytes, 0, size);
  return nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : size;
}

// Copies the first and the last `Block` bytes of `n` (Block <= n <= 2 * Block).
template <size_t Block>
void CopyEnds(uint8_t* to, const uint8_t* from, size_t n) {
  uint8_t head[Block];
  uint8_t tail[Block];
  std::memcpy(head, from, Block);
  std::memcpy(tail, from + n - Block, Block);
  std::memcpy(to, head, Block);
  std::memcpy(to + n - Block, tail, Block);
}

// memcpy for blocks that do not overlap, a short one as two overlapping blocks.
void CopyText(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > kShortText || n < 4) {
    if (n != 0) std::memcpy(to, from, n);
  } else if (n <= 8) {
    CopyEnds<4>(to, from, n);
  } else if (n <= 16) {
    CopyEnds<8>(to, from, n);
  } else if (n <= 32) {
    CopyEnds<16>(to, from, n);
  } else {
    CopyEnds<32>(to, from, n);
  }
}

// The text ends at the first NUL or, for a buffer someone filled without one, at
// the used size: no walk ever reads past either.
std::string_view TextOf(const VMPage& page) {
  if (page.data.size == 0 || page.data.data == nullptr) return {};
  return {reinterpret_cast<const char*>(page.data.data),
          LengthBeforeNul(page.data.data, page.data.size)};
}

// A lead byte whose trail would be the terminator is a character of its own.
size_t CharWidth(std::string_view text, size_t offset) {
  return platform::sjis::CharLength(text, offset);
}

// Byte offset of character `index`; kNoChar when the text has no such character.
size_t CharOffset(std::string_view text, uint64_t index) {
  size_t offset = 0;
  for (uint64_t i = 0; offset < text.size(); ++i) {
    if (i == index) return offset;
    offset += CharWidth(text, offset);
  }
  return kNoChar;
}

}  // namespace

std::string VMPage::GetString() const {
  const std::string_view text = TextOf(*this);
  try {
    return std::string(text);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

bool VMPage::AssignText(std::string_view text) {
  if (text.size() >= std::numeric_limits<uint32_t>::max()) return false;
  const uint32_t needed = static_cast<uint32_t>(text.size()) + 1;
  // The text may live in this very buffer; keep its offset across a reallocation.
  const uint8_t* before = data.data;
  const bool inside = before != nullptr && text.data() >= reinterpret_cast<const char*>(before) &&
                      text.data() < reinterpret_cast<const char*>(before) + data.size;
  const size_t from =
      inside ? static_cast<size_t>(text.data() - reinterpret_cast<const char*>(before)) : 0;
  if (data.size < needed && !ResizeBytes(needed)) return false;
  const char* source = inside ? reinterpret_cast<const char*>(data.data) + from : text.data();
  if (!text.empty()) std::memmove(data.data, source, text.size());
  data.data[text.size()] = 0;
  return true;
}

bool VMPage::AssignString(const VMPage& source) {
  if (&source == this) return true;
  // Another record's buffer: the text cannot move under the copy.
  const std::string_view text = TextOf(source);
  if (text.size() >= std::numeric_limits<uint32_t>::max()) return false;
  const uint32_t needed = static_cast<uint32_t>(text.size()) + 1;
  if (data.size < needed && !ResizeBytes(needed)) return false;
  CopyText(data.data, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  data.data[text.size()] = 0;
  return true;
}

bool VMPage::AppendString(const VMPage& source) {
  const size_t targetLength = TextOf(*this).size();
  const size_t sourceLength = TextOf(source).size();
  const uint64_t needed = uint64_t{targetLength} + sourceLength + 1;
  if (needed > std::numeric_limits<uint32_t>::max()) return false;
  if (!ResizeBytes(static_cast<uint32_t>(needed))) return false;
  // Appending a page to itself reads the first half of the grown buffer: no overlap.
  if (sourceLength != 0) std::memmove(data.data + targetLength, source.data.data, sourceLength);
  data.data[targetLength + sourceLength] = 0;
  return true;
}

bool StringPagesEqual(const VMPage& page, std::string_view text) {
  return TextOf(page) == text;
}

bool StringPagesDiffer(const VMPage& a, const VMPage& b) {
  return TextOf(a) != TextOf(b);
}

int32_t VMPage::GetCharCount() const {
  // The count finds the NUL itself, where a walk can do both in one pass.
  if (data.size == 0 || data.data == nullptr) return 0;
  return static_cast<int32_t>(
      sjis_text::CountCharsBeforeNul({reinterpret_cast<const char*>(data.data), data.size}));
}

std::string VMPage::GetSubstring(int32_t start, int32_t length) const {
  try {
    return std::string(GetSubstringView(start, length));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

namespace {

// Characters `start` on, `length` of them (to the end when start + length is
// below 0), of `page`'s text; `copy` as in CForwardWalk::OffsetsOfIndices.
std::string_view PartOf(const VMPage& page, int32_t start, int32_t length,
                        sjis_text::PartCopy* copy) {
  // 64 bits: start + length must not wrap for large lengths.
  const int64_t endIndex = int64_t{start} + length;
  // An end before the first character is never reached: the part runs to the end.
  if (start < 0 || (endIndex >= 0 && endIndex <= start)) return {};
  if (page.data.size == 0 || page.data.data == nullptr) return {};
  // The walk finds the NUL only if it gets there: a part that ends earlier never
  // reads the rest of the text.
  const char* bytes = reinterpret_cast<const char*>(page.data.data);
  // Both ends in one walk; a part as long as the bytes left runs to the end, found
  // by a byte search in place of a character walk.
  auto walk = sjis_text::CForwardWalk::BeforeNul({bytes, page.data.size});
  const auto [begin, endOffset] = walk.OffsetsOfIndices(
      static_cast<uint64_t>(start), endIndex < 0 ? 0 : static_cast<uint64_t>(length), copy);
  if (begin == kNoChar) return {};
  const size_t end = endOffset == kNoChar ? walk.Size() : endOffset;
  return {bytes + begin, end - begin};
}

// Parts shorter than this are copied after the walk: copying groups as they are
// read gains nothing over one short copy.
constexpr size_t kCopyInWalkFrom = 2048;

}  // namespace

std::string_view VMPage::GetSubstringView(int32_t start, int32_t length) const {
  return PartOf(*this, start, length, nullptr);
}

bool VMPage::AssignSubstring(const VMPage& source, int32_t start, int32_t length) {
  // No character is shorter than one byte or longer than two.
  const size_t left = start < 0 || static_cast<uint32_t>(start) >= source.data.size
                          ? 0
                          : source.data.size - static_cast<uint32_t>(start);
  size_t most = left;
  if (int64_t{start} + length >= 0) {
    most = length <= 0 ? 0 : std::min(left, 2 * static_cast<size_t>(length));
  }
  if (&source == this || most < kCopyInWalkFrom || most >= UINT32_MAX ||
      !ResizeBytes(static_cast<uint32_t>(most) + 1)) {
    return AssignText(source.GetSubstringView(start, length));
  }
  sjis_text::PartCopy copy{data.data, most};
  const std::string_view part = PartOf(source, start, length, &copy);
  // The bytes the walk did not copy, before and after those it did.
  const size_t copiedEnd = copy.from == copy.to ? 0 : std::min(copy.to, part.size());
  const size_t head = copy.from == copy.to ? part.size() : std::min(copy.from, part.size());
  if (head != 0) std::memcpy(data.data, part.data(), head);
  if (copiedEnd != 0 && copiedEnd < part.size()) {
    std::memcpy(data.data + copiedEnd, part.data() + copiedEnd, part.size() - copiedEnd);
  }
  data.data[part.size()] = 0;
  return ResizeBytes(static_cast<uint32_t>(part.size()) + 1);
}

void VMPage::EraseChar(int32_t position) {
  if (position < 0) return;
  const std::string_view text = TextOf(*this);
  const size_t offset = CharOffset(text, static_cast<uint64_t>(position));
  if (offset == kNoChar) return;
  const size_t next = offset + CharWidth(text, offset);
  const size_t tail = text.size() - next;
  std::memmove(data.data + offset, data.data + next, tail);
  data.data[offset + tail] = 0;
}

int32_t VMPage::GetCharCode(int32_t position) const {
  const std::string_view text = TextOf(*this);
  const size_t offset = CharOffset(text, position < 0 ? 0 : static_cast<uint64_t>(position));
  if (offset == kNoChar) return 0;
  const int32_t lead = static_cast<uint8_t>(text[offset]);
  if (CharWidth(text, offset) == 1) return lead;
  return lead + 256 * static_cast<uint8_t>(text[offset + 1]);
}

bool VMPage::SetCharCode(int32_t position, int32_t code) {
  // Compared unsigned: a negative position lies past every text.
  const std::string_view text = TextOf(*this);
  const size_t offset = CharOffset(text, static_cast<uint32_t>(position));
  if (offset == kNoChar) return true;
  const size_t length = text.size();
  const size_t oldWidth = CharWidth(text, offset);
  const uint32_t low = static_cast<uint32_t>(code) & 0xFFFF;
  const uint8_t lead = static_cast<uint8_t>(low & 0xFF);
  const uint8_t trail = static_cast<uint8_t>(low >> 8);
  const size_t newWidth = low <= 0xFF ? 1 : 2;

  if (oldWidth == newWidth) {
    data.data[offset] = lead;
    if (newWidth == 2) data.data[offset + 1] = trail;
    return true;
  }
  if (newWidth == 2) {
    // One byte more; a buffer without a NUL of its own also needs room for one.
    const uint64_t needed = std::max<uint64_t>(uint64_t{data.size} + 1, uint64_t{length} + 2);
    if (needed > std::numeric_limits<uint32_t>::max()) return false;
    if (!ResizeBytes(static_cast<uint32_t>(needed))) return false;
    const size_t next = offset + 1;
    std::memmove(data.data + next + 1, data.data + next, length - next);
    data.data[length + 1] = 0;
    data.data[offset] = lead;
    data.data[offset + 1] = trail;
    return true;
  }
  data.data[offset] = lead;
  const size_t next = offset + 2;
  std::memmove(data.data + offset + 1, data.data + next, length - next);
  data.data[length - 1] = 0;
  return true;
}

int32_t CMemoryFrameManager::NewStringPage(std::string_view text) {
  VMPage* page = nullptr;
  const int32_t number = NewPage(kStringPage, &page);
  if (number < 0 || page == nullptr) return -1;
  if (!page->AssignText(text)) {
    ReleasePage(number);
    return -1;
  }
  page->temporary = true;
  return number;
}

int32_t CMemoryFrameManager::NewSubstringPage(const VMPage& source, int32_t start, int32_t length) {
  VMPage* page = nullptr;
  const int32_t number = NewPage(kStringPage, &page);
  if (number < 0 || page == nullptr) return -1;
  if (!page->AssignSubstring(source, start, length)) {
    ReleasePage(number);
    return -1;
  }
  page->temporary = true;
  return number;
}

int32_t CMemoryFrameManager::NewStringPageFrom(int32_t sourcePage) {
  const VMPage* source = GetPage(sourcePage);
  if (source == nullptr || source->kind != kStringPage) return -1;
  VMPage* page = nullptr;
  const int32_t number = NewPage(kStringPage, &page);
  if (number < 0 || page == nullptr) return -1;
  if (!page->AssignString(*source)) {
    ReleasePage(number);
    return -1;
  }
  page->temporary = true;
  return number;
}

}  // namespace trov3vm
