// The "KobarADVEngine" script library, called through CALLHLL from assembled
// programs; its int-array images are checked against elements built by hand, both
// ways.
#include "libs/adv_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "tests/vm/instruction_fixture.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace vmtest {
namespace {

using Ints = std::vector<int32_t>;

// Twenty members: ints i0 to i19, except that index 3 is the string "text". There is no i3, so
// code that loops over the members has to skip it.
std::string ItemMembers() {
  std::string text;
  for (int m = 0; m < 20; ++m)
    text += m == 3 ? ".member string text\n" : ".member int i" + std::to_string(m) + "\n";
  return text;
}

// Member order matters here: the saved images follow it and the tests read members by index. Bad
// matches Scene except that its second member is an int instead of a string, which is enough for
// the scene calls to refuse it. The functions stand in dispatcher order.
const std::string kAdvEngineLibraryDeclarations = R"(
.struct Item
)" + ItemMembers() + R"(
.struct Group
.member array@struct@Item items
.member int unused
.struct Scene
.member int id
.member string name
.member array@struct@Group groups
.member int s3
.member int s4
.member int s5
.member int s6
.member int s7
.member array@int list8
.member array@int list9
.struct Bad
.member int id
.member int name
.member array@struct@Group groups
.member int s3
.member int s4
.member int s5
.member int s6
.member int s7
.member array@int list8
.member array@int list9
.global struct@Scene gscene
.global struct@Scene gout
.global struct@Bad gbad
.global array@int image
.global string gs
.library KobarADVEngine
.libfunc ADVLogList_Clear void ()
.libfunc ADVLogList_AddText void (string, int)
.libfunc ADVLogList_AddNewLine void ()
.libfunc ADVLogList_AddNewPage void ()
.libfunc ADVLogList_AddVoice void (int)
.libfunc ADVLogList_SetEnable void (bool)
.libfunc ADVLogList_IsEnable bool ()
.libfunc ADVLogList_GetNumofADVLog int ()
.libfunc ADVLogList_GetNumofADVLogText int (int)
.libfunc ADVLogList_GetADVLogText void (int, int, ref string)
.libfunc ADVLogList_GetNumofADVLogVoice int (int)
.libfunc ADVLogList_GetADVLogVoice int (int, int)
.libfunc ADVLogList_Save bool (ref array@int)
.libfunc ADVLogList_Load bool (ref array@int)
.libfunc ADVSceneKeeper_AddADVScene bool (struct)
.libfunc ADVSceneKeeper_GetNumofADVScene int ()
.libfunc ADVSceneKeeper_GetADVScene bool (int, ref struct)
.libfunc ADVSceneKeeper_Clear void ()
.libfunc ADVSceneKeeper_Save bool (ref array@int)
.libfunc ADVSceneKeeper_Load bool (ref array@int)
)";

// "あ" in Shift-JIS is 0x82 0xA0: stored as -126, -96.
const std::string kSjisA = "\x82\xa0";

