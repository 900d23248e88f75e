/*
 * Runs texts of JSON through the configuration code and compares the outcome as plain strings, so
 * that the wording and position of an error count as much as the refusal. The path under test is
 * decode_config, which fills a DnsConfig, then check_config, which rewrites host names in place
 * and gives one problem, with decode_credentials putting the key and token into the same type.
 * check_warnings is tried on configurations built by hand, without decoding. Helpers flatten a
 * decoded configuration into one line or build the JSON around the part that varies. The decoding
 * and checking loops make a new DnsConfig for each row, because those calls write into it and a
 * leftover value could hide a failure.
 */
#include "config.h"

#include <gtest/gtest.h>

namespace {

// A text that does not decode, and describe() of its error.
struct BadText {
  // Handed to SCOPED_TRACE, so a failing expectation names its row; the name has no part in the
  // check itself.
  const char* name;
  std::string_view text;
  const char* want;
};

// Three lines, the host on the third, so that line numbers are exercised.
#define ZONE_WITH_HOST(host)                                          \
  "{\"ipv6_interface\":\"1\",\"zones\":[\n"                           \
  " {\"email\":\"e\",\"name\":\"n\",\"id\":\"i\",\"dns_entries\":[\n" \
  "  " host "]}]}"

constexpr BadText kBadConfigs[] = {
    {"empty", "", R"(Error("EOF while parsing a value", line: 1, column: 0))"},
    {"white space only", " \n ", R"(Error("EOF while parsing a value", line: 2, column: 1))"},
    {"byte-order mark", "\xEF\xBB\xBF{}", R"(Error("expected value", line: 1, column: 1))"},
    {"empty object", "{}", R"(Error("missing field `ipv6_interface`", line: 1, column: 2))"},
    {"no zones", R"({"ipv6_interface":"1"})",
     R"(Error("missing field `zones`", line: 1, column: 22))"},
    {"zones in another case", R"({"ipv6_interface":"1","Zones":[]})",
     R"(Error("missing field `zones`", line: 1, column: 33))"},
    {"null key", R"({"ipv6_interface":"1","api_key":null,"zones":[]})",
     R"(Error("invalid type: null, expected a string", line: 1, column: 36))"},
    {"zones an object", R"({"ipv6_interface":"1","zones":{}})",
     R"(Error("invalid type: map, expected a sequence", line: 1, column: 30))"},
    {"zones twice", R"({"ipv6_interface":"1","zones":[],"zones":[]})",
     R"(Error("duplicate field `zones`", line: 1, column: 40))"},
    {"duplicate before white space", "{\"ipv6_interface\":\"1\",\"ipv6_interface\"  :",
     R"(Error("duplicate field `ipv6_interface`", line: 1, column: 40))"},
    {"a problem inside comes before a missing member", R"({"zones":[1]})",
     R"(Error("invalid type: integer `1`, expected struct DnsZone", line: 1, column: 11))"},
    {"whole file a string", R"("x")",
     R"(Error("invalid type: string \"x\", expected struct DnsConfig", line: 1, column: 3))"},
    {"interface a float", R"({"ipv6_interface":1.5})",
     R"(Error("invalid type: floating point `1.5`, expected a string", line: 1, column: 21))"},
    {"interface an exponent", R"({"ipv6_interface":1e5})",
     R"(Error("invalid type: floating point `100000.0`, expected a string", line: 1, column: 21))"},
    {"interface minus zero", R"({"ipv6_interface":-0})",
     R"(Error("invalid type: floating point `-0.0`, expected a string", line: 1, column: 20))"},
    {"interface a huge number", R"({"ipv6_interface":1e999})",
     R"(Error("number out of range", line: 1, column: 23))"},
    {"type4 a number", ZONE_WITH_HOST(R"({"name":"h","type4":1,"type6":false})"),
     R"(Error("invalid type: integer `1`, expected a boolean", line: 3, column: 23))"},
    {"type4 a quoted true", ZONE_WITH_HOST(R"({"name":"h","type4":"true","type6":false})"),
     R"(Error("invalid type: string \"true\", expected a boolean", line: 3, column: 28))"},
    {"type6 missing", ZONE_WITH_HOST(R"({"name":"h","type4":true})"),
     R"(Error("missing field `type6`", line: 3, column: 27))"},
    {"interface twice, first null",
     ZONE_WITH_HOST(R"({"name":"h","type4":true,"type6":false,"interface":null,"interface":"x"})"),
     R"(Error("duplicate field `interface`", line: 3, column: 69))"},
    {"trailing comma in an object", R"({"ipv6_interface":"1","zones":[],})",
     R"(Error("trailing comma", line: 1, column: 34))"},
    {"second value", R"({"ipv6_interface":"1","zones":[]} {})",
     R"(Error("trailing characters", line: 1, column: 35))"},
    {"array with the interface only", R"(["1"])",
     R"(Error("invalid length 2, expected struct DnsConfig with 5 elements", line: 1, column: 5))"},
    {"empty array", "[]",
     R"(Error("invalid length 0, expected struct DnsConfig with 5 elements", line: 1, column: 2))"},
    {"host of three values", R"(["1","",[["e","n","i",[["h",true,false]]]]])",
     R"(Error("invalid length 3, expected struct DnsEntry with 7 elements", line: 1, column: 39))"},
    {"host of eight values", R"(["1","",[["e","n","i",[["h",true,false,null,null,1,null,1]]]]])",
     R"(Error("trailing characters", line: 1, column: 57))"},
    {"zone of three values", R"(["1","",[["e","n","i"]]])",
     R"(Error("invalid length 3, expected struct DnsZone with 7 elements", line: 1, column: 22))"},
    {"zone of eight values", R"(["1","",[["e","n","i",[],true,1,"c",1]]])",
     R"(Error("trailing characters", line: 1, column: 37))"},
    {"proxied a string",
     ZONE_WITH_HOST(R"({"name":"h","type4":true,"type6":false,"proxied":"yes"})"),
     R"(Error("invalid type: string \"yes\", expected a boolean", line: 3, column: 56))"},
    {"ttl a string", ZONE_WITH_HOST(R"({"name":"h","type4":true,"type6":false,"ttl":"300"})"),
     R"(Error("invalid type: string \"300\", expected a non-negative integer", line: 3, column: 52))"},
    {"ttl a fraction", ZONE_WITH_HOST(R"({"name":"h","type4":true,"type6":false,"ttl":300.5})"),
     R"(Error("invalid type: floating point `300.5`, expected a non-negative integer", line: 3, column: 52))"},
    {"ttl negative", R"(["1","",[["e","n","i",[],null,-1]]])",
     R"(Error("invalid type: integer `-1`, expected a non-negative integer", line: 1, column: 32))"},
    {"comment a number", R"(["1","",[["e","n","i",[["h",true,false,null,null,null,7]]]]])",
     R"(Error("invalid type: integer `7`, expected a string", line: 1, column: 55))"},
    {"ttl twice", ZONE_WITH_HOST(R"({"name":"h","type4":true,"type6":false,"ttl":1,"ttl":1})"),
     R"(Error("duplicate field `ttl`", line: 3, column: 54))"},
    {"host with a trailing comma", R"(["1","",[["e","n","i",[["h",true,false,null,]]]]])",
     R"(Error("trailing comma", line: 1, column: 45))"},
    {"array form ending after a comma", "[\"1\",\"\",[],\n",
     R"(Error("EOF while parsing a value", line: 2, column: 0))"},
    {"zones where the key belongs", R"(["1",[],[]])",
     R"(Error("invalid type: sequence, expected a string", line: 1, column: 5))"},
    {"interface name a number", R"({"ipv6_interface":"1","zones":[],"ipv4_from_interface":0})",
     R"(Error("invalid type: integer `0`, expected a string", line: 1, column: 56))"},
    {"interface name null", R"({"ipv6_interface":"1","zones":[],"ipv6_from_interface":null})",
     R"(Error("invalid type: null, expected a string", line: 1, column: 59))"},
    {"interface name twice",
     R"({"ipv6_from_interface":"a","ipv6_interface":"1","zones":[],"ipv6_from_interface":"b"})",
     R"(Error("duplicate field `ipv6_from_interface`", line: 1, column: 80))"},
    {"array form beyond the interface names", R"(["1","",[],"eth0","eth1",1])",
     R"(Error("trailing characters", line: 1, column: 26))"},
};

