#include "common/string_wrapper.h"

#include <gtest/gtest.h>

namespace string_wrapper_test {
namespace {

TEST(StringWrapper, GetIsNeverNullAndSetNullEmpties) {
  common::CStringWrapper text;
  IString& s = text;
  ASSERT_NE(s.Get(), nullptr);
  EXPECT_STREQ(s.Get(), "");
  s.Set("abc");
  s.Set(nullptr);
  EXPECT_STREQ(s.Get(), "");
}

TEST(StringWrapper, SetCopiesTheBytesUpToTheNul) {
  // "表" is 95 5C in Shift-JIS: its trail byte must be kept like any other.
  char source[] =
      "\x95\x5C"
      "a\0tail";
  common::CStringWrapper text;
  text.Set(source);
  source[0] = 'X';
  EXPECT_EQ(text.Text(), std::string("\x95\x5C"
                                     "a"));
  EXPECT_STREQ(text.Get(),
               "\x95\x5C"
               "a");
}

}  // namespace
}  // namespace string_wrapper_test
