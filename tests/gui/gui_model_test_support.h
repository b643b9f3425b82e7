// The GUI model tests' shared pieces: argument words of the script calls, one
// function group called directly on a GUI manager made afresh per test, and a
// model's record as bytes and cut short.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "common/file_image.h"
#include "gui/gui_engine.h"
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

using GroupCall = bool (*)(uint32_t number, const trov3vm::HLLArgumentBlock& args,
                           uintptr_t* result);

// The functions of one group (`Group`) on models of type `TypedModel`.
template <class TypedModel, GroupCall Group>
class GroupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(guiengine::CreateGUIEngine()); }
  void TearDown() override { guiengine::DestroyGUIEngine(); }

  // One function of the group; the result word.
  static int32_t Call(uint32_t number, std::vector<uintptr_t> words) {
    trov3vm::HLLArgumentBlock block;
    for (size_t i = 0; i < words.size(); ++i) block.words[i] = words[i];
    uintptr_t result = 0;
    EXPECT_TRUE(Group(number, block, &result)) << number;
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
