// Trimming by HTTP's white space and by a set the caller names: only the
// given bytes go, and only at the ends.
#include "text/ascii.h"

#include <gtest/gtest.h>

namespace {

struct Trim {
  std::string_view text;
  std::string_view want;
};

constexpr Trim kHttpTrims[] = {
    {" \t text/plain; a=b \r\n", "text/plain; a=b"},
    {"\r\n", ""},
    {"", ""},
    {"\fv\x0B", "\fv\x0B"},  // form feed and vertical tab are no HTTP white space
    {"\xC2\xA0v\xC2\xA0", "\xC2\xA0v\xC2\xA0"},  // nor is U+00A0
};

TEST(TrimHttpSpace, RemovesSpaceTabAndLineEndsAtBothEndsOnly) {
  for (const Trim& c : kHttpTrims) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::trim_http_space(c.text), c.want);
  }
}

TEST(TrimAscii, RemovesExactlyTheGivenBytes) {
  EXPECT_EQ(text::trim_ascii("\f\t v \t\f", "\t\f"), " v ");
  EXPECT_EQ(text::trim_ascii("--v-v--", "-"), "v-v");
  EXPECT_EQ(text::trim_ascii("---", "-"), "");
  EXPECT_EQ(text::trim_ascii(" v ", ""), " v ");
}

}  // namespace