// Tests build a program as text from the helpers below, run it once with Run, then read the result
// slots, the script's globals and the engine itself. The engine is reached through
// libs::GetADVEngine(), so the script and the C++ checks look at the same object.
class ADVEngineTest : public InstructionTest {
 protected:
  // A new engine for each test keeps pages, scenes, the key and the enabled flag from leaking
  // between tests. The library has to be registered before a program that calls it runs.
  void SetUp() override {
    InstructionTest::SetUp();
    ASSERT_TRUE(libs::CreateKobarADVEngine());
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("KobarADVEngine", libs::KobarADVEngineFunctionNames(),
                                             &libs::DispatchKobarADVEngine));
  }
  void TearDown() override {
    libs::DestroyKobarADVEngine();
    InstructionTest::TearDown();
  }

  // Runs `body` to its exit with the library bound; no message box is shown.
  void Run(const std::string& body, int results) {
    RunWithLibrary(kAdvEngineLibraryDeclarations, body, results, &binder_);
  }

  // Pushes the page and the index, which together name the variable's slot. A_ALLOC takes that
  // pair as it is; callers that need what the slot holds add a REF.
  static std::string Var(const std::string& name) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:" + name + "\n";
  }
  static std::string Num(int32_t n) { return "  PUSH " + std::to_string(n) + "\n"; }
  // Arguments are pushed before CALLHLL, in the order of the declaration. For a function with a
  // result, use Store or Drop, which also clear the stack.
  static std::string Call(const std::string& function, const std::string& pushes = "") {
    return pushes + "  CALLHLL KobarADVEngine " + function + "\n";
  }
  // r<k> = the call's result.
  static std::string Store(int k, const std::string& function, const std::string& pushes = "") {
    // The slot is pushed before the arguments so that it lies under the call's result when ASSIGN
    // runs. ASSIGN leaves the value on the stack, hence the POP.
    return ResultSlot(k) + Call(function, pushes) + "  ASSIGN\n  POP\n";
  }
  // The result dropped.
  static std::string Drop(const std::string& function, const std::string& pushes = "") {
    return Call(function, pushes) + "  POP\n";
  }
  // The text goes between the quotes unchanged, so escapes such as \x82 are left for the
  // assembler, and a quote inside the text would end the string early.
  static std::string AddText(const std::string& text, int32_t key) {
    return Call("ADVLogList_AddText", "  S_PUSH \"" + text + "\"\n" + Num(key));
  }
  // Fills the global int array with these elements.
  static std::string FillImage(const Ints& elements) {
    // Allocates a one-dimensional array of the right length first; the assignments below need the
    // elements to exist. Each element costs several instructions, so this suits short images.
    std::string text =
        Var("image") + Num(static_cast<int32_t>(elements.size())) + Num(1) + "  A_ALLOC\n";
    for (size_t i = 0; i < elements.size(); ++i)
      text += Var("image") + "  REF\n" + Num(static_cast<int32_t>(i)) + Num(elements[i]) +
              "  ASSIGN\n  POP\n";
    return text;
  }
  static std::string RefImage() { return Var("image") + "  REF\n"; }

  // The global's face through IVMGlobal, by name.
  void* GlobalSlot(const char* name) {
    // Gives null when the interface is missing or no global has that name. The pointer is untyped:
    // the caller must cast it to the interface that fits the variable's declared type.
    auto* global = static_cast<IVMGlobal*>(vm_->QueryInterface(&trov3vm::kVMGlobalGuid));
    for (int32_t i = 0; global != nullptr && i < global->GetNumof(); ++i)
      if (std::strcmp(global->GetName(i), name) == 0) return global->GetAt(i);
    return nullptr;
  }
  // A null array gives an empty list, so a missing global shows up as a failed comparison rather
  // than a crash. Elements are copied out with memcpy because GetAt gives an untyped address.
  static Ints Elements(IVMArray* array) {
    Ints values;
    for (int32_t i = 0; array != nullptr && i < array->GetNumof(); ++i) {
      int32_t value = 0;
      std::memcpy(&value, array->GetAt(i), sizeof value);
      values.push_back(value);
    }
    return values;
  }
  Ints Image() { return Elements(static_cast<IVMArray*>(GlobalSlot("image"))); }
  std::string Text() { return static_cast<const IString*>(GlobalSlot("gs"))->Get(); }

  libs::CLibraryBinder binder_;
};

// Pins the count and three positions, because a function is reached by its index in this list. A
// name inserted or moved without its dispatcher case would send calls to the wrong function.
TEST_F(ADVEngineTest, FunctionNamesInDispatcherOrder) {
  const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary("KobarADVEngine");
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(library->functionNames.size(), 20u);
  EXPECT_STREQ(library->functionNames[0], "ADVLogList_Clear");
  EXPECT_STREQ(library->functionNames[13], "ADVLogList_Load");
  EXPECT_STREQ(library->functionNames[19], "ADVSceneKeeper_Load");
  trov3vm::HLLArgumentBlock block;
  // A marker value: index 20 is one past the last function, and the dispatcher must answer false
  // without writing a result.
  uintptr_t result = 77;
  EXPECT_FALSE(library->dispatcher(20, &block, &result));
  EXPECT_EQ(result, 77u);
}

