// The five views of the variable viewer as plain rows: the page list, the globals,
// the current function's locals, the function stack and the detail view that walks
// into frames, arrays, structs and delegates. A page serves each row's coloured
// runs and underline and hands clicks back here; nothing here draws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debugger/variable_source.h"

namespace dpvariable {

enum class ViewKind : int32_t { kPages = 0, kGlobals = 1, kCurrent = 2, kStack = 3, kDetail = 4 };

struct TextRun {
  std::string text;  // Shift-JIS
  Rgb colour = kPlainColour;
};

struct VarRow {
  std::vector<TextRun> runs;
  int32_t columns = 0;  // one per byte, the width its underline spans
  bool expandable = false;
};

// One opened page of the detail view.
struct DetailPathEntry {
  int32_t page = -1;
  int32_t selected = -1;  // the row chosen in it before going deeper
  int32_t top = 0;        // the first shown row then
  std::string name;       // ".member", "[3]", or the root's name
};

// What a double click edits: `slot` of `page`, or for a page-list row (page -1) the
// string page `value` itself.
struct EditTarget {
  bool valid = false;
  int32_t type = 0;
  int32_t value = 0;
  int32_t page = -1;
  int32_t slot = -1;
};

struct ClickOutcome {
  bool hit = false;  // the row was one of the view's
  // The status bar's object text, when the click sets it (else the status timer does).
  std::optional<std::string> objectText;
  // After going back: the row to bring to the top.
  std::optional<int32_t> scrollTop;
};

class CVarView {
 public:
  // `detail` is the detail view the clicks open pages in; null for the detail view
  // itself.
  CVarView(ViewKind kind, VariableSource& source, CVarView* detail = nullptr);

  ViewKind Kind() const { return kind_; }
  // Recomputes this view's column widths from every row (each paint; the globals'
  // type-name and name widths come from the source's opening).
  void Refresh();
  int32_t RowCount() const;
  // The horizontal extent in half-width columns.
  int32_t ColumnCount() const;
  // Out-of-range rows are empty.
  VarRow Row(int32_t row) const;
  // The selected row's line, else the hover row's; none for other rows.
  std::optional<Rgb> Underline(int32_t row) const;

  // `top` is the first row shown (kept when the detail view goes deeper).
  ClickOutcome LeftClick(int32_t row, int32_t top);
  // The stack opens the frame's "this"; the detail view goes back one page.
  ClickOutcome RightClick(int32_t row);
  // True when the hover row changed (-1: none).
  bool SetHover(int32_t row);
  int32_t Hover() const { return hover_; }
  int32_t Selected() const { return selected_; }
  void SetSelected(int32_t row) { selected_ = row; }
  // Only the globals view shows them; on at the start.
  bool TypeNames() const { return typeNames_; }
  void SetTypeNames(bool on) { typeNames_ = on; }

  // Detail view: only a frame, array, struct or delegate page opens, and not the
  // page already open. False when nothing changed.
  bool OpenInDetail(int32_t page, const std::string& name, bool newRoot);
  const std::vector<DetailPathEntry>& Path() const { return path_; }
  // The path's names joined: "g.member[3]".
  std::string ObjectPath() const;

  EditTarget EditTargetOf(int32_t row) const;
  // What the row's value is, Shift-JIS: the variable's or member's name, "[3]" for an
  // array's element, "[12]" for a page of the page list.
  std::string EditNameOf(int32_t row) const;

 private:
  struct Widths {
    int32_t description = 0;
    int32_t globalValue = 0;
    int32_t typeName = 0, name = 0, value = 0;  // locals, frame or struct members
    int32_t function = 0;
    int32_t arrayValue = 0;
  };
  enum class PageShape { kNone, kFrame, kArray, kStruct, kDelegate };
  // A row that shows one slot: a local, a member or an element.
  struct SlotItem {
    int32_t page = -1, slot = -1, type = 0;
    std::string name;  // empty for an element
  };

  PageShape DetailShape() const;
  int32_t DetailPage() const;
  // False for a row that shows no slot (page list, stack, delegate, out of range).
  bool ItemOf(int32_t row, SlotItem& item) const;
  bool RowExpandable(int32_t row) const;
  int32_t StackPage(int32_t row) const;
  VarRow TypedRow(const SlotItem& item) const;
  CVarView& Detail() { return detail_ != nullptr ? *detail_ : *this; }
  ClickOutcome OpenFrom(int32_t page, const std::string& name, bool newRoot);

  ViewKind kind_;
  VariableSource& source_;
  CVarView* detail_;
  std::vector<DetailPathEntry> path_;
  int32_t hover_ = -1;
  int32_t selected_ = -1;
  bool typeNames_ = true;
  Widths widths_;
};

}  // namespace dpvariable
