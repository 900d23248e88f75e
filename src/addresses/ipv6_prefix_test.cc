/*
 * Checks how identifiers are read and how a prefix is cut and joined again, with text going in and
 * text coming out. shown() puts the count before the groups, since "2" and "::2" have equal groups
 * and differ only in how many they cover. joined() goes the whole way from a reply to a host's
 * address, so prefix_of() is judged by the address its prefix makes. Both write "none" for an
 * empty result, which lets one table hold good and bad cases.
 */
#include "addresses/ipv6_prefix.h"

#include <gtest/gtest.h>

#include <string>

#include "addresses/ip_text.h"

namespace {

// An identifier as "<count>:<its groups in hex>", or "none".
std::string shown(const std::optional<InterfaceId>& id) {
  if (!id) return "none";
  std::string text = std::to_string(id->count);
  // The groups are right-aligned, so a count of 4 prints indexes 4 to 7.
  for (int i = 8 - id->count; i < 8; ++i) {
    // A colon, up to four hex digits and the final NUL take at most six bytes.
    char group[8];
    std::snprintf(group, sizeof group, ":%x", id->groups[static_cast<size_t>(i)]);
    text += group;
  }
  return text;
}

TEST(ParseInterfaceId, ReadsWholeGroups) {
  // The number before the first colon of each wanted text is the count. In "1::2:3:4" four groups
  // are written, which leaves the "::" nothing to stand for. The dotted quad, the zone index and
  // the "/64" fail because the group they fall in is longer than four characters, and "g" because
  // it is no hex digit.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2", "1:2"},
      {":2", "1:2"},
      {" :10\n", "1:10"},
      {"211:22ff:fe33:4455", "4:211:22ff:fe33:4455"},
      {"6:211:22FF:fe33:4455", "5:6:211:22ff:fe33:4455"},
      {"1:2:3:4:5:6:7", "7:1:2:3:4:5:6:7"},
      {"::2", "4:0:0:0:2"},
      {"1::4", "4:1:0:0:4"},
      {"1:2:3::", "4:1:2:3:0"},
      {"::", "4:0:0:0:0"},
      {"", "none"},
      {":", "none"},
      {":::", "none"},
      {"::1::", "none"},
      {"1::2::3", "none"},
      {"1:2:3:4::", "none"},
      {"1:2:3:4:5:6:7:8", "none"},
      {"1:2:3:4:5:6:7:8:9", "none"},
      {"1:", "none"},
      {"1::2:3:4", "none"},
      {"12345", "none"},
      {"ffff:1.2.3.4", "none"},
      {"1%eth0", "none"},
      {"0:0:0:10/64", "none"},
      {"g", "none"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(shown(parse_interface_id(text)), want);
  }
}

// The prefix that `reply` gives under `own`, joined with `host` into an
// address, or "none" when the reply does not end with `own`.
std::string joined(std::string_view reply, std::string_view own, std::string_view host) {
  // `reply` and `own` are dereferenced unchecked, so each case must give valid ones; "none" then
  // means just that the reply does not end with `own`.
  const std::optional<Ipv6Prefix> prefix = prefix_of(*parse_ipv6(reply), *parse_interface_id(own));
  return prefix ? host_address(*prefix, *parse_interface_id(host)) : "none";
}

TEST(PrefixOf, CutsWholeGroupsAndJoinsTheHostsAfterThem) {
  struct Case {
    std::string_view reply, own, host, want;
  };
  // An own identifier of five groups leaves a prefix of only three: cutting 6:211:22ff:fe33:4455
  // leaves 2001:db8:5, and the host's 7:0:0:0:10 then supplies the fourth group, 7. In the last
  // case the own identifier also covers five groups, but its 5 meets a 6.
  const Case cases[] = {
      {"2001:db8:5:6::2", ":2", ":10", "2001:db8:5:6::10"},
      {"2001:db8:5:6::2", ":2", "1:0:0:10", "2001:db8:5:6:1::10"},
      {"2001:db8:5:6::2", "::2", ":10", "2001:db8:5:6::10"},
      {"2001:db8:5:6:211:22ff:fe33:4455", "211:22ff:fe33:4455", ":10", "2001:db8:5:6::10"},
      {"2001:db8:5:6:211:22ff:fe33:4455", "211:22FF:FE33:4455", "0:0:0:10", "2001:db8:5:6::10"},
      {"2001:db8:5:6:211:22ff:fe33:4455", "6:211:22ff:fe33:4455", "7:0:0:0:10", "2001:db8:5:7::10"},
      {"2001:db8:5:6:1:0:0:4", "1::4", "::a", "2001:db8:5:6::a"},
      // A temporary address whose last group happens to be the identifier.
      {"2001:db8:5:6:abcd:ef01:2345:2", ":2", ":10", "none"},
      // A cut that would fall inside a group.
      {"2001:db8:5:6:11:2:3:4", "1:2:3:4", ":10", "none"},
      {"2001:db8:5:6::3", ":2", ":10", "none"},
      {"2001:db8:5:6:1:2:3:4", "5:1:2:3:4", ":10", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reply) + " / " + std::string(c.own));
    EXPECT_EQ(joined(c.reply, c.own, c.host), c.want);
  }
}

TEST(GroupsAfterPrefix, AreTheLowFourOrAllTheOwnIdentifierCovers) {
  EXPECT_EQ(groups_after_prefix(*parse_interface_id(":2")), 4);
  EXPECT_EQ(groups_after_prefix(*parse_interface_id("::2")), 4);
  // Covering five groups moves the cut above the /64 boundary, so hosts may use five as well.
  EXPECT_EQ(groups_after_prefix(*parse_interface_id("5:1:2:3:4")), 5);
}

}  // namespace
