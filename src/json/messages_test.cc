/*
 * Compares whole messages with the exact text a user sees, first through describe(), which adds
 * the position and an outer layer of escaping, then as the single builders return them.
 */
#include "json/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Describe, EscapesQuotesAndBackslashes) {
  json::DecodeError error{R"(invalid type: string "a\"b\\", expected unit)", 2, 7};
  EXPECT_EQ(json::describe(error),
            R"(Error("invalid type: string \"a\\\"b\\\\\", expected unit", line: 2, column: 7))");
}

TEST(Describe, QuotesAStringValueOnceCutAndEscaped) {
  // The value is 301 bytes long and cut after 200, so its final newline does not show. The dots
  // stand outside the closing quote, apart from the value.
  json::DecodeError error{
      json::invalid_type(json::found_string(std::string(300, 'x') + "\n"), json::kWantUnit), 1, 9};
  EXPECT_EQ(json::describe(error), R"(Error("invalid type: string \")" + std::string(200, 'x') +
                                       R"(\"..., expected unit", line: 1, column: 9))");
}

TEST(RecordMessages, NameWhatTheyAreAbout) {
  struct Case {
    std::string got;
    std::string want;
  };
  // The bytes E2 80 AE are U+202E, a right-to-left override: valid UTF-8, yet escaped, as it could
  // reorder the displayed line. The three floats take one branch each of found_float().
  const Case cases[] = {
      {json::missing_field("zones"), "missing field `zones`"},
      {json::duplicate_field("type"), "duplicate field `type`"},
      {json::invalid_length(1, "Pair", 2),
       "invalid length 1, expected struct Pair with 2 elements"},
      {json::invalid_type(json::found_string("a\tb\x01\x7f\""), json::kWantUnit),
       R"(invalid type: string "a\tb\u0001\u007f\"", expected unit)"},
      {json::invalid_type(json::found_string("1.2.3.4\xE2\x80\xAE"), json::kWantString),
       R"(invalid type: string "1.2.3.4\u202e", expected a string)"},
      {json::found_string(std::string(250, 'x')), "string \"" + std::string(200, 'x') + "\"..."},
      {json::invalid_type(json::found_integer("-12"), json::want_struct("Pair")),
       "invalid type: integer `-12`, expected struct Pair"},
      {json::found_float(1.5e-4), "floating point `0.00015`"},
      {json::found_float(-2e20), "floating point `-200000000000000000000.0`"},
      {json::found_float(123.25), "floating point `123.25`"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
