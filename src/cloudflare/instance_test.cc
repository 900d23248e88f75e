#include "cloudflare/instance.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/scripted_transport.h"
#include "settings.h"
#include "test_helpers.h"

namespace {

using cloudflare::CloudflareDnsEntry;
using cloudflare::Instance;
using cloudflare::RecordSettings;
using cloudflare::WriteVerdict;
using http::Stage;

// The credentials are spelled out again inside JSON bodies and expected headers below, so a change
// here must be repeated there. Neither contains the other, which lets a test see that each is
// redacted on its own.
constexpr const char* kKey = "key-5a1d";
constexpr const char* kToken = "token-9f3c";
constexpr const char* kEmail = "admin@example.com";

const std::string kApi = std::string("https://") + kApiHost + "/client/v4/";
const std::string kListing = kApi + "zones/z1/dns_records";
// The listing request, which asks for its page size.
const std::string kListed = kListing + "?per_page=5000";

http::Reply answer(std::string body, long status = 200, std::string retry_after = "") {
  return {{status, "application/json", std::move(body), std::move(retry_after), ""}, std::nullopt};
}

// An exchange that broke at `stage`, with no response to read. The kind is fixed to "broken",
// which is why the expected diagnostics say "kind: broken"; `cause` can be replaced to put a
// credential into the message.
http::Reply failure(Stage stage, const std::string& url, std::string cause = "it broke") {
  return {{}, http::Error{stage, "broken", url, std::move(cause)}};
}

// The arguments go into the JSON unescaped, so they must not hold quotes, backslashes or control
// bytes. The defaults give an A record, and most callers change just the id.
std::string record(const std::string& id, const std::string& name = "h.example.com",
                   const std::string& type = "A", const std::string& content = "192.0.2.1") {
  // The inner `"` and `)` pairs are the raw string delimiters closing and reopening around each
  // value; the quotes beside them belong to the JSON.
  return R"({"id":")" + id + R"(","name":")" + name + R"(","type":")" + type + R"(","content":")" +
         content + R"("})";
}

// A listing page holding `records`, with `more` members after "success".
std::string page(const std::string& records, const std::string& more = "") {
  // The member order and the lack of spaces matter: decode errors are expected at exact columns.
  // With no records, the text up to "success":true is 27 characters long, so a following
  // ,"result_info":null ends at column 46, the column the "result_info null" case expects.
  return R"({"result":[)" + records + R"(],"success":true)" + more + "}";
}

// A listing that ends after a single request: one record and no result_info make a short page. A
// reply queued behind it therefore answers the write that follows.
const std::string kOneRecord = page(record("r1"));

// A request whole: every field and header, one line each.
std::string describe(const http::Request& request) {
  // The body itself is left out and just its presence is shown; tests of the bodies compare
  // http::request_lines() instead. The two flags print as 0 or 1.
  std::string text = request.method + " " + request.url + "\n";
  for (const http::Header& header : request.headers) {
    // The marker makes a credential header that lost its origin restriction differ from the
    // expected text, even when its name and value are right.
    text += header.name + ": " + header.value + (header.origin_only ? " (origin only)\n" : "\n");
  }
  text += "has_body " + std::to_string(request.has_body) + ", max_body " +
          std::to_string(request.max_body) + ", stay_on_origin " +
          std::to_string(request.stay_on_origin) + "\n";
  return text;
}

// The whole diagnostic of a stop in this client, at whichever line.
std::string stop_at_any_line(std::string_view message) {
  return "^zonekeeper: " + testing_helpers::literal(message) +
         " \\[src/cloudflare/instance\\.cc:[0-9]+\\]\n$";
}

TEST(Instance, EveryRequestCarriesTheCredentialsForTheApiOriginOnly) {
  struct Case {
    const char* name;
    std::optional<std::string> token;
    const char* want_headers;
  };
  const Case cases[] = {
      {"key and e-mail", std::nullopt,
       "x-auth-key: key-5a1d (origin only)\nx-auth-email: admin@example.com (origin only)\n"},
      {"token", kToken, "authorization: Bearer token-9f3c (origin only)\n"},
  };
  const std::string tail = "max_body 67108864, stay_on_origin 1\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::script_replies({answer(kOneRecord), answer(R"({"success":true})")});
    Instance zone(kKey, c.token);
    zone.load_entries(kEmail, "z1");
    zone.update_entry(zone.entries()[0], "198.51.100.7");
    const std::vector<http::Request>& requests = http::recorded_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(describe(requests[0]),
              "GET " + kListed + "\n" + c.want_headers + "has_body 0, " + tail);
    EXPECT_EQ(describe(requests[1]),
              "PATCH " + kListing + "/r1\n" + c.want_headers + "has_body 1, " + tail);
  }
}

// `count` records with ids <prefix>1, <prefix>2, ...
std::string records(int count, const std::string& prefix) {
  // The comma goes before each record but the first, so a count of 0 gives an empty string and
  // page() still makes a valid empty array.
  std::string list;
  for (int i = 1; i <= count; ++i) list += (i > 1 ? "," : "") + record(prefix + std::to_string(i));
  return list;
}