// In array form members go by position, and the length in the message is the index of the first
// missing one that is required. ["1"] gives 2, not 1, because api_key at index 1 may be absent
// while zones at index 2 may not. A host of three values stops at index 3, so the array form needs
// interface written out, if only as null, whereas the object form may omit it.
TEST(DecodeConfig, RejectsWithExactMessageAndPosition) {
  for (const BadText& c : kBadConfigs) {
    SCOPED_TRACE(c.name);
    DnsConfig config;
    json::DecodeError error;
    // ASSERT ends the whole test at the first text that is accepted, because there is then no
    // error from that text to compare. The rows after it do not run.
    ASSERT_FALSE(decode_config(c.text, &config, &error));
    // A mismatch here does not stop the loop, so one run shows every row whose message or position
    // has changed, up to a text that is accepted.
    EXPECT_EQ(json::describe(error), c.want);
  }
}

// The settings of created records that a zone or host gives, each where set.
template <typename Owner>
std::string settings(const Owner& owner) {
  // Stays empty when nothing is set, so an owner without settings adds nothing to the line, not
  // even a comma.
  std::string s;
  // The outer test asks whether the optional is set, the inner one what it holds. That keeps three
  // cases apart: unset adds nothing, true adds ",proxied" and false adds ",dns only".
  if (owner.proxied) s += *owner.proxied ? ",proxied" : ",dns only";
  if (owner.ttl) s += ",ttl " + std::to_string(*owner.ttl);
  // A comment that is set but empty still leaves ",comment " with its final space. This is how the
  // expected text tells "" from null or an absent member, so do not trim that space in the tables.
  if (owner.comment) s += ",comment " + *owner.comment;
  return s;
}

// Flattens a configuration into the line that kGoodConfigs expects. Each zone is followed by its
// own hosts, in decoded order, so a host that ended up in the wrong zone or place changes the
// text. The api_token is left out, since the decode_credentials tests compare it directly.
std::string summary(const DnsConfig& config) {
  // The bar is written even when both values are empty, which is why the smallest configuration
  // gives "|". In "1||zone e,n,z" the first bar ends the interface, the key is empty, and the
  // second bar begins the zone.
  std::string s = config.ipv6_interface + "|" + config.api_key;
  // The IPv4 name goes first whatever the order in the JSON. Both get the same "from" prefix, so
  // with two names set it is the order that shows which is which: "|from eth0|from ppp0" means
  // eth0 for IPv4.
  for (const auto& name : {config.ipv4_from_interface, config.ipv6_from_interface}) {
    if (name) s += "|from " + *name;
  }
  for (const DnsZone& zone : config.zones) {
    s += "|zone " + zone.email + "," + zone.name + "," + zone.id + settings(zone);
    for (const DnsEntry& host : zone.dns_entries) {
      // The conditionals need their parentheses, as + binds more tightly than ?: does. The two
      // flags become a fixed pair of characters: type6 alone gives "-6", both give "46" and type4
      // alone gives "4-". A host without an interface shows "none".
      s += "|host " + host.name + "," + (host.type4 ? "4" : "-") + (host.type6 ? "6" : "-") + "," +
           (host.interface ? *host.interface : "none") + settings(host);
    }
  }
  return s;
}

