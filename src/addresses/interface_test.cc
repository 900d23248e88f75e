/*
 * Checks which of an interface's addresses is picked for each family, and the exact sentence given
 * when none is. The pick tests pass lists that listed() builds in memory, so flags, scopes and
 * lifetimes can be tried that the machine running them does not have; the last two tests go
 * through interface_address() to the kernel. kRenumbering is shared: one test finds the single
 * address in it that counts, another leaves that one out and expects a reason for each of the
 * rest. Reasons are expected in the order of the list.
 */
#include "addresses/interface.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace {

// The value the kernel gives for a lifetime without end. As the largest 32-bit number it beats
// every finite lifetime in a plain comparison.
constexpr uint32_t kForever = 0xffffffff;

// The defaults describe a lasting address of global scope with no flags, so a case spells out only
// what sets it apart. `text` must be a valid address.
LinkAddress listed(const char* text, uint32_t flags = 0, uint32_t preferred = kForever,
                   uint8_t scope = RT_SCOPE_UNIVERSE) {
  LinkAddress a;
  // A colon occurs in every IPv6 text and in no dotted quad, so it settles the family.
  a.family = std::string_view(text).find(':') == std::string_view::npos ? AF_INET : AF_INET6;
  // The size must be set before inet_pton(), which writes 4 or 16 bytes straight into the vector.
  a.bytes.resize(a.family == AF_INET ? 4 : 16);
  inet_pton(a.family, text, a.bytes.data());
  a.scope = scope;
  a.flags = flags;
  a.preferred = preferred;
  return a;
}

// An SLAAC host under a prefix being retired: the old prefix's addresses
// deprecated, the new one's stable and temporary, a ULA, a link-local.
const std::vector<LinkAddress> kRenumbering = {
    listed("2001:db8:1:1:d0c3:1e2f:77a1:9b0c", IFA_F_TEMPORARY | IFA_F_DEPRECATED, 0),
    listed("2001:db8:1:1:211:22ff:fe33:4455", IFA_F_DEPRECATED | IFA_F_MANAGETEMPADDR, 0),
    listed("2001:db8:2:2:5a1b:fe0:3c2d:1e4f", IFA_F_TEMPORARY, 3500),
    listed("2001:db8:2:2:211:22ff:fe33:4455", IFA_F_MANAGETEMPADDR, 14400),
    listed("fd00:1:2:3:211:22ff:fe33:4455", IFA_F_MANAGETEMPADDR, 14400),
    listed("fe80::211:22ff:fe33:4455", IFA_F_PERMANENT, kForever, RT_SCOPE_LINK),
};

// value() throws on a text that is no identifier, so a mistyped case fails instead of running with
// an empty one.
InterfaceId own(std::string_view text) { return parse_interface_id(text).value(); }

