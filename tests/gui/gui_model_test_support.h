// The GUI model tests' shared pieces: argument words of the script calls, one
// control's functions called on a GUI manager made afresh per test, and a
// model's record as bytes and cut short.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/file_image.h"
#include "gui/gui_engine.h"
#include "gui/gui_engine_library.h"
#include "vm/program/hll.h"

namespace guimodeltest {

inline uintptr_t W(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}
inline uintptr_t W(float value) {
  return static_cast<uintptr_t>(std::bit_cast<uint32_t>(value));
}
inline uintptr_t W(const void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

// The functions of one control on models of type `TypedModel`.
template <class TypedModel>
class GroupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(guiengine::CreateGUIEngine()); }
  void TearDown() override { guiengine::DestroyGUIEngine(); }

  // One function of the group; the result word.
  static int32_t Call(uint32_t number, std::vector<uintptr_t> words) {
    trov3vm::HLLArgumentBlock block;
    for (size_t i = 0; i < words.size(); ++i) block.words[i] = words[i];
    uintptr_t result = 0;
    EXPECT_TRUE(guiengine::DispatchGUIEngine(number, &block, &result)) << number;
    return static_cast<int32_t>(static_cast<uint32_t>(result));
  }
  // The number's model as the group's type; null when it has none or another.
  static TypedModel* Model(int32_t number) {
    guiengine::CGUIModel* holder = guiengine::GetGUIEngine()->PeekModel(number);
    return holder != nullptr ? dynamic_cast<TypedModel*>(holder->Typed()) : nullptr;
  }
  static bool Changed(int32_t number) {
    return Model(number) != nullptr && Model(number)->IsChanged();
  }

  // One int or bool property: its setter and getter, its default, and another value
  // (none for a property whose other values are checked on their own).
  struct Property {
    const char* name;
    uint32_t set, get;
    int32_t initial;
    std::optional<int32_t> other;
    bool isBool = false;
  };
  // Each row on a fresh number from 10: the default, an equal value that marks
  // nothing, the other value stored as given and marked (a bool's 2 reads back 1);
  // numbers 0 and below answer 0 and make nothing.
  static void CheckProperties(const std::vector<Property>& rows) {
    int32_t number = 10;
    for (const Property& row : rows) {
      SCOPED_TRACE(row.name);
      const int32_t at = number++;
      EXPECT_EQ(Call(row.get, {W(at)}), row.initial);
      ASSERT_NE(Model(at), nullptr);
      Call(row.set, {W(at), W(row.initial)});
      EXPECT_FALSE(Changed(at)) << "an equal value";
      if (!row.other.has_value()) continue;
      const int32_t other = *row.other;
      Call(row.set, {W(at), W(other)});
      EXPECT_TRUE(Changed(at));
      EXPECT_EQ(Call(row.get, {W(at)}), other);
      if (row.isBool) {
        Call(row.set, {W(at), W(2)});
        EXPECT_EQ(Call(row.get, {W(at)}), 1);
      }
      const size_t holders = guiengine::GetGUIEngine()->Models().size();
      Call(row.set, {W(0), W(other)});
      Call(row.set, {W(-3), W(other)});
      EXPECT_EQ(Call(row.get, {W(0)}), 0);
      EXPECT_EQ(Call(row.get, {W(-1)}), 0);
      EXPECT_EQ(guiengine::GetGUIEngine()->Models().size(), holders);
    }
  }
};

// The record of one model as bytes.
template <class Model>
std::vector<uint8_t> Record(const Model& model) {
  fileimage::CFileImageMaker maker;
  model.Save(maker);
  return maker.bytes;
}

// Every cut of `bytes` short of the whole fails to load into a fresh model and
// leaves it unmarked.
template <class Model>
void ExpectEveryCutFails(const std::vector<uint8_t>& bytes, int32_t number) {
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    auto* partial = new Model(number);
    common::FileImageCursor shortCursor = common::FileImageCursor::Over(bytes.data(), cut);
    EXPECT_FALSE(partial->Load(shortCursor)) << cut;
    EXPECT_FALSE(partial->IsChanged()) << cut;
    partial->Release();
  }
}

}  // namespace guimodeltest
