#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/support/test_support.h"
#include "tests/vm/vm_data_program.h"
#include "vm/interfaces/vm_wrappers.h"

namespace vm_interfaces_test {
namespace {

using namespace vmdatatest;

// The Shift-JIS form of a message, written readably.
std::string Sjis(const char* utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToSjis(utf8, out)) << utf8;
  return out;
}

using Messages = std::vector<std::string>;

const std::string kArrayRange = Sjis("データー範囲外のアクセス【IVMArray】");
const std::string kArrayCannotSet = Sjis("このメンバには設定できない【IVMArray】");
const std::string kStructOuter = Sjis("データ範囲外のアクセス【 IVMStruct 】");
const std::string kStructInner = Sjis("データー範囲外のアクセス【IVMStruct】");
const std::string kStructCannotSet = Sjis("このメンバには設定できない【IVMStruct】");
const std::string kGlobalOuterRange = Sjis("データ範囲外のアクセス【IVMGlobal】");
const std::string kGlobalInnerRange = Sjis("データー範囲外のアクセス【IVMGlobal】");
const std::string kGlobalCannotSet = Sjis("このメンバには設定できない【IVMGlobal】");
const std::string kArrayLoadError = "CmemoryFrameArray::Load()\nError";
const std::string kStructLoadError = "IVMStruct3::Load()\nError";
const std::string kArrayLoadType = Sjis("IVMArray2::Load()\nオブジェクト型が一致しません");

class VMDataTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_TRUE(host_.built);
  }

  VMPage& Page(int32_t number) {
    VMPage* page = memory_.GetPage(number);
    EXPECT_NE(page, nullptr) << number;
    return *page;
  }
  VMPage& NewStruct(int32_t structNumber) {
    const int32_t n = memory_.NewStructPage(structNumber, true);
    EXPECT_GE(n, 0);
    return Page(n);
  }
  IVMStruct3& Struct(int32_t structNumber) { return *NewStruct(structNumber).GetStructWrapper(); }
  VMPage& NewArray(int32_t type, int32_t structType = -1) {
    const int32_t n = memory_.NewArrayPage(type, structType);
    EXPECT_GE(n, 0);
    return Page(n);
  }
  IVMArray2& Array(int32_t type, int32_t structType = -1) {
    return *NewArray(type, structType).GetArrayWrapper();
  }
  // The words of a one-dimensional array of words.
  static std::vector<int32_t> Words(IVMArray& array) {
    std::vector<int32_t> words;
    for (int32_t i = 0; i < array.GetNumof(); ++i) {
      words.push_back(*static_cast<int32_t*>(array.GetAt(i)));
    }
    return words;
  }
  static std::vector<std::string> Texts(IVMArray& array) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < array.GetNumof(); ++i) {
      texts.emplace_back(static_cast<IString*>(array.GetAt(i))->Get());
    }
    return texts;
  }
  static void Fill(IVMArray& array, const std::vector<int32_t>& words) {
    const int32_t n = static_cast<int32_t>(words.size());
    ASSERT_TRUE(array.Alloc(&n, 1));
    for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(array.SetAt(i, &words[static_cast<size_t>(i)]));
  }
  static std::string Bytes(IMemory* memory) {
    if (memory == nullptr) return "<null>";
    std::string bytes(reinterpret_cast<const char*>(memory->GetData()),
                      static_cast<size_t>(memory->GetSize()));
    memory->Release();
    return bytes;
  }
  static bool Load(IVMStruct3& target, const std::string& image) {
    return target.Load(image.data(), static_cast<int32_t>(image.size()));
  }
  static bool Load(IVMArray2& target, const std::string& image) {
    return target.Load(image.data(), static_cast<int32_t>(image.size()));
  }

  Host host_;
  CMemoryFrameManager memory_{host_};
};

// Little-endian int32 fields, for images written out by hand.
std::string I32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}
std::string Str(const std::string& text) {
  return text + std::string(1, '\0');
}

// Strings

TEST_F(VMDataTest, StringSetGrowsNeverShrinksAndCopiesItsOwnText) {
  VMPage& page = Page(memory_.NewEmptyStringPage());
  IString& s = *page.GetStringWrapper();
  EXPECT_STREQ(s.Get(), "");
  s.Set("hello world");
  EXPECT_STREQ(s.Get(), "hello world");
  EXPECT_EQ(page.data.size, 12u);
  s.Set("hi");
  EXPECT_STREQ(s.Get(), "hi");
  EXPECT_EQ(page.data.size, 12u);
  // A text inside the page's own bytes, while the page grows.
  s.Set("abcdefghijklmnopqrstuvwxyz0123456789");
  s.Set(s.Get() + 1);
  EXPECT_STREQ(s.Get(), "bcdefghijklmnopqrstuvwxyz0123456789");
  s.Set(nullptr);
  EXPECT_STREQ(s.Get(), "");
  EXPECT_TRUE(TakeMessages().empty());

  // A page with no bytes at all still gives a text.
  page.data.size = 0;
  EXPECT_STREQ(s.Get(), "");
}

