// Global and group saves through the real VM: round trips of every kind of
// global, the file layout, keys, versions, changed programs, groups, the system
// calls, and loads that must change nothing when the file does not fit.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/vm_data_program.h"
#include "tests/vm/vm_host.h"
#include "tools/writers/savedump.h"
#include "vm/exec/instructions/syscalls.h"
#include "vm/program/value_types.h"
#include "vm/saves/global_save.h"

namespace vmtest {
namespace {

using namespace trov3vm;
using Texts = std::vector<std::string>;

// Fourteen globals in declaration order, and the tests lean on that order and count: a full save
// answers 14, grid is global 7 when counted from zero, group GA owns two (gi and gf) and GB one
// (gs). A reference takes two globals, gr for the page and gr.slot for the slot.
constexpr char kProgram[] = R"(
.main main
.group GA
.group GB
.struct Inner
.member int a
.member string s
.struct Point
.member int x
.member float y
.member Inner in
.member array@int ai
.global int gi group=GA
.global float gf group=GA
.global bool gb
.global string gs group=GB
.global string ge
.global Point gp
.global array@int ga
.global array@int@2 grid
.global array@string gas
.global array@struct@Inner gast
.global ref int gr
.global int gr.slot
.global functype gfn
.global delegate gd
.gset gi 5
.gset gs "hello"
.func main void
    RETURN
)";

// Inner gained a member in front; gi was renamed; gf became an int.
constexpr char kChangedProgram[] = R"(
.main main
.group GA
.group GB
.struct Inner
.member int added
.member int a
.member string s
.struct Point
.member int x
.member float y
.member Inner in
.member array@int ai
.global int renamed group=GA
.global int gf group=GA
.global bool gb
.global string gs group=GB
.global string ge
.global Point gp
.global array@int ga
.global array@int@2 grid
.global array@string gas
.global array@struct@Inner gast
.global ref int gr
.global int gr.slot
.global functype gfn
.global delegate gd
.gset renamed 5
.gset gf 77
.func main void
    RETURN
)";

// Runs savers and loaders against a live VM's global page. The usual path is Start, FillGlobals,
// save, ScrambleGlobals, load, ExpectFilled. The scramble in between matters: without it a load
// that restored nothing would still pass.
class GlobalSaveTest : public VMHostTest {
 protected:
  // May be called twice in one test: the second call replaces the program and the VM, while files
  // already saved in the game folder stay for the new program to load.
  void Start(const char* source = kProgram) {
    WriteProgram(source);
    ASSERT_TRUE(StartVM());
    // Takes the messages gathered while starting, so that a later Messages() holds just what the
    // test itself caused.
    Messages();
  }
  CMemoryFrameManager& Mem() { return vm().Memory(); }
  // A name that is not declared fails the test here but does not end it; the -1 then goes on as
  // the largest uint32_t, which no global of these programs has.
  uint32_t Index(std::string_view name) {
    const int32_t i = FindVariableByName(vm().Program().globals, name);
    EXPECT_GE(i, 0) << name;
    return static_cast<uint32_t>(i);
  }
  // The raw word of a global. For an int, bool or float it is the value or its bits; for a string,
  // struct or array it is the number of the page that holds the contents, to be passed on to Page,
  // At or Text.
  VMValue Slot(std::string_view name) {
    VMValue v = 0;
    EXPECT_TRUE(Mem().GetSlotValue(Mem().GlobalPage(), Index(name), v));
    return v;
  }
  void SetSlot(std::string_view name, VMValue v) {
    ASSERT_TRUE(Mem().SetSlotValue(Mem().GlobalPage(), Index(name), v));
  }
  VMPage& Page(VMValue n) {
    VMPage* page = Mem().GetPage(n);
    EXPECT_NE(page, nullptr);
    return *page;
  }
  // Calls nest to walk down from page to page. At(At(gp, 2), 1) goes from the Point to its member
  // in, an Inner, and then to the page number of that Inner's string s.
  VMValue At(VMValue page, uint32_t slot) {
    VMValue v = -1;
    EXPECT_TRUE(Page(page).GetSlot(slot, v));
    return v;
  }
  // Takes the page number of a string, not the name of a global; for a global, write
  // Text(Slot("gs")).
  std::string Text(VMValue page) { return Page(page).GetString(); }
  std::string Path(const char* file) { return host_.gameFolder + file; }
  // As a message shows it: the host's own separators (the test's folders are ASCII).
  static std::string Shown(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }

