/*
 * Runs reconcile_zones() against scripted HTTP replies and compares the requests it sends with the
 * counts, kept outcomes and standard error it leaves behind. Replies are matched to requests by
 * position, so a test has to script them in the order of the walk: a zone's listing first, then
 * host by host the updates, look-ups and creations. Small builders spell both the JSON records fed
 * in and the request lines expected back, from one set of address constants. The script is set
 * before the call and the recorded requests are read after it. Standard error is captured around
 * the calls whose notices are compared or would clutter the test output.
 */
#include "reconcile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/scripted_transport.h"
#include "settings.h"

namespace {

// The IPv4 addresses come from the ranges set aside for documentation. This one is what discovery
// found; a listed record that holds anything else counts as stale.
constexpr const char* kIp4 = "198.51.100.7";
constexpr const char* kOld4 = "192.0.2.1";
// The prefix and the interface spell the wanted AAAA content 2001:db8:5:6::a
// the long way, in upper case.
const Ips kIps{kIp4, {{0x2001, 0xdb8, 5, 6}, 4}};
// Four groups, which together with the four of the prefix make exactly eight. aaaa_content() stops
// the run when the interface has more than 8 - 4 = 4 groups, so a longer value here would end
// every test that wants AAAA.
constexpr const char* kInterface = "0:0:0:A";
constexpr const char* kAaaa = "2001:db8:5:6::a";
// Differs from the wanted address in the last group alone, so a comparison that stopped at the
// prefix would take it for current.
constexpr const char* kOld6 = "2001:db8:5:6::b";

// Has to stay above kZone: namespace-scope objects of one source file are initialised in order of
// definition, and records_url() reads this string while kZone is being built.
const std::string kApi = std::string("https://") + kApiHost + "/client/v4/";

// The id goes in as given, without percent-encoding, so a test whose zone id needs encoding passes
// the encoded form.
std::string records_url(const std::string& zone_id) {
  return kApi + "zones/" + zone_id + "/dns_records";
}

const std::string kZone = records_url("z1");

// The listing request of a zone.
std::string listed(const std::string& zone = kZone) { return "GET " + zone + "?per_page=5000"; }

// The look-up of a host's records of `type` before its creation.
std::string look(const std::string& type, const std::string& name,
                 const std::string& zone = kZone) {
  // The name is not encoded here either: a host name with bytes outside ASCII is passed as the URL
  // carries it, such as %C3%89 for the two bytes C3 89, while the creation's body holds the raw
  // bytes.
  return "GET " + zone + "?type=" + type + "&name.exact=" + name + "&per_page=5000";
}

// The content type stays JSON whatever the body, so the tests that answer with HTML exercise the
// parsing of the body and not a check of the type.
http::Reply answer(std::string body, long status = 200) {
  return {{status, "application/json", std::move(body), "", ""}, {}};
}

// Serves as the reply to updates and creations alike. It is no listing, so a look-up must not be
// scripted with it.
const http::Reply kMade = answer(R"({"success":true,"errors":[],"result":{}})");

// A listed record, which names a zone of its own that no write may follow.
std::string rec(const std::string& id, const std::string& name, const std::string& type,
                const std::string& content) {
  // Values are pasted in unescaped, so a quote or backslash in one would break the JSON. The TTL
  // of 1 given here is the one patch() expects to see sent back; the proxied flag is listed too,
  // but an expected update does not carry it.
  return R"({"id":")" + id + R"(","name":")" + name + R"(","type":")" + type + R"(","content":")" +
         content + R"(","zone_id":"z0","proxied":true,"ttl":1})";
}

std::string listing(const std::vector<std::string>& records) {
  std::string body = R"({"result":[)";
  // The last character so far decides on the comma: after the opening bracket there is none, while
  // a later record follows the closing brace of the one before. Without records the result is an
  // empty array, which is a valid listing.
  for (const std::string& record : records) body += (body.back() == '[' ? "" : ",") + record;
  return body + R"(],"success":true,"errors":[]})";
}

// The update of the listed record `id`, a `type` record of `name` listed
// with an automatic TTL.
std::string patch(const std::string& id, const std::string& content,
                  const std::string& name = "h.example.com", const std::string& type = "A",
                  const std::string& zone = kZone) {
  // Method, URL and body in one line, the form in which http::request_lines() is compared. The
  // zone in the URL is the configured one, so an update sent to the zone the record names would
  // not match.
  return "PATCH " + zone + "/" + id + R"( {"type":")" + type + R"(","name":")" + name +
         R"(","content":")" + content + R"(","ttl":1})";
}

// The name is the listed one and not the configured one, since an update names the record as the
// listing did.
std::string patch6(const std::string& id, const std::string& name = "h.example.com") {
  return patch(id, kAaaa, name, "AAAA");
}

std::string post(const std::string& type, const std::string& name, const std::string& content,
                 const std::string& zone = kZone) {
  // The TTL of 1 holds only where neither host nor zone sets anything. A creation with settings
  // has more fields in its body, so the settings test spells those lines out itself.
  return "POST " + zone + R"( {"type":")" + type + R"(","name":")" + name + R"(","content":")" +
         content + R"(","ttl":1})";
}

