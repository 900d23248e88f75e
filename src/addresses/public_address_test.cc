/*
 * Pins the exact refusal texts of not_public_ipv4 and not_public_ipv6, and the edges of the ranges
 * behind them. Each test walks a table of refused addresses with their messages, then a list of
 * addresses that must yield no reason. The addresses go through parse_ipv4 or parse_ipv6 first, so
 * a failure there also shows up here.
 */
#include "addresses/public_address.h"

#include <gtest/gtest.h>

#include "addresses/ip_text.h"

namespace {

TEST(NotPublicIpv4, RefusesEveryRangeThatCannotBeTheNetworks) {
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"0.0.0.0", "0.0.0.0 is an address of this network (0.0.0.0/8), not a public one"},
      {"10.1.2.3", "10.1.2.3 is a private address (10.0.0.0/8), not a public one"},
      {"100.64.0.1",
       "100.64.0.1 is behind carrier-grade NAT (100.64.0.0/10): records there cannot reach this "
       "network"},
      {"100.127.255.255",
       "100.127.255.255 is behind carrier-grade NAT (100.64.0.0/10): records there cannot reach "
       "this network"},
      {"127.0.0.1", "127.0.0.1 is a loopback address (127.0.0.0/8), not a public one"},
      {"169.254.1.1", "169.254.1.1 is a link-local address (169.254.0.0/16), not a public one"},
      {"172.31.0.1", "172.31.0.1 is a private address (172.16.0.0/12), not a public one"},
      {"192.0.0.1", "192.0.0.1 is an IETF protocol assignment (192.0.0.0/24), not a public one"},
      {"192.0.0.255",
       "192.0.0.255 is an IETF protocol assignment (192.0.0.0/24), not a public one"},
      {"192.88.99.1",
       "192.88.99.1 is a retired 6to4 relay anycast address (192.88.99.0/24), not a public one"},
      {"192.168.1.1", "192.168.1.1 is a private address (192.168.0.0/16), not a public one"},
      {"198.18.0.1", "198.18.0.1 is a benchmarking address (198.18.0.0/15), not a public one"},
      {"198.19.255.255",
       "198.19.255.255 is a benchmarking address (198.18.0.0/15), not a public one"},
      {"224.0.0.1", "224.0.0.1 is a multicast address (224.0.0.0/4), not a public one"},
      {"255.255.255.255", "255.255.255.255 is a reserved address (240.0.0.0/4), not a public one"},
  };
  for (const auto& [text, why] : refused) {
    SCOPED_TRACE(text);
    // An empty optional equals no text, so this fails both when the address passes and when the
    // wording differs. The parsed value is dereferenced unchecked, so every literal must be a
    // valid address.
    EXPECT_EQ(not_public_ipv4(*parse_ipv4(text)), why);
  }
  for (std::string_view text :
       {"198.51.100.7", "192.0.2.1", "203.0.113.9", "100.63.255.255", "100.128.0.0", "172.32.0.1",
        "1.1.1.1", "223.255.255.255", "192.0.1.255", "192.88.98.255", "192.88.100.0",
        "198.17.255.255", "198.20.0.0"}) {
    EXPECT_EQ(not_public_ipv4(*parse_ipv4(text)), std::nullopt) << text;
  }
}

TEST(NotPublicIpv6, RefusesAllButGlobalUnicast) {
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"::", ":: is the unspecified address (::/128), not a public one"},
      {"::1", "::1 is the loopback address (::1/128), not a public one"},
      {"::ffff:198.51.100.7",
       "::ffff:198.51.100.7 is an IPv4-mapped address (::ffff:0:0/96), not a public one"},
      {"fd00::1", "fd00::1 is a unique local address (fc00::/7), not a public one"},
      {"fe80::1", "fe80::1 is a link-local address (fe80::/10), not a public one"},
      {"ff02::1", "ff02::1 is a multicast address (ff00::/8), not a public one"},
      {"4000::1", "4000::1 is not a public address (outside 2000::/3)"},
      {"1fff::1", "1fff::1 is not a public address (outside 2000::/3)"},
  };
  for (const auto& [text, why] : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(not_public_ipv6(*parse_ipv6(text)), why);
  }
  // 3fff:ffff::1 lies near the top of 2000::/3 and would fail if the prefix were taken as longer
  // than 3 bits.
  for (std::string_view text : {"2001:db8:5:6::10", "2606:4700::1", "3fff:ffff::1"}) {
    EXPECT_EQ(not_public_ipv6(*parse_ipv6(text)), std::nullopt) << text;
  }
}

}  // namespace
