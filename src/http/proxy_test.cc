// The proxy choice from given environment values: which variable wins, what
// counts as usable, and how NO_PROXY falls back to no_proxy.
#include "http/proxy.h"

#include <gtest/gtest.h>

namespace {

// Feeds fixed environment values to choose_proxy() and single values to is_usable_proxy(), so the
// outcome does not depend on the variables of the machine running the tests. The first table
// checks precedence and fallback, the second the usability test that precedence relies on.
struct Choice {
  const char* name;  // shown when the case fails
  http::ProxyEnvironment environment;
  const char* proxy;     // the expected CURLOPT_PROXY
  const char* no_proxy;  // the expected CURLOPT_NOPROXY
};

// Unset and empty differ for NO_PROXY: nullptr falls through to no_proxy, while "" wins. For
// HTTPS_PROXY both fall through.
constexpr const char* kUnset = nullptr;

const Choice kChoices[] = {
    {"nothing set", {}, "", ""},
    {"upper case wins", {"http://a:1", "http://b:2", kUnset, kUnset}, "http://a:1", ""},
    {"lower case when upper is unset", {kUnset, "http://b:2", kUnset, kUnset}, "http://b:2", ""},
    {"lower case when upper is empty", {"", "http://b:2", kUnset, kUnset}, "http://b:2", ""},
    {"lower case when upper is blank", {" \t ", "http://b:2", kUnset, kUnset}, "http://b:2", ""},
    {"lower case when upper is unusable",
     {"ftp://a:1", "socks5h://b:2", kUnset, kUnset},
     "socks5h://b:2",
     ""},
    {"neither usable", {"a b", "gopher://b:2", kUnset, kUnset}, "", ""},
    {"bare host and port", {"proxy.test:3128", kUnset, kUnset, kUnset}, "proxy.test:3128", ""},
    {"NO_PROXY wins", {"http://a:1", kUnset, "x.test", "y.test"}, "http://a:1", "x.test"},
    {"empty NO_PROXY still wins", {"http://a:1", kUnset, "", "y.test"}, "http://a:1", ""},
    {"no_proxy when NO_PROXY is unset", {kUnset, kUnset, kUnset, "*"}, "", "*"},
};

TEST(ChooseProxy, FollowsTheVariablesInOrder) {
  for (const Choice& c : kChoices) {
    SCOPED_TRACE(c.name);
    const http::ProxyChoice choice = http::choose_proxy(c.environment);
    EXPECT_EQ(choice.proxy, c.proxy);
    EXPECT_EQ(choice.no_proxy, c.no_proxy);
  }
}

struct Usable {
  std::string_view value;
  bool usable;
};

constexpr Usable kUsable[] = {
    {"http://127.0.0.1:3128", true},
    {"https://proxy.test", true},
    {"HTTP://proxy.test:8080/", true},
    {"socks4://p:1080", true},
    {"socks4a://p:1080", true},
    {"socks5://p:1080", true},
    {"socks5h://p:1080", true},
    {"http://user:secret@p:3128", true},
    {"http://[::1]:3128", true},
    {"localhost:3128", true},
    {"localhost", true},
    {"", false},
    {"   ", false},
    {"ftp://p:21", false},
    {"socks://p:1080", false},
    {"http://", false},
    {"http://p:99999", false},
    {" http://p:3128", false},
    {"http://pro xy:3128", false},
};

TEST(IsUsableProxy, AcceptsWhatCurlCanConnectThrough) {
  for (const Usable& c : kUsable) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(http::is_usable_proxy(c.value), c.usable);
  }
}

}  // namespace
