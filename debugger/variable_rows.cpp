/*
 * Turns VM pages and symbols into text rows for each kind of view and follows clicks from one page
 * into the next. For a row that shows one slot, ItemOf finds its page, slot, type and name, and
 * drawing, clicking and editing all start from that. Clicks in the other views open pages in the
 * detail view, whose path_ is a stack: opening pushes an entry, going back pops one. Page contents
 * are read anew on each call, but column widths are kept in widths_, so Refresh has to run before
 * Row and ColumnCount for the columns to line up. RowCount sets the range of rows that Row, ItemOf
 * and the clicks accept.
 */
#include "debugger/variable_rows.h"

#include <algorithm>
#include <climits>

#include "common/messages.h"
#include "vm/memory/page.h"

namespace dpvariable {

namespace {

// The cap leaves room to add several widths in 32 bits: three capped widths plus a small constant
// still stay below INT32_MAX.
int32_t Columns(size_t bytes) {
  return static_cast<int32_t>(std::min<size_t>(bytes, INT32_MAX / 4));
}

// Appends runs and counts their columns, one per byte.
class CRowBuilder {
 public:
  void Add(std::string text, Rgb colour) {
    row_.columns += Columns(text.size());
    row_.runs.push_back({std::move(text), colour});
  }
  // The text with spaces after it up to `width` columns.
  void AddFilled(std::string text, int32_t width, Rgb colour) {
    // Text already as wide as the column is left whole rather than cut, so the runs after it move
    // right.
    if (Columns(text.size()) < width) text.append(static_cast<size_t>(width) - text.size(), ' ');
    Add(std::move(text), colour);
  }
  // Moves the row out, so the builder is spent after this call.
  VarRow Take(bool expandable) {
    row_.expandable = expandable;
    return std::move(row_);
  }

