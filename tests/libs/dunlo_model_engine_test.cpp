// The model engine list and its "DunloModelEngine" library.
#include "libs/dunlo_model_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "libs/builtin_libraries.h"

namespace {

// A model that logs its updates into a shared journal.
class Model final : public dunlo::IDunloModel {
 public:
  // The journal is held by reference and must outlive the model.
  Model(std::string name, std::vector<std::string>& journal)
      : name_(std::move(name)), journal_(journal) {}
  // The name is logged before the callback runs, so a model shows up in the journal even when it
  // answers false. answer is read last, which lets onUpdate change it.
  bool Update() override {
    journal_.push_back(name_);
    if (onUpdate) onUpdate();
    return answer;
  }
  bool answer = true;
  std::function<void()> onUpdate;

 private:
  std::string name_;
  std::vector<std::string>& journal_;
};

// Puts the real names and dispatcher into the library table for one test and restores the previous
// entry afterwards.
class DunloModelEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary("DunloModelEngine");
    ASSERT_NE(library, nullptr);
    savedNames_ = library->functionNames;
    savedDispatcher_ = library->dispatcher;
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("DunloModelEngine",
                                             dunlo::DunloModelEngineFunctionNames(),
                                             &dunlo::DispatchDunloModelEngine));
    // Read through the pointer found before the registration, which also checks that the table
    // entry was updated in place.
    dispatch_ = library->dispatcher;
    // The engine must exist before GetInterface is called, which otherwise answers null.
    ASSERT_TRUE(dunlo::CreateDunloModelEngine());
    engine_ = dunlo::GetInterface(&dunlo::kDunloModelEngineGuid);
    ASSERT_NE(engine_, nullptr);
  }
  void TearDown() override {
    // This also runs after a test that has already destroyed the engine, so a second destroy has
    // to be harmless.
    dunlo::DestroyDunloModelEngine();
    libs::RegisterBuiltinLibrary("DunloModelEngine", savedNames_, savedDispatcher_);
  }
  // The Update pass as the script calls it: the result word.
  uintptr_t Update() {
    trov3vm::HLLArgumentBlock block;
    // The preset differs from both 0 and 1, so a dispatcher that wrote nothing cannot pass for an
    // answer.
    uintptr_t result = 0xDEAD;
    EXPECT_TRUE(dispatch_(0, &block, &result));
    return result;
  }
  // Returns the names logged by this pass alone and drops the result word; tests that need the
  // result call Update directly.
  std::vector<std::string> Pass() {
    journal_.clear();
    Update();
    return journal_;
  }

  // Must be declared before the models: they take a reference to it, and members are destroyed in
  // reverse order.
  std::vector<std::string> journal_;
  Model a_{"a", journal_}, b_{"b", journal_}, c_{"c", journal_};
  dunlo::IDunloModelEngine* engine_ = nullptr;
  std::span<const char* const> savedNames_;
  trov3vm::HLLDispatchFunction savedDispatcher_ = nullptr;
  trov3vm::HLLDispatchFunction dispatch_ = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(DunloModelEngineTest, LibraryAnswersUpdateOnly) {
  const auto names = libs::FindBuiltinLibrary("DunloModelEngine")->functionNames;
  ASSERT_EQ(names.size(), 2u);
  EXPECT_STREQ(names[0], "Update");  // the number the binder gives it: 0
  EXPECT_STREQ(names[1], "GetInterface");
  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 77;
  // GetInterface has a name in the list, but the dispatcher refuses its number and leaves the
  // result at 77.
  EXPECT_FALSE(dispatch_(1, &block, &result));
  EXPECT_FALSE(dispatch_(0xFFFFFFFFu, &block, &result));
  EXPECT_EQ(result, 77u);
  EXPECT_EQ(Update(), 1u);  // an empty list
}

TEST_F(DunloModelEngineTest, InterfaceOnlyForItsGuid) {
  const common::GUID other = common::MakeGuid("{2B63D887-EBF3-41F7-BCF9-70B88E6651CE}");
  EXPECT_EQ(dunlo::GetInterface(&other), nullptr);
  EXPECT_EQ(dunlo::GetInterface(nullptr), nullptr);
  dunlo::DestroyDunloModelEngine();
  EXPECT_EQ(dunlo::GetInterface(&dunlo::kDunloModelEngineGuid), nullptr);
  // A missing engine counts as success, just like an empty list.
  EXPECT_EQ(Update(), 1u);  // no list: nothing to update
}

TEST_F(DunloModelEngineTest, RegisterMovesToTheEnd) {
  EXPECT_TRUE(engine_->Register(&a_));
  EXPECT_TRUE(engine_->Register(&b_));
  EXPECT_TRUE(engine_->Register(&c_));
  EXPECT_EQ(Pass(), (Names{"a", "b", "c"}));
  EXPECT_TRUE(engine_->Register(&a_));  // twice: once, at the end
  EXPECT_EQ(dunlo::CountModels(), 3);
  EXPECT_EQ(Pass(), (Names{"b", "c", "a"}));
  // A null model is refused and the list keeps its three entries.
  EXPECT_FALSE(engine_->Register(nullptr));
  EXPECT_EQ(dunlo::CountModels(), 3);
}

TEST_F(DunloModelEngineTest, UnregisterRemovesOnlyWhatIsThere) {
  engine_->Register(&a_);
  engine_->Register(&b_);
  EXPECT_FALSE(engine_->Unregister(&c_));
  EXPECT_FALSE(engine_->Unregister(nullptr));
  EXPECT_EQ(Pass(), (Names{"a", "b"}));
  EXPECT_TRUE(engine_->Unregister(&a_));
  EXPECT_FALSE(engine_->Unregister(&a_));
  EXPECT_EQ(Pass(), (Names{"b"}));
}

TEST_F(DunloModelEngineTest, PassStopsAtTheFirstFailure) {
  engine_->Register(&a_);
  engine_->Register(&b_);
  engine_->Register(&c_);
  b_.answer = false;
  journal_.clear();
  // The result word tells a stopped pass (0) from a complete one (1).
  EXPECT_EQ(Update(), 0u);
  // b is logged because it was called before it failed; c was never reached.
  EXPECT_EQ(journal_, (Names{"a", "b"}));
  b_.answer = true;
  journal_.clear();
  EXPECT_EQ(Update(), 1u);
  EXPECT_EQ(journal_, (Names{"a", "b", "c"}));
}

TEST_F(DunloModelEngineTest, ModelsChangingTheListDuringAPass) {
  engine_->Register(&a_);
  engine_->Register(&b_);
  engine_->Register(&c_);
  // a removes c (which may then be gone) and registers b again: c is skipped,
  // b is updated once in this pass.
  a_.onUpdate = [this] {
    engine_->Unregister(&c_);
    engine_->Register(&b_);
  };
  // The list goes from a, b, c to a, b when c is removed. Registering b moves it to the end, where
  // it already is, and the pass must neither skip it nor run it twice.
  EXPECT_EQ(Pass(), (Names{"a", "b"}));
  a_.onUpdate = nullptr;
  // The change outlasts the pass: c stays out without the callback.
  EXPECT_EQ(Pass(), (Names{"a", "b"}));
}

TEST_F(DunloModelEngineTest, CreateStartsAnEmptyList) {
  engine_->Register(&a_);
  // Creating again while an engine exists is allowed and drops the registered models.
  ASSERT_TRUE(dunlo::CreateDunloModelEngine());  // a reset
  EXPECT_EQ(dunlo::CountModels(), 0);
  EXPECT_EQ(Pass(), Names{});
  EXPECT_TRUE(journal_.empty());
}

}  // namespace
