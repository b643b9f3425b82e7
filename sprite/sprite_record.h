// Numbered sprite records and the sprite tables that hold them. A record is a plain
// counted structure: the parts engine, the renderers and the debugger read and
// write its fields directly, and the table operations below are free functions so
// that all of them share one set of rules. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/interface.h"
#include "common/surface.h"
#include "graphics/graph/graph.h"
#include "sprite/quad/sprite_rect.h"

namespace fenno {

// A per-sprite Direct3D draw plug-in (the 3D engine's views among the sprites).
// ORDER: the slot order is the interface contract.
class IDrawD3DPlugin : public IInterface {
 public:
  virtual bool BuildView() = 0;
  virtual bool DrawView() = 0;

 protected:
  ~IDrawD3DPlugin() = default;

 public:
  // After the slots: whether a BuildView that answered false still leaves the view
  // to be drawn, without an effect it could not make (which the plug-in told). The
  // sprite engine's build fails as ever, but logs nothing of its own and keeps its
  // frame and its transition going as without the failure.
  virtual bool ViewDrawnWithoutEffect() { return false; }
  // After the slots: the sprite engine builds (and draws) the plug-ins of a frame in
  // one go, between these two calls made on each of them: what their views tell of it
  // is told once all of them are done.
  virtual void BeginFrameOfViews() {}
  virtual void EndFrameOfViews() {}
};

// One free corner: screen position, depth for perspective and homogeneous weight.
struct SpriteCorner {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 1.0f;
};

struct SpriteTexCoord {
  float u = 0;
  float v = 0;
};

inline constexpr int32_t kDrawNormal = 0;
inline constexpr int32_t kDrawAdditive = 1;
inline constexpr int32_t kDrawMultiply = 2;
inline constexpr int32_t kDrawScreen = 3;

inline constexpr int32_t kTransformRect = 0;
inline constexpr int32_t kTransformQuad = 1;

// How a record is drawn beyond its place and surface: free corners, colours, filter,
// surface area and plug-in. Most sprites keep the defaults, so a record holds none
// until one is written (EditLook) and reads the shared defaults (Look) before.
// Corner indices: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
struct CSpriteLook {
  SpriteCorner corners[4];
  SpriteTexCoord texCoords[4];
  int32_t multiplyColor[4] = {255, 255, 255, 255};  // r, g, b and a fourth, always 255
  int32_t addColor[4] = {0, 0, 0, 0};               // r, g, b, a
  int32_t textureFilter = 1;                        // 1 bilinear for free quads, else nearest
  SpriteRect surfaceArea;                           // used only when w > 0 or h > 0
  // Counted; released with the look. Written only through SetSpritePlugin and the
  // table's plug-in functions.
  IDrawD3DPlugin* plugin = nullptr;
};

// The look of every record that never wrote one.
extern const CSpriteLook kDefaultSpriteLook;

#ifdef ZORNA_TEST_HOOKS
// Tests make every new look fail, as a process out of memory would. Main thread only.
inline bool& SpriteLooksFail() {
  static bool fail = false;
  return fail;
}
#endif

// One cache line: a text's or a parts tree's walks over thousands of records touch
// only these fields, and a layout that makes and drops a record a character stays
// within the second-level cache.
class CSpriteRecord {
 public:
  explicit CSpriteRecord(int32_t key) : number(key) {}
  CSpriteRecord(const CSpriteRecord&) = delete;
  CSpriteRecord& operator=(const CSpriteRecord&) = delete;

  int32_t AddRef() { return ++refCount; }
  // At 0 the look (and its plug-in), then the surface are released and the record is
  // freed.
  int32_t Release();

  // Freed records are kept for the next ones: a text makes and drops one a character
  // each layout, and malloc gave the freed run back to the system only to fault it
  // in again. Each thread keeps its own. Blocks start on a cache line.
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block, size_t size) noexcept;

  const CSpriteLook& Look() const { return look_ != nullptr ? *look_ : kDefaultSpriteLook; }
  // The look to write, made from the defaults on first use; null when memory runs
  // out (the record then keeps drawing with the defaults).
  CSpriteLook* EditLook();
  bool HasOwnLook() const { return look_ != nullptr; }
  // Back to the defaults (the plug-in released).
  void ResetLook();

  int32_t x = 0;
  int32_t y = 0;
  // width, height, hasPixel and hasAlpha describe the surface: change it only
  // through SetSpriteSurface.
  int32_t width = 0;
  int32_t height = 0;
  int32_t refCount = 1;
  int32_t number;
  int32_t z = 0;  // lower first; ties by y, then x
  int32_t blendRate = 255;
  int32_t drawMethod = kDrawNormal;
  int32_t alphaClipper = -1;  // number of the sprite whose alpha masks this one
  int32_t transformMode = kTransformRect;
  bool hasPixel = false;
  bool hasAlpha = false;
  bool show = true;
  bool custom = false;          // kept and copied, never looked at
  ISurface* surface = nullptr;  // counted

