// The binary definition file: the writer's files read back into the same store;
// the reader's edge cases and hostile files through the test-side writer, each
// with the whole outcome (result, store dump, message boxes).
#include "formats/definition/extf_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "common/messages.h"
#include "formats/definition/ex_dump.h"
#include "formats/message_texts.h"
#include "tests/formats/extf_test_writer.h"
#include "tests/formats/peak_memory.h"
#include "tests/support/test_support.h"

namespace extf_file_test {
namespace {

using exfile::CEXColumn;
using exfile::CEXNode;
using exfile::CEXStore;
using exfile::CEXTreeNode;
using extftest::Fields;
using extftest::FileLayout;
using testsupport::Bytes;
namespace msg = messages::formats;

// The message texts are copied into std::string so they can stand in the expected vectors, which
// are compared whole with the messages a load raised.
const std::string kHeaderMessage = msg::kExtfHeaderFailed;
const std::string kDataMessage = msg::kExtfDataFailed;
// The message for a failed record body carries the kind that failed. When a value inside a tree
// fails, two messages are expected, the inner kind first: an int value cut short gives Code(1),
// then Code(6).
std::string Code(int kind) {
  return common::FormatString(msg::kExtfRecordFailed, kind);
}

// The body shared by a kind-1 record and a kind-1 tree value: the name, then the number. Array
// elements and table cells carry no name, so their bytes are written by hand in the cases.
Fields IntBody(const std::string& name, int32_t value) {
  return Fields().Str(name).I32(value);
}

// A column without default or key.
Fields Column(int32_t type, const std::string& name) {
  // The two zeros say that there is no default and no key. A type-4 column needs more after this:
  // its nested column count and those columns, which the caller appends.
  return Fields().I32(type).Str(name).I32(0).I32(0);
}

// A tree node holding a value of `kind` whose body is `body`.
Fields ValueNode(const std::string& name, int32_t kind, const Fields& body,
                 const std::vector<Fields>& children = {}, int32_t marker = 1) {
  // Field order in a node: name, 1 for "has a value", value kind, marker, value body, child count,
  // children. A node without a value has 0 after its name and goes straight to the child count.
  // The reader takes a marker of -9 as well as 1, but refuses 0, so the marker is a parameter
  // here.
  Fields node;
  node.Str(name).I32(1).I32(kind).I32(marker).Raw(body).I32(static_cast<int32_t>(children.size()));
  for (const Fields& child : children) node.Raw(child);
  return node;
}

// Handles follow creation order from 1, and the dump prints them, so the order of Add calls is
// part of what a test compares. The store hands out the node; callers keep only the pointer.
CEXNode* Add(CEXStore& store, int32_t kind, const std::string& name = "") {
  CEXNode* node = store.CreateNode();
  node->kind = kind;
  node->name = name;
  return node;
}

class EXTFFileTest : public testsupport::GameFolderTest {
 protected:
  // All that a load leaves behind. The parts are checked together because a failed load may still
  // leave nodes in the store, and may fail with no message at all.
  struct Outcome {
    bool ok;
    std::string dump;
    std::vector<std::string> messages;
  };

  // `dumped` false leaves the dump empty, for the cases that check only the outcome
  // and the messages of files with a million nodes.
  Outcome Load(const std::vector<uint8_t>& file, bool dumped = true) {
    // A new store for each load, so handles start at 1 again and the dump shows only what this
    // file produced.
    CEXStore store;
    const bool ok = exfile::ReadBinaryFile(file, store);
    return {ok, dumped ? exfile::DumpStore(store) : std::string(), TakeMessages()};
  }