// One page of a listing: how many records it holds, and its result_info.
struct Page {
  int records;
  // Handed to page() as its extra members, so a text that is not empty must begin with a comma.
  std::string result_info;  // members and all, or empty
};

// The replies of one reading of `pages`, each page's records named by its
// number ("1.1", "1.2", "2.1", ...), and the requests and ids it gives.
void script_reading(const std::vector<Page>& pages, std::vector<http::Reply>* replies,
                    std::vector<std::string>* requests, std::vector<std::string>* ids) {
  for (size_t n = 1; n <= pages.size(); ++n) {
    const Page& p = pages[n - 1];
    const std::string prefix = std::to_string(n) + ".";
    replies->push_back(answer(page(records(p.records, prefix), p.result_info)));
    requests->push_back("GET " + kListed + (n == 1 ? "" : "&page=" + std::to_string(n)));
    for (int i = 1; i <= p.records; ++i) ids->push_back(prefix + std::to_string(i));
  }
}

// The ids keep the order of entries(), so comparing them checks the order of the records as well
// as the selection.
std::vector<std::string> ids_of(const Instance& zone) {
  std::vector<std::string> ids;
  for (const CloudflareDnsEntry& entry : zone.entries()) ids.push_back(entry.id);
  return ids;
}

TEST(Instance, ListsEveryPageOfACompleteListing) {
  struct Case {
    const char* name;
    std::vector<Page> pages;
  };
  const std::string two = R"(,"result_info":{"per_page":2})";
  const Case cases[] = {
      {"no result_info, a short page", {{2, ""}}},
      {"no result_info, 100 records: short of the 5000 asked", {{100, ""}}},
      {"no result_info, pages of the 5000 asked", {{5000, ""}, {5000, ""}, {0, ""}}},
      {"per_page given, up to a short page", {{2, two}, {2, two}, {1, two}}},
      {"the cursor style",
       {{2, R"(,"result_info":{"cursor":"c2","per_page":2,"count":2})"},
        {0, R"(,"result_info":{"cursor":"","per_page":2,"count":0})"}}},
      {"total_pages and total_count agree",
       {{2, R"(,"result_info":{"page":1,"per_page":2,"count":2,"total_count":5,"total_pages":3})"},
        {2, R"(,"result_info":{"page":2,"per_page":2,"count":2,"total_count":5,"total_pages":3})"},
        {1,
         R"(,"result_info":{"page":3,"per_page":2,"count":1,"total_count":5,"total_pages":3})"}}},
      {"total_count alone", {{2, R"(,"result_info":{"per_page":2,"total_count":4})"}, {2, ""}}},
      {"total_count alone, at the size asked",
       {{5000, R"(,"result_info":{"total_count":5001})"}, {1, ""}}},
      {"total_pages alone", {{2, R"(,"result_info":{"per_page":2,"total_pages":2})"}, {2, ""}}},
      {"an empty zone of 0 pages", {{0, R"(,"result_info":{"total_count":0,"total_pages":0})"}}},
      {"an empty zone of 1 page", {{0, R"(,"result_info":{"total_count":0,"total_pages":1})"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<http::Reply> replies;
    std::vector<std::string> want;
    std::vector<std::string> want_ids;
    script_reading(c.pages, &replies, &want, &want_ids);
    http::script_replies(std::move(replies));
    Instance zone(kKey);
    zone.load_entries(kEmail, "z1");
    EXPECT_EQ(http::request_lines(), want);
    EXPECT_EQ(ids_of(zone), want_ids);
  }
}

// 10000 pages is the largest listing accepted; a later case has 10001 refused. The total_count of
// 10000 at 1 per page yields that page count and also spares the second reading.
TEST(Instance, ListsTenThousandPagesAndKeepsOnlyWhatItIsAskedTo) {
  std::vector<Page> pages(10000, {1, R"(,"result_info":{"per_page":1,"total_count":10000})"});
  std::vector<http::Reply> replies;
  std::vector<std::string> requests;
  std::vector<std::string> ids;
  script_reading(pages, &replies, &requests, &ids);
  http::script_replies(std::move(replies));
  Instance zone(kKey);
  // The two kept records sit near the two ends of the listing, so the filter is seen to work on
  // late pages too. Dropping records must not shorten the reading, hence the full number of
  // requests expected below.
  zone.load_entries(kEmail, "z1", [](const CloudflareDnsEntry& entry) {
    return entry.id == "2.1" || entry.id == "9999.1";
  });
  EXPECT_EQ(http::request_lines().size(), 10000u);
  EXPECT_EQ(ids_of(zone), (std::vector<std::string>{"2.1", "9999.1"}));
}

// A rate limit and the provider's own failures say "later", whatever the
// body holds; the line tells the status, the reasons and the wait.
TEST(InstanceDeathTest, AListingAnsweredLaterStopsForNow) {
  struct Case {
    const char* name;
    std::vector<http::Reply> replies;
    std::string want;
  };
  const std::string limited =
      R"({"result":null,"success":false,"errors":[{"code":971,"message":"Please wait"}]})";
  const Case cases[] = {
      {"rate limited",
       {answer(limited, 429, "300")},
       "HTTP status 429: 971 \"Please wait\"; retry after 300 s"},
      {"rate limited for 2,000 digits of seconds",
       {answer(limited, 429, std::string(2000, '9'))},
       "HTTP status 429: 971 \"Please wait\"; retry after " + std::string(200, '9') + "... s"},
      {"rate limited on page 2",
       {answer(page(record("r1"), R"(,"result_info":{"per_page":1,"total_count":2})")),
        answer(limited, 429, "soon")},
       "HTTP status 429: 971 \"Please wait\""},
      {"an edge's page", {answer("<html>502 Bad Gateway</html>", 502)}, "HTTP status 502"},
      {"a listing answered 503", {answer(kOneRecord, 503)}, "HTTP status 503"},
      {"a failure quoting the key",
       {answer(R"({"success":false,"errors":[{"code":10001,"message":"key-5a1d"}]})", 500)},
       "HTTP status 500: 10001 \"[redacted]\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          http::script_replies(c.replies);
          Instance zone(kKey);
          zone.load_entries(kEmail, "z1");
        },
        testing::ExitedWithCode(75),
        "^zonekeeper: the listing of the zone \"z1\" was answered with " +
            testing_helpers::literal(c.want) + "\n$");
  }
}

TEST(InstanceDeathTest, AListingThatDoesNotAddUpStopsForNow) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;  // the bodies, in the order they are asked for
    std::string want;
    bool keep_none = false;  // keep no record, so that no id is remembered
  };
  const auto info = [](const std::string& members) { return ",\"result_info\":{" + members + "}"; };
  const Case cases[] = {
      {"total_pages against total_count",
       {page("", info(R"("per_page":100,"total_count":250,"total_pages":2)"))},
       "total_pages 2 disagrees with total_count 250 at 100 per page"},
      {"page 2 empty while records are counted",
       {page(records(2, "a"), info(R"("per_page":2,"total_count":3)")),
        page("", info(R"("per_page":2,"total_count":3)"))},
       "total_count is 3, but 2 records were listed"},
      {"a record added between two pages",
       {page(records(2, "a"), info(R"("per_page":2,"total_count":3)")),
        page(records(2, "b"), info(R"("per_page":2,"total_count":4)"))},
       "page 2 gives total_count 4, page 1 gave 3"},
      {"a short page before the last",
       {page(records(1, "a"), info(R"("per_page":2,"total_pages":3)"))},
       "page 1 holds 1 record, fewer than 2, but 3 pages are announced"},
      {"a record listed twice",
       {page(record("a") + "," + record("b"), info(R"("per_page":2,"total_count":4)")),
        page(record("b") + "," + record("c"), info(R"("per_page":2,"total_count":4)"))},
       "the record \"b\" of \"h.example.com\" is listed twice"},
      {"a page repeated",
       {page(records(2, "a"), info(R"("per_page":2,"total_count":4)")),
        page(records(2, "a"), info(R"("per_page":2,"total_count":4)"))},
       "page 2 repeats an earlier page",
       true},
      {"total_count against the records at the size asked",
       {page(records(3, "a"), info(R"("total_count":5001)"))},
       "page 1 holds 3 records, fewer than 5000, but 2 pages are announced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          std::vector<http::Reply> replies;
          for (const std::string& body : c.pages) replies.push_back(answer(body));
          http::script_replies(std::move(replies));
          Instance zone(kKey);
          zone.load_entries(kEmail, "z1", [&](const CloudflareDnsEntry&) { return !c.keep_none; });
        },
        testing::ExitedWithCode(75),
        "^zonekeeper: the listing of the zone \"z1\" does not add up: " +
            testing_helpers::literal(c.want) + "\n$");
  }
}