struct GoodConfig {
  const char* name;
  std::string_view text;
  const char* want;  // summary() of the decoded configuration
};

constexpr GoodConfig kGoodConfigs[] = {
    {"object form",
     R"({"zones":[{"dns_entries":[{"interface":"0:0:0:10","type6":true,"type4":false,"name":"a.example.com"},
                                  {"name":"b","type4":true,"type6":false,"interface":null},
                                  {"name":"c","type4":true,"type6":true}],
                   "id":"z1","name":"example.com","email":"me@example.com"}],
         "ipv6_interface":"1:2:3:4","api_key":"from config"})",
     "1:2:3:4|from config|zone me@example.com,example.com,z1|host a.example.com,-6,0:0:0:10"
     "|host b,4-,none|host c,46,none"},
    {"array form, mixed with objects",
     R"(["1:2:3:4","",[["me@example.com","example.com","z1",
          [["a.example.com",false,true,"0:0:0:10"],{"name":"b","type4":true,"type6":false}]]]])",
     "1:2:3:4||zone me@example.com,example.com,z1|host a.example.com,-6,0:0:0:10|host b,4-,none"},
    {"settings, object form",
     R"({"ipv6_interface":"1","zones":[{"email":"e","name":"n","id":"z","proxied":true,"ttl":300,
         "comment":"zone","dns_entries":[{"name":"a","type4":true,"type6":false,"proxied":false,
         "ttl":1,"comment":""},{"name":"b","type4":true,"type6":false,"proxied":null,"ttl":null,
         "comment":null}]}]})",
     "1||zone e,n,z,proxied,ttl 300,comment zone|host a,4-,none,dns only,ttl 1,comment "
     "|host b,4-,none"},
    {"settings, array form",
     R"(["1","",[["e","n","z",[["a",true,false,null,true,86400,"home"],["b",true,false,null,null,30],
         ["c",true,false,null,false]],null,null,"zone"]]])",
     "1||zone e,n,z,comment zone|host a,4-,none,proxied,ttl 86400,comment home"
     "|host b,4-,none,ttl 30|host c,4-,none,dns only"},
    {"no key, empty zones, white space after", "{\"ipv6_interface\":\"\",\"zones\":[]}\n \n", "|"},
    {"unknown members of every kind are discarded",
     R"({"ipv6_interface":"i","zones":[],"comment":{"a":[1,-2.5e-3,true,null,{"b":"\ud800"}]},
         "ZONES":7,"x":[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]})",
     "i|"},
    {"interface names, object form",
     R"({"ipv6_from_interface":"ppp0","ipv6_interface":"1","zones":[],"ipv4_from_interface":"eth0"})",
     "1||from eth0|from ppp0"},
    {"interface names, array form", R"(["1","",[],"eth0","ppp0"])", "1||from eth0|from ppp0"},
    {"only the IPv4 name, array form", R"(["1","",[],"eth0"])", "1||from eth0"},
    {"escapes resolved", R"({"ipv6_interface":"\u0041\n\"\\\/\ud83d\ude00","zones":[]})",
     "A\n\"\\/\xF0\x9F\x98\x80|"},
};

TEST(DecodeConfig, DecodesBothFormsAlike) {
  for (const GoodConfig& c : kGoodConfigs) {
    SCOPED_TRACE(c.name);
    DnsConfig config;
    json::DecodeError error;
    // Without a decoded configuration a summary would mean nothing, so the test ends here and
    // prints the decoder's own message with the failure.
    ASSERT_TRUE(decode_config(c.text, &config, &error)) << json::describe(error);
    EXPECT_EQ(summary(config), c.want);
  }
}

// An unknown member is skipped whatever it holds, and the skipping must cope with any depth the
// text reaches. Code that called itself once per bracket would need 100000 nested calls here and
// could run out of stack, so this also guards against a change to recursion.
TEST(DecodeConfig, DiscardsUnknownMembersNestedBeyondTheDepthLimit) {
  // Parentheses pick the constructor that takes a count and a character. Braces would be read as a
  // list of characters instead.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // The member is closed properly and is followed by the object's brace, so the text is valid JSON
  // and depth is the only thing that could make it fail. Both required members stand before it.
  std::string text = R"({"ipv6_interface":"i","zones":[],"deep":)" + deep + "}";
  DnsConfig config;
  json::DecodeError error;
  EXPECT_TRUE(decode_config(text, &config, &error)) << json::describe(error);
}

