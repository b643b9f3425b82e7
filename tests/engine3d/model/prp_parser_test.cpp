/*
 * Checks the parser that turns property text into a list of named definitions with typed values.
 * Valid texts are compared through a compact text form of the result. Faulty texts must return
 * false and leave an exact sequence of engine messages, which the fixture collects and hands out.
 */
#include "engine3d/model/prp_parser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "tests/engine3d/engine_error_fixture.h"

namespace {

namespace msg = messages::engine3d;
using harroengine::ParsePRP;
using harroengine::PRPDefinitionList;
using harroengine::PRPValue;

class PrpParserTest : public testsupport::EngineErrorTest {};

// Each value as type:text, definitions as NAME=v|v.
std::string Describe(const PRPDefinitionList& definitions) {
  // A list and a single value differ just by the | between values, so (true) and true give the
  // same text.
  std::string out;
  for (const auto& d : definitions) {
    out += d.name + "=";
    for (size_t i = 0; i < d.values.size(); ++i) {
      const PRPValue& v = d.values[i];
      if (i > 0) out += "|";
      switch (v.type) {
        case PRPValue::kInteger:
          out += "i:" + std::to_string(v.integer);
          break;
        case PRPValue::kReal:
          out += "r:" + common::FormatString("%g", v.real);
          break;
        case PRPValue::kIdentifier:
          out += "id:" + v.identifier;
          break;
        // Strings are handled here, so any type without a case of its own would also show as s:.
        default:
          out += "s:" + v.string;
          break;
      }
    }
    out += ";";
  }
  return out;
}

TEST_F(PrpParserTest, ValidTextsGiveTheirDefinitionsInOrder) {
  // Definitions follow each other without a separator, and a semicolon starts a comment just as //
  // does.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"// a comment\n; another\n", ""},
      {"A = 1 B = -2.5 C = true D = \"Body\"", "A=i:1;B=r:-2.5;C=id:true;D=s:Body;"},
      {"List = (1, 0.5, x, \"s\")", "List=i:1|r:0.5|id:x|s:s;"},
      {"One = (true)", "One=id:true;"},
      {"Empty = \"\"", "Empty=s:;"},
  };
  for (const auto& c : cases) {
    // The list starts with an old entry that the parser must remove; if it stayed, the text would
    // begin with stale=;.
    PRPDefinitionList definitions{{"stale", {}}};
    EXPECT_TRUE(ParsePRP(c.text, definitions)) << c.text;
    EXPECT_EQ(Describe(definitions), c.expected) << c.text;
    EXPECT_TRUE(TakeMessages().empty()) << c.text;
  }
}

TEST_F(PrpParserTest, SyntaxErrorsReportTheirChainOfMessages) {
  const std::string definitionFailed = msg::kPrpDefinitionFailed;
  // Messages run from the innermost cause outwards: a bad value is named first, then the
  // definition around it. Errors at the name or the equals sign give a single message. 99999999999
  // fails as a value because it exceeds the 32-bit limit of 2147483647.
  const struct {
    const char* text;
    std::vector<std::string> messages;
  } cases[] = {
      {"DrawShadow true", {msg::kPrpEqualsMissing}},
      {"1 = 2", {common::FormatString(msg::kPrpNotIdentifier, "1")}},
      {"\"x\" = 2", {common::FormatString(msg::kPrpNotIdentifier, "x")}},
      {"A = ", {msg::kPrpValueFailed, definitionFailed}},
      {"A = ,", {msg::kPrpValueFailed, definitionFailed}},
      {"A = -", {msg::kPrpValueFailed, definitionFailed}},
      {"A = 99999999999", {msg::kPrpValueFailed, definitionFailed}},
      {"A = (1 2)", {msg::kPrpListCommaMissing, definitionFailed}},
      {"A = (1, )", {msg::kPrpListValueFailed, definitionFailed}},
      {"A = ()", {msg::kPrpListValueFailed, definitionFailed}},
      {"A = (1,", {msg::kPrpListValueFailed, definitionFailed}},
      {"A = 1 .", {msg::kPrpIdentifierMissing}},
      {"A = 1 B = \"open", {msg::kPrpValueFailed, definitionFailed}},
  };
  for (const auto& c : cases) {
    PRPDefinitionList definitions;
    EXPECT_FALSE(ParsePRP(c.text, definitions)) << c.text;
    // Compares number and order of the messages, and taking them leaves none for the next case.
    EXPECT_EQ(TakeMessages(), c.messages) << c.text;
  }
}

}  // namespace