  // Fills every kind of global with values other than its initial ones.
  void FillGlobals() {
    SetSlot("gi", 7);
    // Slots are 32-bit integers, so a float is stored by its bit pattern. A plain conversion would
    // store 2, and ExpectFilled reads the bits back as a float.
    SetSlot("gf", std::bit_cast<int32_t>(2.25f));
    SetSlot("gb", 1);
    Page(Slot("gs")).AssignText("text");
    // Left empty on purpose: an empty string takes its own path in the image, a marker instead of
    // an index into the string table.
    Page(Slot("ge")).AssignText("");
    // Point's slots follow its members: 0 is x, 1 is y, 2 is the page of the nested Inner and 3 is
    // the page of the array ai.
    const VMValue gp = Slot("gp");
    Page(gp).SetSlot(0, 3);
    Page(gp).SetSlot(1, std::bit_cast<int32_t>(-0.5f));
    Page(At(gp, 2)).SetSlot(0, 4);
    Page(At(At(gp, 2), 1)).AssignText("inner");
    const int32_t three[] = {3};
    // The array's page already exists when the globals do; this call gives that same page its
    // elements, so the number in slot 3 is still good on the next line.
    ASSERT_TRUE(Mem().AllocArrayPage(At(gp, 3), three, 1, false));
    for (uint32_t i = 0; i < 3; ++i) Page(At(gp, 3)).SetSlot(i, 100 + static_cast<int32_t>(i));
    const int32_t two[] = {2};
    ASSERT_TRUE(Mem().AllocArrayPage(Slot("ga"), two, 1, false));
    Page(Slot("ga")).SetSlot(0, 10);
    Page(Slot("ga")).SetSlot(1, 20);
    // The innermost dimension comes first: {3, 2} gives an outer page of two elements, each the
    // page of a row of three ints.
    const int32_t grid[] = {3, 2};
    ASSERT_TRUE(Mem().AllocArrayPage(Slot("grid"), grid, 2, false));
    for (uint32_t r = 0; r < 2; ++r) {
      for (uint32_t c = 0; c < 3; ++c) {
        // The value tells its own position: row 1, column 2 holds 1 * 10 + 2 = 12, so swapped rows
        // and columns would show up in ExpectFilled.
        Page(At(Slot("grid"), r)).SetSlot(c, static_cast<int32_t>(r * 10 + c));
      }
    }
    ASSERT_TRUE(Mem().AllocArrayPage(Slot("gas"), two, 1, false));
    Page(At(Slot("gas"), 0)).AssignText("a");
    Page(At(Slot("gas"), 1)).AssignText("b");
    ASSERT_TRUE(Mem().AllocArrayPage(Slot("gast"), two, 1, false));
    // Element 1 alone is filled and element 0 keeps its initial members, so an array restored with
    // its elements shifted would be noticed.
    Page(At(Slot("gast"), 1)).SetSlot(0, 42);
    Page(At(At(Slot("gast"), 1), 1)).AssignText("element");
  }

  // Changes every global FillGlobals set.
  void ScrambleGlobals() {
    SetSlot("gi", -1);
    SetSlot("gf", 0);
    SetSlot("gb", 0);
    Page(Slot("gs")).AssignText("other");
    Page(Slot("ge")).AssignText("not empty");
    const VMValue gp = Slot("gp");
    Page(gp).SetSlot(0, 0);
    Page(At(gp, 2)).SetSlot(0, 0);
    Page(At(At(gp, 2), 1)).AssignText("x");
    // Freeing drops the elements but keeps the array's page and its number in the slot, which is
    // why later code can still ask such an array for its element count and get 0.
    Mem().FreeArrayPage(At(gp, 3));
    Mem().FreeArrayPage(Slot("ga"));
    Mem().FreeArrayPage(Slot("grid"));
    const int32_t one[] = {1};
    // grid is left with a single element and not empty. A load must therefore replace an array of
    // another shape, and a refused load can be recognized by the count still being 1.
    Mem().AllocArrayPage(Slot("grid"), one, 1, false);
    Mem().FreeArrayPage(Slot("gas"));
    Mem().FreeArrayPage(Slot("gast"));
  }

  void ExpectFilled() {
    EXPECT_EQ(Slot("gi"), 7);
    EXPECT_EQ(std::bit_cast<float>(Slot("gf")), 2.25f);
    EXPECT_EQ(Slot("gb"), 1);
    EXPECT_EQ(Text(Slot("gs")), "text");
    EXPECT_EQ(Text(Slot("ge")), "");
    const VMValue gp = Slot("gp");
    EXPECT_EQ(At(gp, 0), 3);
    EXPECT_EQ(std::bit_cast<float>(At(gp, 1)), -0.5f);
    EXPECT_EQ(At(At(gp, 2), 0), 4);
    EXPECT_EQ(Text(At(At(gp, 2), 1)), "inner");
    // The counts are asserted before the elements are read, because reading a slot past the end of
    // a wrongly restored array would only bury the real failure under others.
    ASSERT_EQ(Page(At(gp, 3)).GetElementCount(), 3);
    EXPECT_EQ(At(At(gp, 3), 2), 102);
    ASSERT_EQ(Page(Slot("ga")).GetElementCount(), 2);
    EXPECT_EQ(At(Slot("ga"), 1), 20);
    const VMValue grid = Slot("grid");
    ASSERT_EQ(Page(grid).GetElementCount(), 2);
    // The count of 2 covers the outer level alone; rank tells a two-dimensional array from a flat
    // one with two elements.
    EXPECT_EQ(Page(grid).rank, 2);
    ASSERT_EQ(Page(At(grid, 1)).GetElementCount(), 3);
    EXPECT_EQ(At(At(grid, 1), 2), 12);
    EXPECT_EQ(At(At(grid, 0), 1), 1);
    ASSERT_EQ(Page(Slot("gas")).GetElementCount(), 2);
    EXPECT_EQ(Text(At(Slot("gas"), 1)), "b");
    ASSERT_EQ(Page(Slot("gast")).GetElementCount(), 2);
    EXPECT_EQ(At(At(Slot("gast"), 1), 0), 42);
    EXPECT_EQ(Text(At(At(Slot("gast"), 1), 1)), "element");
  }

