// The variable viewer's texts and rows over a hand-made page model: every value and
// type text, the five views' rows and colours, the filter and folders, clicks into
// the detail view and back.
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "debugger/variable_rows.h"
#include "platform/text.h"
#include "tests/debugger/fake_variable_vm.h"

namespace {

using dpvariable::CVarView;
using dpvariable::Rgb;
using dpvariable::VarRow;
using dpvariable::ViewKind;
using variabletest::CFakeVariableVM;
using variabletest::FloatBits;

// Builds a small page model, binds the viewer's source to it and compares what the views show with
// literal texts, widths, colours and paths. VariableModel makes the pages and SetGlobals declares
// globals over them; a CVarView then reads rows through the shared VariableSource, and clicks in
// one view open pages in the detail view passed to it. Later steps in a test depend on the clicks
// before them, so their order matters. Strings travel as Shift JIS: this helper encodes expected
// texts, and Text decodes rows to UTF-8 for comparison.
std::string Sjis(const char* utf8) {
  return platform::Utf8ToSjisLossy(utf8);
}

std::string Text(const VarRow& row) {
  std::string text;
  for (const auto& run : row.runs) text += run.text;
  return platform::SjisToUtf8Lossy(text);
}

// One colour per run, so comparing the whole vector also fixes how many runs a row has.
std::vector<Rgb> Colours(const VarRow& row) {
  std::vector<Rgb> colours;
  for (const auto& run : row.runs) colours.push_back(run.colour);
  return colours;
}

std::vector<std::string> Texts(const CVarView& view) {
  std::vector<std::string> texts;
  for (int32_t r = 0; r < view.RowCount(); ++r) texts.push_back(Text(view.Row(r)));
  return texts;
}

// Functions 0 main, 1 Hero@Walk, 2 inner, 3 cb; structs 0 Hero {hp, pos, name},
// 1 Pos {x}. The globals are set by each test.
class VariableModel {
 public:
  // Pages are numbered in order of creation: globals 0, "hi" 1, pos 2, hero 3, row0 4, grid 5,
  // delegate 6, free 7. Expected texts spell these numbers out, as "<      3>" for hero, so a new
  // page must go after them.
  VariableModel() {
    vm.functions = {{"main", {{10, "n"}, {13, "h"}}},
                    {"Hero@Walk", {}},
                    {"inner", {{11, "speed"}, {12, "label"}}},
                    {"cb", {}}};
    vm.structs = {{"Hero", {{10, "hp"}, {13, "pos"}, {12, "name"}}}, {"Pos", {{11, "x"}}}};
    globalPage = vm.AddPage(0, {});
    hi = vm.AddString("hi");
    pos = vm.AddPage(4, {FloatBits(0.25f)});
    vm.Page(pos).layout = 1;
    hero = vm.AddPage(4, {30, pos, hi});
    vm.Page(hero).layout = 0;
    row0 = vm.AddPage(3, {1, 2});
    vm.Page(row0).depth = 0;
    vm.Page(row0).arrayType = 14;
    grid = vm.AddPage(3, {row0, -1});
    vm.Page(grid).depth = 1;
    vm.Page(grid).arrayType = 14;
    delegate = vm.AddPage(5, {hero, 1, 7, pos, 99, 0});
    free = vm.AddFree();
    vm.globalPage = globalPage;
    // One object serves as both faces. The source goes on reading it, so pages and stack changed
    // later in a test show up in the views.
    source.Bind({&vm, &vm});
  }
  // Globals with their values and ".DebugV" paths (null: not in the file).
  void SetGlobals(const std::vector<std::tuple<int32_t, std::string, int32_t, const char*>>& g) {
    std::vector<int32_t> words;
    std::vector<dpvariable::DebugVRecord> records;
    for (const auto& [type, name, value, path] : g) {
      vm.globals.push_back({type, name});
      words.push_back(value);
      if (path != nullptr) records.push_back({name, path});
    }
    // The words go into the page made by the constructor, not a new one, which keeps the page
    // numbers fixed. Declarations are appended, so call this once per model.
    auto& bytes = vm.Page(globalPage).memory->bytes;
    bytes.resize(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    ASSERT_TRUE(source.LoadTables(records));
    // Reopening comes after the tables because the shown list and the column widths are taken
    // then.
    source.Reopen();
  }

  // Declared before source so that it is destroyed after it.
  CFakeVariableVM vm;
  dpvariable::VariableSource source;
  int32_t globalPage, hi, pos, hero, row0, grid, delegate, free;
};

TEST(VariableTextsTest, ValuesAndTypeNames) {
  VariableModel m;
  const dpvariable::VmFaces vm{&m.vm, &m.vm};
  const int32_t floats = m.vm.AddPage(3, {});
  m.vm.Page(floats).depth = 0;
  m.vm.Page(floats).arrayType = 15;
  const int32_t heroes = m.vm.AddPage(3, {m.hero});
  m.vm.Page(heroes).depth = 0;
  m.vm.Page(heroes).arrayType = 17;
  m.vm.Page(heroes).arrayStruct = 0;
  // The type decides how the same 32-bit word is read. Page references are right-aligned to seven
  // places, so -1 gives "<     -1>", and nine digits simply widen the text. Function 0 reads as
  // NULL although the model has a function numbered 0, and a bool of 2 is true.
  const std::tuple<int32_t, int32_t, const char*> values[] = {
      {10, -5, "-5"},
      {11, FloatBits(1.5f), "1.50000"},
      {11, FloatBits(-0.125f), "-0.12500"},
      {12, m.hi, "\"hi\""},
      {12, -1, "\"\""},
      {12, m.free, "\"\""},
      {27, 0, "NULL"},
      {27, 3, "&cb"},
      {27, 99, "???"},
      {47, 2, "true"},
      {47, 0, "false"},
      {13, m.hero, "<      3>"},
      {14, -1, "<     -1>"},
      {63, 123456789, "<123456789>"},
  };
  for (const auto& [type, value, text] : values)
    EXPECT_EQ(dpvariable::FormatValue(vm, type, value), text) << type << " " << value;

  // An array's name needs its page: depth 1 gives "@2", depth 0 gives no suffix, and a missing
  // page gives "@?". A struct's name likewise comes from the page, with the plain "struct" when
  // there is none.
  const std::tuple<int32_t, int32_t, const char*> types[] = {
      {0, 0, "void"},
      {10, 0, "int"},
      {13, m.hero, "Hero"},
      {13, -1, "struct"},
      {14, m.grid, "array@int@2"},
      {14, m.row0, "array@int"},
      {14, -1, "array@int@?"},
      {22, m.row0, "ref arra@int"},
      {23, -1, "ref array@float@?"},
      {23, floats, "ref array@float"},
      {17, heroes, "array@Hero"},
      {25, -1, "ref array@struct@?"},
      {21, m.pos, "ref Pos"},
      {27, 0, "functype"},
      {31, 0, "ref functype"},
      {52, -1, "ref array@bool@?"},
      {63, 0, "delegate"},
      {26, 0, "???"},
      {66, 0, "???"},
      {67, 0, "???"},
  };
  for (const auto& [type, value, text] : types)
    EXPECT_EQ(dpvariable::FormatTypeName(vm, type, value), text) << type;

  // The width can differ from the length of the value text. An int counts as "%9d", so 5 takes 9;
  // a float counts as its bits in the form of a page reference, so 1.5, whose bits are 1069547520,
  // takes 10 digits plus 2 brackets, or 12.
  const std::tuple<int32_t, int32_t, int32_t> widths[] = {
      {10, 5, 9},          {10, -1234567890, 11},
      {12, m.hi, 4},       {12, -1, 2},
      {27, 0, 4},          {27, -2, 4},
      {27, 3, 3},          {27, 99, 3},
      {47, 1, 4},          {47, 0, 5},
      {11, 0, 9},          {13, 12, 9},
      {10, INT32_MIN, 11}, {10, 999999999, 9},
      {10, -99999999, 9},  {11, FloatBits(1.5f), 12},
      {63, INT32_MIN, 13}, {63, -1, 9},
      {12, m.free, 2},
  };
  for (const auto& [type, value, width] : widths)
    EXPECT_EQ(dpvariable::ValueTextWidth(vm, type, value), width) << type << " " << value;
}

TEST(VariableTextsTest, PageDescriptionsAndTheirCut) {
  VariableModel m;
  const dpvariable::VmFaces vm{&m.vm, &m.vm};
  const int32_t frame = m.vm.AddPage(1, {});
  m.vm.Page(frame).layout = 0;
  const int32_t lostFrame = m.vm.AddPage(1, {});
  const int32_t lostStruct = m.vm.AddPage(4, {});
  m.vm.Page(lostStruct).layout = 9;
  const int32_t heroes = m.vm.AddPage(3, {m.hero});
  m.vm.Page(heroes).depth = 0;
  m.vm.Page(heroes).arrayType = 17;
  m.vm.Page(heroes).arrayStruct = 0;
  const int32_t delegates = m.vm.AddPage(3, {});
  m.vm.Page(delegates).depth = 0;
  m.vm.Page(delegates).arrayType = 66;
  const int32_t odd = m.vm.AddPage(9, {});
  const std::pair<int32_t, std::string> cases[] = {
      {m.globalPage, "ｸﾞﾛｰﾊﾞﾙﾍﾟｰｼﾞ"},
      {frame, "main()"},
      {lostFrame, "関数"},
      {m.hi, "\"hi\""},
      {m.grid, "array@int@2"},
      {heroes, "array@Hero"},
      {delegates, ""},
      {m.hero, "Hero"},
      {lostStruct, "構造体"},
      {m.delegate, "delegate"},
      {m.free, "(empty)"},
      {odd, "???"},
      {-1, "(empty)"},
      {1000, "(empty)"},
  };
  for (const auto& [page, text] : cases) {
    const std::string description = dpvariable::DescribePage(vm, page);
    EXPECT_EQ(platform::SjisToUtf8Lossy(description), text) << page;
    // The width is in Shift JIS bytes, not characters of the UTF-8 literal: the global page's
    // half-width name counts 12, one byte per kana or mark.
    EXPECT_EQ(dpvariable::DescriptionWidth(vm, page), static_cast<int32_t>(description.size()));
  }

  // A quote, one ASCII byte, then two-byte characters: 1023 bytes would split one.
  std::string longText = "a";
  for (int i = 0; i < 1000; ++i) longText += "\x82\xA0";
  const int32_t longPage = m.vm.AddString(longText);
  // The quote and "a" take 2 bytes and 510 pairs take 1020, which makes 1022; the next pair would
  // end at byte 1024. The closing quote is lost with the rest.
  const std::string cut = dpvariable::DescribePage(vm, longPage);
  EXPECT_EQ(cut.size(), 1022u);
  EXPECT_EQ(cut, ("\"" + longText).substr(0, 1022));
  EXPECT_EQ(dpvariable::DescriptionWidth(vm, longPage), 1022);
  const int32_t edge = m.vm.AddString(std::string(1021, 'x'));  // quoted: 1023 bytes
  EXPECT_EQ(dpvariable::DescriptionWidth(vm, edge), 1023);
  EXPECT_EQ(dpvariable::DescribePage(vm, edge).size(), 1023u);
  // The value text itself is not cut; its width counts every byte.
  EXPECT_EQ(dpvariable::FormatValue(vm, 12, longPage).size(), longText.size() + 2);
  // A limit of 3 falls inside the pair, which goes whole; at 4 it fits. A lone lead byte at the
  // end stays when the text is within the limit.
  EXPECT_EQ(dpvariable::CutAtCharacter("ab\x82\xA0", 3), "ab");
  EXPECT_EQ(dpvariable::CutAtCharacter("ab\x82\xA0", 4), "ab\x82\xA0");
  EXPECT_EQ(dpvariable::CutAtCharacter("ab\x82", 3), "ab\x82");
}

// The widths are counted without formatting; they must agree with the texts, also
// around the 1023-byte cut of a description.
TEST(VariableTextsTest, CountedWidthsMatchTheFormattedTexts) {
  VariableModel m;
  const dpvariable::VmFaces vm{&m.vm, &m.vm};
  // The fixed seed makes a failure repeat with the same numbers and texts.
  std::mt19937 random(64);
  // Chosen around the points where a number outgrows its padding: 999999999 just fills "%9d" and
  // 1000000000 exceeds it, while -9999999 takes eight places, one more than a page reference pads
  // to.
  std::vector<int32_t> numbers = {0,         1,          -1,        9,        10,
                                  -10,       99999999,   100000000, -9999999, -10000000,
                                  999999999, 1000000000, INT32_MAX, INT32_MIN};
  for (int i = 0; i < 2000; ++i) numbers.push_back(static_cast<int32_t>(random()));
  for (int32_t n : numbers) {
    EXPECT_EQ(dpvariable::ValueTextWidth(vm, 10, n),
              static_cast<int32_t>(common::FormatString("%9d", n).size()))
        << n;
    EXPECT_EQ(dpvariable::ValueTextWidth(vm, 63, n),
              static_cast<int32_t>(dpvariable::FormatValue(vm, 63, n).size()))
        << n;
  }
  // With the two quotes these run from 1012 to 1032 bytes, on both sides of the 1023-byte cut. The
  // shapes are single bytes, pairs, and a random mix.
  for (size_t length = 1010; length <= 1030; ++length) {
    for (int shape = 0; shape < 3; ++shape) {
      std::string text;
      while (text.size() < length) {
        const bool wide = shape == 1 || (shape == 2 && random() % 2 == 0);
        // A pair goes in when two bytes are still free, otherwise an "x", so the text ends at
        // exactly `length`, odd lengths included.
        text += wide && text.size() + 2 <= length ? "\x82\xA0" : "x";
      }
      const int32_t page = m.vm.AddString(text);
      const std::string description = dpvariable::DescribePage(vm, page);
      EXPECT_EQ(dpvariable::DescriptionWidth(vm, page), static_cast<int32_t>(description.size()))
          << length << " " << shape;
      EXPECT_LE(description.size(), 1023u);
      EXPECT_EQ(dpvariable::CutAtCharacter(description, 1023), description);
      EXPECT_EQ(dpvariable::ValueTextWidth(vm, 12, page), static_cast<int32_t>(length + 2));
    }
  }
}

TEST(VariableRowsTest, PageListRowsAndColours) {
  VariableModel m;
  m.vm.Page(m.hi).refCount = 2;
  CVarView detail(ViewKind::kDetail, m.source);
  CVarView pages(ViewKind::kPages, m.source, &detail);
  pages.Refresh();
  // Row numbers are page numbers, so the freed page keeps a row; the checks below index by page.
  ASSERT_EQ(pages.RowCount(), 8);
  // The longest description is "ｸﾞﾛｰﾊﾞﾙﾍﾟｰｼﾞ": 12 half-width bytes.
  EXPECT_EQ(Text(pages.Row(m.hi)), "     1 : \"hi\"         (        2)");
  EXPECT_EQ(Colours(pages.Row(m.hi)), (std::vector<Rgb>{0x000000, 0x006000, 0x80C080}));
  EXPECT_EQ(Text(pages.Row(m.free)), "     7 : (empty)      (       -1)");
  EXPECT_EQ(Colours(pages.Row(m.free))[1], 0x808080u);
  const std::pair<int32_t, Rgb> kinds[] = {
      {m.globalPage, 0x000000}, {m.grid, 0x800080}, {m.hero, 0x0000C0}, {m.delegate, 0xC00080}};
  for (const auto& [page, colour] : kinds) EXPECT_EQ(Colours(pages.Row(page))[1], colour) << page;
  // The fixed 21 is the nine columns of "     1 : ", a space, and the count's nine places in
  // brackets.
  EXPECT_EQ(pages.ColumnCount(), 12 + 21);
  EXPECT_EQ(pages.Row(pages.RowCount()).runs.size(), 0u);

  // A page opens in the detail view; a string page does not.
  EXPECT_EQ(pages.LeftClick(m.hero, 0).objectText, std::optional<std::string>("Hero"));
  EXPECT_EQ(pages.Selected(), m.hero);
  EXPECT_FALSE(pages.LeftClick(m.hi, 0).objectText.has_value());
  // The click on a string leaves the detail view as it was, with the struct still open.
  EXPECT_EQ(detail.ObjectPath(), "Hero");
  EXPECT_FALSE(pages.LeftClick(-1, 0).hit);
}

TEST(VariableRowsTest, GlobalRowsWithAndWithoutTypeNames) {
  VariableModel m;
  m.SetGlobals({{11, "f", FloatBits(1.5f), "zasm\\a.zasm"},
                {27, "fn", 0, "zasm\\a.zasm"},
                {47, "b", 2, "zasm\\a.zasm"},
                {12, "s", m.hi, "zasm\\a.zasm"},
                {13, "hero", m.hero, "zasm\\a.zasm"}});
  CVarView detail(ViewKind::kDetail, m.source);
  CVarView globals(ViewKind::kGlobals, m.source, &detail);
  globals.Refresh();
  // "functype" sets the type column at 8 and "hero" the name column at 4, and the rows below are
  // padded to those.
  EXPECT_EQ(m.source.TypeNameWidth(), 8);
  EXPECT_EQ(m.source.NameWidth(), 4);
  EXPECT_EQ(Texts(globals), (std::vector<std::string>{
                                "float    f     : 1.50000",
                                "functype fn    : NULL",
                                "bool     b     : true",
                                "string   s     : \"hi\"",
                                "Hero     hero  : <      3>",
                            }));
  const std::vector<Rgb> valueColours = {0x000000, 0x8A2E47, 0x000000, 0x006000, 0x8040C0};
  for (int32_t r = 0; r < 5; ++r) {
    const auto colours = Colours(globals.Row(r));
    EXPECT_EQ(colours, (std::vector<Rgb>{0x0000C0, 0x000000, 0x000000,
                                         valueColours[static_cast<size_t>(r)]}))
        << r;
  }
  // A float counts as its bits' "<%7d>" text, "<1069547520>"; the name and type widths
  // come from the opening.
  EXPECT_EQ(globals.ColumnCount(), 12 + 4 + 8 + 4);
  globals.SetTypeNames(false);
  EXPECT_EQ(Text(globals.Row(0)), " f     : 1.50000");
  EXPECT_EQ(globals.ColumnCount(), 12 + 4 + 4);
  EXPECT_FALSE(globals.Row(0).expandable);
  EXPECT_TRUE(globals.Row(4).expandable);
}

TEST(VariableRowsTest, FilterAndFoldersChooseTheGlobals) {
  VariableModel m;
  // 0x82 0x61 is one two-byte character whose trail byte is "a".
  m.SetGlobals({{10, "xab", 1, "zasm\\a.zasm"},
                {10, "aXb", 2, "zasm\\a.zasm"},
                {10, "zab", 3, "first\\second\\third"},
                {10, "hidden", 4, nullptr},
                {10, "ab", 5, "zasm\\ui\\a.zasm"},
                {10,
                 "\x82\x61"
                 "b",
                 6, "zasm\\a.zasm"},
                {10,
                 "b\x82\x61"
                 "b",
                 7, "zasm\\a.zasm"}});
  EXPECT_EQ(m.source.Folders().names,
            (std::vector<std::string>{"System", Sjis("ルート"), "second", "ui"}));
  auto shown = [&] {
    std::vector<std::string> names;
    for (int32_t g : m.source.DisplayedGlobals()) names.push_back(m.source.GlobalName(g));
    return names;
  };
  using Names = std::vector<std::string>;
  const Names declared = {"xab",
                          "aXb",
                          "zab",
                          "ab",
                          "\x82\x61"
                          "b",
                          "b\x82\x61"
                          "b"};
  EXPECT_EQ(shown(), declared);
  // A filter sorts its matches by byte value, so "aXb" precedes "ab" ('X' is 0x58, 'b' is 0x62)
  // and 0x82 follows "z". Case counts. Matching goes by whole characters: "ab" does not match the
  // name whose "a" is a trail byte. An empty filter brings back declaration order.
  const std::pair<const char*, Names> filters[] = {
      {"ab", {"ab", "xab", "zab"}},
      {"b",
       {"aXb", "ab",
        "b\x82\x61"
        "b",
        "xab", "zab",
        "\x82\x61"
        "b"}},
      {"ab\x82", {}},
      {"X", {"aXb"}},
      {"x", {"xab"}},
      {"\x82\x61",
       {"b\x82\x61"
        "b",
        "\x82\x61"
        "b"}},
      {"hidden", {}},
      {"", declared},
  };
  for (const auto& [filter, names] : filters) {
    m.source.ApplyGlobalFilter(std::string_view(filter));
    EXPECT_EQ(shown(), names) << filter;
  }
  m.source.ApplyGlobalFilter(std::string_view("ab"));
  ASSERT_TRUE(m.source.SetFolderFlag(2, 0));
  EXPECT_EQ(shown(), (Names{"ab", "xab"}));
  EXPECT_EQ(m.source.Filter(), "ab");
  // A flag of 5 is stored as 1, and switching the folder on again is why "zab" returns in the last
  // list.
  ASSERT_TRUE(m.source.SetFolderFlag(2, 5));
  EXPECT_EQ(m.source.Folders().flags[2], 1);
  EXPECT_FALSE(m.source.SetFolderFlag(4, 0));
  EXPECT_FALSE(m.source.SetFolderFlag(-1, 0));
  // An opening lists every shown global in declaration order and keeps the text.
  m.source.SetFolderFlag(3, 0);
  m.source.Reopen();
  // "ab" is absent because its folder, 3, was just switched off; the other names are back although
  // the filter text still reads "ab".
  EXPECT_EQ(shown(), (Names{"xab", "aXb", "zab",
                            "\x82\x61"
                            "b",
                            "b\x82\x61"
                            "b"}));
  EXPECT_EQ(m.source.Filter(), "ab");
}

TEST(VariableRowsTest, DrillDownAndBack) {
  VariableModel m;
  m.SetGlobals({{10, "n", 4, "zasm\\a.zasm"},
                {13, "hero", m.hero, "zasm\\a.zasm"},
                {14, "grid", m.grid, "zasm\\a.zasm"},
                {63, "dg", m.delegate, "zasm\\a.zasm"}});
  CVarView detail(ViewKind::kDetail, m.source);
  CVarView globals(ViewKind::kGlobals, m.source, &detail);

  // A leaf opens nothing.
  auto outcome = globals.LeftClick(0, 0);
  EXPECT_TRUE(outcome.hit);
  EXPECT_TRUE(detail.Path().empty());

  outcome = globals.LeftClick(1, 0);
  EXPECT_EQ(outcome.objectText, std::optional<std::string>("hero"));
  EXPECT_EQ(Texts(detail),
            (std::vector<std::string>{"int    hp    : 30", "Pos    pos   : <      2>",
                                      "string name  : \"hi\""}));
  EXPECT_EQ(detail.ColumnCount(), 6 + 4 + 9 + 4);
  // Deeper: the member's name joins the path; its own rows follow.
  outcome = detail.LeftClick(1, 7);
  // The 7 passed with the click is the scroll position; the view keeps it and hands it back on the
  // way out.
  EXPECT_EQ(outcome.objectText, std::optional<std::string>("hero.pos"));
  EXPECT_EQ(Texts(detail), std::vector<std::string>{"float x  : 0.25000"});
  // A leaf row of the detail view is only selected.
  detail.LeftClick(0, 0);
  EXPECT_EQ(detail.Selected(), 0);
  EXPECT_EQ(detail.ObjectPath(), "hero.pos");
  // Back: the earlier row selected, its scroll position restored.
  outcome = detail.RightClick(0);
  EXPECT_EQ(outcome.objectText, std::optional<std::string>("hero"));
  EXPECT_EQ(outcome.scrollTop, std::optional<int32_t>(7));
  EXPECT_EQ(detail.Selected(), 1);
  EXPECT_FALSE(detail.RightClick(0).hit);  // the root stays

  // Arrays: "[i]" names, sub-array pages first, then the elements.
  globals.LeftClick(2, 0);
  EXPECT_EQ(Texts(detail),
            (std::vector<std::string>{"[     0] : <      4>", "[     1] : <     -1>"}));
  EXPECT_EQ(Colours(detail.Row(0)), (std::vector<Rgb>{0x0000C0, 0x000000, 0x8040C0}));
  detail.LeftClick(0, 0);
  // An index joins the path without a dot, unlike a member name.
  EXPECT_EQ(detail.ObjectPath(), "grid[0]");
  EXPECT_EQ(Texts(detail), (std::vector<std::string>{"[     0] : 1", "[     1] : 2"}));
  EXPECT_EQ(detail.ColumnCount(), 9 + 11);
  // A missing sub-array opens nothing and leaves the selection cleared.
  detail.RightClick(0);
  detail.LeftClick(1, 0);
  EXPECT_EQ(detail.ObjectPath(), "grid");

  // Delegates: each entry's object page, function and third word.
  globals.LeftClick(3, 0);
  EXPECT_EQ(Texts(detail), (std::vector<std::string>{"[     0] :      3 <Hero@Walk> (7)",
                                                     "[     1] :      2 <\?\?\?> (0)"}));
  EXPECT_EQ(detail.ColumnCount(), 20);
  detail.LeftClick(0, 0);
  EXPECT_EQ(detail.ObjectPath(), "dg.     3 <Hero@Walk> (7)");
  EXPECT_EQ(detail.Path().back().page, m.hero);

  // Clicking a leaf global closes the last opened page; the status object is cleared.
  outcome = globals.LeftClick(0, 0);
  // The path steps back by one name, from the entry to "dg", and the outcome carries an empty text
  // rather than none.
  EXPECT_EQ(outcome.objectText, std::optional<std::string>(""));
  EXPECT_EQ(detail.ObjectPath(), "dg");
  // Opening the page already shown changes nothing.
  EXPECT_FALSE(detail.OpenInDetail(m.delegate, "again", true));
}

TEST(VariableRowsTest, CurrentFunctionAndStackThreeCallsDeep) {
  VariableModel m;
  const int32_t mainFrame = m.vm.AddPage(1, {4, m.hero});
  m.vm.Page(mainFrame).layout = 0;
  const int32_t walkFrame = m.vm.AddPage(1, {});
  m.vm.Page(walkFrame).layout = 1;
  m.vm.Page(walkFrame).thisPage = m.hero;
  const int32_t innerFrame = m.vm.AddPage(1, {FloatBits(2.0f), m.hi});
  m.vm.Page(innerFrame).layout = 2;
  // Innermost first, ended by -1, which is not listed. The stack view turns the order round and
  // shows "Hero@Walk" as "Hero::Walk".
  m.vm.stack = {innerFrame, walkFrame, mainFrame, -1};
  CVarView detail(ViewKind::kDetail, m.source);
  CVarView current(ViewKind::kCurrent, m.source, &detail);
  CVarView stack(ViewKind::kStack, m.source, &detail);
  current.Refresh();
  stack.Refresh();
  EXPECT_EQ(Texts(current),
            (std::vector<std::string>{"float  speed  : 2.00000", "string label  : \"hi\""}));
  // Type 6, name 5 and value 12: the bits of 2.0 are 1073741824, ten digits plus brackets.
  EXPECT_EQ(current.ColumnCount(), 6 + 5 + 12 + 4);
  EXPECT_EQ(Texts(stack), (std::vector<std::string>{"main", "Hero::Walk", "inner"}));
  EXPECT_EQ(Colours(stack.Row(0)), std::vector<Rgb>{0x8A2E47});
  EXPECT_EQ(stack.ColumnCount(), 10);

  EXPECT_EQ(stack.LeftClick(0, 0).objectText, std::optional<std::string>("main()"));
  EXPECT_EQ(Texts(detail), (std::vector<std::string>{"int  n  : 4", "Hero h  : <      3>"}));
  // A struct local opens named by its value.
  detail.LeftClick(1, 0);
  EXPECT_EQ(detail.ObjectPath(), "main().h");
  detail.RightClick(0);
  // The method's frame opens its "this" on a right click; a plain frame does nothing.
  EXPECT_EQ(stack.RightClick(1).objectText, std::optional<std::string>("Hero::Walk"));
  EXPECT_EQ(stack.Selected(), 1);
  EXPECT_FALSE(stack.RightClick(2).objectText.has_value());
  // Still the hero from the method's frame, since the right click on the plain frame opened
  // nothing.
  EXPECT_EQ(detail.Path().back().page, m.hero);

  // A current-function struct local opens named by its value text.
  m.vm.stack = {mainFrame, -1};
  stack.LeftClick(0, 0);
  // Row 1 was the string "label" under the earlier stack and is main's struct now; the test does
  // not refresh the view in between, so the click goes by the present stack. The new name replaces
  // the path.
  current.LeftClick(1, 0);
  EXPECT_EQ(detail.ObjectPath(), "<      3>");
}

TEST(VariableRowsTest, UnderlinesAndHover) {
  VariableModel m;
  m.SetGlobals({{10, "n", 4, "zasm\\a.zasm"}, {13, "hero", m.hero, "zasm\\a.zasm"}});
  CVarView detail(ViewKind::kDetail, m.source);
  CVarView globals(ViewKind::kGlobals, m.source, &detail);
  CVarView pages(ViewKind::kPages, m.source, &detail);
  EXPECT_FALSE(globals.Underline(0).has_value());
  // Returns whether the hovered row changed: the second call with the same row gives false.
  EXPECT_TRUE(globals.SetHover(0));
  EXPECT_FALSE(globals.SetHover(0));
  EXPECT_EQ(globals.Underline(0), std::optional<Rgb>(0xC0C0C0));
  globals.SetHover(1);
  EXPECT_EQ(globals.Underline(1), std::optional<Rgb>(0x0000C0));
  globals.LeftClick(1, 0);
  EXPECT_EQ(globals.Underline(1), std::optional<Rgb>(0xC00000));
  // There are two rows, so 5 is outside: the hover falls from 1 to -1, which counts as a change.
  EXPECT_TRUE(globals.SetHover(5));
  EXPECT_EQ(globals.Hover(), -1);
  // Page-list rows always take the expandable line.
  pages.SetHover(m.hi);
  EXPECT_EQ(pages.Underline(m.hi), std::optional<Rgb>(0x0000C0));
  EXPECT_GT(pages.Row(m.hi).columns, 0);
}

TEST(VariableRowsTest, EditTargetsNameTheSlotBehindARow) {
  VariableModel m;
  m.SetGlobals({{11, "f", FloatBits(1.5f), "zasm\\a.zasm"}, {13, "hero", m.hero, "zasm\\a.zasm"}});
  CVarView detail(ViewKind::kDetail, m.source);
  CVarView globals(ViewKind::kGlobals, m.source, &detail);
  CVarView pages(ViewKind::kPages, m.source, &detail);
  auto target = globals.EditTargetOf(0);
  EXPECT_TRUE(target.valid);
  EXPECT_EQ(target.type, 11);
  EXPECT_EQ(target.page, m.globalPage);
  EXPECT_EQ(target.slot, 0);
  // The value is the slot's raw word, so a float comes as its bits.
  EXPECT_EQ(target.value, FloatBits(1.5f));
  EXPECT_EQ(globals.EditNameOf(0), "f");
  EXPECT_FALSE(globals.EditTargetOf(1).valid);  // a struct is no leaf
  target = pages.EditTargetOf(m.hi);
  EXPECT_TRUE(target.valid);
  // For a page-list row the value is the page number itself; the string page can be edited this
  // way, the struct page below cannot.
  EXPECT_EQ(target.value, m.hi);
  EXPECT_EQ(pages.EditNameOf(m.hi), "[" + std::to_string(m.hi) + "]");
  EXPECT_FALSE(pages.EditTargetOf(m.hero).valid);
  globals.LeftClick(1, 0);
  target = detail.EditTargetOf(2);
  EXPECT_EQ(target.type, 12);
  EXPECT_EQ(target.page, m.hero);
  EXPECT_EQ(target.slot, 2);
  EXPECT_EQ(target.value, m.hi);
  EXPECT_EQ(detail.EditNameOf(2), "name");
  // An array's element is named by its index.
  ASSERT_TRUE(detail.OpenInDetail(m.row0, "row", true));
  target = detail.EditTargetOf(1);
  EXPECT_TRUE(target.valid);
  EXPECT_EQ(detail.EditNameOf(1), "[1]");
}

TEST(VariableRowsTest, DamagedPagesLeaveRowsEmpty) {
  VariableModel m;
  // Three globals named but the global page holds two slots.
  m.SetGlobals(
      {{10, "a", 1, "zasm\\a.zasm"}, {13, "b", 777, "zasm\\a.zasm"}, {10, "c", 3, "zasm\\a.zasm"}});
  // Cut after SetGlobals wrote three words: 8 bytes hold slots 0 and 1, so the third global has a
  // name but no value.
  m.vm.Page(m.globalPage).memory->bytes.resize(8);
  CVarView detail(ViewKind::kDetail, m.source);
  CVarView globals(ViewKind::kGlobals, m.source, &detail);
  globals.Refresh();
  ASSERT_EQ(globals.RowCount(), 3);
  EXPECT_EQ(Text(globals.Row(2)), "");
  // A struct value past the page table opens nothing.
  EXPECT_FALSE(globals.LeftClick(1, 0).objectText.has_value());
  // A delegate page cut inside its second entry shows the first only.
  const int32_t cut = m.vm.AddPage(5, {m.hero, 3, 0, 1});
  EXPECT_TRUE(detail.OpenInDetail(cut, "d", true));
  // Four words are one full entry of three and one left over.
  EXPECT_EQ(detail.RowCount(), 1);
  // A stack whose frames are gone lists empty names.
  m.vm.stack = {12345, -7, -1};
  CVarView stack(ViewKind::kStack, m.source, &detail);
  stack.Refresh();
  // 12345 and -7 each get a row; the -1 ends the list.
  EXPECT_EQ(Texts(stack), (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(stack.LeftClick(0, 0).objectText.has_value());
}

TEST(VariableRowsTest, StatusLine) {
  VariableModel m;
  // Bytes page by page: "hi" with its terminator 3, pos 4, hero 12, row0 8, grid 8, delegate 24,
  // which makes 59. The empty global page and the free entry add nothing.
  EXPECT_EQ(m.source.MemoryTotal(), 3 + 4 + 12 + 8 + 8 + 24);
  m.vm.stack = {m.vm.AddPage(1, {1})};
  m.vm.Page(m.vm.stack[0]).layout = 2;
  EXPECT_EQ(m.source.CurrentFunctionName(), "inner");
  const std::tuple<int32_t, const char*, const char*, const char*> cases[] = {
      {2048, "main", "hero.pos", "ﾒﾓﾘ使用量 2 KB, ｶﾚﾝﾄ関数 = main, ｵﾌﾞｼﾞｪｸﾄ = hero.pos"},
      {1023, "", "", "ﾒﾓﾘ使用量 0 KB, ｶﾚﾝﾄ関数 = ???"},
  };
  for (const auto& [total, function, path, text] : cases)
    EXPECT_EQ(
        platform::SjisToUtf8Lossy(dpvariable::VariableSource::StatusText(total, function, path)),
        text);
}

}  // namespace
