#include "common/interface.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace interface_test {
namespace {

using common::GUID;

constexpr GUID kSample = common::MakeGuid("{EDC55CD4-613C-43B9-A515-EC5472F5690C}");
static_assert(kSample.Data1 == 0xEDC55CD4u && kSample.Data2 == 0x613C && kSample.Data3 == 0x43B9);
static_assert(kSample.Data4[0] == 0xA5 && kSample.Data4[1] == 0x15 && kSample.Data4[7] == 0x0C);

TEST(Guid, ParsesTheRegistryFormWithOrWithoutBraces) {
  for (const char* text :
       {"{EDC55CD4-613C-43B9-A515-EC5472F5690C}", "EDC55CD4-613C-43B9-A515-EC5472F5690C",
        "{edc55cd4-613c-43b9-a515-ec5472f5690c}"}) {
    GUID g{};
    ASSERT_TRUE(common::ParseGuid(text, g)) << text;
    EXPECT_TRUE(g == kSample) << text;
  }
}

TEST(Guid, RefusesMalformedText) {
  for (const char* text :
       {"", "{EDC55CD4-613C-43B9-A515-EC5472F5690C", "(EDC55CD4-613C-43B9-A515-EC5472F5690C)",
        "{EDC55CD4-613C-43B9-A515-EC5472F5690G}", "{EDC55CD4-613C-43B9+A515-EC5472F5690C}",
        "{EDC55CD4-613C-43B9-A515-EC5472F5690C0}"}) {
    GUID g = kSample;
    EXPECT_FALSE(common::ParseGuid(text, g)) << text;
    EXPECT_TRUE(g == kSample) << "left unchanged: " << text;
  }
}

TEST(Guid, EqualityLooksAtEveryByte) {
  GUID other = kSample;
  EXPECT_TRUE(other == kSample);
  other.Data4[7] ^= 1;
  EXPECT_FALSE(other == kSample);
}

class IFirst : public IInterface {
 public:
  virtual int First() = 0;
};

class ISecond : public IInterface {
 public:
  virtual int Second() = 0;
};

class Counted final : public common::CRefCounted<IFirst, ISecond> {
 public:
  explicit Counted(bool* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { *destroyed_ = true; }
  int First() override { return 1; }
  int Second() override { return 2; }

 private:
  bool* destroyed_;
};

TEST(RefCounted, ReleaseOfTheLastReferenceDestroysAndAnswersZero) {
  bool destroyed = false;
  auto* object = new Counted(&destroyed);
  IFirst* first = object;
  ISecond* second = object;
  EXPECT_EQ(first->AddRef(), 2);
  EXPECT_EQ(second->AddRef(), 3);  // one count behind both interfaces
  EXPECT_EQ(first->Release(), 2);
  EXPECT_EQ(second->Release(), 1);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(second->Release(), 0);
  EXPECT_TRUE(destroyed);
}

TEST(RefCounted, SafeReleaseClearsThePlaceAndIgnoresNull) {
  bool destroyed = false;
  IFirst* p = new Counted(&destroyed);
  common::SafeRelease(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(destroyed);
  common::SafeRelease(p);  // no effect on an empty place
}

TEST(RefCounted, CountsStayExactAcrossThreads) {
  bool destroyed = false;
  IFirst* object = new Counted(&destroyed);
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([object] {
      for (int i = 0; i < 20000; ++i) {
        object->AddRef();
        object->Release();
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(object->AddRef(), 2);
  object->Release();
  EXPECT_EQ(object->Release(), 0);
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace interface_test
