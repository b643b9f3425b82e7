// Functions 22 to 137 (button, CG box, check box, label) through the dispatcher with
// real argument blocks, each by the family its name belongs to: the default a fresh
// number answers, the setter's value read back, the changed flag set only by a real
// change, and the absent value of number 0.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

#include "common/string_wrapper.h"
#include "gui/gui_engine.h"
#include "gui/gui_engine_library.h"

namespace guiengine {
namespace gui_dispatch_table_test {
namespace {

using trov3vm::HLLArgumentBlock;

constexpr uint32_t kFirst = 22;
// The button, CG box, check box and label functions end here.
constexpr uint32_t kLastSimpleControlNumber = 137;

uintptr_t W(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}
uintptr_t P(void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

uintptr_t Dispatch(uint32_t number, std::vector<uintptr_t> words) {
  HLLArgumentBlock args;
  for (size_t i = 0; i < words.size(); ++i) args.words[i] = words[i];
  uintptr_t result = 0;
  EXPECT_TRUE(DispatchGUIEngine(number, &args, &result)) << number;
  return result;
}

int32_t NumberOf(const std::string& name) {
  const int32_t number = ResolveGUIEngineFunction(name);
  EXPECT_GE(number, 0) << name;
  return number;
}

bool StartsWith(const std::string& s, const char* p) {
  return s.rfind(p, 0) == 0;
}
bool EndsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// What a fresh control answers; names not listed answer 0 (ints) or false (bools).
const std::map<std::string, int32_t> kDefaults = {
    {"GetButtonWidth", 200},   {"GetButtonHeight", 30}, {"IsButtonShow", 1},
    {"IsButtonEnable", 1},     {"GetButtonR", 200},     {"GetButtonG", 200},
    {"GetButtonB", 200},       {"GetCGBoxWidth", 200},  {"GetCGBoxHeight", 200},
    {"GetCGBoxAlpha", 255},    {"IsCGBoxShow", 1},      {"GetCGBoxMulR", 255},
    {"GetCGBoxMulG", 255},     {"GetCGBoxMulB", 255},   {"GetCheckBoxWidth", 12},
    {"GetCheckBoxHeight", 12}, {"IsCheckBoxShow", 1},   {"GetCheckBoxR", 200},
    {"GetCheckBoxG", 200},     {"GetCheckBoxB", 200},   {"GetLabelWidth", 200},
    {"GetLabelHeight", 30},    {"GetLabelAlpha", 255},  {"IsLabelShow", 1},
};

class GUIDispatchTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateGUIEngine()); }
  void TearDown() override { DestroyGUIEngine(); }

