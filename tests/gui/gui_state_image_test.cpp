// The GUI state image: what the manager writes (pool flags, every holder with its
// model's record, the joined numbers), a hand-written image read field by field,
// images of every control type written back byte for byte, and damaged images and
// arrays refused with the GUI left as it was; the packing into a script int array.
#include "gui/gui_state_image.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/compression.h"
#include "gui/gui_engine.h"
#include "gui/gui_engine_library.h"
#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "platform/text.h"
#include "tests/vm/instruction_fixture.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace guiengine {
namespace gui_state_image_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<int32_t>;

// Little-endian fields written by hand, the image's reader's way round.
struct Image {
  // Lowest byte first; the value is made unsigned before the shift, so a negative number gives its
  // two's complement bytes. I(-5) appends FB FF FF FF. Returning the image lets a test chain the
  // fields in the order the reader takes them.
  Image& I(int32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
    return *this;
  }
  Image& Ints(std::initializer_list<int32_t> values) {
    for (int32_t value : values) I(value);
    return *this;
  }
  // Stored as the float's bit pattern, not as a converted number: 0.25f goes in as 00 00 80 3E.
  Image& F(float value) { return I(std::bit_cast<int32_t>(value)); }
  Image& B(uint8_t value) {
    bytes.push_back(value);
    return *this;
  }
  // The text carries no length; the zero byte ends it, so "abcdef" takes seven bytes.
  Image& S(const std::string& text) {
    for (char c : text) bytes.push_back(static_cast<uint8_t>(c));
    return B(0);
  }
  Bytes bytes;
};

// A one-dimensional int array as CALLHLL hands it to a library.
class IntArray final : public IVMArray2 {
 public:
  explicit IntArray(Words initial = {}) : values(std::move(initial)) {}
  int32_t GetType() override { return 10; }
  const char* GetStructName() override { return nullptr; }
  int32_t GetNumof() override { return static_cast<int32_t>(values.size()); }
  int32_t GetRank() override { return 1; }
  // An index outside the array gives null, and SetAt relies on that to refuse the write instead of
  // touching memory past the vector.
  void* GetAt(int32_t index) override {
    return index >= 0 && index < GetNumof() ? &values[static_cast<size_t>(index)] : nullptr;
  }
  bool SetAt(int32_t index, const void* value) override {
    void* at = GetAt(index);
    if (at != nullptr) std::memcpy(at, value, 4);
    return at != nullptr;
  }
  // The size is read only when there is exactly one dimension. A size of 0 or below leaves the
  // array empty yet still succeeds; another number of dimensions empties it and fails.
  bool Alloc(const int32_t* sizes, int32_t count) override {
    values.assign(count == 1 && sizes[0] > 0 ? static_cast<size_t>(sizes[0]) : 0, 0);
    return count == 1;
  }
  // Passes through Alloc, so the old values are replaced by zeros rather than kept.
  bool Realloc(const int32_t* sizes, int32_t count) override { return Alloc(sizes, count); }
  bool Free() override {
    values.clear();
    return true;
  }
  IMemory* Save() override { return nullptr; }
  bool Load(const void*, int32_t) override { return false; }

  // Public, so that a test can compare the whole contents with what Pack gives.
  Words values;
};

// Expected names are written in UTF-8 here while the models hold Shift-JIS. The check is an EXPECT
// because a fatal assertion cannot be used in a function that returns a value.
std::string Sjis(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToSjis(utf8, out)) << utf8;
  return out;
}