  // A null group means a save of all globals, while "" is a group save whose group name is empty.
  // The two differ: the first counts 14 globals, the second none.
  bool Save(const char* file, const char* key, int32_t& count, const char* group = nullptr) {
    CGlobalSaver saver(vm().Compression());
    if (group != nullptr) {
      saver.groupName = group;
      saver.groupMode = true;
    }
    return saver.Save(Path(file), key, count, vm().Program(), Mem());
  }
  // Same group convention as Save. Note that the loader takes the key before the path and the
  // saver the path before the key; both are text, so swapping them still compiles.
  bool Load(const char* file, const char* key, int32_t& count, const char* group = nullptr) {
    CGlobalLoader loader(vm().Compression());
    if (group != nullptr) {
      loader.groupName = group;
      loader.groupMode = true;
    }
    return loader.Load(key, Path(file), count, vm().Program(), Mem());
  }
  // Builds the image in memory without touching a file, and copies the bytes up to the cursor,
  // which marks the end of what was written.
  std::vector<uint8_t> Image(const char* key = "k") {
    CGlobalSaver saver(vm().Compression());
    SaveImage image;
    EXPECT_TRUE(saver.BuildImage(key, vm().Program(), Mem(), image));
    return {image.buffer.data, image.buffer.data + image.cursor};
  }
  // Stores an altered or hand-made image through the VM's own compression object, so that Load can
  // read the file and gets as far as judging the image inside it.
  bool WriteGD(const char* file, const std::vector<uint8_t>& image) {
    return vm().Compression().WriteFile(Path(file), image.data(),
                                        static_cast<int32_t>(image.size()));
  }
  // Makes a string page and pushes its number, as a script does for a string argument. The system
  // call takes it off the stack, so after a call the depth counts only the answer.
  int32_t PushText(std::string_view text) {
    const int32_t page = Mem().NewStringPage(text);
    vm().Push(page);
    return page;
  }
};

TEST_F(GlobalSaveTest, SaveThenLoadWithTheSameKeyRestoresEveryKind) {
  Start();
  FillGlobals();
  int32_t saved = 0;
  ASSERT_TRUE(Save("g.sav", "key", saved));
  // Every declared global counts, including gr, gr.slot, gfn and gd, which FillGlobals does not
  // touch.
  EXPECT_EQ(saved, 14);
  ScrambleGlobals();
  int32_t loaded = 0;
  ASSERT_TRUE(Load("g.sav", "key", loaded));
  // The loader counts what it restored, so equal numbers mean that no global was skipped as
  // unknown or changed.
  EXPECT_EQ(loaded, saved);
  ExpectFilled();
  EXPECT_EQ(Messages(), Texts{});
}

TEST_F(GlobalSaveTest, ImageLayout) {
  Start();
  FillGlobals();
  const std::vector<uint8_t> bytes = Image("key");
  CGlobalLoader image(vm().Compression());
  // Parses without loading: the tables are filled for inspection and the VM's globals stay out of
  // it.
  ASSERT_TRUE(image.ParseImage("key", "", bytes.data(), bytes.size()));
  EXPECT_EQ(image.header[0], 1000);
  EXPECT_EQ(image.header[1], 7);
  // Fourteen header fields of four bytes make 56, the header's size; the next field repeats the
  // 14, here the number of globals.
  EXPECT_EQ(image.header[2], 56);
  EXPECT_EQ(image.header[3], 14);
  // Where the page table begins: 4 bytes for "key" and its terminator, 56 for the header and 1 for
  // the terminator of the empty group name, 61 in all.
  EXPECT_EQ(image.header[4], 4 + 56 + 1);  // "key", header, empty group name
  ASSERT_EQ(image.globalTable.size(), 14u);
  ASSERT_FALSE(image.pageTable.empty());
  // The first page entry is the global page itself. It has no struct definition, hence the key -1,
  // and its values are positions in the global table, starting with 0.
  EXPECT_EQ(image.pageTable[0].key, -1);
  EXPECT_EQ(image.pageTable[0].values.front(), 0);
  // Finds a global by name and returns a copy. A missing name fails the test and yields a blank
  // entry, so the checks that follow still run.
  auto global = [&image](const char* name) {
    for (const auto& g : image.globalTable)
      if (g.name == name) return g;
    ADD_FAILURE() << name;
    return GlobalSaveGlobalEntry{};
  };
  // An empty string is saved as a reserved value and takes no place in the string table, unlike
  // gs, whose value is an index into it.
  EXPECT_EQ(global("ge").value, kGlobalSaveEmptyString);
  EXPECT_EQ(global("gr").value, -1);
  EXPECT_EQ(global("gfn").value, 0);
  EXPECT_EQ(global("gd").value, 0);
  EXPECT_EQ(image.stringTable[static_cast<size_t>(global("gs").value)], "text");
  // The 2 x 3 array: rank 2, dimensions 3 then 2, two levels of three ints.
  const GlobalSaveArrayEntry& grid = image.arrayTable[static_cast<size_t>(global("grid").value)];
  EXPECT_EQ(grid.rank, 2);
  EXPECT_EQ(grid.dimensions, (std::vector<int32_t>{3, 2}));
  ASSERT_EQ(grid.levels.size(), 2u);
  EXPECT_EQ(grid.levels[1].count, 3);
  EXPECT_EQ(grid.levels[1].elementType, VT_INT);
  EXPECT_EQ(grid.levels[1].values, (std::vector<int32_t>{10, 11, 12}));
  // Inner enters the page table before the Point that holds it.
  const GlobalSavePageEntry& point = image.pageTable[static_cast<size_t>(global("gp").value)];
  ASSERT_EQ(point.values.size(), 4u);
  // Two steps are needed here: a struct page's value is a position in the int list, and the int
  // found there is the page table index of the nested Inner.
  const int32_t inner = image.intList[static_cast<size_t>(point.values[2])];
  EXPECT_LT(inner, global("gp").value);
  ASSERT_EQ(image.structDefs.size(), 2u);
  EXPECT_EQ(image.structDefs[0].name, "Inner");
  EXPECT_EQ(image.structDefs[1].name, "Point");
  // A struct page's key is an index into the struct definitions, so the loader can match members
  // by name even when the program's own struct numbers have moved.
  EXPECT_EQ(image.structDefs[static_cast<size_t>(point.key)].name, "Point");
}

