#include "formats/definition/ex_store.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <utility>

#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "formats/definition/ex_log.h"
#include "formats/definition/ex_parser.h"
#include "formats/definition/ex_tokenizer.h"
#include "formats/message_texts.h"
#include "platform/files/path_resolver.h"
#include "platform/sjis.h"

namespace exfile {

CEXTreeNode::~CEXTreeNode() {
  // Children are detached onto a work list before they die, so no destructor
  // below this one has anything left to recurse into.
  std::vector<std::unique_ptr<CEXTreeNode>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<CEXTreeNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->children) pending.push_back(std::move(child));
    node->children.clear();
  }
}

CEXTreeNode* CEXTreeNode::AddChild(std::string_view childName) {
  auto child = std::make_unique<CEXTreeNode>();
  child->name = std::string(childName);
  child->parent = this;
  children.push_back(std::move(child));
  return children.back().get();
}

CEXCellAddress CEXCellAddress::At(int32_t row, int32_t column) {
  CEXCellAddress at;
  at.by = kPosition;
  at.row = row;
  at.column = column;
  return at;
}

CEXCellAddress CEXCellAddress::ByIntKey(int32_t key, std::string_view columnName) {
  CEXCellAddress at;
  at.by = kIntKey;
  at.intKey = key;
  at.columnName = columnName;
  return at;
}

CEXCellAddress CEXCellAddress::ByStringKey(std::string_view key, std::string_view columnName) {
  CEXCellAddress at;
  at.by = kStringKey;
  at.stringKey = key;
  at.columnName = columnName;
  return at;
}

CEXCellAddress CEXCellAddress::ByRow(int32_t row, std::string_view columnName) {
  CEXCellAddress at;
  at.by = kRowAndName;
  at.row = row;
  at.columnName = columnName;
  return at;
}

std::string Unquote(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // A double-byte character joins whole: the trail 0x5C of "表" or "能" is no
    // escape, so "\"能\"" unquotes to the name as it does for any other.
    size_t length = platform::sjis::CharLength(text, i);
    if (length == 1 && c == '\\' && i + 1 < text.size()) length = 2;
    if (length == 1 && c == '"') {
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> raw;
  std::string current;
  size_t i = 0;
  while (i < path.size()) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (platform::sjis::IsLeadByte(c) && i + 1 < path.size()) {
      current.append(path.substr(i, 2));
      i += 2;
    } else if (c == '"') {
      // A quoted stretch joins whole, full stops included, up to the closing quote.
      current.push_back(path[i++]);
      while (i < path.size()) {
        char q = path[i++];
        current.push_back(q);
        if (q == '"') break;
        if (q == '\\' && i < path.size()) current.push_back(path[i++]);
      }
    } else if (c == '.') {
      raw.push_back(std::move(current));
      current.clear();
      ++i;
    } else {
      current.push_back(path[i++]);
    }
  }
  if (!current.empty()) raw.push_back(std::move(current));
  std::vector<std::string> components;
  components.reserve(raw.size());
  for (const std::string& part : raw) components.push_back(Unquote(part));
  return components;
}

int32_t NodeHandle(const CEXNode* node) {
  return node ? node->handle : 0;
}
int32_t NodeKind(const CEXNode* node) {
  return node ? node->kind : EX_NONE;
}
int32_t NodeInt(const CEXNode* node) {
  return node && node->kind == EX_INT ? node->intValue : 0;
}
float NodeFloat(const CEXNode* node) {
  return node && node->kind == EX_FLOAT ? node->floatValue : 0.0f;
}
bool NodeString(const CEXNode* node, std::string* out) {
  if (!node || node->kind != EX_STRING) return false;
  if (out) *out = node->stringValue;
  return true;
}

CEXStore::CEXStore() = default;
CEXStore::~CEXStore() = default;

void CEXStore::Clear() {
  NamesChanged();
  nodes_.clear();
  topLevel_.clear();
  pool_.clear();
}

CEXNode* CEXStore::CreateNode() {
  if (pool_.empty() || pool_.back().size() == pool_.back().capacity()) {
    constexpr size_t kFirstBlock = 16;
    constexpr size_t kLargestBlock = 512;
    std::vector<CEXNode> block;
    block.reserve(std::clamp(nodes_.size(), kFirstBlock, kLargestBlock));
    pool_.push_back(std::move(block));
  }
  CEXNode* node = &pool_.back().emplace_back();
  NamesChanged();
  nodes_.push_back(node);
  node->handle = static_cast<int32_t>(nodes_.size());
  return node;
}

