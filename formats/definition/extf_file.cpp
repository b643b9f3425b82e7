#include "formats/definition/extf_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/compression.h"
#include "common/file_image.h"
#include "common/messages.h"
#include "formats/definition/extf_key.h"
#include "formats/message_texts.h"

namespace exfile {

namespace {

using common::FileImageCursor;
using namespace messages::formats;

// The least bytes one item can take, to refuse a count before sizing anything.
constexpr size_t kColumnMinBytes = 16;    // type, name count, default flag, key flag
constexpr size_t kCellMinBytes = 4;       // kind
constexpr size_t kElementMinBytes = 8;    // kind, skipped word
constexpr size_t kTreeNodeMinBytes = 12;  // name count, value flag, child count
// A record may make at most this many column copies (nested formats given to
// cells) and value-name bytes (a tree path repeated in every value) per byte of its
// body, so memory follows the file and not the square of it.
constexpr uint64_t kColumnCopiesPerByte = 4;
constexpr uint64_t kNameBytesPerByte = 64;

constexpr uint32_t kHeaderTag = 0x44414548;  // "HEAD"
constexpr uint32_t kDataTag = 0x41544144;    // "DATA"
constexpr char kMagic[] = "EXTF";
constexpr int32_t kVersion = 1;
constexpr int kPackLevel = 9;

bool Fail(const char* message) {
  common::ShowMessageBox("%s", message);
  return false;
}

// The inflated body's reader. A file of 10^5 nodes is some 3*10^5 small fields, and
// the common cursor's reads are calls the compiler cannot inline; these can. Its
// rules are the common cursor's: little-endian words, and a read that does not fit
// takes nothing and answers false.
class CBodyCursor {
 public:
  CBodyCursor() = default;
  explicit CBodyCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Remaining() const { return bytes_.size() - at_; }

  bool ReadInt32(int32_t& value) {
    uint32_t bits = 0;
    if (!ReadWord(bits)) return false;
    value = static_cast<int32_t>(bits);
    return true;
  }
  bool ReadFloat(float& value) {
    uint32_t bits = 0;
    if (!ReadWord(bits)) return false;
    value = std::bit_cast<float>(bits);
    return true;
  }
  // `n` bytes taken; the text is what comes before the first zero among them.
  bool ReadFixedString(size_t n, std::string& value) {
    if (n > Remaining()) return false;
    const char* first = reinterpret_cast<const char*>(bytes_.data() + at_);
    const void* zero = n == 0 ? nullptr : std::memchr(first, 0, n);
    value.assign(first,
                 zero == nullptr ? n : static_cast<size_t>(static_cast<const char*>(zero) - first));
    at_ += n;
    return true;
  }
  // The next `n` bytes as a cursor of their own.
  bool Sub(size_t n, CBodyCursor& out) {
    if (n > Remaining()) return false;
    out = CBodyCursor(bytes_.subspan(at_, n));
    at_ += n;
    return true;
  }