Bytes Deflate(const Bytes& bytes) {
  ICompressor* compressor = selk::CreateCompressor(-1);
  IMemory* packed = compressor->Compress(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The bytes are copied out before the release, since the packed block owns them. Both the block
  // and the compressor have to be released by hand.
  Bytes out(packed->GetData(), packed->GetData() + packed->GetSize());
  packed->Release();
  compressor->Release();
  return out;
}

// Element 0 the size, then the stream four bytes to an element, lowest first.
Words Pack(const Bytes& image) {
  Bytes packed = Deflate(image);
  // Rounded up to whole elements with zero bytes: 13 packed bytes become (13 + 3) / 4 * 4 = 16,
  // which is four elements.
  packed.resize((packed.size() + 3) / 4 * 4, 0);
  // This is the size of the image before packing, not the length of the stream, which follows from
  // the element count alone.
  Words words = {static_cast<int32_t>(image.size())};
  for (size_t at = 0; at < packed.size(); at += 4) {
    int32_t word = 0;
    std::memcpy(&word, &packed[at], 4);
    words.push_back(word);
  }
  return words;
}

class GUIStateImageTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test's body, so no test runs against a
  // null engine.
  void SetUp() override { ASSERT_TRUE(CreateGUIEngine()); }
  void TearDown() override { DestroyGUIEngine(); }

  static CGUIEngine& GUI() { return *GetGUIEngine(); }
  static Bytes Save() {
    fileimage::CFileImageMaker maker;
    EXPECT_TRUE(GUI().SaveState(maker));
    return maker.bytes;
  }
  // Reports only what LoadState returns; it does not ask whether the cursor reached the end, which
  // is why an image with a spare byte behind it can pass.
  static bool Load(const Bytes& image) {
    auto cursor = common::FileImageCursor::Over(image);
    return GUI().LoadState(cursor);
  }
  // The result is used unchecked: Populate counts on a number not seen before being given a holder
  // and a model of the asked type.
  template <class Model>
  static Model& Typed(int32_t number) {
    return *GUI().TypedModel<Model>(number);
  }
  // Everything a load may touch: the image, the views and the queue.
  struct Fingerprint {
    Bytes image;
    size_t views;
    int32_t messages;
    // Compared member by member. The queue and the views are not part of the image, so a refused
    // load that dropped either would go unnoticed if the images alone were compared.
    bool operator==(const Fingerprint&) const = default;
  };
  static Fingerprint Print() { return {Save(), GUI().Views().Size(), GUI().Messages().Count()}; }

  // A GUI with a pool hole, a holder without a model, a model of every type with
  // fields off their defaults, a message queued and one control joined twice.
  static void Populate() {
    // The pool starts at 100000000, so three numbers are taken and the middle one is given back.
    // The saved flags are then 1, 0, 1.
    for (int i = 0; i < 3; ++i) GUI().GetFreeGUINumber();
    GUI().Release(100000001);
    // Setting an index on an unused number makes a holder without a control model, the one entry
    // here that has no record.
    GUI().SetDelegateIndex(3, 17);

    // Numbers 10 to 19 follow the order of the control types, and the load test depends on it:
    // there a model's type must equal its number less 10.
    auto& button = Typed<CGUIButtonModel>(10);
    button.SetPos(-4, 9);
    button.width = 77;
    button.enable = false;
    button.r = 1;
    button.SetFont(MakeGUIFont(2, 20, 10, 20, 30, 1.5f, 40, 50, 60, 2.5f));
    button.clickSoundNumber = 8;
    button.SetCGName("btn");
    button.text = "OK";
    auto& cgbox = Typed<CGUICGBoxModel>(11);
    cgbox.viewMode = 2;
    cgbox.alpha = 128;
    cgbox.drag = true;
    cgbox.cgName = "pic";
    cgbox.mulG = 9;
    auto& check = Typed<CGUICheckBoxModel>(12);
    check.checked = true;
    check.SetCGName("chk");
    check.text = "on";
    check.cursorSoundNumber = 3;
    auto& label = Typed<CGUILabelModel>(13);
    label.clip = true;
    label.text = "hello";
    label.z = 5;
    label.font.color[3] = 100;  // alphas are not saved
    label.font.edgeColor[3] = 7;
    auto& vbar = Typed<CGUIVScrollbarModel>(14);
    vbar.totalSize = 300;
    vbar.viewSize = 50;
    // Set after the sizes, on which the units depend: of 300 - 50 = 250 units, 125 is half way, a
    // ratio a float holds exactly.
    vbar.SetScrollPosUnits(125);
    vbar.moveSizeByClick = 11;
    vbar.SetCGName("bar");
    auto& hbar = Typed<CGUIHScrollbarModel>(15);
    hbar.show = false;
    hbar.secondButtonSize = 30;
    hbar.position = 0.75f;
    auto& text = Typed<CGUITextBoxModel>(16);
    // The limit comes before the text; "typed" has five characters and stays whole under ten.
    text.SetMaxTextLength(10);
    text.SetText("typed");
    text.height = 44;
    auto& list = Typed<CGUIListBoxModel>(17);
    list.AddItem("a");
    // An empty item between two others shows that the count and the order of the items survive,
    // and with them the selected index 2.
    list.AddItem("");
    list.AddItem("c");
    list.SetSelectIndex(2);
    list.lineHeight = 20;
    list.scrollPos = 3;
    list.SetCGName("lst");
    auto& combo = Typed<CGUIComboBoxModel>(18);
    combo.SetText("pick");
    combo.textHeightMargin = 6;
    auto& multi = Typed<CGUIMultiTextBoxModel>(19);
    multi.SetText("line1\nline2");
    multi.selectB = 7;
    multi.SetCGName("mt");
    // Set through the GUI, the index reaches both the holder and its model; the image stores the
    // two separately.
    GUI().SetDelegateIndex(19, 4);

    // The double entry must be kept in its place in the joined list, though the two entries share
    // one view.
    GUI().Join(13);
    GUI().Join(16);
    GUI().Join(13);
    GUI().Messages().Post(20, &label);
  }
};