 private:
  ~CSpriteRecord();
  CSpriteLook* look_ = nullptr;  // owned; null while the defaults hold
};
static_assert(sizeof(CSpriteRecord) == 64, "a record is one cache line");

// Sprite number -> record, walked in ascending number. Numbers from 0 up to the
// direct range's end are slots of a vector indexed by number, so a find is one
// load. The range grows (doubling) to take a new number below
// max(kDirectMinimum, 2 x (records + 1)), never past kDirectLimit: slots stay within
// twice the records plus 64 Ki, whatever numbers a script picks. Negative numbers and
// numbers past the range (sparse, or near the ends of int32) are found through a hash
// map, and kept in order beside it in a std::map for the walks (O(log n) to add or
// remove); they move into the vector when the range grows over them. Walks skip
// empty slots 64 at a time through a bit per slot.
class CSpriteRecordMap {
 public:
  static constexpr int64_t kDirectMinimum = int64_t{1} << 16;
  static constexpr int64_t kDirectLimit = int64_t{1} << 24;

  struct Entry {
    int32_t first;  // number
    CSpriteRecord* second;
  };

  class const_iterator {
   public:
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    Entry operator*() const;
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const {
      return sparse_ == other.sparse_ && slot_ == other.slot_;
    }

   private:
    friend class CSpriteRecordMap;
    const_iterator(const CSpriteRecordMap* map,
                   std::map<int32_t, CSpriteRecord*>::const_iterator it, int64_t slot)
        : map_(map), sparse_(it), slot_(slot) {}
    const CSpriteRecordMap* map_ = nullptr;
    std::map<int32_t, CSpriteRecord*>::const_iterator sparse_;
    int64_t slot_ = -1;  // a direct slot, or -1 while on the sparse entry
  };
  using iterator = const_iterator;

  CSpriteRecord* find(int32_t number) const {
    const auto slot = static_cast<uint64_t>(static_cast<uint32_t>(number));
    if (number >= 0 && slot < direct_.size()) return direct_[slot];
    return FindSparse(number);
  }
  size_t count(int32_t number) const { return find(number) != nullptr ? 1 : 0; }
  // Throws std::out_of_range without the number, as std::map::at does.
  CSpriteRecord* at(int32_t number) const;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator begin() const;
  const_iterator end() const { return {this, sparse_.end(), -1}; }

  // Only for a number without record; false when memory runs out (nothing added).
  bool insert(int32_t number, CSpriteRecord* record);
  // The record that was held, or null.
  CSpriteRecord* erase(int32_t number);
  void swap(CSpriteRecordMap& other) noexcept;
  void clear();

 private:
  CSpriteRecord* FindSparse(int32_t number) const;
  bool GrowDirect(int64_t number);
  // The first used slot at or after `slot`; -1 when none.
  int64_t NextSlot(int64_t slot) const;

  std::vector<CSpriteRecord*> direct_;
  std::vector<uint64_t> used_;                               // a bit per direct slot
  std::map<int32_t, CSpriteRecord*> sparse_;                 // in order, for walks
  std::unordered_map<int32_t, CSpriteRecord*> sparseIndex_;  // the same, for finds
  size_t size_ = 0;
};

// Sprite number -> one counted record, walked in ascending number. Records are
// reached by pointer from outside, so they never move.
class CSpriteTable {
 public:
  CSpriteTable(ISurfaceFactory* factory, IGraph* graph);
  ~CSpriteTable();
  CSpriteTable(const CSpriteTable&) = delete;
  CSpriteTable& operator=(const CSpriteTable&) = delete;

  // Added and removed only by the functions below, which keep usedRuns with it.
  CSpriteRecordMap records;
  // The maximal runs of consecutive numbers in records, first -> last: the free
  // number after a start is one look-up instead of a walk of the run.
  std::map<int32_t, int32_t> usedRuns;
  // Changes whenever a record leaves the table: a record pointer kept from a find is
  // good while the generation is the one of that find. Drawn from one process-wide
  // count, so no table ever repeats a value another table had.
  uint64_t generation;
  // Borrowed: a shared surface is copied through them before it is written.
  ISurfaceFactory* surfaceFactory;
  IGraph* pixelOps;
};

// The sprite manager's two tables: the current view, drawn every frame, and the
// previous view kept for screen transitions.
class CSpriteViewState {
 public:
  CSpriteViewState(ISurfaceFactory* factory, IGraph* graph)
      : surfaceFactory(factory),
        pixelOps(graph),
        current(factory, graph),
        previous(factory, graph) {}

  ISurfaceFactory* surfaceFactory;
  IGraph* pixelOps;
  int32_t viewX = 0;
  int32_t viewY = 0;
  CSpriteTable current;
  CSpriteTable previous;
  bool usePower2Texture = false;  // kept for the script, consulted by nothing
  // The engine's error reporter (Shift-JIS text); none drops the report.
  std::function<void(std::string_view)> reportError;
};

// Changes whenever a record's size changes or a record joins a table: sizes summed
// from a table are good while this count and the table's generation are the ones of
// that sum.
uint64_t SpriteSizeChanges();