// An api_key that is no string counts as absent, but an api_token that is no string is a problem
// of its own, even beside a usable key. So {"api_key":5} ends as kNoCredential, while
// {"api_key":"k","api_token":5} ends as kTokenNotString.
TEST(DecodeCredentials, TakesTheLastStringMembersOfAnObject) {
  using enum KeyProblem;
  struct Case {
    const char* text;
    KeyProblem problem;
    const char* key;                   // the configuration's api_key afterwards
    std::optional<std::string> token;  // and its api_token
  };
  // Success replaces both values: a document with only a token leaves api_key as "", not as "from
  // config". Each row with a problem keeps the old key and sets no token. For a repeated member
  // the last one decides, so "first" then "second" gives "second", and a string token followed by
  // [] is kTokenNotString. An empty string is still a string, so {"api_key":""} is accepted here;
  // check_warnings is what speaks up about it.
  const Case cases[] = {
      {R"({"api_key":"k","other":[1]})", kNone, "k", std::nullopt},
      {R"({"api_key":"first","api_key":"second"})", kNone, "second", std::nullopt},
      {R"({"api_key":""})", kNone, "", std::nullopt},
      {R"({"api_token":"t"})", kNone, "", "t"},
      {R"({"api_key":"k","api_token":"t"})", kNone, "k", "t"},
      {R"({"api_key":5,"api_token":"t"})", kNone, "", "t"},
      {R"({"api_key":5})", kNoCredential, "from config", std::nullopt},
      {R"({"api_key":null,"api_token":null})", kTokenNotString, "from config", std::nullopt},
      {R"({"api_key":"k","api_token":5})", kTokenNotString, "from config", std::nullopt},
      {R"({"api_token":"t","api_token":[]})", kTokenNotString, "from config", std::nullopt},
      {R"({"key":"k"})", kNoCredential, "from config", std::nullopt},
      {R"([{"api_key":"k"}])", kNoCredential, "from config", std::nullopt},
      {R"("k")", kNoCredential, "from config", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DnsConfig config;
    // Stands in for a key that decode_config stored earlier. With a value set beforehand, the rows
    // can tell a key that was left alone from one that was cleared.
    config.api_key = "from config";
    json::DecodeError error;
    EXPECT_EQ(decode_credentials(c.text, &config, &error), c.problem);
    EXPECT_EQ(config.api_key, c.key);
    EXPECT_EQ(config.api_token, c.token);
  }
}

// The last two rows carry a good credential ahead of the error, so they show that nothing is kept
// from a text that fails later on. In the last one the first object fills columns 1 to 17 and a
// space is column 18, which puts the start of the second value at column 19.
constexpr BadText kBadKeyDocuments[] = {
    {"empty", "", R"(Error("EOF while parsing a value", line: 1, column: 0))"},
    {"a key and a trailing comma", "{\"api_key\":\"k\",\n}",
     R"(Error("trailing comma", line: 2, column: 1))"},
    {"a token and then a second value", R"({"api_token":"t"} {})",
     R"(Error("trailing characters", line: 1, column: 19))"},
};

TEST(DecodeCredentials, RejectsTextThatIsNoJsonWithExactMessageAndPosition) {
  for (const BadText& c : kBadKeyDocuments) {
    SCOPED_TRACE(c.name);
    DnsConfig config;
    config.api_key = "from config";
    json::DecodeError error;
    // Text that does not parse has a KeyProblem of its own, and this is the case in which the
    // tests also compare the DecodeError, for its message and position.
    EXPECT_EQ(decode_credentials(c.text, &config, &error), KeyProblem::kUndecodable);
    EXPECT_EQ(json::describe(error), c.want);
    // Both credentials must be as they were before the call, which goes for a text that breaks off
    // at once and for one that fails after a complete member.
    EXPECT_EQ(config.api_key, "from config");
    EXPECT_EQ(config.api_token, std::nullopt);
  }
}

}  // namespace