// The twelve bytes are three counts of four bytes, all 0: pool flags, models and joined numbers.
TEST_F(GUIStateImageTest, AnEmptyGUIIsTwelveZeroBytesAndElementZeroIsTwelve) {
  EXPECT_EQ(Save(), Bytes(12, 0));
  // The array starts longer than needed and filled with 7, so a save that left old elements behind
  // would differ from the packed image.
  IntArray array(Words(50, 7));
  ASSERT_TRUE(SaveGUIStateInto(GUI(), &array));
  EXPECT_EQ(array.values, Pack(Bytes(12, 0)));
  EXPECT_EQ(array.values[0], 12);
}

TEST_F(GUIStateImageTest, SaveInitLoadGivesBackModelsPoolAndJoinedControls) {
  Populate();
  const Bytes image = Save();
  // Emptied between saving and loading, so that whatever is found below can only have come from
  // the image.
  GUI().Init();
  ASSERT_TRUE(Load(image));

  EXPECT_EQ(GUI().UsedNumbers(), (Words{1, 0, 1}));
  EXPECT_EQ(GUI().JoinedNumbers(), (Words{13, 16, 13}));
  // Three joined entries but two controls, 13 and 16, hence two views.
  EXPECT_EQ(GUI().Views().Size(), 2u);
  EXPECT_EQ(GUI().Messages().Count(), 0);
  // The holder without a model comes back without one, its index kept.
  ASSERT_NE(GUI().PeekModel(3), nullptr);
  EXPECT_EQ(GUI().PeekModel(3)->Typed(), nullptr);
  EXPECT_EQ(GUI().GetDelegateIndex(3), 17);
  EXPECT_EQ(GUI().GetDelegateIndex(19), 4);
  EXPECT_EQ(GUI().PeekModel(19)->Typed()->GetDelegateIndex(), 4);
  for (int32_t number = 10; number <= 19; ++number) {
    const IGUIModel* model = GUI().PeekModel(number)->Typed();
    ASSERT_NE(model, nullptr) << number;
    EXPECT_EQ(model->GetType(), number - 10);
    EXPECT_TRUE(model->IsChanged()) << number;
  }
  // The casts from here on rest on the loop above, which has checked that the models exist and
  // compared their types.
  const auto& button = *static_cast<CGUIButtonModel*>(GUI().PeekModel(10)->Typed());
  EXPECT_EQ(button.x, -4);
  EXPECT_EQ(button.width, 77);
  EXPECT_FALSE(button.enable);
  EXPECT_EQ(button.cgStates[CGUIButtonModel::kLookPressed], Sjis("btn／ダウン"));
  EXPECT_TRUE(TextFontEquals(button.font, MakeGUIFont(2, 20, 10, 20, 30, 1.5f, 40, 50, 60, 2.5f)));
  const auto& label = *static_cast<CGUILabelModel*>(GUI().PeekModel(13)->Typed());
  EXPECT_EQ(label.text, "hello");
  // Populate set these alphas to 100 and 7; the record leaves them out, and the load makes them
  // opaque.
  EXPECT_EQ(label.font.color[3], 255);
  EXPECT_EQ(label.font.edgeColor[3], 255);
  const auto& list = *static_cast<CGUIListBoxModel*>(GUI().PeekModel(17)->Typed());
  EXPECT_EQ(list.items, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(list.selectIndex, 2);
  const auto& vbar = *static_cast<CGUIVScrollbarModel*>(GUI().PeekModel(14)->Typed());
  EXPECT_EQ(vbar.GetScrollPosUnits(), 125);
  EXPECT_EQ(vbar.cgChildren[CGUIVScrollbarModel::kBar], Sjis("bar／バー"));
  // The pool's hole is handed out first.
  EXPECT_EQ(GUI().GetFreeGUINumber(), 100000001);
}

TEST_F(GUIStateImageTest, ImagesOfEveryTypeAreWrittenBackByteForByte) {
  Populate();
  const Bytes image = Save();
  // Loaded over the running GUI without an Init, so holders, pool and joined numbers must be
  // replaced; a load that added to them would make the second image longer.
  ASSERT_TRUE(Load(image));
  EXPECT_EQ(Save(), image);
  // Through the packed array too.
  Words words;
  ASSERT_TRUE(PackGUIState(GUI(), words));
  GUI().Init();
  ASSERT_TRUE(UnpackGUIState(GUI(), words.data(), words.size()));
  EXPECT_EQ(Save(), image);
}

TEST_F(GUIStateImageTest, AHandWrittenImageIsReadFieldByField) {
  Image image;
  image.Ints({2, 1, 0});  // pool
  image.Ints({2});        // models
  // A text box: number, has model, holder's index, type, then its record.
  image.Ints({7}).B(1).Ints({5, kTextBox});
  // The model's own index, 6, differs from the holder's 5 above, so that mixing up the two fields
  // would show.
  image.Ints({6, 1, 2, 3, 150, 20}).B(0);   // index, x, y, Z, width, height, show
  // Blue comes first and red last. Red is 300 and the edge's blue -1, both out of range on
  // purpose.
  image.Ints({1, 18, 30, 20, 300});         // font type, size, B, G, R
  image.F(0.5f).F(1.25f).Ints({-1, 2, 3});  // bold, edge weight, edge B, G, R
  // The limit follows the text, so the cut to four characters can only be made once both are read.
  image.S("abcdef").Ints({4});              // text, maximum length
  // A vertical bar.
  image.Ints({9}).B(1).Ints({-1, kVScrollbar});
  image.Ints({8, 10, 20, 30}).B(1);               // index, x, y, Z, show
  image.Ints({4, 5, 24, 200, 16, 18, 500, 100});  // sounds, w, h, buttons, total, view
  image.F(0.25f).Ints({3, 7}).S("sb");            // ratio, move sizes, CG name
  image.Ints({1, 9});                             // joined
  image.B(0xEE);                                  // not read
  ASSERT_TRUE(Load(image.bytes));
  EXPECT_EQ(GUI().UsedNumbers(), (Words{1, 0}));
  EXPECT_EQ(GUI().JoinedNumbers(), (Words{9}));
  EXPECT_EQ(GUI().GetDelegateIndex(7), 5);
  const auto& text = *static_cast<CGUITextBoxModel*>(GUI().PeekModel(7)->Typed());
  EXPECT_EQ(text.GetDelegateIndex(), 6);
  EXPECT_EQ((Words{text.x, text.y, text.z, text.width, text.height}), (Words{1, 2, 3, 150, 20}));
  EXPECT_FALSE(text.show);
  // Here the colours are given red first: 300 has become 255 and the edge's -1 has become 0.
  EXPECT_TRUE(TextFontEquals(text.font, MakeGUIFont(1, 18, 255, 20, 30, 0.5f, 3, 2, 0, 1.25f)));
  EXPECT_EQ(text.text, "abcd");
  EXPECT_EQ(text.maxLength, 4);
  const auto& bar = *static_cast<CGUIVScrollbarModel*>(GUI().PeekModel(9)->Typed());
  EXPECT_EQ(GUI().GetDelegateIndex(9), -1);
  EXPECT_EQ(bar.GetDelegateIndex(), 8);
  EXPECT_EQ((Words{bar.x, bar.y, bar.z, bar.cursorSoundNumber, bar.clickSoundNumber, bar.width,
                   bar.height, bar.firstButtonSize, bar.secondButtonSize, bar.totalSize,
                   bar.viewSize, bar.moveSizeByButton, bar.moveSizeByClick}),
            (Words{10, 20, 30, 4, 5, 24, 200, 16, 18, 500, 100, 3, 7}));
  EXPECT_EQ(bar.position, 0.25f);
  // A ratio of 0.25 over 500 - 100 = 400 units gives 100.
  EXPECT_EQ(bar.GetScrollPosUnits(), 100);
  // The image carries just "sb"; the names of the bar's pieces are built from it by the load.
  EXPECT_EQ(bar.cgChildren[CGUIVScrollbarModel::kFirstButton], Sjis("sb／上ボタン"));
  EXPECT_EQ(GUI().Views().Size(), 1u);
}

TEST_F(GUIStateImageTest, DamagedImagesAreRefusedAndTheGUIStaysAsItWas) {
  Populate();
  const Bytes good = Save();
  const Fingerprint before = Print();
  // Every image cut short of its end.
  for (size_t size = 0; size < good.size(); ++size) {
    ASSERT_FALSE(Load(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size))))
        << size;
  }
  EXPECT_EQ(Print(), before);

  // Most of these images go wrong in one field of an otherwise plain layout. The parts image
  // starts with the bytes 47 45 53 00, which the loader reads as a pool count of 5457223, far more
  // than the bytes that follow.
  const struct {
    const char* what;
    Bytes image;
  } kCases[] = {
      {"pool count past the end", Image().Ints({4, 1, 0, 0}).bytes},
      {"model count past the end", Image().Ints({0, 2, 5}).B(0).Ints({-1, 0}).bytes},
      {"joined count past the end", Image().Ints({0, 0, 3, 5, 6}).bytes},
      {"type 10", Image().Ints({0, 1, 5}).B(1).Ints({-1, 10, 0, 0, 0, 0}).bytes},
      {"type -2", Image().Ints({0, 1, 5}).B(1).Ints({-1, -2, 0, 0, 0, 0}).bytes},
      {"model number 0", Image().Ints({0, 1, 0}).B(0).Ints({-1, 0}).bytes},
      {"negative model number", Image().Ints({0, 1, -5}).B(0).Ints({-1, 0}).bytes},
      {"a record cut short", Image().Ints({0, 1, 5}).B(1).Ints({-1, kLabel, 0, 0}).bytes},
      {"a parts image", Image().B('G').B('E').B('S').B(0).Ints({0, 0, 0, 0, 0}).bytes},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(Load(c.image)) << c.what;
    EXPECT_EQ(Print(), before) << c.what;
  }
}

