/*
 * Tables of cases pin down how names and contents compare and how addresses are parsed and written
 * back. The table loops put their inputs in a SCOPED_TRACE, so a failure names its case, and use
 * EXPECT so that later cases still run.
 */
#include "record_match.h"

#include <gtest/gtest.h>

#include "addresses/ip_text.h"

namespace {

TEST(SameDnsName, IgnoresAsciiCaseAndOneTrailingDot) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  const Case cases[] = {
      {"home.example.com", "home.example.com", true},
      {"Home.EXAMPLE.com", "home.example.com", true},
      {"home.example.com.", "home.example.com", true},
      {"home.example.com.", "HOME.example.com.", true},
      {"home.example.com..", "home.example.com", false},
      {"home.example.com", "home.example.co", false},
      {"h\xC3\xA9.example.com", "H\xC3\x89.example.com", false},  // only ASCII folds
      {".", "", true},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(same_dns_name(c.a, c.b), c.same);
    // Checked in both orders, as the dot or the capitals may stand on either side.
    EXPECT_EQ(same_dns_name(c.b, c.a), c.same);
    // Equal names must hash alike; unequal ones may collide, so nothing is asked of them.
    if (c.same) {
      EXPECT_EQ(dns_name_hash(c.a), dns_name_hash(c.b));
    }
  }
}

TEST(SameContent, ComparesAaaaAsAddressesWhereBothParse) {
  struct Case {
    bool aaaa;
    std::string_view listed, wanted;
    bool same;
  };
  // "not an address" matches through the text comparison alone. The row with a trailing space
  // differs as text and does not parse, so it counts as different.
  const Case cases[] = {
      {true, "2001:db8:5:6::10", "2001:db8:5:6:0:0:0:10", true},
      {true, "2001:DB8:5:6::10", "2001:db8:5:6::10", true},
      {true, "2001:db8:5:6::10", "2001:db8:5:6::11", false},
      {true, "not an address", "not an address", true},
      {true, "2001:db8::1 ", "2001:db8::1", false},
      {true, ":", "::", false},
      {false, "198.51.100.7", "198.51.100.7", true},
      {false, "2001:db8::0:1", "2001:db8::1", false},  // not an AAAA record: text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listed) + " / " + std::string(c.wanted));
    EXPECT_EQ(same_content(c.aaaa, c.listed, c.wanted), c.same);
  }
}

TEST(AddressText, WritesTheRfc5952Form) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2001:db8:5:6:0:0:0:10", "2001:db8:5:6::10"},
      {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // the first of two equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
      {"0:0:0:0:0:0:0:0", "::"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    // Each text in this table has to parse, since the optional is dereferenced unchecked.
    EXPECT_EQ(address_text(*parse_ipv6(text)), want);
  }
  // The explicit length 4 keeps the NUL inside the last view, so the parser has to refuse "::1"
  // followed by a zero byte rather than stop at it.
  for (std::string_view text : {std::string_view(":a:b:c:d"), std::string_view(""),
                                std::string_view("1.2.3.4"), std::string_view("::1\0", 4)}) {
    EXPECT_EQ(parse_ipv6(text), std::nullopt) << text;
  }
  EXPECT_EQ(address_text(*parse_ipv4("198.51.100.7")), "198.51.100.7");
}

}  // namespace
