#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "all_catalogues.h"
#include "platform/text.h"

namespace {

// Each text reaches the engine as the generator's Shift-JIS; the runtime's own converter
// must read it back as the catalogue's UTF-8, and write that UTF-8 as the same bytes.
TEST(MessageCatalogue, EveryTextRoundTripsThroughTheRuntimeConverter) {
  int catalogues = 0;
  ForEachCatalogue([&](std::string_view folder, const auto& catalogue) {
    ++catalogues;
    for (const auto& entry : catalogue) {
      SCOPED_TRACE(std::string(folder) + "/" + std::string(entry.name));
      EXPECT_FALSE(entry.sjis.empty());
      std::string utf8;
      ASSERT_TRUE(platform::SjisToUtf8(entry.sjis, utf8));
      EXPECT_EQ(utf8, entry.utf8);
      std::string sjis;
      ASSERT_TRUE(platform::Utf8ToSjis(entry.utf8, sjis));
      EXPECT_EQ(sjis, entry.sjis);
    }
  });
  EXPECT_GT(catalogues, 0);
}

}  // namespace