void CEXStore::MarkTopLevel(CEXNode& node) {
  node.topLevel = true;
  topLevel_.push_back(node.handle);
}

void CEXStore::EmptySlot(int32_t handle) {
  if (handle < 1 || handle > Size()) return;
  CEXNode*& slot = nodes_[static_cast<size_t>(handle - 1)];
  // The node's storage stays in the pool until Clear; its contents go now.
  if (slot) *slot = CEXNode();
  slot = nullptr;
  NamesChanged();
}

int32_t CEXStore::Size() const {
  return static_cast<int32_t>(nodes_.size());
}

CEXNode* CEXStore::Node(int32_t handle) {
  if (handle < 1 || handle > Size()) return nullptr;
  return nodes_[static_cast<size_t>(handle - 1)];
}

const CEXNode* CEXStore::Node(int32_t handle) const {
  if (handle < 1 || handle > Size()) return nullptr;
  return nodes_[static_cast<size_t>(handle - 1)];
}

namespace {

uint32_t NameHash(std::string_view name) {
  const size_t h = std::hash<std::string_view>{}(name);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

void CEXStore::IndexNames() const {
  std::lock_guard lock(namesLock_);
  if (namesIndexed_.load(std::memory_order_acquire)) return;
  size_t named = 0;
  for (const CEXNode* node : nodes_) named += node != nullptr && !node->name.empty();
  size_t capacity = 16;
  while (capacity < 2 * named) capacity *= 2;
  names_.assign(capacity, NameSlot{});
  const size_t mask = capacity - 1;
  for (const CEXNode* node : nodes_) {
    if (node == nullptr || node->name.empty()) continue;
    const uint32_t hash = NameHash(node->name);
    size_t at = hash & mask;
    // Handle order: a name already in the table keeps its first handle.
    for (;; at = (at + 1) & mask) {
      NameSlot& slot = names_[at];
      if (slot.handle == 0) {
        slot = NameSlot{hash, node->handle};
        break;
      }
      if (slot.hash == hash && nodes_[static_cast<size_t>(slot.handle - 1)]->name == node->name)
        break;
    }
  }
  namesIndexed_.store(true, std::memory_order_release);
}

int32_t CEXStore::FindNode(std::string_view name) const {
  // Cells and elements have empty names; an empty name never finds them.
  if (name.empty()) return 0;
  if (!namesIndexed_.load(std::memory_order_acquire)) IndexNames();
  const uint32_t hash = NameHash(name);
  const size_t mask = names_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const NameSlot& slot = names_[at];
    if (slot.handle == 0) return 0;
    if (slot.hash == hash && nodes_[static_cast<size_t>(slot.handle - 1)]->name == name)
      return slot.handle;
  }
}

bool CEXStore::GetHandle(std::string_view name, int32_t* handle) const {
  // Without a double quote the name is its own unquoted form (a backslash only
  // ever keeps the byte after it).
  const int32_t found =
      name.find('"') == std::string_view::npos ? FindNode(name) : FindNode(Unquote(name));
  if (found == 0) return false;
  if (handle) *handle = found;
  return true;
}

namespace {

// The first key column of `type`; -1 when the format has none.
int32_t KeyColumn(const CEXNode& table, int32_t type) {
  for (size_t i = 0; i < table.format.size(); ++i) {
    if (table.format[i].isKey && table.format[i].type == type) return static_cast<int32_t>(i);
  }
  return -1;
}

const CEXNode* CellOfRow(const std::vector<CEXNode*>& row, int32_t column) {
  if (column < 0 || static_cast<size_t>(column) >= row.size()) return nullptr;
  return row[static_cast<size_t>(column)];
}

}  // namespace

int32_t CEXStore::RowByIntKey(const CEXNode& table, int32_t key) {
  int32_t column = KeyColumn(table, EX_INT);
  if (column < 0) return -1;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const CEXNode* cell = CellOfRow(table.rows[r], column);
    if (cell && cell->intValue == key) return static_cast<int32_t>(r);
  }
  return -1;
}

int32_t CEXStore::RowByStringKey(const CEXNode& table, std::string_view key) {
  int32_t column = KeyColumn(table, EX_STRING);
  if (column < 0) return -1;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const CEXNode* cell = CellOfRow(table.rows[r], column);
    if (cell && cell->stringValue == key) return static_cast<int32_t>(r);
  }
  return -1;
}