  int32_t next_ = 1;
  int32_t Fresh() { return next_++; }
  static IGUIModel* Typed(int32_t number) { return GetGUIEngine()->PeekModel(number)->Typed(); }
  static void Clear(int32_t number) { Typed(number)->SetChanged(false); }
};

// Every int and bool setter against its getter.
TEST_F(GUIDispatchTableTest, ValueSettersAndTheirGetters) {
  const auto names = GUIEngineFunctionNames();
  int checked = 0;
  for (uint32_t number = kFirst; number <= kLastSimpleControlNumber; ++number) {
    const std::string setter = names[number];
    std::string getter;
    if (setter == "CheckBoxChecked")
      getter = "IsCheckBoxChecked";
    else if (StartsWith(setter.c_str(), "Set"))
      getter = "Get" + setter.substr(3);
    if (getter.empty() || EndsWith(setter, "Pos") || EndsWith(setter, "FontProperty") ||
        EndsWith(setter, "CGName") || EndsWith(setter, "Text"))
      continue;
    if (ResolveGUIEngineFunction(getter) < 0) getter = "Is" + setter.substr(3);
    SCOPED_TRACE(setter + " / " + getter);
    const uint32_t get = static_cast<uint32_t>(NumberOf(getter));
    const bool isBool = StartsWith(getter, "Is");
    const auto known = kDefaults.find(getter);
    const int32_t fallback = known != kDefaults.end() ? known->second : 0;

    // The default of a fresh number (the getter makes its model), then the same
    // value set again leaves the flag clear; a new one is stored, and flagged.
    const int32_t n = Fresh();
    EXPECT_EQ(Dispatch(get, {W(n)}), W(fallback));
    Clear(n);
    Dispatch(number, {W(n), W(fallback)});
    EXPECT_FALSE(Typed(n)->IsChanged()) << "an unchanged value";
    const int32_t value = isBool ? (fallback == 0 ? 7 : 0) : -12345;  // bools store 0 or 1
    Dispatch(number, {W(n), W(value)});
    EXPECT_TRUE(Typed(n)->IsChanged());
    EXPECT_EQ(Dispatch(get, {W(n)}), W(isBool ? (value != 0 ? 1 : 0) : value));
    // Number 0 stores nothing and answers the absent value.
    Dispatch(number, {W(0), W(value)});
    EXPECT_EQ(Dispatch(get, {W(0)}), W(0));
    EXPECT_EQ(GetGUIEngine()->PeekModel(0), nullptr);
    ++checked;
  }
  EXPECT_EQ(checked, 43);
}

TEST_F(GUIDispatchTableTest, PositionsFontsAndTexts) {
  for (const char* control : {"Button", "CGBox", "CheckBox", "Label"}) {
    SCOPED_TRACE(control);
    const std::string c = control;
    const int32_t n = Fresh();
    const uint32_t setPos = static_cast<uint32_t>(NumberOf("Set" + c + "Pos"));
    const uint32_t getX = static_cast<uint32_t>(NumberOf("Get" + c + "X"));
    const uint32_t getY = static_cast<uint32_t>(NumberOf("Get" + c + "Y"));
    Dispatch(getX, {W(n)});
    Clear(n);
    Dispatch(setPos, {W(n), W(0), W(0)});
    EXPECT_FALSE(Typed(n)->IsChanged());
    Dispatch(setPos, {W(n), W(0), W(-9)});
    EXPECT_TRUE(Typed(n)->IsChanged()) << "y alone differs";
    EXPECT_EQ(Dispatch(getY, {W(n)}), W(-9));
    EXPECT_EQ(Dispatch(getX, {W(n)}), W(0));
  }

  // Fonts: clamped colours, the whole record compared; number 0 the default font.
  for (const char* control : {"Button", "CheckBox", "Label"}) {
    SCOPED_TRACE(control);
    const std::string c = control;
    const uint32_t set = static_cast<uint32_t>(NumberOf("Set" + c + "FontProperty"));
    const uint32_t get = static_cast<uint32_t>(NumberOf("Get" + c + "FontProperty"));
    int32_t out[10] = {};
    std::vector<uintptr_t> refs;
    for (int32_t& slot : out) refs.push_back(P(&slot));
    auto read = [&](int32_t number) {
      std::fill(std::begin(out), std::end(out), -77);
      std::vector<uintptr_t> words = {W(number)};
      words.insert(words.end(), refs.begin(), refs.end());
      Dispatch(get, words);
      return std::vector<int32_t>(std::begin(out), std::end(out));
    };
    const int32_t whiteOrBlack = c == "Button" ? 0 : 255;
    const int32_t n = Fresh();
    const int32_t zero = std::bit_cast<int32_t>(0.0f);
    EXPECT_EQ(read(n), (std::vector<int32_t>{0, 16, whiteOrBlack, whiteOrBlack, whiteOrBlack, zero,
                                             0, 0, 0, zero}));
    EXPECT_EQ(read(0), (std::vector<int32_t>{0, 16, 255, 255, 255, zero, 0, 0, 0, zero}));
    const auto f = [](float v) { return W(std::bit_cast<int32_t>(v)); };
    Clear(n);
    Dispatch(set, {W(n), W(0), W(16), W(-1), W(-1), W(-1000), f(0), W(0), W(-5), W(0), f(0)});
    if (c == "Button") {
      EXPECT_FALSE(Typed(n)->IsChanged()) << "clamps to the stored font";
    }
    Dispatch(set, {W(n), W(2), W(24), W(300), W(-5), W(128), f(0.5f), W(1), W(999), W(3), f(1.5f)});
    EXPECT_TRUE(Typed(n)->IsChanged());
    EXPECT_EQ(read(n), (std::vector<int32_t>{2, 24, 255, 0, 128, std::bit_cast<int32_t>(0.5f), 1,
                                             255, 3, std::bit_cast<int32_t>(1.5f)}));
    // Without all ten references nothing is written, and no holder is made.
    std::fill(std::begin(out), std::end(out), -77);
    std::vector<uintptr_t> partial = {W(Fresh())};
    partial.insert(partial.end(), refs.begin(), refs.end());
    partial[10] = 0;
    Dispatch(get, partial);
    EXPECT_EQ(out[0], -77);
    EXPECT_EQ(GetGUIEngine()->PeekModel(next_ - 1), nullptr);
  }

  // Texts and CG names: null strings do nothing at all; CG names derive state names
  // for the button and the check box only.
  const struct {
    const char* setter;
    const char* getter;
  } kTexts[] = {
      {"SetButtonText", "GetButtonText"},         {"SetButtonCGName", "GetButtonCGName"},
      {"SetCGBoxCGName", "GetCGBoxCGName"},       {"SetCheckBoxText", "GetCheckBoxText"},
      {"SetCheckBoxCGName", "GetCheckBoxCGName"}, {"SetLabelText", "GetLabelText"},
  };
  for (const auto& t : kTexts) {
    SCOPED_TRACE(t.setter);
    const uint32_t set = static_cast<uint32_t>(NumberOf(t.setter));
    const uint32_t get = static_cast<uint32_t>(NumberOf(t.getter));
    common::CStringWrapper in("\x82\xa0name"), out("old");
    const int32_t n = Fresh();
    Dispatch(set, {W(n), 0});
    Dispatch(get, {W(n), 0});
    EXPECT_EQ(GetGUIEngine()->PeekModel(n), nullptr) << "a null string makes nothing";
    Dispatch(get, {W(n), P(static_cast<IString*>(&out))});
    EXPECT_STREQ(out.Get(), "");
    Clear(n);
    Dispatch(set, {W(n), P(static_cast<IString*>(&in))});
    EXPECT_TRUE(Typed(n)->IsChanged());
    Clear(n);
    Dispatch(set, {W(n), P(static_cast<IString*>(&in))});
    EXPECT_FALSE(Typed(n)->IsChanged()) << "the same text";
    Dispatch(get, {W(n), P(static_cast<IString*>(&out))});
    EXPECT_STREQ(out.Get(), "\x82\xa0name");
    out.Set("old");
    Dispatch(get, {W(0), P(static_cast<IString*>(&out))});
    EXPECT_STREQ(out.Get(), "");
  }
  CGUIModel* button = GetGUIEngine()->PeekModel(next_ - 5);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Get<CGUIButtonModel>()->cgStates[0].substr(0, 6), "\x82\xa0name");
}

}  // namespace
}  // namespace gui_dispatch_table_test
}  // namespace guiengine