// With type -1 no record follows the type: the next field is already the joined count. So the
// second image reads as one pool flag, holder 5 with index 9, then one joined number, 5.
TEST_F(GUIStateImageTest, OddButWholeImagesLoad) {
  const struct {
    const char* what;
    Bytes image;
    Words used, joined;
  } kCases[] = {
      // Counts of 0 or below stand for none.
      {"negative counts", Image().Ints({-3, INT_MIN, -1}).bytes, {}, {}},
      // A holder marked as having a model of type -1 has none.
      {"type -1", Image().Ints({1, 1, 1, 5}).B(1).Ints({9, -1, 1, 5}).bytes, {1}, {5}},
      // The later of two entries of one number stands.
      {"a number twice", Image().Ints({0, 2, 5}).B(0).Ints({1, 5}).B(0).Ints({2, 0}).bytes, {}, {}},
  };
  for (const auto& c : kCases) {
    // Gives each load something to replace; joined number 42 must be gone from the list
    // afterwards.
    GUI().Join(42);
    ASSERT_TRUE(Load(c.image)) << c.what;
    EXPECT_EQ(GUI().UsedNumbers(), c.used) << c.what;
    EXPECT_EQ(GUI().JoinedNumbers(), c.joined) << c.what;
  }
  // The GUI still holds the last image, where number 5 appears with index 1 and then with index 2.
  EXPECT_EQ(GUI().GetDelegateIndex(5), 2);
  EXPECT_EQ(GUI().PeekModel(5)->Typed(), nullptr);
  EXPECT_EQ(GUI().PeekModel(42), nullptr);
}