TEST_F(GlobalSaveTest, AnotherKeyShowsTheKeyMessageAndChangesNothing) {
  Start();
  FillGlobals();
  int32_t n = 0;
  ASSERT_TRUE(Save("g.sav", "key", n));
  ScrambleGlobals();
  // A value that neither FillGlobals (7) nor ScrambleGlobals (-1) leaves behind, so finding 55
  // later proves that the refused load wrote nothing to gi.
  SetSlot("gi", 55);
  EXPECT_FALSE(Load("g.sav", "other", n));
  // n still held the 14 of the save, so this also checks that a refused load resets the count.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Messages(), Texts{"セーブファイル【 " + Shown(Path("g.sav")) +
                              " 】の読み込みに失敗しました\nキーが違います"});
  EXPECT_EQ(Slot("gi"), 55);
  EXPECT_EQ(Text(Slot("gs")), "other");
}

TEST_F(GlobalSaveTest, OtherVersionsShowTheVersionMessage) {
  Start();
  // One below and one above the version the saver writes, 7: older and newer files are both
  // refused.
  for (const int32_t version : {6, 8}) {
    std::vector<uint8_t> bytes = Image("k");
    // The image starts with the key and its terminator (2 bytes) and the first header field (4
    // bytes), so the version sits at byte 6. Another key length would move it.
    std::memcpy(bytes.data() + 2 + 4, &version, 4);  // after "k\0" and the magic
    ASSERT_TRUE(WriteGD("v.sav", bytes));
    SetSlot("gi", 31);
    int32_t n = 0;
    EXPECT_FALSE(Load("v.sav", "k", n));
    EXPECT_EQ(Messages(), Texts{"このセーブデータのバージョン【 " + std::to_string(version) +
                                " 】は未対応です"});
    EXPECT_EQ(Slot("gi"), 31);
  }
}

TEST_F(GlobalSaveTest, RenamedRetypedAndGrownGlobalsBehaveAsDeclared) {
  Start();
  FillGlobals();
  int32_t saved = 0;
  ASSERT_TRUE(Save("g.sav", "k", saved));
  // Starts a new VM with the changed program. The file in the game folder now meets globals and
  // structs that no longer match it exactly.
  Start(kChangedProgram);
  int32_t loaded = 0;
  ASSERT_TRUE(Load("g.sav", "k", loaded));
  EXPECT_EQ(Messages(), Texts{});
  // "gi" is gone and "gf" changed type: two fewer.
  EXPECT_EQ(loaded, saved - 2);
  // No saved global bears this name, so the 5 from the program's own initial value stays, and the
  // saved 7 is dropped with the name gi.
  EXPECT_EQ(Slot("renamed"), 5);
  // The saved gf is a float and the declared one an int. The loader leaves it alone instead of
  // copying the float's bits, so the initial 77 remains.
  EXPECT_EQ(Slot("gf"), 77);
  // Inner's new first member keeps its value; the others come back by name.
  const VMValue inner = At(Slot("gp"), 2);
  // The new member shifts the others by one: a was slot 0 when saved and is slot 1 now. Restoring
  // by position would have put the 4 into slot 0.
  EXPECT_EQ(At(inner, 0), 0);
  EXPECT_EQ(At(inner, 1), 4);
  EXPECT_EQ(Text(At(inner, 2)), "inner");
  EXPECT_EQ(At(At(Slot("gast"), 1), 1), 42);
  EXPECT_EQ(Text(Slot("gs")), "text");
}

// A hand-made image: gi = 99, then a Point whose page entry has one value
// where its definition has two members.
std::vector<uint8_t> MismatchedStructImage() {
  // The pieces go in image order: key, header, group name, pages, globals, strings, arrays, ints
  // and struct definitions. Each table's start is taken from the cursor as it is reached.
  SaveImage image;
  image.WriteString("k");
  const int32_t headerAt = image.cursor;
  // Reserves the 56 header bytes. The offsets that belong there are known only after the tables
  // have been written, so the real header replaces these zeros at the end.
  for (int i = 0; i < 14; ++i) image.WriteInt32(0);
  image.WriteString("");
  const int32_t pages = image.cursor;
  // A page entry is key, value count, values. This is the global page with two values, positions 0
  // and 1 in the global table.
  const int32_t entry0[] = {-1, 2, 0, 1};
  // Struct definition 0 with one value, position 0 in the int list. The definition below declares
  // two members, and this difference is the one thing wrong with the image.
  const int32_t entry1[] = {0, 1, 0};
  image.WriteIntArray(entry0, 4);
  image.WriteIntArray(entry1, 3);
  const int32_t globals = image.cursor;
  image.WriteInt32(VT_INT);
  image.WriteInt32(99);
  image.WriteString("gi");
  image.WriteInt32(VT_STRUCT);
  // gp's value is its index in the page table, so it points at entry1.
  image.WriteInt32(1);
  image.WriteString("gp");
  // The string and array tables are empty, so strings, arrays and ints all start at the same
  // offset. With the 2-byte key it is 2 + 56 + 1 + 28 + 22 = 109.
  const int32_t strings = image.cursor;
  const int32_t ints = image.cursor;
  image.WriteInt32(5);
  // The number of struct definitions: the int list is a single value, the 5 before this, and the
  // definitions follow straight after it.
  image.WriteInt32(1);
  image.WriteString("Point");
  image.WriteInt32(2);
  image.WriteInt32(VT_INT);
  image.WriteString("x");
  image.WriteInt32(VT_FLOAT);
  image.WriteString("y");
  // After the first four fields come pairs of offset and count for pages, globals, strings, arrays
  // and ints. The offset of strings appears twice because the empty array table starts there too.
  const int32_t header[] = {1000, 7, 56, 14, pages, 2, globals, 2, strings, 0, strings, 0, ints, 1};
  const int32_t end = image.cursor;
  // The cursor goes back to overwrite the zeros and then returns to the end; the image's length is
  // read from it.
  image.cursor = headerAt;
  image.WriteIntArray(header, 14);
  image.cursor = end;
  return {image.buffer.data, image.buffer.data + end};
}

