// The definition-file interface on one store: the loads with their messages and
// Reload, and every query slot. The same definitions read from text and from the
// binary file the writer makes of them answer every slot alike.
#include "formats/definition/ex_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/messages.h"
#include "formats/definition/extf_file.h"
#include "formats/message_texts.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace ex_file_test {
namespace {

using exfile::CEXFile;
using exfile::CEXNode;
using exfile::CEXStore;
namespace text = messages::formats;

// Every kind; keys of both types; a nested table; an array in a tree; Shift-JIS
// names and values.
constexpr char kCorpus[] =
    "I = 7\n"
    "F = 1.5\n"
    "S = \"text\"\n"
    "名前 = \"値\"\n"
    "A = [1, 2.5, \"e\", -4, (3 * 3)]\n"
    "T(key int id, string name = \"x\", float w = 0.5, sub(int x, int y)) {\n"
    "  1, \"y\", 2.0, { 5, 6; 7, 8; };\n"
    "  2, , , { 9, 10; };\n"
    "}\n"
    "K(key string k, int v) { \"a\", 10; \"b\", 20; \"c\", -1; }\n"
    "G * a = 1 * b ** c = \"deep\" ** d * e = [1, 2] * 枝 ** 葉 = 2.5\n";

std::string Sjis(std::string_view utf8) {
  return platform::Utf8ToSjisLossy(utf8);
}

struct Releaser {
  void operator()(CEXFile* f) const { f->Release(); }
};
using FilePtr = std::unique_ptr<CEXFile, Releaser>;

FilePtr NewFile() {
  return FilePtr(new CEXFile());
}

bool LoadText(CEXFile& file, std::string_view sjis) {
  return file.LoadTextMemory(sjis.data(), static_cast<int32_t>(sjis.size()));
}

// The argument sets of a walk: every index, row, column, key, column name and tree
// path the store can answer, and some just outside.
struct Probe {
  std::vector<int32_t> indices = {-1, 0, 1, 2, 3, 4, 5};
  std::set<int32_t> intKeys = {-1, 0, 99};
  std::set<std::string> stringKeys = {"", "none"};
  std::set<std::string> columns = {"", "none"};
  std::set<std::string> names = {"", "none", "\"I\"", "G.a", "T.id"};
  std::set<std::string> paths = {"", "G.none", "G..b", "I"};
};

void AddTree(const exfile::CEXTreeNode& node, const std::string& path, Probe& probe) {
  probe.paths.insert(path);
  for (const auto& child : node.children) AddTree(*child, path + "." + child->name, probe);
}

void AddFormat(const std::vector<exfile::CEXColumn>& format, Probe& probe) {
  for (const exfile::CEXColumn& column : format) {
    probe.columns.insert(column.name);
    AddFormat(column.nestedFormat, probe);
  }
}

Probe ProbeOf(const CEXStore& store) {
  Probe probe;
  for (int32_t h = 1; h <= store.Size(); ++h) {
    const CEXNode* node = store.Node(h);
    if (node == nullptr) continue;
    probe.names.insert(node->name);
    probe.intKeys.insert(node->intValue);
    probe.stringKeys.insert(node->stringValue);
    AddFormat(node->format, probe);
    if (node->tree != nullptr) AddTree(*node->tree, node->name, probe);
  }
  return probe;
}

std::string Float(float value) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", std::bit_cast<uint32_t>(value));
  return hex;
}

