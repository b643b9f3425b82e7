// The variable viewer's reading of live VM memory: the texts and colours of every
// value, type and page, and the `VariableSource` that holds the ".DebugV" folders,
// the name filter and the globals the "ｸﾞﾛｰﾊﾞﾙ" tab lists. Texts are Shift-JIS, as
// the VM holds them; every read of a page is checked against the page table and
// the page's own size, so a damaged page graph gives "?"-like fallbacks, never a
// crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/debugv_file.h"
#include "debugger/kit_layout.h"
#include "vm/program/debug_info.h"

namespace dpvariable {

using debugger::Rgb;

inline constexpr Rgb kTypeNameColour = 0x0000C0;  // type names, struct pages, index columns
inline constexpr Rgb kPlainColour = 0x000000;
inline constexpr Rgb kOtherPageColour = 0x808080;
inline constexpr Rgb kFunctionColour = 0x8A2E47;  // frame pages, functype values, function names
inline constexpr Rgb kStringColour = 0x006000;
inline constexpr Rgb kArrayPageColour = 0x800080;
inline constexpr Rgb kDelegatePageColour = 0xC00080;
inline constexpr Rgb kOtherValueColour = 0x8040C0;
inline constexpr Rgb kRefCountColour = 0x80C080;
// The line under the selected row, or under the hover row by what its value is.
inline constexpr Rgb kSelectedUnderline = 0xC00000;
inline constexpr Rgb kHoverExpandableUnderline = 0x0000C0;
inline constexpr Rgb kHoverLeafUnderline = 0xC0C0C0;

// Longest page description (and edit text) kept: what a 1024-byte buffer held.
inline constexpr size_t kMaxTextBytes = 1023;
// The longest prefix of at most `limit` bytes that does not split a two-byte
// character.
std::string_view CutAtCharacter(std::string_view sjis, size_t limit);

// Borrowed from the run's VM, and forgotten before it goes (the plug-in's detach);
// either may be null.
struct VmFaces {
  IVMDebugPage3* pages = nullptr;
  IVMDebugTvbFile* symbols = nullptr;
};

// ---- Checked page reads ----

// Data size / 4; 0 for a page without memory or out of the table.
int32_t SlotCount(IVMDebugPage3* pages, int32_t page);
// False when the slot lies past the page's data.
bool ReadSlot(IVMDebugPage3* pages, int32_t page, int32_t slot, int32_t& value);
// The string page's bytes up to its first NUL; false when the page has no memory.
bool PageString(IVMDebugPage3* pages, int32_t page, std::string& text);

// ---- Texts of values, types and pages ----

// False for exactly int, float, string, functype and bool (the leaves).
bool IsExpandableType(int32_t type);
Rgb ValueColour(int32_t type);
Rgb PageKindColour(int32_t kind);
// "%d", "%.5f", quoted string, "NULL"/"&name"/"???", "true"/"false", else "<%7d>".
std::string FormatValue(const VmFaces& vm, int32_t type, int32_t value);
// The declared type's name; arrays get "@n" (n dimensions, above 1) or "@?" (no
// array page). Type 22 keeps its own spelling, "ref arra@int".
std::string FormatTypeName(const VmFaces& vm, int32_t type, int32_t value);
// The page list's text for a page by its kind; "(empty)" for a free entry. Cut to
// kMaxTextBytes.
std::string DescribePage(const VmFaces& vm, int32_t page);
// Columns FormatValue's text is counted as for the widths (an int at least 9).
int32_t ValueTextWidth(const VmFaces& vm, int32_t type, int32_t value);
// DescribePage(vm, page).size(), without building most of them.
int32_t DescriptionWidth(const VmFaces& vm, int32_t page);
// "%6d <%s> (%d)": the object page, the function's name ("???" without one), the
// third word.
std::string FormatDelegateEntry(const VmFaces& vm, int32_t objectPage, int32_t function,
                                int32_t third);
// The type of an array page's elements; -1 when they are not shown.
int32_t ElementTypeOfArrayPage(IVMDebugPage3* pages, int32_t page);
// The function's name as scripts read it ("A::B" for "A@B"); empty without one.
std::string ScriptFunctionName(const VmFaces& vm, int32_t function);

// ---- The source of the globals view ----

class VariableSource {
 public:
  void Bind(const VmFaces& vm) { vm_ = vm; }
  const VmFaces& Vm() const { return vm_; }

  // The first successful call reads the file and builds the folders (every flag 1);
  // later calls keep them. False when the file is missing or refused: the source
  // stays unloaded and the next opening tries again.
  bool LoadTables(std::string_view debugVPath);
  bool LoadTables(const std::vector<DebugVRecord>& records);
  bool Loaded() const { return loaded_; }
  // At every opening: every shown global in declaration order (the stored filter
  // is not applied), the type-name width, the name index and the name width.
  void Reopen();

  // With a text, it becomes the filter; then the displayed globals are rebuilt:
  // without a filter in declaration order, with one in name order, each global
  // whose name holds the filter (bytes, at character starts).
  void ApplyGlobalFilter(std::optional<std::string_view> text = std::nullopt);
  const std::string& Filter() const { return filter_; }
  // Row r of the globals view shows global DisplayedGlobals()[r].
  const std::vector<int32_t>& DisplayedGlobals() const { return rows_; }

  const FolderTable& Folders() const { return folders_; }
  // Stores the flag (any non-zero is 1) and re-applies the filter; false for a
  // folder that does not exist.
  bool SetFolderFlag(int32_t folder, int32_t flag);

  int32_t TypeNameWidth() const { return typeNameWidth_; }
  int32_t NameWidth() const { return nameWidth_; }
  // The global's value (slot g of the global page); false without one.
  bool GlobalValue(int32_t global, int32_t& value) const;
  // Empty for a missing name.
  std::string GlobalName(int32_t global) const;

  // The status bar: the data sizes of every page, the current function's name
  // (empty without one), and the line built from them.
  int32_t MemoryTotal() const;
  std::string CurrentFunctionName() const;
  static std::string StatusText(int32_t memoryTotal, std::string_view function,
                                std::string_view objectPath);

 private:
  void AddGlobalRow(int32_t global);

  VmFaces vm_;
  FolderTable folders_;
  bool loaded_ = false;
  std::string filter_;
  std::vector<int32_t> rows_;
  std::map<std::string, int32_t> nameIndex_;  // by byte order; a later global wins
  int32_t typeNameWidth_ = 0;
  int32_t nameWidth_ = 0;
};

}  // namespace dpvariable