 private:
  bool ReadWord(uint32_t& bits) {
    if (Remaining() < 4) return false;
    const uint8_t* p = bytes_.data() + at_;
    bits = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    at_ += 4;
    return true;
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

bool ReadStringField(CBodyCursor& in, std::string& value) {
  int32_t count = 0;
  if (!in.ReadInt32(count) || count < 0 || static_cast<size_t>(count) > in.Remaining())
    return false;
  return in.ReadFixedString(static_cast<size_t>(count), value);
}

// Whether `count` items of at least `minBytes` each fit in what remains.
bool Fits(const CBodyCursor& in, int32_t count, size_t minBytes) {
  return count >= 0 && static_cast<size_t>(count) <= in.Remaining() / minBytes;
}

uint64_t CountColumns(const std::vector<CEXColumn>& format) {
  uint64_t count = format.size();
  for (const CEXColumn& column : format) count += CountColumns(column.nestedFormat);
  return count;
}

// A read's asks of its stop, one in kValuesPerAsk values; once answered true, every
// later ask answers true.
class CStopAsk {
 public:
  static constexpr uint32_t kValuesPerAsk = 4096;
  explicit CStopAsk(const std::function<bool()>& stop) : stop_(stop) {}
  bool Stopped() {
    if (!stopped_ && stop_ && ++values_ % kValuesPerAsk == 0) stopped_ = stop_();
    return stopped_;
  }
  bool WasStopped() const { return stopped_; }

 private:
  const std::function<bool()>& stop_;
  uint32_t values_ = 0;
  bool stopped_ = false;
};

// One record's body, read from a cursor limited to it.
class CRecordReader {
 public:
  CRecordReader(CEXStore& store, size_t bodySize, CStopAsk& ask)
      : ask_(ask),
        store_(store),
        rowBudget_(bodySize),
        copyBudget_(bodySize * kColumnCopiesPerByte),
        nameBudget_(bodySize * kNameBytesPerByte) {}

  bool ReadBody(int32_t kind, CBodyCursor& in, CEXNode& node) {
    switch (kind) {
      case EX_INT:
      case EX_FLOAT:
      case EX_STRING:
        return ReadScalar(kind, in, node);
      case EX_TABLE:
        return ReadTable(in, node);
      case EX_ARRAY:
        return ReadArray(in, node);
      case EX_TREE:
        return ReadTree(in, node);
      default:
        return false;
    }
  }

 private:
  static bool ReadValue(int32_t kind, CBodyCursor& in, CEXNode& node) {
    switch (kind) {
      case EX_INT:
        return in.ReadInt32(node.intValue);
      case EX_FLOAT:
        return in.ReadFloat(node.floatValue);
      case EX_STRING:
        return ReadStringField(in, node.stringValue);
      default:
        return true;  // other kinds carry nothing
    }
  }

  static bool ReadScalar(int32_t kind, CBodyCursor& in, CEXNode& node) {
    return ReadStringField(in, node.name) && ReadValue(kind, in, node);
  }

  bool ReadTable(CBodyCursor& in, CEXNode& node) {
    return ReadStringField(in, node.name) && ReadFormat(in, node.format, 0) &&
           ReadRows(in, node.rows, 0) && AttachFormats(node.rows, node.format, 0);
  }

  bool ReadFormat(CBodyCursor& in, std::vector<CEXColumn>& format, int depth) {
    if (depth > kMaxEXTFNesting) return false;
    int32_t count = 0;
    if (!in.ReadInt32(count)) return false;
    if (count <= 0) return true;
    if (!Fits(in, count, kColumnMinBytes)) return false;
    format.resize(static_cast<size_t>(count));
    for (CEXColumn& column : format) {
      if (Stopped()) return false;
      int32_t hasDefault = 0;
      int32_t isKey = 0;
      if (!in.ReadInt32(column.type) || !ReadStringField(in, column.name) ||
          !in.ReadInt32(hasDefault) || !in.ReadInt32(isKey))
        return false;
      column.isKey = isKey == 1;
      // A type word none of the four keeps neither default nor nested format.
      const bool known = column.type >= EX_INT && column.type <= EX_TABLE;
      column.hasDefault = known && hasDefault == 1;
      if (hasDefault == 1) {
        bool read = true;
        if (column.type == EX_INT) read = in.ReadInt32(column.defaultInt);
        if (column.type == EX_FLOAT) read = in.ReadFloat(column.defaultFloat);
        if (column.type == EX_STRING) read = ReadStringField(in, column.defaultString);
        if (!read) return false;
      }
      if (column.type == EX_TABLE && !ReadFormat(in, column.nestedFormat, depth + 1)) return false;
    }
    return true;
  }

  bool ReadRows(CBodyCursor& in, std::vector<std::vector<CEXNode*>>& rows, int depth) {
    if (depth > kMaxEXTFNesting) return false;
    int32_t cells = 0;
    int32_t count = 0;
    if (!in.ReadInt32(cells) || !in.ReadInt32(count)) return false;
    if (count <= 0) return true;
    // Rows without cells take no bytes; the record's size still bounds them.
    if (static_cast<uint64_t>(count) > rowBudget_) return false;
    rowBudget_ -= static_cast<uint64_t>(count);
    const size_t perRow = cells > 0 ? static_cast<size_t>(cells) : 0;
    if (perRow > 0 && static_cast<uint64_t>(count) * perRow > in.Remaining() / kCellMinBytes)
      return false;
    rows.resize(static_cast<size_t>(count));
    for (std::vector<CEXNode*>& row : rows) {
      row.reserve(perRow);
      for (size_t i = 0; i < perRow; ++i) {
        if (Stopped()) return false;
        int32_t kind = 0;
        if (!in.ReadInt32(kind)) return false;
        CEXNode* cell = store_.CreateNode();
        cell->kind = kind;
        row.push_back(cell);
        const bool read =
            kind == EX_TABLE ? ReadRows(in, cell->rows, depth + 1) : ReadValue(kind, in, *cell);
        if (!read) return false;
      }
    }
    return true;
  }

  // Every cell under a column of type 4 must be a table; it takes the column's
  // nested format, and its own rows take the formats nested in that.
  bool AttachFormats(std::vector<std::vector<CEXNode*>>& rows, const std::vector<CEXColumn>& format,
                     int depth) {
    if (depth > kMaxEXTFNesting) return false;
    for (size_t c = 0; c < format.size(); ++c) {
      const CEXColumn& column = format[c];
      if (column.type != EX_TABLE) continue;
      const uint64_t cost = 1 + CountColumns(column.nestedFormat);
      for (std::vector<CEXNode*>& row : rows) {
        if (Stopped()) return false;
        if (c >= row.size() || row[c]->kind != EX_TABLE) return false;
        if (cost > copyBudget_) return false;
        copyBudget_ -= cost;
        CEXNode& cell = *row[c];
        cell.format = column.nestedFormat;
        if (!AttachFormats(cell.rows, cell.format, depth + 1)) return false;
      }
    }
    return true;
  }

  bool ReadArray(CBodyCursor& in, CEXNode& node) {
    int32_t count = 0;
    if (!ReadStringField(in, node.name) || !in.ReadInt32(count)) return false;
    if (count <= 0) return true;
    if (!Fits(in, count, kElementMinBytes)) return false;
    node.elements.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      if (Stopped()) return false;
      int32_t kind = 0;
      int32_t skipped = 0;
      if (!in.ReadInt32(kind) || !in.ReadInt32(skipped)) return false;
      CEXNode* element = store_.CreateNode();
      element->kind = kind;
      node.elements.push_back(element);
      if (!ReadValue(kind, in, *element)) return false;
    }
    return true;
  }

  bool ReadTree(CBodyCursor& in, CEXNode& node) {
    if (!ReadStringField(in, node.name)) return false;
    node.tree = std::make_unique<CEXTreeNode>();
    return ReadTreeNode(in, *node.tree, std::string(), 0);
  }

  // `path` is the names of the node's ancestors, each followed by a full stop: the
  // name of the value the node holds begins with it.
  bool ReadTreeNode(CBodyCursor& in, CEXTreeNode& treeNode, const std::string& path, int depth) {
    if (depth > kMaxEXTFNesting) return false;
    int32_t hasValue = 0;
    if (!ReadStringField(in, treeNode.name) || !in.ReadInt32(hasValue)) return false;
    if (hasValue == 1 && !ReadTreeValue(in, treeNode, path)) return false;
    int32_t count = 0;
    if (!in.ReadInt32(count)) return false;
    if (count <= 0) return true;
    if (!Fits(in, count, kTreeNodeMinBytes)) return false;
    const std::string childPath = path + treeNode.name + ".";
    treeNode.children.reserve(static_cast<size_t>(count));  // bounded by Fits
    for (int32_t i = 0; i < count; ++i) {
      if (Stopped()) return false;
      CEXTreeNode* child = treeNode.AddChild("");
      if (!ReadTreeNode(in, *child, childPath, depth + 1)) return false;
    }
    return true;
  }

  bool ReadTreeValue(CBodyCursor& in, CEXTreeNode& treeNode, const std::string& path) {
    int32_t kind = 0;
    int32_t marker = 0;
    if (!in.ReadInt32(kind) || !in.ReadInt32(marker) || marker == 0) return false;
    if (kind != EX_INT && kind != EX_FLOAT && kind != EX_STRING && kind != EX_ARRAY) return false;
    CEXNode* value = store_.CreateNode();
    value->kind = kind;
    if (!ReadBody(kind, in, *value)) {
      if (!ask_.WasStopped()) common::ShowMessageBox(kExtfRecordFailed, kind);
      store_.EmptySlot(value->handle);
      return false;
    }
    if (path.size() + value->name.size() > nameBudget_) return false;
    nameBudget_ -= path.size() + value->name.size();
    value->name.insert(0, path);
    treeNode.value = value;
    return true;
  }

  bool Stopped() { return ask_.Stopped(); }

  CStopAsk& ask_;
  CEXStore& store_;
  uint64_t rowBudget_;
  uint64_t copyBudget_;
  uint64_t nameBudget_;
};

// --- writer ---

class CWriter {
 public:
  explicit CWriter(const CEXStore& store)
      : store_(store), written_(static_cast<size_t>(store.Size()) + 1, false) {}