TEST_F(VMDataTest, TemporaryStringRefusesSetWithItsMessage) {
  const int32_t n = memory_.NewStringPage("temp");
  ASSERT_GE(n, 0);
  ASSERT_TRUE(Page(n).temporary);
  IString& s = *Page(n).GetStringWrapper();
  s.Set("changed");
  EXPECT_STREQ(s.Get(), "temp");
  EXPECT_EQ(TakeMessages(),
            Messages{Sjis(
                "ＨＬＬからIString::Set()が呼ばれましたが、stringの実体は一時オブジェクトです")});
}

// The memory view

TEST_F(VMDataTest, MemoryViewCountsWithoutFreeingAndKeepsThePageSize) {
  VMPage& page = NewStruct(kInner);
  CRecycleMemoryWrapper& memory = *page.GetMemoryWrapper();
  EXPECT_EQ(memory.GetSize(), 12);
  EXPECT_EQ(memory.GetData(), page.data.data);
  EXPECT_EQ(memory.AddRef(), 2);
  EXPECT_EQ(memory.Release(), 1);
  EXPECT_EQ(memory.Release(), 0);
  EXPECT_EQ(memory.Release(), 0);
  EXPECT_EQ(memory.AddRef(), 1);
  EXPECT_EQ(page.GetMemoryWrapper(), &memory);

  // Slot count and slot types stay in step: only the size the page has is accepted.
  EXPECT_TRUE(memory.Reset(12));
  EXPECT_TRUE(memory.Resize(12));
  for (int32_t size : {-1, 0, 8, 16}) {
    EXPECT_FALSE(memory.Reset(size)) << size;
    EXPECT_FALSE(memory.Resize(size)) << size;
  }
  memory.Clear();
  EXPECT_EQ(memory.GetSize(), 12);
  EXPECT_EQ(page.SlotCount(), page.slotTypes.size());

  VMPage& empty = NewArray(VT_ARRAY_INT);
  EXPECT_EQ(empty.GetMemoryWrapper()->GetData(), nullptr);
  EXPECT_TRUE(empty.GetMemoryWrapper()->Reset(0));
}

// A string's size is its own: a Reset gives any size of at least one zero byte,
// except to a temporary string.
TEST_F(VMDataTest, MemoryViewResetsAStringToAnySizeWithItsNul) {
  VMPage& page = Page(memory_.NewEmptyStringPage());
  page.GetStringWrapper()->Set("abc");
  CRecycleMemoryWrapper& memory = *page.GetMemoryWrapper();
  for (int32_t size : {-1, 0}) EXPECT_FALSE(memory.Reset(size)) << size;
  EXPECT_STREQ(page.GetStringWrapper()->Get(), "abc");
  for (int32_t size : {40, 2, 4}) {
    ASSERT_TRUE(memory.Reset(size)) << size;
    EXPECT_EQ(memory.GetSize(), size);
    EXPECT_EQ(std::vector<uint8_t>(memory.GetData(), memory.GetData() + size),
              std::vector<uint8_t>(static_cast<size_t>(size), 0));
  }
  EXPECT_FALSE(memory.Resize(8));

  const int32_t temporary = memory_.NewStringPage("temp");
  ASSERT_GE(temporary, 0);
  ASSERT_TRUE(Page(temporary).temporary);
  EXPECT_FALSE(Page(temporary).GetMemoryWrapper()->Reset(10));
  EXPECT_STREQ(Page(temporary).GetStringWrapper()->Get(), "temp");
}

// Arrays

TEST_F(VMDataTest, UnallocatedArrayIsEmptyAndReportsAccess) {
  IVMArray2& a = Array(VT_ARRAY_INT);
  EXPECT_EQ(a.GetNumof(), 0);
  EXPECT_EQ(a.GetRank(), -1);
  EXPECT_EQ(a.GetType(), VT_ARRAY_INT);
  EXPECT_EQ(a.GetAt(0), nullptr);
  const int32_t v = 1;
  EXPECT_FALSE(a.SetAt(0, &v));
  EXPECT_EQ(TakeMessages(), (Messages{kArrayRange, kArrayRange}));
  EXPECT_TRUE(a.Free());
}

TEST_F(VMDataTest, AllocTakesTheOutermostSizeFirst) {
  IVMArray2& a = Array(VT_ARRAY_INT);
  const int32_t sizes[] = {3, 4};
  ASSERT_TRUE(a.Alloc(sizes, 2));
  EXPECT_EQ(a.GetNumof(), 3);
  EXPECT_EQ(a.GetRank(), 2);
  EXPECT_EQ(a.GetType(), VT_ARRAY_INT);
  for (int32_t i = 0; i < 3; ++i) {
    auto* row = static_cast<IVMArray2*>(a.GetAt(i));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetNumof(), 4);
    EXPECT_EQ(row->GetType(), VT_INT);
    EXPECT_EQ(Words(*row), (std::vector<int32_t>{0, 0, 0, 0}));
  }
  const int32_t v = 5;
  EXPECT_FALSE(a.SetAt(0, &v));
  EXPECT_EQ(a.GetAt(3), nullptr);
  EXPECT_EQ(TakeMessages(), (Messages{kArrayCannotSet, kArrayRange}));

  // Re-allocating frees the old rows; more than four dimensions are refused and
  // leave the array as it is.
  const int32_t five[] = {1, 1, 1, 1, 1};
  EXPECT_FALSE(a.Alloc(five, 5));
  EXPECT_EQ(a.GetNumof(), 3);
  const int32_t one = 2;
  ASSERT_TRUE(a.Alloc(&one, 1));
  EXPECT_EQ(a.GetRank(), 1);
  EXPECT_EQ(Words(a), (std::vector<int32_t>{0, 0}));
  EXPECT_TRUE(a.Alloc(nullptr, 0));
  EXPECT_EQ(a.GetNumof(), 0);
}

