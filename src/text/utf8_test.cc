#include "text/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(IsUtf8, AcceptsOnlyWellFormedSequences) {
  const std::string_view well_formed[] = {
      "",
      std::string_view("a\0b", 3),
      // Each length at its ends.
      "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
  };
  const std::string_view malformed[] = {
      "\x80",              // a lone continuation byte
      "\xC1\xBF",          // overlong, two bytes
      "\xE0\x9F\xBF",      // overlong, three bytes
      "\xF0\x8F\xBF\xBF",  // overlong, four bytes
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // no lead byte
      "a\xE2\x82",         // cut at the end
      "\xE2\x82x",         // ASCII where a continuation belongs
  };
  for (std::string_view bytes : well_formed) EXPECT_TRUE(text::is_utf8(bytes)) << bytes;
  for (std::string_view bytes : malformed) EXPECT_FALSE(text::is_utf8(bytes)) << bytes;
}

TEST(WellFormedPrefix, EndsBeforeTheFirstByteOfNoWholeSequence) {
  struct Case {
    std::string_view bytes;
    size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"caf\xC3\xA9", 5},
      {"caf\xC3\xA9\xFF", 5},
      {"\xFF\xC3\xA9", 0},
      {"a\xE2\x82", 1},       // cut at the end
      {"a\xE2\x82z", 1},      // ASCII where a continuation belongs
      {"ok\xED\xA0\x80", 2},  // a surrogate
      {"\xF0\x9F\x98\x80\x80", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(text::well_formed_prefix(c.bytes), c.want);
  }
}

TEST(AppendUtf8, WritesEachLengthAtItsEnds) {
  std::string out;
  for (char32_t cp :
       {U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
    text::append_utf8(&out, cp);
  }
  EXPECT_EQ(out, std::string_view("\0\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"
                                  "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                                  20));
}

TEST(CodePointAt, ReadsWhatAppendWroteAndStaysInsideOtherText) {
  struct Case {
    std::string_view text;
    size_t at;
    char32_t want;
    size_t length;
  };
  const Case cases[] = {
      {"a\xE3\x80\x80", 0, U'a', 1},       {"a\xE3\x80\x80", 1, 0x3000, 3},
      {"\xF0\x9F\x98\x80", 0, 0x1F600, 4}, {"\xC2\xA0", 0, 0xA0, 2},
      {"x\xE3\x80", 1, 0xE3, 1},  // cut short: its lead byte alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    size_t length = 0;
    EXPECT_EQ(text::code_point_at(c.text, c.at, &length), c.want);
    EXPECT_EQ(length, c.length);
  }
}

}  // namespace
