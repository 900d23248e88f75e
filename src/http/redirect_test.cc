// The redirect rules: statuses, origins, where a Location leads, and how
// the method and body carry over to the next hop.
#include "http/redirect.h"

#include <gtest/gtest.h>

namespace {

// Checks the redirect rules on fixed URLs and statuses, without any transfer. The statuses come
// first, then the origin comparison and the resolving of a Location, and last next_hop(), which
// uses that same origin comparison to set off_origin. The tests share only constants, so they can
// run in any order.
TEST(IsRedirectStatus, KnowsTheFiveRedirects) {
  for (long status : {301L, 302L, 303L, 307L, 308L}) {
    EXPECT_TRUE(http::is_redirect_status(status)) << status;
  }
  // 300, 304 to 306 and 309 lie beside the accepted codes, so a range check in place of the list
  // would fail here.
  for (long status : {200L, 300L, 304L, 305L, 306L, 309L, 404L}) {
    EXPECT_FALSE(http::is_redirect_status(status)) << status;
  }
}

struct Origins {
  const char* a;
  const char* b;
  bool same;
};

constexpr Origins kOrigins[] = {
    {"https://a.test/x", "https://a.test/y?q", true},
    {"https://a.test/", "https://A.TEST:443/", true},
    {"https://a.test/", "https://a.test:8443/", false},
    {"https://a.test/", "https://b.test/", false},
    {"https://a.test/", "http://a.test/", false},
    {"https://[::1]:8443/", "https://[::1]:8443/z", true},
    {"https://a.test/", "not a url", false},
};

TEST(SameOrigin, ComparesSchemeHostAndPort) {
  for (const Origins& c : kOrigins) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(http::same_origin(c.a, c.b), c.same);
    // The swapped call matters for "not a url": as first argument it ends same_origin() early with
    // an empty origin, as second it fails the comparison.
    EXPECT_EQ(http::same_origin(c.b, c.a), c.same);
  }
}

struct Location {
  const char* location;
  const char* target;  // nullptr when resolving fails
};

// Two path segments and a query show what each kind of Location replaces: "z?w" swaps out "y" and
// the query, "?only" just the query.
constexpr const char* kBase = "https://a.test/x/y?q=1";

// "#part" takes the branch of its own in resolve_location(), which keeps the query and adds no
// fragment. The http target resolves too, because refusing it is left to is_https_url() in the
// request loop.
constexpr Location kLocations[] = {
    {"/z", "https://a.test/z"},
    {"z?w", "https://a.test/x/z?w"},
    {"../z", "https://a.test/z"},
    {"?only", "https://a.test/x/y?only"},
    {"#part", "https://a.test/x/y?q=1"},
    {"//b.test:8443/p", "https://b.test:8443/p"},
    {"https://c.test/p", "https://c.test/p"},
    {"http://c.test/p", "http://c.test/p"},
    {"/a b", "https://a.test/a%20b"},
    {"mailto:x@y", nullptr},
};

TEST(ResolveLocation, ResolvesAgainstTheAnsweringUrl) {
  for (const Location& c : kLocations) {
    SCOPED_TRACE(c.location);
    std::string target;
    std::string cause;
    const bool resolved = http::resolve_location(kBase, c.location, &target, &cause);
    EXPECT_EQ(resolved, c.target != nullptr);
    if (c.target) {
      EXPECT_EQ(target, c.target);
    } else {
      EXPECT_FALSE(cause.empty());
    }
  }
}

// The ftp URL parses and fails on its scheme, whereas "/relative" fails to parse at all.
TEST(IsHttpsUrl, WantsAnHttpsScheme) {
  EXPECT_TRUE(http::is_https_url("https://a.test/"));
  EXPECT_TRUE(http::is_https_url("HTTPS://a.test/"));
  EXPECT_FALSE(http::is_https_url("http://a.test/"));
  EXPECT_FALSE(http::is_https_url("ftp://a.test/"));
  EXPECT_FALSE(http::is_https_url("/relative"));
}

struct NextHop {
  const char* name;
  http::Hop hop;
  long status;
  const char* target;
  http::Hop want;
};

// Passed as first_url for every row, including the one whose hop is already on another host.
constexpr const char* kFirst = "https://a.test/start";

// In the last row the target has the origin of kFirst again, yet off_origin stays true because
// next_hop() ORs in the earlier hop's flag. Without that, origin-only headers would be sent again
// after a detour through b.test.
const NextHop kNextHops[] = {
    {"301 turns POST into GET",
     {"POST", kFirst, true, false},
     301,
     "https://a.test/1",
     {"GET", "https://a.test/1", false, false}},
    {"302 turns PUT into GET",
     {"PUT", kFirst, true, false},
     302,
     "https://a.test/2",
     {"GET", "https://a.test/2", false, false}},
    {"303 turns PUT into GET",
     {"PUT", kFirst, true, false},
     303,
     "https://a.test/3",
     {"GET", "https://a.test/3", false, false}},
    {"GET stays GET",
     {"GET", kFirst, false, false},
     301,
     "https://a.test/4",
     {"GET", "https://a.test/4", false, false}},
    {"307 keeps PUT and body",
     {"PUT", kFirst, true, false},
     307,
     "https://a.test/5",
     {"PUT", "https://a.test/5", true, false}},
    {"308 keeps POST and body",
     {"POST", kFirst, true, false},
     308,
     "https://a.test/6",
     {"POST", "https://a.test/6", true, false}},
    {"another host leaves the origin",
     {"GET", kFirst, false, false},
     302,
     "https://b.test/",
     {"GET", "https://b.test/", false, true}},
    {"another port leaves the origin",
     {"GET", kFirst, false, false},
     302,
     "https://a.test:444/",
     {"GET", "https://a.test:444/", false, true}},
    {"coming back does not restore the origin",
     {"GET", "https://b.test/", false, true},
     307,
     "https://a.test/back",
     {"GET", "https://a.test/back", false, true}},
};

TEST(NextHop, CarriesMethodBodyAndOrigin) {
  for (const NextHop& c : kNextHops) {
    SCOPED_TRACE(c.name);
    const http::Hop next = http::next_hop(c.hop, c.status, c.target, kFirst);
    EXPECT_EQ(next.method, c.want.method);
    EXPECT_EQ(next.url, c.want.url);
    EXPECT_EQ(next.has_body, c.want.has_body);
    EXPECT_EQ(next.off_origin, c.want.off_origin);
    // send() asks changes_method() before it follows a redirect and hands the answer back when it
    // says true, so it must agree with what next_hop() would do: true for PUT with 303, false for
    // PUT with 307 and for GET with 301.
    EXPECT_EQ(http::changes_method(c.hop, c.status), next.method != c.hop.method);
  }
}

}  // namespace
