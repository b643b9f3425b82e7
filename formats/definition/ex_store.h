// The definition store: every definition, table cell and array element of one load
// is a node here, named by its handle (position + 1). Text and binary loads fill it;
// the definition-file interface answers every query from it. Queries never report
// errors: a handle that names no node, a wrong kind, an index, key or column out of
// reach answers the query's failure value (0, 0.0, false, -1, text left untouched).
// Name, key and column lookups are first-match in handle, row and column order.
// Names are looked up through an index of the store's names (the first handle of
// each), built at the first look-up after a load added or emptied nodes: names are
// written while loading, and a name changed after a look-up without a node added
// or emptied since is not seen.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace exfile {

// ORDER: the codes are handed to scripts unchanged.
enum EXKind : int32_t {
  EX_NONE = 0,
  EX_INT = 1,
  EX_FLOAT = 2,
  EX_STRING = 3,
  EX_TABLE = 4,
  EX_ARRAY = 5,
  EX_TREE = 6,
};

struct CEXNode;

struct CEXColumn {
  bool hasDefault = false;
  bool isKey = false;
  std::vector<CEXColumn> nestedFormat;  // type 4 only
  int32_t type = EX_NONE;               // 1 int, 2 float, 3 string, 4 nested table, 0 none
  std::string name;
  int32_t defaultInt = 0;
  float defaultFloat = 0.0f;
  std::string defaultString;
};

struct CEXTreeNode {
  CEXTreeNode() = default;
  CEXTreeNode(const CEXTreeNode&) = delete;
  CEXTreeNode& operator=(const CEXTreeNode&) = delete;
  // Frees the subtree without recursion: a text tree may be 10^5 levels deep.
  ~CEXTreeNode();

  std::string name;          // the definition's name at the root
  CEXNode* value = nullptr;  // a node of the store; null when the node holds none
  std::vector<std::unique_ptr<CEXTreeNode>> children;  // in the order written
  CEXTreeNode* parent = nullptr;                       // null at the root

  // Appends a child named `childName` and answers it.
  CEXTreeNode* AddChild(std::string_view childName);
};

struct CEXNode {
  // Provided, not defaulted: a node made with CreateNode's emplace_back() would
  // otherwise be cleared whole before its members are set, which a load of 10^5
  // nodes pays for 10^5 times.
  CEXNode() {}

  bool topLevel = false;  // written at the top level of a text file; set by MarkTopLevel
  int32_t handle = 0;
  int32_t kind = EX_NONE;
  std::string name;  // empty for cells and elements; dotted full name for tree values
  int32_t intValue = 0;
  float floatValue = 0.0f;
  std::string stringValue;
  std::vector<CEXColumn> format;            // kind 4
  std::vector<std::vector<CEXNode*>> rows;  // kind 4; cells live in the store
  std::vector<CEXNode*> elements;           // kind 5; elements live in the store
  std::unique_ptr<CEXTreeNode> tree;        // kind 6
};

// How a table cell is addressed; make one with the functions below.
struct CEXCellAddress {
  enum By { kPosition, kIntKey, kStringKey, kRowAndName };
  By by = kPosition;
  int32_t row = 0;
  int32_t column = 0;
  int32_t intKey = 0;
  std::string_view stringKey;
  std::string_view columnName;

  static CEXCellAddress At(int32_t row, int32_t column);
  static CEXCellAddress ByIntKey(int32_t key, std::string_view columnName);
  static CEXCellAddress ByStringKey(std::string_view key, std::string_view columnName);
  static CEXCellAddress ByRow(int32_t row, std::string_view columnName);
};

// A node's answers, alike for a definition, a cell and an element: no node (null)
// answers each query's failure value, a value of another kind 0 or nothing.
int32_t NodeHandle(const CEXNode* node);
int32_t NodeKind(const CEXNode* node);
int32_t NodeInt(const CEXNode* node);
float NodeFloat(const CEXNode* node);
bool NodeString(const CEXNode* node, std::string* out);

// The text without its double quotes; a backslash keeps the byte after it (so an
// escaped quote stays). Shift-JIS aware: a trail byte 0x5C escapes nothing.
std::string Unquote(std::string_view text);
// Splits at full stops outside double quotes (Shift-JIS aware); each component is
// unquoted. "T.a..b" gives T, a, "", b; a trailing empty component is dropped.
std::vector<std::string> SplitPath(std::string_view path);

class CEXStore {
 public:
  CEXStore();
  ~CEXStore();
  CEXStore(const CEXStore&) = delete;
  CEXStore& operator=(const CEXStore&) = delete;

