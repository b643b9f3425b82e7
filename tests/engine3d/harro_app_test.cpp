/*
 * Checks that the application object keeps the supplier pointer it is given without taking or
 * dropping a reference, through creation, replacement by a null supplier and destruction.
 */
#include "engine3d/harro_app.h"

#include <gtest/gtest.h>

namespace {

class CountingSupplier final : public common::CRefCounted<IComponentSupplier> {
 public:
  IMainSystem* GetMainSystem() override { return nullptr; }
  void* QueryInterface(const common::GUID*) override { return nullptr; }
};

TEST(HarroAppTest, KeepsTheSupplierWithoutAReference) {
  // The count starts at one, held by this test, and the final Release must bring it to zero.
  auto* supplier = new CountingSupplier();
  ASSERT_TRUE(harroengine::CreateApp(supplier));
  EXPECT_EQ(harroengine::GetApp()->GetSupplier(), supplier);
  EXPECT_EQ(supplier->AddRef(), 2);  // still only the creator's, plus this one
  EXPECT_EQ(supplier->Release(), 1);
  ASSERT_TRUE(harroengine::CreateApp(nullptr));
  EXPECT_EQ(harroengine::GetApp()->GetSupplier(), nullptr);
  harroengine::DestroyApp();
  EXPECT_EQ(harroengine::GetApp(), nullptr);
  // Neither the replacement nor the end released it.
  EXPECT_EQ(supplier->Release(), 0);
}

}  // namespace