// Identifiers are one path segment each, and every write goes to the zone
// that was listed, whatever a record says of its own.
TEST(Instance, WritesGoToTheListedZoneWithTheirBodies) {
  const std::string zone_path = kApi + "zones/a%2Fb%20c/dns_records";
  const std::string elsewhere =
      R"({"id":"r2","zone_id":"z9","name":"h.example.com","type":"AAAA","content":"::1","ttl":300})";
  http::script_replies({answer(page(record("r?1#%") + "," + elsewhere)),
                        answer(R"({"success":true})"), answer(R"({"success":true})"),
                        answer(R"({"success":true})")});
  Instance zone(kKey);
  zone.load_entries(kEmail, "a/b c");
  EXPECT_EQ(zone.update_entry(zone.entries()[0], "198.51.100.7"), WriteVerdict::kMade);
  EXPECT_EQ(zone.update_entry(zone.entries()[1], "2001:db8::7"), WriteVerdict::kMade);
  EXPECT_EQ(zone.create_entry("AAAA", "new.example.com", "2001:db8::7"), WriteVerdict::kMade);
  EXPECT_EQ(http::request_lines(),
            (std::vector<std::string>{
                "GET " + zone_path + "?per_page=5000",
                "PATCH " + zone_path +
                    "/r%3F1%23%25 {\"type\":\"A\",\"name\":\"h.example.com\",\"content\":"
                    "\"198.51.100.7\"}",
                "PATCH " + zone_path +
                    "/r2 {\"type\":\"AAAA\",\"name\":\"h.example.com\",\"content\":"
                    "\"2001:db8::7\",\"ttl\":300}",
                "POST " + zone_path +
                    " {\"type\":\"AAAA\",\"name\":\"new.example.com\",\"content\":"
                    "\"2001:db8::7\",\"ttl\":1}",
            }));
}

