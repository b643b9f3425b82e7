#include "sprite/sprite_record.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <new>
#include <stdexcept>
#include <utility>

#include "common/messages.h"
#include "sprite/message_texts.h"
#include "sprite/transformed_sprite.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZORNA_RECORD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORNA_RECORD_ASAN 1
#endif
#endif
#if defined(ZORNA_RECORD_ASAN)
#include <sanitizer/asan_interface.h>
#define ZORNA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZORNA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZORNA_POISON(p, n) ((void)(p), (void)(n))
#define ZORNA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace fenno {

namespace {

int32_t ClampChannel(int32_t value) {
  return std::clamp(value, 0, 255);
}

// Runs never join across the ends of int32: the records are walked in number order.
void AddToRuns(std::map<int32_t, int32_t>& runs, int32_t number) {
  auto after = runs.upper_bound(number);
  const bool joinsAfter = after != runs.end() && int64_t{after->first} == int64_t{number} + 1;
  auto before = after;
  const bool joinsBefore =
      after != runs.begin() && int64_t{(--before)->second} == int64_t{number} - 1;
  if (joinsBefore) {
    before->second = joinsAfter ? after->second : number;
    if (joinsAfter) runs.erase(after);
  } else if (joinsAfter) {
    // The run keeps its node under its new first number.
    auto node = runs.extract(after);
    node.key() = number;
    runs.insert(std::move(node));
  } else {
    runs.emplace_hint(after, number, number);
  }
}

// Only for a number in the runs.
void RemoveFromRuns(std::map<int32_t, int32_t>& runs, int32_t number) {
  auto run = std::prev(runs.upper_bound(number));
  const int32_t last = run->second;
  if (run->first == number) {
    if (last == number) {
      runs.erase(run);
      return;
    }
    auto node = runs.extract(run);
    node.key() = number + 1;
    runs.insert(std::move(node));
    return;
  }
  run->second = number - 1;
  if (last != number) runs.emplace_hint(std::next(run), number + 1, last);
}

uint64_t g_sizeChanges = 1;

// Holds its entry's reference; only for a number not in the table.
CSpriteRecord* InsertNewRecord(CSpriteTable& table, int32_t number) {
  auto* record = new (std::nothrow) CSpriteRecord(number);
  if (record == nullptr) return nullptr;
  if (!table.records.insert(number, record)) {
    record->Release();
    return nullptr;
  }
  AddToRuns(table.usedRuns, number);
  ++g_sizeChanges;
  return record;
}

uint64_t NextGeneration() {
  static uint64_t last = 0;
  return ++last;
}

constexpr int64_t kWordBits = 64;

}  // namespace

// ---- the number -> record map

CSpriteRecord* CSpriteRecordMap::FindSparse(int32_t number) const {
  if (sparseIndex_.empty()) return nullptr;
  const auto it = sparseIndex_.find(number);
  return it != sparseIndex_.end() ? it->second : nullptr;
}

CSpriteRecord* CSpriteRecordMap::at(int32_t number) const {
  CSpriteRecord* record = find(number);
  if (record == nullptr) throw std::out_of_range("no sprite record of that number");
  return record;
}

