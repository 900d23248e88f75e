/*
 * These tests compare whole output byte for byte, so a changed space, quote or line feed fails
 * them. The line builders are called directly and their strings compared. The printing functions
 * write to standard output, so those tests capture it around the call and compare everything that
 * arrived.
 */
#include "run_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table below: a label that SCOPED_TRACE shows on failure, the input, and the text
// expected for it.
struct OutcomeCase {
  const char* name;
  RecordOutcome outcome;
  const char* want;  // the whole line
};
// A row's outcome lists its kind, record type, name, old content, new content and then the
// settings: proxied, TTL, comment. Settings left out count as not set and add nothing to the line.
// Whether the old content is present picks the wording: kNotSent gives "would update" with it and
// "would create" with nullopt. An empty string still counts as present, so the row with old
// content "" reads "would update" and shows it as a pair of quotes.
const OutcomeCase kOutcomeCases[] = {
    {"unchanged",
     {Outcome::kUnchanged, "A", "h.example.com", "198.51.100.7", "198.51.100.7"},
     "unchanged A h.example.com 198.51.100.7\n"},
    {"unchanged shows the listed spelling",
     {Outcome::kUnchanged, "AAAA", "h.example.com", "2001:db8:0:0::10", "2001:db8::10"},
     "unchanged AAAA h.example.com 2001:db8:0:0::10\n"},
    {"updated",
     {Outcome::kWritten, "A", "h.example.com", "192.0.2.1", "198.51.100.7"},
     "updated A h.example.com 192.0.2.1 -> 198.51.100.7\n"},
    {"created",
     {Outcome::kWritten, "AAAA", "h.example.com", std::nullopt, "2001:db8::10"},
     "created AAAA h.example.com 2001:db8::10\n"},
    {"update refused",
     {Outcome::kRefused, "A", "h.example.com", "192.0.2.1", "198.51.100.7"},
     "refused update A h.example.com 192.0.2.1 -> 198.51.100.7\n"},
    {"creation refused",
     {Outcome::kRefused, "AAAA", "h.example.com", std::nullopt, "2001:db8::10"},
     "refused create AAAA h.example.com 2001:db8::10\n"},
    {"update not sent",
     {Outcome::kNotSent, "A", "h.example.com", "192.0.2.1", "198.51.100.7"},
     "would update A h.example.com 192.0.2.1 -> 198.51.100.7\n"},
    {"creation not sent",
     {Outcome::kNotSent, "AAAA", "h.example.com", std::nullopt, "2001:db8::10"},
     "would create AAAA h.example.com 2001:db8::10\n"},
    {"a creation not sent, with every setting",
     {Outcome::kNotSent, "A", "h.example.com", std::nullopt, "198.51.100.7", {true, 300, "home"}},
     "would create A h.example.com 198.51.100.7 proxied true ttl 300 comment \"home\"\n"},
    {"a creation, DNS only, its comment escaped",
     {Outcome::kWritten,
      "A",
      "h.example.com",
      std::nullopt,
      "198.51.100.7",
      {false, std::nullopt, "my \"home\"\t"}},
     "created A h.example.com 198.51.100.7 proxied false comment \"my \\\"home\\\"\\t\"\n"},
    {"a creation refused, its TTL only",
     {Outcome::kRefused,
      "AAAA",
      "h.example.com",
      std::nullopt,
      "2001:db8::10",
      {std::nullopt, 30, std::nullopt}},
     "refused create AAAA h.example.com 2001:db8::10 ttl 30\n"},
    {"a stale duplicate left as it is",
     {Outcome::kStaleDuplicate, "A", "h.example.com", "192.0.2.1", "198.51.100.7"},
     "stale duplicate A h.example.com 192.0.2.1\n"},
    {"an update withheld",
     {Outcome::kWithheld, "A", "h.example.com", "192.0.2.1", "198.51.100.7"},
     "withheld update A h.example.com 192.0.2.1 -> 198.51.100.7\n"},
    {"a creation withheld",
     {Outcome::kWithheld, "AAAA", "h.example.com", std::nullopt, "2001:db8::10"},
     "withheld create AAAA h.example.com 2001:db8::10\n"},
    {"fields that would break the line are quoted",
     {Outcome::kNotSent, "AAAA", "a b\n", "", "2001:db8:5:6:0:0:0:010/64"},
     "would update AAAA \"a b\\n\" \"\" -> 2001:db8:5:6:0:0:0:010/64\n"},
    {"a quote, a tab, DEL; non-ASCII stays as it is",
     {Outcome::kWritten, "A", "say\"hi", "\t\x7f", "b\xc3\xbc"},
     "updated A \"say\\\"hi\" \"\\t\\u007f\" -> b\xc3\xbc\n"},
};

