#include "formats/definition/main_ex_file.h"

#include <gtest/gtest.h>

#include "common/service_calls.h"

namespace {

TEST(MainEXFileTest, AnswersStringValuesByName) {
  ASSERT_TRUE(mainex::CreateMainEXFile());
  mainex::CMainEXFile* file = mainex::GetMainEXFile();
  file->SetStringForTesting("name", "first");
  file->SetStringForTesting("other", "");
  file->SetStringForTesting("name", "second");  // replaces

  common::CStringWrapper name("name");
  const int32_t handle = file->FindValue(&name);
  ASSERT_NE(handle, 0);
  EXPECT_TRUE(file->IsString(handle));
  common::CStringWrapper out("untouched");
  ASSERT_TRUE(file->GetString(handle, &out));
  EXPECT_EQ(out.Text(), "second");

  common::CStringWrapper missing("missing");
  EXPECT_EQ(file->FindValue(&missing), 0);
  EXPECT_EQ(file->FindValue(nullptr), 0);
  for (int32_t bad : {0, -1, 3}) {
    EXPECT_FALSE(file->IsString(bad)) << bad;
    EXPECT_FALSE(file->GetString(bad, &out)) << bad;
  }
  EXPECT_FALSE(file->GetString(handle, nullptr));
  mainex::DestroyMainEXFile();
}

TEST(MainEXFileTest, CreateReleasesThePreviousComponent) {
  ASSERT_TRUE(mainex::CreateMainEXFile());
  mainex::CMainEXFile* first = mainex::GetMainEXFile();
  first->AddRef();  // as a QueryInterface caller would
  ASSERT_TRUE(mainex::CreateMainEXFile());
  EXPECT_NE(mainex::GetMainEXFile(), first);
  EXPECT_EQ(first->Release(), 0);

  common::ClearRecordedServiceCalls();
  EXPECT_TRUE(mainex::LoadMainEXFiles(nullptr));
  mainex::DestroyMainEXFile();
  EXPECT_EQ(mainex::GetMainEXFile(), nullptr);
  EXPECT_FALSE(mainex::LoadMainEXFiles(nullptr));  // nothing to load into
  EXPECT_EQ(common::RecordedServiceCalls().size(), 2u);
  common::ClearRecordedServiceCalls();
}

}  // namespace