// Every slot that takes a handle, asked about `h`: one line per answer.
std::string AskHandle(IEXFile& f, int32_t h, const Probe& p) {
  std::string out;
  auto line = [&](const std::string& what, const std::string& answer) {
    out += what + " " + answer + "\n";
  };
  auto text = [&](auto&& call) {
    common::CStringWrapper value("untouched");
    call(&value);
    return value.Text();
  };
  line("Row", std::to_string(f.Row(h)));
  line("Col", std::to_string(f.Col(h)));
  line("Type", std::to_string(f.Type(h)));
  line("Exists", std::to_string(f.Exists(h)));
  line("Int", std::to_string(f.Int(h)));
  line("Float", Float(f.Float(h)));
  line("String", text([&](IString* o) { f.String(h, o); }));
  for (int32_t i : p.indices) {
    const std::string at = "[" + std::to_string(i) + "]";
    line("AHandle" + at, std::to_string(f.AHandle(h, i)));
    line("AType" + at, std::to_string(f.AType(h, i)));
    line("AExists" + at, std::to_string(f.AExists(h, i)));
    line("AInt" + at, std::to_string(f.AInt(h, i)));
    line("AFloat" + at, Float(f.AFloat(h, i)));
    line("AString" + at, text([&](IString* o) { f.AString(h, i, o); }));
    for (int32_t c : p.indices) {
      const std::string cell = "[" + std::to_string(i) + "," + std::to_string(c) + "]";
      line("A2Handle" + cell, std::to_string(f.A2Handle(h, i, c)));
      line("A2Type" + cell, std::to_string(f.A2Type(h, i, c)));
      line("A2Exists" + cell, std::to_string(f.A2Exists(h, i, c)));
      line("A2Int" + cell, std::to_string(f.A2Int(h, i, c)));
      line("A2Float" + cell, Float(f.A2Float(h, i, c)));
      line("A2String" + cell, text([&](IString* o) { f.A2String(h, i, c, o); }));
    }
  }
  for (const std::string& name : p.columns) {
    common::CStringWrapper column(name);
    for (int32_t key : p.intKeys) {
      const std::string at = "[" + std::to_string(key) + "," + name + "]";
      line("IA2Handle" + at, std::to_string(f.IA2Handle(h, key, &column)));
      line("IA2Type" + at, std::to_string(f.IA2Type(h, key, &column)));
      line("IA2Exists" + at, std::to_string(f.IA2Exists(h, key, &column)));
      line("IA2Int" + at, std::to_string(f.IA2Int(h, key, &column)));
      line("IA2Float" + at, Float(f.IA2Float(h, key, &column)));
      line("IA2String" + at, text([&](IString* o) { f.IA2String(h, key, &column, o); }));
    }
    for (const std::string& keyText : p.stringKeys) {
      common::CStringWrapper key(keyText);
      const std::string at = "[" + keyText + "," + name + "]";
      line("SA2Handle" + at, std::to_string(f.SA2Handle(h, &key, &column)));
      line("SA2Type" + at, std::to_string(f.SA2Type(h, &key, &column)));
      line("SA2Exists" + at, std::to_string(f.SA2Exists(h, &key, &column)));
      line("SA2Int" + at, std::to_string(f.SA2Int(h, &key, &column)));
      line("SA2Float" + at, Float(f.SA2Float(h, &key, &column)));
      line("SA2String" + at, text([&](IString* o) { f.SA2String(h, &key, &column, o); }));
    }
    for (int32_t row : p.indices) {
      const std::string at = "[" + std::to_string(row) + "," + name + "]";
      line("RA2Handle" + at, std::to_string(f.RA2Handle(h, row, &column)));
      line("RA2Type" + at, std::to_string(f.RA2Type(h, row, &column)));
      line("RA2Exists" + at, std::to_string(f.RA2Exists(h, row, &column)));
      line("RA2Int" + at, std::to_string(f.RA2Int(h, row, &column)));
      line("RA2Float" + at, Float(f.RA2Float(h, row, &column)));
      line("RA2String" + at, text([&](IString* o) { f.RA2String(h, row, &column, o); }));
    }
  }
  for (int32_t key : p.intKeys)
    line("GetRowAtIntKey[" + std::to_string(key) + "]", std::to_string(f.GetRowAtIntKey(h, key)));
  for (const std::string& keyText : p.stringKeys) {
    common::CStringWrapper key(keyText);
    line("GetRowAtStringKey[" + keyText + "]", std::to_string(f.GetRowAtStringKey(h, &key)));
  }
  return out;
}

// The slots that take names and tree paths.
std::string AskNames(IEXFile& f, const Probe& p) {
  std::string out;
  for (const std::string& name : p.names) {
    common::CStringWrapper wrapped(name);
    out += "Handle[" + name + "] " + std::to_string(f.Handle(&wrapped)) + "\n";
  }
  for (const std::string& path : p.paths) {
    common::CStringWrapper wrapped(path);
    out += "Counts[" + path + "] " + std::to_string(f.GetNodeNameCount(&wrapped)) + " " +
           std::to_string(f.GetEXNameCount(&wrapped)) + "\n";
    for (int32_t i : p.indices) {
      common::CStringWrapper node("untouched"), ex("untouched");
      const bool hasNode = f.GetNodeName(&wrapped, i, &node);
      const bool hasEx = f.GetEXName(&wrapped, i, &ex);
      out += "Names[" + path + "," + std::to_string(i) + "] " + std::to_string(hasNode) + " " +
             node.Text() + " " + std::to_string(hasEx) + " " + ex.Text() + "\n";
    }
  }
  return out;
}

class ExFileTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetDebugOutputObserver([](std::string_view) {});
  }
  void TearDown() override {
    platform::SetDebugOutputObserver(nullptr);
    GameFolderTest::TearDown();
  }
};

TEST_F(ExFileTest, TextAndBinaryAnswerEverySlotAlike) {
  FilePtr fromText = NewFile();
  ASSERT_TRUE(LoadText(*fromText, Sjis(kCorpus)));
  const CEXStore& store = fromText->Store();
  ASSERT_GT(store.Size(), 30);
  const std::vector<uint8_t> binary = exfile::WriteBinaryFile(store);
  ASSERT_FALSE(binary.empty());
  game_.Write("defs.ex", std::string(binary.begin(), binary.end()));
  FilePtr fromBinary = NewFile();
  ASSERT_TRUE(fromBinary->LoadBinaryFile("defs.ex"));
  ASSERT_EQ(fromBinary->Store().Size(), store.Size());

  const Probe probe = ProbeOf(store);
  EXPECT_EQ(AskNames(*fromBinary, probe), AskNames(*fromText, probe));
  for (int32_t h = -1; h <= store.Size() + 1; ++h) {
    SCOPED_TRACE(h);
    EXPECT_EQ(AskHandle(*fromBinary, h, probe), AskHandle(*fromText, h, probe));
  }
  // Handles that name no node answer like an empty file.
  FilePtr empty = NewFile();
  const std::string failures = AskHandle(*empty, 1, probe);
  for (int32_t h : {-1, 0, store.Size() + 1, std::numeric_limits<int32_t>::min()})
    EXPECT_EQ(AskHandle(*fromText, h, probe), failures) << h;
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ExFileTest, QueriesAnswerByKind) {
  FilePtr f = NewFile();
  ASSERT_TRUE(LoadText(*f, Sjis(kCorpus)));
  auto handle = [&](const char* name) {
    common::CStringWrapper wrapped(name);
    return f->Handle(&wrapped);
  };
  const int32_t floatValue = handle("F");
  EXPECT_EQ(f->Int(floatValue), 0);
  EXPECT_EQ(f->Type(floatValue), exfile::EX_FLOAT);
  EXPECT_TRUE(f->Exists(floatValue));
  EXPECT_EQ(f->Float(floatValue), 1.5f);
  EXPECT_EQ(handle("\"F\""), floatValue);  // quotes are removed

  common::CStringWrapper out("kept");
  f->String(handle("I"), &out);
  EXPECT_EQ(out.Text(), "kept");
  f->String(handle(Sjis("名前").c_str()), &out);
  EXPECT_EQ(out.Text(), Sjis("値"));

  const int32_t array = handle("A");
  EXPECT_EQ(f->Row(array), 0);
  EXPECT_EQ(f->Col(array), 5);
  EXPECT_EQ(f->AInt(array, 4), 9);
  EXPECT_EQ(f->AType(array, 2), exfile::EX_STRING);

  const int32_t table = handle("T");
  EXPECT_EQ(f->Row(table), 2);
  EXPECT_EQ(f->Col(table), 4);
  common::CStringWrapper sub("sub");
  const int32_t nested = f->IA2Handle(table, 2, &sub);
  EXPECT_EQ(f->Type(nested), exfile::EX_TABLE);
  EXPECT_EQ(f->A2Int(nested, 0, 1), 10);
  common::CStringWrapper name("name");
  f->RA2String(table, 1, &name, &out);
  EXPECT_EQ(out.Text(), "x");  // the column's default

  EXPECT_EQ(f->GetRowAtIntKey(0, 1), -1);
  EXPECT_EQ(f->GetRowAtIntKey(handle("I"), 7), -1);
  EXPECT_EQ(f->GetRowAtIntKey(table, 2), 1);
  common::CStringWrapper b("b");
  EXPECT_EQ(f->GetRowAtStringKey(handle("K"), &b), 1);
  EXPECT_EQ(f->GetRowAtStringKey(handle("K"), nullptr), -1);

  common::CStringWrapper tree("G");
  ASSERT_EQ(f->GetNodeNameCount(&tree), 2);  // d, 枝
  ASSERT_EQ(f->GetEXNameCount(&tree), 2);    // a, e
  EXPECT_TRUE(f->GetEXName(&tree, 1, &out));
  EXPECT_EQ(out.Text(), "e");
  EXPECT_FALSE(f->GetEXName(&tree, 2, &out));  // index == count
  EXPECT_EQ(out.Text(), "e");
  EXPECT_EQ(f->AInt(handle("G.e"), 1), 2);
}

