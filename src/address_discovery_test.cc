#include "address_discovery.h"

#include <gtest/gtest.h>

namespace {

TEST(Ipv4OfReply, AcceptsOnlyADottedDecimalAddress) {
  EXPECT_EQ(ipv4_of_reply("198.51.100.7\n"), "198.51.100.7");
  EXPECT_EQ(ipv4_of_reply("  198.51.100.7 \r\n"), "198.51.100.7");
  EXPECT_EQ(ipv4_of_reply("0.0.0.0"), "0.0.0.0");
  const std::string_view refused[] = {"",
                                      " \n",
                                      "256.1.1.1",
                                      "1.2.3",
                                      "1.2.3.4.5",
                                      "01.2.3.4",
                                      "<html>503</html>",
                                      "2001:db8::1",
                                      "1.2.3.4x",
                                      std::string_view("1.2.3.4\0junk", 12)};
  for (std::string_view reply : refused) {
    SCOPED_TRACE(reply);
    EXPECT_EQ(ipv4_of_reply(reply), std::nullopt);
  }
}

TEST(Ipv6PrefixOfReply, CutsTheInterfaceIdentifierOffTheEnd) {
  struct Case {
    std::string_view reply;
    std::string_view interface;
    PrefixOutcome outcome;
    std::string_view prefix;
  };
  using enum PrefixOutcome;
  const Case cases[] = {
      {"2001:db8:5:6:1:2:3:4", "1:2:3:4", kFound, "2001:db8:5:6:"},
      {"2001:db8:5:6:1:2:3:4\n", "1:2:3:4", kFound, "2001:db8:5:6:"},  // trimmed reply ends with it
      {"2001:db8:5:6:1:2:3:4\n", "1:2:3:4\n", kFound, "2001:db8:5:6:"},  // both trimmed
      {"  2001:db8:5:6:1:2:3:4", "1:2:3:4", kFound, "2001:db8:5:6:"},
      {"2001:db8:5:6:1:2:3:4\n", "", kFound, "2001:db8:5:6:1:2:3:4"},
      {"2001:db8:5:6:1:2:3:4", "2001:db8:5:6:1:2:3:4", kFound, ""},
      {"::ffff:198.51.100.7", "198.51.100.7", kFound, "::ffff:"},
      {"2001:db8::1", "0:0:0:0:2001:db8::1", kOtherAddress, ""},
      {"2001:db8:5:6:a:b:c:d", "A:B:C:D", kOtherAddress, ""},
      {"2001:db8:5:6:1:2:3:5\n", "1:2:3:4", kOtherAddress, ""},
      {"198.51.100.7", "7", kNoAddress, ""},
      {"<html>error</html>", "", kNoAddress, ""},
      {"", "", kNoAddress, ""},
      {"fe80::1%eth0", "1%eth0", kNoAddress, ""},
      {std::string_view("2001:db8::1\0", 12), "", kNoAddress, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reply) + " / " + std::string(c.interface));
    std::string prefix;
    EXPECT_EQ(ipv6_prefix_of_reply(c.reply, c.interface, &prefix), c.outcome);
    EXPECT_EQ(prefix, c.prefix);
  }
}

}  // namespace