  // The records in handle order; false (reason recorded) when one cannot be held.
  bool WriteRecords(fileimage::CFileImageMaker& out, int32_t& count) {
    count = 0;
    for (int32_t handle = 1; handle <= store_.Size(); ++handle) {
      const CEXNode* node = store_.Node(handle);
      // An empty kind-0 node has no record kind to be written as.
      if (node == nullptr || written_[static_cast<size_t>(handle)] || node->kind == EX_NONE)
        continue;
      if (node->kind < EX_INT || node->kind > EX_TREE)
        return common::Refuse("EXTF: a definition of a kind the format has no record for");
      fileimage::CFileImageMaker body;
      if (!WriteBody(*node, node->name, body)) return false;
      out.WriteInt32(node->kind);
      out.WriteInt32(static_cast<int32_t>(body.bytes.size()));
      out.WriteBytes(body.bytes.data(), body.bytes.size());
      ++count;
    }
    return true;
  }

 private:
  void Mark(const CEXNode& node) {
    if (node.handle >= 1 && node.handle <= store_.Size())
      written_[static_cast<size_t>(node.handle)] = true;
  }

  static void WriteStringField(fileimage::CFileImageMaker& out, std::string_view text) {
    out.WriteInt32(static_cast<int32_t>(text.size()));
    out.WriteString(text);
  }

