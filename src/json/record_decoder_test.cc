/*
 * Runs whole texts through decode_record() with a small two-field table and compares the outcome,
 * errors in the form describe() prints. One test puts bad values under an unknown member to show
 * which faults still matter when a value is discarded; the other reads the array form with too few
 * and too many elements.
 */
#include "json/record_decoder.h"

#include <gtest/gtest.h>

namespace {

// A record whose second field may be left out in both forms.
struct Pair {
  std::string left;
  // Not empty, so a field left alone can be told from one that was cleared.
  std::string right = "default";
};

constexpr json::Field kPairFields[] = {
    {"left", json::Presence::kRequired, json::string_field<&Pair::left>},
    {"right", json::Presence::kDefaulted, json::string_field<&Pair::right>},
};
constexpr json::RecordType kPair{"Pair", kPairFields};

TEST(DecodeRecord, ChecksDiscardedValuesForSyntaxOnly) {
  struct Case {
    const char* name;
    std::string_view text;
    const char* want;  // "" when the text decodes
  };
  // Columns count bytes from 1. The stray byte kept is at column 10, but the error is at 11, the
  // closing quote, because UTF-8 is checked only once the whole string has been read.
  const Case cases[] = {
      {"lone surrogate and stray byte discarded", "{\"left\":\"a\",\"x\":[\"\\udc00\xFF\"]}", ""},
      {"huge number discarded", R"({"x":1e999,"left":"a"})", ""},
      {"stray byte kept", "{\"left\":\"\xFF\"}",
       R"(Error("invalid unicode code point", line: 1, column: 11))"},
      {"control character discarded", "{\"x\":\"\x01\"}",
       R"(Error("control character (\\u0000-\\u001F) found while parsing a string", line: 1, column: 7))"},
      {"bad escape discarded", R"({"x":"\q"})", R"(Error("invalid escape", line: 1, column: 8))"},
      {"trailing comma in a discarded array", R"({"x":[1,]})",
       R"(Error("trailing comma", line: 1, column: 9))"},
      {"trailing comma in a discarded object", R"({"x":{"a":1,}})",
       R"(Error("trailing comma", line: 1, column: 13))"},
      {"no colon in a discarded object", R"({"x":{"a" 1}})",
       R"(Error("expected `:`", line: 1, column: 11))"},
      {"discarded value cut off", R"({"x":[{"a":[)",
       R"(Error("EOF while parsing a list", line: 1, column: 12))"},
      {"discarded number cut off", R"({"x":[1,-)",
       R"(Error("invalid number", line: 1, column: 9))"},
      {"discarded exponent cut off", R"({"x":1e)",
       R"(Error("invalid number", line: 1, column: 7))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    json::DecodeError error;
    bool ok = json::decode_record(c.text, kPair, &pair, &error);
    EXPECT_EQ(ok ? "" : json::describe(error), c.want);
  }
}

TEST(DecodeRecord, LeavesADefaultedLastFieldOutOfTheArrayForm) {
  Pair pair;
  json::DecodeError error;
  ASSERT_TRUE(json::decode_record(R"(["a"])", kPair, &pair, &error)) << json::describe(error);
  EXPECT_EQ(pair.left, "a");
  EXPECT_EQ(pair.right, "default");
  // Both fields are filled, so the comma at column 9 is read and the error falls on the quote that
  // opens "c", column 10.
  ASSERT_FALSE(json::decode_record(R"(["a","b","c"])", kPair, &pair, &error));
  EXPECT_EQ(json::describe(error), R"(Error("trailing characters", line: 1, column: 10))");
}

}  // namespace