  // Every kind, in the order a load makes them: a table with a default, a key and a
  // nested table column; an array; a tree with values on the root, on an inner node
  // and on leaves (an array among them); Shift-JIS names with a 0x5C trail byte.
  static void FillEveryKind(CEXStore& store) {
    // The trail byte 0x5C is also the ASCII backslash, so code that treats the name as single
    // bytes would see an escape character in the middle of 表.
    const std::string sjisName = Bytes({0x95, 0x5C, 0x8E, 0xA6});  // 表示
    Add(store, exfile::EX_INT, "Int")->intValue = -7;
    Add(store, exfile::EX_FLOAT, "Float")->floatValue = 2.5f;
    // Here a 0x5C trail byte is followed by a real backslash and then quotes, so neither may be
    // taken for the other.
    Add(store, exfile::EX_STRING, sjisName)->stringValue = Bytes({0x83, 0x5C}) + "\\\"q\"";

    CEXNode* table = Add(store, exfile::EX_TABLE, "T");
    auto column = [](int32_t type, const std::string& name) {
      CEXColumn c;
      c.type = type;
      c.name = name;
      return c;
    };
    // The columns cover the flags separately: a key without a default, defaults of the string,
    // float and int types, and a table column that has neither.
    CEXColumn id = column(exfile::EX_INT, "id");
    id.isKey = true;
    CEXColumn label = column(exfile::EX_STRING, sjisName);
    label.hasDefault = true;
    label.defaultString = "none";
    CEXColumn weight = column(exfile::EX_FLOAT, "w");
    weight.hasDefault = true;
    weight.defaultFloat = -0.5f;
    CEXColumn count = column(exfile::EX_INT, "n");
    count.hasDefault = true;
    count.defaultInt = 3;
    // Only the type-4 column fills nestedFormat; its two columns are the format that each cell
    // below it must carry.
    CEXColumn sub = column(exfile::EX_TABLE, "sub");
    sub.nestedFormat = {column(exfile::EX_INT, "x"), column(exfile::EX_STRING, "y")};
    table->format = {id, label, weight, count, sub};
    // The rows differ on purpose. Row 0 has the label "a" and a nested table without rows; row 1
    // has an empty label and a nested table with one row.
    for (int r = 0; r < 2; ++r) {
      std::vector<CEXNode*> row;
      row.push_back(Add(store, exfile::EX_INT));
      row.back()->intValue = 10 * (r + 1);
      row.push_back(Add(store, exfile::EX_STRING));
      row.back()->stringValue = r == 0 ? "a" : "";
      row.push_back(Add(store, exfile::EX_FLOAT));
      row.back()->floatValue = 1e-30f;
      row.push_back(Add(store, exfile::EX_INT));
      row.push_back(Add(store, exfile::EX_TABLE));
      CEXNode* nested = row.back();
      // The reader gives a table cell the nested format of its column, so the source cell must
      // hold the same format or the two dumps would differ.
      nested->format = sub.nestedFormat;
      // The loop runs r times, so row 0 adds no nested row and row 1 adds the single row {0, "y"}.
      // The nested cells are created right after their table, before the next cell of the outer
      // row, as a load does.
      for (int n = 0; n < r; ++n) {
        CEXNode* x = Add(store, exfile::EX_INT);
        x->intValue = n;
        CEXNode* y = Add(store, exfile::EX_STRING);
        y->stringValue = "y";
        nested->rows.push_back({x, y});
      }
      table->rows.push_back(row);
    }

    CEXNode* array = Add(store, exfile::EX_ARRAY, "A");
    // A braced list is evaluated left to right, so the three elements get their handles in element
    // order. Passing the same calls as function arguments would not guarantee that.
    array->elements = {Add(store, exfile::EX_INT), Add(store, exfile::EX_FLOAT),
                       Add(store, exfile::EX_STRING)};
    array->elements[0]->intValue = 1;
    array->elements[1]->floatValue = 3.5f;
    array->elements[2]->stringValue = "x";

    CEXNode* tree = Add(store, exfile::EX_TREE, "G");
    tree->tree = std::make_unique<CEXTreeNode>();
    CEXTreeNode& root = *tree->tree;
    root.name = "G";
    // The root's value has no ancestors in its path, so its name is just the name stored in the
    // body and need not match the node's name.
    root.value = Add(store, exfile::EX_INT, "v");
    root.value->intValue = 1;
    CEXTreeNode* a = root.AddChild("a");
    // Below the root, a value's full name is the names of the node's ancestors joined by dots,
    // then the body's own name. For this node that is "G" and "a", which gives "G.a".
    a->value = Add(store, exfile::EX_INT, "G.a");
    a->value->intValue = 3;
    CEXTreeNode* b = root.AddChild(sjisName);
    b->value = Add(store, exfile::EX_STRING, "G." + sjisName);  // an inner node's value
    b->value->stringValue = "inner";
    CEXTreeNode* c = b->AddChild("c");
    c->value = Add(store, exfile::EX_ARRAY, "G." + sjisName + ".c");
    // The array node is created before its elements, so it is 25 and they are 26 and 27.
    c->value->elements = {Add(store, exfile::EX_INT), Add(store, exfile::EX_STRING)};
    c->value->elements[0]->intValue = 4;
    c->value->elements[1]->stringValue = "e";
    // The nodes d and f have no value, one under an inner node and one under the root, which
    // exercises the "no value" flag at both depths.
    b->AddChild("d");
    root.AddChild("f");
    // The largest int, in a plain record after the tree, also shows that the reader finds the next
    // record once the nested ones are done.
    Add(store, exfile::EX_INT, "Last")->intValue = 2147483647;
  }
};

TEST_F(EXTFFileTest, WrittenFilesReadBackIntoTheSameStore) {
  CEXStore empty;
  CEXStore source;
  FillEveryKind(source);
  // The empty store comes first: it too must give a file with bytes in it, since an empty vector
  // means that the writer refused.
  for (const CEXStore* store : {&empty, &source}) {
    const std::vector<uint8_t> file = exfile::WriteBinaryFile(*store);
    ASSERT_FALSE(file.empty()) << common::LastRefusal();
    const Outcome read = Load(file);
    EXPECT_TRUE(read.ok);
    // Equal dumps need equal handles too, so this also checks that the reader creates nodes in the
    // order FillEveryKind did.
    EXPECT_EQ(read.dump, exfile::DumpStore(*store));
    EXPECT_TRUE(read.messages.empty());
  }
  const Outcome read = Load(exfile::WriteBinaryFile(source));
  // The handles follow from the creation order: 4 top-level nodes, 10 cells and 2 nested cells end
  // at 16, the array and its elements take 17 to 20, and the tree is 21. Its values are therefore
  // 22 to 25. The literal text guards against a dump that loses the same detail on both sides.
  EXPECT_NE(read.dump.find("\t6\tG\tG=22{a=23, 表示=24{c=25, d}, f}\n"), std::string::npos)
      << read.dump;

  // An empty kind-0 node has no record: the nodes after it move up one handle.
  CEXStore withGap;
  Add(withGap, exfile::EX_INT, "a")->intValue = 1;
  Add(withGap, exfile::EX_NONE);
  Add(withGap, exfile::EX_INT, "b")->intValue = 2;
  // In the source, a, the gap and b have handles 1, 2 and 3; after the load b is 2. The dumps of
  // the two stores differ for that reason, so the expected text is written out.
  EXPECT_EQ(Load(exfile::WriteBinaryFile(withGap)).dump, "1\t1\ta\t1\n2\t1\tb\t2\n");
}

TEST_F(EXTFFileTest, TheWriterRefusesWhatTheFormatCannotHold) {
  // Each function builds one store that breaks a single rule. They are functions rather than
  // stores so that each fills a fresh store inside the loop.
  const std::vector<std::function<void(CEXStore&)>> stores = {
      [](CEXStore& s) {  // a tree value of kind 4
        CEXNode* tree = Add(s, exfile::EX_TREE, "G");
        tree->tree = std::make_unique<CEXTreeNode>();
        tree->tree->value = Add(s, exfile::EX_TABLE, "v");
      },
      [](CEXStore& s) {  // rows of 1 and 2 cells
        CEXNode* table = Add(s, exfile::EX_TABLE, "T");
        table->rows = {{Add(s, exfile::EX_INT)}, {Add(s, exfile::EX_INT), Add(s, exfile::EX_INT)}};
      },
      [](CEXStore& s) {  // a value named outside its node's path
        CEXNode* tree = Add(s, exfile::EX_TREE, "G");
        tree->tree = std::make_unique<CEXTreeNode>();
        tree->tree->name = "G";
        // The file keeps only the last part of the name and the reader puts the ancestors' names
        // before it. Under root "G" no stored name can come back as "H.a".
        tree->tree->AddChild("a")->value = Add(s, exfile::EX_INT, "H.a");
      },
      [](CEXStore& s) {  // 66 tree levels, one past the limit
        CEXNode* tree = Add(s, exfile::EX_TREE, "G");
        tree->tree = std::make_unique<CEXTreeNode>();
        CEXTreeNode* node = tree->tree.get();
        // The root is one level and the loop adds kMaxEXTFNesting + 1 more, so with a limit of 64
        // that makes 1 + 65 = 66. A tree of 65 levels still loads.
        for (int depth = 1; depth <= exfile::kMaxEXTFNesting + 1; ++depth)
          node = node->AddChild("n");
      },
      [](CEXStore& s) {  // an element holding rows
        CEXNode* array = Add(s, exfile::EX_ARRAY, "A");
        // An array element of kind 4 has no room for rows in the file: after its kind comes one
        // int and then the next element, as the kind-4 element case below shows.
        array->elements = {Add(s, exfile::EX_TABLE)};
        array->elements[0]->rows = {{}};
      },
  };
  for (size_t i = 0; i < stores.size(); ++i) {
    CEXStore store;
    stores[i](store);
    // Cleared before each write, so the reason found afterwards belongs to this store and not to
    // the one before it.
    common::ClearRefusal();
    EXPECT_TRUE(exfile::WriteBinaryFile(store).empty()) << i;
    EXPECT_NE(common::LastRefusal().find("EXTF: "), std::string::npos) << i;
  }
}

TEST_F(EXTFFileTest, EdgeCasesOfTheFormat) {
  const Fields oneInt = Fields().Record(1, IntBody("x", 5));
  // The size of the single record, used to claim more unpacked bytes than the stream gives. With 8
  // extra, the missing bytes read as a zero kind and a zero length, and the load ends without a
  // message. With 4 extra, not even those two ints fit, and the data message appears.
  const int32_t oneIntSize = static_cast<int32_t>(oneInt.bytes.size());
  // What follows a type-4 column: the nested column count, here 1, and then the one int column x.
  const Fields nestedFormat = Fields().I32(1).Raw(Column(1, "x"));
  // A record is its kind, its body length and its body. In a table body the name is followed by
  // the column count, the columns, the cells per row, the row count and the cells, each cell led
  // by its kind. A nested table cell has only its cells per row and row count after the kind,
  // since its format comes from the column.
  const struct {
    const char* what;
    // In the string case the value ends at the first NUL, giving "ab", but the reader still steps
    // over all the counted bytes. Otherwise the next element would not be found as 42.
    std::vector<uint8_t> file;
    bool ok;
    // Also given for failed loads, because nodes made before the failure stay. A record that fails
    // in its body leaves its node with kind "-" and no name: the type-4 column case leaves that at
    // handle 1 and the already read cell of kind 1 at handle 2.
    std::string dump;
    // In the order raised. Failures of the version, the magic, an unknown record kind or a zero
    // body length are expected to give none, so an empty list does not imply success.
    std::vector<std::string> messages;
  } cases[] = {
      {"arbitrary tags, longer header, bytes after the body",
       extftest::File(1, oneInt,
                      FileLayout()
                          .Tags(Bytes({0xFF, 0, 1, 'Z'}), std::string(4, '\0'))
                          .HeaderExtra("more")
                          .Trailer("junk")),
       true,
       "1\t1\tx\t5\n",
       {}},
      {"version 2", extftest::File(1, oneInt, FileLayout().Version(2)), false, "", {}},
      {"magic cut by a NUL",
       extftest::File(1, oneInt, FileLayout().Magic(std::string("EXT\0", 4))),
       false,
       "",
       {}},
      {"magic in lower case", extftest::File(1, oneInt, FileLayout().Magic("extf")), false, "", {}},
      {"no records, unpacked size 0, any body",
       extftest::File(0, {}, FileLayout().Unpacked(0).Stream({1, 2, 3})),
       true,
       "",
       {}},
      {"short inflation: a second record of zeros",
       extftest::File(2, oneInt, FileLayout().Unpacked(oneIntSize + 8)),
       false,
       "1\t1\tx\t5\n",
       {}},
      {"short inflation: fewer than 8 zeros left",
       extftest::File(2, oneInt, FileLayout().Unpacked(oneIntSize + 4)),
       false,
       "1\t1\tx\t5\n",
       {kDataMessage}},
      {"record kind 7", extftest::File(1, Fields().Record(7, IntBody("x", 5))), false, "", {}},
      {"body length 0", extftest::File(1, Fields().I32(1).I32(0)), false, "", {}},
      {"three rows without cells",
       extftest::File(1, Fields().Record(4, Fields().Str("T").I32(0).I32(0).I32(3))),
       true,
       "1\t4\tT\t() {; ; ;}\n",
       {}},
      {"a type-4 column meets a cell of kind 1",
       extftest::File(1, Fields().Record(4, Fields()
                                                .Str("T")
                                                .I32(1)
                                                .Raw(Column(4, "sub"))
                                                .Raw(nestedFormat)
                                                .I32(1)
                                                .I32(1)
                                                .I32(1)
                                                .I32(9))),
       false,
       "1\t-\t\t\n2\t1\t\t9\n",
       {Code(4)}},
      {"a type-4 column gives its format to its cells",
       extftest::File(1, Fields().Record(4, Fields()
                                                .Str("T")
                                                .I32(1)
                                                .Raw(Column(4, "sub"))
                                                .Raw(nestedFormat)
                                                .I32(1)
                                                .I32(1)
                                                .I32(4)
                                                .I32(1)
                                                .I32(1)
                                                .I32(1)
                                                .I32(8))),
       true,
       "1\t4\tT\t(sub(int x)) {2;}\n2\t4\t\t(int x) {3;}\n3\t1\t\t8\n",
       {}},
      {"an element of kind 4, then one of kind 1",
       extftest::File(
           1, Fields().Record(5, Fields().Str("A").I32(2).I32(4).I32(77).I32(1).I32(0).I32(5))),
       true,
       "1\t5\tA\t[2, 3]\n2\t4\t\t() {}\n3\t1\t\t5\n",
       {}},
      {"value names: the body's name after the node's ancestors",
       extftest::File(
           1, Fields().Record(6, Fields().Str("R").Raw(ValueNode(
                                     "a", 1, IntBody("v", 1),
                                     {ValueNode("b", 3, Fields().Str("c").Str("s"),
                                                {ValueNode("c", 1, IntBody("c", 3), {}, -9)})})))),
       true,
       "1\t6\tR\ta=2{b=3{c=4}}\n2\t1\tv\t1\n3\t3\ta.c\t\"s\"\n4\t1\ta.b.c\t3\n",
       {}},
      {"a tree value of kind 4",
       extftest::File(
           1, Fields().Record(6, Fields().Str("R").Raw(ValueNode("a", 4, Fields().Str("t"))))),
       false,
       "1\t-\t\t\n",
       {Code(6)}},
      {"a tree value marker of 0",
       extftest::File(
           1, Fields().Record(6, Fields().Str("R").Raw(ValueNode("a", 1, IntBody("v", 1), {}, 0)))),
       false,
       "1\t-\t\t\n",
       {Code(6)}},
      {"a kind-1 tree value whole",
       extftest::File(
           1, Fields().Record(
                  6, Fields().Str("R").Str("a").I32(1).I32(1).I32(1).Str("v").I32(7).I32(0))),
       true,
       "1\t6\tR\ta=2\n2\t1\tv\t7\n",
       {}},
      {"a kind-1 tree value cut short",
       extftest::File(1,
                      Fields().Record(6, Fields().Str("R").Str("a").I32(1).I32(1).I32(1).Str("v"))),
       false,
       "1\t-\t\t\n2\t-\t\t\n",
       {Code(1), Code(6)}},
      {"string field \"ab\\0xx\", then the next element",
       extftest::File(1, Fields().Record(5, Fields()
                                                .Str("A")
                                                .I32(2)
                                                .I32(3)
                                                .I32(0)
                                                .Str(std::string("ab\0xx", 5))
                                                .I32(1)
                                                .I32(0)
                                                .I32(42))),
       true,
       "1\t5\tA\t[2, 3]\n2\t3\t\t\"ab\"\n3\t1\t\t42\n",
       {}},
  };
  for (const auto& c : cases) {
    const Outcome read = Load(c.file);
    EXPECT_EQ(read.ok, c.ok) << c.what;
    EXPECT_EQ(read.dump, c.dump) << c.what;
    EXPECT_EQ(read.messages, c.messages) << c.what;
  }
}

// Cuts one file that holds every kind at each possible length, so every field boundary and every
// position inside a field is met once.
TEST_F(EXTFFileTest, EveryTruncationFailsWithAtMostOneMessage) {
  CEXStore source;
  FillEveryKind(source);
  const std::vector<uint8_t> file = exfile::WriteBinaryFile(source);
  ASSERT_FALSE(file.empty());
  // Stops before the full size, since the whole file loads.
  for (size_t size = 0; size < file.size(); ++size) {
    const Outcome read = Load({file.begin(), file.begin() + static_cast<ptrdiff_t>(size)});
    EXPECT_FALSE(read.ok) << size;
    // Unlike a bad record, a cut file must leave no node behind, however much of the stream is
    // there.
    EXPECT_EQ(read.dump, "") << size;
    // An ASSERT, with the empty case split off below, so messages[0] is read only when there is
    // exactly one message.
    ASSERT_LE(read.messages.size(), 1u) << size;
    // No message: the file ends inside the data chunk's sizes, which the format reads
    // without one (as it does an empty file).
    if (read.messages.empty()) {
      // The first tag and the header length take 8 bytes and the header 12, so the data chunk
      // starts at 20. Its tag and first size end at 28, and its second size ends at 32; only a cut
      // inside that second size is silent.
      EXPECT_TRUE(size == 0 || (size >= 28 && size < 32)) << size;
    } else {
      // Below 20 bytes the header is incomplete. From 20 on it is whole, and the fault is reported
      // against the data.
      EXPECT_EQ(read.messages[0], size < 20 ? kHeaderMessage : kDataMessage) << size;
    }
  }
}

// Counts, lengths and sizes that the bytes cannot hold, and nesting past the limit:
// false, the message the format gives there, and nothing sized for the lie.
TEST_F(EXTFFileTest, HostileFilesFailWithoutAllocatingForTheLie) {
  constexpr int32_t kHuge = 0x7FFFFFFF;
  const Fields oneInt = Fields().Record(1, IntBody("x", 5));
  // Nesting can be written as plain repetition because a parent's last field is its child: with 2
  // levels the bytes are link, link, leaf, and nothing has to be closed afterwards.
  auto chain = [](int levels, const Fields& leaf, const Fields& link) {
    return Fields().Repeat(link, static_cast<size_t>(levels)).Raw(leaf);
  };
  // A tree of `levels` nodes, each the only child of the one before.
  auto deepTree = [&](int levels) {
    Fields tree;
    tree.Str("R");
    // Each link is a node without a value that has one child; the last node has none. With 3
    // levels there are 2 links and 1 end node, so `levels` counts the root.
    tree.Repeat(Fields().Str("n").I32(0).I32(1), static_cast<size_t>(levels - 1));
    tree.Str("n").I32(0).I32(0);
    return Fields().Record(6, tree);
  };
  // Cells of kind 4, each holding one row of one cell, `levels` deep.
  auto deepRows = [&](int levels) {
    // The table T itself is not counted in `levels`: its single cell is the first of the nested
    // ones, and the innermost cell is an int.
    return Fields().Record(4, Fields().Str("T").I32(0).I32(1).I32(1).Raw(chain(
                                  levels, Fields().I32(1).I32(0), Fields().I32(4).I32(1).I32(1))));
  };
  // Columns of type 4, each with one nested column, `levels` deep.
  auto deepFormat = [&](int levels) {
    // The link is a type-4 column with its nested count of 1, and the chain ends in an int column.
    // The two zeros after it are the cells per row and the row count, so only the format is deep.
    return Fields().Record(4, Fields()
                                  .Str("T")
                                  .I32(1)
                                  .Raw(chain(levels, Column(1, "x"), Column(4, "").I32(1)))
                                  .I32(0)
                                  .I32(0));
  };
  // A nested format of 1000 columns given to 10^4 cells: copies past the record's size.
  Fields wide = Fields().Str("T").I32(1).Raw(Column(4, "sub")).I32(1000);
  for (int i = 0; i < 1000; ++i) wide.Raw(Column(1, "c"));
  wide.I32(1).I32(10000);
  // Each cell is 12 bytes in the file but asks for its own copy of 1000 columns, so 120,000 bytes
  // would turn into 10^7 columns.
  for (int i = 0; i < 10000; ++i) wide.I32(4).I32(0).I32(0);
  // A 10^5-byte root name repeated in the names of 10^4 values.
  Fields longPath;
  longPath.Str("R").Str(std::string(100000, 'r')).I32(0).I32(10000);
  // Each value's full name would be the root's 100,000 bytes, a dot and "v". Over 10^4 values that
  // is about 10^9 bytes, from a record that stores the long name once.
  for (int i = 0; i < 10000; ++i) longPath.Raw(ValueNode("n", 1, IntBody("v", i)));

  // There is no expected result or dump here: every case must fail, and only the messages tell the
  // cases apart.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<std::string> messages;
  } cases[] = {
      {"5 bytes", {'A', 'B', 'C', 'D', 12}, {kHeaderMessage}},
      {"header length -1",
       Fields().Raw("ABCD").I32(-1).Raw(std::string(40, 'x')).bytes,
       {kHeaderMessage}},
      {"header length past the end",
       Fields().Raw("ABCD").I32(13).Raw("EXTF").I32(1).I32(1).bytes,
       {kHeaderMessage}},
      {"packed size -1", extftest::File(1, oneInt, FileLayout().Packed(-1)), {kDataMessage}},
      {"packed size past the end",
       extftest::File(1, oneInt, FileLayout().Packed(kHuge)),
       {kDataMessage}},
      {"unpacked size -1", extftest::File(1, oneInt, FileLayout().Unpacked(-1)), {kDataMessage}},
      {"unpacked size no stream of that size reaches",
       extftest::File(1, oneInt, FileLayout().Unpacked(kHuge)),
       {kDataMessage}},
      {"corrupt zlib",
       extftest::File(1, oneInt, FileLayout().Stream({0x78, 0x9C, 0xFF, 0xFF, 0xFF})),
       {kDataMessage}},
      {"no stream at all", extftest::File(1, oneInt, FileLayout().Stream({})), {kDataMessage}},
      {"record count 2^31-1 with one record", extftest::File(kHuge, oneInt), {kDataMessage}},
      {"body length -5", extftest::File(1, Fields().I32(1).I32(-5).I32(0)), {kDataMessage}},
      {"body length past the end",
       extftest::File(1, Fields().I32(1).I32(kHuge).I32(0)),
       {kDataMessage}},
      {"string count -1",
       extftest::File(1, Fields().Record(1, Fields().I32(-1).I32(0))),
       {Code(1)}},
      {"string count past the end",
       extftest::File(1, Fields().Record(3, Fields().Str("s").I32(kHuge).Raw("ab"))),
       {Code(3)}},
      {"column count 2^31-1",
       extftest::File(1, Fields().Record(4, Fields().Str("T").I32(kHuge).I32(0).I32(0))),
       {Code(4)}},
      {"2^31-1 rows without cells",
       extftest::File(1, Fields().Record(4, Fields().Str("T").I32(0).I32(0).I32(kHuge))),
       {Code(4)}},
      {"2^31-1 rows of 2^31-1 cells",
       extftest::File(1, Fields().Record(4, Fields().Str("T").I32(0).I32(kHuge).I32(kHuge))),
       {Code(4)}},
      {"element count 2^31-1",
       extftest::File(1, Fields().Record(5, Fields().Str("A").I32(kHuge).I32(1).I32(0).I32(1))),
       {Code(5)}},
      {"child count 2^31-1",
       extftest::File(1, Fields().Record(6, Fields().Str("R").Str("a").I32(0).I32(kHuge))),
       {Code(6)}},
      {"a nested format copied past the record's size",
       extftest::File(1, Fields().Record(4, wide)),
       {Code(4)}},
      {"value names repeating a long path past the record's size",
       extftest::File(1, Fields().Record(6, longPath)),
       {Code(6)}},
      {"a tree 10^6 levels deep", extftest::File(1, deepTree(1000000)), {Code(6)}},
      {"table cells 10^6 levels deep", extftest::File(1, deepRows(1000000)), {Code(4)}},
      {"column formats 10^6 levels deep", extftest::File(1, deepFormat(1000000)), {Code(4)}},
      {"a tree one level past the limit",
       extftest::File(1, deepTree(exfile::kMaxEXTFNesting + 2)),
       {Code(6)}},
      {"table cells one level past the limit",
       extftest::File(1, deepRows(exfile::kMaxEXTFNesting + 1)),
       {Code(4)}},
      {"column formats one level past the limit",
       extftest::File(1, deepFormat(exfile::kMaxEXTFNesting + 1)),
       {Code(4)}},
  };
  for (const auto& c : cases) {
    // The dump is skipped because the deep cases have a million levels and their outcome is fully
    // described by the result and the messages.
    const Outcome read = Load(c.file, false);
    EXPECT_FALSE(read.ok) << c.what;
    EXPECT_EQ(read.messages, c.messages) << c.what;
    // The inflated body and the nodes a file can really hold stay small beside
    // what the lying fields ask for.
    const int64_t grown = testsupport::PeakGrowth([&] {
      CEXStore store;
      return !exfile::ReadBinaryFile(c.file, store);
    });
    // Checked first, since a failed measurement is not a size and would say nothing about the
    // bound below.
    EXPECT_NE(grown, testsupport::kPeakFailed) << c.what;
    // 256 MiB leaves room for the real body and nodes, yet is far below the roughly 2 GiB that a
    // count of 2^31-1 asks for even at one byte each, and below the 10^9 bytes of repeated names.
    EXPECT_LT(grown, int64_t{256} << 20) << c.what;
  }

  // At the limit itself every kind of nesting loads.
  for (const Fields& records :
       {deepTree(exfile::kMaxEXTFNesting + 1), deepRows(exfile::kMaxEXTFNesting),
        deepFormat(exfile::kMaxEXTFNesting)}) {
    // These are the same builders as in the last three cases above, each with one level less, so
    // together they fix the limit from both sides. The tree takes kMaxEXTFNesting + 1 because its
    // count includes the root, while the other two count only what lies inside the table.
    const Outcome read = Load(extftest::File(1, records), false);
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(read.messages.empty());
  }
}

}  // namespace
}  // namespace extf_file_test