  static void WriteValue(const CEXNode& node, fileimage::CFileImageMaker& out) {
    if (node.kind == EX_INT) out.WriteInt32(node.intValue);
    if (node.kind == EX_FLOAT) out.WriteFloat(node.floatValue);
    if (node.kind == EX_STRING) WriteStringField(out, node.stringValue);
  }

  bool WriteBody(const CEXNode& node, std::string_view name, fileimage::CFileImageMaker& out) {
    Mark(node);
    WriteStringField(out, name);
    switch (node.kind) {
      case EX_TABLE:
        return WriteFormat(node.format, out, 0) && WriteRows(node.rows, out, 0);
      case EX_ARRAY:
        return WriteElements(node, out);
      case EX_TREE:
        if (node.tree == nullptr) return common::Refuse("EXTF: a tree definition without a root");
        return WriteTreeNode(*node.tree, std::string(), out, 0);
      default:
        WriteValue(node, out);
        return true;
    }
  }

  static bool WriteFormat(const std::vector<CEXColumn>& format, fileimage::CFileImageMaker& out,
                          int depth) {
    if (depth > kMaxEXTFNesting) return common::Refuse("EXTF: table formats nested too deep");
    out.WriteInt32(static_cast<int32_t>(format.size()));
    for (const CEXColumn& column : format) {
      out.WriteInt32(column.type);
      WriteStringField(out, column.name);
      out.WriteInt32(column.hasDefault ? 1 : 0);
      out.WriteInt32(column.isKey ? 1 : 0);
      if (column.hasDefault) {
        if (column.type == EX_INT) out.WriteInt32(column.defaultInt);
        if (column.type == EX_FLOAT) out.WriteFloat(column.defaultFloat);
        if (column.type == EX_STRING) WriteStringField(out, column.defaultString);
      }
      if (column.type == EX_TABLE && !WriteFormat(column.nestedFormat, out, depth + 1))
        return false;
    }
    return true;
  }