TEST_F(GUIStateImageTest, ArraysThatDoNotHoldAWholeImageAreRefused) {
  Populate();
  Words good;
  ASSERT_TRUE(PackGUIState(GUI(), good));
  const Fingerprint before = Print();
  // Works on a copy, so each case has one change against a good array and does not inherit that of
  // the case before.
  auto with = [&](std::function<void(Words&)> change) {
    Words words = good;
    change(words);
    return words;
  };
  const Bytes parts = Image().B('G').B('E').B('S').B(0).Ints({0, 0, 0, 0, 0, 0}).bytes;
  // Element 0 must be positive, within the limit and no smaller than what the stream unpacks to.
  // The other cases leave that size alone and spoil the stream, or pack an image of another kind
  // properly, which then has to be refused by the loader itself.
  const struct {
    const char* what;
    Words words;
  } kCases[] = {
      {"no element", {}},
      {"one element", {good[0]}},
      {"size 0", with([](Words& w) { w[0] = 0; })},
      {"negative size", with([](Words& w) { w[0] = -12; })},
      {"size past the limit", with([](Words& w) { w[0] = kMaxGUIStateImageBytes + 1; })},
      {"size INT_MAX", with([](Words& w) { w[0] = INT_MAX; })},
      {"size one short", with([](Words& w) { --w[0]; })},
      {"stream all zeros", with([](Words& w) { std::fill(w.begin() + 1, w.end(), 0); })},
      {"stream damaged", with([](Words& w) { w[w.size() / 2] ^= 0x5A5A5A5A; })},
      {"last element gone", with([](Words& w) { w.pop_back(); })},
      {"half the stream", with([](Words& w) { w.resize(w.size() / 2 + 1); })},
      {"a parts image", Pack(parts)},
  };
  for (const auto& c : kCases) {
    IntArray array(c.words);
    // Both entrances are tried, the script array and the plain words, before the GUI is compared
    // with its fingerprint.
    EXPECT_FALSE(LoadGUIStateFrom(GUI(), &array)) << c.what;
    EXPECT_FALSE(UnpackGUIState(GUI(), c.words.data(), c.words.size())) << c.what;
    EXPECT_EQ(Print(), before) << c.what;
  }
  EXPECT_FALSE(LoadGUIStateFrom(GUI(), nullptr));
  EXPECT_EQ(Print(), before);

  // A size a few bytes above the image's: the zero bytes after it are never read.
  GUI().Init();
  IntArray raised(with([](Words& w) { w[0] += 3; }));
  ASSERT_TRUE(LoadGUIStateFrom(GUI(), &raised));
  // The whole fingerprint cannot match here: the message queued by Populate went with Init, and
  // the image does not hold it.
  EXPECT_EQ(Save(), before.image);
  EXPECT_EQ(GUI().Views().Size(), before.views);
}