namespace {

// Decodes `text`, which must decode, and checks it: the problem, "" when
// there is none. *config holds the names as the check left them.
std::string problem_of(std::string_view text, DnsConfig* config) {
  json::DecodeError error;
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so cannot be
  // used in a function that returns a string.
  EXPECT_TRUE(decode_config(text, config, &error)) << json::describe(error);
  std::string problem;
  const bool checked = check_config(config, &problem);
  // The result and the text have to agree: true goes with an empty problem, false with one that is
  // not empty. Checking it here covers each row that comes through this helper, so callers need to
  // compare only the text.
  EXPECT_EQ(checked, problem.empty());
  return problem;
}

// One zone of example.com with the hosts `hosts` (JSON objects,
// comma-separated), under `own` as ipv6_interface.
std::string hosts_under(std::string_view own, std::string_view hosts) {
  // Both arguments are pasted in unescaped, so they must already be valid inside JSON. A caller
  // that writes " \\n" in C++ puts a backslash and an n into the text, which the decoder turns
  // into a space and a real newline.
  return R"({"ipv6_interface":")" + std::string(own) +
         R"(","zones":[{"email":"e","name":"example.com","id":"z","dns_entries":[)" +
         std::string(hosts) + "]}]}";
}

// An unusable ipv6_interface is a problem only once some host has type6 true. That is why
// "1::2::3" passes beside an IPv4 host, and why the message names the host that needs the value,
// not the first host of the zone.
TEST(CheckConfig, WantsInterfaceIdentifiersOnlyWhereAHostWantsAaaa) {
  struct Case {
    std::string text;
    std::string problem;  // "" when the configuration can serve a run
  };
  // The interface "x" is no identifier, yet it must pass: with type6 false the host's interface is
  // not looked at.
  const std::string v4 = R"({"name":"v4.example.com","type4":true,"type6":false,"interface":"x"})";
  // Builds a host that wants AAAA alone, so a problem in these rows can only come from the
  // identifiers.
  const auto v6 = [](std::string_view interface) {
    return R"({"name":"h.example.com","type4":false,"type6":true,"interface":")" +
           std::string(interface) + R"("})";
  };
  const std::string wants = R"(the host "h.example.com" wants an AAAA record)";
  // The number of groups in ipv6_interface sets how many a host may cover. With "1:2:3:4" the
  // prefix leaves 4 of the 8 groups of an address, so ":10" with one group fits and "1:2:3:4:5"
  // with five is refused. With the five groups of "6:211:22ff:fe33:4455" a host of five is
  // accepted. A value of white space alone is reported as empty, and one that is present but
  // malformed is quoted in the message.
  const Case cases[] = {
      {hosts_under("", v4), ""},
      {hosts_under("1::2::3", v4), ""},
      {hosts_under("1:2:3:4", v6(":10")), ""},
      {hosts_under("211:22ff:fe33:4455", v4 + "," + v6("0:0:0:10")), ""},
      {hosts_under("6:211:22ff:fe33:4455", v6("7:0:0:0:10")), ""},
      {hosts_under(" \\n", v4 + "," + v6(":10")), "ipv6_interface is empty, but " + wants},
      {hosts_under("::1::", v6(":10")),
       R"(ipv6_interface "::1::" is no interface identifier, but )" + wants +
           R"(: write the groups that end this machine's address, such as "211:22ff:fe33:4455" )"
           R"(or ":2")"},
      {hosts_under(":2", R"({"name":"h.example.com","type4":true,"type6":true,"interface":null})"),
       wants + ", but has no interface"},
      {hosts_under(":2", v6("0:0:0:10/64")),
       R"(the interface "0:0:0:10/64" of the host "h.example.com" is no interface identifier: )"
       R"(write the groups that follow the prefix, such as ":10" or "0:0:0:10")"},
      {hosts_under(":2", v6("ffff:1.2.3.4")),
       R"(the interface "ffff:1.2.3.4" of the host "h.example.com" is no interface identifier: )"
       R"(write the groups that follow the prefix, such as ":10" or "0:0:0:10")"},
      {hosts_under("1:2:3:4", v6("1:2:3:4:5")),
       R"(the interface "1:2:3:4:5" of the host "h.example.com" covers 5 groups, but the )"
       R"(prefix leaves 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DnsConfig config;
    EXPECT_EQ(problem_of(c.text, &config), c.problem);
  }
}