// Same key: one line; a new key: a new page once the page holds text.
TEST_F(ADVEngineTest, KeysDecidePages) {
  // "a" and "b" share key 5 and join into the one line "ab"; "c" with key 6 opens the second page.
  // r4 is still 2 right after AddNewPage. After Clear, a new line and a new page give a count of
  // 1.
  const std::string body =
      Store(0, "ADVLogList_GetNumofADVLog") + AddText("a", 5) +
      Store(1, "ADVLogList_GetNumofADVLog") + AddText("b", 5) + AddText("c", 6) +
      Store(2, "ADVLogList_GetNumofADVLog") + Store(3, "ADVLogList_GetNumofADVLogText", Num(0)) +
      Call("ADVLogList_GetADVLogText", Num(0) + Num(0) + Var("gs") + "  REF\n") +
      // A page of empty lines gets no successor.
      Call("ADVLogList_AddNewPage") + Store(4, "ADVLogList_GetNumofADVLog") +
      Call("ADVLogList_Clear") + Call("ADVLogList_AddNewLine") + Call("ADVLogList_AddNewPage") +
      Store(5, "ADVLogList_GetNumofADVLog") +
      // Disabled: nothing is added; the getters still answer.
      Call("ADVLogList_SetEnable", Num(0)) + AddText("x", 9) + Call("ADVLogList_AddVoice", Num(3)) +
      Store(6, "ADVLogList_IsEnable") + Store(7, "ADVLogList_GetNumofADVLogVoice", Num(0)) +
      Store(8, "ADVLogList_GetNumofADVLog");
  Run(body, 9);
  // r0 to r2 are the page counts 0, 1 and 2; r3 is the one line of page 0; r4 and r5 follow the
  // two AddNewPage calls; r6 to r8 are read while disabled: flag 0, no voices, still one page.
  const Ints expected = {0, 1, 2, 1, 2, 1, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(Result(k), expected[static_cast<size_t>(k)]) << "r" << k;
  EXPECT_EQ(Text(), "ab");
  // Clear keeps the key; the page of two empty lines got no successor.
  EXPECT_EQ(libs::GetADVEngine()->CurrentKey(), 6);
  EXPECT_EQ(libs::GetADVEngine()->Pages().size(), 1u);
}

// Out-of-range page, line and voice indexes answer 0 or the empty text.
TEST_F(ADVEngineTest, GettersCheckTheirIndexes) {
  // r0 is the valid voice. r1 to r9 are three getters for each of three bad pages, r10 and r11 are
  // bad voice indexes on a good page, and r12 to r15 are the text checks, so k ends at 16.
  std::string body = AddText("a", 1) + Call("ADVLogList_AddVoice", Num(44));
  body += Store(0, "ADVLogList_GetADVLogVoice", Num(0) + Num(0));
  int k = 1;
  for (int page : {-1, 1, 1000000}) {
    body += Store(k++, "ADVLogList_GetNumofADVLogText", Num(page));
    body += Store(k++, "ADVLogList_GetNumofADVLogVoice", Num(page));
    body += Store(k++, "ADVLogList_GetADVLogVoice", Num(page) + Num(0));
  }
  body += Store(k++, "ADVLogList_GetADVLogVoice", Num(0) + Num(1));
  body += Store(k++, "ADVLogList_GetADVLogVoice", Num(0) + Num(-1));
  for (auto [page, line] : {std::pair{0, 1}, {0, -1}, {-1, 0}, {2, 0}}) {
    // gs is set to "old" first, so a getter that leaves its argument alone is caught: the slot
    // gets 1 only when the text was replaced by the empty one.
    body += Var("gs") + "  REF\n  S_PUSH \"old\"\n  S_ASSIGN\n  S_POP\n";
    body += Call("ADVLogList_GetADVLogText", Num(page) + Num(line) + Var("gs") + "  REF\n");
    body += ResultSlot(k++) + Var("gs") + "  S_REF\n  S_PUSH \"\"\n  S_EQ\n  ASSIGN\n  POP\n";
  }
  Run(body, k);
  EXPECT_EQ(Result(0), 44);
  // The last four slots hold the outcome of a comparison, so they expect 1; the ones before them
  // hold getter answers and expect 0.
  for (int i = 1; i < k; ++i) EXPECT_EQ(Result(i), i >= k - 4 ? 1 : 0) << "r" << i;
}

TEST_F(ADVEngineTest, AThousandPagesAtMost) {
  std::string body;
  // Keys 0 to 1000 differ, which asks for 1001 pages, one more than the log keeps. "p0" falls out
  // and page 0 becomes "p1".
  for (int key = 0; key <= 1000; ++key) body += AddText("p" + std::to_string(key), key);
  body += Store(0, "ADVLogList_GetNumofADVLog");
  body += Call("ADVLogList_GetADVLogText", Num(0) + Num(0) + Var("gs") + "  REF\n");
  Run(body, 1);
  EXPECT_EQ(Result(0), 1000);
  EXPECT_EQ(Text(), "p1") << "the oldest page is gone";
}

// The image of a log built by the script, element by element.
TEST_F(ADVEngineTest, LogSavesTheImageAndLoadsItBack) {
  // The doubled backslashes pass the escapes on to the assembler, which reads two hex digits each,
  // so the "a" after \xa0 stays a letter. The log is cleared between Save and Load, so the pages
  // checked below can only come from the image.
  const std::string body =
      AddText("\\x82\\xa0a", 5) + AddText("b", 5) + Call("ADVLogList_AddVoice", Num(11)) +
      Call("ADVLogList_AddNewLine") + AddText("c", 5) + AddText("d", 6) +
      Call("ADVLogList_AddVoice", Num(-2)) + Call("ADVLogList_SetEnable", Num(0)) +
      Store(0, "ADVLogList_Save", RefImage()) + Call("ADVLogList_Clear") +
      Store(1, "ADVLogList_Load", RefImage());
  Run(body, 2);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 1);
  // Six header elements end with the page count. A page is its line count, each line as one signed
  // element per byte closed by a 0, then the voice count and the voices. The enabled flag and the
  // key come last.
  const Ints expected = {65, 68, 76, 0, 0, 2,
                         // page 0: two lines, one voice
                         2, -126, -96, 'a', 'b', 0, 'c', 0, 1, 11,
                         // page 1: one line, one voice
                         1, 'd', 0, 1, -2,
                         // disabled, key 6
                         0, 6};
  EXPECT_EQ(Image(), expected);
  const libs::CADVEngine& engine = *libs::GetADVEngine();
  ASSERT_EQ(engine.Pages().size(), 2u);
  // The two parts are joined at run time because in a C++ literal "\xa0ab" would be read as a
  // single, too large escape.
  EXPECT_EQ(engine.Pages()[0].Texts(), (std::vector<std::string>{kSjisA + "ab", "c"}));
  EXPECT_EQ(engine.Pages()[0].voices, Ints{11});
  EXPECT_EQ(engine.Pages()[1].Texts(), std::vector<std::string>{"d"});
  EXPECT_EQ(engine.Pages()[1].voices, Ints{-2});
  EXPECT_FALSE(engine.IsEnable());
  EXPECT_EQ(engine.CurrentKey(), 6);
}

