// The lines a start prints on standard output: before a run's report, one for
// each record that reconciliation kept an outcome of, and for --check, in
// place of a run, one for each zone. A line tells one thing, in fields separated by
// single spaces; a name or content that would break it into other fields or
// lines is written as a JSON string.
#pragma once

#include <string>
#include <vector>

#include "config.h"
#include "reconcile.h"

// One outcome's line, line feed included: "unchanged A <name> <content>",
// "updated", "refused update" or "would update A <name> <old> -> <new>",
// "created", "refused create" or "would create A <name> <new>" ("withheld
// update" and "withheld create" where the provider limited the rate), and
// "stale duplicate A <name> <content>" (AAAA alike). A creation's line ends
// in the settings it gives, those set only, in this order: "proxied true" or
// "proxied false", "ttl <seconds>", "comment <the comment quoted>".
std::string outcome_line(const RecordOutcome& outcome);

// One zone's line, line feed included: "zone <name> <n> hosts" ("1 host").
std::string zone_line(const DnsZone& zone);

// Print the lines of the outcomes, or of the zones, in their order, a few
// writes for many lines. A failed write stops the run.
void print_outcomes(const std::vector<RecordOutcome>& outcomes);
void print_zones(const std::vector<DnsZone>& zones);

// Prints what a run ends with: the lines of the outcomes it kept, then the
// report. A quiet run keeps the outcomes of the records that were not
// current; when it kept none, every record was, and it prints nothing at all.
void print_run(const RunCounts& counts, bool quiet);
