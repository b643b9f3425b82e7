/*
 * Builds stores of nodes by hand, without a parser, and checks what the store and its dump answer.
 * The helpers create nodes through the store, which hands out handles counting up from 1, so the
 * order of the calls fixes the numbers the tests compare. TableStore is shared by the cell queries
 * and the dump; the other tests fill a store of their own. Case tables pair an input with its
 * expected answer, misses as well as hits. Two large cases, a million named nodes and a tree
 * 100000 levels deep, check the same operations at scale.
 */
#include "formats/definition/ex_store.h"

#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "formats/definition/ex_dump.h"

namespace ex_store_test {
namespace {

using exfile::CEXCellAddress;
using exfile::CEXColumn;
using exfile::CEXNode;
using exfile::CEXStore;
using exfile::CEXTreeNode;

// The store keeps the node and the pointer is only borrowed. An empty name marks a cell or an
// element, which look-up by name does not find.
CEXNode* AddInt(CEXStore& store, std::string_view name, int32_t value) {
  CEXNode* node = store.CreateNode();
  node->kind = exfile::EX_INT;
  node->name = std::string(name);
  node->intValue = value;
  return node;
}

// Leaves the name empty, so the node takes up a handle but no name look-up answers with it.
CEXNode* AddFloat(CEXStore& store, float value) {
  CEXNode* node = store.CreateNode();
  node->kind = exfile::EX_FLOAT;
  node->floatValue = value;
  return node;
}

// Both views are copied into the node, so the caller's text need not outlive the call.
CEXNode* AddString(CEXStore& store, std::string_view name, std::string_view value) {
  CEXNode* node = store.CreateNode();
  node->kind = exfile::EX_STRING;
  node->name = std::string(name);
  node->stringValue = std::string(value);
  return node;
}

// A tree definition and its root, both named `name`.
CEXTreeNode* AddTree(CEXStore& store, std::string_view name) {
  // The dump prints the node's name and the root's name side by side, so both are set. The
  // returned root belongs to the node and goes when the node does.
  CEXNode* node = store.CreateNode();
  node->kind = exfile::EX_TREE;
  node->name = std::string(name);
  node->tree = std::make_unique<CEXTreeNode>();
  node->tree->name = std::string(name);
  return node->tree.get();
}

// Sets no default and no nested format; callers add those to the returned column.
CEXColumn Column(int32_t type, std::string_view name, bool isKey = false) {
  CEXColumn column;
  column.type = type;
  column.name = std::string(name);
  column.isKey = isKey;
  return column;
}

// T (key int id, string name, float w, sub(int x)) with ids 10, 20, 10; the last row
// lacks its "sub" cell, as a binary file may give.
struct TableStore {
  // Handles follow creation order: T is 1, the nested cell 2, its values 3 and 4, row 0 has 5 to
  // 7, row 1 has 8 to 11, row 2 has 12 to 14, P is 15 and its value 16. The dump test spells these
  // numbers out, so a node added in between shifts its expected text.
  CEXStore store;
  int32_t table = 0;
  int32_t nested = 0;
  int32_t plain = 0;  // P (int a): no key column

