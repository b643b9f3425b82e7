/*
 * Pins down the text the source view produces: which words and comments get a colour, which mark a
 * line carries, which token lies under a cell, and what a variable's balloon says, how it is
 * coloured and where it goes. Most tests run tables of inputs and expected results. The token
 * index is also compared with a plain scan on random tokens. The balloon tests build a small VM
 * from byte pages, where a slot may hold a value or the number of another page, so the order in
 * which pages are added decides the numbers seen in the expected texts.
 */
#include "debugger/source_view.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/string_wrapper.h"
#include "platform/text.h"

namespace {

using dpanalysis::VariableToken;

TEST(SourceViewTest, KeywordsAreExactAndCaseSensitive) {
  const char* words[] = {"void",   "int",     "float",   "string",   "bool",        "const",
                         "array",  "struct",  "class",   "functype", "delegate",    "ref",
                         "ifdef",  "ifndef",  "endif",   "assert",   "objectgroup", "system",
                         "this",   "private", "public",  "if",       "else",        "while",
                         "for",    "do",      "break",   "continue", "return",      "goto",
                         "switch", "case",    "default", "jump",     "jumps"};
  // The loop below can only check words that are listed, so the count stops the build if one is
  // dropped or added by accident.
  static_assert(std::size(words) == 35);
  for (const char* word : words) EXPECT_TRUE(dpanalysis::IsSourceKeyword(word)) << word;
  // Near misses: other case, one letter too many, a bare prefix, the empty string and a trailing
  // space. A match must cover the whole word exactly.
  for (const char* word : {"Int", "INT", "jumpss", "in", "", "class ", "null", "true"})
    EXPECT_FALSE(dpanalysis::IsSourceKeyword(word)) << word;
}

// Each character of each line as K (keyword blue), C (comment green), . (plain: no
// colour of its own) or ? (any other colour).
std::vector<std::string> Paint(std::string_view text) {
  dpanalysis::CSourceText source;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(source.Assign(text));
  // Comments are searched over the whole text before any line is coloured, since a block may open
  // on one line and close on a later one.
  const auto comments = dpanalysis::FindCommentRanges(source.Split());
  std::vector<std::string> out;
  for (size_t line = 0; line < source.LineCount(); ++line) {
    std::string marks;
    for (const auto& run :
         dpanalysis::ColourLine(source.Line(line), source.LineStart(line), comments)) {
      const char mark = run.colour == dpanalysis::kKeywordColour   ? 'K'
                        : run.colour == dpanalysis::kCommentColour ? 'C'
                        : run.colour == -1                         ? '.'
                                                                   : '?';
      // A run counts characters, not bytes, so the marks line up with what is displayed and a
      // two-byte character adds one mark.
      marks.append(static_cast<size_t>(run.count), mark);
    }
    out.push_back(marks);
  }
  return out;
}

TEST(SourceViewTest, KeywordAndCommentColours) {
  struct Case {
    const char* text;
    std::vector<std::string> marks;
  } cases[] = {
      {"int a; // if", {"KKK....CCCCC"}},
      {"internal iff", {"............"}},
      {"/* a */ int", {"CCCCCCC.KKK"}},
      {"a /* b\r\nc */ int\n", {"..CCCC", "CCCC.KKK"}},
      // An unterminated block colours nothing, even a later line comment.
      {"int /* x\nif // y\n", {"KKK.....", "KK....."}},
      // Quotes are not strings: "//" inside them starts a comment.
      {"s = \"//if\"", {".....CCCCC"}},
      // A two-byte character is one cell of a word; "\x81/" is not a comment.
      {"\x82\xa0int \x81/ if", {".......KK"}},
      {"x=1;\tif", {".....KK"}},
  };
  // Whole vectors are compared, so a missing or extra line fails as well as a wrong mark.
  for (const Case& c : cases) EXPECT_EQ(Paint(c.text), c.marks) << c.text;
}

TEST(SourceViewTest, LineMarksByPriority) {
  using dpanalysis::LineMark;
  // Shown file 0, current line 3 of file 0, list line 5 of file 0.
  const dpanalysis::MarkInputs here{0, 0, 3, 0, 5};
  // Same line numbers, but the current and list lines are in file 1 while file 0 is shown. Rows 3
  // and 5 must then lose those marks, and the breakpoint on row 5 shows through.
  const dpanalysis::MarkInputs elsewhere{0, 1, 3, 1, 5};
  struct Case {
    // A reference to one of the two locals above, which outlive the table.
    const dpanalysis::MarkInputs& in;
    int32_t row;
    bool breakpoint;
    LineMark mark;
  } cases[] = {
      {here, 3, true, LineMark::kCurrent},  // the current line hides a breakpoint
      {here, 5, true, LineMark::kList},
      {here, 4, true, LineMark::kBreakpoint},
      {here, 4, false, LineMark::kNone},
      {elsewhere, 3, false, LineMark::kNone},
      {elsewhere, 5, true, LineMark::kBreakpoint},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dpanalysis::MarkOf(c.in, c.row, c.breakpoint), c.mark) << c.row << c.breakpoint;
}

// In the cases below kind 0 is a global, 1 a local, 2 a constant and 3 a member. The function
// number matters for locals and members, whose values are looked up through a stack frame of that
// function.
VariableToken BalloonToken(int32_t kind, const char* name, int32_t type, int32_t index,
                           int32_t function = 0) {
  VariableToken t;
  t.kind = kind;
  t.name = name;
  t.type = type;
  t.index = index;
  t.function = function;
  return t;
}

TEST(SourceViewTest, TokenHitTestMatchesTheScan) {
  std::vector<VariableToken> tokens;
  // Each entry is line, first column, end column. Tokens 0 and 2 overlap on columns 6 to 8, token
  // 3 starts exactly where token 2 ends, token 4 is empty, and token 5 has a negative line.
  for (auto [line, first, end] : std::vector<std::array<int32_t, 3>>{
           {2, 4, 9}, {0, 0, 3}, {2, 6, 12}, {2, 12, 13}, {5, 3, 3}, {-1, 0, 5}}) {
    VariableToken t;
    t.line = line;
    t.firstColumn = first;
    t.endColumn = end;
    tokens.push_back(t);
  }
  dpanalysis::CTokenIndex index;
  index.Build(tokens);
  // Overlaps answer the first token in list order; ends are excluded.
  EXPECT_EQ(index.Find(2, 6), 0);
  // Column 9 is the excluded end of token 0 but still inside token 2, which runs from 6 up to 12.
  EXPECT_EQ(index.Find(2, 9), 2);
  EXPECT_EQ(index.Find(2, 12), 3);
  // A token from column 3 to column 3 covers no cell, so it can never be hit.
  EXPECT_EQ(index.Find(5, 3), -1);
  // A fixed seed gives the same tokens on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // From no tokens at all to 3000 on 40 lines, about 75 a line, where overlaps are certain and the
  // first-in-list rule is put under load.
  for (int n : {0, 1, 50, 3000}) {
    tokens.clear();
    for (int k = 0; k < n; ++k) {
      VariableToken t;
      t.line = static_cast<int32_t>(random() % 40);
      t.firstColumn = static_cast<int32_t>(random() % 60);
      // The width can be 0, so empty tokens occur here too. The largest possible end is 59 + 7 =
      // 66.
      t.endColumn = t.firstColumn + static_cast<int32_t>(random() % 8);
      tokens.push_back(t);
    }
    // The same index is built again for each size, so Build must replace what it held before.
    index.Build(tokens);
    // Rows and columns go past the generated ranges on both sides, so cells before the first and
    // after the last token are compared as well.
    for (int32_t row = -1; row <= 41; ++row)
      for (int32_t col = -1; col <= 70; ++col)
        ASSERT_EQ(index.Find(row, col), dpanalysis::ScanTokenAt(tokens, row, col))
            << n << " " << row << " " << col;
  }
}

TEST(SourceViewTest, TypeNames) {
  VariableToken named;
  named.structName = "Foo";
  // The struct name stays "Foo" for every row, so it must appear for the struct types and leave
  // the others untouched. Numbers without a known type give "(?)".
  const std::pair<int32_t, const char*> tokenNames[] = {{10, "int"},
                                                        {11, "float"},
                                                        {12, "string"},
                                                        {13, "Foo"},
                                                        {14, "array@int"},
                                                        {17, "array@Foo"},
                                                        {18, "ref int"},
                                                        {21, "ref Foo"},
                                                        {24, "ref array@string"},
                                                        {25, "ref array@Foo"},
                                                        {27, "functype"},
                                                        {30, "array@functype"},
                                                        {32, "ref array@functype"},
                                                        {47, "bool"},
                                                        {50, "array@bool"},
                                                        {52, "ref array@bool"},
                                                        {63, "delegate"},
                                                        {68, "ref array@delegate"},
                                                        {26, "(?)"},
                                                        {-1, "(?)"}};
  for (auto [type, text] : tokenNames) {
    named.type = type;
    EXPECT_EQ(dpanalysis::TokenTypeName(named), text) << type;
  }
  // A member's type arrives without a token, so there is no struct name to show and the plain word
  // "struct" stands in.
  const std::pair<int32_t, const char*> memberNames[] = {
      {13, "struct"}, {17, "array@struct"}, {21, "ref struct"}, {25, "ref array@struct"},
      {11, "float"},  {67, "ref delegate"}, {99, "(?)"}};
  for (auto [type, text] : memberNames) EXPECT_EQ(dpanalysis::MemberTypeName(type), text) << type;
}

// ---- Balloons over a VM of hand-made pages ----

class CPageBytes final : public IMemory {
 public:
  explicit CPageBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // The count is not kept: the VM's unique_ptr owns the page, and a Release must not delete it.
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  bool Reset(int32_t) override { return false; }
  bool Resize(int32_t) override { return false; }
  void Clear() override {}
  int32_t GetSize() const override { return static_cast<int32_t>(bytes_.size()); }
  uint8_t* GetData() override { return bytes_.empty() ? nullptr : bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

// The frame's own page, the function running in it, and the page of its "this" object, -1 for a
// function without one.
struct BalloonFrame {
  int32_t page;
  int32_t function;
  int32_t self;
};

// One object implements all three interfaces, so the same pages, frames and globals answer
// whichever way the balloon code asks.
class CBalloonVM final : public IVMGlobal, public IVMDebugPage3, public IVMDebugTvbFile {
 public:
  std::vector<std::unique_ptr<CPageBytes>> pages;  // null: freed
  std::vector<BalloonFrame> frames;                // innermost first
  std::vector<int32_t> globalWords;
  common::CStringWrapper globalText{"hi"};
  // The global that GetAt answers with globalText instead of a word; -1 for none.
  int32_t globalTextIndex = -1;
  int32_t structIndex = 4;
  std::vector<std::pair<int32_t, const char*>> members;  // type, name

  // The returned index is the page number other slots refer to. Pages are only appended, so it
  // stays valid.
  int32_t Add(std::vector<uint8_t> bytes) {
    pages.push_back(std::make_unique<CPageBytes>(std::move(bytes)));
    return static_cast<int32_t>(pages.size() - 1);
  }
  int32_t AddWords(const std::vector<int32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    return Add(std::move(bytes));
  }
  // Slots are 32-bit words, so a float is stored by its bit pattern: 1.5f becomes 0x3FC00000, not
  // 1.
  static int32_t Bits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
  }

  const char* GetName(int32_t) override { return nullptr; }
  int32_t GetNumof() override { return static_cast<int32_t>(globalWords.size()); }
  int32_t GetType(int32_t) override { return -1; }
  // The pointer leads to a string wrapper or to a word, so the reader must pick the cast from the
  // type. The index is not checked here: a caller has to compare it with GetNumof first, as the
  // "far" case does with slot 9 of 5.
  void* GetAt(int32_t i) override {
    if (i == globalTextIndex) return &globalText;
    return &globalWords[static_cast<size_t>(i)];
  }
  bool SetAt(int32_t, const void*) override { return false; }

  int32_t GetNumofPage() override { return static_cast<int32_t>(pages.size()); }
  // A number out of range and a freed page both answer null.
  IMemory* GetPageMemory(int32_t page) override {
    return page >= 0 && static_cast<size_t>(page) < pages.size()
               ? pages[static_cast<size_t>(page)].get()
               : nullptr;
  }
  int32_t GetLocalPage() override { return -1; }
  int32_t GetLocalPage2() override { return -1; }
  int32_t GetStructPage() override { return -1; }
  int32_t GetPageKind(int32_t) override { return -1; }
  // Maps a frame's page to its function; -1 tells that the page is no frame.
  int32_t GetFrameLayout(int32_t page) override {
    for (const BalloonFrame& f : frames)
      if (f.page == page) return f.function;
    return -1;
  }
  // Every page claims the same struct, so the tests need only one member list.
  int32_t GetStructType(int32_t) override { return structIndex; }
  int32_t GetGlobalPage() override { return 0; }
  int32_t GetArrayDimension(int32_t) override { return -1; }
  int32_t GetArrayType(int32_t) override { return -1; }
  int32_t GetNumofLocalPage() override { return static_cast<int32_t>(frames.size()); }
  int32_t GetLocalPageAt(int32_t k) override { return frames[static_cast<size_t>(k)].page; }
  int32_t GetArrayStructType(int32_t) override { return -1; }
  int32_t GetRefCount(int32_t) override { return -1; }
  int32_t GetThisPage(int32_t page) override {
    for (const BalloonFrame& f : frames)
      if (f.page == page) return f.self;
    return -1;
  }

  const char* GetFuncName(int32_t) override { return nullptr; }
  const char* GetStructName(int32_t) override { return nullptr; }
  int32_t GetFuncNumofVar(int32_t) override { return 0; }
  int32_t GetFuncVarType(int32_t, int32_t) override { return -1; }
  const char* GetFuncVarName(int32_t, int32_t) override { return nullptr; }
  int32_t GetNumofGlobal() override { return 0; }
  int32_t GetGlobalType(int32_t) override { return -1; }
  const char* GetGlobalName(int32_t) override { return nullptr; }
  int32_t GetStructNumofMember(int32_t s) override {
    return s == structIndex ? static_cast<int32_t>(members.size()) : 0;
  }
  int32_t GetStructMemberType(int32_t, int32_t m) override {
    return members[static_cast<size_t>(m)].first;
  }
  const char* GetStructMemberName(int32_t, int32_t m) override {
    return members[static_cast<size_t>(m)].second;
  }
};

std::string Shown(const VariableToken& token, const dpanalysis::BalloonFaces& faces) {
  return platform::SjisToUtf8Lossy(dpanalysis::BalloonText(token, faces));
}

TEST(SourceViewTest, BalloonTextsReadLiveValues) {
  CBalloonVM vm;
  // Must be the first Add, because GetGlobalPage answers 0.
  const int32_t globals = vm.Add({});  // page 0, filled below
  // The 'x' after the NUL must not show up in the text.
  const int32_t bob = vm.Add({'B', 'o', 'b', 0, 'x'});
  const int32_t unended = vm.Add({'a', 'b'});
  // The fifth member has no name, so the expected struct text leaves it out together with its
  // value 99. The others are padded to the longest, "string name".
  vm.members = {{10, "hp"}, {12, "name"}, {11, "x"}, {13, "pos"}, {10, nullptr}};
  // Slot 1 holds a page number, since strings live on pages of their own. The nested struct in
  // slot 3 is shown as its bare slot value, 12.
  const int32_t hero = vm.AddWords({7, bob, CBalloonVM::Bits(0.5f), 12, 99});
  std::vector<int32_t> numbers;
  // Twelve elements make the array text wrap once, after ten.
  for (int32_t i = 0; i < 12; ++i) numbers.push_back(i);
  const int32_t array = vm.AddWords(numbers);
  const int32_t target = vm.AddWords({10, 20, 30});
  // The expected "[2]" for these 24 bytes means 12 bytes per delegate.
  const int32_t delegates = vm.Add(std::vector<uint8_t>(24));
  const int32_t freed = vm.Add({});
  // Only the memory goes; the entry stays, so number 7 now names a freed page and later pages keep
  // their numbers.
  vm.pages[static_cast<size_t>(freed)].reset();
  vm.pages[static_cast<size_t>(globals)] =
      std::make_unique<CPageBytes>(std::vector<uint8_t>(8 * 4));
  // Plain globals are read from here through GetAt, not from page 0, whose slot 0 is 0 while
  // "counter" shows 3. Word 2 is hidden by the global text, and word 3 is 2 to show that any
  // nonzero bool is true.
  vm.globalWords = {3, CBalloonVM::Bits(1.5f), 0, 2, 0};
  vm.globalTextIndex = 2;
  auto& globalPage = *vm.pages[0];
  // Slots 5 and 6 hold the page numbers of the struct and the array. They lie past the five
  // globalWords, so these two must be read from the page.
  const int32_t globalSlots[] = {0, 0, 0, 0, 0, hero, array, 0};
  std::memcpy(globalPage.GetData(), globalSlots, sizeof globalSlots);
  // Function 5 calls itself; its innermost frame holds 41. Function 7 is a method.
  const int32_t inner =
      vm.AddWords({41, CBalloonVM::Bits(2.25f), unended, target, 1, freed, delegates, target, 7});
  const int32_t outer = vm.AddWords({40});
  const int32_t method = vm.AddWords({0});
  // Innermost first, so "n" of function 5 finds 41 and not the outer call's 40. A member goes
  // through the frame of function 7 to the hero page, where slot 0 is 7.
  vm.frames = {{inner, 5, -1}, {outer, 5, -1}, {method, 7, hero}};
  const dpanalysis::BalloonFaces faces{&vm, &vm, &vm};

  // Constants carry their value in the token itself and need no page or frame.
  VariableToken constant = BalloonToken(2, "kMax", 10, 0);
  constant.intValue = -4;
  VariableToken constantText = BalloonToken(2, "kName", 12, 0);
  constantText.stringValue = "abc";
  VariableToken structured = BalloonToken(0, "hero", 13, 5);
  structured.structName = "Hero";
  // A ref int takes two slots, page and index: slots 3 and 4 of the inner frame hold 5 and 1, and
  // word 1 of page 5 is 20. Slots 7 and 8 hold 5 and 7, but that page has three words, so the
  // result is "?".
  const struct Case {
    VariableToken token;
    const char* text;
  } cases[] = {
      {BalloonToken(0, "counter", 10, 0), "ｸﾞﾛｰﾊﾞﾙ int counter = 3"},
      {BalloonToken(0, "speed", 11, 1), "ｸﾞﾛｰﾊﾞﾙ float speed = 1.500000"},
      {BalloonToken(0, "title", 12, 2), "ｸﾞﾛｰﾊﾞﾙ string title = \"hi\""},
      {BalloonToken(0, "alive", 47, 3), "ｸﾞﾛｰﾊﾞﾙ bool alive = true"},
      {BalloonToken(0, "dead", 47, 4), "ｸﾞﾛｰﾊﾞﾙ bool dead = false"},
      {structured,
       "ｸﾞﾛｰﾊﾞﾙ Hero hero = {\nint hp      : 7\nstring name : \"Bob\"\nfloat x     : "
       "0.500000\nstruct pos  : 12\n}"},
      {BalloonToken(0, "table", 14, 6),
       "ｸﾞﾛｰﾊﾞﾙ array@int table = {\n0  1  2  3  4  5  6  7  8  9  \n10 11 \n}"},
      {BalloonToken(0, "far", 10, 9), "ｸﾞﾛｰﾊﾞﾙ int far = ?"},
      {BalloonToken(0, "r", 18, 0), "ｸﾞﾛｰﾊﾞﾙ ref int r = ?"},
      {BalloonToken(0, "odd", 99, 0), "ｸﾞﾛｰﾊﾞﾙ (?) odd = ?"},
      {BalloonToken(1, "n", 10, 0, 5), "ﾛｰｶﾙ int n = 41"},
      {BalloonToken(1, "f", 11, 1, 5), "ﾛｰｶﾙ float f = 2.250000"},
      // A text without its NUL ends with its page.
      {BalloonToken(1, "s", 12, 2, 5), "ﾛｰｶﾙ string s = \"ab\""},
      {BalloonToken(1, "p", 18, 3, 5), "ﾛｰｶﾙ ref int p = Pointer(5, 1) -> 20"},
      {BalloonToken(1, "q", 18, 7, 5), "ﾛｰｶﾙ ref int q = ?"},       // slot 7 past the target page
      {BalloonToken(1, "gone", 12, 5, 5), "ﾛｰｶﾙ string gone = ?"},  // freed page
      {BalloonToken(1, "rs", 20, 5, 5), "ﾛｰｶﾙ ref string rs = Pointer(7) -> ?"},
      {BalloonToken(1, "d", 63, 6, 5), "ﾛｰｶﾙ delegate d = [2]"},
      {BalloonToken(1, "past", 10, 9, 5), "ﾛｰｶﾙ int past = ?"},
      {BalloonToken(1, "n", 10, 0, 9), "ﾛｰｶﾙ int n = ?"},  // function 9 is not on the stack
      {BalloonToken(3, "hp", 10, 0, 7), "ﾒﾝﾊﾞ int hp = 7"},
      {BalloonToken(3, "hp", 10, 0, 5), "ﾒﾝﾊﾞ int hp = ?"},  // frames without "this" are passed
      {BalloonToken(3, "d", 63, 0, 7), "ﾒﾝﾊﾞ delegate d = ?"},
      {constant, "const int kMax = -4"},
      {constantText, "const string kName = \"abc\""},
      {BalloonToken(2, "k", 14, 0), "const array@int k = ?"},
      {BalloonToken(7, "x", 10, 0), "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.token, faces), c.text) << c.token.name;
  // Without the VM every value is "?".
  EXPECT_EQ(Shown(BalloonToken(1, "n", 10, 0, 5), {}), "ﾛｰｶﾙ int n = ?");
  EXPECT_EQ(Shown(BalloonToken(0, "counter", 10, 0), {}), "ｸﾞﾛｰﾊﾞﾙ int counter = ?");
}

TEST(SourceViewTest, BalloonColoursLinesAndPlace) {
  // Kinds 0 to 3 map to the kind plus one; anything else, negative included, falls back to 0.
  const std::pair<int32_t, int32_t> colours[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {-1, 0}};
  for (auto [kind, colour] : colours) EXPECT_EQ(dpanalysis::BalloonColour(kind), colour);
  using Lines = std::vector<std::string>;
  EXPECT_EQ(dpanalysis::SplitBalloonLines("one"), Lines{"one"});
  // A final line end adds no empty line, while an empty line in the middle is kept.
  EXPECT_EQ(dpanalysis::SplitBalloonLines("a\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(dpanalysis::SplitBalloonLines("a\n\nb"), (Lines{"a", "", "b"}));
  // "\x83\n" is one two-byte character, not a line end.
  EXPECT_EQ(dpanalysis::SplitBalloonLines("\x83\nx"), Lines{"\x83\nx"});
  const Lines lines = {"12345678", "1234"};  // 8 × 6 + 4 wide, 2 × 12 + 4 high
  // The box normally sits 20 below the pointer. At x = 280 it would pass the right edge, so it
  // moves to 300 - 52 = 248; at y = 290 it moves up to 300 - 28 = 272. In a 40 x 20 view those
  // differences are negative and the place stops at 0.
  const struct Case {
    int32_t px, py, width, height, x, y;
  } cases[] = {
      {10, 10, 300, 300, 10, 30},
      {280, 10, 300, 300, 248, 30},  // near the right edge
      {10, 290, 300, 300, 10, 272},  // near the bottom
      {10, 10, 40, 20, 0, 0},        // wider and taller than the view
  };
  for (const Case& c : cases) {
    const auto box = dpanalysis::PlaceBalloon(lines, c.px, c.py, c.width, c.height);
    // The size depends on the lines alone and stays the same even where the view is smaller than
    // the box.
    EXPECT_EQ(box.width, 52);
    EXPECT_EQ(box.height, 28);
    EXPECT_EQ(box.x, c.x) << c.px;
    EXPECT_EQ(box.y, c.y) << c.py;
  }
}

}  // namespace
