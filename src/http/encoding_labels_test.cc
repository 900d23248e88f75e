// Label lookup: ASCII case and the standard's ASCII white space around a
// label do not matter; any other byte makes another label.
#include "http/encoding_labels.h"

#include <gtest/gtest.h>

namespace {

struct Lookup {
  std::string_view label;
  std::string_view want;  // "" for a label the standard does not list
};

constexpr Lookup kLookups[] = {
    {"latin1", "windows-1252"},
    {"\t\n\f\r LaTiN1 \r\f\n\t", "windows-1252"},
    {"UTF8", "UTF-8"},
    {"x-user-defined", "x-user-defined"},
    {"\x0Blatin1", ""},      // vertical tab is no ASCII white space here
    {"\xC2\xA0latin1", ""},  // nor is U+00A0
    {"latin 1", ""},
    {"", ""},
};

TEST(EncodingForLabel, IgnoresCaseAndAsciiWhiteSpaceAround) {
  for (const Lookup& c : kLookups) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(http::encoding_for_label(c.label), c.want);
  }
}

}  // namespace