TEST_F(GlobalSaveTest, AFileThatDoesNotFitChangesNothing) {
  Start();
  ASSERT_TRUE(WriteGD("bad.sav", MismatchedStructImage()));
  SetSlot("gi", 12);
  int32_t n = 0;
  EXPECT_FALSE(Load("bad.sav", "k", n));
  EXPECT_EQ(n, 0);
  // gi comes before gp, but the check of the whole image comes first.
  EXPECT_EQ(Slot("gi"), 12);
}

TEST_F(GlobalSaveTest, ArrayLevelsThatDoNotFitChangeNothing) {
  Start();
  FillGlobals();
  CGlobalSaver saver(vm().Compression());
  SaveImage image;
  ASSERT_TRUE(saver.BuildImage("k", vm().Program(), Mem(), image));
  CGlobalLoader loader(vm().Compression());
  const std::vector<uint8_t> bytes(image.buffer.data, image.buffer.data + image.cursor);
  // Must come after the image is built, or the image would hold the scrambled values and the
  // checks at the end could not tell a load from none.
  ScrambleGlobals();
  // This first parse of the intact bytes serves to get the header, whose field 12 says where the
  // int list begins and thus where the array table ends.
  ASSERT_TRUE(loader.ParseImage("k", "", bytes.data(), bytes.size()));
  std::vector<uint8_t> broken = bytes;
  // gast's entry {rank 1, [2], 1 level: 2 structs}: its dimension shrinks below
  // the level's count.
  // Find gast's rank-1 entry {1, 2, 1, 2, 13, ...} from the end of the array table.
  const int32_t pattern[] = {1, 2, 1, 2, VT_STRUCT};
  bool patched = false;
  // Walks back one byte at a time, since the names and strings before the array table leave its
  // entries at no particular alignment. Keeping at >= 20 leaves room for the whole 20-byte pattern
  // before it.
  for (size_t at = static_cast<size_t>(loader.header[12]); at >= 20 && !patched; --at) {
    if (std::memcmp(broken.data() + at - 20, pattern, 20) == 0) {
      const int32_t one = 1;
      // The second of the five ints, 16 bytes before the end of the match, is the dimension. It
      // goes from 2 to 1 while the level still claims two structs.
      std::memcpy(broken.data() + at - 16, &one, 4);
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  int32_t n = 0;
  EXPECT_FALSE(loader.LoadImage("k", "", broken.data(), broken.size(), n, vm().Program(), Mem()));
  // gi, ga and grid come before gast in the program, so a loader that wrote while it checked would
  // already have changed them. They still show the scrambled values.
  EXPECT_EQ(Slot("gi"), -1);
  EXPECT_EQ(Page(Slot("ga")).GetElementCount(), 0);
  EXPECT_EQ(Page(Slot("grid")).GetElementCount(), 1);
}

TEST_F(GlobalSaveTest, GroupSaves) {
  Start();
  FillGlobals();
  struct Case {
    const char* group;
    int32_t count;
  };
  // A group that no global names, and the empty name, give a valid file with nothing in it: the
  // save succeeds with a count of 0.
  for (const Case& c : {Case{"GA", 2}, Case{"GB", 1}, Case{"None", 0}, Case{"", 0}}) {
    // Starts at -1 so that the expected 0 must have been written by the saver.
    int32_t n = -1;
    ASSERT_TRUE(Save("grp.sav", "k", n, c.group)) << c.group;
    EXPECT_EQ(n, c.count) << c.group;
  }
  int32_t n = 0;
  ASSERT_TRUE(Save("ga.sav", "k", n, "GA"));
  ASSERT_TRUE(Save("all.sav", "k", n));
  ScrambleGlobals();
  // A file of another group restores nothing but answers true.
  ASSERT_TRUE(Load("ga.sav", "k", n, "GB"));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Slot("gi"), -1);
  ASSERT_TRUE(Load("ga.sav", "k", n, "GA"));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Slot("gi"), 7);
  // gs belongs to GB, so it is not in the file of GA and keeps its scrambled text.
  EXPECT_EQ(Text(Slot("gs")), "other");
  // A group load of a global save restores everything.
  ASSERT_TRUE(Load("all.sav", "k", n, "GB"));
  // The file, not the caller, decides here: all 14 globals come back although GB has just one.
  EXPECT_EQ(n, 14);
  ExpectFilled();
}