// A host that does not want AAAA gets no interface. Building its AAAA content anyway would stop
// the run, so the A-only cases also show that the content is built only when needed.
DnsEntry host(const std::string& name, bool type4, bool type6) {
  return {name, type4, type6, type6 ? std::optional<std::string>(kInterface) : std::nullopt};
}

DnsConfig config_of(std::vector<DnsZone> zones) {
  DnsConfig config;
  // The walk takes the interface from the host alone and does not fall back on this one, which is
  // why the death test can use this configuration and still see the run stop.
  config.ipv6_interface = kInterface;
  config.api_key = "key-5a1d";
  config.zones = std::move(zones);
  return config;
}

// The replies to `lines`, the requests after the listing: a look-up finds
// the records of the next of `found`, or none once they are used up; a
// write is made. One write reply to spare, so that a write too many shows in
// the comparison rather than stopping the run.
std::vector<http::Reply> replies_to(const std::vector<std::string>& lines,
                                    const std::vector<std::vector<std::string>>& found = {}) {
  std::vector<http::Reply> replies;
  // Counts look-ups and not lines. For look-up, update, look-up, update with two entries in
  // `found`, the first line gets found[0] and the third found[1]; an index by line would hand the
  // third line nothing.
  size_t looked = 0;
  for (const std::string& line : lines) {
    const bool look_up = line.starts_with("GET ");
    // Gives both arms of the conditional below the same type, a const vector, so that a look-up
    // beyond the end of `found` is answered with an empty listing.
    const std::vector<std::string> none;
    replies.push_back(!look_up ? kMade
                               : answer(listing(looked < found.size() ? found[looked] : none)));
    looked += look_up;
  }
  // Makes the result one longer than `lines`. Code that replaces the reply of the last line must
  // therefore count two back from the end.
  replies.push_back(kMade);
  return replies;
}

// The counts as "A <created> <updated> <unchanged> <errors> | AAAA ...".
std::string counts_text(const RunCounts& counts) {
  std::string text;
  // The separator is part of the second label, so the text needs no case for the first round. Both
  // literals decay to const char* in the pairs, without which the braced list would have no single
  // element type.
  for (const auto& [type, c] : {std::pair{"A", counts.a}, std::pair{" | AAAA", counts.aaaa}}) {
    text += std::string(type) + " " + std::to_string(c.created) + " " + std::to_string(c.updated) +
            " " + std::to_string(c.unchanged) + " " + std::to_string(c.errors);
  }
  return text;
}