// The record of the number in the current table, made with the defaults when
// missing. The table keeps the reference. Null only when memory runs out.
CSpriteRecord* GetOrCreateSprite(int32_t number, CSpriteViewState& view);
// A plain find: never creates.
inline CSpriteRecord* FindSprite(int32_t number, const CSpriteTable& table) {
  return table.records.find(number);
}
// Removes the number from the current table; false for a number below 1 (reported)
// or without record. The record lives on while others count it.
bool DeleteSprite(int32_t number, CSpriteViewState& view);
void ClearSpriteTable(CSpriteTable& table);

// Counts the new surface (null detaches) and refreshes width, height, hasPixel and
// hasAlpha from it. Always true.
bool SetSpriteSurface(CSpriteRecord& record, ISurface* surface);
bool SetSpriteSurfaceByNumber(int32_t number, ISurface* surface, CSpriteViewState& view);
// A surface only this record holds, copied first when shared; not counted for the
// caller. Null without record or surface, or when the copy cannot be made (the
// record then keeps the shared one).
ISurface* GetSpriteSurfaceForWrite(int32_t number, CSpriteViewState& view);
// The first number at or after start without record.
int32_t GetUnusedSpriteNumber(int32_t start, const CSpriteTable& table);

// Corner by corner 0..3, each x, y, z, w, u, v. The transform mode stays.
bool SetSpriteTransformPos(int32_t number, const float values[24], CSpriteViewState& view);
// The record's corners from the same 24 values. False only when the record's look
// cannot be made (nothing changed).
bool SetSpriteCorners(CSpriteRecord& record, const float values[24]);
// An empty area on a record with the default look makes none. False only when the
// look cannot be made (nothing changed). Inline: parts write their area every time
// they show.
inline bool SetSpriteSurfaceArea(CSpriteRecord& record, const SpriteRect& area) {
  if (!record.HasOwnLook() && area.x == 0 && area.y == 0 && area.w == 0 && area.h == 0) {
    return true;
  }
  CSpriteLook* look = record.EditLook();
  if (look == nullptr) return false;
  look->surfaceArea = area;
  return true;
}
// Creates the record when missing.
bool GetSpriteSurfaceArea(int32_t number, CSpriteViewState& view, SpriteRect* area);

// The colour rules: each value kept to 0..255, the fourth multiply value 255. False
// only when the record's look cannot be made (nothing changed).
bool SetSpriteMultiplyColor(CSpriteRecord& record, int32_t r, int32_t g, int32_t b);
bool SetSpriteBrightness(CSpriteRecord& record, int32_t brightness);
bool SetSpriteAddColor(CSpriteRecord& record, int32_t r, int32_t g, int32_t b, int32_t a);
// Any value is kept; 1 filters free quads bilinear. False as the colour setters.
bool SetSpriteTextureFilter(CSpriteRecord& record, int32_t type);

// Every field from position through custom and the whole look, then shared
// references to the source's surface and plug-in; the count stays. False only when
// the look cannot be made (the destination then keeps the default look).
bool CopySpriteRecord(CSpriteRecord& destination, const CSpriteRecord& source);
// Clears the destination and copies every record into it; false when memory runs
// out (what was copied stays).
bool CopySpriteTable(CSpriteTable& destination, const CSpriteTable& source);

// Appends the records with show set and blend rate > 0, ascending.
void CollectVisibleSprites(const CSpriteTable& table, std::vector<CSpriteRecord*>& list);
// Refills the list with the numbers of the records holding a surface, ascending.
void CollectSpriteNumbersWithSurface(const CSpriteTable& table, std::vector<int32_t>& list);
// Every number of the current table, ascending, in one process-wide list valid
// until the next call; null and 0 when empty.
void GetUsedSpriteNumbers(const CSpriteViewState& view, int32_t* count, const int32_t** numbers);

// Only for an existing record: the old plug-in is released, the new one counted.
bool SetSpritePlugin(int32_t number, IDrawD3DPlugin* plugin, CSpriteTable& table);
void ReleaseTablePlugins(CSpriteTable& table);
bool RemovePluginFromTable(CSpriteTable& table, IDrawD3DPlugin* plugin);

// The hit test of the current table: rectangles by their surface (and area), free
// quads by the quad renderer's coverage; the alpha test also needs a non-zero
// alpha byte under the point.
bool IsPointInSprite(int32_t number, int32_t x, int32_t y, bool alphaTest,
                     const CSpriteViewState& view);
// The same test on a record already at hand.
bool IsPointInSpriteRecord(const CSpriteRecord& record, int32_t x, int32_t y, bool alphaTest);

// Clips the destination (x, y, w, h) against the clip rectangle, moving the source
// offsets by what is cut at the left or top. True when something is left.
bool ClipSpriteRect(const SpriteRect& clip, int32_t& x, int32_t& y, int32_t& sx, int32_t& sy,
                    int32_t& w, int32_t& h);

}  // namespace fenno