// The limit is in bytes, not characters: "fifteen-bytes15" has exactly 15 and passes,
// "sixteen-bytes-16" has one too many. Bytes outside ASCII are allowed, as the name ending in "ü"
// shows.
TEST(CheckConfig, TakesOnlyNamesTheKernelCanGiveAnInterface) {
  struct Case {
    std::string members;  // the interface members, JSON
    std::string problem;  // "" when the configuration can serve a run
  };
  // The shared end of each refusal. The rows put the member's name and its quoted value in front.
  const std::string refused =
      " is no network interface name: write one of 1 to 15 bytes without \"/\", white space or "
      "NUL, such as \"eth0\"";
  const Case cases[] = {
      {R"("ipv4_from_interface":"eth0","ipv6_from_interface":"ppp0")", ""},
      {R"("ipv6_from_interface":"fifteen-bytes15")", ""},
      {R"("ipv6_from_interface":"wlp0s20f3.ü")", ""},
      {R"("ipv4_from_interface":"")", R"(ipv4_from_interface "")" + refused},
      {R"("ipv6_from_interface":"sixteen-bytes-16")",
       R"(ipv6_from_interface "sixteen-bytes-16")" + refused},
      {R"("ipv4_from_interface":"eth/0")", R"(ipv4_from_interface "eth/0")" + refused},
      {R"("ipv4_from_interface":"eth 0")", R"(ipv4_from_interface "eth 0")" + refused},
      {R"("ipv6_from_interface":"eth0\t")", R"(ipv6_from_interface "eth0\t")" + refused},
      {R"("ipv6_from_interface":"eth0\u0000")", R"(ipv6_from_interface "eth0\u0000")" + refused},
      {R"("ipv4_from_interface":"a b","ipv6_from_interface":"c/d")",
       R"(ipv4_from_interface "a b")" + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    DnsConfig config;
    // With no zones there are no hosts or settings to object to, which leaves the interface names
    // as the only thing under test.
    EXPECT_EQ(problem_of(R"({"ipv6_interface":":2","zones":[],)" + c.members + "}", &config),
              c.problem);
  }
}

// `text` `times` times over.
std::string repeated(std::string_view text, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += text;
  return s;
}

// Covers ttl and comment, on zones as well as on hosts. The same rules hold for both, and the
// message says which of the two owns the value.
TEST(CheckConfig, TakesOnlySettingsTheProviderCanStore) {
  struct Case {
    const char* name;
    std::string zone;     // the zone's own settings, JSON members each followed by a comma
    std::string host;     // the host's, alike
    std::string problem;  // "" when the configuration can serve a run
  };
  // The end of each ttl message. The rows pin the edges: 1 and 30 to 86400 pass, while 0, 2, 29
  // and 86401 do not, so 1 is a value apart and not the lower end of a range.
  const std::string range =
      " is out of range: write 1 for automatic, or a number of seconds from 30 to 86400 (from 60 "
      "unless the zone is on the Enterprise plan)";
  const std::string controls =
      ": write one without control characters (U+0000 to U+001F, U+007F to U+009F)";
  const std::string h = R"(the host "h.example.com")";
  // Comment length is measured in bytes after decoding: 251 times "é" at two bytes each is 502 and
  // too long, though it is only 251 characters. Control characters are sought by code point. The
  // euro sign is E2 82 AC in UTF-8, and its byte 82 must not be taken for one, so the row with
  // U+0085 after it has to name U+0085. The largest ttl is 2 to the 64th less 1, which must reach
  // the range check without wrapping.
  const Case cases[] = {
      {"the edges of the range", R"("ttl":1,)", R"("ttl":30,)", ""},
      {"the top of the range", R"("ttl":86400,)", R"("ttl":60,)", ""},
      {"the longest comment, and characters beside the control ones",
       R"("comment":")" + repeated("x", 500) + R"(",)",
       R"("comment":"caf\u00e9 \u00a0\u20ac\ud83c\udfe0\u00bf",)", ""},
      {"ttl 0 on the zone", R"("ttl":0,)", "", R"(the ttl 0 of the zone "example.com")" + range},
      {"ttl 29", "", R"("ttl":29,)", "the ttl 29 of " + h + range},
      {"ttl 86401", "", R"("ttl":86401,)", "the ttl 86401 of " + h + range},
      {"ttl 2", "", R"("ttl":2,)", "the ttl 2 of " + h + range},
      {"the largest ttl read", "", R"("ttl":18446744073709551615,)",
       "the ttl 18446744073709551615 of " + h + range},
      {"the zone before its hosts", R"("ttl":5,)", R"("ttl":6,)",
       R"(the ttl 5 of the zone "example.com")" + range},
      {"a comment of 501 bytes", "", R"("comment":")" + repeated("x", 501) + R"(",)",
       "the comment of " + h +
           " is 501 bytes long: write one of at most 500 bytes (at most 100 characters on the "
           "free plan)"},
      {"a comment of 251 characters in 502 bytes",
       R"("comment":")" + repeated("\\u00e9", 251) + R"(",)", "",
       R"(the comment of the zone "example.com" is 502 bytes long: write one of at most 500 )"
       R"(bytes (at most 100 characters on the free plan))"},
      {"a tab", "", R"("comment":"a\tb",)",
       R"(the comment "a\tb" of )" + h + " holds the control character U+0009" + controls},
      {"a NUL on the zone", R"("comment":"\u0000",)", "",
       R"(the comment "\u0000" of the zone "example.com" holds the control character U+0000)" +
           controls},
      {"DEL", "", R"("comment":"a\u007f",)",
       R"(the comment "a\u007f" of )" + h + " holds the control character U+007F" + controls},
      {"C1 after a euro sign, whose bytes hold 0x82", "", R"("comment":"\u20ac\u0085",)",
       R"(the comment "€\u0085" of )" + h + " holds the control character U+0085" + controls},
      {"the last C1", "", R"("comment":"\u009f",)",
       R"(the comment "\u009f" of )" + h + " holds the control character U+009F" + controls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The inserted settings end in a comma, or are empty, so a fixed member has to follow each of
    // them: dns_entries in the zone and proxied in the host. Moving either to the front would
    // break the JSON.
    const std::string text =
        R"({"ipv6_interface":"1","zones":[{"email":"e","name":"example.com","id":"z",)" + c.zone +
        R"("dns_entries":[{"name":"h.example.com","type4":true,"type6":false,)" + c.host +
        R"("proxied":true}]}]})";
    DnsConfig config;
    EXPECT_EQ(problem_of(text, &config), c.problem);
  }
}

// A configuration of one zone, example.com unless `zone` says otherwise,
// with the hosts `hosts` (JSON objects, comma-separated).
std::string zone_of(std::string_view hosts, std::string_view zone = "example.com") {
  // The zone name is pasted in like the hosts, so a quote or backslash in it has to be escaped by
  // the caller.
  return R"({"ipv6_interface":"1","zones":[{"email":"e","name":")" + std::string(zone) +
         R"(","id":"z","dns_entries":[)" + std::string(hosts) + "]}]}";
}

// Lists zone names next to host names so that a row can show both effects of the check: hosts come
// out rewritten, the zone's name as it was written.
std::string names(const DnsConfig& config) {
  std::string s;
  for (const DnsZone& zone : config.zones) {
    s += "zone " + zone.name;
    for (const DnsEntry& host : zone.dns_entries) s += "|" + host.name;
  }
  return s;
}

// Later steps can compare host names byte by byte only if one name has one spelling. Lower case,
// no final dot and the xn-- form are what check_config leaves in the configuration.
TEST(CheckConfig, ConvertsEveryNameToTheProvidersForm) {
  struct Case {
    const char* name;
    std::string text;
    const char* want;  // names() afterwards
  };
  const Case cases[] = {
      {"letter case and a trailing dot",
       zone_of(R"({"name":"Home.Example.COM.","type4":true,"type6":false},
                  {"name":"example.com","type4":true,"type6":false})",
               "Example.com."),
       "zone Example.com.|home.example.com|example.com"},
      {"an IDN host", zone_of(R"({"name":"b\u00fccher.example.com","type4":true,"type6":false})"),
       "zone example.com|xn--bcher-kva.example.com"},
      {"an IDN zone, written either way",
       zone_of(R"({"name":"www.xn--bcher-kva.de","type4":true,"type6":false},
                  {"name":"b\u00fccher.de","type4":true,"type6":false})",
               "B\u00dccher.de"),
       "zone B\xC3\x9C"
       "cher.de|www.xn--bcher-kva.de|xn--bcher-kva.de"},
      {"A and AAAA of one name in two entries",
       zone_of(R"({"name":"h.example.com","type4":true,"type6":false},
                  {"name":"H.example.com.","type4":false,"type6":true,"interface":":1"},
                  {"name":"h.example.com","type4":false,"type6":false})"),
       "zone example.com|h.example.com|h.example.com|h.example.com"},
      {"a zone without hosts, whose name is not used", zone_of("", "my zone"), "zone my zone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DnsConfig config;
    // An empty problem comes first, since the names are only of use once the check has passed.
    EXPECT_EQ(problem_of(c.text, &config), "");
    EXPECT_EQ(names(config), c.want);
  }
}