// A quote, a backslash and a control byte each need escaping in JSON; left raw, they would end the
// string early or make the body invalid.
TEST(Instance, WriteBodiesEscapeTheirTexts) {
  http::script_replies({answer(page("")), answer(R"({"success":true})")});
  Instance zone(kKey);
  zone.load_entries(kEmail, "z1");
  // The \x escape takes as many hexadecimal digits as follow it. It ends here because the next
  // character is a dot; a letter from a to f in that place would become part of the byte.
  zone.create_entry("A", "q\"\\\x01.example.com", "198.51.100.7");
  EXPECT_EQ(http::request_lines().back(), "POST " + kListing +
                                              R"( {"type":"A","name":"q\"\\\u0001.example.com",)"
                                              R"("content":"198.51.100.7","ttl":1})");
}

// The TTL is always there, as a number; proxied and the comment only where
// they are set, in that order after it.
TEST(Instance, ACreationCarriesTheSettingsItIsGiven) {
  struct Case {
    const char* name;
    RecordSettings settings;
    const char* want;  // the body after the content
  };
  const Case cases[] = {
      {"none", {}, R"("ttl":1})"},
      {"all", {true, 300, "home"}, R"("ttl":300,"proxied":true,"comment":"home"})"},
      {"proxied false", {false, std::nullopt, std::nullopt}, R"("ttl":1,"proxied":false})"},
      {"a comment, escaped", {std::nullopt, 86400, "\"\t"}, R"("ttl":86400,"comment":"\"\t"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::script_replies({answer(page("")), answer(R"({"success":true})")});
    Instance zone(kKey);
    zone.load_entries(kEmail, "z1");
    EXPECT_EQ(zone.create_entry("A", "h.example.com", "198.51.100.7", c.settings),
              WriteVerdict::kMade);
    EXPECT_EQ(http::request_lines().back(), "POST " + kListing +
                                                R"( {"type":"A","name":"h.example.com",)"
                                                R"("content":"198.51.100.7",)" +
                                                c.want);
  }
}

enum class Write { kUpdate, kCreate };

// A write on a listed zone of one A record "h.example.com", with the key and
// a token the provider may quote back.
WriteVerdict make_write(Write write, const http::Reply& reply) {
  // The update concerns the A record "r1" and the creation an AAAA record, which fixes the wording
  // and the URLs the callers expect: PATCH with kListing + "/r1", or POST with kListing. The
  // client gets both credentials because redaction must cover the key even when the token is the
  // one in use.
  http::script_replies({answer(kOneRecord), reply});
  Instance zone(kKey, kToken);
  zone.load_entries(kEmail, "z1");
  if (write == Write::kUpdate) return zone.update_entry(zone.entries()[0], "198.51.100.7");
  return zone.create_entry("AAAA", "h.example.com", "2001:db8::7");
}

TEST(Instance, AWriteReturnsTheProviderVerdictAndTellsARefusal) {
  struct Case {
    const char* name;
    Write write;
    http::Reply reply;
    WriteVerdict want;
    std::string want_stderr;
  };
  using enum WriteVerdict;
  const std::string rate =
      R"({"result":null,"success":false,"errors":[{"code":971,)"
      R"("message":"Please wait and consider throttling your request speed"}]})";
  const std::string please = "971 \"Please wait and consider throttling your request speed\"";
  const std::string patch = "zonekeeper: the provider refused PATCH A \"h.example.com\": ";
  const std::string post = "zonekeeper: the provider refused POST AAAA \"h.example.com\": ";
  const std::string patch_answer = patch + "the answer from " + kListing + "/r1";
  const Case cases[] = {
      {"update made", Write::kUpdate, answer(R"({"success":true,"result":{}})"), kMade, ""},
      {"creation made", Write::kCreate, answer(R"({"success":true})"), kMade, ""},
      {"refused with reasons and a chain", Write::kUpdate,
       answer(R"({"success":false,"errors":[{"code":1004,"message":"DNS Validation Error",)"
              R"("error_chain":[{"code":9021,"message":"TTL"}]},{"code":7003,"message":"No"}]})",
              400),
       kRefused, patch + "1004 \"DNS Validation Error\", 9021 \"TTL\", 7003 \"No\"\n"},
      {"refused without reasons", Write::kCreate, answer(R"({"success":false})", 403), kRefused,
       post + "HTTP status 403\n"},
      {"refused, reasons that are no reasons", Write::kUpdate,
       answer(R"({"success":false,"errors":[{"code":1.5,"message":"x"},{"code":1}]})", 400),
       kRefused, patch + "HTTP status 400\n"},
      {"refused, quoting both credentials", Write::kUpdate,
       answer(R"({"success":false,"errors":[{"code":6003,"message":"key-5a1d or token-9f3c"}]})"),
       kRefused, patch + "6003 \"[redacted] or [redacted]\"\n"},
      {"refused, quoting a credential where the quote is cut", Write::kUpdate,
       answer(R"({"success":false,"errors":[{"code":6003,"message":")" + std::string(195, 'x') +
              R"(key-5a1d"}]})"),
       kRefused, patch + "6003 \"" + std::string(195, 'x') + "[redacted]\"...\n"},
      {"success a string", Write::kUpdate, answer(R"({"success":"true"})"), kRefused,
       patch_answer + " holds no verdict (HTTP status 200)\n"},
      {"no success", Write::kCreate, answer(R"({"result":{}})"), kRefused,
       post + "the answer from " + kListing + " holds no verdict (HTTP status 200)\n"},
      {"an array", Write::kUpdate, answer(R"([{"success":true}])"), kRefused,
       patch_answer + " holds no verdict (HTTP status 200)\n"},
      {"an HTML page from the provider's edge", Write::kUpdate, answer("<html>busy</html>", 502),
       kFailed, patch + "HTTP status 502\n"},
      {"made, says a body answered 503", Write::kCreate, answer(R"({"success":true})", 503),
       kFailed, post + "HTTP status 503\n"},
      {"an HTML page of a proxy", Write::kUpdate, answer("<html>denied</html>", 403), kRefused,
       patch_answer + " holds no verdict (HTTP status 403)\n"},
      {"rate limited", Write::kCreate, answer(rate, 429, "300"), kRateLimited,
       post + "HTTP status 429: " + please +
           "; retry after 300 s; nothing more is sent in this run\n"},
      {"rate limited, a date to retry after", Write::kUpdate,
       answer(rate, 429, "Wed, 21 Oct 2026 07:28:00 GMT"), kRateLimited,
       patch + "HTTP status 429: " + please + "; nothing more is sent in this run\n"},
      {"body unreadable, quoting the token", Write::kUpdate,
       failure(Stage::kBody, kListing + "/r1", "cut at token-9f3c"), kRefused,
       patch_answer + " could not be read: broken: cut at [redacted]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const WriteVerdict verdict = make_write(c.write, c.reply);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want_stderr);
    EXPECT_EQ(verdict, c.want);
  }
}