// Both arrays are globals, which lets the test look up the saved one by name after the script has
// ended.
constexpr char kGuiStateImageDeclarations[] = R"(
.global array@int image
.global array@int one
.library GUIEngine
.libfunc Load bool (ref array@int)
.libfunc GetLabelX int (int)
.libfunc Init int ()
.libfunc Save bool (ref array@int)
.libfunc SetLabelPos void (int, int, int)
.libfunc GetFreeGUINumber int ()
.libfunc Join void (int)
)";

class GUIStateScriptTest : public vmtest::InstructionTest {
 protected:
  // The base prepares the VM side first; the engine has to exist before its library is registered
  // and a script can call it. TearDown goes the opposite way.
  void SetUp() override {
    InstructionTest::SetUp();
    ASSERT_TRUE(CreateGUIEngine());
    ASSERT_TRUE(
        libs::RegisterBuiltinLibrary("GUIEngine", GUIEngineFunctionNames(), &DispatchGUIEngine));
  }
  void TearDown() override {
    DestroyGUIEngine();
    InstructionTest::TearDown();
  }
  // Pushes the page and the variable's slot, the pair that REF turns into the array for a call and
  // that A_ALLOC takes as the array to create.
  static std::string Var(const std::string& name) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:" + name + "\n";
  }
  static std::string N(int32_t n) { return "  PUSH " + std::to_string(n) + "\n"; }
  // Arguments go before the call in their declared order. A function that returns a value leaves
  // it on the stack, and the caller of this helper must store or pop it.
  static std::string Call(const std::string& function, const std::string& pushes = "") {
    return pushes + "  CALLHLL GUIEngine " + function + "\n";
  }
  // r<k> = the call's result.
  static std::string Store(int k, const std::string& function, const std::string& pushes = "") {
    // The slot has to lie under the call's result for ASSIGN, which leaves the value on the stack;
    // the POP removes it.
    return ResultSlot(k) + Call(function, pushes) + "  ASSIGN\n  POP\n";
  }
  // Finds the global by name and copies out its ints. Without the interface or a global of that
  // name the result is empty, which the unpacking then refuses.
  Words Array(const char* name) {
    auto* global = static_cast<IVMGlobal*>(vm_->QueryInterface(&trov3vm::kVMGlobalGuid));
    Words values;
    for (int32_t i = 0; global != nullptr && i < global->GetNumof(); ++i) {
      if (std::strcmp(global->GetName(i), name) != 0) continue;
      auto* array = static_cast<IVMArray*>(global->GetAt(i));
      for (int32_t j = 0; j < array->GetNumof(); ++j) {
        int32_t value = 0;
        std::memcpy(&value, array->GetAt(j), sizeof value);
        values.push_back(value);
      }
    }
    return values;
  }

  libs::CLibraryBinder binder_;
};

