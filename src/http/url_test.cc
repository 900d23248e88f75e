#include "http/url.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentEncodeSegment, LeavesIdentifiersAloneAndEscapesWhatCouldMoveThePath) {
  EXPECT_EQ(http::percent_encode_segment("023e105f4ecef8ad9ca31a8372d0c353"),
            "023e105f4ecef8ad9ca31a8372d0c353");
  EXPECT_EQ(http::percent_encode_segment("../a/b\\c?d#e%f g"), "..%2Fa%2Fb%5Cc%3Fd%23e%25f%20g");
  EXPECT_EQ(http::percent_encode_segment("\"<>`{}\x01\x7F\xC3\xA9"),
            "%22%3C%3E%60%7B%7D%01%7F%C3%A9");
  EXPECT_EQ(http::percent_encode_segment("a-b_c.d~e:f@g!$&'()*+,;="), "a-b_c.d~e:f@g!$&'()*+,;=");
}

TEST(UrlParseError, NamesWhatIsWrong) {
  EXPECT_EQ(http::url_parse_error("https://api.cloudflare.com/client/v4/zones/x/dns_records"),
            std::nullopt);
  EXPECT_NE(http::url_parse_error("https://exa mple.com/"), std::nullopt);
  EXPECT_NE(http::url_parse_error("no scheme"), std::nullopt);
}

}  // namespace