TEST(InstanceDeathTest, AListingThatCannotBeUsedStopsTheRun) {
  struct Case {
    const char* name;
    std::vector<http::Reply> replies;
    std::string want;
    const char* zone_id = "z1";
  };
  const std::string page2 = kListed + "&page=2";
  const std::string page_count = "the listing failed\n  kind: page count\n  url: " + kListed;
  const std::string decode = "could not decode the answer\n  kind: decode\n  url: " + kListed;
  const std::string three_pages = R"(,"result_info":{"total_pages":3,"per_page":1})";
  const Case cases[] = {
      {"zone id .", {}, "the identifier \".\" cannot be part of a request path", "."},
      {"zone id ..", {}, "the identifier \"..\" cannot be part of a request path", ".."},
      {"no client",
       {failure(Stage::kSetup, kListing)},
       "scripted setup failure\n  kind: broken\n  url: " + kListing + "\n  cause: it broke"},
      {"no answer, quoting the key",
       {failure(Stage::kRequest, kListing, "key-5a1d rejected")},
       "scripted request failure\n  kind: broken\n  url: " + kListing +
           "\n  cause: [redacted] rejected"},
      {"body unreadable",
       {failure(Stage::kBody, kListing)},
       "scripted body failure\n  kind: broken\n  url: " + kListing + "\n  cause: it broke"},
      {"body too large",
       {failure(Stage::kTooLarge, kListing)},
       "scripted too large failure\n  kind: broken\n  url: " + kListing + "\n  cause: it broke"},
      {"an HTML page",
       {answer("<html>Forbidden</html>", 403)},
       decode + "\n  cause: Error(\"expected value\", line: 1, column: 1)"},
      {"a result that is the key",
       {answer(R"({"success":true,"result":"key-5a1d"})")},
       decode + "\n  cause: Error(\"invalid type: string \\\"[redacted]\\\", expected a "
                "sequence\", line: 1, column: 35)"},
      {"result_info null",
       {answer(page("", R"(,"result_info":null)"))},
       decode + "\n  cause: Error(\"invalid type: null, expected struct ResultInfo\", line: 1, "
                "column: 46)"},
      {"total_pages negative",
       {answer(page("", R"(,"result_info":{"total_pages":-1})"))},
       decode + "\n  cause: Error(\"invalid type: integer `-1`, expected a non-negative "
                "integer\", line: 1, column: 59)"},
      {"total_count a string",
       {answer(page("", R"(,"result_info":{"total_count":"3"})"))},
       decode + "\n  cause: Error(\"invalid type: string \\\"3\\\", expected a non-negative "
                "integer\", line: 1, column: 60)"},
      {"per_page a fraction",
       {answer(page("", R"(,"result_info":{"per_page":1.5})"))},
       decode + "\n  cause: Error(\"invalid type: floating point `1.5`, expected a non-negative "
                "integer\", line: 1, column: 57)"},
      {"per_page 0",
       {answer(page("", R"(,"result_info":{"total_count":1,"per_page":0})"))},
       page_count + "\n  cause: \"per_page\" is 0"},
      {"page count unusable on page 2",
       {answer(page(record("r1"), three_pages)),
        answer(page("", R"(,"result_info":{"total_pages":null})"))},
       "could not decode the answer\n  kind: decode\n  url: " + page2 +
           "\n  cause: Error(\"invalid type: null, expected a non-negative integer\", line: 1, "
           "column: 61)"},
      {"10001 pages",
       {answer(page("", R"(,"result_info":{"total_pages":10001})"))},
       "the listing announces 10001 pages, more than 10000"},
      {"10001 pages counted",
       {answer(page("", R"(,"result_info":{"total_count":1000001,"per_page":100})"))},
       "the listing announces 10001 pages, more than 10000"},
      {"a record with an empty id",
       {answer(page(record("r1") + "," + record("")))},
       "the listing failed\n  kind: empty id\n  url: " + kListed +
           "\n  cause: the A record of \"h.example.com\" has an empty id, so no update can name "
           "it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          http::script_replies(c.replies);
          Instance zone(kKey);
          zone.load_entries(kEmail, c.zone_id);
        },
        testing::ExitedWithCode(101), stop_at_any_line(c.want));
  }
}