TEST(OutcomeLine, TellsEachOutcomeOnOneLine) {
  for (const OutcomeCase& c : kOutcomeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome_line(c.outcome), c.want);
  }
}

// A comment is shown whole, however long: the line is the record's.
TEST(OutcomeLine, ShowsTheLongestCommentWhole) {
  // An x needs no escape, so the expected line holds the comment unchanged between its quotes. A
  // length limit in the quoting would show up here as a shorter line.
  const std::string comment(500, 'x');
  RecordOutcome outcome{Outcome::kWithheld, "A",
                        "h.example.com",    std::nullopt,
                        "198.51.100.7",     {std::nullopt, std::nullopt, comment}};
  EXPECT_EQ(outcome_line(outcome),
            "withheld create A h.example.com 198.51.100.7 comment \"" + comment + "\"\n");
}

TEST(ZoneLine, NamesTheZoneAndCountsItsHosts) {
  DnsZone zone{"admin@example.com", "example.com", "z1", {}};
  EXPECT_EQ(zone_line(zone), "zone example.com 0 hosts\n");
  // Only the number of entries reaches the line, so default ones will do. The sizes 0, 1 and 2
  // cover the singular and the plural on both sides of it.
  zone.dns_entries.resize(1);
  EXPECT_EQ(zone_line(zone), "zone example.com 1 host\n");
  zone.dns_entries.resize(2);
  // The space makes the name quoted, which keeps it one field.
  zone.name = "my zone";
  EXPECT_EQ(zone_line(zone), "zone \"my zone\" 2 hosts\n");
}

// Far more than one write holds; every line arrives whole and in order.
TEST(PrintOutcomes, PrintsEveryLineInOrder) {
  std::vector<RecordOutcome> outcomes;
  std::string want;
  // A line with a four-digit number takes 46 bytes, and all 5000 come to about 229 KB. With chunks
  // of 64 KB that makes three full ones and a remainder, so both the flush inside the loop and the
  // one after it are exercised.
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "h" + std::to_string(i) + ".example.com";
    outcomes.push_back({Outcome::kNotSent, "A", name, std::nullopt, "198.51.100.7"});
    want += "would create A " + name + " 198.51.100.7\n";
  }
  ::testing::internal::CaptureStdout();
  print_outcomes(outcomes);
  // Goes into the same capture, so the zone lines must follow the last outcome line. They are far
  // too short to fill a chunk and come out through the final flush alone.
  print_zones({{"e", "example.com", "z1", {}}, {"e", "example.org", "z2", {}}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            want + "zone example.com 0 hosts\nzone example.org 0 hosts\n");
}

// A quiet run that kept no outcome found every record current.
TEST(PrintRun, PrintsTheOutcomesAndTheReportButNothingOfAQuietRunWithNoneKept) {
  const std::string report =
      "++++A Records+++\n0 created\n1 updated\n0 unchanged\n0 errors\n"
      "++AAAA Records++\n0 created\n0 updated\n0 unchanged\n0 errors\n";
  const std::string nothing_changed =
      "++++A Records+++\n0 created\n0 updated\n3 unchanged\n0 errors\n"
      "++AAAA Records++\n0 created\n0 updated\n1 unchanged\n0 errors\n";
  // The counts and the outcomes are filled in separately, as print_run() prints both as given and
  // derives neither from the other.
  RunCounts updated;
  updated.a.updated = 1;
  updated.outcomes = {{Outcome::kWritten, "A", "h.example.com", "192.0.2.1", "198.51.100.7"}};
  // Its counts are not zero but it holds no outcomes, and it is the empty list, not the counts,
  // that silences a quiet run.
  RunCounts current;
  current.a.unchanged = 3;
  current.aaaa.unchanged = 1;
  struct Case {
    const char* name;
    // Refers to the locals above, which outlive the table.
    const RunCounts& counts;
    bool quiet;
    std::string want;
  };
  // The same counts appear with and without quiet. With an outcome kept, quiet changes nothing;
  // with none, the plain run still prints the report, while the quiet one prints not even its
  // headings.
  const Case cases[] = {
      {"a run", updated, false, "updated A h.example.com 192.0.2.1 -> 198.51.100.7\n" + report},
      {"a quiet run", updated, true,
       "updated A h.example.com 192.0.2.1 -> 198.51.100.7\n" + report},
      {"a run, every record current", current, false, nothing_changed},
      {"a quiet run, every record current", current, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStdout();
    // Each case has a capture of its own, so the empty result expected last cannot be hidden by
    // output from the cases before it.
    print_run(c.counts, c.quiet);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.want);
  }
}

}  // namespace
