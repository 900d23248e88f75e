/*
 * Feeds literal echo replies to the two functions that judge them, so no request is sent. Each
 * test first checks replies that yield an address, then a table of refused replies with the exact
 * diagnostic expected. The refusals come in two kinds: text that does not parse, quoted with its
 * HTTP status, and an address that parses but is not public, named with its range.
 */
#include "address_discovery.h"

#include <gtest/gtest.h>

#include "ip_text.h"

namespace {

TEST(Ipv4OfReply, TakesOnlyAPublicDottedDecimalAddress) {
  const std::pair<std::string_view, std::string_view> taken[] = {
      {"198.51.100.7\n", "198.51.100.7"},
      {"  198.51.100.7 \r\n", "198.51.100.7"},
  };
  for (const auto& [reply, want] : taken) {
    std::string why;
    EXPECT_EQ(ipv4_of_reply(200, reply, &why), want) << reply;
  }
  // Quotes show the reply untrimmed. The explicit length 12 keeps the NUL and what follows it (7 +
  // 1 + 4 bytes); a plain literal would end at the NUL and read as a valid address. The HTML reply
  // is cut after 40 bytes, which ends at the F of "Forbidden".
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"", "HTTP status 200 and no IPv4 address: \"\""},
      {" \n", "HTTP status 200 and no IPv4 address: \" \\n\""},
      {"256.1.1.1", "HTTP status 200 and no IPv4 address: \"256.1.1.1\""},
      {"01.2.3.4", "HTTP status 200 and no IPv4 address: \"01.2.3.4\""},
      {"2001:db8::1", "HTTP status 200 and no IPv4 address: \"2001:db8::1\""},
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
  std::string why;
  // Comparing through address_text shows the parsed address in its short lower-case form, whatever
  // the spelling of the reply.
  EXPECT_EQ(address_text(*ipv6_of_reply(200, " 2001:DB8:5:6:0:0:0:2\n", &why)), "2001:db8:5:6::2");
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"198.51.100.7", "HTTP status 403 and no IPv6 address: \"198.51.100.7\""},
      {"fe80::1%eth0", "HTTP status 403 and no IPv6 address: \"fe80::1%eth0\""},
      {"fd00::1\n", "fd00::1 is a unique local address (fc00::/7), not a public one"},
      // A multi-byte character is not cut at the edge of the quote.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x\xC3\xA9",
       "HTTP status 403 and no IPv6 address: "
       "\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"..."},
  };
  // The status 403 appears only in the diagnostics for text that is no address.
  for (const auto& [reply, want] : refused) {
    SCOPED_TRACE(reply);
    EXPECT_EQ(ipv6_of_reply(403, reply, &why), std::nullopt);
    EXPECT_EQ(why, want);
  }
}

}  // namespace