// The provider's reasons lead, then what to check for them; the decoder's
// complaint follows only where it finds more than the null "result" of a
// refusal.
TEST(InstanceDeathTest, AListingTheProviderRefusesStopsWithItsReasonsFirst) {
  struct Case {
    const char* name;
    std::vector<http::Reply> replies;
    std::string want;
  };
  const auto refusal = [](const std::string& errors, long status) {
    return answer(R"({"result":null,"success":false,"errors":[)" + errors + R"(],"messages":[]})",
                  status);
  };
  const auto error = [](int code, const std::string& message) {
    return R"({"code":)" + std::to_string(code) + R"(,"message":")" + message + R"("})";
  };
  const std::string refused = "the provider refused the listing of the zone \"z1\": ";
  const std::string token =
      "\n  check the token in api-key.json and its permission Zone / DNS / Edit on this zone";
  const std::string key =
      "\n  check the global API key in api-key.json and the zone's e-mail in config.json";
  const std::string zone_id =
      "\n  check the zone's id in config.json against its Zone ID in the provider's dashboard";
  const Case cases[] = {
      {"an invalid token",
       {refusal(error(9109, "Invalid access token"), 403)},
       refused + "9109 \"Invalid access token\"" + token},
      {"a malformed token",
       {refusal(R"({"code":6003,"message":"Invalid request headers","error_chain":[)" +
                    error(6111, "Invalid format for Authorization header") + "]}",
                400)},
       refused +
           "6003 \"Invalid request headers\", 6111 \"Invalid format for Authorization header\"" +
           token},
      {"a token without the zone",
       {refusal(error(10000, "Authentication error"), 403)},
       refused + "10000 \"Authentication error\"" + token},
      {"no credential",
       {refusal(error(9106, "Missing"), 403)},
       refused + "9106 \"Missing\"" + token},
      {"an unknown key or e-mail",
       {refusal(error(9103, "Unknown X-Auth-Key or X-Auth-Email"), 403)},
       refused + "9103 \"Unknown X-Auth-Key or X-Auth-Email\"" + key},
      {"an unknown zone",
       {refusal(error(7003, "Could not route"), 400)},
       refused + "7003 \"Could not route\"" + zone_id},
      {"no route",
       {refusal(error(7000, "No route"), 404)},
       refused + "7000 \"No route\"" + zone_id},
      {"an invalid zone id",
       {refusal(error(1003, "Invalid zone"), 400)},
       refused + "1003 \"Invalid zone\"" + zone_id},
      {"the first reason with a known code decides",
       {refusal(error(1234, "Odd") + "," + error(9103, "Unknown") + "," + error(7003, "No"), 400)},
       refused + "1234 \"Odd\", 9103 \"Unknown\", 7003 \"No\"" + key},
      {"a reason without a known code",
       {refusal(error(1234, "Odd"), 400)},
       refused + "1234 \"Odd\""},
      {"success false with a good result and no reasons",
       {answer(R"({"success":false,"result":[]})")},
       refused + "HTTP status 200"},
      {"success false with a null result, answered 200",
       {refusal(error(10000, "Authentication error"), 200)},
       refused + "10000 \"Authentication error\"" + token},
      {"reasons answered 400, no success and no result",
       {answer(R"({"errors":[{"code":7003,"message":"No"}]})", 400)},
       refused + "7003 \"No\"" + zone_id},
      {"reasons answered 400, though success is true",
       {answer(R"({"success":true,"result":[],"errors":[{"code":7003,"message":"No"}]})", 400)},
       refused + "7003 \"No\"" + zone_id},
      {"a result that does not decode for another reason, quoting the key",
       {answer(R"({"success":false,"result":"key-5a1d","errors":[{"code":1234,"message":"x"}]})",
               400)},
       refused + "1234 \"x\"\n  the answer does not decode: Error(\"invalid type: string "
                 "\\\"[redacted]\\\", expected a sequence\", line: 1, column: 36)"},
      {"refused on page 2",
       {answer(page(record("r1"), R"(,"result_info":{"total_pages":3,"per_page":1})")),
        refusal(error(10000, "Authentication error"), 403)},
       refused + "10000 \"Authentication error\"" + token},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          http::script_replies(c.replies);
          Instance zone(kKey);
          zone.load_entries(kEmail, "z1");
        },
        testing::ExitedWithCode(101), stop_at_any_line(c.want));
  }
}