 private:
  VarRow row_;
};

std::string IndexText(int32_t index) {
  return common::FormatString("[%6d]", index);
}

}  // namespace

CVarView::CVarView(ViewKind kind, VariableSource& source, CVarView* detail)
    : kind_(kind), source_(source), detail_(detail) {}

// ---- Shape of the detail view ----

int32_t CVarView::DetailPage() const {
  return path_.empty() ? -1 : path_.back().page;
}

// The shape follows the page's kind at this moment, not its kind when it was opened. If the page
// has since become one that cannot be shown, the shape is kNone and the view has no rows. Other
// kinds of view also get kNone, so callers may ask without checking kind_ first.
CVarView::PageShape CVarView::DetailShape() const {
  IVMDebugPage3* pages = source_.Vm().pages;
  if (kind_ != ViewKind::kDetail || path_.empty() || pages == nullptr) return PageShape::kNone;
  switch (pages->GetPageKind(DetailPage())) {
    case trov3vm::kLocalPage:
      return PageShape::kFrame;
    case trov3vm::kArrayPage:
      return PageShape::kArray;
    case trov3vm::kStructPage:
      return PageShape::kStruct;
    case trov3vm::kDelegatePage:
      return PageShape::kDelegate;
    default:
      return PageShape::kNone;
  }
}

// Rows run backwards through the local pages and leave out the last one. With 4 local pages, row 0
// is index 2 and row 2 is index 0. It tests neither `pages` nor `row`, so callers must have
// checked both.
int32_t CVarView::StackPage(int32_t row) const {
  IVMDebugPage3* pages = source_.Vm().pages;
  return pages->GetLocalPageAt(pages->GetNumofLocalPage() - row - 2);
}

// Finds which slot a row shows, without reading its value. The RowCount test also bounds the index
// into the displayed globals below.
bool CVarView::ItemOf(int32_t row, SlotItem& item) const {
  const VmFaces& vm = source_.Vm();
  if (vm.pages == nullptr || vm.symbols == nullptr || row < 0 || row >= RowCount()) return false;
  item.slot = row;
  // Shared by the current function and an opened frame: the frame's layout number selects the
  // function whose variable types and names apply, and the row is both variable number and slot.
  auto local = [&](int32_t page) {
    const int32_t function = vm.pages->GetFrameLayout(page);
    item.page = page;
    item.type = vm.symbols->GetFuncVarType(function, row);
    const char* name = vm.symbols->GetFuncVarName(function, row);
    item.name = name != nullptr ? name : "";
    return true;
  };
  switch (kind_) {
    case ViewKind::kGlobals: {
      // A globals row is a position in the displayed list, not a global's number. If the list is
      // {4, 9}, row 1 stands for global 9, and 9 becomes the slot.
      const int32_t global = source_.DisplayedGlobals()[static_cast<size_t>(row)];
      item.page = vm.pages->GetGlobalPage();
      item.slot = global;
      item.type = vm.symbols->GetGlobalType(global);
      item.name = source_.GlobalName(global);
      return true;
    }
    case ViewKind::kCurrent:
      return local(vm.pages->GetLocalPage());
    case ViewKind::kDetail:
      break;
    default:
      return false;
  }
  const int32_t page = DetailPage();
  switch (DetailShape()) {
    case PageShape::kFrame:
      return local(page);
    case PageShape::kStruct: {
      const int32_t structNumber = vm.pages->GetStructType(page);
      item.page = page;
      item.type = vm.symbols->GetStructMemberType(structNumber, row);
      const char* name = vm.symbols->GetStructMemberName(structNumber, row);
      item.name = name != nullptr ? name : "";
      return true;
    }
    case PageShape::kArray:
      item.page = page;
      item.type = ElementTypeOfArrayPage(vm.pages, page);
      // The empty name tells callers to label the element by its index.
      item.name.clear();
      return true;
    default:
      return false;
  }
}

bool CVarView::RowExpandable(int32_t row) const {
  SlotItem item;
  // Rows that show no slot, such as pages, stack frames and delegate entries, count as expandable.
  return !ItemOf(row, item) || IsExpandableType(item.type);
}

// ---- Counts and widths ----

int32_t CVarView::RowCount() const {
  const VmFaces& vm = source_.Vm();
  // This count comes from the source's list alone, so it is answered before the test for missing
  // pages.
  if (kind_ == ViewKind::kGlobals) return static_cast<int32_t>(source_.DisplayedGlobals().size());
  if (vm.pages == nullptr) return 0;
  int32_t count = 0;
  switch (kind_) {
    case ViewKind::kPages:
      count = vm.pages->GetNumofPage();
      break;
    case ViewKind::kCurrent:
      if (vm.symbols != nullptr)
        count = vm.symbols->GetFuncNumofVar(vm.pages->GetFrameLayout(vm.pages->GetLocalPage()));
      break;
    case ViewKind::kStack:
      // One less than the number of local pages, matching StackPage, which skips the last. With no
      // local pages this is -1, which the final max turns into 0.
      count = vm.pages->GetNumofLocalPage() - 1;
      break;
    default: {
      const int32_t page = DetailPage();
      switch (DetailShape()) {
        case PageShape::kFrame:
          if (vm.symbols != nullptr)
            count = vm.symbols->GetFuncNumofVar(vm.pages->GetFrameLayout(page));
          break;
        case PageShape::kArray:
          count = SlotCount(vm.pages, page);
          break;
        case PageShape::kStruct:
          if (vm.symbols != nullptr)
            count = vm.symbols->GetStructNumofMember(vm.pages->GetStructType(page));
          break;
        case PageShape::kDelegate:
          // A delegate entry takes three slots, so 7 slots make 2 entries and the odd slot is not
          // shown.
          count = SlotCount(vm.pages, page) / 3;
          break;
        case PageShape::kNone:
          break;
      }
    }
  }
  return std::max(count, 0);
}

void CVarView::Refresh() {
  const VmFaces& vm = source_.Vm();
  // Starting from zero lets columns shrink again when longer values go away.
  widths_ = Widths{};
  if (vm.pages == nullptr) return;
  const int32_t rows = RowCount();
  switch (kind_) {
    case ViewKind::kPages:
      for (int32_t p = 0; p < rows; ++p)
        widths_.description = std::max(widths_.description, DescriptionWidth(vm, p));
      return;
    case ViewKind::kGlobals: {
      // Over every global, shown or not, so the width holds while the filter changes.
      const int32_t count = vm.symbols != nullptr ? vm.symbols->GetNumofGlobal() : 0;
      for (int32_t g = 0; g < count; ++g) {
        int32_t value;
        if (source_.GlobalValue(g, value))
          widths_.globalValue = std::max(widths_.globalValue,
                                         ValueTextWidth(vm, vm.symbols->GetGlobalType(g), value));
      }
      return;
    }
    case ViewKind::kStack:
      for (int32_t r = 0; r < rows; ++r)
        widths_.function = std::max(
            widths_.function,
            Columns(ScriptFunctionName(vm, vm.pages->GetFrameLayout(StackPage(r))).size()));
      return;
    default:
      break;
  }
  // Reached by the current function's view and the detail view. Stack, page and globals rows have
  // returned above with widths of their own.
  for (int32_t r = 0; r < rows; ++r) {
    SlotItem item;
    int32_t value;
    // A slot that cannot be read adds no width; TypedRow leaves such a row empty.
    if (!ItemOf(r, item) || !ReadSlot(vm.pages, item.page, item.slot, value)) continue;
    // Array elements have a single value column. An element type of -1 adds nothing, as Row prints
    // no value for it either.
    if (DetailShape() == PageShape::kArray) {
      if (item.type != -1)
        widths_.arrayValue = std::max(widths_.arrayValue, ValueTextWidth(vm, item.type, value));
      continue;
    }
    widths_.typeName =
        std::max(widths_.typeName, Columns(FormatTypeName(vm, item.type, value).size()));
    widths_.name = std::max(widths_.name, Columns(item.name.size()));
    widths_.value = std::max(widths_.value, ValueTextWidth(vm, item.type, value));
  }
}

int32_t CVarView::ColumnCount() const {
  switch (kind_) {
    case ViewKind::kPages:
      // The 21 are the parts Row puts around the description: 9 for the page number and " : ", 1
      // filling space and 11 for the bracketed reference count.
      return widths_.description + 21;
    case ViewKind::kGlobals:
      return widths_.globalValue + source_.NameWidth() +
             (typeNames_ ? source_.TypeNameWidth() : 0) + 4;
    case ViewKind::kCurrent:
      return widths_.typeName + widths_.name + widths_.value + 4;
    case ViewKind::kStack:
      return widths_.function;
    case ViewKind::kDetail:
      switch (DetailShape()) {
        case PageShape::kFrame:
        case PageShape::kStruct:
          return widths_.typeName + widths_.name + widths_.value + 4;
        case PageShape::kArray:
          // The 11 are "[%6d]" with 8 columns and " : " with 3.
          return widths_.arrayValue + 11;
        case PageShape::kDelegate:
          return 20;
        case PageShape::kNone:
          return 0;
      }
  }
  return 0;
}

// ---- Rows ----

VarRow CVarView::TypedRow(const SlotItem& item) const {
  const VmFaces& vm = source_.Vm();
  int32_t value;
  // An unreadable slot gives an empty row that is not expandable, without failing the whole view.
  if (!ReadSlot(vm.pages, item.page, item.slot, value)) return {};
  CRowBuilder row;
  const bool globals = kind_ == ViewKind::kGlobals;
  if (!globals || typeNames_)
    row.AddFilled(FormatTypeName(vm, item.type, value),
                  globals ? source_.TypeNameWidth() : widths_.typeName, kTypeNameColour);
  // The 2 extra columns are the space before the name and at least one after it, so even the
  // longest name stays clear of the colon.
  row.AddFilled(" " + item.name, (globals ? source_.NameWidth() : widths_.name) + 2, kPlainColour);
  row.Add(" : ", kPlainColour);
  row.Add(FormatValue(vm, item.type, value), ValueColour(item.type));
  return row.Take(IsExpandableType(item.type));
}

VarRow CVarView::Row(int32_t row) const {
  const VmFaces& vm = source_.Vm();
  if (vm.pages == nullptr || row < 0 || row >= RowCount()) return {};
  CRowBuilder out;
  switch (kind_) {
    case ViewKind::kPages:
      out.Add(common::FormatString("%6d : ", row), kPlainColour);
      out.AddFilled(DescribePage(vm, row), widths_.description + 1,
                    PageKindColour(vm.pages->GetPageKind(row)));
      out.Add(common::FormatString("(%9d)", vm.pages->GetRefCount(row)), kRefCountColour);
      return out.Take(true);
    case ViewKind::kStack:
      out.Add(ScriptFunctionName(vm, vm.pages->GetFrameLayout(StackPage(row))), kFunctionColour);
      return out.Take(true);
    default:
      break;
  }
  // Delegate entries are handled before ItemOf, which refuses them because an entry spans three
  // slots.
  if (DetailShape() == PageShape::kDelegate) {
    const int32_t page = DetailPage();
    int32_t words[3];
    // Row 2 reads slots 6, 7 and 8. If one of them cannot be read, the whole row is left empty.
    for (int32_t k = 0; k < 3; ++k)
      if (!ReadSlot(vm.pages, page, row * 3 + k, words[k])) return {};
    out.Add(IndexText(row), kTypeNameColour);
    out.Add(" : ", kPlainColour);
    out.Add(FormatDelegateEntry(vm, words[0], words[1], words[2]), kPlainColour);
    return out.Take(true);
  }
  SlotItem item;
  if (!ItemOf(row, item)) return {};
  if (DetailShape() != PageShape::kArray) return TypedRow(item);
  out.Add(IndexText(row), kTypeNameColour);
  out.Add(" : ", kPlainColour);
  int32_t value;
  // With an unknown element type (-1) or an unreadable slot, the row still shows its index but no
  // value.
  if (item.type != -1 && ReadSlot(vm.pages, item.page, item.slot, value))
    out.Add(FormatValue(vm, item.type, value), ValueColour(item.type));
  return out.Take(IsExpandableType(item.type));
}

std::optional<Rgb> CVarView::Underline(int32_t row) const {
  if (row < 0 || row >= RowCount()) return std::nullopt;
  // Selection is tested before hover, so a row that is both keeps the selected colour.
  if (row == selected_) return kSelectedUnderline;
  if (row != hover_) return std::nullopt;
  return RowExpandable(row) ? kHoverExpandableUnderline : kHoverLeafUnderline;
}

// ---- Clicks ----

bool CVarView::OpenInDetail(int32_t page, const std::string& name, bool newRoot) {
  // Clicking through to the page already open must not push it twice. This leaves before the
  // selection is cleared, so nothing changes.
  if (!path_.empty() && path_.back().page == page) return false;
  // The selection goes even if the page then turns out not to be one that opens; path_ stays as it
  // was in that case.
  selected_ = -1;
  IVMDebugPage3* pages = source_.Vm().pages;
  if (pages == nullptr) return false;
  switch (pages->GetPageKind(page)) {
    case trov3vm::kLocalPage:
    case trov3vm::kArrayPage:
    case trov3vm::kStructPage:
    case trov3vm::kDelegatePage:
      break;
    default:
      return false;  // globals and strings never open
  }
  if (newRoot) path_.clear();
  // The new entry starts with no chosen row and top 0. LeftClick fills both in when the user goes
  // deeper from this page.
  path_.push_back({page, -1, 0, name});
  Refresh();
  return true;
}

// The click counts as a hit even if no page opens. objectText is set only on success, so a refused
// page leaves the status text alone.
ClickOutcome CVarView::OpenFrom(int32_t page, const std::string& name, bool newRoot) {
  ClickOutcome outcome;
  outcome.hit = true;
  CVarView& detail = Detail();
  if (detail.OpenInDetail(page, name, newRoot)) outcome.objectText = detail.ObjectPath();
  return outcome;
}

ClickOutcome CVarView::LeftClick(int32_t row, int32_t top) {
  const VmFaces& vm = source_.Vm();
  if (vm.pages == nullptr || row < 0 || row >= RowCount()) return {};
  if (kind_ == ViewKind::kPages) {
    selected_ = row;
    return OpenFrom(row, DescribePage(vm, row), true);
  }
  if (kind_ == ViewKind::kStack) {
    selected_ = row;
    const int32_t page = StackPage(row);
    return OpenFrom(page, ScriptFunctionName(vm, vm.pages->GetFrameLayout(page)) + "()", true);
  }
  if (kind_ == ViewKind::kDetail) {
    // The scroll position and row must be stored before OpenFrom pushes the next entry, as back()
    // would then be the new page. RightClick restores them. path_ cannot be empty here: without an
    // entry RowCount is 0 and the row test has already returned.
    path_.back().top = top;
    path_.back().selected = row;
  } else {
    selected_ = row;
  }
  SlotItem item;
  int32_t value = -1;
  if (DetailShape() == PageShape::kDelegate) {
    // The entry's first word is the page to open, so the click ends here if it cannot be read. The
    // other two words only go into the name.
    if (!ReadSlot(vm.pages, DetailPage(), row * 3, value)) return {true, {}, {}};
    int32_t function = 0, third = 0;
    ReadSlot(vm.pages, DetailPage(), row * 3 + 1, function);
    ReadSlot(vm.pages, DetailPage(), row * 3 + 2, third);
    std::string name = ".";
    name += FormatDelegateEntry(vm, value, function, third);
    return OpenFrom(value, name, false);
  }
  if (!ItemOf(row, item)) return {true, {}, {}};
  // The result is kept for later instead of tested here, because clicking a leaf needs no value.
  const bool known = ReadSlot(vm.pages, item.page, item.slot, value);
  if (!IsExpandableType(item.type)) {
    // Only leaves are marked selected in the detail view. For an expandable row the choice is kept
    // in path_, since the view is about to show another page.
    if (kind_ == ViewKind::kDetail) selected_ = row;
    if (kind_ != ViewKind::kGlobals) return {true, {}, {}};
    // A leaf global closes what the detail view shows last; the status line shows
    // this view's own path (none) until the status timer runs.
    CVarView& detail = Detail();
    if (!detail.path_.empty()) detail.path_.pop_back();
    detail.Refresh();
    return {true, std::string(), {}};
  }
  if (!known) return {true, {}, {}};
  // Chooses the name that ObjectPath will join. A global starts a new path with its own name, a
  // local with its formatted value, and rows inside the detail view append to the path. Clicking
  // global g, then member m, then element 3 gives "g.m[3]".
  switch (kind_) {
    case ViewKind::kGlobals:
      return OpenFrom(value, item.name, true);
    case ViewKind::kCurrent:
      return OpenFrom(value, FormatValue(vm, item.type, value), true);
    default:
      return OpenFrom(value,
                      item.name.empty() && DetailShape() == PageShape::kArray
                          ? common::FormatString("[%d]", row)
                          : "." + item.name,
                      false);
  }
}

ClickOutcome CVarView::RightClick(int32_t row) {
  const VmFaces& vm = source_.Vm();
  if (vm.pages == nullptr) return {};
  if (kind_ == ViewKind::kStack) {
    if (row < 0 || row >= RowCount()) return {};
    const int32_t page = StackPage(row);
    const int32_t self = vm.pages->GetThisPage(page);
    // A frame without a "this" page reports -1: the click is a hit, but nothing opens.
    if (self == -1) return {true, {}, {}};
    ClickOutcome outcome =
        OpenFrom(self, ScriptFunctionName(vm, vm.pages->GetFrameLayout(page)), true);
    selected_ = row;
    return outcome;
  }
  // The root entry is never popped by a right click, so going back stops at the page the path
  // began with.
  if (kind_ != ViewKind::kDetail || path_.size() <= 1) return {};
  path_.pop_back();
  // Brings back the row LeftClick stored in the parent's entry, as opening the deeper page had
  // reset selected_ to -1.
  selected_ = path_.back().selected;
  Refresh();
  ClickOutcome outcome;
  outcome.hit = true;
  outcome.objectText = ObjectPath();
  if (path_.back().top >= 0) outcome.scrollTop = path_.back().top;
  return outcome;
}

bool CVarView::SetHover(int32_t row) {
  // Rows out of range all become -1, so moving the pointer about in the empty area reports a
  // change once at most.
  if (row < 0 || row >= RowCount()) row = -1;
  if (row == hover_) return false;
  hover_ = row;
  return true;
}

std::string CVarView::ObjectPath() const {
  std::string path;
  for (const auto& entry : path_) path += entry.name;
  return path;
}

EditTarget CVarView::EditTargetOf(int32_t row) const {
  const VmFaces& vm = source_.Vm();
  EditTarget target;
  if (vm.pages == nullptr || row < 0 || row >= RowCount()) return target;
  if (kind_ == ViewKind::kPages) {
    // Only string pages can be edited from the page list. `page` and `slot` keep their -1, by
    // which StringMemory knows that `value` itself is the page.
    target.valid = vm.pages->GetPageKind(row) == trov3vm::kStringPage;
    target.type = trov3vm::VT_STRING;
    target.value = row;
    return target;
  }
  SlotItem item;
  int32_t value;
  // An expandable or unreadable row returns the target with `valid` still false, which the editing
  // functions refuse.
  if (!ItemOf(row, item) || IsExpandableType(item.type) ||
      !ReadSlot(vm.pages, item.page, item.slot, value))
    return target;
  target = {true, item.type, value, item.page, item.slot};
  return target;
}

std::string CVarView::EditNameOf(int32_t row) const {
  if (kind_ == ViewKind::kPages) return common::FormatString("[%d]", row);
  SlotItem item;
  if (!ItemOf(row, item)) return {};
  // Nameless items fall back to the slot, which for an array element is the row, so element 3
  // gives "[3]".
  return item.name.empty() ? common::FormatString("[%d]", item.slot) : item.name;
}

}  // namespace dpvariable