// The type code does not carry an array's rank: a saved array of another rank
// than the program declares is left alone like a changed type.
TEST_F(GlobalSaveTest, AnArrayOfAnotherRankIsLeftAlone) {
  Start();
  const int32_t one[] = {1};
  // Gives the global declared with two dimensions a flat array of one element, so that the file
  // holds a rank the declaration does not.
  ASSERT_TRUE(Mem().AllocArrayPage(Slot("grid"), one, 1, false));
  int32_t saved = 0;
  ASSERT_TRUE(Save("r.sav", "k", saved));
  // The flat array has to go before the page is given its proper 3 by 2 shape, the one that must
  // survive the load.
  ASSERT_TRUE(Mem().FreeArrayPage(Slot("grid")));
  const int32_t grid[] = {3, 2};
  ASSERT_TRUE(Mem().AllocArrayPage(Slot("grid"), grid, 2, false));
  int32_t loaded = 0;
  ASSERT_TRUE(Load("r.sav", "k", loaded));
  // One fewer than saved: grid is skipped and the load still succeeds for the others.
  EXPECT_EQ(loaded, saved - 1);
  EXPECT_EQ(Page(Slot("grid")).GetElementCount(), 2);
  EXPECT_EQ(Page(At(Slot("grid"), 0)).GetElementCount(), 3);
}

TEST_F(GlobalSaveTest, AFailedSaveKeepsThePreviousFile) {
  Start();
  FillGlobals();
  int32_t n = 0;
  ASSERT_TRUE(Save("g.sav", "k", n));
  // Keeps the real page number of gs, which is overwritten next and needed again to reach the
  // string.
  const VMValue text = Slot("gs");
  SetSlot("gs", 123456);  // a page that does not exist
  EXPECT_FALSE(Save("g.sav", "k", n));
  EXPECT_EQ(n, 0);
  // Must be put back before ScrambleGlobals, which writes through gs to its string page.
  SetSlot("gs", text);
  ScrambleGlobals();
  // The good file from the first save must still be complete: the failed one gave up without
  // replacing it.
  ASSERT_TRUE(Load("g.sav", "k", n));
  ExpectFilled();
}

TEST_F(GlobalSaveTest, SystemCalls) {
  Start();
  FillGlobals();
  const std::string folder = host_.gameFolder + "SaveData\\";
  // Arguments go on the stack in the order key, then file name, and the call leaves a single int,
  // 1 for success.
  PushText("key");
  PushText("sys.sav");
  SysGlobalSave(vm());
  ASSERT_EQ(vm().StackDepth(), 1);
  EXPECT_EQ(vm().Pop(), 1);
  ScrambleGlobals();
  PushText("key");
  PushText("sys.sav");
  SysGlobalLoad(vm());
  ASSERT_EQ(vm().StackDepth(), 1);
  EXPECT_EQ(vm().Pop(), 1);
  ExpectFilled();
  EXPECT_EQ(Messages(), Texts{});

  // Group save with its count in gi; an empty group name stores 0 and pushes 0.
  const int32_t global = Mem().GlobalPage();
  // The count's target is a reference, pushed as page and slot, and it names gb here. GA saves two
  // globals, so gb becomes 2 while the call itself answers 1.
  for (const char* group : {"GA", ""}) {
    PushText("key");
    PushText("grp.sav");
    PushText(group);
    vm().Push(global);
    vm().Push(static_cast<int32_t>(Index("gb")));
    SysGroupSave(vm());
    ASSERT_EQ(vm().StackDepth(), 1);
    EXPECT_EQ(vm().Pop(), *group != '\0' ? 1 : 0);
    EXPECT_EQ(Slot("gb"), *group != '\0' ? 2 : 0);
  }
  SetSlot("gi", 0);
  PushText("key");
  PushText("grp.sav");
  // The file still holds the GA save: the later call with the empty name did not replace it, or gi
  // could not come back as 7 below.
  PushText("GA");
  vm().Push(global);
  vm().Push(static_cast<int32_t>(Index("gb")));
  SysGroupLoad(vm());
  EXPECT_EQ(vm().Pop(), 1);
  EXPECT_EQ(Slot("gb"), 2);
  EXPECT_EQ(Slot("gi"), 7);

  PushText("wrong");
  PushText("sys.sav");
  SysGlobalLoad(vm());
  // A failed load pushes no answer. It shows two messages instead, first the loader's reason and
  // then the notice that the system stops.
  EXPECT_EQ(vm().StackDepth(), 0);
  const Texts messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "セーブファイル【 " + Shown(folder) +
                             "sys.sav 】の読み込みに失敗しました\nキーが違います");
  EXPECT_EQ(messages[1], "セーブデータ【 " + Shown(folder) +
                             "sys.sav 】のロードに失敗しました\nシステムを停止します");
}

