// The controls' tests' world: the GUI drawing tests' engines with a GUI manager made
// afresh per test, CGs of the test's own added to the game's CG archive, script
// calls of "GUIEngine" through its dispatcher with real argument words, and the
// queued messages read back.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/string_wrapper.h"
#include "formats/archive/uzo_factory.h"
#include "gui/gui_engine.h"
#include "gui/gui_engine_library.h"
#include "parts/message_texts.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "tests/gui/gui_look_test_support.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"

namespace guicontroltest {

using guiengine::CGUIEngine;

// One opaque colour, blue-green-red bytes.
inline tools::ImagePixels Solid(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r) {
  tools::ImagePixels image{w, h, {}};
  image.bgra.reserve(static_cast<size_t>(w) * h * 4);
  for (int32_t i = 0; i < w * h; ++i) {
    image.bgra.push_back(b);
    image.bgra.push_back(g);
    image.bgra.push_back(r);
    image.bgra.push_back(255);
  }
  return image;
}

inline std::string Sjis(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToSjis(utf8, out)) << utf8;
  return out;
}

// A script argument: an int, a float, a text (null for std::monostate) or a slot.
using Arg = std::variant<int32_t, float, std::string, std::monostate, void*>;

class ControlTest : public guilooktest::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    ASSERT_TRUE(guiengine::CreateGUIEngine());
  }
  void TearDown() override {
    guiengine::DestroyGUIEngine();
    LookTest::TearDown();
  }
  static CGUIEngine& GUI() { return *guiengine::GetGUIEngine(); }

  // The CGs (UTF-8 names) join the parts tests' ones, from an archive of their own
  // merged into the CG archive slot.
  void AddCGs(const std::vector<std::pair<std::string, tools::ImagePixels>>& cgs) {
    tools::QntOptions withAlpha;
    withAlpha.alpha = true;
    std::vector<tools::UzoWriterEntry> entries;
    for (const auto& [name, image] : cgs)
      entries.push_back({Sjis(name) + ".qnt", tools::WriteQNT(image, withAlpha)});
    const auto archive = tools::WriteUZO(entries);
    const std::string file = "more" + std::to_string(++archives_) + ".uzo";
    game_.Write(file, std::string(archive.begin(), archive.end()));
    platform::Paths().InvalidateAll();
    IUZOFactory* factory = uzofactory::QueryUZOFactory(uzofactory::kUZOFactoryGuid);
    ASSERT_NE(factory, nullptr);
    ASSERT_TRUE(factory->Load(uzofactory::kCGSlot, file.c_str()));
  }

  // The function's result word (0 when it wrote none); false answers fail the test.
  static int32_t Call(uint32_t number, const std::vector<Arg>& args) {
    trov3vm::HLLArgumentBlock block;
    std::deque<common::CStringWrapper> texts;
    for (size_t i = 0; i < args.size(); ++i) {
      const Arg& arg = args[i];
      uintptr_t& word = block.words[i];
      if (const auto* value = std::get_if<int32_t>(&arg)) {
        word = static_cast<uintptr_t>(static_cast<intptr_t>(*value));
      } else if (const auto* real = std::get_if<float>(&arg)) {
        word = std::bit_cast<uint32_t>(*real);
      } else if (const auto* text = std::get_if<std::string>(&arg)) {
        word = reinterpret_cast<uintptr_t>(&texts.emplace_back(*text));
      } else if (const auto* slot = std::get_if<void*>(&arg)) {
        word = reinterpret_cast<uintptr_t>(*slot);
      }
    }
    uintptr_t result = 0;
    EXPECT_TRUE(guiengine::DispatchGUIEngine(number, &block, &result)) << number;
    return static_cast<int32_t>(static_cast<uint32_t>(result));
  }
  // A string getter's text.
  static std::string CallText(uint32_t number, int32_t gui) {
    common::CStringWrapper out("untouched");
    Call(number, {gui, static_cast<void*>(static_cast<IString*>(&out))});
    return out.Text();
  }

  // One int field of a control: its setter and getter, its default, a value to set
  // and what reads back.
  struct Field {
    uint32_t set, get;
    int32_t initial, value, read;
  };
  // Each field on a fresh number from 101: the default, an equal value that marks
  // nothing, the value stored and marked once; number 0 answers 0.
  static void CheckFields(const std::vector<Field>& fields) {
    int32_t number = 100;
    for (const Field& f : fields) {
      SCOPED_TRACE(f.set);
      ++number;
      EXPECT_EQ(Call(f.get, {number}), f.initial);
      Call(f.set, {number, f.initial});
      EXPECT_FALSE(ModelOf(number)->IsChanged()) << "an equal value changes nothing";
      Call(f.set, {number, f.value});
      EXPECT_TRUE(ModelOf(number)->IsChanged());
      EXPECT_EQ(Call(f.get, {number}), f.read);
      ModelOf(number)->SetChanged(false);
      Call(f.set, {number, f.value});
      EXPECT_FALSE(ModelOf(number)->IsChanged());
      EXPECT_EQ(Call(f.get, {0}), 0);
      Call(f.set, {0, f.value});
    }
  }

  static void Join(int32_t number) { GUI().Join(number); }
  static void UpdateView(int32_t elapsed = 16) { GUI().UpdateView(elapsed); }
  static guiengine::IGUIModel* ModelOf(int32_t number) {
    guiengine::CGUIModel* holder = GUI().PeekModel(number);
    return holder != nullptr ? holder->Typed() : nullptr;
  }
  // The joined number's typed view as the class the test expects.
  template <class View>
  static View* ViewOf(int32_t number) {
    guiengine::CGUIModel* holder = GUI().PeekModel(number);
    guiengine::CGUIView* view = holder != nullptr ? GUI().Views().Find(holder) : nullptr;
    return view != nullptr ? dynamic_cast<View*>(view->Typed()) : nullptr;
  }

  // Each queued message as "type:number:delegate[:variables]", then the queue emptied.
  static std::vector<std::string> TakeMessages() {
    std::vector<std::string> lines;
    guiengine::GUIMessageQueue& queue = GUI().Messages();
    for (const guiengine::GUIMessage& m : queue.Messages()) {
      std::string line = std::to_string(m.type) + ":" + std::to_string(m.number) + ":" +
                         std::to_string(m.delegateIndex);
      for (const guiengine::GUIMessageVariable& v : m.variables)
        line += ":" + std::to_string(v.intValue);
      lines.push_back(line);
    }
    queue.Release();
    return lines;
  }
  // Only the types, then the queue emptied.
  static std::vector<int32_t> TakeTypes() {
    std::vector<int32_t> types;
    for (const guiengine::GUIMessage& m : GUI().Messages().Messages()) types.push_back(m.type);
    GUI().Messages().Release();
    return types;
  }

 private:
  int32_t archives_ = 0;
};

}  // namespace guicontroltest