TEST_F(GUIStateScriptTest, AScriptSavesInitsAndLoadsThroughItsArray) {
  const std::string refImage = Var("image") + "  REF\n";
  std::string body;
  body += Store(0, "GetFreeGUINumber");
  body += Call("SetLabelPos", N(5) + N(33) + N(44)) + Call("Join", N(5));
  body += Store(1, "Save", refImage);
  // Init is declared as returning an int, so its result is popped to keep the stack level.
  body += Call("Init") + "  POP\n";
  body += Store(2, "GetFreeGUINumber");  // a fresh pool
  body += Store(3, "Load", refImage);
  body += Store(4, "GetLabelX", N(5));
  body += Store(5, "GetFreeGUINumber");  // the saved pool
  // An array of one element is refused and changes nothing.
  body += Var("one") + N(1) + N(1) + "  A_ALLOC\n";
  body += Store(6, "Load", Var("one") + "  REF\n");
  body += Store(7, "GetFreeGUINumber");
  RunWithLibrary(kGuiStateImageDeclarations, body, 8, &binder_);
  // Number 100000000 comes twice because Init empties the pool. After the load the first flag is
  // set again, so the next number is 100000001, and the refused load leaves the pool alone, giving
  // 100000002.
  EXPECT_EQ((Words{Result(0), Result(1), Result(2), Result(3), Result(4), Result(5), Result(6),
                   Result(7)}),
            (Words{100000000, 1, 100000000, 1, 33, 100000001, 0, 100000002}));
  EXPECT_EQ(GetGUIEngine()->JoinedNumbers(), (Words{5}));

  // The array holds the image as the packing gives it.
  GetGUIEngine()->Init();
  // Read after Init without loss, since the array belongs to the VM and not to the GUI.
  const Words image = Array("image");
  ASSERT_TRUE(UnpackGUIState(*GetGUIEngine(), image.data(), image.size()));
  // The image dates from when one number had been handed out, so the two taken after the load are
  // not in it.
  EXPECT_EQ(GetGUIEngine()->UsedNumbers(), (Words{1}));
  EXPECT_EQ(GetGUIEngine()->TypedModel<CGUILabelModel>(5)->y, 44);
}

}  // namespace
}  // namespace gui_state_image_test
}  // namespace guiengine