TEST_F(ExFileTest, LoadsShowTheirMessagesAndReloadRepeatsThem) {
  game_.Write("empty.ex", "");
  game_.Write("Data/EX/good.txt", "V = 1");
  game_.Write("bad/bad.txt", "V = ");
  struct Case {
    const char* title;
    bool (*load)(CEXFile&);
    bool loads;
    std::string message;  // "" for none
  };
  const Case cases[] = {
      {"a missing binary file", [](CEXFile& f) { return f.LoadBinaryFile("missing.ex"); }, true,
       ""},
      {"a folder as the binary file", [](CEXFile& f) { return f.LoadBinaryFile("Data"); }, true,
       ""},
      {"a 0-byte binary file", [](CEXFile& f) { return f.LoadBinaryFile("empty.ex"); }, false,
       common::FormatString(text::kExBinaryParseFailed, "empty.ex")},
      {"a text folder", [](CEXFile& f) { return f.LoadTextFolder("Data\\EX"); }, true, ""},
      {"a missing text folder", [](CEXFile& f) { return f.LoadTextFolder("Nowhere"); }, true, ""},
      {"a text file", [](CEXFile& f) { return f.LoadTextFile("Data\\EX\\good.txt"); }, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FilePtr f = NewFile();
    ASSERT_TRUE(LoadText(*f, "Old = 1"));
    EXPECT_EQ(c.load(*f), c.loads);
    EXPECT_EQ(f->Reload(), c.loads);  // the same load again
    const std::vector<std::string> messages = TakeMessages();
    if (c.message.empty()) {
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(messages.size(), 2u);
      EXPECT_EQ(messages.back(), c.message);
    }
    common::CStringWrapper old("Old");
    EXPECT_EQ(f->Handle(&old), 0);  // every load starts empty
  }

  FilePtr f = NewFile();
  // A null path loads nothing and leaves nothing to reload.
  EXPECT_FALSE(f->LoadBinaryFile(nullptr));
  EXPECT_TRUE(f->Reload());
  // A failed text load names the folder and carries the load log.
  EXPECT_FALSE(f->LoadTextFolder("bad"));
  std::vector<std::string> messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind(common::FormatString(text::kExTextParseFailed, "bad", ""), 0), 0u);
  EXPECT_GT(messages[0].size(), common::FormatString(text::kExTextParseFailed, "bad", "").size());

  // After a load from memory Reload does nothing; a format in the text stays text.
  ASSERT_TRUE(LoadText(*f, "P = \"%s%n\""));
  EXPECT_TRUE(f->Reload());
  common::CStringWrapper p("P"), out;
  f->String(f->Handle(&p), &out);
  EXPECT_EQ(out.Text(), "%s%n");
  EXPECT_FALSE(LoadText(*f, "T(int \"%s%n%d\")"));
  messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("%s%n"), std::string::npos);
  EXPECT_TRUE(LoadText(*f, ""));
  EXPECT_TRUE(f->LoadTextMemory(nullptr, 5));
  EXPECT_TRUE(f->LoadTextMemory("x", -1));
}

TEST_F(ExFileTest, ColCountsTheFirstRowNotTheFormat) {
  CEXStore store;
  CEXNode* table = store.CreateNode();
  table->kind = exfile::EX_TABLE;
  table->name = "T";
  for (const char* column : {"a", "b", "c", "d"}) {
    exfile::CEXColumn format;
    format.type = exfile::EX_INT;
    format.name = column;
    table->format.push_back(format);
  }
  table->rows.emplace_back();
  for (int i = 0; i < 3; ++i) {
    CEXNode* cell = store.CreateNode();
    cell->kind = exfile::EX_INT;
    cell->intValue = i;
    table->rows.back().push_back(cell);
  }
  const std::vector<uint8_t> binary = exfile::WriteBinaryFile(store);
  ASSERT_FALSE(binary.empty());
  game_.Write("t.ex", std::string(binary.begin(), binary.end()));
  FilePtr f = NewFile();
  ASSERT_TRUE(f->LoadBinaryFile("t.ex"));
  EXPECT_EQ(f->Col(1), 3);
  EXPECT_EQ(f->Row(1), 1);
  common::CStringWrapper d("d");
  EXPECT_FALSE(f->RA2Exists(1, 0, &d));  // a column the row does not have
}

}  // namespace
}  // namespace ex_file_test
