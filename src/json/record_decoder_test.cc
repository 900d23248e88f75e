/*
 * Decodes short texts into two small records and compares the result, or the whole described error
 * with its column, against a literal. Each record has a field table that binds member names to
 * readers made from member pointers, and decode_record() works from that table alone. The tables
 * of cases use a fresh record and error for each text, so that a failed decode cannot colour the
 * next one.
 */
#include "json/record_decoder.h"

#include <gtest/gtest.h>

namespace {

// A record whose second field may be left out in both forms.
struct Pair {
  std::string left;
  // The default is not empty, so that a field left alone can be told from one that was cleared.
  std::string right = "default";
};

constexpr json::Field kPairFields[] = {
    {"left", json::Presence::kRequired, json::string_field<&Pair::left>},
    {"right", json::Presence::kDefaulted, json::string_field<&Pair::right>},
};
// Only a view of kPairFields is held here, so the table needs static storage to outlast it.
constexpr json::RecordType kPair{"Pair", kPairFields};

TEST(DecodeRecord, ChecksDiscardedValuesForSyntaxOnly) {
  struct Case {
    const char* name;
    std::string_view text;
    const char* want;  // "" when the text decodes
  };
  // Where an error lies shows when the check was made: in {"left":"\xFF"} it is column 11, the
  // closing quote, since UTF-8 is checked once the string has been read to its end, while a
  // control character stops the reader at its own byte, column 7. Failing texts without `left`
  // still give the syntax error, because missing fields are looked for only after the closing
  // brace.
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
  // Both fields are filled by "a" and "b", so the third element is the problem and column 10 is
  // its opening quote.
  ASSERT_FALSE(json::decode_record(R"(["a","b","c"])", kPair, &pair, &error));
  EXPECT_EQ(json::describe(error), R"(Error("trailing characters", line: 1, column: 10))");
}

}  // namespace

namespace {

// A record whose optional fields may be left out, or given as null, in both forms.
struct Settings {
  std::string name;
  std::optional<bool> flag;
  std::optional<uint64_t> count;
  bool operator==(const Settings&) const = default;
};

// kDefaulted rather than kNullable lets the array form stop early: with kNullable, ["a"] would be
// an invalid length.
constexpr json::Field kSettingsFields[] = {
    {"name", json::Presence::kRequired, json::string_field<&Settings::name>},
    {"flag", json::Presence::kDefaulted,
     json::nullable_field<&Settings::flag, json::read_bool_value>},
    {"count", json::Presence::kDefaulted,
     json::nullable_field<&Settings::count, json::read_count_value>},
};
constexpr json::RecordType kSettings{"Settings", kSettingsFields};

TEST(DecodeRecord, ReadsNullableFieldsInBothForms) {
  struct Case {
    const char* name;
    std::string_view text;
    Settings want;
  };
  const Case cases[] = {
      {"object, both left out", R"({"name":"a"})", {"a", std::nullopt, std::nullopt}},
      {"object, both null",
       R"({"name":"a","flag":null,"count":null})",
       {"a", std::nullopt, std::nullopt}},
      {"object, both given", R"({"count":7,"flag":false,"name":"a"})", {"a", false, 7}},
      {"array, both left out", R"(["a"])", {"a", std::nullopt, std::nullopt}},
      {"array, the first null", R"(["a",null,7])", {"a", std::nullopt, 7}},
      {"array, the second left out", R"(["a",true])", {"a", true, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    json::DecodeError error;
    ASSERT_TRUE(json::decode_record(c.text, kSettings, &settings, &error)) << json::describe(error);
    EXPECT_EQ(settings, c.want);
  }
}

TEST(DecodeRecord, NamesTheNonNullKindOfANullableField) {
  // The error names the kind inside the optional, and a rejected value is read first: "yes" ends
  // at column 24, -1 at column 12. An n commits the reader to null, so nul} fails at column 23,
  // the brace.
  const std::pair<std::string_view, const char*> cases[] = {
      {R"({"name":"a","flag":"yes"})",
       R"(Error("invalid type: string \"yes\", expected a boolean", line: 1, column: 24))"},
      {R"(["a",null,-1])",
       R"(Error("invalid type: integer `-1`, expected a non-negative integer", line: 1, column: 12))"},
      {R"({"name":"a","flag":nul})", R"(Error("expected ident", line: 1, column: 23))"},
      {R"(["a",null,1,2])", R"(Error("trailing characters", line: 1, column: 13))"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    Settings settings;
    json::DecodeError error;
    ASSERT_FALSE(json::decode_record(text, kSettings, &settings, &error));
    EXPECT_EQ(json::describe(error), want);
  }
}

}  // namespace