  bool WriteRows(const std::vector<std::vector<CEXNode*>>& rows, fileimage::CFileImageMaker& out,
                 int depth) {
    if (depth > kMaxEXTFNesting) return common::Refuse("EXTF: tables nested too deep");
    const size_t cells = rows.empty() ? 0 : rows.front().size();
    for (const std::vector<CEXNode*>& row : rows) {
      if (row.size() != cells)
        return common::Refuse("EXTF: table rows of unequal cell counts (one count per table)");
    }
    out.WriteInt32(static_cast<int32_t>(cells));
    out.WriteInt32(static_cast<int32_t>(rows.size()));
    for (const std::vector<CEXNode*>& row : rows) {
      for (const CEXNode* cell : row) {
        Mark(*cell);
        out.WriteInt32(cell->kind);
        if (cell->kind == EX_TABLE) {
          if (!WriteRows(cell->rows, out, depth + 1)) return false;
        } else {
          WriteValue(*cell, out);
        }
      }
    }
    return true;
  }

  bool WriteElements(const CEXNode& node, fileimage::CFileImageMaker& out) {
    out.WriteInt32(static_cast<int32_t>(node.elements.size()));
    for (const CEXNode* element : node.elements) {
      if (!element->rows.empty() || !element->format.empty() || !element->elements.empty() ||
          element->tree != nullptr)
        return common::Refuse("EXTF: an array element holding a table, array or tree");
      Mark(*element);
      out.WriteInt32(element->kind);
      out.WriteInt32(0);  // the word the reader skips
      WriteValue(*element, out);
    }
    return true;
  }

  bool WriteTreeNode(const CEXTreeNode& treeNode, const std::string& path,
                     fileimage::CFileImageMaker& out, int depth) {
    if (depth > kMaxEXTFNesting) return common::Refuse("EXTF: a tree nested too deep");
    WriteStringField(out, treeNode.name);
    const CEXNode* value = treeNode.value;
    out.WriteInt32(value != nullptr ? 1 : 0);
    if (value != nullptr) {
      const int32_t kind = value->kind;
      if (kind != EX_INT && kind != EX_FLOAT && kind != EX_STRING && kind != EX_ARRAY)
        return common::Refuse("EXTF: a tree value of a kind a tree node cannot hold");
      // The reader names the value by the node's ancestors and the body's name.
      if (value->name.compare(0, path.size(), path) != 0)
        return common::Refuse("EXTF: a tree value whose name does not begin with its node's path");
      out.WriteInt32(kind);
      out.WriteInt32(1);  // the marker: any word but 0
      if (!WriteBody(*value, std::string_view(value->name).substr(path.size()), out)) return false;
    }
    out.WriteInt32(static_cast<int32_t>(treeNode.children.size()));
    const std::string childPath = path + treeNode.name + ".";
    for (const std::unique_ptr<CEXTreeNode>& child : treeNode.children) {
      if (!WriteTreeNode(*child, childPath, out, depth + 1)) return false;
    }
    return true;
  }