int32_t CEXStore::ColumnByName(const CEXNode& table, std::string_view name) {
  for (size_t i = 0; i < table.format.size(); ++i) {
    if (table.format[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

const CEXNode* CEXStore::Table(int32_t handle) const {
  const CEXNode* node = Node(handle);
  return node && node->kind == EX_TABLE ? node : nullptr;
}

const CEXNode* CEXStore::Array(int32_t handle) const {
  const CEXNode* node = Node(handle);
  return node && node->kind == EX_ARRAY ? node : nullptr;
}

const CEXNode* CEXStore::FindCell(int32_t handle, const CEXCellAddress& at) const {
  const CEXNode* table = Table(handle);
  if (!table) return nullptr;
  int32_t row = -1;
  int32_t column = -1;
  switch (at.by) {
    case CEXCellAddress::kPosition:
      row = at.row;
      column = at.column;
      break;
    case CEXCellAddress::kIntKey:
      row = RowByIntKey(*table, at.intKey);
      column = ColumnByName(*table, at.columnName);
      break;
    case CEXCellAddress::kStringKey:
      row = RowByStringKey(*table, at.stringKey);
      column = ColumnByName(*table, at.columnName);
      break;
    case CEXCellAddress::kRowAndName:
      row = at.row;
      column = ColumnByName(*table, at.columnName);
      break;
  }
  if (row < 0 || static_cast<size_t>(row) >= table->rows.size()) return nullptr;
  return CellOfRow(table->rows[static_cast<size_t>(row)], column);
}

int32_t CEXStore::CellHandle(int32_t handle, const CEXCellAddress& at) const {
  return NodeHandle(FindCell(handle, at));
}
int32_t CEXStore::CellType(int32_t handle, const CEXCellAddress& at) const {
  return NodeKind(FindCell(handle, at));
}
bool CEXStore::CellExists(int32_t handle, const CEXCellAddress& at) const {
  return FindCell(handle, at) != nullptr;
}
int32_t CEXStore::CellInt(int32_t handle, const CEXCellAddress& at) const {
  return NodeInt(FindCell(handle, at));
}
float CEXStore::CellFloat(int32_t handle, const CEXCellAddress& at) const {
  return NodeFloat(FindCell(handle, at));
}
bool CEXStore::CellString(int32_t handle, const CEXCellAddress& at, std::string* out) const {
  return NodeString(FindCell(handle, at), out);
}

const CEXNode* CEXStore::Element(int32_t handle, int32_t index) const {
  const CEXNode* array = Array(handle);
  if (!array || index < 0 || static_cast<size_t>(index) >= array->elements.size()) return nullptr;
  return array->elements[static_cast<size_t>(index)];
}

int32_t CEXStore::ElementCount(int32_t handle) const {
  const CEXNode* array = Array(handle);
  return array ? static_cast<int32_t>(array->elements.size()) : 0;
}

int32_t CEXStore::ElementHandle(int32_t handle, int32_t index) const {
  return NodeHandle(Element(handle, index));
}
int32_t CEXStore::ElementType(int32_t handle, int32_t index) const {
  return NodeKind(Element(handle, index));
}
bool CEXStore::ElementExists(int32_t handle, int32_t index) const {
  return Element(handle, index) != nullptr;
}
int32_t CEXStore::ElementInt(int32_t handle, int32_t index) const {
  return NodeInt(Element(handle, index));
}
float CEXStore::ElementFloat(int32_t handle, int32_t index) const {
  return NodeFloat(Element(handle, index));
}
bool CEXStore::GetElementString(int32_t handle, int32_t index, std::string* out) const {
  return NodeString(Element(handle, index), out);
}

bool CEXStore::ListTreeChildren(std::string_view path, bool withValues,
                                std::vector<std::string>* names) const {
  if (names) names->clear();
  std::vector<std::string> components = SplitPath(path);
  if (components.empty()) return false;
  int32_t handle = 0;
  if (!GetHandle(components[0], &handle)) return false;
  const CEXNode* definition = Node(handle);
  if (!definition || definition->kind != EX_TREE || !definition->tree) return false;
  const CEXTreeNode* current = definition->tree.get();
  for (size_t i = 1; i < components.size(); ++i) {
    const CEXTreeNode* next = nullptr;
    for (const auto& child : current->children) {
      if (child->name == components[i]) {
        next = child.get();
        break;
      }
    }
    if (!next) return false;
    current = next;
  }
  if (names) {
    for (const auto& child : current->children) {
      if ((child->value != nullptr) == withValues) names->push_back(child->name);
    }
  }
  return true;
}

bool CEXStore::ParseTextFile(std::string_view path, std::string* loadLog,
                             const std::function<bool()>& stop) {
  const std::string extension = common::GetExtensionLower(path);
  if (extension != "txtex" && extension != "txt") return true;
  CEXTokenizer tokenizer(loadLog);
  tokenizer.SetRootFolder(platform::Paths().BaseFolder());
  tokenizer.SetStop(stop);
  tokenizer.Open(path);
  std::vector<std::string> includeList;
  if (!tokenizer.ExpandIncludes(includeList)) return false;
  if (!tokenizer.CheckNumerals()) return false;
  if (!tokenizer.ApplyDefines()) return false;
  // A file given up while it was read leaves no tokens to parse.
  if (tokenizer.Stopped()) return false;
  CEXParser parser(*this, loadLog);
  parser.SetStop(stop);
  if (!parser.Parse(tokenizer.Tokens())) return false;
  if (HasDuplicateNames()) {
    AppendLogLine(loadLog, messages::formats::kExFileDuplicate);
    return false;
  }
  return true;
}

bool CEXStore::ParseTextFolder(std::string_view folder, std::string* loadLog,
                               const std::function<bool()>& stop) {
  std::vector<std::string> names;
  common::ListFiles(common::RemoveTrailingBackslash(folder), names);
  const std::string prefix = common::AddTrailingBackslash(folder);
  bool stopped = false;
  const std::function<bool()> asked = [&stop, &stopped] { return stopped = stop && stop(); };
  for (const std::string& name : names) {
    if (!ParseTextFile(prefix + name, loadLog, stop ? asked : stop)) {
      if (stopped) return false;
      AppendLogLine(loadLog, common::FormatString(messages::formats::kExFileParseFailed,
                                                  common::ShownPath(name).c_str()));
      return false;
    }
  }
  return true;
}

bool CEXStore::ParseTextMemory(std::span<const uint8_t> bytes, std::string* loadLog) {
  CEXTokenizer tokenizer(loadLog);
  if (!tokenizer.Tokenize(bytes)) return false;
  if (!tokenizer.CheckNumerals()) return false;
  if (!tokenizer.ApplyDefines()) return false;
  CEXParser parser(*this, loadLog);
  if (!parser.Parse(tokenizer.Tokens())) return false;
  return !HasDuplicateNames();
}

namespace {

// Names repeated inside one column format; each nested format against its own
// names only.
bool FormatRepeatsAName(const std::vector<CEXColumn>& top) {
  bool repeated = false;
  std::vector<const std::vector<CEXColumn>*> pending = {&top};
  std::unordered_set<std::string_view> seen;
  while (!pending.empty()) {
    const std::vector<CEXColumn>& format = *pending.back();
    pending.pop_back();
    seen.clear();
    for (const CEXColumn& column : format) {
      if (!seen.insert(column.name).second) repeated = true;
      if (column.type == EX_TABLE) pending.push_back(&column.nestedFormat);
    }
  }
  return repeated;
}

// Sibling names repeated anywhere in the tree; a work list, as a tree may be deep.
bool TreeRepeatsAName(const CEXTreeNode& root) {
  bool repeated = false;
  std::vector<const CEXTreeNode*> pending = {&root};
  std::unordered_set<std::string_view> seen;
  while (!pending.empty()) {
    const CEXTreeNode* node = pending.back();
    pending.pop_back();
    seen.clear();
    for (const auto& child : node->children) {
      if (!seen.insert(child->name).second) repeated = true;
      pending.push_back(child.get());
    }
  }
  return repeated;
}

}  // namespace

bool CEXStore::HasDuplicateNames() {
  // A hashed set keeps 10^4 definitions linear; the reports stay in handle order.
  bool repeated = false;
  std::unordered_set<std::string_view> seen;
  seen.reserve(topLevel_.size());
  for (const int32_t handle : topLevel_) {
    const CEXNode* node = Node(handle);
    if (!node || !node->topLevel) continue;
    if (!seen.insert(node->name).second) {
      PrintLogLine(common::FormatString(messages::formats::kExNameRepeated, node->name.c_str()));
      repeated = true;
    }
    if (node->kind == EX_TABLE && FormatRepeatsAName(node->format)) repeated = true;
    if (node->kind == EX_TREE && node->tree && TreeRepeatsAName(*node->tree)) repeated = true;
  }
  return repeated;
}

}  // namespace exfile
