// The function table of a built-in library, checked the same way for each one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "libs/builtin_libraries.h"
#include "vm/program/hll.h"

namespace vmtest {

// The library `name` with exactly `names` in dispatcher order, whose dispatcher
// refuses the number after the last and leaves the result alone. Null, with the
// failure recorded, when it is missing or its count differs: the caller asserts.
inline const libs::BuiltinLibrary* ExpectLibraryFunctions(
    std::string_view name, std::initializer_list<const char*> names) {
  const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary(name);
  if (library == nullptr) {
    ADD_FAILURE() << "no library " << name;
    return nullptr;
  }
  if (library->functionNames.size() != names.size()) {
    ADD_FAILURE() << name << " has " << library->functionNames.size() << " functions, not "
                  << names.size();
    return nullptr;
  }
  size_t i = 0;
  for (const char* expected : names) EXPECT_STREQ(library->functionNames[i++], expected);
  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 77;
  EXPECT_FALSE(library->dispatcher(static_cast<uint32_t>(names.size()), &block, &result));
  EXPECT_EQ(result, 77u);
  return library;
}

}  // namespace vmtest