  const CEXStore& store_;
  std::vector<bool> written_;  // by handle: already inside an earlier record
};

}  // namespace

bool ReadBinaryFile(std::span<const uint8_t> file, CEXStore& store,
                    const std::function<bool()>& stop) {
  if (file.empty()) return false;
  FileImageCursor in = FileImageCursor::Over(file.data(), file.size());

  // Header chunk: tag (not compared), length, then magic, version, record count.
  uint32_t tag = 0;
  int32_t headerLength = 0;
  if (!in.ReadUInt32(tag) || !in.ReadInt32(headerLength) || headerLength < 0 ||
      static_cast<size_t>(headerLength) > in.Remaining())
    return Fail(kExtfHeaderFailed);
  FileImageCursor header;
  in.Sub(static_cast<size_t>(headerLength), header);
  std::string magic;
  int32_t version = 0;
  int32_t count = 0;
  if (!header.ReadFixedString(4, magic) || !header.ReadInt32(version) || !header.ReadInt32(count) ||
      magic != kMagic || version != kVersion)
    return false;  // the caller's message only

  // Data chunk: tag (not compared), packed size, unpacked size, packed body.
  int32_t packedSize = 0;
  int32_t unpackedSize = 0;
  if (in.Remaining() < 8) return Fail(kExtfDataFailed);
  in.ReadUInt32(tag);
  in.ReadInt32(packedSize);
  if (!in.ReadInt32(unpackedSize)) return false;
  std::span<const uint8_t> packed;
  if (packedSize < 0 || !in.ReadSpan(static_cast<size_t>(packedSize), packed))
    return Fail(kExtfDataFailed);
  if (count <= 0) return true;  // nothing of the body is read

  // The size is refused before anything is sized for it; a body that does not
  // inflate is refused rather than read as zeros. A stream that ends early leaves
  // zeros after what it gave, as the format says.
  if (unpackedSize < 0 || !selk::InflateCanReach(static_cast<uint64_t>(packedSize),
                                                 static_cast<uint64_t>(unpackedSize)))
    return Fail(kExtfDataFailed);
  std::vector<uint8_t> stream(packed.begin(), packed.end());
  ApplyEXTFTable(kEXTFDescramble, stream.data(), stream.size());
  // The size has passed the bound, so the buffer is made whole at once, left
  // uncleared: the stream writes it, and only what a stream that ends early leaves
  // is zeroed (the format's fill), so a whole body is not written twice.
  const size_t bodySize = static_cast<size_t>(unpackedSize);
  const std::unique_ptr<uint8_t[]> body(new uint8_t[bodySize]);
  size_t produced = 0;
  // Between steps only, as every ask of the read: a body of one step never gives up.
  bool inflateStopped = false;
  bool firstStep = true;
  const auto inflateStop = [&stop, &inflateStopped, &firstStep] {
    return inflateStopped = !std::exchange(firstStep, false) && stop && stop();
  };
  if (!selk::Inflate(
          stream, bodySize, selk::InflateLimit::kUpTo, [&body](size_t) { return body.get(); },
          &produced, inflateStop))
    return inflateStopped ? false : Fail(kExtfDataFailed);
  std::fill(body.get() + std::min(produced, bodySize), body.get() + bodySize, uint8_t{0});

  CBodyCursor records(std::span<const uint8_t>(body.get(), bodySize));
  CStopAsk ask(stop);
  for (int32_t i = 0; i < count; ++i) {
    if (ask.Stopped()) return false;
    int32_t kind = 0;
    int32_t length = 0;
    if (records.Remaining() < 8) return Fail(kExtfDataFailed);
    records.ReadInt32(kind);
    records.ReadInt32(length);
    if (length == 0) return false;
    CBodyCursor recordBody;
    if (length < 0 || !records.Sub(static_cast<size_t>(length), recordBody))
      return Fail(kExtfDataFailed);
    // Checked before the node is made, so no slot is left holding an unknown kind.
    if (kind < EX_INT || kind > EX_TREE) return false;
    CEXNode* node = store.CreateNode();
    node->kind = kind;
    CRecordReader reader(store, static_cast<size_t>(length), ask);
    if (!reader.ReadBody(kind, recordBody, *node)) {
      if (!ask.WasStopped()) common::ShowMessageBox(kExtfRecordFailed, kind);
      store.EmptySlot(node->handle);
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> WriteBinaryFile(const CEXStore& store) {
  fileimage::CFileImageMaker records;
  int32_t count = 0;
  CWriter writer(store);
  if (!writer.WriteRecords(records, count)) return {};
  if (records.failed || records.bytes.size() > static_cast<size_t>(INT32_MAX)) {
    common::Refuse("EXTF: the records do not fit in memory");
    return {};
  }

  ICompressor* compressor = selk::CreateCompressor(kPackLevel);
  IMemory* packed =
      compressor != nullptr
          ? compressor->Compress(records.bytes.data(), static_cast<int32_t>(records.bytes.size()))
          : nullptr;
  common::SafeRelease(compressor);
  if (packed == nullptr) {
    common::Refuse("EXTF: the records did not deflate");
    return {};
  }
  std::vector<uint8_t> stream(packed->GetData(), packed->GetData() + packed->GetSize());
  packed->Release();
  ApplyEXTFTable(kEXTFScramble, stream.data(), stream.size());

  fileimage::CFileImageMaker file;
  file.WriteInt32(static_cast<int32_t>(kHeaderTag));
  file.WriteInt32(12);
  file.WriteString(kMagic);
  file.WriteInt32(kVersion);
  file.WriteInt32(count);
  file.WriteInt32(static_cast<int32_t>(kDataTag));
  file.WriteInt32(static_cast<int32_t>(stream.size()));
  file.WriteInt32(static_cast<int32_t>(records.bytes.size()));
  file.WriteBytes(stream.data(), stream.size());
  if (file.failed) {
    common::Refuse("EXTF: the file does not fit in memory");
    return {};
  }
  return std::move(file.bytes);
}

}  // namespace exfile