TEST_F(VMDataTest, ReallocKeepsTheFirstElements) {
  IVMArray2& a = Array(VT_ARRAY_INT);
  Fill(a, {1, 2, 3, 4});
  const int32_t ten = 10;
  ASSERT_TRUE(a.Realloc(&ten, 1));
  EXPECT_EQ(Words(a), (std::vector<int32_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
  const int32_t two = 2;
  ASSERT_TRUE(a.Realloc(&two, 1));
  EXPECT_EQ(Words(a), (std::vector<int32_t>{1, 2}));
  ASSERT_TRUE(a.Realloc(&two, 1));
  EXPECT_EQ(Words(a), (std::vector<int32_t>{1, 2}));
  const int32_t zero = 0;
  ASSERT_TRUE(a.Realloc(&zero, 1));
  EXPECT_EQ(a.GetNumof(), 0);
  // Not allocated: a positive last size allocates as Alloc does.
  EXPECT_TRUE(a.Realloc(&zero, 1));
  const int32_t sizes[] = {7, 3};
  ASSERT_TRUE(a.Realloc(sizes, 2));
  EXPECT_EQ(a.GetNumof(), 7);
  EXPECT_FALSE(a.Realloc(sizes, 0));

  IVMArray2& strings = Array(VT_ARRAY_STRING);
  const int32_t three = 3;
  ASSERT_TRUE(strings.Alloc(&three, 1));
  ASSERT_TRUE(strings.SetAt(2, "x"));
  ASSERT_TRUE(strings.Realloc(&ten, 1));
  EXPECT_EQ(Texts(strings), (std::vector<std::string>{"", "", "x", "", "", "", "", "", "", ""}));
}

TEST_F(VMDataTest, ReallocRefusesToResizeAnOuterDimension) {
  IVMArray2& a = Array(VT_ARRAY_INT);
  const int32_t sizes[] = {2, 3};
  ASSERT_TRUE(a.Alloc(sizes, 2));
  const int32_t four = 4;
  EXPECT_FALSE(a.Realloc(&four, 1));
  EXPECT_EQ(a.GetNumof(), 2);
  ASSERT_NE(a.GetAt(1), nullptr);
  EXPECT_EQ(static_cast<IVMArray2*>(a.GetAt(1))->GetNumof(), 3);
}

TEST_F(VMDataTest, ElementAccessByArrayType) {
  IVMArray2& ints = Array(VT_ARRAY_INT);
  Fill(ints, {7, 8});
  EXPECT_EQ(ints.GetAt(2), nullptr);  // no message for words
  const int32_t nine = 9;
  EXPECT_FALSE(ints.SetAt(2, &nine));
  EXPECT_FALSE(ints.SetAt(-1, &nine));
  EXPECT_TRUE(TakeMessages().empty());
  // Consecutive words, written through the pointer.
  auto* first = static_cast<int32_t*>(ints.GetAt(0));
  EXPECT_EQ(first + 1, ints.GetAt(1));
  first[1] = 11;
  EXPECT_EQ(Words(ints), (std::vector<int32_t>{7, 11}));

  IVMArray2& strings = Array(VT_ARRAY_STRING);
  const int32_t two = 2;
  ASSERT_TRUE(strings.Alloc(&two, 1));
  EXPECT_EQ(strings.GetType(), VT_STRING);
  ASSERT_TRUE(strings.SetAt(1, "\x82\xA0"));
  EXPECT_EQ(Texts(strings), (std::vector<std::string>{"", "\x82\xA0"}));
  EXPECT_EQ(strings.GetAt(2), nullptr);
  EXPECT_EQ(TakeMessages(), Messages{kArrayRange});

  IVMArray2& structs = Array(VT_ARRAY_STRUCT, kInner);
  ASSERT_TRUE(structs.Alloc(&two, 1));
  EXPECT_EQ(structs.GetType(), VT_STRUCT);
  EXPECT_STREQ(structs.GetStructName(), "Inner");
  auto* element = static_cast<IVMStruct3*>(structs.GetAt(1));
  ASSERT_NE(element, nullptr);
  EXPECT_STREQ(element->GetName(), "Inner");
  EXPECT_FALSE(structs.SetAt(0, element));
  EXPECT_EQ(structs.GetAt(-1), nullptr);
  EXPECT_EQ(TakeMessages(), (Messages{kArrayCannotSet, kArrayRange}));
  EXPECT_EQ(ints.GetStructName(), nullptr);
}

TEST_F(VMDataTest, ArrayReachedThroughAReferenceGivesItsWords) {
  VMPage& page = NewArray(VT_REF_ARRAY_INT);
  IVMArray2& a = *page.GetArrayWrapper();
  Fill(a, {4, 5});
  EXPECT_EQ(a.GetType(), VT_INT);
  EXPECT_EQ(Words(a), (std::vector<int32_t>{4, 5}));
}

TEST_F(VMDataTest, DelegateArrayElementsAreNeverSetFromALibrary) {
  VMPage& page = NewArray(VT_ARRAY_DELEGATE);
  const int32_t delegate = memory_.NewDelegatePageNumber();
  ASSERT_TRUE(page.SetSlotCount(1));
  page.slotTypes.clear();
  page.depth = 0;
  page.rank = 1;
  page.allocated = true;
  ASSERT_TRUE(page.SetSlot(0, delegate));
  const int32_t word = 0;
  EXPECT_FALSE(page.GetArrayWrapper()->SetAt(0, &word));
  EXPECT_EQ(TakeMessages(), Messages{kArrayCannotSet});
  VMValue kept = -1;
  page.GetSlot(0, kept);
  EXPECT_EQ(kept, delegate);
}

// Structs and globals

TEST_F(VMDataTest, StructMembersBySlotType) {
  VMPage& page = NewStruct(kOuter);
  IVMStruct3& s = *page.GetStructWrapper();
  EXPECT_STREQ(s.GetName(), "Outer");
  EXPECT_EQ(s.GetNumof(), 12);
  EXPECT_EQ(s.GetType(kOuterGrid), VT_ARRAY_INT);
  EXPECT_EQ(s.GetType(12), -1);
  EXPECT_EQ(TakeMessages(), Messages{kStructOuter});

  const int32_t seven = 7;
  ASSERT_TRUE(s.SetAt(kOuterInt, &seven));
  EXPECT_EQ(*static_cast<int32_t*>(s.GetAt(kOuterInt)), 7);
  const float half = 0.5f;
  ASSERT_TRUE(s.SetAtByName("f", &half));
  EXPECT_EQ(*static_cast<float*>(s.GetAtByName("f")), 0.5f);
  ASSERT_TRUE(s.SetAt(kOuterString, "text"));
  EXPECT_STREQ(static_cast<IString*>(s.GetAt(kOuterString))->Get(), "text");
  auto* inner = static_cast<IVMStruct3*>(s.GetAt(kOuterInner));
  ASSERT_NE(inner, nullptr);
  EXPECT_STREQ(inner->GetName(), "Inner");
  auto* ints = static_cast<IVMArray2*>(s.GetAt(kOuterInts));
  ASSERT_NE(ints, nullptr);
  EXPECT_EQ(ints->GetType(), VT_ARRAY_INT);  // not allocated yet
  EXPECT_EQ(s.GetIndex("grid"), kOuterGrid);
  EXPECT_EQ(s.GetIndex("none"), -1);
  EXPECT_TRUE(TakeMessages().empty());

  EXPECT_FALSE(s.SetAt(kOuterInner, inner));
  EXPECT_FALSE(s.SetAt(kOuterInts, ints));
  EXPECT_EQ(s.GetAtByName("none"), nullptr);
  EXPECT_FALSE(s.SetAtByName("none", &seven));
  EXPECT_EQ(s.GetAt(-1), nullptr);
  EXPECT_EQ(TakeMessages(), (Messages{kStructCannotSet, kStructCannotSet, kStructOuter,
                                      kStructOuter, kStructOuter}));
}

TEST_F(VMDataTest, ReferenceAndDelegateSlotsAreNeitherReadNorSet) {
  VMPage& page = NewStruct(kRefHolder);
  IVMStruct3& s = *page.GetStructWrapper();
  const int32_t word = memory_.NewEmptyStringPage();
  for (int32_t member : {1, 2, 3, 4}) {
    VMValue before = 0;
    page.GetSlot(static_cast<uint32_t>(member), before);
    EXPECT_EQ(s.GetAt(member), nullptr) << member;
    EXPECT_FALSE(s.SetAt(member, &word)) << member;
    VMValue after = 0;
    page.GetSlot(static_cast<uint32_t>(member), after);
    EXPECT_EQ(after, before) << member;
  }
  EXPECT_EQ(TakeMessages(), Messages(4, kStructCannotSet));
}

TEST_F(VMDataTest, SlotsNamingNoPageOrAPageOfAnotherKindGiveNull) {
  VMPage& page = NewStruct(kOuter);
  IVMStruct3& s = *page.GetStructWrapper();
  const int32_t arrayPage = memory_.NewArrayPage(VT_ARRAY_INT, -1);
  for (VMValue number : {-1, 100000, arrayPage}) {
    ASSERT_TRUE(page.SetSlot(kOuterString, number));
    ASSERT_TRUE(page.SetSlot(kOuterInner, number));
    EXPECT_EQ(s.GetAt(kOuterString), nullptr);
    EXPECT_FALSE(s.SetAt(kOuterString, "x"));
    EXPECT_EQ(s.GetAt(kOuterInner), nullptr);
  }
  // The array slot names an array page, which is what it should name.
  ASSERT_TRUE(page.SetSlot(kOuterInts, 100000));
  EXPECT_EQ(s.GetAt(kOuterInts), nullptr);
  EXPECT_TRUE(TakeMessages().empty());

  // More slot types than slots: the object slots past the bytes are reported.
  page.slotTypes.push_back(VT_STRING);
  EXPECT_EQ(s.GetAt(12), nullptr);
  EXPECT_EQ(TakeMessages(), Messages{kStructInner});
}

TEST_F(VMDataTest, GlobalsByIndex) {
  ASSERT_TRUE(memory_.CreateGlobalPage());
  VMPage& page = Page(memory_.GlobalPage());
  IVMGlobal& g = *page.GetGlobalWrapper();
  EXPECT_EQ(page.GetGlobalWrapper(), &g);
  EXPECT_EQ(g.GetNumof(), 5);
  EXPECT_STREQ(g.GetName(kGlobalOuter), "go");
  EXPECT_EQ(g.GetType(kGlobalInts), VT_ARRAY_INT);
  EXPECT_EQ(g.GetType(5), -1);
  EXPECT_TRUE(TakeMessages().empty());

  const int32_t v = 42;
  ASSERT_TRUE(g.SetAt(kGlobalInt, &v));
  EXPECT_EQ(*static_cast<int32_t*>(g.GetAt(kGlobalInt)), 42);
  ASSERT_TRUE(g.SetAt(kGlobalString, "name"));
  EXPECT_STREQ(static_cast<IString*>(g.GetAt(kGlobalString))->Get(), "name");
  EXPECT_STREQ(static_cast<IVMStruct3*>(g.GetAt(kGlobalOuter))->GetName(), "Outer");
  EXPECT_EQ(g.GetAt(kGlobalDelegate), nullptr);
  EXPECT_TRUE(TakeMessages().empty());

  EXPECT_EQ(g.GetName(5), nullptr);
  EXPECT_EQ(g.GetAt(5), nullptr);
  EXPECT_FALSE(g.SetAt(-1, &v));
  EXPECT_FALSE(g.SetAt(kGlobalOuter, &v));
  EXPECT_FALSE(g.SetAt(kGlobalDelegate, &v));
  EXPECT_EQ(TakeMessages(), (Messages{kGlobalInnerRange, kGlobalOuterRange, kGlobalInnerRange,
                                      kGlobalCannotSet, kGlobalCannotSet}));
}

TEST_F(VMDataTest, CopyBetweenStructsOfOneType) {
  IVMStruct3& source = Struct(kPair);
  IVMStruct3& target = Struct(kPair);
  const int32_t x = 3, a = 4;
  const float f = 1.25f;
  source.SetAt(0, &x);
  source.SetAt(2, "pair");
  auto* inner = static_cast<IVMStruct3*>(source.GetAt(1));
  inner->SetAt(0, &a);
  inner->SetAt(1, "inner");
  inner->SetAt(2, &f);
  ASSERT_TRUE(target.Copy(&source));
  EXPECT_EQ(*static_cast<int32_t*>(target.GetAt(0)), 3);
  EXPECT_STREQ(static_cast<IString*>(target.GetAt(2))->Get(), "pair");
  auto* copied = static_cast<IVMStruct3*>(target.GetAt(1));
  EXPECT_NE(copied, inner);
  EXPECT_EQ(*static_cast<int32_t*>(copied->GetAt(0)), 4);
  EXPECT_STREQ(static_cast<IString*>(copied->GetAt(1))->Get(), "inner");
  EXPECT_EQ(*static_cast<float*>(copied->GetAt(2)), 1.25f);
  ASSERT_TRUE(target.Copy(&target));
  EXPECT_TRUE(TakeMessages().empty());

  IVMStruct3& other = Struct(kOther);
  EXPECT_FALSE(other.Copy(&source));
  EXPECT_FALSE(other.Copy(nullptr));
  EXPECT_EQ(*static_cast<int32_t*>(other.GetAt(0)), 0);
  EXPECT_EQ(TakeMessages(), Messages{Sjis("IVMStruct3::Copy()\nDest 【 Other 】 <- Src 【 Pair 】\n"
                                          "異なる構造体同士のコピーが行われようとしました")});

  // Array members are not copied: the members before them are.
  IVMStruct3& outerSource = Struct(kOuter);
  IVMStruct3& outerTarget = Struct(kOuter);
  outerSource.SetAt(kOuterInt, &x);
  EXPECT_FALSE(outerTarget.Copy(&outerSource));
  EXPECT_EQ(*static_cast<int32_t*>(outerTarget.GetAt(kOuterInt)), 3);
  EXPECT_EQ(TakeMessages(), Messages{Sjis("IVMStruct3::Copy()\nメンバに未対応の型が現れました")});
}

// Images

TEST_F(VMDataTest, ImagesHaveTheirFieldsInOrder) {
  IVMArray2& ints = Array(VT_ARRAY_INT);
  Fill(ints, {1, -2});
  EXPECT_EQ(Bytes(ints.Save()),
            Str("ARY") + I32(0) + I32(VT_ARRAY_INT) + Str("") + I32(2) + I32(1) + I32(-2));

  IVMStruct3& inner = Struct(kInner);
  const int32_t a = 5;
  inner.SetAt(0, &a);
  inner.SetAt(1, "t");
  const std::string innerImage = Str("SCT") + I32(0) + Str("Inner") + I32(3) + I32(VT_INT) +
                                 I32(5) + I32(VT_STRING) + Str("t") + I32(VT_FLOAT) + I32(0);
  EXPECT_EQ(Bytes(inner.Save()), innerImage);

  IVMArray2& structs = Array(VT_ARRAY_STRUCT, kInner);
  const int32_t one = 1;
  ASSERT_TRUE(structs.Alloc(&one, 1));
  ASSERT_TRUE(static_cast<IVMStruct3*>(structs.GetAt(0))->Copy(&inner));
  EXPECT_EQ(Bytes(structs.Save()), Str("ARY") + I32(0) + I32(VT_ARRAY_STRUCT) + Str("Inner") +
                                       I32(1) + I32(static_cast<int32_t>(innerImage.size())) +
                                       innerImage);

  // An unallocated array, whatever its rank, is an empty one-level image.
  IVMArray2& empty = Array(VT_ARRAY_STRING);
  EXPECT_EQ(Bytes(empty.Save()), Str("ARY") + I32(0) + I32(VT_ARRAY_STRING) + Str("") + I32(0));
}

// Fills every member of an Outer, nested ones included.
void FillOuter(IVMStruct3& s) {
  const int32_t i = -17, b = 1, fn = 3;
  const float f = 2.5f;
  s.SetAt(kOuterInt, &i);
  s.SetAt(kOuterFloat, &f);
  s.SetAt(kOuterString, "\x82\xA0\x82\xA2 text");  // あい text
  s.SetAt(kOuterBool, &b);
  s.SetAt(kOuterFunctype, &fn);
  auto* inner = static_cast<IVMStruct3*>(s.GetAt(kOuterInner));
  const int32_t a = 99;
  inner->SetAt(0, &a);
  inner->SetAt(1, "nested");
  inner->SetAt(2, &f);

  auto* ints = static_cast<IVMArray2*>(s.GetAt(kOuterInts));
  const int32_t three = 3;
  ints->Alloc(&three, 1);
  for (int32_t k = 0; k < 3; ++k) *static_cast<int32_t*>(ints->GetAt(k)) = 100 + k;
  auto* strings = static_cast<IVMArray2*>(s.GetAt(kOuterStrings));
  strings->Alloc(&three, 1);
  strings->SetAt(0, "zero");
  strings->SetAt(2, "two");
  auto* inners = static_cast<IVMArray2*>(s.GetAt(kOuterInners));
  const int32_t two = 2;
  inners->Alloc(&two, 1);
  for (int32_t k = 0; k < 2; ++k) {
    auto* e = static_cast<IVMStruct3*>(inners->GetAt(k));
    const int32_t v = 10 * k;
    e->SetAt(0, &v);
    e->SetAt(1, k == 0 ? "first" : "second");
  }
  auto* grid = static_cast<IVMArray2*>(s.GetAt(kOuterGrid));
  const int32_t sizes[] = {2, 3};
  grid->Alloc(sizes, 2);
  for (int32_t r = 0; r < 2; ++r) {
    auto* row = static_cast<IVMArray2*>(grid->GetAt(r));
    for (int32_t c = 0; c < 3; ++c) *static_cast<int32_t*>(row->GetAt(c)) = r * 10 + c;
  }
  // A ragged last row.
  const int32_t four = 4;
  static_cast<IVMArray2*>(grid->GetAt(1))->Realloc(&four, 1);
  *static_cast<int32_t*>(static_cast<IVMArray2*>(grid->GetAt(1))->GetAt(3)) = 13;
  auto* floats = static_cast<IVMArray2*>(s.GetAt(kOuterFloats));
  floats->Alloc(&two, 1);
  const float g = -0.75f;
  floats->SetAt(1, &g);
  auto* bools = static_cast<IVMArray2*>(s.GetAt(kOuterBools));
  bools->Alloc(&two, 1);
  bools->SetAt(0, &b);
}

TEST_F(VMDataTest, StructImageLoadsEveryMemberIntoAFreshStruct) {
  IVMStruct3& original = Struct(kOuter);
  FillOuter(original);
  const std::string image = Bytes(original.Save());
  ASSERT_NE(image, "<null>");

  IVMStruct3& copy = Struct(kOuter);
  ASSERT_TRUE(Load(copy, image));
  EXPECT_TRUE(TakeMessages().empty());
  // The fresh struct writes the same image back.
  EXPECT_EQ(Bytes(copy.Save()), image);

  EXPECT_EQ(*static_cast<int32_t*>(copy.GetAt(kOuterInt)), -17);
  EXPECT_EQ(*static_cast<float*>(copy.GetAt(kOuterFloat)), 2.5f);
  EXPECT_STREQ(static_cast<IString*>(copy.GetAt(kOuterString))->Get(), "\x82\xA0\x82\xA2 text");
  EXPECT_EQ(*static_cast<int32_t*>(copy.GetAt(kOuterBool)), 1);
  EXPECT_EQ(*static_cast<int32_t*>(copy.GetAt(kOuterFunctype)), 3);
  auto* inner = static_cast<IVMStruct3*>(copy.GetAt(kOuterInner));
  EXPECT_EQ(*static_cast<int32_t*>(inner->GetAt(0)), 99);
  EXPECT_STREQ(static_cast<IString*>(inner->GetAt(1))->Get(), "nested");
  EXPECT_EQ(Words(*static_cast<IVMArray2*>(copy.GetAt(kOuterInts))),
            (std::vector<int32_t>{100, 101, 102}));
  EXPECT_EQ(Texts(*static_cast<IVMArray2*>(copy.GetAt(kOuterStrings))),
            (std::vector<std::string>{"zero", "", "two"}));
  auto* inners = static_cast<IVMArray2*>(copy.GetAt(kOuterInners));
  ASSERT_EQ(inners->GetNumof(), 2);
  auto* second = static_cast<IVMStruct3*>(inners->GetAt(1));
  EXPECT_EQ(*static_cast<int32_t*>(second->GetAt(0)), 10);
  EXPECT_STREQ(static_cast<IString*>(second->GetAt(1))->Get(), "second");
  auto* grid = static_cast<IVMArray2*>(copy.GetAt(kOuterGrid));
  EXPECT_EQ(grid->GetRank(), 2);
  ASSERT_EQ(grid->GetNumof(), 2);
  EXPECT_EQ(Words(*static_cast<IVMArray2*>(grid->GetAt(0))), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(Words(*static_cast<IVMArray2*>(grid->GetAt(1))),
            (std::vector<int32_t>{10, 11, 12, 13}));
  auto* floats = static_cast<IVMArray2*>(copy.GetAt(kOuterFloats));
  EXPECT_EQ(*static_cast<float*>(floats->GetAt(1)), -0.75f);
  EXPECT_EQ(Words(*static_cast<IVMArray2*>(copy.GetAt(kOuterBools))), (std::vector<int32_t>{1, 0}));
}

TEST_F(VMDataTest, ArrayImagesLoadOnlyIntoTheirOwnType) {
  IVMArray2& strings = Array(VT_ARRAY_STRING);
  const int32_t three = 3;
  ASSERT_TRUE(strings.Alloc(&three, 1));
  strings.SetAt(0, "a");
  strings.SetAt(1, "\x83\x5C\x83\x74\x83\x67");  // ソフト: trail bytes 0x5C
  const std::string image = Bytes(strings.Save());

  IVMArray2& again = Array(VT_ARRAY_STRING);
  ASSERT_TRUE(Load(again, image));
  EXPECT_EQ(Texts(again), (std::vector<std::string>{"a", "\x83\x5C\x83\x74\x83\x67", ""}));

  IVMArray2& ints = Array(VT_ARRAY_INT);
  Fill(ints, {5});
  EXPECT_FALSE(Load(ints, image));
  EXPECT_EQ(TakeMessages(), (Messages{kArrayLoadType, kArrayLoadError}));
  EXPECT_EQ(Words(ints), (std::vector<int32_t>{5}));

  // A struct array of another struct.
  IVMArray2& inners = Array(VT_ARRAY_STRUCT, kInner);
  const int32_t one = 1;
  ASSERT_TRUE(inners.Alloc(&one, 1));
  IVMArray2& pairs = Array(VT_ARRAY_STRUCT, kPair);
  EXPECT_FALSE(Load(pairs, Bytes(inners.Save())));
  EXPECT_EQ(TakeMessages(),
            (Messages{Sjis("IVMArray2::Load()\n構造体名が一致しません"), kArrayLoadError}));

  // Two dimensions do not load into one, nor one into two.
  IVMArray2& grid = Array(VT_ARRAY_INT);
  const int32_t sizes[] = {2, 2};
  ASSERT_TRUE(grid.Alloc(sizes, 2));
  const std::string gridImage = Bytes(grid.Save());
  EXPECT_FALSE(Load(ints, gridImage));
  EXPECT_FALSE(Load(grid, Bytes(ints.Save())));
  EXPECT_EQ(TakeMessages(),
            (Messages{kArrayLoadType, kArrayLoadError, kArrayLoadType, kArrayLoadError}));
  IVMArray2& fresh = Array(VT_ARRAY_INT);
  ASSERT_TRUE(Load(fresh, gridImage));
  EXPECT_EQ(fresh.GetRank(), 2);

  // An empty image frees.
  ASSERT_TRUE(Load(again, Str("ARY") + I32(0) + I32(VT_ARRAY_STRING) + Str("") + I32(0)));
  EXPECT_EQ(again.GetNumof(), 0);
}

TEST_F(VMDataTest, UnsupportedTypesAreNotSaved) {
  IVMStruct3& holder = Struct(kFunctypeHolder);
  EXPECT_EQ(holder.Save(), nullptr);
  EXPECT_EQ(TakeMessages(), Messages{Sjis("IVMStruct3::Save()\nメンバに未対応の型が現れました")});
  EXPECT_EQ(Struct(kRefHolder).Save(), nullptr);
  EXPECT_EQ(TakeMessages(), Messages{Sjis("IVMStruct3::Save()\nメンバに未対応の型が現れました")});
  EXPECT_EQ(Array(VT_ARRAY_DELEGATE).Save(), nullptr);
  EXPECT_EQ(TakeMessages(), Messages{Sjis("IVMArray2::Save()\n未対応の型が現れました")});
}

TEST_F(VMDataTest, StructImageHeaderMismatches) {
  IVMStruct3& inner = Struct(kInner);
  const std::string body = I32(VT_INT) + I32(1) + I32(VT_STRING) + Str("") + I32(VT_FLOAT) + I32(0);
  struct Case {
    std::string image;
    std::string message;  // before the Error line; empty for none
  };
  const Case cases[] = {
      {Str("SCT") + I32(0) + Str("Other") + I32(3) + body,
       Sjis("IVMStruct3::Load()\nロード先と元の構造体名が一致しません")},
      {Str("SCT") + I32(0) + Str("Inner") + I32(2) + body,
       Sjis("IVMStruct3::Load()\nメンバの個数が一致しません")},
      {Str("SCT") + I32(1) + Str("Inner") + I32(3) + body, ""},
      {Str("ARY") + I32(0) + Str("Inner") + I32(3) + body, ""},
      {Str("SCT") + I32(0) + Str("Inner") + I32(3) + I32(VT_ARRAY_FUNCTYPE) + I32(0),
       Sjis("IVMStruct3::Load()\nメンバに未対応の型が現れました")},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Load(inner, c.image));
    Messages expected;
    if (!c.message.empty()) expected.push_back(c.message);
    expected.push_back(kStructLoadError);
    EXPECT_EQ(TakeMessages(), expected);
  }
  EXPECT_EQ(*static_cast<int32_t*>(inner.GetAt(0)), 0);
}

TEST_F(VMDataTest, StructImageSkipsAMemberStoredWithAnotherType) {
  IVMStruct3& inner = Struct(kInner);
  // a stored as a float, then s and f as they are.
  const std::string image = Str("SCT") + I32(0) + Str("Inner") + I32(3) + I32(VT_FLOAT) +
                            I32(0x3F800000) + I32(VT_STRING) + Str("kept") + I32(VT_FLOAT) +
                            I32(0x40000000);
  EXPECT_FALSE(Load(inner, image));
  EXPECT_EQ(TakeMessages(),
            (Messages{Sjis("IVMStruct3::Load()\nメンバの型が一致しません"), kStructLoadError}));
  EXPECT_EQ(*static_cast<int32_t*>(inner.GetAt(0)), 0);
  EXPECT_STREQ(static_cast<IString*>(inner.GetAt(1))->Get(), "kept");
  EXPECT_EQ(*static_cast<float*>(inner.GetAt(2)), 2.0f);

  // A nested image where a string was.
  const std::string nested = Str("SCT") + I32(0) + Str("Inner") + I32(3) + I32(VT_INT) + I32(1) +
                             I32(VT_ARRAY_STRING) + I32(4) + "ABCD" + I32(VT_FLOAT) + I32(0);
  EXPECT_FALSE(Load(inner, nested));
  EXPECT_EQ(TakeMessages(),
            (Messages{Sjis("IVMStruct3::Load()\nメンバの型が一致しません"), kStructLoadError}));
  EXPECT_STREQ(static_cast<IString*>(inner.GetAt(1))->Get(), "kept");
}

TEST_F(VMDataTest, TruncatedImagesFailAtEveryLength) {
  IVMStruct3& original = Struct(kOuter);
  FillOuter(original);
  const std::string image = Bytes(original.Save());
  TakeMessages();
  IVMStruct3& target = Struct(kOuter);
  for (size_t n = 0; n < image.size(); ++n) {
    ASSERT_FALSE(target.Load(image.data(), static_cast<int32_t>(n))) << n;
  }
  TakeMessages();
  EXPECT_TRUE(Load(target, image));
}

TEST_F(VMDataTest, ArrayImageCountBeyondItsBytesMakesNothing) {
  VMPage& page = NewArray(VT_ARRAY_STRING);
  IVMArray2& a = *page.GetArrayWrapper();
  const int32_t before = memory_.PageTableSize();
  const std::string image =
      Str("ARY") + I32(0) + I32(VT_ARRAY_STRING) + Str("") + I32(0x7FFFFFFF) + Str("a") + Str("b");
  EXPECT_FALSE(Load(a, image));
  EXPECT_EQ(TakeMessages(), Messages{kArrayLoadError});
  EXPECT_FALSE(page.allocated);
  EXPECT_EQ(memory_.PageTableSize(), before);
  // Deeper than four dimensions.
  EXPECT_FALSE(Load(a, Str("ARY") + I32(4) + I32(VT_ARRAY_STRING) + Str("") + I32(1) + I32(0)));
  EXPECT_EQ(TakeMessages(), Messages{kArrayLoadError});
}

TEST_F(VMDataTest, PeekLockNeverGoesBelowZero) {
  CVMPeekLock lock;
  EXPECT_EQ(lock.Unlock(), 0);
  EXPECT_EQ(lock.Lock(), 1);
  EXPECT_EQ(lock.Lock(), 2);
  EXPECT_EQ(lock.Unlock(), 1);
  CVMTraceCallbackDummy dummy;
  EXPECT_TRUE(dummy.OnTrace(0));
}

}  // namespace
}  // namespace vm_interfaces_test