TEST_F(GlobalSaveTest, AScriptSavesAndLoadsThroughCallsys) {
  // The script saves with gi = 11, sets gi to 0 and loads. The answer of the save is held in the
  // local s, because the load puts every global back to its state at the time of the save, when
  // saved was still 0. loaded is assigned after the load has finished, so its 1 stays.
  ASSERT_TRUE(RunProgram(R"(
.main main
.global int gi
.global int saved
.global int loaded
.func main void
.local int s
    PUSH_GLOBALPAGE
    PUSH global:gi
    PUSH 11
    ASSIGN
    POP
    PUSH_LOCALPAGE
    PUSH local:s
    S_PUSH "key"
    S_PUSH "script.sav"
    CALLSYS system.GlobalSave
    ASSIGN
    POP
    PUSH_GLOBALPAGE
    PUSH global:gi
    PUSH 0
    ASSIGN
    POP
    PUSH_GLOBALPAGE
    PUSH global:loaded
    S_PUSH "key"
    S_PUSH "script.sav"
    CALLSYS system.GlobalLoad
    ASSIGN
    POP
    PUSH_GLOBALPAGE
    PUSH global:saved
    PUSH_LOCALPAGE
    PUSH local:s
    REF
    ASSIGN
    POP
    PUSH 0
    CALLSYS system.Exit
    RETURN
)"));
  EXPECT_EQ(Messages(), Texts{});
  // The load also restored "saved"; the save's answer went through a local.
  EXPECT_EQ(GlobalInt("saved"), 1);
  EXPECT_EQ(GlobalInt("loaded"), 1);
  EXPECT_EQ(GlobalInt("gi"), 11);
}

TEST_F(GlobalSaveTest, SaveDumpDecodesTheImage) {
  Start();
  FillGlobals();
  const std::vector<uint8_t> bytes = Image("key");
  // The dump writes to a stream, so a temporary file catches the text; it is rewound and read back
  // in blocks, and closing it also removes it.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(tools::DumpGlobalSave(bytes.data(), bytes.size(), out));
  std::rewind(out);
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) text.append(chunk, n);
  std::fclose(out);
  EXPECT_NE(text.find("key \"key\""), std::string::npos) << text;
  EXPECT_NE(text.find("global 7: array@int grid"), std::string::npos) << text;
  EXPECT_NE(text.find("rank 2, dimensions [3, 2], 2 levels"), std::string::npos) << text;
  EXPECT_NE(text.find("def 1: Point"), std::string::npos) << text;
  // Something that is not a global save.
  const uint8_t other[] = {'R', 'S', 'M', 0, 1, 2, 3, 4};
  EXPECT_FALSE(tools::DumpGlobalSave(other, sizeof other, stdout));
}