// Messages quote the name as the user wrote it, not the converted form, so that it can be found
// again in the file.
TEST(CheckConfig, RefusesNamesThatCannotServeWithExactMessage) {
  struct Case {
    const char* name;
    std::string text;
    std::string problem;
  };
  // Begins with the quote that closes the host's name. The rows therefore leave the name open, as
  // in {"name":"home, and let this finish the object.
  const std::string v4 = R"(","type4":true,"type6":false})";
  // Being in the zone means equal to it or ending in a dot and the zone, so "myexample.com" fails.
  // A single label gets a full name proposed, with the user's spelling kept: "Home." in
  // "example.com." gives "Home.example.com.". A bad zone name is reported ahead of its hosts'
  // names. Duplicates are counted per family and need not be neighbours. The row with the
  // zero-width space has that invisible character in the source itself, so retyping the line would
  // lose it.
  const Case cases[] = {
      {"a relative name", zone_of(R"({"name":"home)" + v4),
       R"(the host "home" is not in the zone "example.com": write its full name, such as )"
       R"("home.example.com")"},
      {"a relative name with a trailing dot, in a zone with one",
       zone_of(R"({"name":"Home.)" + v4, "example.com."),
       R"(the host "Home." is not in the zone "example.com.": write its full name, such as )"
       R"("Home.example.com.")"},
      {"a name outside the zone", zone_of(R"({"name":"h.example.net)" + v4),
       R"(the host "h.example.net" is not in the zone "example.com": its name must be )"
       R"("example.com" or end in ".example.com")"},
      {"a name that only ends like the zone", zone_of(R"({"name":"myexample.com)" + v4),
       R"(the host "myexample.com" is not in the zone "example.com": its name must be )"
       R"("example.com" or end in ".example.com")"},
      {"two trailing dots", zone_of(R"({"name":"h.example.com..)" + v4),
       R"(the host "h.example.com.." in the zone "example.com" is not a DNS name: )"
       R"(it has an empty label)"},
      {"a leading space", zone_of(R"({"name":" h.example.com)" + v4),
       R"(the host " h.example.com" in the zone "example.com" is not a DNS name: )"
       R"(it holds white space (U+0020))"},
      {"a zero-width space", zone_of(R"({"name":"h​.example.com)" + v4),
       "the host \"h\\u200b.example.com\" in the zone \"example.com\" is not a DNS name: "
       "it holds a format character (U+200B)"},
      {"a label of 64 bytes", zone_of(R"({"name":")" + std::string(64, 'a') + ".example.com" + v4),
       "the host \"" + std::string(64, 'a') +
           ".example.com\" in the zone \"example.com\" is not a DNS name: it has a label longer "
           "than 63 bytes"},
      {"a zone name that is none, in a zone with hosts",
       zone_of(R"({"name":"h.example..com)" + v4, "example..com"),
       R"(the zone name "example..com" is not a DNS name: it has an empty label)"},
      {"a same-family duplicate, spelled otherwise",
       zone_of(R"({"name":"home.example.com","type4":true,"type6":false},
                  {"name":"Home.example.com.","type4":true,"type6":true,"interface":":1"})"),
       R"(the zone "example.com" has two entries with type4 true for the host "Home.example.com.")"},
      {"a same-family duplicate of AAAA",
       zone_of(R"({"name":"h.example.com","type4":false,"type6":true,"interface":":1"},
                  {"name":"v.example.com","type4":true,"type6":false},
                  {"name":"h.example.com","type4":false,"type6":true,"interface":":2"})"),
       R"(the zone "example.com" has two entries with type6 true for the host "h.example.com")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DnsConfig config;
    EXPECT_EQ(problem_of(c.text, &config), c.problem);
  }
}

// The same zone appears twice with the same host, and that is accepted: the search for duplicates
// starts afresh with each zone.
TEST(CheckConfig, KeepsOneFamilyPerNameWithinAZoneOnly) {
  const std::string host = R"({"name":"h.example.com","type4":true,"type6":false})";
  const std::string zone =
      R"({"email":"e","name":"example.com","id":"z","dns_entries":[)" + host + "]}";
  const std::string text = R"({"ipv6_interface":"1","zones":[)" + zone + "," + zone + "]}";
  DnsConfig config;
  json::DecodeError error;
  // Stops here if the text does not decode, because check_config would otherwise judge an
  // incomplete configuration.
  ASSERT_TRUE(decode_config(text, &config, &error)) << json::describe(error);
  std::string problem;
  EXPECT_TRUE(check_config(&config, &problem)) << problem;
}

}  // namespace

