/*
 * Feeds HTTP replies, each a status and a body, to the readers that pull a public address out of
 * them, and checks both what is taken and the exact wording of each refusal. The first two tests
 * use bodies that should be nothing but an address; the other two use key=value trace pages, which
 * page() builds where a full one is wanted. A refusal is an empty result with its cause in *why.
 * The IPv4 readers give text to compare directly, while an IPv6 result is binary and goes through
 * address_text() first.
 */
#include "addresses/echo_reply.h"

#include <gtest/gtest.h>

#include "addresses/ip_text.h"

namespace {

// The status is 200 throughout, so each refusal rests on the body alone. White space around the
// address, CR LF included, does not count against it.
TEST(Ipv4OfReply, TakesOnlyAPublicDottedDecimalAddress) {
  const std::pair<std::string_view, std::string_view> taken[] = {
      {"198.51.100.7\n", "198.51.100.7"},
      {"  198.51.100.7 \r\n", "198.51.100.7"},
  };
  for (const auto& [reply, want] : taken) {
    std::string why;
    EXPECT_EQ(ipv4_of_reply(200, reply, &why), want) << reply;
  }
  // The cause quotes the body with control characters escaped, and cuts a long one: the HTML page
  // is quoted for 40 characters, up to the F of "Forbidden", and "..." follows the closing quote.
  // The row with a NUL gives its length, 12, by hand, as a view made from the bare literal would
  // end at the NUL and hold the valid address 1.2.3.4.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"", "HTTP status 200 and no IPv4 address: \"\""},
      {" \n", "HTTP status 200 and no IPv4 address: \" \\n\""},
      {"256.1.1.1", "HTTP status 200 and no IPv4 address: \"256.1.1.1\""},
      {"01.2.3.4", "HTTP status 200 and no IPv4 address: \"01.2.3.4\""},
      {"2001:DB8::1\n", "2001:db8::1 is an IPv6 address, not an IPv4 one"},
      {std::string_view("1.2.3.4\0junk", 12),
       "HTTP status 200 and no IPv4 address: \"1.2.3.4\\u0000junk\""},
      {"<!DOCTYPE html>\n<html><head><title>403 Forbidden</title></head>",
       "HTTP status 200 and no IPv4 address: \"<!DOCTYPE html>\\n<html><head><title>403 "
       "F\"..."},
      {"0.0.0.0", "0.0.0.0 is an address of this network (0.0.0.0/8), not a public one"},
      {"10.1.2.3\n", "10.1.2.3 is a private address (10.0.0.0/8), not a public one"},
  };
  for (const auto& [reply, want] : refused) {
    SCOPED_TRACE(reply);
    std::string why;
    EXPECT_EQ(ipv4_of_reply(200, reply, &why), std::nullopt);
    EXPECT_EQ(why, want);
  }
}

TEST(Ipv6OfReply, TakesOnlyAPublicAddress) {
  // One string serves all the calls of this test, so each refusal has to replace the cause before
  // it, not add to it.
  std::string why;
  EXPECT_EQ(address_text(*ipv6_of_reply(200, " 2001:DB8:5:6:0:0:0:2\n", &why)), "2001:db8:5:6::2");
  // The status shows only where the body spells no address. A zone index makes the text no
  // address, so fe80::1%eth0 gets the status and the quote, not a cause that calls it link-local.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"198.51.100.7\n", "198.51.100.7 is an IPv4 address, not an IPv6 one"},
      {"fe80::1%eth0", "HTTP status 403 and no IPv6 address: \"fe80::1%eth0\""},
      {"fd00::1\n", "fd00::1 is a unique local address (fc00::/7), not a public one"},
      // A multi-byte character is not cut at the edge of the quote.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x\xC3\xA9",
       "HTTP status 403 and no IPv6 address: "
       "\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"..."},
  };
  for (const auto& [reply, want] : refused) {
    SCOPED_TRACE(reply);
    EXPECT_EQ(ipv6_of_reply(403, reply, &why), std::nullopt);
    EXPECT_EQ(why, want);
  }
}

