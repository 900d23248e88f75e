/*
 * Tests the reader through its public calls alone. A table of malformed texts fixes the exact
 * message, line and column of each error, with members kept and with members dropped. The other
 * tests cover which members are kept, strings laid at varying offsets, the nesting limit, and how
 * each kind of value is stored in the tree.
 */
#include "json/value.h"

#include <gtest/gtest.h>

namespace {

// One malformed text, the label that marks it in a failure, and the whole described error it must
// give.
struct BadText {
  const char* name;
  std::string_view text;
  const char* want;
};

// Columns count bytes from 1. An error at the end of the text gives the number of bytes on the
// last line, so "[1," ends at column 3, and a line feed starts the next line at column 0. An error
// in a finished token points to its last byte: in [1e400] the number fills columns 2 to 6, and 6
// is reported.
constexpr BadText kBadTexts[] = {
    {"empty", "", R"(Error("EOF while parsing a value", line: 1, column: 0))"},
    {"line feed only", "\n", R"(Error("EOF while parsing a value", line: 2, column: 0))"},
    {"form feed is no white space", "\f1", R"(Error("expected value", line: 1, column: 1))"},
    {"after a colon", R"({"a":)", R"(Error("EOF while parsing a value", line: 1, column: 5))"},
    {"after a comma", "[1,", R"(Error("EOF while parsing a value", line: 1, column: 3))"},
    {"inside an array", "[1", R"(Error("EOF while parsing a list", line: 1, column: 2))"},
    {"after an opening brace", "{", R"(Error("EOF while parsing an object", line: 1, column: 1))"},
    {"after a member name", R"({"a")",
     R"(Error("EOF while parsing an object", line: 1, column: 4))"},
    {"after a member value", R"({"a":1)",
     R"(Error("EOF while parsing an object", line: 1, column: 6))"},
    {"inside a string", R"("abc)", R"(Error("EOF while parsing a string", line: 1, column: 4))"},
    {"no colon", R"({"a" 1})", R"(Error("expected `:`", line: 1, column: 6))"},
    {"no comma in an array", "[1 2]", R"(Error("expected `,` or `]`", line: 1, column: 4))"},
    {"no comma in an object", R"({"a":1 "b":2})",
     R"(Error("expected `,` or `}`", line: 1, column: 8))"},
    {"misspelt true", "trux", R"(Error("expected ident", line: 1, column: 4))"},
    {"cut-off null", "nul", R"(Error("EOF while parsing a value", line: 1, column: 3))"},
    {"not a value", "x", R"(Error("expected value", line: 1, column: 1))"},
    {"leading comma", "[,1]", R"(Error("expected value", line: 1, column: 2))"},
    {"number key", "{1:2}", R"(Error("key must be a string", line: 1, column: 2))"},
    {"comma then no key", R"({"a":1,2})", R"(Error("key must be a string", line: 1, column: 8))"},
    {"trailing comma in an array", "[1,]", R"(Error("trailing comma", line: 1, column: 4))"},
    {"trailing comma in an object", R"({"a":1,})",
     R"(Error("trailing comma", line: 1, column: 8))"},
    {"second value", "{} 1", R"(Error("trailing characters", line: 1, column: 4))"},
    {"second value lines below", "1\n\n  x", R"(Error("trailing characters", line: 3, column: 3))"},
    {"leading zero", "01", R"(Error("invalid number", line: 1, column: 2))"},
    {"lone minus", "-", R"(Error("invalid number", line: 1, column: 1))"},
    {"minus and a letter", "-a", R"(Error("invalid number", line: 1, column: 2))"},
    {"point at the end", "1.", R"(Error("invalid number", line: 1, column: 2))"},
    {"point and no digit", "[1.]", R"(Error("invalid number", line: 1, column: 4))"},
    {"exponent at the end", "1e+", R"(Error("invalid number", line: 1, column: 3))"},
    {"exponent letter at the end", "[1E", R"(Error("invalid number", line: 1, column: 3))"},
    {"minus at the end, inside", R"({"x":[1,-)", R"(Error("invalid number", line: 1, column: 9))"},
    {"exponent and no digit", "1ex", R"(Error("invalid number", line: 1, column: 3))"},
    {"too large", "[1e400]", R"(Error("number out of range", line: 1, column: 6))"},
    {"unknown escape", R"("\x")", R"(Error("invalid escape", line: 1, column: 3))"},
    {"bad hex digit", R"("\u12G4")", R"(Error("invalid escape", line: 1, column: 6))"},
    {"short hex escape", R"("\u12)", R"(Error("EOF while parsing a string", line: 1, column: 5))"},
    {"lone trailing surrogate", R"("\uDC00")",
     R"(Error("invalid unicode code point", line: 1, column: 7))"},
    {"leading surrogate alone", R"("\uD800")",
     R"(Error("unexpected end of hex escape", line: 1, column: 8))"},
    {"leading surrogate and no pair", R"("\uD800\u0041")",
     R"(Error("lone leading surrogate in hex escape", line: 1, column: 13))"},
    {"raw control character", "\"a\x01\"",
     R"(Error("control character (\\u0000-\\u001F) found while parsing a string", line: 1, column: 3))"},
    {"raw line feed", "\"a\nb\"",
     R"(Error("control character (\\u0000-\\u001F) found while parsing a string", line: 2, column: 0))"},
    {"not UTF-8", "\"\xFF\"", R"(Error("invalid unicode code point", line: 1, column: 3))"},
    {"member name not UTF-8", "{\"\xC3\":1}",
     R"(Error("invalid unicode code point", line: 1, column: 4))"},
    {"lone trailing surrogate deep inside", R"({"a":[{"b":"\udc00"}]})",
     R"(Error("invalid unicode code point", line: 1, column: 18))"},
    {"number out of range deep inside", R"({"a":{"b":1e400}})",
     R"(Error("number out of range", line: 1, column: 15))"},
};

// What is dropped is read by the same rules as what is kept.
TEST(Parse, RejectsBadTextWithExactMessage) {
  for (const BadText& c : kBadTexts) {
    // ASSERT leaves the whole test at the first row that fails, so this label is what tells which
    // row it was.
    SCOPED_TRACE(c.name);
    json::Value value;
    json::DecodeError error;
    ASSERT_FALSE(json::parse(c.text, &value, &error));
    EXPECT_EQ(json::describe(error), c.want);
    // No text in the table has a member named "other", so where the top level is an object its
    // members are all read with a null Value. The message and position must still be the same as
    // when they are kept.
    ASSERT_FALSE(json::parse_keeping(c.text, "other", &value, &error));
    EXPECT_EQ(json::describe(error), c.want);
  }
}

// The filter applies to the members of the outermost object only, and duplicates of the kept name
// all stay, in order.
TEST(Parse, KeepsOnlyTheNamedTopLevelMembers) {
  json::Value value;
  json::DecodeError error;
  ASSERT_TRUE(json::parse_keeping(R"({"a":1,"r":{"p":2,"a":[3]},"b":"x","r":{"p":4}})", "r", &value,
                                  &error))
      << json::describe(error);
  ASSERT_EQ(value.members.size(), 2u);
  EXPECT_EQ(json::find_member(value, "a"), nullptr);
  // The first r is {"p":2,"a":[3]}: its second member is the nested a, kept although the top-level
  // a was dropped.
  EXPECT_EQ(value.members[0].value.members[1].value.items[0].text, "3");
  // Of the two members named r the lookup takes the last, whose p is 4, not 2.
  EXPECT_EQ(json::find_member(*json::find_member(value, "r"), "p")->text, "4");
  // With an array at the top nothing is filtered: the object inside it is at level 1. The call
  // also starts from a fresh tree, so nothing of the object read before remains.
  ASSERT_TRUE(json::parse_keeping(R"(["r",{"r":1}])", "r", &value, &error));
  EXPECT_EQ(value.items[1].members.size(), 1u);
}

// Strings are scanned sixteen bytes at a time, so each kind of byte that
// ends a plain run is tried at every offset of two such blocks.
TEST(Parse, FindsWhatEndsAPlainRunWhereverItFalls) {
  // The lead shifts the opening quote through each of sixteen alignments, while the second loop
  // moves the special byte along the string. Its bound may not go past 40, or 39 - at would wrap
  // round to a huge count.
  for (size_t lead = 0; lead < 16; ++lead) {
    for (size_t at = 0; at < 40; ++at) {
      SCOPED_TRACE("lead " + std::to_string(lead) + ", at " + std::to_string(at));
      // Blanks after the string, so that its closing quote is read in a whole block.
      auto text = [&](std::string_view middle) {
        return std::string(lead, ' ') + '"' + std::string(at, 'a') + std::string(middle) +
               std::string(39 - at, 'b') + '"' + std::string(16, ' ');
      };
      json::Value value;
      json::DecodeError error;
      // An escape followed directly by a two-byte character: the first must be decoded and the
      // second copied as it is, with the plain runs on both sides intact.
      ASSERT_TRUE(json::parse(text("\\n\xC3\xA9"), &value, &error));
      EXPECT_EQ(value.text, std::string(at, 'a') + "\n\xC3\xA9" + std::string(39 - at, 'b'));
      ASSERT_FALSE(json::parse(text("\x01"), &value, &error));
      // A control character is reported where it stands. With lead 3 and at 5 the blanks fill
      // columns 1 to 3, the quote is 4, the letters are 5 to 9, and the bad byte is 10, which is 3
      // + 5 + 2.
      EXPECT_EQ(error.column, lead + at + 2);
      ASSERT_FALSE(json::parse(text("\xFF"), &value, &error));
      EXPECT_EQ(error.message, "invalid unicode code point");
      // Bad UTF-8 is reported at the closing quote instead, so the column does not depend on where
      // the byte stands: lead, the opening quote, 39 letters, the bad byte and the closing quote
      // make lead + 42.
      EXPECT_EQ(error.column, lead + 42);
    }
  }
}

TEST(Parse, LimitsNestingTo127Levels) {
  auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  json::Value value;
  json::DecodeError error;
  EXPECT_TRUE(json::parse(nested(127), &value, &error)) << json::describe(error);
  // The error falls on the 128th opening bracket, before any closing bracket is reached.
  ASSERT_FALSE(json::parse(nested(128), &value, &error));
  EXPECT_EQ(json::describe(error), R"(Error("recursion limit exceeded", line: 1, column: 128))");
}

// One object holds all the kinds of value at once, with white space before and after it that must
// be accepted, and a name given twice.
TEST(Parse, ReadsEveryKindOfValue) {
  json::Value value;
  json::DecodeError error;
  ASSERT_TRUE(json::parse(
      " {\"s\":\"\\ud83d\\ude00\\/\",\"n\":-12.5e3,\"big\":123456789012345678901234567890,"
      "\"tiny\":1e-400,\"t\":true,\"f\":false,\"z\":null,\"a\":[1,{}],\"s\":\"last\"}\r\n",
      &value, &error))
      << json::describe(error);
  ASSERT_EQ(value.type, json::Value::Type::kObject);
  EXPECT_EQ(json::find_member(value, "s")->text, "last");
  // A number keeps its spelling. The big one has thirty digits, more than 64 bits can hold, and
  // the tiny one is too small for a double; neither is an error, unlike 1e400 in the table above.
  EXPECT_EQ(json::find_member(value, "n")->text, "-12.5e3");
  EXPECT_EQ(json::find_member(value, "big")->type, json::Value::Type::kNumber);
  EXPECT_TRUE(json::find_member(value, "t")->boolean);
  EXPECT_EQ(json::find_member(value, "f")->type, json::Value::Type::kBool);
  EXPECT_EQ(json::find_member(value, "z")->type, json::Value::Type::kNull);
  EXPECT_EQ(json::find_member(value, "a")->items.size(), 2u);
  EXPECT_EQ(json::find_member(value, "missing"), nullptr);
  // Both members named s are in the tree, and the front one is the first. Its surrogate pair d83d
  // de00 is U+1F600, four bytes in UTF-8, and the escaped slash becomes a plain one.
  EXPECT_EQ(value.members.front().value.text, "\xF0\x9F\x98\x80/");
}

}  // namespace