// Hand-built images loaded by the script; refused ones leave the log as it was.
TEST_F(ADVEngineTest, LogLoadsHandBuiltImagesAndRefusesBadOnes) {
  // One page with the lines "x" and "y" plus byte 0xFF (stored as -1), the voices 7 and 8, then
  // enabled and key 42.
  const Ints good = {65, 68, 76, 0, 0, 1, 2, 'x', 0, 'y', -1, 0, 2, 7, 8, 1, 42};
  struct Case {
    const char* what;
    Ints image;
    // Each refused image has one thing wrong. In "voices past the end", for example, the count
    // says 5 while only two elements follow. A log without pages is valid, but a page without
    // lines is not.
    bool loads;
  } cases[] = {
      {"good", good, true},
      {"no pages", {65, 68, 76, 0, 0, 0, 1, 3}, true},
      {"fourth header element", {65, 68, 76, 1, 0, 0, 1, 3}, false},
      {"version", {65, 68, 76, 0, 1, 0, 1, 3}, false},
      {"letters", {65, 68, 83, 0, 0, 0, 1, 3}, false},
      {"short header", {65, 68, 76}, false},
      {"page count past the end", {65, 68, 76, 0, 0, 1000000, 1, 3}, false},
      {"negative page count", {65, 68, 76, 0, 0, -1, 1, 3}, false},
      {"no lines", {65, 68, 76, 0, 0, 1, 0, 0, 1, 3}, false},
      {"string without end", {65, 68, 76, 0, 0, 1, 1, 'x', 'y'}, false},
      {"voices past the end", {65, 68, 76, 0, 0, 1, 1, 0, 5, 1, 3}, false},
      {"no key", {65, 68, 76, 0, 0, 0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the engine of the round before, so that "keep" with key 3 is all there is when the
    // load runs.
    ASSERT_TRUE(libs::CreateKobarADVEngine());
    Run(AddText("keep", 3) + FillImage(c.image) + Store(0, "ADVLogList_Load", RefImage()) +
            Store(1, "ADVLogList_GetNumofADVLog"),
        2);
    EXPECT_EQ(Result(0), c.loads ? 1 : 0);
    const libs::CADVEngine& engine = *libs::GetADVEngine();
    // Refusal is all or nothing: neither the pages nor the key may change, even when the fault
    // sits at the very end of the image, as in "no key".
    if (!c.loads) {
      EXPECT_EQ(engine.Pages().size(), 1u);
      EXPECT_EQ(engine.Pages()[0].Texts(), std::vector<std::string>{"keep"});
      EXPECT_EQ(engine.CurrentKey(), 3);
    }
  }
  // The last good load, and the image written back the same.
  ASSERT_TRUE(libs::CreateKobarADVEngine());
  // The same global is input and output: it is loaded, the log is cleared, it is loaded again and
  // then overwritten by Save. Equality with the hand-built image shows that nothing was lost or
  // added.
  Run(FillImage(good) + Store(0, "ADVLogList_Load", RefImage()) +
          Store(1, "ADVLogList_GetNumofADVLog") +
          Store(2, "ADVLogList_GetNumofADVLogText", Num(0)) + Call("ADVLogList_Clear") +
          Store(3, "ADVLogList_Load", RefImage()) + Store(4, "ADVLogList_Save", RefImage()),
      5);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 1);
  EXPECT_EQ(Result(2), 2);
  EXPECT_EQ(libs::GetADVEngine()->Pages()[0].Texts()[1], "y\xff");
  EXPECT_EQ(libs::GetADVEngine()->CurrentKey(), 42);
  EXPECT_EQ(Image(), good);
}

// A script text ends at its first NUL: an element whose low byte is 0 ends the
// line's text, and reading runs on to the element 0.
TEST_F(ADVEngineTest, AnElementWithALowZeroByteEndsTheText) {
  // 256 has the low byte 0, so the text is just "x"; 'y' is read past and the next 0 closes the
  // line. Saving therefore gives 12 elements for the 14 that came in.
  Run(FillImage({65, 68, 76, 0, 0, 1, 1, 'x', 256, 'y', 0, 0, 1, 3}) +
          Store(0, "ADVLogList_Load", RefImage()) + Store(1, "ADVLogList_Save", RefImage()),
      2);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(libs::GetADVEngine()->Pages()[0].Texts(), std::vector<std::string>{"x"});
  EXPECT_EQ(Image(), (Ints{65, 68, 76, 0, 0, 1, 1, 'x', 0, 0, 1, 3}));
}

// Sets gscene's members and builds two groups (one item, none).
std::string BuildScene(int id) {
  // The path must leave the struct itself on the stack, ready for a member index; ASSIGN then has
  // the struct, the member and the value it needs.
  auto set = [](const std::string& path, const std::string& member, int32_t value) {
    return path + "  PUSH member:" + member + "\n  PUSH " + std::to_string(value) +
           "\n  ASSIGN\n  POP\n";
  };
  const std::string scene = "  PUSH_GLOBALPAGE\n  PUSH global:gscene\n  REF\n";
  // These are only instruction text; they run where they are pasted in. group0 works once groups
  // has been allocated, and item0 once that group's items have been too, so the A_ALLOC steps
  // below must keep their order.
  const std::string group0 = scene + "  PUSH member:Scene.groups\n  REF\n  PUSH 0\n  REF\n";
  const std::string item0 = group0 + "  PUSH member:Group.items\n  REF\n  PUSH 0\n  REF\n";
  std::string text = set(scene, "Scene.id", id);
  text +=
      scene + "  PUSH member:Scene.name\n  REF\n  S_PUSH \"\\x82\\xa0n\"\n  S_ASSIGN\n  S_POP\n";
  for (int m = 3; m <= 7; ++m) text += set(scene, "Scene.s" + std::to_string(m), 30 + m);
  // Only group 0 gets items. Group 1 stays empty to cover a count of 0 inside a scene.
  text += scene + "  PUSH member:Scene.groups\n  PUSH 2\n  PUSH 1\n  A_ALLOC\n";
  text += group0 + "  PUSH member:Group.items\n  PUSH 1\n  PUSH 1\n  A_ALLOC\n";
  for (int m = 0; m < 20; ++m)
    if (m != 3) text += set(item0, "Item.i" + std::to_string(m), 100 + m);
  text += item0 + "  PUSH member:Item.text\n  REF\n  S_PUSH \"it\"\n  S_ASSIGN\n  S_POP\n";
  // Two elements, of which only the second is set; the first keeps its 0. list9 is never
  // allocated, so it has to be saved as an empty list.
  text += scene + "  PUSH member:Scene.list8\n  PUSH 2\n  PUSH 1\n  A_ALLOC\n";
  text += scene + "  PUSH member:Scene.list8\n  REF\n  PUSH 1\n  PUSH -5\n  ASSIGN\n  POP\n";
  return text;
}

// The scene's image as the writer must give it.
Ints SceneImage(int id) {
  // Strings end with a 0 and arrays start with their count. After the id and the name come 2
  // groups; group 0 has 1 item with 100, 101, 102, then "it" in place of member 3. Group.unused
  // has no element in the image.
  Ints image = {id, -126, -96, 'n', 0, 2, 1, 100, 101, 102, 'i', 't', 0};
  for (int m = 4; m < 20; ++m) image.push_back(100 + m);
  image.push_back(0);  // group 1: no items
  // Members s3 to s7 hold 33 to 37 and stand after all the groups, as in the struct.
  for (int m = 3; m <= 7; ++m) image.push_back(30 + m);
  image.insert(image.end(), {2, 0, -5, 0});  // list8 {0, -5}; list9 empty
  return image;
}

TEST_F(ADVEngineTest, ScenesRoundTripThroughStructsAndImages) {
  // Add takes the struct through SR_REF with its type name, while Get takes a reference to fill.
  // Slots 3 and 4 offer the Bad struct to both, and slot 2 asks for a scene one past the last.
  const std::string body =
      BuildScene(7) + Store(0, "ADVSceneKeeper_AddADVScene", Var("gscene") + "  SR_REF Scene\n") +
      Store(1, "ADVSceneKeeper_GetADVScene", Num(0) + Var("gout") + "  REF\n") +
      Store(2, "ADVSceneKeeper_GetADVScene", Num(1) + Var("gout") + "  REF\n") +
      Store(3, "ADVSceneKeeper_AddADVScene", Var("gbad") + "  SR_REF Bad\n") +
      Store(4, "ADVSceneKeeper_GetADVScene", Num(0) + Var("gbad") + "  REF\n") +
      Store(5, "ADVSceneKeeper_GetNumofADVScene") + Store(6, "ADVSceneKeeper_Save", RefImage()) +
      Call("ADVSceneKeeper_Clear") + Store(7, "ADVSceneKeeper_Load", RefImage()) +
      Store(8, "ADVSceneKeeper_GetNumofADVScene");
  Run(body, 9);
  // The count of 1 in r5 proves that the refused Bad struct was not added, and r8 that the load
  // brought the scene back after Clear.
  const Ints results = {1, 1, 0, 0, 0, 1, 1, 1, 1};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(Result(k), results[static_cast<size_t>(k)]) << "r" << k;
  // The header has the log's shape, but the third letter is 83 instead of 76 and the fifth element
  // is 3 instead of 0, so neither loader accepts the other's image. The last element is the scene
  // count.
  Ints expected = {65, 68, 83, 0, 3, 1};
  const Ints scene = SceneImage(7);
  expected.insert(expected.end(), scene.begin(), scene.end());
  EXPECT_EQ(Image(), expected);

  // gout holds what gscene held.
  auto* out = static_cast<IVMStruct3*>(GlobalSlot("gout"));
  ASSERT_NE(out, nullptr);
  int32_t id = 0;
  std::memcpy(&id, out->GetAt(0), 4);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(std::string(static_cast<IString*>(out->GetAt(1))->Get()), kSjisA + "n");
  auto* groups = static_cast<IVMArray2*>(out->GetAt(2));
  ASSERT_EQ(groups->GetNumof(), 2);
  auto* items = static_cast<IVMArray2*>(static_cast<IVMStruct3*>(groups->GetAt(0))->GetAt(0));
  ASSERT_EQ(items->GetNumof(), 1);
  auto* item = static_cast<IVMStruct3*>(items->GetAt(0));
  EXPECT_EQ(std::string(static_cast<IString*>(item->GetAt(3))->Get()), "it");
  int32_t last = 0;
  std::memcpy(&last, item->GetAt(19), 4);
  // Member 19 was set to 100 + 19. Being the last one, it would be wrong if the string at index 3
  // had shifted the members after it.
  EXPECT_EQ(last, 119);
  EXPECT_EQ(Elements(static_cast<IVMArray2*>(out->GetAt(8))), (Ints{0, -5}));
  EXPECT_EQ(static_cast<IVMArray2*>(out->GetAt(9))->GetNumof(), 0);
}

// The 500th add pushes out the oldest scene, so 499 remain with ids 1 to 499. The script reuses
// gscene for each add, so the different ids also prove that the keeper stores a copy.
TEST_F(ADVEngineTest, AtMost499ScenesAfterAnAdd) {
  std::string body;
  for (int id = 0; id < 500; ++id) {
    body += Var("gscene") + "  REF\n  PUSH member:Scene.id\n" + Num(id) + "  ASSIGN\n  POP\n";
    body += Drop("ADVSceneKeeper_AddADVScene", Var("gscene") + "  SR_REF Scene\n");
  }
  body += Store(0, "ADVSceneKeeper_GetNumofADVScene");
  Run(body, 1);
  EXPECT_EQ(Result(0), 499);
  const auto& scenes = libs::GetADVEngine()->Scenes();
  ASSERT_EQ(scenes.size(), 499u);
  EXPECT_EQ(scenes.front().first, 1);
  EXPECT_EQ(scenes.back().first, 499);
}

TEST_F(ADVEngineTest, SceneImagesWithBadHeadersOrCountsAreRefused) {
  const Ints one = SceneImage(4);
  auto image = [&](Ints header, Ints tail) {
    header.insert(header.end(), tail.begin(), tail.end());
    return header;
  };
  // The header announces two scenes and the same record follows twice. Dropping its last element
  // below removes the count of the second scene's list9.
  Ints two = image({65, 68, 83, 0, 3, 2}, one);
  two.insert(two.end(), one.begin(), one.end());
  struct Case {
    const char* what;
    Ints image;
    bool loads;
    size_t scenes;  // kept afterwards
    // Tells the sources apart: 9 is the scene added by the script before the load, 4 is one read
    // from the image. It is not checked when no scene is left.
    int32_t firstId;
  } cases[] = {
      {"two scenes", two, true, 2, 4},
      // A bad header or a count past the end keeps the scene that was there.
      {"fourth header element", image({65, 68, 83, 1, 3, 1}, one), false, 1, 9},
      {"version", image({65, 68, 83, 0, 2, 1}, one), false, 1, 9},
      {"log letters", image({65, 68, 76, 0, 3, 1}, one), false, 1, 9},
      {"scene count past the end", image({65, 68, 83, 0, 3, 1000000}, one), false, 1, 9},
      // A record that cannot be decoded keeps those before it.
      {"second scene cut short", Ints(two.begin(), two.end() - 1), false, 1, 4},
      {"item count past the end", image({65, 68, 83, 0, 3, 1, 4, 0, 1, 1000}, {}), false, 0, 0},
      {"negative group count", image({65, 68, 83, 0, 3, 1, 4, 0, -1}, {}), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Unlike the log, a scene load can answer false and still have changed the keeper: once header
    // and scene count are accepted, the old scenes are gone. Starting each case with scene 9 alone
    // makes that visible.
    ASSERT_TRUE(libs::CreateKobarADVEngine());
    Run(BuildScene(9) + Drop("ADVSceneKeeper_AddADVScene", Var("gscene") + "  SR_REF Scene\n") +
            FillImage(c.image) + Store(0, "ADVSceneKeeper_Load", RefImage()),
        1);
    EXPECT_EQ(Result(0), c.loads ? 1 : 0);
    const auto& scenes = libs::GetADVEngine()->Scenes();
    ASSERT_EQ(scenes.size(), c.scenes);
    if (!scenes.empty()) {
      EXPECT_EQ(scenes[0].first, c.firstId);
    }
  }
}

}  // namespace
}  // namespace vmtest

