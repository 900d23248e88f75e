#include "text/white_space.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"198.51.100.7\n", "198.51.100.7"},
      {" \t198.51.100.7 \r\n", "198.51.100.7"},
      {"\xC2\xA0"
       "a b"
       "\xE3\x80\x80",
       "a b"},                                                   // U+00A0 and U+3000
      {"a\xE2\x80\x8B", "a\xE2\x80\x8B"},                        // U+200B is not white space
      {"\xC2\x85\xE1\x9A\x80 x \xE2\x80\xAF\xE2\x81\x9F", "x"},  // U+0085 U+1680 U+202F U+205F
      {" \n\x0B\x0C", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::trim_white_space(c.text), c.want);
  }
}

}  // namespace