// The hand-built data program (the fuzz target's): a round trip in plain page
// memory, and the fuzz seeds when ZORNA_GLOBAL_SAVE_SEEDS names a folder.
TEST(GlobalSaveImageTest, DataProgramRoundTripAndFuzzSeeds) {
  vmdatatest::Host host;
  ASSERT_TRUE(host.built);
  SaveCompression compression;
  CMemoryFrameManager memory(host);
  ASSERT_TRUE(memory.CreateGlobalPage());
  VMPage& globals = *memory.GetPage(memory.GlobalPage());
  auto slot = [](const VMPage& page, uint32_t i) {
    VMValue v = -1;
    page.GetSlot(i, v);
    return v;
  };
  // The bytes go into a std::string with an explicit length, since an image is full of zero bytes
  // and must not be cut at the first one.
  auto image = [&](CMemoryFrameManager& m) {
    CGlobalSaver saver(compression);
    SaveImage made;
    EXPECT_TRUE(saver.BuildImage("seed", host.program, m, made));
    return std::string(reinterpret_cast<const char*>(made.buffer.data),
                       static_cast<size_t>(made.cursor));
  };
  // Taken before any global is changed, as the smallest image of this program; it is the first of
  // the two seeds.
  const std::string plain = image(memory);

  globals.SetSlot(vmdatatest::kGlobalInt, 9);
  memory.GetPage(slot(globals, vmdatatest::kGlobalString))->AssignText("seed");
  const int32_t four[] = {4};
  ASSERT_TRUE(memory.AllocArrayPage(slot(globals, vmdatatest::kGlobalInts), four, 1, false));
  memory.GetPage(slot(globals, vmdatatest::kGlobalInts))->SetSlot(3, 33);
  const VMPage& outer = *memory.GetPage(slot(globals, vmdatatest::kGlobalOuter));
  const int32_t grid[] = {2, 2};
  ASSERT_TRUE(memory.AllocArrayPage(slot(outer, vmdatatest::kOuterGrid), grid, 2, false));
  const int32_t two[] = {2};
  ASSERT_TRUE(memory.AllocArrayPage(slot(outer, vmdatatest::kOuterInners), two, 1, false));
  ASSERT_TRUE(memory.AllocArrayPage(slot(outer, vmdatatest::kOuterStrings), two, 1, false));
  const VMPage& inners = *memory.GetPage(slot(outer, vmdatatest::kOuterInners));
  memory.GetPage(slot(inners, 1))->SetSlot(0, 21);
  const std::string full = image(memory);

  // A second memory on the same host, holding initial values only, so whatever it shows after the
  // load came out of the image.
  CMemoryFrameManager fresh(host);
  ASSERT_TRUE(fresh.CreateGlobalPage());
  CGlobalLoader loader(compression);
  int32_t count = 0;
  ASSERT_TRUE(loader.LoadImage("seed", "", reinterpret_cast<const uint8_t*>(full.data()),
                               full.size(), count, host.program, fresh));
  EXPECT_EQ(count, 5);
  // Saving the restored globals must give the same bytes again. This covers every value and array
  // at once, and also that the saver's output depends on the contents alone.
  EXPECT_EQ(image(fresh), full);

  const char* folder = std::getenv("ZORNA_GLOBAL_SAVE_SEEDS");
  // Without the variable the test ends here, after its checks; writing the seeds is an extra.
  if (folder == nullptr) return;
  for (const auto& [name, bytes] : {std::pair{"plain", plain}, std::pair{"full", full}}) {
    std::FILE* file = std::fopen((std::string(folder) + "/" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

// A load asks its page host whether the process is ending while it reads, unpacks,
// parses and checks the file; stopped at any of those asks it answers false with every
// global as it was. Once all is checked the restore is finished under a hold, its own
// asks (an array made afresh) answered "go on", so nothing is left half loaded.
TEST_F(GlobalSaveTest, ALoadStoppedForTheEndAnswersFalseAndChangesNothing) {
  vmdatatest::Host host;
  ASSERT_TRUE(host.built);
  SaveCompression compression;
  // This test also goes through a file, so the compression is initialized first; the image-only
  // round trip above does without it.
  ASSERT_TRUE(compression.Init());
  auto slot = [](const VMPage& page, uint32_t i) {
    VMValue v = -1;
    page.GetSlot(i, v);
    return v;
  };
  auto image = [&](CMemoryFrameManager& m) {
    CGlobalSaver saver(compression);
    SaveImage made;
    EXPECT_TRUE(saver.BuildImage("seed", host.program, m, made));
    return std::string(reinterpret_cast<const char*>(made.buffer.data),
                       static_cast<size_t>(made.cursor));
  };
  // Saved: many ints and strings, so that reading and checking ask several times.
  CMemoryFrameManager saved(host);
  ASSERT_TRUE(saved.CreateGlobalPage());
  {
    VMPage& globals = *saved.GetPage(saved.GlobalPage());
    globals.SetSlot(vmdatatest::kGlobalInt, 9);
    saved.GetPage(slot(globals, vmdatatest::kGlobalString))->AssignText("saved");
    const int32_t many[] = {300000};
    ASSERT_TRUE(saved.AllocArrayPage(slot(globals, vmdatatest::kGlobalInts), many, 1, false));
    saved.GetPage(slot(globals, vmdatatest::kGlobalInts))->SetSlot(299999, 7);
    const VMPage& outer = *saved.GetPage(slot(globals, vmdatatest::kGlobalOuter));
    const int32_t texts[] = {10000};
    ASSERT_TRUE(saved.AllocArrayPage(slot(outer, vmdatatest::kOuterStrings), texts, 1, false));
  }
  const std::string full = image(saved);
  const std::string path = Path("stopped_load.sav");
  int32_t count = 0;
  {
    CGlobalSaver saver(compression);
    ASSERT_TRUE(saver.Save(path, "seed", count, host.program, saved));
  }
  // The globals a load replaces: other values, a small array.
  CMemoryFrameManager memory(host);
  ASSERT_TRUE(memory.CreateGlobalPage());
  VMPage& globals = *memory.GetPage(memory.GlobalPage());
  globals.SetSlot(vmdatatest::kGlobalInt, 5);
  memory.GetPage(slot(globals, vmdatatest::kGlobalString))->AssignText("old");
  const int32_t three[] = {3};
  ASSERT_TRUE(memory.AllocArrayPage(slot(globals, vmdatatest::kGlobalInts), three, 1, false));
  // The state each stopped load has to leave behind, compared as a whole image so that a change in
  // any global shows.
  const std::string before = image(memory);

  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "from the file" : "from the image");
    auto load = [&](CMemoryFrameManager& into) {
      CGlobalLoader loader(compression);
      int32_t n = 0;
      return fromFile ? loader.Load("seed", path, n, host.program, into)
                      : loader.LoadImage("seed", "", reinterpret_cast<const uint8_t*>(full.data()),
                                         full.size(), n, host.program, into);
    };
    // How often a whole load asks, and that its restore asks only under the hold.
    CMemoryFrameManager scratch(host);
    ASSERT_TRUE(scratch.CreateGlobalPage());
    // The host counts the asks. goOnAsks = -1 sets no limit, and a number k lets the first k asks
    // go on and answers the later ones with stop.
    host.asks = host.heldAsks = 0;
    host.goOnAsks = -1;
    ASSERT_TRUE(load(scratch));
    const int asks = host.asks;
    // With at least four asks, asks - 1 is 3 or more and so differs from the stops at 0, 1 and 2
    // tried below.
    EXPECT_GE(asks, 4);
    EXPECT_GT(host.heldAsks, 0);
    EXPECT_EQ(host.held, 0);
    // With 10 asks, say, the load is stopped after 0, 1, 2, 5 and 9 of them: at the very start,
    // midway and at the last ask before the restore.
    for (const int goOn : {0, 1, 2, asks / 2, asks - 1}) {
      SCOPED_TRACE("stops after asks: " + std::to_string(goOn));
      host.asks = 0;
      host.goOnAsks = goOn;
      EXPECT_FALSE(load(memory));
      host.goOnAsks = -1;
      EXPECT_EQ(image(memory), before);
      // The hold must be given back on the failing path too, or the host would go on ignoring the
      // end of the process.
      EXPECT_EQ(host.held, 0);
    }
    // Stopped at every ask after the checks: the restore goes through whole.
    host.asks = 0;
    // Exactly as many asks as the checks need. An ask of the restore outside the hold would be the
    // first one refused and make this load fail.
    host.goOnAsks = asks;
    CMemoryFrameManager fresh(host);
    ASSERT_TRUE(fresh.CreateGlobalPage());
    EXPECT_TRUE(load(fresh));
    host.goOnAsks = -1;
    EXPECT_EQ(image(fresh), full);
  }
}

}  // namespace
}  // namespace vmtest