namespace advstop {
namespace {

// A stop that answers true once it has answered false `goOn` times.
std::function<bool()> StopAfter(int goOn, int& asks) {
  // The counter is captured by reference, so it must outlive the returned function. It also counts
  // the ask that was answered true: with goOn 2 the answers are false, false, true and asks ends
  // at 3.
  asks = 0;
  return [goOn, &asks] { return ++asks > goOn; };
}

// A line added to for a long time keeps every piece in order, whatever the sizes
// added; the log's image and its load agree with the text.
TEST(ADVEngineLog, ALongLineKeepsWhatIsAddedInOrder) {
  libs::CADVEngine engine;
  std::string expected;
  for (int k = 0; k < 3000; ++k) {
    // Each seventh piece has 70000 bytes, about 30 MB in total; the others have 0 to 12, empty
    // ones included. The letter moves on with each piece, so neighbours that were swapped or lost
    // would show.
    const std::string piece(static_cast<size_t>(k % 7 == 0 ? 70000 : k % 13), 'a' + k % 26);
    engine.AddText(piece, 1);
    expected += piece;
  }
  ASSERT_EQ(engine.Pages().size(), 1u);
  EXPECT_EQ(engine.GetText(0, 0), expected);
  libs::CADVEngine again;
  ASSERT_TRUE(again.LoadLog(engine.SaveLog()));
  EXPECT_EQ(again.GetText(0, 0), expected);
}

// A log's and a scene keeper's images ask their stop every few thousand elements, so
// a load or a save of many megabytes gives up once the process is ending: a load
// answers false with the log and the scenes as they were, a save gives no image.
TEST(ADVEngineLog, ImagesStoppedForTheEndChangeNothing) {
  libs::CADVEngine source;
  // Long enough that the image takes several asks, so a stop can fall inside a line as well as
  // near the ends. The scene's name and list8 do the same for the scene image.
  source.AddText(std::string(300000, 'x'), 1);
  source.AddNewLine();
  source.AddText("second", 1);
  source.AddText("page two", 2);
  source.AddVoice(4);
  libs::ADVSceneRecord scene;
  scene.name = std::string(200000, 's');
  scene.list8.assign(100000, 8);
  source.AddScene(scene);
  const std::vector<int32_t> log = source.SaveLog();
  const std::vector<int32_t> scenes = source.SaveScenes();

  // These full runs allow 1000 asks, more than they use, and so measure how often a save asks.
  // They also check that having a stop does not change the image.
  int asks = 0;
  std::vector<int32_t> image;
  ASSERT_TRUE(source.SaveLog(image, StopAfter(1000, asks)));
  EXPECT_EQ(image, log);
  const int logAsks = asks;
  // With fewer asks the loop below would hardly reach the middle of an image.
  EXPECT_GE(logAsks, 4);
  ASSERT_TRUE(source.SaveScenes(image, StopAfter(1000, asks)));
  EXPECT_EQ(image, scenes);
  const int sceneAsks = asks;
  EXPECT_GE(sceneAsks, 4);

  // Tries each point at which a save can be stopped, from the first ask to the last. The loads get
  // the same limits, so a load has to ask at least as often as its save for the stop to reach it.
  for (int goOn = 0; goOn < std::max(logAsks, sceneAsks); ++goOn) {
    SCOPED_TRACE("stops after asks: " + std::to_string(goOn));
    if (goOn < logAsks) {
      EXPECT_FALSE(source.SaveLog(image, StopAfter(goOn, asks)));
      // On the first round image still holds the scenes saved above, so being empty means that a
      // stopped save clears old contents too, not just its own partial output.
      EXPECT_TRUE(image.empty());
      libs::CADVEngine target;
      target.AddText("keep", 3);
      EXPECT_FALSE(target.LoadLog(log, StopAfter(goOn, asks)));
      ASSERT_EQ(target.Pages().size(), 1u);
      EXPECT_EQ(target.Pages()[0].Texts(), std::vector<std::string>{"keep"});
      EXPECT_EQ(target.CurrentKey(), 3);
    }
    if (goOn < sceneAsks) {
      EXPECT_FALSE(source.SaveScenes(image, StopAfter(goOn, asks)));
      EXPECT_TRUE(image.empty());
      libs::CADVEngine target;
      libs::ADVSceneRecord kept;
      kept.name = "kept";
      target.AddScene(kept);
      // Stricter than the answer to a damaged record, which may drop the old scenes: a load that
      // is stopped must leave "kept" in place, however far it had read.
      EXPECT_FALSE(target.LoadScenes(scenes, StopAfter(goOn, asks)));
      ASSERT_EQ(target.Scenes().size(), 1u);
      EXPECT_EQ(target.Scenes()[0].name, "kept");
    }
  }
}

}  // namespace
}  // namespace advstop
