/*
 * Checks the URL helpers against curl's real parser, without any network traffic. The escaping
 * test compares whole segments, the parsing test walks a table of texts and flags, and the last
 * test covers the shortcut that returns just the error.
 */
#include "http/url.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentEncodeSegment, LeavesIdentifiersAloneAndEscapesWhatCouldMoveThePath) {
  EXPECT_EQ(http::percent_encode_segment("023e105f4ecef8ad9ca31a8372d0c353"),
            "023e105f4ecef8ad9ca31a8372d0c353");
  // The percent sign is escaped too, so "e%f" becomes "e%25f"; the two dots stay as they are.
  EXPECT_EQ(http::percent_encode_segment("../a/b\\c?d#e%f g"), "..%2Fa%2Fb%5Cc%3Fd%23e%25f%20g");
  // 0x7F is the lowest byte of the upper escaped range, and a two-byte UTF-8 character becomes two
  // escapes.
  EXPECT_EQ(http::percent_encode_segment("\"<>`{}\x01\x7F\xC3\xA9"),
            "%22%3C%3E%60%7B%7D%01%7F%C3%A9");
  EXPECT_EQ(http::percent_encode_segment("a-b_c.d~e:f@g!$&'()*+,;="), "a-b_c.d~e:f@g!$&'()*+,;=");
}

struct Parse {
  const char* text;
  unsigned flags;
  const char* cause;  // "" when the text parses
  const char* parts;  // scheme|host|port (the default when none is written)|path
};

// The same socks5h text fails or parses depending on its flags alone. A URL written without a path
// reads back as "/".
const Parse kParses[] = {
    {"HTTPS://api.Example.com/client/v4?x#f", 0, "", "https|api.Example.com|443|/client/v4"},
    {"http://a.test:8080", 0, "", "http|a.test|8080|/"},
    {"socks5h://p:1080", 0, "Unsupported URL scheme", ""},
    {"socks5h://p:1080", CURLU_NON_SUPPORT_SCHEME, "", "socks5h|p|1080|/"},
    {"https://exa mple.com/", 0, "Bad hostname", ""},
    {"no scheme", 0, "Bad scheme", ""},
};

TEST(ParseUrl, GivesCurlsPartsOrItsReason) {
  for (const Parse& c : kParses) {
    SCOPED_TRACE(c.text);
    std::string cause;
    const http::ParsedUrl url = http::parse_url(c.text, c.flags, &cause);
    EXPECT_EQ(cause, c.cause);
    // A handle must be missing exactly when a reason is expected.
    EXPECT_EQ(url == nullptr, *c.cause != '\0');
    if (!url) continue;
    EXPECT_EQ(http::url_part(url.get(), CURLUPART_SCHEME) + "|" +
                  http::url_part(url.get(), CURLUPART_HOST) + "|" +
                  http::url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) + "|" +
                  http::url_part(url.get(), CURLUPART_PATH),
              c.parts);
  }
}

TEST(UrlParseError, NamesWhatIsWrong) {
  EXPECT_EQ(http::url_parse_error("https://api.cloudflare.com/client/v4/zones/x/dns_records"),
            std::nullopt);
  EXPECT_EQ(http::url_parse_error("https://exa mple.com/"), "Bad hostname");
  EXPECT_EQ(http::url_parse_error("no scheme"), "Bad scheme");
}

}  // namespace