// Each case scripts a listing and the replies its expected requests call for, then compares the
// whole request sequence and the counts. Comparing whole sequences is what proves the "nothing
// else": an update too many, a missing look-up or a changed order all make the vectors differ.
TEST(ReconcileZones, WritesWhatTheListingLacksAndNothingElse) {
  struct Case {
    const char* name;
    std::vector<std::string> listed;
    std::vector<DnsEntry> hosts;
    // Used twice: replies_to() derives the script from these lines, and the test expects exactly
    // these requests. A wrong line here can thus also shift the replies, so a failure may show up
    // in the counts as well.
    std::vector<std::string> writes;  // after the listing, in order, look-ups included
    const char* counts;
    // Left out by the cases whose look-ups find nothing, so that a creation follows each look-up.
    // Where records are given, the walk treats them like listed ones and creates nothing if one
    // fits.
    std::vector<std::vector<std::string>> found = {};  // the records of each look-up
  };
  const std::string h = "h.example.com";
  // Updates follow listing order across both types. With r9 AAAA, r4 A, r8 AAAA and r5 A, all
  // stale, r9 and r4 are each the first of their type and are updated in that order; r8 and r5 are
  // left and count as one error each, hence "A 0 1 0 1 | AAAA 0 1 0 1". A host given twice is
  // updated twice, because an update does not alter the listed content the second round compares
  // with.
  const Case cases[] = {
      {"both current",
       {rec("r4", h, "A", kIp4), rec("r6", h, "AAAA", kAaaa)},
       {host(h, true, true)},
       {},
       "A 0 0 1 0 | AAAA 0 0 1 0"},
      {"AAAA current in another spelling",
       {rec("r6", h, "AAAA", "2001:DB8:5:6:0:0:0:A")},
       {host(h, false, true)},
       {},
       "A 0 0 0 0 | AAAA 0 0 1 0"},
      {"both stale, AAAA written in RFC 5952",
       {rec("r4", h, "A", kOld4), rec("r6", h, "AAAA", kOld6)},
       {host(h, true, true)},
       {patch("r4", kIp4), patch6("r6")},
       "A 0 1 0 0 | AAAA 0 1 0 0"},
      {"AAAA content that is no address",
       {rec("r6", h, "AAAA", "2001:db8:5:6::a%eth0")},
       {host(h, false, true)},
       {patch6("r6")},
       "A 0 0 0 0 | AAAA 0 1 0 0"},
      {"none listed: A created, then AAAA",
       {},
       {host(h, true, true)},
       {look("A", h), post("A", h, kIp4), look("AAAA", h), post("AAAA", h, kAaaa)},
       "A 1 0 0 0 | AAAA 1 0 0 0"},
      {"A alone wanted: a stale AAAA stays",
       {rec("r6", h, "AAAA", kOld6)},
       {host(h, true, false)},
       {look("A", h), post("A", h, kIp4)},
       "A 1 0 0 0 | AAAA 0 0 0 0"},
      {"AAAA alone wanted: a stale A stays",
       {rec("r4", h, "A", kOld4), rec("r6", h, "AAAA", kOld6)},
       {host(h, false, true)},
       {patch6("r6")},
       "A 0 0 0 0 | AAAA 0 1 0 0"},
      {"names match ignoring ASCII case and one trailing dot",
       {rec("r1", "H.Example.COM.", "A", kOld4), rec("r2", "g.example.com", "A", kOld4),
        rec("r3", "x.example.com..", "A", kOld4), rec("r4", "\xC3\xA9.example.com", "A", kOld4)},
       {host(h, true, false), host("G.example.com.", true, false),
        host("x.example.com", true, false), host("\xC3\x89.example.com", true, false)},
       {patch("r1", kIp4, "H.Example.COM."), patch("r2", kIp4, "g.example.com"),
        look("A", "x.example.com"), post("A", "x.example.com", kIp4),
        look("A", "%C3%89.example.com"), post("A", "\xC3\x89.example.com", kIp4)},
       "A 2 2 0 0 | AAAA 0 0 0 0"},
      {"records of other types and other names untouched",
       {rec("c", h, "CNAME", "x.example.com"), rec("t", h, "TXT", kOld4), rec("m", h, "MX", kOld4),
        rec("s", h, "SRV", kOld4), rec("o", "other.example.com", "A", kOld4),
        rec("p", "h.example.com.other", "AAAA", kOld6)},
       {host(h, true, true)},
       {look("A", h), post("A", h, kIp4), look("AAAA", h), post("AAAA", h, kAaaa)},
       "A 1 0 0 0 | AAAA 1 0 0 0"},
      {"of duplicates, the current one kept and the others left",
       {rec("r3", h, "A", kOld4), rec("r1", h, "A", kIp4), rec("r2", h, "A", kOld4)},
       {host(h, true, false)},
       {},
       "A 0 0 1 2 | AAAA 0 0 0 0"},
      {"of stale duplicates, the first updated and the others left",
       {rec("r9", h, "AAAA", kOld6), rec("r4", h, "A", kOld4), rec("r8", h, "AAAA", kOld6),
        rec("r5", h, "A", "192.0.2.9")},
       {host(h, true, true)},
       {patch6("r9"), patch("r4", kIp4)},
       "A 0 1 0 1 | AAAA 0 1 0 1"},
      {"hosts in file order, each its updates, then its creations",
       {rec("ra", "a.example.com", "A", kOld4), rec("rb6", "b.example.com", "AAAA", kOld6)},
       {host("b.example.com", true, true), host("a.example.com", true, true)},
       {patch6("rb6", "b.example.com"), look("A", "b.example.com"),
        post("A", "b.example.com", kIp4), patch("ra", kIp4, "a.example.com"),
        look("AAAA", "a.example.com"), post("AAAA", "a.example.com", kAaaa)},
       "A 1 1 0 0 | AAAA 1 1 0 0"},
      {"a host given twice is written twice: the listing is read once",
       {rec("r4", h, "A", kOld4)},
       {host(h, true, false), host(h, true, false)},
       {patch("r4", kIp4), patch("r4", kIp4)},
       "A 0 2 0 0 | AAAA 0 0 0 0"},
      {"missed by the listing, found current by the look-up: nothing written",
       {},
       {host(h, true, false)},
       {look("A", h)},
       "A 0 0 1 0 | AAAA 0 0 0 0",
       {{rec("r4", h, "A", kIp4)}}},
      {"missed by the listing, found stale by the look-up: updated, not created",
       {},
       {host(h, true, true)},
       {look("A", h), patch("r4", kIp4), look("AAAA", h), patch6("r6")},
       "A 0 1 0 0 | AAAA 0 1 0 0",
       {{rec("r4", h, "A", kOld4)}, {rec("r6", h, "AAAA", kOld6)}}},
      {"missed by the listing, two found: the current one kept, the other left",
       {},
       {host(h, true, false)},
       {look("A", h)},
       "A 0 0 1 1 | AAAA 0 0 0 0",
       {{rec("r4", h, "A", kOld4), rec("r5", h, "A", kIp4)}}},
      {"a look-up's records of other names and types passed over",
       {},
       {host(h, true, false)},
       {look("A", h), post("A", h, kIp4)},
       "A 1 0 0 0 | AAAA 0 0 0 0",
       {{rec("r4", "g.example.com", "A", kOld4), rec("r6", h, "AAAA", kOld6)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The listing is the first request of a zone, so its reply has to come before those for the
    // case's own lines.
    std::vector<http::Reply> replies{answer(listing(c.listed))};
    for (http::Reply& reply : replies_to(c.writes, c.found)) replies.push_back(std::move(reply));
    http::script_replies(std::move(replies));
    // Cases with stale duplicates print a notice. The captured text is dropped here; its wording
    // is checked in a test of its own.
    testing::internal::CaptureStderr();
    const RunCounts counts =
        reconcile_zones(config_of({{"admin@example.com", "example.com", "z1", c.hosts}}), kIps);
    testing::internal::GetCapturedStderr();
    std::vector<std::string> want{listed()};
    want.insert(want.end(), c.writes.begin(), c.writes.end());
    // Method, URL, body and order all count in this comparison.
    EXPECT_EQ(http::request_lines(), want);
    EXPECT_EQ(counts_text(counts), c.counts);
  }
}

// A family that discovery found no address of is left as it is: its records
// are neither compared nor counted, its stale duplicates not told, and no
// look-up or creation goes out for it; the other family goes on as usual,
// in a dry run too, and the run is a temporary failure.
TEST(ReconcileZones, LeavesEveryRecordOfAFamilyWithoutAnAddress) {
  const std::string h = "h.example.com";
  // Every record is stale, so any record of the missing family that was still compared would show
  // up as an update or an error. The second A record is there to show that a stale duplicate is
  // told and counted only while its family has an address.
  const std::vector<std::string> listed_records{rec("r4", h, "A", kOld4), rec("r5", h, "A", kOld4),
                                                rec("r6", h, "AAAA", kOld6)};
  struct Case {
    const char* name;
    // IPv4 first, then IPv6; true means that discovery found no address of that family.
    Families missing;
    bool dry_run;
    std::vector<std::string> writes;
    const char* counts;
    // The numbers are the values of Outcome: 1 written, 3 not sent, 4 stale duplicate. A change in
    // the order of the enumerators changes these texts. "A 1 A 4 " is thus r4 updated and then r5
    // left.
    const char* kept;  // the kept outcomes' types and kinds
  };
  const Case cases[] = {
      {"no IPv6",
       {false, true},
       false,
       {patch("r4", kIp4)},
       "A 0 1 0 1 | AAAA 0 0 0 0",
       "A 1 A 4 "},
      {"no IPv4", {true, false}, false, {patch6("r6")}, "A 0 0 0 0 | AAAA 0 1 0 0", "AAAA 1 "},
      {"no IPv6, dry", {false, true}, true, {}, "A 0 1 0 1 | AAAA 0 0 0 0", "A 3 A 4 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One script for every case, with more replies than a case uses: two spare writes let an
    // unwanted update reach the comparison of requests.
    http::script_replies({answer(listing(listed_records)), kMade, kMade});
    // Both addresses stay filled in and only the flags differ, so the flag alone has to hold a
    // family back.
    Ips ips = kIps;
    ips.missing = c.missing;
    testing::internal::CaptureStderr();
    const RunCounts counts = reconcile_zones(
        config_of({{"admin@example.com", "example.com", "z1", {host(h, true, true)}}}), ips,
        {c.dry_run, KeptOutcomes::kChanges});
    testing::internal::GetCapturedStderr();
    std::vector<std::string> want{listed()};
    want.insert(want.end(), c.writes.begin(), c.writes.end());
    EXPECT_EQ(http::request_lines(), want);
    EXPECT_EQ(counts_text(counts), c.counts);
    std::string kept;
    for (const RecordOutcome& o : counts.outcomes) {
      kept += std::string(o.type) + " " + std::to_string(static_cast<int>(o.outcome)) + " ";
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_TRUE(counts.temporary);
    // The missing family decides the status even where the other one counts an error: with no IPv6
    // there is one stale A duplicate, which alone would give 1.
    EXPECT_EQ(exit_status(counts), 75);
  }
}

// Two ways a write can fail under HTTP status 200: an answer that says so, and one that cannot be
// read as a verdict. Both count as errors, and neither keeps the later writes from going out.
TEST(ReconcileZones, CountsWritesTheProviderDidNotMakeAsErrors) {
  const std::string refused = R"({"success":false,"errors":[{"code":9005,"message":"No"}]})";
  // By position: the listing, the refused update of r4, an empty A look-up and a creation made,
  // then an empty AAAA look-up and a creation answered with HTML.
  http::script_replies({answer(listing({rec("r4", "h.example.com", "A", kOld4)})), answer(refused),
                        answer(listing({})), kMade, answer(listing({})),
                        answer("<html>busy</html>")});
  testing::internal::CaptureStderr();
  const RunCounts counts = reconcile_zones(
      config_of({{"admin@example.com",
                  "example.com",
                  "z1",
                  {host("h.example.com", true, false), host("g.example.com", true, true)}}}),
      kIps);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zonekeeper: the provider refused PATCH A \"h.example.com\": 9005 \"No\"\n"
            "zonekeeper: the provider refused POST AAAA \"g.example.com\": the answer from " +
                kZone + " holds no verdict (HTTP status 200)\n");
  EXPECT_EQ(
      http::request_lines(),
      (std::vector<std::string>{listed(), patch("r4", kIp4), look("A", "g.example.com"),
                                post("A", "g.example.com", kIp4), look("AAAA", "g.example.com"),
                                post("AAAA", "g.example.com", kAaaa)}));
  // The refused update is the A error and the creation for the second host the A created; the
  // unreadable answer is the AAAA error. A refused write adds to the errors instead of to its own
  // tally, so updated stays 0.
  EXPECT_EQ(counts_text(counts), "A 1 0 0 1 | AAAA 0 0 0 1");
}

// The outcomes as "<outcome> <type> <name> <old> -> <new>", "-" for none.
std::vector<std::string> outcome_lines(const RunCounts& counts) {
  // Indexed by the value of Outcome, so the names must keep the order of its enumerators, and a
  // new enumerator needs a name here before a test prints it.
  static constexpr const char* kNames[] = {"unchanged", "written",         "refused",
                                           "not sent",  "stale duplicate", "withheld"};
  std::vector<std::string> lines;
  for (const RecordOutcome& o : counts.outcomes) {
    // A creation has no listed content and prints "-", which tells it apart from an update in the
    // expected lines.
    lines.push_back(std::string(kNames[static_cast<int>(o.outcome)]) + " " + o.type + " " + o.name +
                    " " + o.old_content.value_or("-") + " -> " + o.new_content);
  }
  return lines;
}

// One zone that holds a current A record and a stale AAAA one, and a second
// host with none: a run updates one record and creates two, the provider
// refusing the second creation.
TEST(ReconcileZones, ADryRunWalksAlikeAndSendsNoWrite) {
  struct Case {
    const char* name;
    ReconcileOptions options;
    // A dry run lists the same look-ups as a real one and none of the PATCH or POST lines.
    std::vector<std::string> requests;  // after the listing
    const char* counts;
    std::vector<std::string> outcomes;
  };
  const std::string h = "h.example.com";
  const std::string g = "g.example.com";
  const std::vector<std::string> all_writes{patch6("r6"), look("A", g), post("A", g, kIp4),
                                            look("AAAA", g), post("AAAA", g, kAaaa)};
  // A dry run looks up as a run does.
  const std::vector<std::string> look_ups{look("A", g), look("AAAA", g)};
  // Both contents are printed even though nothing changed: the first is the listed one, the second
  // the wanted one.
  const std::string unchanged = "unchanged A " + h + " " + kIp4 + " -> " + kIp4;
  // The counts do not depend on what is kept, only on whether the run is dry. The first host's A
  // record is unchanged and the second's is created, so A is "1 0 1 0" in both. For AAAA a run has
  // one update and one refusal, "0 1 0 1"; a dry run meets no refusal and counts the creation as
  // made, "1 1 0 0".
  const Case cases[] = {
      {"a run keeps nothing",
       {false, KeptOutcomes::kNone},
       all_writes,
       "A 1 0 1 0 | AAAA 0 1 0 1",
       {}},
      {"a verbose run keeps every record",
       {false, KeptOutcomes::kAll},
       all_writes,
       "A 1 0 1 0 | AAAA 0 1 0 1",
       {unchanged, "written AAAA " + h + " " + kOld6 + " -> " + kAaaa,
        "written A " + g + " - -> " + kIp4, "refused AAAA " + g + " - -> " + kAaaa}},
      {"a dry run keeps its writes and counts each as made",
       {true, KeptOutcomes::kWrites},
       look_ups,
       "A 1 0 1 0 | AAAA 1 1 0 0",
       {"not sent AAAA " + h + " " + kOld6 + " -> " + kAaaa, "not sent A " + g + " - -> " + kIp4,
        "not sent AAAA " + g + " - -> " + kAaaa}},
      {"a quiet run keeps all but the unchanged record",
       {false, KeptOutcomes::kChanges},
       all_writes,
       "A 1 0 1 0 | AAAA 0 1 0 1",
       {"written AAAA " + h + " " + kOld6 + " -> " + kAaaa, "written A " + g + " - -> " + kIp4,
        "refused AAAA " + g + " - -> " + kAaaa}},
      {"a quiet dry run keeps its writes",
       {true, KeptOutcomes::kChanges},
       look_ups,
       "A 1 0 1 0 | AAAA 1 1 0 0",
       {"not sent AAAA " + h + " " + kOld6 + " -> " + kAaaa, "not sent A " + g + " - -> " + kIp4,
        "not sent AAAA " + g + " - -> " + kAaaa}},
      {"a verbose dry run keeps the unchanged record too",
       {true, KeptOutcomes::kAll},
       look_ups,
       "A 1 0 1 0 | AAAA 1 1 0 0",
       {unchanged, "not sent AAAA " + h + " " + kOld6 + " -> " + kAaaa,
        "not sent A " + g + " - -> " + kIp4, "not sent AAAA " + g + " - -> " + kAaaa}},
  };
  const http::Reply refused = answer(R"({"success":false,"errors":[]})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last write, the AAAA creation, is refused.
    std::vector<http::Reply> replies = replies_to(c.requests);
    // The last element is the spare, so the final creation's reply is the one before it: five
    // requests give six replies, and index 4 is the one replaced. In a dry run that place holds
    // the AAAA look-up's reply, which must stay a listing.
    if (!c.options.dry_run) replies.end()[-2] = refused;
    // Goes in after the replacement above; at the front it shifts no position counted from the
    // end.
    replies.insert(replies.begin(),
                   answer(listing({rec("r4", h, "A", kIp4), rec("r6", h, "AAAA", kOld6)})));
    http::script_replies(std::move(replies));
    testing::internal::CaptureStderr();
    const RunCounts counts =
        reconcile_zones(config_of({{"admin@example.com",
                                    "example.com",
                                    "z1",
                                    {host(h, true, true), host(g, true, true)}}}),
                        kIps, c.options);
    testing::internal::GetCapturedStderr();
    std::vector<std::string> want{listed()};
    want.insert(want.end(), c.requests.begin(), c.requests.end());
    EXPECT_EQ(http::request_lines(), want);
    EXPECT_EQ(counts_text(counts), c.counts);
    EXPECT_EQ(outcome_lines(counts), c.outcomes);
  }
}

// A write answered 429 ends the sending: the zone's other writes are
// withheld and counted as errors, later zones are not listed. One answered
// 500 to 599 is refused and the run goes on; either way the run is a
// temporary failure.
TEST(ReconcileZones, ARateLimitEndsTheSendingAndAProviderFailureTheSuccess) {
  const std::string h = "h.example.com";
  const std::string g = "g.example.com";
  // Only the status makes this a rate limit. The same kind of body under 200 or 400 would be a
  // plain refusal.
  const http::Reply limited =
      answer(R"({"success":false,"errors":[{"code":971,"message":"Wait"}]})", 429);
  struct Case {
    const char* name;
    http::Reply first_write;
    // Holds the listings too, unlike in the other tables, since whether the second zone is listed
    // is part of what differs between the cases.
    std::vector<std::string> requests;
    const char* counts;
    std::vector<std::string> outcomes;
    int status;
  };
  // In the first case the update itself is answered, so it is refused; everything after it is
  // withheld without even a look-up. That leaves two A errors, the update and the second host's
  // creation, and one AAAA error. With 502 or 400 the same three writes go out and only the first
  // fails; the two cases differ in the exit status alone, 75 against 1.
  const Case cases[] = {
      {"rate limited",
       limited,
       {listed(), patch("r4", kIp4)},
       "A 0 0 0 2 | AAAA 0 0 0 1",
       {"refused A " + h + " " + kOld4 + " -> " + kIp4, "withheld AAAA " + h + " - -> " + kAaaa,
        "withheld A " + g + " - -> " + kIp4},
       75},
      {"the provider failed",
       answer("<html>502</html>", 502),
       {listed(), patch("r4", kIp4), look("AAAA", h), post("AAAA", h, kAaaa), look("A", g),
        post("A", g, kIp4), listed(records_url("z2"))},
       "A 1 0 0 1 | AAAA 1 0 0 0",
       {"refused A " + h + " " + kOld4 + " -> " + kIp4, "written AAAA " + h + " - -> " + kAaaa,
        "written A " + g + " - -> " + kIp4},
       75},
      {"refused",
       answer(R"({"success":false,"errors":[]})", 400),
       {listed(), patch("r4", kIp4), look("AAAA", h), post("AAAA", h, kAaaa), look("A", g),
        post("A", g, kIp4), listed(records_url("z2"))},
       "A 1 0 0 1 | AAAA 1 0 0 0",
       {"refused A " + h + " " + kOld4 + " -> " + kIp4, "written AAAA " + h + " - -> " + kAaaa,
        "written A " + g + " - -> " + kIp4},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script covers the longest walk, up to the second zone's listing. The rate-limited case
    // uses only the first two replies.
    http::script_replies({answer(listing({rec("r4", h, "A", kOld4)})), c.first_write,
                          answer(listing({})), kMade, answer(listing({})), kMade,
                          answer(listing({}))});
    testing::internal::CaptureStderr();
    // The second zone has no hosts, so its listing is the only request it can add, and the only
    // trace of whether the walk reached it.
    const RunCounts counts =
        reconcile_zones(config_of({{"admin@example.com",
                                    "example.com",
                                    "z1",
                                    {host(h, true, true), host(g, true, false)}},
                                   {"admin@example.com", "example.com", "z2", {}}}),
                        kIps, {false, KeptOutcomes::kWrites});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(http::request_lines(), c.requests);
    EXPECT_EQ(counts_text(counts), c.counts);
    EXPECT_EQ(outcome_lines(counts), c.outcomes);
    EXPECT_EQ(exit_status(counts), c.status);
  }
}

// Checks the order of precedence on hand-set counts, without a walk.
TEST(ExitStatus, IsZeroOnlyWithoutErrorsAndTemporaryWhenTheProviderAskedToWait) {
  RunCounts counts;
  EXPECT_EQ(exit_status(counts), 0);
  counts.aaaa.errors = 1;  // a refusal, or a stale duplicate left, in a run or a dry run
  EXPECT_EQ(exit_status(counts), 1);
  // The error set above is still there, so this shows that the temporary status wins over the one
  // for refusals.
  counts.temporary = true;
  EXPECT_EQ(exit_status(counts), 75);
}

// A stale duplicate is told once the kept record's write is settled, as it
// went: only a record that holds the current address, or was just written
// with it, is said to hold it; a dry run says "would". Verbose and quiet
// runs keep it alike.
TEST(ReconcileZones, TellsEachStaleDuplicateItLeavesAsTheKeptRecordWent) {
  const std::string h = "h.example.com";
  const std::string stale =
      "zonekeeper: the A record \"r2\" of \"h.example.com\" holds "
      "\"192.0.2.1\", a stale address: ";
  const std::string holds =
      "another A record of the name holds the current one, so the old one can be deleted at "
      "the provider\n";
  const std::string not_written =
      "the current one could not be written to another A record of the name\n";
  // Comes before the stale duplicate's line in the expected text, because the kept record's write
  // is answered before any duplicate is told.
  const std::string refused_line = "zonekeeper: the provider refused PATCH A \"h.example.com\": ";
  // Starts with a space so that a case can put the outcome's word in front of it.
  const std::string kept_update = " A " + h + " 192.0.2.9 -> " + kIp4;
  const std::string left = "stale duplicate A " + h + " " + kOld4 + " -> " + kIp4;
  struct Case {
    const char* name;
    ReconcileOptions options;
    std::vector<std::string> listed;
    // Answers the kept record's update. It goes unused where that record is current already or the
    // run is dry.
    http::Reply kept_reply;
    std::string told;
    const char* counts;
    std::vector<std::string> outcomes;
  };
  // Neither record holds the wanted address, so the first listed, r1, is the one to update and r2
  // becomes the stale duplicate.
  const std::vector<std::string> to_update{rec("r1", h, "A", "192.0.2.9"),
                                           rec("r2", h, "A", kOld4)};
  // In the case where the current record is listed second, r2 is met first but held back until r1
  // is settled. The outcomes therefore read unchanged and then stale duplicate, against the
  // listing order, and the notice can say that another record holds the address. When the update
  // fails, the counts show two errors: the write itself and the duplicate left behind.
  const Case cases[] = {
      {"a run, verbose: the kept one updated",
       {false, KeptOutcomes::kAll},
       to_update,
       kMade,
       stale + holds,
       "A 0 1 0 1 | AAAA 0 0 0 0",
       {"written" + kept_update, left}},
      {"a quiet run: the kept one updated",
       {false, KeptOutcomes::kChanges},
       to_update,
       kMade,
       stale + holds,
       "A 0 1 0 1 | AAAA 0 0 0 0",
       {"written" + kept_update, left}},
      {"the kept one listed after, and current",
       {false, KeptOutcomes::kAll},
       {rec("r2", h, "A", kOld4), rec("r1", h, "A", kIp4)},
       kMade,
       stale + holds,
       "A 0 0 1 1 | AAAA 0 0 0 0",
       {"unchanged A " + h + " " + kIp4 + " -> " + kIp4, left}},
      {"a dry run: the kept one would be updated",
       {true, KeptOutcomes::kAll},
       to_update,
       kMade,
       stale + "another A record of the name would be updated to the current one, so the old one "
               "could then be deleted at the provider\n",
       "A 0 1 0 1 | AAAA 0 0 0 0",
       {"not sent" + kept_update, left}},
      {"a dry run: the kept one current",
       {true, KeptOutcomes::kAll},
       {rec("r1", h, "A", kIp4), rec("r2", h, "A", kOld4)},
       kMade,
       stale + holds,
       "A 0 0 1 1 | AAAA 0 0 0 0",
       {"unchanged A " + h + " " + kIp4 + " -> " + kIp4, left}},
      {"the kept one's update refused",
       {false, KeptOutcomes::kAll},
       to_update,
       answer(R"({"success":false,"errors":[{"code":9005,"message":"No"}]})"),
       refused_line + "9005 \"No\"\n" + stale + not_written,
       "A 0 0 0 2 | AAAA 0 0 0 0",
       {"refused" + kept_update, left}},
      {"the kept one's update answered 429",
       {false, KeptOutcomes::kAll},
       to_update,
       answer(R"({"success":false,"errors":[{"code":971,"message":"Wait"}]})", 429),
       refused_line + "HTTP status 429: 971 \"Wait\"; nothing more is sent in this run\n" + stale +
           not_written,
       "A 0 0 0 2 | AAAA 0 0 0 0",
       {"refused" + kept_update, left}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::script_replies({answer(listing(c.listed)), c.kept_reply});
    testing::internal::CaptureStderr();
    const RunCounts counts = reconcile_zones(
        config_of({{"admin@example.com", "example.com", "z1", {host(h, true, false)}}}), kIps,
        c.options);
    // Compares all of standard error, so a notice told twice, or told before the refusal it
    // depends on, fails the case.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
    EXPECT_EQ(counts_text(counts), c.counts);
    EXPECT_EQ(outcome_lines(counts), c.outcomes);
  }
}

// A creation gives each setting the host's own where it has one, else its
// zone's; an update sends none of them, whatever the host sets.
TEST(ReconcileZones, CreatesWithTheHostsSettingsOverItsZonesAndUpdatesWithNone) {
  // The last three values are the zone's own settings: proxied, a TTL of 300 and the comment
  // "zone". A host without its own value gets these.
  DnsZone zone{"admin@example.com", "example.com", "z1", {}, true, 300, "zone"};
  // Sets its TTL and comment but not the proxied flag, so its record mixes both sources: true from
  // the zone, 60 and "own" from the host.
  DnsEntry own = host("a.example.com", true, false);
  own.ttl = 60;
  own.comment = "own";
  // Sets all three, each unlike the zone's. Its record is listed, so none of them may appear in
  // the update, which carries the listed TTL of 1 and not 120.
  DnsEntry listed_host = host("u.example.com", true, false);
  listed_host.proxied = false;
  listed_host.ttl = 120;
  listed_host.comment = "not sent";
  // An explicit false must win over the zone's true. The choice depends on whether the host has a
  // value and not on what the value is.
  DnsEntry dns_only = host("d.example.com", true, false);
  dns_only.proxied = false;
  zone.dns_entries = {own, host("b.example.com", true, false), listed_host, dns_only};
  const std::string body = R"( {"type":"A","name":")";
  // Ends in a comma, since the settings follow in the same JSON object. post() closes the object
  // after the TTL and cannot be used for these lines.
  const std::string content = std::string(R"(","content":")") + kIp4 + R"(",)";
  const std::vector<std::string> writes{
      look("A", "a.example.com"),
      "POST " + kZone + body + "a.example.com" + content +
          R"("ttl":60,"proxied":true,"comment":"own"})",
      look("A", "b.example.com"),
      "POST " + kZone + body + "b.example.com" + content +
          R"("ttl":300,"proxied":true,"comment":"zone"})",
      patch("r1", kIp4, "u.example.com"),
      look("A", "d.example.com"),
      "POST " + kZone + body + "d.example.com" + content +
          R"("ttl":300,"proxied":false,"comment":"zone"})",
  };
  std::vector<http::Reply> replies{answer(listing({rec("r1", "u.example.com", "A", kOld4)}))};
  for (http::Reply& reply : replies_to(writes)) replies.push_back(std::move(reply));
  http::script_replies(std::move(replies));
  const RunCounts counts =
      reconcile_zones(config_of({zone}), kIps, {.dry_run = false, .kept = KeptOutcomes::kWrites});
  std::vector<std::string> want{listed()};
  want.insert(want.end(), writes.begin(), writes.end());
  EXPECT_EQ(http::request_lines(), want);
  std::vector<cloudflare::RecordSettings> settings;
  for (const RecordOutcome& outcome : counts.outcomes) settings.push_back(outcome.settings);
  // In walk order. The third entry is empty because it belongs to the update, whose outcome
  // carries default settings in place of the host's.
  EXPECT_EQ(settings, (std::vector<cloudflare::RecordSettings>{
                          {true, 60, "own"}, {true, 300, "zone"}, {}, {false, 300, "zone"}}));
}

// Each zone is listed and written with its own id and e-mail; the counts are
// the run's.
TEST(ReconcileZones, WalksSeveralZonesEachOnItsOwn) {
  // The id of the second zone contains a slash, which has to be percent-encoded in the URL or it
  // would split the path.
  const std::string z2 = records_url("z%2F2");
  http::script_replies({answer(listing({rec("r1", "h.example.com", "A", kOld4)})), kMade,
                        answer(listing({rec("r2", "h.example.com", "A", kIp4)})),
                        answer(listing({})), answer(listing({})), kMade});
  const RunCounts counts = reconcile_zones(
      config_of({{"one@example.com", "example.com", "z1", {host("h.example.com", true, false)}},
                 {"two@example.net", "example.net", "z/2", {host("h.example.com", true, false)}},
                 {"three@example.org", "example.org", "z3", {host("h.example.org", true, false)}}}),
      kIps);
  EXPECT_EQ(
      http::request_lines(),
      (std::vector<std::string>{listed(), patch("r1", kIp4), listed(z2), listed(records_url("z3")),
                                look("A", "h.example.org", records_url("z3")),
                                post("A", "h.example.org", kIp4, records_url("z3"))}));
  std::vector<std::string> emails;
  for (const http::Request& request : http::recorded_requests()) {
    // Relies on the e-mail being the second header of a request. With fewer headers at() throws
    // and the test fails instead of reading past the end.
    emails.push_back(request.headers.at(1).value);
  }
  // One entry per request: a listing and an update for the first zone, a listing alone for the
  // second, whose record is current, and a listing, a look-up and a creation for the third.
  EXPECT_EQ(emails, (std::vector<std::string>{"one@example.com", "one@example.com",
                                              "two@example.net", "three@example.org",
                                              "three@example.org", "three@example.org"}));
  // One record from each zone: updated in the first, unchanged in the second, created in the
  // third. The counts add up across zones and do not start afresh with each.
  EXPECT_EQ(counts_text(counts), "A 1 1 1 0 | AAAA 0 0 0 0");
}

// The stop comes where the AAAA content is first needed: for a listed AAAA
// record or for the creation.
TEST(ReconcileZonesDeathTest, AHostWantingAaaaWithoutAnInterfaceStops) {
  // The first listing makes the walk need the content when it meets r6, the second only once the
  // listed records are done and no AAAA was among them. In both, r4 is updated before the stop.
  const std::vector<std::string> listings[] = {
      {rec("r4", "h.example.com", "A", kOld4), rec("r6", "h.example.com", "AAAA", kOld6)},
      {rec("r4", "h.example.com", "A", kOld4)},
  };
  for (const std::vector<std::string>& listed : listings) {
    SCOPED_TRACE(listing(listed));
    // The statement runs in a child process, so the script is set inside it. One reply after the
    // listing is enough: it answers the update of r4, and the content is built before any AAAA
    // look-up goes out. The pattern accepts any line number, so edits to the source file do not
    // break it.
    EXPECT_EXIT(
        {
          http::script_replies({answer(listing(listed)), kMade});
          reconcile_zones(config_of({{"admin@example.com",
                                      "example.com",
                                      "z1",
                                      {{"h.example.com", true, true, std::nullopt}}}}),
                          kIps);
        },
        testing::ExitedWithCode(101),
        "^zonekeeper: a required value is missing \\[src/reconcile\\.cc:[0-9]+\\]\n$");
  }
}

}  // namespace