  // The pointer t is used again after many later CreateNode calls, so the fixture relies on nodes
  // keeping their address while the store grows.
  TableStore() {
    CEXNode* t = store.CreateNode();
    t->kind = exfile::EX_TABLE;
    t->name = "T";
    table = t->handle;
    CEXColumn sub = Column(exfile::EX_TABLE, "sub");
    sub.nestedFormat = {Column(exfile::EX_INT, "x")};
    t->format = {Column(exfile::EX_INT, "id", true), Column(exfile::EX_STRING, "name"),
                 Column(exfile::EX_FLOAT, "w"), sub};
    // Row 0: 10, "ten", 0.5, {7; 8;}
    CEXNode* cell = store.CreateNode();
    // The cell carries its own copy of the column's format, since a query given only the cell's
    // handle must find column "x" there.
    cell->kind = exfile::EX_TABLE;
    cell->format = sub.nestedFormat;
    nested = cell->handle;
    // A braced list is evaluated from left to right, so 7 gets handle nested + 1 and 8 gets nested
    // + 2. The nested cases count on this.
    cell->rows = {{AddInt(store, "", 7)}, {AddInt(store, "", 8)}};
    t->rows.push_back(
        {AddInt(store, "", 10), AddString(store, "", "ten"), AddFloat(store, 0.5f), cell});
    // The last cell is an integer under a table column. Queries report the cell's own type, so
    // "sub" answers 4 in row 0 but 1 in this row.
    t->rows.push_back({AddInt(store, "", 20), AddString(store, "", "twenty"), AddFloat(store, 1.5f),
                       AddInt(store, "", 99)});
    t->rows.push_back(
        {AddInt(store, "", 10), AddString(store, "", "again"), AddFloat(store, 2.5f)});
    CEXNode* p = store.CreateNode();
    p->kind = exfile::EX_TABLE;
    p->name = "P";
    p->format = {Column(exfile::EX_INT, "a")};
    // The row does hold a 1, so a key search for 1 that finds nothing is due to the missing key
    // column.
    p->rows = {{AddInt(store, "", 1)}};
    plain = p->handle;
  }
};

TEST(EXStoreTest, NamesAndHandles) {
  // Handles run from 1 to 5 here: the cell, "Speed", the escaped name, "Gone" and the repeated
  // "Speed".
  CEXStore store;
  AddInt(store, "", 5);  // a cell: empty name
  CEXNode* speed = AddInt(store, "Speed", 3);
  AddInt(store, "Sp\\\"eed", 4);  // written with an escaped quote
  const int32_t gone = AddInt(store, "Gone", 1)->handle;
  AddInt(store, "Speed", 9);  // a later node of the same name never answers
  // Emptying keeps the slot: the size stays 5 and the other handles do not move.
  store.EmptySlot(gone);
  EXPECT_EQ(store.Size(), 5);

  // Quotes are removed before the comparison, which respects case and trailing spaces. Quotes
  // around nothing leave an empty name, and that is not found although an unnamed node exists.
  struct Case {
    std::string_view name;
    int32_t handle;  // 0: not found
  } cases[] = {
      {"", 0},      {"Speed", 2},  {"\"Speed\"", 2}, {"Sp\\\"eed", 3},
      {"speed", 0}, {"Speed ", 0}, {"Gone", 0},      {"\"\"", 0},
  };
  for (const Case& c : cases) {
    // No look-up gives -7, so the second check shows that a failed GetHandle leaves its target as
    // it was.
    int32_t handle = -7;
    EXPECT_EQ(store.GetHandle(c.name, &handle), c.handle != 0) << c.name;
    EXPECT_EQ(handle, c.handle != 0 ? c.handle : -7) << c.name;
  }
  EXPECT_EQ(store.FindNode(""), 0);
  EXPECT_EQ(store.FindNode("Speed"), speed->handle);
  EXPECT_EQ(store.FindNode("\"Speed\""), 0);  // only GetHandle unquotes

  // Handle 0, a negative one, the one past the last (6) and an emptied slot (4) each give null.
  for (int32_t bad : {0, -1, store.Size() + 1, gone}) {
    EXPECT_EQ(store.Node(bad), nullptr) << bad;
  }
  EXPECT_EQ(store.Node(speed->handle), speed);
  store.Clear();
  EXPECT_EQ(store.Size(), 0);
  // Clear restarts the numbering, so a handle kept from before may name a different node
  // afterwards.
  EXPECT_EQ(store.CreateNode()->handle, 1);
}

// The first handle of every name, from one walk in handle order: what every
// look-up by name answers (0 for a name no node has).
struct FirstHandles {
  // A snapshot taken at construction. Later changes to the store are not seen, so the test uses it
  // only until it empties a slot.
  explicit FirstHandles(const CEXStore& store) {
    first.reserve(static_cast<size_t>(store.Size()));
    for (int32_t h = 1; h <= store.Size(); ++h) {
      const CEXNode* node = store.Node(h);
      // emplace leaves an existing entry alone, and as handles are walked upwards the lowest one
      // stays. Unnamed nodes are skipped so that "" answers 0, as FindNode does.
      if (node != nullptr && !node->name.empty()) first.emplace(node->name, h);
    }
  }
  int32_t operator()(const std::string& name) const {
    const auto it = first.find(name);
    return it != first.end() ? it->second : 0;
  }
  std::unordered_map<std::string, int32_t> first;
};

// The first handle of `name` by the plain walk, for a single name.
int32_t FirstHandle(const CEXStore& store, const std::string& name) {
  // Reads the store as it is now, at the cost of a walk for each call. An empty name would match
  // the first unnamed node, unlike FindNode, so pass a real name.
  for (int32_t h = 1; h <= store.Size(); ++h) {
    const CEXNode* node = store.Node(h);
    if (node != nullptr && node->name == name) return h;
  }
  return 0;
}

// A store of 10^6 names, one in three repeated and case variants beside them,
// cells without names between: every name, its case variants and names never
// written answer as the plain walk does; then nodes added, emptied and cleared
// after look-ups are seen by the next one.
TEST(EXStoreTest, NamesByIndexAnswerAsTheWalkDoes) {
  CEXStore store;
  constexpr int kNames = 1000000;
  std::vector<std::string> written;
  for (int i = 0; i < kNames; ++i) {
    // Names repeat from far back, and "n7"/"N7" differ only in case.
    const int id = i % 3 == 2 ? i / 7 : i;
    // For example, i = 3 and i = 23 both write "n3" (23 / 7 = 3), while i = 7 writes "n7" and i =
    // 50 writes "N7", because 50 is a multiple of 5.
    std::string name = (i % 5 == 0 ? "N" : "n") + std::to_string(id);
    AddInt(store, name, i);
    // Unnamed cells use up handles too, so handles run ahead of i: i = 3 gets handle 5, not 4.
    if (i % 4 == 0) AddFloat(store, 1.0f);
    // Samples 1004 names, from i = 0 to i = 999991. AddInt has already copied the name, so it can
    // be moved out.
    if (i % 997 == 0) written.push_back(std::move(name));
  }
  // "n1000000" is one past the highest number written, and the quoted name misses because FindNode
  // does not unquote.
  std::vector<std::string> asked = {"", "n", "N", "n-1", "n1000000", "\"n1\""};
  for (const std::string& name : written) {
    asked.push_back(name);
    std::string other = name;
    // The other case may have been written or not; the walk decides, so no answer is fixed here.
    other[0] = other[0] == 'n' ? 'N' : 'n';
    asked.push_back(other);
    asked.push_back(name + " ");
  }
  const FirstHandles walk(store);
  // ASSERT stops at the first wrong answer, so a broken look-up does not print a failure for every
  // name.
  for (const std::string& name : asked) ASSERT_EQ(store.FindNode(name), walk(name)) << name;
  // Asks for the name of every node, so repeats must answer with the first handle and the unnamed
  // floats with 0. No slot has been emptied yet, so Node gives no null here.
  for (int32_t h = 1; h <= store.Size(); ++h) {
    const std::string& name = store.Node(h)->name;
    ASSERT_EQ(store.FindNode(name), walk(name)) << name;
  }

  // Found, then changed: an earlier duplicate emptied, a new name, the store cleared.
  const int32_t first = store.FindNode("n3");
  ASSERT_GT(first, 0);
  // "n3" has handle 5 from i = 3 and handle 30 from i = 23. Once the first slot is empty, the
  // answer must move on to the next duplicate.
  store.EmptySlot(first);
  EXPECT_EQ(store.FindNode("n3"), FirstHandle(store, "n3"));
  EXPECT_NE(store.FindNode("n3"), first);
  // Asked before the name exists, so that a remembered miss would show up after the node is added.
  EXPECT_EQ(store.FindNode("late"), 0);
  const int32_t late = AddInt(store, "late", 1)->handle;
  EXPECT_EQ(store.FindNode("late"), late);
  int32_t handle = 0;
  // Quotes are dropped wherever they stand in the name, not only around it.
  EXPECT_TRUE(store.GetHandle("\"la\"te", &handle));
  EXPECT_EQ(handle, late);
  // Clearing must also drop whatever earlier look-ups left behind; the same name then answers with
  // the new handle 1.
  store.Clear();
  EXPECT_EQ(store.FindNode("late"), 0);
  EXPECT_EQ(AddInt(store, "late", 2)->handle, 1);
  EXPECT_EQ(store.FindNode("late"), 1);
}

TEST(EXStoreTest, UnquoteAndSplitPath) {
  // Bare quotes are removed, but a backslash and the quote it escapes both stay in place. A
  // backslash or a lead byte at the very end has nothing to pair with and is kept.
  struct UnquoteCase {
    std::string_view text, expected;
  } unquotes[] = {
      {"\"Speed\"", "Speed"},
      {"a\\\"b", "a\\\"b"},
      {"\"a\"\"b\"", "ab"},
      {"end\\", "end\\"},
      {"", ""},
      {"\"\x94\x5c\"", "\x94\x5c"},  // 能: its trail byte 0x5C escapes nothing
      {"\"\x95\x5c\x8e\xa6\"", "\x95\x5c\x8e\xa6"},
      {"\"\x95", "\x95"},
  };
  for (const UnquoteCase& c : unquotes) EXPECT_EQ(exfile::Unquote(c.text), c.expected) << c.text;

  // 0x95 0x5C and 0x81 0x2E: trail bytes that look like "\" and "." stay inside the character.
  const std::string sjisBackslash = "\x95\x5c";
  const std::string sjisDot = "\x81\x2e";
  // Full stops divide the path except inside quotes. An empty part is kept at the start or in the
  // middle but dropped at the end, so "T.a..b" gives four parts and "T.a." two. A quote that is
  // not closed runs to the end of the path.
  struct SplitCase {
    std::string path;
    std::vector<std::string> expected;
  } splits[] = {
      {"T", {"T"}},
      {"T.a..b", {"T", "a", "", "b"}},
      {"T.a.", {"T", "a"}},
      {".a", {"", "a"}},
      {"", {}},
      {"T.\"x.y\".z", {"T", "x.y", "z"}},
      {"T.\"x\\\".y\"", {"T", "x\\\".y"}},
      {"T.\"open.end", {"T", "open.end"}},
      {"T." + sjisDot + ".b", {"T", sjisDot, "b"}},
      {"T." + sjisBackslash + "\".b\"", {"T", sjisBackslash + ".b"}},
      {"T.\x95", {"T", "\x95"}},  // a lead byte at the end stands alone
  };
  for (const SplitCase& c : splits) EXPECT_EQ(exfile::SplitPath(c.path), c.expected) << c.path;
}

TEST(EXStoreTest, TableCellsAnswerOrFail) {
  TableStore s;
  const CEXStore& store = s.store;
  CEXNode* t = s.store.Node(s.table);
  // Row results count from 0 and use -1 for no match, unlike handles, which start at 1 and use 0.
  EXPECT_EQ(CEXStore::RowByIntKey(*t, 10), 0);  // the first of 10, 20, 10
  EXPECT_EQ(CEXStore::RowByIntKey(*t, 20), 1);
  EXPECT_EQ(CEXStore::RowByIntKey(*t, 30), -1);
  EXPECT_EQ(CEXStore::RowByStringKey(*t, "ten"), -1);  // "id" is an integer key
  EXPECT_EQ(CEXStore::RowByIntKey(*s.store.Node(s.plain), 1), -1);
  EXPECT_EQ(CEXStore::ColumnByName(*t, "w"), 2);
  EXPECT_EQ(CEXStore::ColumnByName(*t, "W"), -1);

  const int32_t ten = t->rows[0][0]->handle;
  const int32_t tenName = t->rows[0][1]->handle;
  const int32_t half = t->rows[0][2]->handle;
  // One row drives all the queries for one address, so they must agree with each other. A missing
  // cell gives 0 for handle, type and both numbers. Number queries do not convert: the 0.5 cell
  // answers 0 as an integer and the 10 cell 0 as a float.
  struct Case {
    const char* label;
    int32_t handle;
    CEXCellAddress at;
    int32_t cell;  // 0: no cell
    int32_t type;
    int32_t intValue;
    float floatValue;
    const char* text;  // null: the string query fails
  } cases[] = {
      {"A2 int", s.table, CEXCellAddress::At(0, 0), ten, 1, 10, 0.0f, nullptr},
      {"A2 string", s.table, CEXCellAddress::At(0, 1), tenName, 3, 0, 0.0f, "ten"},
      {"A2 float", s.table, CEXCellAddress::At(0, 2), half, 2, 0, 0.5f, nullptr},
      {"A2 nested", s.table, CEXCellAddress::At(0, 3), s.nested, 4, 0, 0.0f, nullptr},
      {"A2 short row", s.table, CEXCellAddress::At(2, 3), 0, 0, 0, 0.0f, nullptr},
      {"A2 row -1", s.table, CEXCellAddress::At(-1, 0), 0, 0, 0, 0.0f, nullptr},
      {"A2 row count", s.table, CEXCellAddress::At(3, 0), 0, 0, 0, 0.0f, nullptr},
      {"A2 column -1", s.table, CEXCellAddress::At(0, -1), 0, 0, 0, 0.0f, nullptr},
      {"A2 column 4", s.table, CEXCellAddress::At(0, 4), 0, 0, 0, 0.0f, nullptr},
      {"A2 not a table", ten, CEXCellAddress::At(0, 0), 0, 0, 0, 0.0f, nullptr},
      {"A2 handle 0", 0, CEXCellAddress::At(0, 0), 0, 0, 0, 0.0f, nullptr},
      {"IA2 first 10", s.table, CEXCellAddress::ByIntKey(10, "name"), tenName, 3, 0, 0.0f, "ten"},
      {"IA2 20 w", s.table, CEXCellAddress::ByIntKey(20, "w"), t->rows[1][2]->handle, 2, 0, 1.5f,
       nullptr},
      {"IA2 int cell", s.table, CEXCellAddress::ByIntKey(20, "sub"), t->rows[1][3]->handle, 1, 99,
       0.0f, nullptr},
      {"IA2 missing key", s.table, CEXCellAddress::ByIntKey(30, "w"), 0, 0, 0, 0.0f, nullptr},
      {"IA2 missing column", s.table, CEXCellAddress::ByIntKey(10, "v"), 0, 0, 0, 0.0f, nullptr},
      {"IA2 no key column", s.plain, CEXCellAddress::ByIntKey(1, "a"), 0, 0, 0, 0.0f, nullptr},
      {"SA2 on an int key", s.table, CEXCellAddress::ByStringKey("ten", "w"), 0, 0, 0, 0.0f,
       nullptr},
      {"RA2", s.table, CEXCellAddress::ByRow(1, "id"), t->rows[1][0]->handle, 1, 20, 0.0f, nullptr},
      {"RA2 short row", s.table, CEXCellAddress::ByRow(2, "sub"), 0, 0, 0, 0.0f, nullptr},
      {"RA2 row 3", s.table, CEXCellAddress::ByRow(3, "id"), 0, 0, 0, 0.0f, nullptr},
      // The nested table cell answers through its own handle.
      {"nested A2", s.nested, CEXCellAddress::At(1, 0), s.nested + 2, 1, 8, 0.0f, nullptr},
      {"nested RA2", s.nested, CEXCellAddress::ByRow(0, "x"), s.nested + 1, 1, 7, 0.0f, nullptr},
      {"nested parent column", s.nested, CEXCellAddress::ByRow(0, "id"), 0, 0, 0, 0.0f, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(store.CellHandle(c.handle, c.at), c.cell);
    EXPECT_EQ(store.CellExists(c.handle, c.at), c.cell != 0);
    EXPECT_EQ(store.CellType(c.handle, c.at), c.type);
    EXPECT_EQ(store.CellInt(c.handle, c.at), c.intValue);
    EXPECT_EQ(store.CellFloat(c.handle, c.at), c.floatValue);
    // A failing string query must leave its target alone, so the text is preset and compared in
    // either outcome.
    std::string text = "untouched";
    EXPECT_EQ(store.CellString(c.handle, c.at, &text), c.text != nullptr);
    EXPECT_EQ(text, c.text ? c.text : "untouched");
  }
}

TEST(EXStoreTest, OnlyTheFirstKeyColumnOfItsTypeIsSearched) {
  CEXStore store;
  CEXNode* t = store.CreateNode();
  t->kind = exfile::EX_TABLE;
  // Integer keys are sought in "a" and string keys in "s", each the first key column of its type.
  // The 4 in "b" and the "w" in "u" both stand in row 1 and would be found if later key columns
  // were searched.
  t->format = {Column(exfile::EX_STRING, "s", true), Column(exfile::EX_INT, "a", true),
               Column(exfile::EX_INT, "b", true), Column(exfile::EX_STRING, "u", true)};
  t->rows.push_back({AddString(store, "", "x"), AddInt(store, "", 1), AddInt(store, "", 2),
                     AddString(store, "", "y")});
  t->rows.push_back({AddString(store, "", "z"), AddInt(store, "", 3), AddInt(store, "", 4),
                     AddString(store, "", "w")});
  EXPECT_EQ(CEXStore::RowByIntKey(*t, 3), 1);
  EXPECT_EQ(CEXStore::RowByIntKey(*t, 4), -1);  // "b" is never searched
  EXPECT_EQ(CEXStore::RowByStringKey(*t, "z"), 1);
  EXPECT_EQ(CEXStore::RowByStringKey(*t, "w"), -1);
  t->rows.clear();
  EXPECT_EQ(CEXStore::RowByIntKey(*t, 1), -1);
}

TEST(EXStoreTest, ArrayElements) {
  CEXStore store;
  CEXNode* array = store.CreateNode();
  array->kind = exfile::EX_ARRAY;
  // The array has handle 1 and its elements 2, 3 and 4, made from left to right, so index 2 is h +
  // 3.
  array->elements = {AddInt(store, "", 4), AddFloat(store, 2.5f), AddString(store, "", "s")};
  const int32_t h = array->handle;
  EXPECT_EQ(store.ElementCount(h), 3);
  EXPECT_EQ(store.ElementHandle(h, 2), h + 3);
  EXPECT_EQ(store.ElementType(h, 1), exfile::EX_FLOAT);
  EXPECT_EQ(store.ElementInt(h, 0), 4);
  EXPECT_EQ(store.ElementInt(h, 1), 0);       // a float element
  EXPECT_EQ(store.ElementFloat(h, 0), 0.0f);  // an int element
  EXPECT_EQ(store.ElementFloat(h, 1), 2.5f);
  std::string text = "untouched";
  EXPECT_FALSE(store.GetElementString(h, 0, &text));
  EXPECT_EQ(text, "untouched");
  EXPECT_TRUE(store.GetElementString(h, 2, &text));
  EXPECT_EQ(text, "s");
  // Covers an index on either side of the range, an integer node that is no array, and handles
  // that name no node; 9 lies past the last handle, 4.
  for (auto [handle, index] : {std::pair{h, -1}, {h, 3}, {h + 1, 0}, {0, 0}, {-1, 0}, {9, 0}}) {
    SCOPED_TRACE(testing::Message() << handle << "/" << index);
    EXPECT_FALSE(store.ElementExists(handle, index));
    EXPECT_EQ(store.ElementHandle(handle, index), 0);
    EXPECT_EQ(store.ElementType(handle, index), 0);
    EXPECT_EQ(store.ElementCount(handle), handle == h ? 3 : 0);
  }
}

TEST(EXStoreTest, TreeChildrenByPath) {
  // T{a=2, b{c=3, d}, "x.y"{e=4}, b{dup}}
  CEXStore store;
  CEXTreeNode* t = AddTree(store, "T");
  // A child with a value is listed among the values and one without among the nodes, even when it
  // has no children of its own, like "d".
  t->AddChild("a")->value = AddInt(store, "T.a", 2);
  CEXTreeNode* b = t->AddChild("b");
  b->AddChild("c")->value = AddInt(store, "T.b.c", 3);
  b->AddChild("d");
  t->AddChild("x.y")->AddChild("e")->value = AddInt(store, "T.x.y.e", 4);
  t->AddChild("b")->AddChild("dup");
  AddInt(store, "N", 1);

  // "T.x.y" splits into T, x and y and finds no child x, while quotes keep "x.y" one part. The
  // empty part in "T..b" matches no child either.
  struct Case {
    std::string_view path;
    bool found;
    std::vector<std::string> nodes, values;
  } cases[] = {
      {"T", true, {"b", "x.y", "b"}, {"a"}},
      {"\"T\"", true, {"b", "x.y", "b"}, {"a"}},
      {"T.a", true, {}, {}},
      {"T.b", true, {"d"}, {"c"}},  // the first child named b
      {"T.b.d", true, {}, {}},
      {"T.\"x.y\"", true, {}, {"e"}},
      {"T.x.y", false, {}, {}},
      {"T.x", false, {}, {}},
      {"T.b.dup", false, {}, {}},
      {"T..b", false, {}, {}},
      {"N", false, {}, {}},  // not a tree
      {"Q", false, {}, {}},
      {"", false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The list is emptied even when the path is not found, in contrast to the string queries,
    // which leave their target alone.
    std::vector<std::string> names = {"stale"};
    EXPECT_EQ(store.ListTreeChildren(c.path, false, &names), c.found);
    EXPECT_EQ(names, c.nodes);
    EXPECT_EQ(store.ListTreeChildren(c.path, true, &names), c.found);
    EXPECT_EQ(names, c.values);
  }
}

TEST(EXStoreTest, DumpListsEverySlot) {
  TableStore s;
  CEXStore& store = s.store;
  store.Node(s.table)->format[1].hasDefault = true;
  store.Node(s.table)->format[1].defaultString = "a\\b\n\t\"";
  store.Node(s.table)->format[2].hasDefault = true;
  // Floats print with nine significant digits, enough to read the same float back, so 0.1f becomes
  // 0.100000001.
  store.Node(s.table)->format[2].defaultFloat = 0.1f;
  // This node keeps its initial kind, 0, as handle 17. The next one is made and emptied at once,
  // and handle 18 still gets a line, marked "-".
  CEXNode* none = store.CreateNode();
  store.EmptySlot(store.CreateNode()->handle);
  CEXNode* array = store.CreateNode();
  array->kind = exfile::EX_ARRAY;
  array->name = "\x94\x7a";  // 配 in Shift-JIS
  array->elements = {none};
  CEXTreeNode* g = AddTree(store, "G");
  g->AddChild("a")->value = AddInt(store, "G.a", -5);
  g->AddChild("b")->AddChild("c")->value = AddString(store, "G.b.c", "\x95\x5c");
  g->AddChild("d");
  AddTree(store, "E");
  AddString(store, "c\tx", "\r\x1b[");  // control characters never reach the terminal raw

  // Each line holds handle, kind, name and value, divided by tabs, with Shift-JIS turned into
  // UTF-8. Containers list the handles of what they hold, not the contents. A semicolon ends each
  // table row, and the short third row lists just 12, 13 and 14.
  EXPECT_EQ(exfile::DumpStore(store),
            "1\t4\tT\t(key int id, string name = \"a\\\\b\\n\\t\"\", float w = 0.100000001, "
            "sub(int x)) {5, 6, 7, 2; 8, 9, 10, 11; 12, 13, 14;}\n"
            "2\t4\t\t(int x) {3; 4;}\n"
            "3\t1\t\t7\n"
            "4\t1\t\t8\n"
            "5\t1\t\t10\n"
            "6\t3\t\t\"ten\"\n"
            "7\t2\t\t0.5\n"
            "8\t1\t\t20\n"
            "9\t3\t\t\"twenty\"\n"
            "10\t2\t\t1.5\n"
            "11\t1\t\t99\n"
            "12\t1\t\t10\n"
            "13\t3\t\t\"again\"\n"
            "14\t2\t\t2.5\n"
            "15\t4\tP\t(int a) {16;}\n"
            "16\t1\t\t1\n"
            "17\t0\t\t\n"
            "18\t-\t\t\n"
            "19\t5\t配\t[17]\n"
            "20\t6\tG\tG{a=21, b{c=22}, d}\n"
            "21\t1\tG.a\t-5\n"
            "22\t3\tG.b.c\t\"表\"\n"
            "23\t6\tE\tE\n"
            "24\t3\tc\\x09x\t\"\\x0D\\x1B[\"\n");
}

TEST(EXStoreTest, DeepTreeDumpsAndFreesWithoutRecursion) {
  CEXStore store;
  CEXTreeNode* at = AddTree(store, "D");
  constexpr int kDepth = 100000;
  // Each turn goes one level further down, so the tree is a single chain under D.
  for (int i = 0; i < kDepth; ++i) at = at->AddChild("n");
  const std::string dump = exfile::DumpStore(store);
  // Each level adds "{n}", three characters, to the line of a bare root.
  EXPECT_EQ(dump.size(), std::string("1\t6\tD\tD\n").size() + 3 * kDepth);
  EXPECT_EQ(dump.substr(dump.size() - kDepth - 2), "n" + std::string(kDepth, '}') + "\n");
  std::vector<std::string> names;
  EXPECT_TRUE(store.ListTreeChildren("D.n.n", false, &names));
  EXPECT_EQ(names, std::vector<std::string>{"n"});
  // Frees the whole chain at once. Destroying each child from within its parent would nest 100000
  // calls and could exhaust the stack.
  store.Clear();
}

}  // namespace
}  // namespace ex_store_test