  void Clear();
  // Appends an empty node whose handle is the new node count.
  CEXNode* CreateNode();
  // Flags a node written at the top level of a text file and keeps its handle, so
  // the repeated-name check reads those nodes and not every cell and element.
  void MarkTopLevel(CEXNode& node);
  // Deletes the node of a slot but keeps the slot (a binary record that failed).
  void EmptySlot(int32_t handle);
  // Slot count, empty slots included.
  int32_t Size() const;
  // Null when the handle names no node (0, negative, past the end, empty slot).
  CEXNode* Node(int32_t handle);
  const CEXNode* Node(int32_t handle) const;

  // 0 when the name is empty or no node has it.
  int32_t FindNode(std::string_view name) const;
  // Unquotes the name first; false (handle untouched) when not found.
  bool GetHandle(std::string_view name, int32_t* handle) const;

  // Row or column index, -1 when none. Only the first key column of the type is
  // searched; the first matching row answers.
  static int32_t RowByIntKey(const CEXNode& table, int32_t key);
  static int32_t RowByStringKey(const CEXNode& table, std::string_view key);
  static int32_t ColumnByName(const CEXNode& table, std::string_view name);

  // The cell family: the handle must name a table; null when the cell does not exist.
  const CEXNode* FindCell(int32_t handle, const CEXCellAddress& at) const;
  int32_t CellHandle(int32_t handle, const CEXCellAddress& at) const;
  int32_t CellType(int32_t handle, const CEXCellAddress& at) const;
  bool CellExists(int32_t handle, const CEXCellAddress& at) const;
  int32_t CellInt(int32_t handle, const CEXCellAddress& at) const;
  float CellFloat(int32_t handle, const CEXCellAddress& at) const;
  // False, and `out` untouched, unless the cell is a string.
  bool CellString(int32_t handle, const CEXCellAddress& at, std::string* out) const;

  // Array elements: the handle must name an array and the index be in range.
  const CEXNode* Element(int32_t handle, int32_t index) const;
  int32_t ElementCount(int32_t handle) const;
  int32_t ElementHandle(int32_t handle, int32_t index) const;
  int32_t ElementType(int32_t handle, int32_t index) const;
  bool ElementExists(int32_t handle, int32_t index) const;
  int32_t ElementInt(int32_t handle, int32_t index) const;
  float ElementFloat(int32_t handle, int32_t index) const;
  bool GetElementString(int32_t handle, int32_t index, std::string* out) const;

  // Walks the dotted path from a tree definition; false (names emptied) when a
  // component is missing. Lists the children that hold a value (withValues) or the
  // ones that hold none, by their own names.
  bool ListTreeChildren(std::string_view path, bool withValues,
                        std::vector<std::string>* names) const;

  // Text loads into a store the caller has just cleared. Paths are engine names
  // (Shift-JIS) resolved through the process path resolver. Reports go to the
  // debug log and are appended to `loadLog` (may be null). A failed load keeps the
  // nodes made before the failure. `stop`, when given, is asked between the pieces
  // of each file's read and every few thousand tokens of each step: answering true
  // gives the load up (false), with nothing more reported.
  bool ParseTextFile(std::string_view path, std::string* loadLog,
                     const std::function<bool()>& stop = {});
  bool ParseTextFolder(std::string_view folder, std::string* loadLog,
                       const std::function<bool()>& stop = {});
  bool ParseTextMemory(std::span<const uint8_t> bytes, std::string* loadLog);
  // True when a top-level name repeats (each repeat logged), or a table format
  // repeats a column name, or a tree node repeats a child name.
  bool HasDuplicateNames();

 private:
  const CEXNode* Table(int32_t handle) const;
  const CEXNode* Array(int32_t handle) const;
  // Marks the name index stale; the next look-up builds it again.
  void NamesChanged() { namesIndexed_.store(false, std::memory_order_relaxed); }
  void IndexNames() const;

  // Open addressing over a power-of-two table, at most half full; handle 0 is a
  // free slot. The hash is kept so that a probe compares names only on a match.
  struct NameSlot {
    uint32_t hash = 0;
    int32_t handle = 0;
  };

  // Nodes live in the pool's blocks, a slot of nodes_ pointing at each; a slot is
  // null once emptied. A block is filled only up to the capacity it was made with,
  // so nodes never move. Blocks grow with the store: a small load stays small and
  // 10^5 nodes take a few dozen allocations (a node is too big for std::deque's
  // blocks, which hold three).
  std::vector<std::vector<CEXNode>> pool_;
  std::vector<CEXNode*> nodes_;
  std::vector<int32_t> topLevel_;  // handles given to MarkTopLevel, ascending
  mutable std::vector<NameSlot> names_;
  mutable std::atomic<bool> namesIndexed_{false};
  mutable std::mutex namesLock_;  // taken to build the index
};

}  // namespace exfile