TEST(InstanceDeathTest, ACredentialNoHeaderMayHoldStopsBeforeTheFirstRequest) {
  struct Case {
    const char* name;
    std::string key;
    std::optional<std::string> token;
    std::string email;
  };
  const Case cases[] = {
      {"token with a carriage return", kKey, std::string(kToken) + "\r", kEmail},
      {"token with DEL", kKey, std::string(kToken) + "\x7F", kEmail},
      {"key with a line feed", std::string(kKey) + "\n", std::nullopt, kEmail},
      {"e-mail with a control byte", kKey, std::nullopt, "admin\x01@example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          http::script_replies({});
          Instance zone(c.key, c.token);
          zone.load_entries(c.email, "z1");
        },
        testing::ExitedWithCode(101),
        stop_at_any_line("used a failed result: invalid header value"));
  }
  // A tab is allowed: the first request goes out, and fails as unscripted.
  EXPECT_EXIT(
      {
        http::script_replies({});
        Instance zone("\tkey\t");
        zone.load_entries(kEmail, "z1");
      },
      testing::ExitedWithCode(101),
      stop_at_any_line("scripted request failure\n  kind: unscripted\n  url: " + kListed +
                       "\n  cause: the script has no reply left"));
}

// Covers the stages at which a write ends the run: setup, request and an answer beyond the size
// limit. A body that could not be read is absent here because it comes back as kRefused.
TEST(InstanceDeathTest, AWriteThatGetsNoAnswerStopsTheRun) {
  struct Case {
    const char* name;
    Write write;
    http::Reply reply;
    std::string want;
  };
  // The URL that make_write() updates; the scripted failure must name it, since the diagnostic
  // repeats the URL of the error.
  const std::string update = kListing + "/r1";
  const Case cases[] = {
      {"update without a client", Write::kUpdate, failure(Stage::kSetup, update),
       "scripted setup failure\n  kind: broken\n  url: " + update + "\n  cause: it broke"},
      {"update without an answer, quoting the token", Write::kUpdate,
       failure(Stage::kRequest, update, "token-9f3c"),
       "scripted request failure\n  kind: broken\n  url: " + update + "\n  cause: [redacted]"},
      {"update answered beyond the limit", Write::kUpdate, failure(Stage::kTooLarge, update),
       "scripted too large failure\n  kind: broken\n  url: " + update + "\n  cause: it broke"},
      {"creation without a client", Write::kCreate, failure(Stage::kSetup, kListing),
       "scripted setup failure\n  kind: broken\n  url: " + kListing + "\n  cause: it broke"},
      {"creation without an answer", Write::kCreate, failure(Stage::kRequest, kListing),
       "scripted request failure\n  kind: broken\n  url: " + kListing + "\n  cause: it broke"},
      {"creation answered beyond the limit", Write::kCreate, failure(Stage::kTooLarge, kListing),
       "scripted too large failure\n  kind: broken\n  url: " + kListing + "\n  cause: it broke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(make_write(c.write, c.reply), testing::ExitedWithCode(101),
                stop_at_any_line(c.want));
  }
}

// Percent-escaping cannot help with these ids: URL processing treats "." and ".." as path steps
// even when their dots are escaped, so ".." would lead away from the record's path.
TEST(InstanceDeathTest, ARecordIdThatIsADotSegmentStopsBeforeItsUpdate) {
  for (const char* id : {".", ".."}) {
    SCOPED_TRACE(id);
    // The listing accepts such an id, and the stop comes when an update has to name the record. No
    // reply is scripted for the PATCH, so sending it would end the run with a different message.
    EXPECT_EXIT(
        {
          http::script_replies({answer(page(record(id)))});
          Instance zone(kKey);
          zone.load_entries(kEmail, "z1");
          zone.update_entry(zone.entries()[0], "198.51.100.7");
        },
        testing::ExitedWithCode(101),
        stop_at_any_line("the identifier \"" + std::string(id) +
                         "\" cannot be part of a request path"));
  }
}

