/*
 * Turns raw 32-bit VM slots and page numbers into the viewer's texts, colours and column widths,
 * and keeps the list of globals to show. Page reads go through SlotCount, ReadSlot and
 * PageTextView, which test the table, the memory and its size before touching a byte. The
 * formatting functions take the borrowed VmFaces and put a fallback text where a face or a name is
 * missing. VariableSource needs its folders loaded before Reopen, since each row passes the folder
 * test; Reopen in turn fills the name index that ApplyGlobalFilter walks when a filter is set.
 */
#include "debugger/variable_source.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "common/messages.h"
#include "debugger/debug_info_reader.h"
#include "debugger/message_texts.h"
#include "vm/exec/vm.h"
#include "vm/memory/page.h"
#include "vm/program/value_types.h"

namespace dpvariable {

namespace msg = messages::debugger;

namespace {

// Built by appending: GCC 12 misreads "text" + a temporary string (-Wrestrict).
std::string Prefixed(std::string_view head, std::string_view tail) {
  std::string text;
  text.reserve(head.size() + tail.size());
  text += head;
  text += tail;
  return text;
}

// Slots carry floats as their bit pattern, so the bytes are copied, not converted: 0x3F800000
// becomes 1.0. Going through memcpy avoids the aliasing rules a pointer cast would break.
float FloatOfBits(int32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Only a null pointer selects the fallback; a name that exists but is empty stays empty.
std::string OrText(const char* text, std::string_view fallback) {
  return std::string(text != nullptr ? std::string_view(text) : fallback);
}

// The fallback serves both a missing symbol table and a number the table has no name for.
std::string StructNameOr(const VmFaces& vm, int32_t structNumber, std::string_view fallback) {
  return OrText(vm.symbols != nullptr ? vm.symbols->GetStructName(structNumber) : nullptr,
                fallback);
}

const char* FunctionNameOf(const VmFaces& vm, int32_t function) {
  return vm.symbols != nullptr ? vm.symbols->GetFuncName(function) : nullptr;
}

// The result of PageString is ignored on purpose: it empties the text on failure, so an unreadable
// page shows as a pair of quotes.
std::string QuotedPageText(IVMDebugPage3* pages, int32_t page) {
  std::string text;
  PageString(pages, page, text);
  return "\"" + text + "\"";
}

bool HasDimensionSuffix(int32_t type) {
  static constexpr trov3vm::type_sets::Set kSuffixed = trov3vm::type_sets::Of(
      {trov3vm::VT_ARRAY_INT, trov3vm::VT_ARRAY_FLOAT, trov3vm::VT_ARRAY_STRING,
       trov3vm::VT_ARRAY_STRUCT, trov3vm::VT_REF_ARRAY_INT, trov3vm::VT_REF_ARRAY_FLOAT,
       trov3vm::VT_REF_ARRAY_STRING, trov3vm::VT_REF_ARRAY_STRUCT, trov3vm::VT_ARRAY_FUNCTYPE,
       trov3vm::VT_REF_ARRAY_FUNCTYPE, trov3vm::VT_ARRAY_BOOL, trov3vm::VT_REF_ARRAY_BOOL});
  return trov3vm::type_sets::In(kSuffixed, type);
}

// "@n" for n dimensions above 1, "@?" for no array page.
std::string DimensionSuffix(IVMDebugPage3* pages, int32_t page) {
  // The depth counts from zero: 0 is a plain one-dimensional array and gets no suffix, while 2
  // gives "@3". Adding 1 in 64 bits keeps the largest depth from overflowing.
  const int32_t depth = pages != nullptr ? pages->GetArrayDimension(page) : -1;
  if (depth == -1) return "@?";
  const int64_t dimensions = int64_t{depth} + 1;
  return dimensions > 1 ? common::FormatString("@%lld", static_cast<long long>(dimensions)) : "";
}

int32_t StructIndexOf(IVMDebugPage3* pages, int32_t page) {
  return pages != nullptr ? pages->GetStructType(page) : -1;
}

int32_t ArrayStructOf(IVMDebugPage3* pages, int32_t page) {
  return pages != nullptr ? pages->GetArrayStructType(page) : -1;
}

// For the struct and array-of-struct types, and their refs, the value is taken as a page number,
// because the struct's name is found through the live page and not through the type. The other
// types ignore the value.
std::string BaseTypeName(const VmFaces& vm, int32_t type, int32_t value) {
  switch (type) {
    case trov3vm::VT_VOID:
      return "void";
    case trov3vm::VT_INT:
      return "int";
    case trov3vm::VT_FLOAT:
      return "float";
    case trov3vm::VT_STRING:
      return "string";
    case trov3vm::VT_STRUCT:
      return StructNameOr(vm, StructIndexOf(vm.pages, value), "struct");
    case trov3vm::VT_ARRAY_INT:
      return "array@int";
    case trov3vm::VT_ARRAY_FLOAT:
      return "array@float";
    case trov3vm::VT_ARRAY_STRING:
      return "array@string";
    case trov3vm::VT_ARRAY_STRUCT:
      return Prefixed("array@", StructNameOr(vm, ArrayStructOf(vm.pages, value), "struct"));
    case trov3vm::VT_REF_INT:
      return "ref int";
    case trov3vm::VT_REF_FLOAT:
      return "ref float";
    case trov3vm::VT_REF_STRING:
      return "ref string";
    case trov3vm::VT_REF_STRUCT:
      return Prefixed("ref ", StructNameOr(vm, StructIndexOf(vm.pages, value), "struct"));
    case trov3vm::VT_REF_ARRAY_INT:
      return "ref arra@int";  // the viewer has always spelt it so
    case trov3vm::VT_REF_ARRAY_FLOAT:
      return "ref array@float";
    case trov3vm::VT_REF_ARRAY_STRING:
      return "ref array@string";
    case trov3vm::VT_REF_ARRAY_STRUCT:
      return Prefixed("ref array@", StructNameOr(vm, ArrayStructOf(vm.pages, value), "struct"));
    case trov3vm::VT_FUNCTYPE:
      return "functype";
    case trov3vm::VT_ARRAY_FUNCTYPE:
      return "array@functype";
    case trov3vm::VT_REF_FUNCTYPE:
      return "ref functype";
    case trov3vm::VT_REF_ARRAY_FUNCTYPE:
      return "ref array@functype";
    case trov3vm::VT_BOOL:
      return "bool";
    case trov3vm::VT_ARRAY_BOOL:
      return "array@bool";
    case trov3vm::VT_REF_BOOL:
      return "ref bool";
    case trov3vm::VT_REF_ARRAY_BOOL:
      return "ref array@bool";
    case trov3vm::VT_DELEGATE:
      return "delegate";
    default:
      return "???";
  }
}

// Reads vm.pages without a null test, so the caller must have made it, as DescribePage does. An
// array type not listed here gives an empty text with no dimension suffix.
std::string DescribeArrayPage(const VmFaces& vm, int32_t page) {
  std::string text;
  switch (vm.pages->GetArrayType(page)) {
    case trov3vm::VT_ARRAY_INT:
      text = "array@int";
      break;
    case trov3vm::VT_ARRAY_FLOAT:
      text = "array@float";
      break;
    case trov3vm::VT_ARRAY_STRING:
      text = "array@string";
      break;
    case trov3vm::VT_ARRAY_STRUCT:
      text = Prefixed("array@", StructNameOr(vm, ArrayStructOf(vm.pages, page), "struct"));
      break;
    case trov3vm::VT_ARRAY_FUNCTYPE:
      text = "array@functype";
      break;
    case trov3vm::VT_ARRAY_BOOL:
      text = "array@bool";
      break;
    default:
      return {};
  }
  return text + DimensionSuffix(vm.pages, page);
}

// Byte for byte at every character start.
bool NameHolds(std::string_view name, std::string_view part) {
  // Stepping over both bytes of a double-byte character keeps a trail byte from starting a match:
  // the bytes 0x83 0x41 do not match a search for "A", though 0x41 is its code. An empty part
  // matches at once, even in an empty name.
  for (size_t i = 0; i + part.size() <= name.size();) {
    if (name.compare(i, part.size(), part) == 0) return true;
    i += dpanalysis::IsLeadByte(static_cast<uint8_t>(name[i])) ? 2 : 1;
  }
  return false;
}

}  // namespace

// With a limit of 3 and two double-byte characters (4 bytes), the first step reaches 2, the second
// would reach 4, and so 2 bytes are kept. Reading the byte at end is in range because the text is
// longer than the limit here.
std::string_view CutAtCharacter(std::string_view sjis, size_t limit) {
  if (sjis.size() <= limit) return sjis;
  size_t end = 0;
  while (end < limit) {
    const size_t step = dpanalysis::IsLeadByte(static_cast<uint8_t>(sjis[end])) ? 2 : 1;
    if (end + step > limit) break;
    end += step;
  }
  return sjis.substr(0, end);
}

// ---- Checked page reads ----

int32_t SlotCount(IVMDebugPage3* pages, int32_t page) {
  if (pages == nullptr || page < 0) return 0;
  IMemory* memory = pages->GetPageMemory(page);
  if (memory == nullptr || memory->GetData() == nullptr) return 0;
  // A negative size counts as zero, and bytes that do not fill a slot are dropped: 10 bytes make 2
  // slots.
  return std::max(memory->GetSize(), 0) / 4;
}

// On failure the value is left as it was, so callers must test the result before using it.
bool ReadSlot(IVMDebugPage3* pages, int32_t page, int32_t slot, int32_t& value) {
  if (slot < 0 || slot >= SlotCount(pages, page)) return false;
  // A slot that passed the test above proves that the page has memory and data, which is why
  // neither is tested again. The offset is computed in 64 bits so that the multiplication cannot
  // overflow.
  std::memcpy(&value, pages->GetPageMemory(page)->GetData() + int64_t{slot} * 4, 4);
  return true;
}

namespace {

// The text of a string page where it lies, up to its NUL; false without memory.
bool PageTextView(IVMDebugPage3* pages, int32_t page, std::string_view& text) {
  // Cleared before any test, so callers that ignore the result still get an empty text. A filled
  // view points into the page's own memory and must not outlive it; PageString makes a copy for
  // longer use.
  text = {};
  if (pages == nullptr || page < 0) return false;
  IMemory* memory = pages->GetPageMemory(page);
  if (memory == nullptr) return false;
  const auto* data = reinterpret_cast<const char*>(memory->GetData());
  const auto size = static_cast<size_t>(std::max(memory->GetSize(), 0));
  // Memory that holds no data counts as a found, empty string, unlike a page with no memory at
  // all.
  if (data == nullptr) return true;
  // The search is bounded by the page's size, so a string without a NUL ends where the data ends.
  const void* nul = std::memchr(data, 0, size);
  text = {data, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - data) : size};
  return true;
}

// Bytes of "%d".
int32_t DecimalWidth(int32_t value) {
  // Negating in 64 bits gives the smallest int a valid magnitude. The width starts at 2 for a
  // negative number to count its sign: -42 starts at 2, gains one for the second digit and ends at
  // 3.
  auto magnitude = static_cast<uint32_t>(value < 0 ? -(int64_t{value}) : value);
  int32_t width = value < 0 ? 2 : 1;
  for (; magnitude >= 10; magnitude /= 10) ++width;
  return width;
}

// Capped at half the int range, so that callers can add the quotes or the "&" without overflow.
int32_t TextWidth(size_t bytes) {
  return static_cast<int32_t>(std::min<size_t>(bytes, INT32_MAX / 2));
}

}  // namespace

bool PageString(IVMDebugPage3* pages, int32_t page, std::string& text) {
  std::string_view view;
  const bool found = PageTextView(pages, page, view);
  text.assign(view);
  return found;
}

// ---- Texts ----

bool IsExpandableType(int32_t type) {
  // Type numbers unknown to this list also count as expandable.
  return type != trov3vm::VT_INT && type != trov3vm::VT_FLOAT && type != trov3vm::VT_STRING &&
         type != trov3vm::VT_FUNCTYPE && type != trov3vm::VT_BOOL;
}

Rgb ValueColour(int32_t type) {
  switch (type) {
    case trov3vm::VT_INT:
    case trov3vm::VT_FLOAT:
    case trov3vm::VT_BOOL:
      return kPlainColour;
    case trov3vm::VT_STRING:
      return kStringColour;
    case trov3vm::VT_FUNCTYPE:
      return kFunctionColour;
    default:
      return kOtherValueColour;
  }
}

Rgb PageKindColour(int32_t kind) {
  switch (kind) {
    case trov3vm::kGlobalPage:
      return kPlainColour;
    case trov3vm::kLocalPage:
      return kFunctionColour;
    case trov3vm::kStringPage:
      return kStringColour;
    case trov3vm::kArrayPage:
      return kArrayPageColour;
    case trov3vm::kStructPage:
      return kTypeNameColour;
    case trov3vm::kDelegatePage:
      return kDelegatePageColour;
    default:
      return kOtherPageColour;
  }
}

// Strings are returned whole here; the cut to kMaxTextBytes applies to DescribePage only.
std::string FormatValue(const VmFaces& vm, int32_t type, int32_t value) {
  switch (type) {
    case trov3vm::VT_INT:
      return common::FormatString("%d", value);
    case trov3vm::VT_FLOAT:
      return common::FormatString("%.5f", static_cast<double>(FloatOfBits(value)));
    case trov3vm::VT_STRING:
      return QuotedPageText(vm.pages, value);
    case trov3vm::VT_FUNCTYPE:
      // Zero is the null function and is answered before the symbol table is asked, so it never
      // shows a function's name.
      if (value == 0) return "NULL";
      if (const char* name = FunctionNameOf(vm, value)) return Prefixed("&", name);
      return "???";
    case trov3vm::VT_BOOL:
      return value != 0 ? "true" : "false";
    default:
      // The number is padded to seven columns inside the brackets, so page 42 takes nine
      // characters in all.
      return common::FormatString("<%7d>", value);
  }
}

// The type comes from the declaration, but the dimensions come from the page the value names: a
// float array whose page has depth 1 reads "array@float@2", and one without a page
// "array@float@?".
std::string FormatTypeName(const VmFaces& vm, int32_t type, int32_t value) {
  std::string text = BaseTypeName(vm, type, value);
  if (HasDimensionSuffix(type)) text += DimensionSuffix(vm.pages, value);
  return text;
}

std::string DescribePage(const VmFaces& vm, int32_t page) {
  if (vm.pages == nullptr) return "???";
  std::string text;
  switch (vm.pages->GetPageKind(page)) {
    case trov3vm::kGlobalPage:
      return msg::kVarGlobalPage;
    case trov3vm::kLocalPage: {
      // A frame page's layout number is used as the number of its function, whose name gets "()"
      // appended.
      const char* name = FunctionNameOf(vm, vm.pages->GetFrameLayout(page));
      text = name != nullptr ? std::string(name) + "()" : std::string(msg::kVarFramePage);
      break;
    }
    case trov3vm::kStringPage:
      text = QuotedPageText(vm.pages, page);
      break;
    case trov3vm::kArrayPage:
      text = DescribeArrayPage(vm, page);
      break;
    case trov3vm::kStructPage:
      text = StructNameOr(vm, StructIndexOf(vm.pages, page), msg::kVarStructPage);
      break;
    case trov3vm::kDelegatePage:
      return "delegate";
    case -1:
      return "(empty)";
    default:
      return "???";
  }
  // Strings and names can be of any length, so the cut is made after the switch; the cases that
  // return early have short fixed texts. A string that is cut loses its closing quote.
  if (text.size() > kMaxTextBytes) text.resize(CutAtCharacter(text, kMaxTextBytes).size());
  return text;
}

// Counted without formatting: the globals' width reads every global at each paint.
int32_t ValueTextWidth(const VmFaces& vm, int32_t type, int32_t value) {
  switch (type) {
    case trov3vm::VT_INT:
      return std::max(DecimalWidth(value), 9);
    case trov3vm::VT_STRING: {
      std::string_view text;
      PageTextView(vm.pages, value, text);
      // The 2 stands for the quotes that FormatValue adds.
      return TextWidth(text.size()) + 2;
    }
    case trov3vm::VT_FUNCTYPE: {
      if (value <= 0) return 4;
      const char* name = FunctionNameOf(vm, value);
      return name != nullptr ? TextWidth(std::strlen(name)) + 1 : 3;
    }
    case trov3vm::VT_BOOL:
      return value != 0 ? 4 : 5;
    default:
      // Mirrors "<%7d>": at least seven columns for the number and two for the brackets.
      return std::max(DecimalWidth(value), 7) + 2;
  }
}

int32_t DescriptionWidth(const VmFaces& vm, int32_t page) {
  // A string page is measured in place unless it is long enough to be cut.
  std::string_view text;
  // The 2 counts the quotes: 1021 bytes make 1023, the longest description left uncut. A longer
  // string goes through DescribePage, since where the cut falls depends on its characters.
  if (vm.pages != nullptr && vm.pages->GetPageKind(page) == trov3vm::kStringPage &&
      PageTextView(vm.pages, page, text) && text.size() + 2 <= kMaxTextBytes)
    return TextWidth(text.size()) + 2;
  return TextWidth(DescribePage(vm, page).size());
}

std::string FormatDelegateEntry(const VmFaces& vm, int32_t objectPage, int32_t function,
                                int32_t third) {
  const std::string name = OrText(FunctionNameOf(vm, function), "???");
  return common::FormatString("%6d <%s> (%d)", objectPage, name.c_str(), third);
}

int32_t ElementTypeOfArrayPage(IVMDebugPage3* pages, int32_t page) {
  if (pages == nullptr) return -1;
  const int32_t type = pages->GetArrayType(page);
  // At a non-zero depth the elements are themselves arrays of the same type, so that type is
  // returned unchanged: an int array page of depth 1 holds int arrays, and only at depth 0 does it
  // hold ints.
  if (pages->GetArrayDimension(page) != 0) return type;  // sub-array pages
  switch (type) {
    case trov3vm::VT_ARRAY_INT:
    case trov3vm::VT_REF_ARRAY_INT:
      return trov3vm::VT_INT;
    case trov3vm::VT_ARRAY_FLOAT:
    case trov3vm::VT_REF_ARRAY_FLOAT:
      return trov3vm::VT_FLOAT;
    case trov3vm::VT_ARRAY_STRING:
    case trov3vm::VT_REF_ARRAY_STRING:
      return trov3vm::VT_STRING;
    case trov3vm::VT_ARRAY_STRUCT:
    case trov3vm::VT_REF_ARRAY_STRUCT:
      return trov3vm::VT_STRUCT;
    case trov3vm::VT_ARRAY_FUNCTYPE:
    case trov3vm::VT_REF_ARRAY_FUNCTYPE:
      return trov3vm::VT_FUNCTYPE;
    case trov3vm::VT_ARRAY_BOOL:
    case trov3vm::VT_REF_ARRAY_BOOL:
      return trov3vm::VT_BOOL;
    default:
      return -1;
  }
}

std::string ScriptFunctionName(const VmFaces& vm, int32_t function) {
  const char* name = FunctionNameOf(vm, function);
  return name != nullptr ? trov3vm::CTolvaVM::FormatScriptFunctionName(name) : std::string();
}

// ---- VariableSource ----

bool VariableSource::LoadTables(std::string_view debugVPath) {
  // Returning before the file is read keeps the folder flags set through SetFolderFlag when the
  // window is opened again.
  if (loaded_) return true;
  std::vector<DebugVRecord> records;
  if (!LoadDebugVFile(debugVPath, records)) return false;
  return LoadTables(records);
}

bool VariableSource::LoadTables(const std::vector<DebugVRecord>& records) {
  if (loaded_) return true;
  folders_ = FolderTable::Build(records);
  loaded_ = true;
  return true;
}

std::string VariableSource::GlobalName(int32_t global) const {
  return OrText(vm_.symbols != nullptr ? vm_.symbols->GetGlobalName(global) : nullptr, "");
}

// A global's number is also its slot in the global page, so the bounds test in ReadSlot covers
// numbers beyond the page's data.
bool VariableSource::GlobalValue(int32_t global, int32_t& value) const {
  return vm_.pages != nullptr && ReadSlot(vm_.pages, vm_.pages->GetGlobalPage(), global, value);
}

// Both the filtered and the unfiltered lists add their rows here, so a global in a hidden folder
// stays out of either.
void VariableSource::AddGlobalRow(int32_t global) {
  if (folders_.Shows(GlobalName(global))) rows_.push_back(global);
}

// One pass over the globals fills the rows, the index and both widths. Hidden globals count
// towards the widths and the index too, so showing a folder later needs no new pass.
void VariableSource::Reopen() {
  rows_.clear();
  nameIndex_.clear();
  typeNameWidth_ = 0;
  nameWidth_ = 0;
  if (vm_.symbols == nullptr) return;
  const int32_t count = vm_.symbols->GetNumofGlobal();
  for (int32_t g = 0; g < count; ++g) {
    AddGlobalRow(g);
    int32_t value;
    // The type's text needs the live value for struct names and dimensions, so a global without a
    // readable slot adds nothing to this width.
    if (GlobalValue(g, value)) {
      const auto width = FormatTypeName(vm_, vm_.symbols->GetGlobalType(g), value).size();
      typeNameWidth_ = std::max(typeNameWidth_, static_cast<int32_t>(width));
    }
    std::string name = GlobalName(g);
    nameWidth_ = std::max(nameWidth_, static_cast<int32_t>(std::min<size_t>(name.size(), 65536)));
    // Comes last because it moves the name away. When globals 3 and 7 share a name, the index
    // keeps 7, so a filtered list shows that one while the unfiltered list shows both.
    nameIndex_.insert_or_assign(std::move(name), g);
  }
}

void VariableSource::ApplyGlobalFilter(std::optional<std::string_view> text) {
  // No text means the stored filter is used again, while an empty text clears it.
  if (text.has_value()) filter_ = *text;
  rows_.clear();
  if (filter_.empty()) {
    const int32_t count = vm_.symbols != nullptr ? vm_.symbols->GetNumofGlobal() : 0;
    for (int32_t g = 0; g < count; ++g) AddGlobalRow(g);
    return;
  }
  // The map's order gives the rows their name order. The index must have been filled by Reopen, or
  // nothing is found.
  for (const auto& [name, global] : nameIndex_)
    if (NameHolds(name, filter_)) AddGlobalRow(global);
}

bool VariableSource::SetFolderFlag(int32_t folder, int32_t flag) {
  if (folder < 0 || static_cast<size_t>(folder) >= folders_.flags.size()) return false;
  folders_.flags[static_cast<size_t>(folder)] = flag != 0 ? 1 : 0;
  // The rows are rebuilt at once, so row numbers taken before this call may name other globals
  // after it.
  ApplyGlobalFilter();
  return true;
}

// Summed in 64 bits and capped at the largest int, so a huge total cannot wrap to a negative one.
// Pages without memory add nothing.
int32_t VariableSource::MemoryTotal() const {
  if (vm_.pages == nullptr) return 0;
  int64_t total = 0;
  const int32_t count = vm_.pages->GetNumofPage();
  for (int32_t p = 0; p < count; ++p)
    if (IMemory* memory = vm_.pages->GetPageMemory(p)) total += std::max(memory->GetSize(), 0);
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

std::string VariableSource::CurrentFunctionName() const {
  if (vm_.pages == nullptr) return {};
  return OrText(FunctionNameOf(vm_, vm_.pages->GetFrameLayout(vm_.pages->GetLocalPage())), "");
}

std::string VariableSource::StatusText(int32_t memoryTotal, std::string_view function,
                                       std::string_view objectPath) {
  // Whole kilobytes, rounded down: 2047 bytes show as 1.
  std::string text = common::FormatString(msg::kVarStatusMemory, memoryTotal / 1024);
  text += function.empty()
              ? std::string(msg::kVarStatusNoFunction)
              : common::FormatString(msg::kVarStatusFunction, std::string(function).c_str());
  if (!objectPath.empty()) text += std::string(msg::kVarStatusObject) + std::string(objectPath);
  return text;
}

}  // namespace dpvariable
