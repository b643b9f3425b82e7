// The button and label tests' world: the plain-look tests' engines with a GUI manager,
// calls of the "GUIEngine" dispatcher with real argument words, and the queued
// messages as short lines.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/messages.h"
#include "formats/archive/uzo_factory.h"
#include "gui/gui_engine.h"
#include "gui/gui_engine_library.h"
#include "tests/gui/gui_look_test_support.h"
#include "tests/gui/gui_model_test_support.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"

namespace guibuttonlabel {

// No function writes this: every result word is a 32-bit value.
inline constexpr uintptr_t kUntouched = static_cast<uintptr_t>(0xA5A5A5A5A5A5A5A5ull);

using guimodeltest::W;

// The result word of one call; the dispatcher must know the number.
inline uintptr_t Call(uint32_t number, std::initializer_list<uintptr_t> words) {
  trov3vm::HLLArgumentBlock block;
  size_t at = 0;
  for (uintptr_t word : words) block.words[at++] = word;
  uintptr_t result = kUntouched;
  EXPECT_TRUE(guiengine::DispatchGUIEngine(number, &block, &result)) << number;
  return result;
}
inline int32_t CallInt(uint32_t number, std::initializer_list<uintptr_t> words) {
  return static_cast<int32_t>(static_cast<uint32_t>(Call(number, words)));
}

// One (number, value) setter and its getter, with the field's default and another
// value; a bool's true is passed as 2, which must read back as 1.
struct Property {
  const char* name;
  uint32_t set, get;
  int32_t initial, other;
};

class ButtonLabelTest : public guilooktest::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    ASSERT_TRUE(guiengine::CreateGUIEngine());
  }
  void TearDown() override {
    guiengine::DestroyGUIEngine();
    LookTest::TearDown();
  }
  static guiengine::CGUIEngine& GUI() { return *guiengine::GetGUIEngine(); }
  // "type number delegate: variables" per queued message, oldest first; then none.
  static std::vector<std::string> TakeMessages() {
    std::vector<std::string> lines;
    for (const guiengine::GUIMessage& m : GUI().Messages().Messages()) {
      std::string line = common::FormatString("%d %d %d:", m.type, m.number, m.delegateIndex);
      for (const guiengine::GUIMessageVariable& v : m.variables)
        line += common::FormatString(" %d", v.intValue);
      lines.push_back(line);
    }
    GUI().Messages().Release();
    return lines;
  }
  // The typed model of a number as it stands, never made.
  static guiengine::IGUIModel* Typed(int32_t number) {
    guiengine::CGUIModel* holder = GUI().PeekModel(number);
    return holder != nullptr ? holder->Typed() : nullptr;
  }
  static bool Changed(int32_t number) {
    guiengine::IGUIModel* model = Typed(number);
    return model != nullptr && model->IsChanged();
  }
  // The joined number's typed view; null before its first UpdateView.
  static guiengine::IGUIView* View(int32_t number) {
    guiengine::CGUIModel* holder = GUI().PeekModel(number);
    guiengine::CGUIView* view = holder != nullptr ? GUI().Views().Find(holder) : nullptr;
    return view != nullptr ? view->Typed() : nullptr;
  }

  // A second archive in the CG slot, with the named w x h pictures.
  void ArchiveCGs(const std::vector<std::string>& names, int32_t w = 6, int32_t h = 5) {
    tools::QntOptions withAlpha;
    withAlpha.alpha = true;
    std::vector<tools::UzoWriterEntry> entries;
    for (const std::string& name : names)
      entries.push_back({name + ".qnt", tools::WriteQNT(partstest::Picture(w, h), withAlpha)});
    const auto archive = tools::WriteUZO(entries);
    game_.Write("moreCG.uzo", std::string(archive.begin(), archive.end()));
    platform::Paths().InvalidateAll();
    IUZOFactory* factory = uzofactory::QueryUZOFactory(uzofactory::kUZOFactoryGuid);
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(factory->Load(uzofactory::kCGSlot, "moreCG.uzo"));
  }

  // Each row on a fresh number: the default, an equal value that marks nothing, the
  // other value stored and marked once; numbers 0 and below answer 0 and keep nothing.
  static void CheckProperties(const std::vector<Property>& rows, bool isBool, int32_t firstNumber) {
    int32_t number = firstNumber;
    for (const Property& p : rows) {
      SCOPED_TRACE(p.name);
      EXPECT_EQ(CallInt(p.get, {W(number)}), p.initial);
      EXPECT_FALSE(Changed(number));
      Call(p.set, {W(number), W(p.initial)});
      EXPECT_FALSE(Changed(number));
      Call(p.set, {W(number), W(isBool && p.other != 0 ? 2 : p.other)});
      EXPECT_TRUE(Changed(number));
      EXPECT_EQ(CallInt(p.get, {W(number)}), p.other);
      Typed(number)->SetChanged(false);
      Call(p.set, {W(number), W(p.other)});
      EXPECT_FALSE(Changed(number));

      const size_t holders = GUI().Models().size();
      Call(p.set, {W(0), W(p.other)});
      Call(p.set, {W(-4), W(p.other)});
      EXPECT_EQ(CallInt(p.get, {W(0)}), 0);
      EXPECT_EQ(GUI().Models().size(), holders);
      ++number;
    }
  }
};

}  // namespace guibuttonlabel