// A look-up asks for one name and type, and walks its pages to the first
// short one: a filtered listing's totals count the whole zone.
TEST(Instance, ALookUpAsksForTheNameAndTypeAndReadsItsPagesToAShortOne) {
  struct Case {
    const char* name;
    std::string type;
    std::string host;
    std::vector<std::string> pages;
    std::string want_query;  // after "?"
    std::vector<std::string> want_ids;
  };
  const std::string zone_totals =
      R"(,"result_info":{"per_page":2,"total_count":90,"total_pages":45})";
  const Case cases[] = {
      {"none found",
       "A",
       "h.example.com",
       {page("")},
       "type=A&name.exact=h.example.com&per_page=5000",
       {}},
      {"two pages of 2, totals of the zone",
       "AAAA",
       "h.example.com",
       {page(record("a", "h.example.com", "AAAA") + "," + record("b", "h.example.com", "AAAA"),
             zone_totals),
        page(record("c", "h.example.com", "AAAA"), zone_totals)},
       "type=AAAA&name.exact=h.example.com&per_page=5000",
       {"a", "b", "c"}},
      {"a filter the provider ignores: only the name and type are kept",
       "A",
       "h.example.com",
       {page(record("a", "g.example.com") + "," + record("b", "h.example.com", "TXT") + "," +
             record("c"))},
       "type=A&name.exact=h.example.com&per_page=5000",
       {"c"}},
      {"a name that would split the query",
       "A",
       "*.a&b=c+d%.example.com",
       {page("")},
       "type=A&name.exact=*.a%26b%3Dc%2Bd%25.example.com&per_page=5000",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<http::Reply> replies{answer(page(""))};
    for (const std::string& body : c.pages) replies.push_back(answer(body));
    http::script_replies(std::move(replies));
    Instance zone(kKey);
    zone.load_entries(kEmail, "z1");
    const std::vector<CloudflareDnsEntry> found =
        zone.look_up(c.type, c.host, [&](const CloudflareDnsEntry& record) {
          return record.type.text == c.type && record.name == c.host;
        });
    std::vector<std::string> want{"GET " + kListed};
    for (size_t n = 1; n <= c.pages.size(); ++n) {
      want.push_back("GET " + kListing + "?" + c.want_query +
                     (n == 1 ? "" : "&page=" + std::to_string(n)));
    }
    EXPECT_EQ(http::request_lines(), want);
    std::vector<std::string> ids;
    for (const CloudflareDnsEntry& record : found) ids.push_back(record.id);
    EXPECT_EQ(ids, c.want_ids);
    EXPECT_TRUE(zone.entries().empty());
  }
}

// A look-up that cannot be used stops the run as a listing would, and says
// what it looked for.
TEST(InstanceDeathTest, ALookUpThatCannotBeUsedStopsAsAListingDoes) {
  struct Case {
    const char* name;
    std::vector<http::Reply> replies;
    int status;
    std::string want;
  };
  const std::string subject =
      "the look-up of the A records of \"h.example.com\" in the zone \"z1\"";
  const std::string twice = R"(,"result_info":{"per_page":1})";
  const Case cases[] = {
      {"rate limited",
       {answer(R"({"success":false,"errors":[{"code":971,"message":"Please wait"}]})", 429, "300")},
       75,
       "^zonekeeper: " + testing_helpers::literal(subject) +
           " was answered with HTTP status 429: 971 \"Please wait\"; retry after 300 s\n$"},
      {"the provider failing",
       {answer("<html>502</html>", 502)},
       75,
       "^zonekeeper: " + testing_helpers::literal(subject) +
           " was answered with HTTP status 502\n$"},
      {"refused",
       {answer(R"({"result":null,"success":false,"errors":[{"code":9109,"message":"Invalid"}]})",
               403)},
       101,
       stop_at_any_line("the provider refused " + subject +
                        ": 9109 \"Invalid\"\n  check the token in api-key.json and its "
                        "permission Zone / DNS / Edit on this zone")},
      {"a page repeated",
       {answer(page(record("a"), twice)), answer(page(record("a"), twice))},
       75,
       "^zonekeeper: " + testing_helpers::literal(subject) +
           " does not add up: page 2 repeats an earlier page\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          std::vector<http::Reply> replies{answer(page(""))};
          replies.insert(replies.end(), c.replies.begin(), c.replies.end());
          http::script_replies(std::move(replies));
          Instance zone(kKey);
          zone.load_entries(kEmail, "z1");
          zone.look_up("A", "h.example.com", nullptr);
        },
        testing::ExitedWithCode(c.status), c.want);
  }
}

}  // namespace
