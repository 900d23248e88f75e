// Header lines as libcurl takes them, and the headers that cannot be sent.
#include "http/header_lines.h"

#include <gtest/gtest.h>

#include "settings.h"

namespace {

using Lines = std::vector<std::string>;

// Compares the whole vector from header_lines() with an expected one, so the order and number of
// lines count as much as their text: Expect, this agent line, the content type if there is a body,
// then the caller's headers in the order given. Refusals run through a table that pairs one header
// with the exact cause check_headers() must write.
const std::string kAgent = std::string("user-agent: zonekeeper/") + kVersion;

// The two spaces after "x-auth-key:" are one from line_for() and one that opens the value.
TEST(HeaderLines, LowerCasesNamesAndKeepsValueBytes) {
  const std::vector<http::Header> headers = {
      {"X-Auth-Key", " key\twith spaces ", true},
      {"X-Auth-Email", "\xC3\xA9@example.test", false},
  };
  EXPECT_EQ(http::header_lines(headers, false, false),
            (Lines{"Expect:", kAgent, "x-auth-key:  key\twith spaces ",
                   "x-auth-email: \xC3\xA9@example.test"}));
}

TEST(HeaderLines, AddsTheJsonContentTypeForABody) {
  EXPECT_EQ(http::header_lines({}, true, false),
            (Lines{"Expect:", kAgent, "content-type: application/json"}));
}

TEST(HeaderLines, SendsBlankValuesEmpty) {
  const std::vector<http::Header> headers = {{"A", ""}, {"B", " \t "}};
  EXPECT_EQ(http::header_lines(headers, false, false), (Lines{"Expect:", kAgent, "a;", "b;"}));
}

// Only the header marked true is dropped; the content type stays because has_body is true here.
TEST(HeaderLines, LeavesOriginOnlyHeadersBehindOffOrigin) {
  const std::vector<http::Header> headers = {{"Secret", "s", true}, {"Public", "p", false}};
  EXPECT_EQ(http::header_lines(headers, true, true),
            (Lines{"Expect:", kAgent, "content-type: application/json", "public: p"}));
}

struct BadHeader {
  const char* name;  // shown when the case fails
  http::Header header;
  const char* cause;
};

// The NUL row passes a length of 3, as a string built from the bare literal would end after "a"
// and be accepted.
const BadHeader kBadHeaders[] = {
    {"empty name", {"", "v"}, "a header name is not a token"},
    {"space in name", {"X Key", "v"}, "a header name is not a token"},
    {"colon in name", {"X:Key", "v"}, "a header name is not a token"},
    {"line feed in value",
     {"X-Auth-Key", "a\nb"},
     "the value of header x-auth-key holds a line break or NUL"},
    {"carriage return in value",
     {"X-Auth-Key", "a\rb"},
     "the value of header x-auth-key holds a line break or NUL"},
    {"NUL in value",
     {"X-Auth-Key", std::string("a\0b", 3)},
     "the value of header x-auth-key holds a line break or NUL"},
};

TEST(CheckHeaders, RefusesWhatCannotBeOneLine) {
  for (const BadHeader& c : kBadHeaders) {
    SCOPED_TRACE(c.name);
    std::string cause;
    EXPECT_FALSE(http::check_headers({c.header}, &cause));
    EXPECT_EQ(cause, c.cause);
  }
}

// An empty value passes, since values are searched only for CR, LF and NUL.
TEST(CheckHeaders, AcceptsTabsAndHighBytes) {
  std::string cause;
  EXPECT_TRUE(http::check_headers({{"X-Auth-Key", "\tk\x80\xFF"}, {"x_a.b~c", ""}}, &cause));
}

}  // namespace