// A trace page as the provider serves it, with `ip` and the given h= and
// warp= lines.
std::string page(std::string_view ip, std::string_view h = "api.cloudflare.com",
                 std::string_view warp = "off") {
  // The page's own ip= comes before anything a test appends to the result, which the test of a
  // repeated key relies on.
  return "fl=1f1\nh=" + std::string(h) + "\nip=" + std::string(ip) +
         "\nts=1767225600.123\nvisit_scheme=https\nuag=zonekeeper/1\ncolo=FRA\nhttp=http/1.1\n"
         "loc=DE\ntls=TLSv1.3\nsni=plaintext\nwarp=" +
         std::string(warp) + "\ngateway=off\n";
}

TEST(OfTrace, TakesThePublicAddressOfTheFamilyFromTheHostsOwnPageOutsideWarp) {
  std::string why;
  EXPECT_EQ(ipv4_of_trace(200, page("198.51.100.7"), "api.cloudflare.com", &why), "198.51.100.7");
  // The three keys h=, ip= and warp= are enough for a page. The CR of each line end must be
  // dropped from the values, or "off\r" would not equal "off".
  EXPECT_EQ(ipv4_of_trace(200, "h=api.cloudflare.com\r\nip=198.51.100.7\r\nwarp=off\r\n",
                          "api.cloudflare.com", &why),
            "198.51.100.7");
  EXPECT_EQ(
      address_text(*ipv6_of_trace(200, page("2001:DB8:5:6:0:0:0:2"), "api.cloudflare.com", &why)),
      "2001:db8:5:6::2");
  // The first line of a key counts.
  EXPECT_EQ(ipv4_of_trace(200, page("198.51.100.7") + "ip=10.0.0.1\n", "api.cloudflare.com", &why),
            "198.51.100.7");
}

TEST(OfTrace, RefusesAnyOtherPageWithItsCause) {
  struct Case {
    const char* name;
    bool ipv6;  // asked of ipv6_of_trace
    long status;
    // This member hides the function page() inside the struct only; the table below still calls
    // the function.
    std::string page;
    const char* why;
  };
  // A body without one of h=, ip= and warp= is no trace page, and its cause falls back to the
  // status and the quoted body. "ipx=1" does not stand in for ip=, so a key must match up to its
  // '='. Once the three are there, the cause names the one value that is wrong, as with
  // ip=unknown, and leaves the status out.
  const Case cases[] = {
      {"no page", false, 403, "error code: 1034",
       "HTTP status 403 and no trace page: \"error code: 1034\""},
      {"no h=", false, 200, "ip=198.51.100.7\nwarp=off\n",
       "HTTP status 200 and no trace page: \"ip=198.51.100.7\\nwarp=off\\n\""},
      {"no warp=", true, 200, "h=api.cloudflare.com\nip=2001:db8::1\n",
       "HTTP status 200 and no trace page: \"h=api.cloudflare.com\\nip=2001:db8::1\\n\""},
      {"a key that only begins alike", false, 200, "h=api.cloudflare.com\nipx=1\nwarp=off\n",
       "HTTP status 200 and no trace page: \"h=api.cloudflare.com\\nipx=1\\nwarp=off\\n\""},
      {"another host's", false, 200, page("198.51.100.7", "www.cloudflare.com"),
       "the trace page is of \"www.cloudflare.com\", not of api.cloudflare.com"},
      {"warp on", false, 200, page("198.51.100.7", "api.cloudflare.com", "on"),
       "the trace page says warp=\"on\": its ip= is the WARP network's, not this network's"},
      {"IPv6 on an IPv4 connection", false, 200, page("2001:db8::1"),
       "2001:db8::1 is an IPv6 address, not an IPv4 one"},
      {"IPv4 on an IPv6 connection", true, 200, page("198.51.100.7"),
       "198.51.100.7 is an IPv4 address, not an IPv6 one"},
      {"no address", true, 200, page("unknown"),
       "the trace page's ip= holds no IPv6 address: \"unknown\""},
      {"private", false, 200, page("10.1.2.3"),
       "10.1.2.3 is a private address (10.0.0.0/8), not a public one"},
      {"carrier-grade NAT", false, 200, page("100.64.0.1"),
       "100.64.0.1 is behind carrier-grade NAT (100.64.0.0/10): records there cannot reach this "
       "network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    // The two readers return different types, so the table compares only whether an address came
    // back.
    const bool taken =
        c.ipv6 ? ipv6_of_trace(c.status, c.page, "api.cloudflare.com", &why).has_value()
               : ipv4_of_trace(c.status, c.page, "api.cloudflare.com", &why).has_value();
    EXPECT_FALSE(taken);
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