TEST(PickIpv6, TakesTheStableAddressWithTheLongestPreferredLifetime) {
  struct Case {
    const char* name;
    std::vector<LinkAddress> listed;
    const char* own;
    const char* want;
  };
  // In kRenumbering the flags rule out the first three addresses and the public-address check the
  // last two, which leaves the one with 14400 seconds. In the second case the longest lifetime,
  // 7200, stands in the middle, so neither taking the first nor taking the last would pass. In the
  // fourth both live forever, and only the identifier rules out ::99, although it comes first.
  const Case cases[] = {
      {"the new prefix while the old is retired", kRenumbering, "211:22ff:fe33:4455",
       "2001:db8:2:2:211:22ff:fe33:4455"},
      {"the longest of two current prefixes",
       {listed("2001:db8:1:1::2", 0, 600), listed("2001:db8:2:2::2", 0, 7200),
        listed("2001:db8:3:3::2", 0, 3600)},
       ":2",
       "2001:db8:2:2::2"},
      {"the first on a tie",
       {listed("2001:db8:1:1::2"), listed("2001:db8:2:2::2")},
       "::2",
       "2001:db8:1:1::2"},
      {"a static address beside one that lacks the identifier",
       {listed("2001:db8:1:1::99", IFA_F_PERMANENT), listed("2001:db8:1:1::2", IFA_F_PERMANENT)},
       ":2",
       "2001:db8:1:1::2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cause;
    EXPECT_EQ(pick_ipv6(c.listed, own(c.own), "eth0", &cause), c.want);
  }
}

TEST(PickIpv6, NamesTheInterfaceAndWhatItHoldsWhenNoneCounts) {
  struct Case {
    const char* name;
    std::vector<LinkAddress> listed;
    const char* want;
  };
  // The second case is kRenumbering without its element 3, the one that counts. Its first address
  // is both temporary and deprecated and is reported as temporary, the rule tested earlier;
  // likewise the address with both DADFAILED and TENTATIVE is reported as failed. In the last case
  // all but the final address end with the right identifier, so each meets the rule it is there
  // for.
  const Case cases[] = {
      {"no address at all", {}, "eth0 holds no IPv6 address"},
      {"only what SLAAC makes beside the stable address",
       {kRenumbering[0], kRenumbering[1], kRenumbering[2], kRenumbering[4], kRenumbering[5]},
       "eth0 holds no IPv6 address that counts: 2001:db8:1:1:d0c3:1e2f:77a1:9b0c is temporary; "
       "2001:db8:1:1:211:22ff:fe33:4455 is deprecated; 2001:db8:2:2:5a1b:fe0:3c2d:1e4f is "
       "temporary; fd00:1:2:3:211:22ff:fe33:4455 is a unique local address (fc00::/7), not a "
       "public one; fe80::211:22ff:fe33:4455 is a link-local address (fe80::/10), not a public "
       "one"},
      {"tentative, failed, outside 2000::/3, site scope, another identifier",
       {listed("2001:db8:1:1:211:22ff:fe33:4455", IFA_F_TENTATIVE),
        listed("2001:db8:1:2:211:22ff:fe33:4455", IFA_F_DADFAILED | IFA_F_TENTATIVE),
        listed("4000::211:22ff:fe33:4455"),
        listed("2001:db8:1:3:211:22ff:fe33:4455", 0, kForever, RT_SCOPE_SITE),
        listed("2001:db8:1:4::2")},
       "eth0 holds no IPv6 address that counts: 2001:db8:1:1:211:22ff:fe33:4455 is tentative; "
       "2001:db8:1:2:211:22ff:fe33:4455 failed duplicate address detection; "
       "4000::211:22ff:fe33:4455 is not a public address (outside 2000::/3); "
       "2001:db8:1:3:211:22ff:fe33:4455 is not of global scope; 2001:db8:1:4::2 does not end "
       "with ipv6_interface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cause;
    // The same identifier serves every case, which is why 2001:db8:1:4::2 is the one refused for
    // its ending.
    EXPECT_EQ(pick_ipv6(c.listed, own("211:22ff:fe33:4455"), "eth0", &cause), std::nullopt);
    EXPECT_EQ(cause, c.want);
  }
}

TEST(PickIpv4, TakesTheFirstPublicPrimaryAddress) {
  struct Case {
    const char* name;
    std::vector<LinkAddress> listed;
    std::optional<std::string> want;
    const char* cause;
  };
  const Case cases[] = {
      {"the first public one",
       {listed("10.0.0.2"), listed("198.51.100.7"), listed("203.0.113.9")},
       "198.51.100.7",
       ""},
      {"a secondary one passed over",
       {listed("203.0.113.9", IFA_F_SECONDARY), listed("198.51.100.7")},
       "198.51.100.7",
       ""},
      {"none", {}, std::nullopt, "ppp0 holds no IPv4 address"},
      {"only private and secondary ones",
       {listed("192.168.1.10"), listed("100.64.0.1"), listed("198.51.100.7", IFA_F_SECONDARY)},
       std::nullopt,
       "ppp0 holds no IPv4 address that counts: 192.168.1.10 is a private address "
       "(192.168.0.0/16), not a public one; 100.64.0.1 is behind carrier-grade NAT "
       "(100.64.0.0/10): records there cannot reach this network; 198.51.100.7 is a secondary "
       "address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cause;
    EXPECT_EQ(pick_ipv4(c.listed, "ppp0", &cause), c.want);
    // A pick that succeeds must leave the cause empty, even where a reason was gathered on the
    // way, as for 10.0.0.2.
    EXPECT_EQ(cause, c.cause);
  }
}

TEST(InterfaceAddress, NamesAnInterfaceThatDoesNotExist) {
  // The name is looked up before the family matters, so both families give the same cause.
  for (int family : {AF_INET, AF_INET6}) {
    const InterfaceAddress found = interface_address(family, "zk-none0", ":2");
    EXPECT_EQ(found.address, std::nullopt);
    EXPECT_EQ(found.cause, "there is no interface zk-none0");
  }
}

// Needs a loopback interface named lo whose first IPv4 address is 127.0.0.1.
TEST(InterfaceAddress, ReadsTheKernelsListOfTheLoopbackInterface) {
  const InterfaceAddress found = interface_address(AF_INET, "lo", ":2");
  EXPECT_EQ(found.address, std::nullopt);
  // The expected text is 61 characters long. What follows it is not compared: the rest of that
  // reason, and those of any further addresses lo may hold.
  EXPECT_EQ(found.cause.substr(0, 61),
            "lo holds no IPv4 address that counts: 127.0.0.1 is a loopback");
}

}  // namespace