namespace {

// An id that draws no warning by itself. Rows make bad ones from it by adding or dropping one
// character, so that only the length or the one stray character is wrong.
constexpr const char* kId = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
// The advice that ends the messages about ids. The rows join it to the part that differs, so a
// change of wording is made in one place.
const std::string kIdWanted =
    ": put in config.json the Zone ID that the zone's Overview page in the Cloudflare dashboard "
    "shows";
const std::string kEmailWanted = ": put the Cloudflare account's e-mail in config.json";
const std::string kTokenWanted =
    ": put in api-key.json a scoped API token with the permission Zone / DNS / Edit on each zone";

// The braces follow the order of the members, email first, while the parameters begin with the
// name. All three are strings, so a mix-up would still compile. The default email draws no
// warning, which lets rows about ids list warnings about ids alone.
DnsZone named_zone(std::string name, std::string id, std::string email = "admin@example.org") {
  return DnsZone{std::move(email), std::move(name), std::move(id), {}};
}

// The defaults give a usable token and an empty key, a pair that draws no warning. A row that is
// about the key alone has to pass std::nullopt for the token.
DnsConfig with_token(std::vector<DnsZone> zones, std::optional<std::string> token = "t",
                     std::string key = "") {
  DnsConfig config;
  config.zones = std::move(zones);
  config.api_token = std::move(token);
  config.api_key = std::move(key);
  return config;
}

struct Warned {
  const char* name;
  DnsConfig config;
  std::vector<std::string> want;  // every warning, whole, in order
};

// Warnings are collected, unlike problems, of which check_config gives one. A configuration with
// several doubtful values must yield them all.
TEST(CheckWarnings, WarnsOfEachValueThatCannotBeRight) {
  // The ids fail by length (33 and 31 digits), by a "g" among 32 characters, or by a leading
  // space; upper case is fine. The example's id is well formed and is recognised by its value.
  // Zones come in file order, id before email, then the credential. A token that is set decides
  // alone: empty, it is reported even beside a key, and with a usable one an empty key goes
  // unmentioned. Only without a token is the empty key reported.
  const Warned cases[] = {
      {"all well", with_token({named_zone("example.com", kId)}), {}},
      {"an id in upper case",
       with_token({named_zone("example.com", "0F1E2D3C4B5A69788796A5B4C3D2E1F0")}),
       {}},
      {"no zone", with_token({}), {}},
      {"the examples untouched",
       with_token(
           {named_zone("example.com", "0123456789abcdef0123456789abcdef", "user@example.com")},
           "replace-with-your-scoped-api-token"),
       {R"(the zone "example.com" has the example's id "0123456789abcdef0123456789abcdef")" +
            kIdWanted,
        R"(the zone "example.com" has the example's email "user@example.com")" + kEmailWanted,
        R"(api_token is the example's "replace-with-your-scoped-api-token")" + kTokenWanted}},
      {"ids that are not 32 hexadecimal digits",
       with_token({named_zone("a.example", "z1"), named_zone("b.example", std::string(kId) + "0"),
                   named_zone("c.example", std::string(kId).substr(1)),
                   named_zone("d.example", "0f1e2d3c4b5a69788796a5b4c3d2e1fg"),
                   named_zone("e.example", ""), named_zone("f.example", std::string(" ") + kId)}),
       {R"(the zone "a.example" has the id "z1", which is not 32 hexadecimal digits)" + kIdWanted,
        R"(the zone "b.example" has the id "0f1e2d3c4b5a69788796a5b4c3d2e1f00", which is not 32 )"
        "hexadecimal digits" +
            kIdWanted,
        R"(the zone "c.example" has the id "f1e2d3c4b5a69788796a5b4c3d2e1f0", which is not 32 )"
        "hexadecimal digits" +
            kIdWanted,
        R"(the zone "d.example" has the id "0f1e2d3c4b5a69788796a5b4c3d2e1fg", which is not 32 )"
        "hexadecimal digits" +
            kIdWanted,
        R"(the zone "e.example" has the id "", which is not 32 hexadecimal digits)" + kIdWanted,
        R"(the zone "f.example" has the id " 0f1e2d3c4b5a69788796a5b4c3d2e1f0", which is not 32 )"
        "hexadecimal digits" +
            kIdWanted}},
      {"an empty email, in the zone's own words",
       with_token({named_zone("my \"zone\"", kId, "")}),
       {R"(the zone "my \"zone\"" has an empty email)" + kEmailWanted}},
      {"the zones in file order, each id before its email",
       with_token({named_zone("a.example", "", ""), named_zone("b.example", kId),
                   named_zone("c.example", "x", "user@example.com")}),
       {R"(the zone "a.example" has the id "", which is not 32 hexadecimal digits)" + kIdWanted,
        R"(the zone "a.example" has an empty email)" + kEmailWanted,
        R"(the zone "c.example" has the id "x", which is not 32 hexadecimal digits)" + kIdWanted,
        R"(the zone "c.example" has the example's email "user@example.com")" + kEmailWanted}},
      {"an empty token, a key beside it",
       with_token({}, "", "k"),
       {"api_token is empty" + kTokenWanted}},
      {"a key only", with_token({}, std::nullopt, "k"), {}},
      {"an empty key only",
       with_token({}, std::nullopt, ""),
       {"api_key is empty: put in api-key.json the account's global API key, or a scoped API "
        "token as api_token"}},
      {"a token and an empty key, which is not used", with_token({}, "t", ""), {}},
  };
  for (const Warned& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole vectors, so an extra, missing or reordered warning fails the row as surely as
    // a changed word.
    EXPECT_EQ(check_warnings(c.config), c.want);
  }
}

}  // namespace