bool CSpriteRecordMap::GrowDirect(int64_t number) {
  int64_t slots = std::max<int64_t>(static_cast<int64_t>(direct_.size()), kWordBits);
  while (slots <= number) slots *= 2;
  slots = std::min(slots, kDirectLimit);
  try {
    // The bits first: spare zero words are harmless, missing ones are not.
    used_.resize(static_cast<size_t>(slots / kWordBits), 0);
    direct_.resize(static_cast<size_t>(slots), nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The sparse records the range now covers move into it.
  auto it = sparse_.lower_bound(0);
  while (it != sparse_.end() && it->first < slots) {
    direct_[static_cast<size_t>(it->first)] = it->second;
    used_[static_cast<size_t>(it->first / kWordBits)] |= uint64_t{1} << (it->first % kWordBits);
    sparseIndex_.erase(it->first);
    it = sparse_.erase(it);
  }
  return true;
}

bool CSpriteRecordMap::insert(int32_t number, CSpriteRecord* record) {
  const int64_t n = number;
  if (n >= static_cast<int64_t>(direct_.size()) && n >= 0 && n < kDirectLimit &&
      n < std::max<int64_t>(kDirectMinimum, 2 * (static_cast<int64_t>(size_) + 1))) {
    // Failing to grow only costs speed: the sparse map takes the number.
    GrowDirect(n);
  }
  if (n >= 0 && n < static_cast<int64_t>(direct_.size())) {
    direct_[static_cast<size_t>(n)] = record;
    used_[static_cast<size_t>(n / kWordBits)] |= uint64_t{1} << (n % kWordBits);
  } else {
    try {
      const auto placed = sparse_.emplace(number, record).first;
      try {
        sparseIndex_.emplace(number, record);
      } catch (const std::bad_alloc&) {
        sparse_.erase(placed);
        return false;
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  ++size_;
  return true;
}

CSpriteRecord* CSpriteRecordMap::erase(int32_t number) {
  const int64_t n = number;
  CSpriteRecord* record = nullptr;
  if (n >= 0 && n < static_cast<int64_t>(direct_.size())) {
    record = std::exchange(direct_[static_cast<size_t>(n)], nullptr);
    used_[static_cast<size_t>(n / kWordBits)] &= ~(uint64_t{1} << (n % kWordBits));
  } else if (auto it = sparse_.find(number); it != sparse_.end()) {
    record = it->second;
    sparse_.erase(it);
    sparseIndex_.erase(number);
  }
  if (record != nullptr) --size_;
  return record;
}

void CSpriteRecordMap::swap(CSpriteRecordMap& other) noexcept {
  direct_.swap(other.direct_);
  used_.swap(other.used_);
  sparse_.swap(other.sparse_);
  sparseIndex_.swap(other.sparseIndex_);
  std::swap(size_, other.size_);
}

void CSpriteRecordMap::clear() {
  CSpriteRecordMap empty;
  swap(empty);
}

int64_t CSpriteRecordMap::NextSlot(int64_t slot) const {
  const auto words = static_cast<int64_t>(used_.size());
  int64_t word = slot / kWordBits;
  if (word >= words) return -1;
  uint64_t bits = used_[static_cast<size_t>(word)] & (~uint64_t{0} << (slot % kWordBits));
  while (bits == 0) {
    if (++word >= words) return -1;
    bits = used_[static_cast<size_t>(word)];
  }
  return word * kWordBits + std::countr_zero(bits);
}

// Negative sparse numbers come first, then the direct slots, then the sparse
// numbers past them; while on a direct slot the sparse position waits at the first
// of those.
CSpriteRecordMap::const_iterator CSpriteRecordMap::begin() const {
  const auto first = sparse_.begin();
  if (first != sparse_.end() && first->first < 0) return {this, first, -1};
  return {this, first, NextSlot(0)};
}

CSpriteRecordMap::Entry CSpriteRecordMap::const_iterator::operator*() const {
  if (slot_ >= 0) return {static_cast<int32_t>(slot_), map_->direct_[static_cast<size_t>(slot_)]};
  return {sparse_->first, sparse_->second};
}

CSpriteRecordMap::const_iterator& CSpriteRecordMap::const_iterator::operator++() {
  if (slot_ >= 0) {
    slot_ = map_->NextSlot(slot_ + 1);
    return *this;
  }
  const bool wasNegative = sparse_->first < 0;
  ++sparse_;
  if (wasNegative && (sparse_ == map_->sparse_.end() || sparse_->first >= 0)) {
    slot_ = map_->NextSlot(0);
  }
  return *this;
}

// ---- records and tables

namespace {

// Record blocks freed on this thread, linked through their first bytes; at most
// kKeptRecords, the rest go back to the heap.
struct FreeRecord {
  FreeRecord* next;
};
constexpr size_t kKeptRecords = size_t{1} << 14;
constexpr std::align_val_t kRecordAlignment{64};

struct FreeRecords {
  FreeRecord* head = nullptr;
  size_t count = 0;
  ~FreeRecords();
};

thread_local FreeRecords t_freeRecords;
// Set once the thread's list is gone: records freed later go straight to the heap.
thread_local bool t_freeRecordsGone = false;

FreeRecord* TakeFree() {
  FreeRecord* block = t_freeRecords.head;
  ZORNA_UNPOISON(block, sizeof(CSpriteRecord));
  t_freeRecords.head = block->next;
  --t_freeRecords.count;
  return block;
}

FreeRecords::~FreeRecords() {
  while (head != nullptr) ::operator delete(TakeFree(), kRecordAlignment);
  t_freeRecordsGone = true;
}

}  // namespace

void* CSpriteRecord::operator new(size_t size, const std::nothrow_t&) noexcept {
  if (size == sizeof(CSpriteRecord) && !t_freeRecordsGone && t_freeRecords.head != nullptr) {
    return TakeFree();
  }
  return ::operator new(size, kRecordAlignment, std::nothrow);
}

void* CSpriteRecord::operator new(size_t size) {
  void* block = operator new(size, std::nothrow);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void CSpriteRecord::operator delete(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  if (size != sizeof(CSpriteRecord) || t_freeRecordsGone || t_freeRecords.count >= kKeptRecords) {
    ::operator delete(block, kRecordAlignment);
    return;
  }
  auto* free = static_cast<FreeRecord*>(block);
  free->next = t_freeRecords.head;
  t_freeRecords.head = free;
  ++t_freeRecords.count;
  // A use after free still trips the address checker.
  ZORNA_POISON(block, sizeof(CSpriteRecord));
}

const CSpriteLook kDefaultSpriteLook{};

CSpriteRecord::~CSpriteRecord() {
  ResetLook();
  common::SafeRelease(surface);
}

CSpriteLook* CSpriteRecord::EditLook() {
#ifdef ZORNA_TEST_HOOKS
  if (look_ == nullptr && SpriteLooksFail()) return nullptr;
#endif
  if (look_ == nullptr) look_ = new (std::nothrow) CSpriteLook();
  return look_;
}

void CSpriteRecord::ResetLook() {
  if (look_ == nullptr) return;
  common::SafeRelease(look_->plugin);
  delete look_;
  look_ = nullptr;
}

int32_t CSpriteRecord::Release() {
  const int32_t left = --refCount;
  if (left <= 0) delete this;
  return left > 0 ? left : 0;
}

uint64_t SpriteSizeChanges() {
  return g_sizeChanges;
}

CSpriteTable::CSpriteTable(ISurfaceFactory* factory, IGraph* graph)
    : generation(NextGeneration()), surfaceFactory(factory), pixelOps(graph) {}

CSpriteTable::~CSpriteTable() {
  ClearSpriteTable(*this);
}

CSpriteRecord* GetOrCreateSprite(int32_t number, CSpriteViewState& view) {
  CSpriteRecord* found = FindSprite(number, view.current);
  return found != nullptr ? found : InsertNewRecord(view.current, number);
}

bool DeleteSprite(int32_t number, CSpriteViewState& view) {
  if (number < 1) {
    if (view.reportError) {
      view.reportError(common::FormatString(messages::sprite::kDeleteRefused, number));
    }
    return false;
  }
  CSpriteRecord* record = view.current.records.erase(number);
  if (record == nullptr) return false;
  RemoveFromRuns(view.current.usedRuns, number);
  view.current.generation = NextGeneration();
  record->Release();
  return true;
}

void ClearSpriteTable(CSpriteTable& table) {
  // Emptied first, so a record's release never sees a table entry pointing at it.
  CSpriteRecordMap old;
  old.swap(table.records);
  table.usedRuns.clear();
  table.generation = NextGeneration();
  for (const auto& [number, record] : old) record->Release();
}

bool SetSpriteSurface(CSpriteRecord& record, ISurface* surface) {
  common::ReplaceRef(record.surface, surface);
  ++g_sizeChanges;
  if (surface == nullptr) {
    record.hasPixel = record.hasAlpha = false;
    record.width = record.height = 0;
    return true;
  }
  record.hasPixel = surface->HasPixel();
  record.hasAlpha = surface->HasAlpha();
  record.width = surface->GetWidth();
  record.height = surface->GetHeight();
  return true;
}

bool SetSpriteSurfaceByNumber(int32_t number, ISurface* surface, CSpriteViewState& view) {
  CSpriteRecord* record = GetOrCreateSprite(number, view);
  return record != nullptr && SetSpriteSurface(*record, surface);
}

ISurface* GetSpriteSurfaceForWrite(int32_t number, CSpriteViewState& view) {
  CSpriteRecord* record = FindSprite(number, view.current);
  if (record == nullptr || record->surface == nullptr) return nullptr;
  ISurface* shared = record->surface;
  // The record's reference plus the probe's: nobody else holds it.
  const int32_t seen = shared->AddRef();
  shared->Release();
  if (seen == 2) return shared;

  const bool pixel = shared->HasPixel();
  const bool alpha = shared->HasAlpha();
  const int32_t w = shared->GetWidth();
  const int32_t h = shared->GetHeight();
  if (!pixel && !alpha) {
    SetSpriteSurface(*record, nullptr);
    return nullptr;
  }
  if (view.surfaceFactory == nullptr || view.pixelOps == nullptr) return nullptr;
  ISurface* copy = pixel && alpha ? view.surfaceFactory->CreateWithAlpha(w, h, 32)
                   : pixel        ? view.surfaceFactory->CreatePixelOnly(w, h, 32)
                                  : view.surfaceFactory->CreateAlphaOnly(w, h);
  if (copy == nullptr) return nullptr;
  view.pixelOps->CopyRGBA(copy, 0, 0, shared, 0, 0, w, h);
  SetSpriteSurface(*record, copy);
  copy->Release();
  return copy;
}

int32_t GetUnusedSpriteNumber(int32_t start, const CSpriteTable& table) {
  auto run = table.usedRuns.upper_bound(start);
  if (run == table.usedRuns.begin() || (--run)->second < start) return start;
  // INT32_MAX in use wraps, as the engine's own count does; done in unsigned to
  // keep the wrap defined.
  return static_cast<int32_t>(static_cast<uint32_t>(run->second) + 1u);
}

bool SetSpriteTransformPos(int32_t number, const float values[24], CSpriteViewState& view) {
  CSpriteRecord* record = GetOrCreateSprite(number, view);
  return record != nullptr && SetSpriteCorners(*record, values);
}

bool SetSpriteCorners(CSpriteRecord& record, const float values[24]) {
  CSpriteLook* look = record.EditLook();
  if (look == nullptr) return false;
  for (int i = 0; i < 4; ++i) {
    const float* v = values + i * 6;
    look->corners[i] = {v[0], v[1], v[2], v[3]};
    look->texCoords[i] = {v[4], v[5]};
  }
  return true;
}

bool GetSpriteSurfaceArea(int32_t number, CSpriteViewState& view, SpriteRect* area) {
  CSpriteRecord* record = GetOrCreateSprite(number, view);
  if (record == nullptr) return false;
  *area = record->Look().surfaceArea;
  return true;
}

bool SetSpriteMultiplyColor(CSpriteRecord& record, int32_t r, int32_t g, int32_t b) {
  // Parts write their colours every time they show: the defaults make no look.
  if (!record.HasOwnLook() && std::min({r, g, b}) >= 255) return true;
  CSpriteLook* look = record.EditLook();
  if (look == nullptr) return false;
  look->multiplyColor[0] = ClampChannel(r);
  look->multiplyColor[1] = ClampChannel(g);
  look->multiplyColor[2] = ClampChannel(b);
  look->multiplyColor[3] = 255;
  return true;
}

bool SetSpriteBrightness(CSpriteRecord& record, int32_t brightness) {
  return SetSpriteMultiplyColor(record, brightness, brightness, brightness);
}

bool SetSpriteAddColor(CSpriteRecord& record, int32_t r, int32_t g, int32_t b, int32_t a) {
  if (!record.HasOwnLook() && std::max({r, g, b, a}) <= 0) return true;
  CSpriteLook* look = record.EditLook();
  if (look == nullptr) return false;
  look->addColor[0] = ClampChannel(r);
  look->addColor[1] = ClampChannel(g);
  look->addColor[2] = ClampChannel(b);
  look->addColor[3] = ClampChannel(a);
  return true;
}

bool SetSpriteTextureFilter(CSpriteRecord& record, int32_t type) {
  if (!record.HasOwnLook() && type == kDefaultSpriteLook.textureFilter) return true;
  CSpriteLook* look = record.EditLook();
  if (look == nullptr) return false;
  look->textureFilter = type;
  return true;
}

bool CopySpriteRecord(CSpriteRecord& destination, const CSpriteRecord& source) {
  if (&destination == &source) return true;
  // ORDER: the fields from position through custom, as CSpriteRecord lists them.
  destination.x = source.x;
  destination.y = source.y;
  destination.width = source.width;
  destination.height = source.height;
  ++g_sizeChanges;
  destination.number = source.number;
  destination.z = source.z;
  destination.blendRate = source.blendRate;
  destination.drawMethod = source.drawMethod;
  destination.alphaClipper = source.alphaClipper;
  destination.transformMode = source.transformMode;
  destination.hasPixel = source.hasPixel;
  destination.hasAlpha = source.hasAlpha;
  destination.show = source.show;
  destination.custom = source.custom;
  common::ReplaceRef(destination.surface, source.surface);
  if (!source.HasOwnLook()) {
    destination.ResetLook();
    return true;
  }
  CSpriteLook* look = destination.EditLook();
  if (look == nullptr) return false;
  IDrawD3DPlugin* plugin = look->plugin;
  *look = source.Look();
  look->plugin = plugin;
  common::ReplaceRef(look->plugin, source.Look().plugin);
  return true;
}

bool CopySpriteTable(CSpriteTable& destination, const CSpriteTable& source) {
  if (&destination == &source) return true;
  ClearSpriteTable(destination);
  for (const auto& [number, record] : source.records) {
    CSpriteRecord* copy = InsertNewRecord(destination, number);
    if (copy == nullptr || !CopySpriteRecord(*copy, *record)) return false;
  }
  return true;
}

void CollectVisibleSprites(const CSpriteTable& table, std::vector<CSpriteRecord*>& list) {
  for (const auto& [number, record] : table.records) {
    if (record->show && record->blendRate > 0) list.push_back(record);
  }
}

void CollectSpriteNumbersWithSurface(const CSpriteTable& table, std::vector<int32_t>& list) {
  list.clear();
  for (const auto& [number, record] : table.records) {
    if (record->surface != nullptr) list.push_back(number);
  }
}

void GetUsedSpriteNumbers(const CSpriteViewState& view, int32_t* count, const int32_t** numbers) {
  static std::vector<int32_t> used;
  used.clear();
  for (const auto& [number, record] : view.current.records) used.push_back(number);
  *count = static_cast<int32_t>(used.size());
  *numbers = used.empty() ? nullptr : used.data();
}

bool SetSpritePlugin(int32_t number, IDrawD3DPlugin* plugin, CSpriteTable& table) {
  CSpriteRecord* record = FindSprite(number, table);
  if (record == nullptr) return false;
  if (plugin == nullptr && !record->HasOwnLook()) return true;
  CSpriteLook* look = record->EditLook();
  if (look == nullptr) return false;
  common::ReplaceRef(look->plugin, plugin);
  return true;
}

void ReleaseTablePlugins(CSpriteTable& table) {
  for (const auto& [number, record] : table.records) {
    if (record->HasOwnLook()) common::SafeRelease(record->EditLook()->plugin);
  }
}

bool RemovePluginFromTable(CSpriteTable& table, IDrawD3DPlugin* plugin) {
  for (const auto& [number, record] : table.records) {
    if (record->Look().plugin == plugin && record->HasOwnLook()) {
      common::SafeRelease(record->EditLook()->plugin);
    }
  }
  return true;
}

bool IsPointInSprite(int32_t number, int32_t x, int32_t y, bool alphaTest,
                     const CSpriteViewState& view) {
  if (number < 1) return false;
  const CSpriteRecord* record = FindSprite(number, view.current);
  return record != nullptr && IsPointInSpriteRecord(*record, x, y, alphaTest);
}

bool IsPointInSpriteRecord(const CSpriteRecord& record, int32_t x, int32_t y, bool alphaTest) {
  if (record.surface == nullptr) return false;
  ISurface* surface = record.surface;
  const int32_t w = surface->GetWidth();
  const int32_t h = surface->GetHeight();

  if (record.transformMode == kTransformQuad) {
    // As for rectangles, a surface without alpha has nothing to test: its alpha
    // bytes mean nothing.
    const bool testTexel = alphaTest && surface->HasAlpha();
    const QuadShape quad = PrepareQuad(record, 0, 0);
    int32_t tx = 0;
    int32_t ty = 0;
    if (!CoverQuadPixel(quad, x, y, w, h, testTexel ? &tx : nullptr, testTexel ? &ty : nullptr)) {
      return false;
    }
    return !testTexel || surface->GetPixelAddress(tx, ty)[3] != 0;
  }

  // 64-bit: a record may sit anywhere in int32.
  const int64_t px = int64_t{x} - record.x;
  const int64_t py = int64_t{y} - record.y;
  if (px < 0 || px >= w || py < 0 || py >= h) return false;
  const SpriteRect& area = record.Look().surfaceArea;
  const bool hasArea = area.w > 0 || area.h > 0;
  if (hasArea && (px >= area.w || py >= area.h)) return false;
  if (!alphaTest || !surface->HasAlpha()) return true;
  const int64_t sx = hasArea ? area.x + px : px;
  const int64_t sy = hasArea ? area.y + py : py;
  // An area reaching past the surface is no hit there, never a read outside it.
  if (sx < 0 || sx >= w || sy < 0 || sy >= h) return false;
  return surface->GetPixelAddress(static_cast<int32_t>(sx), static_cast<int32_t>(sy))[3] != 0;
}

bool ClipSpriteRect(const SpriteRect& clip, int32_t& x, int32_t& y, int32_t& sx, int32_t& sy,
                    int32_t& w, int32_t& h) {
  // 64-bit sums: positions near the ends of int32 must clip, not wrap.
  auto clipAxis = [](int64_t start, int64_t size, int32_t& d, int32_t& s, int32_t& n) {
    int64_t pos = d;
    int64_t len = n;
    int64_t src = s;
    if (start >= pos + len) return false;
    if (pos < start) {
      src += start - pos;
      len = pos + len - start;
      pos = start;
    }
    if (pos >= start + size) return false;
    if (start + size < pos + len) len = start + size - pos;
    d = static_cast<int32_t>(pos);
    n = static_cast<int32_t>(len);
    s = static_cast<int32_t>(src);
    return true;
  };
  if (!clipAxis(clip.x, clip.w, x, sx, w)) return false;
  if (!clipAxis(clip.y, clip.h, y, sy, h)) return false;
  return w > 0 && h > 0;
}

}  // namespace fenno
