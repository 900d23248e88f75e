#include "run_lines.h"

#include <cstdint>
#include <string_view>

#include "console.h"
#include "report.h"
#include "text/quoting.h"

namespace {

// Enough that a large zone's lines take few writes, little enough that they
// never take much memory.
constexpr size_t kChunkBytes = size_t{64} << 10;

// `text` as one field: as it is, or quoted when it is empty or holds a
// space, a quote or what a diagnostic escapes.
std::string field(std::string_view text) {
  if (text.empty() || text.find_first_of(" \"") != std::string_view::npos) {
    return text::quoted(text);
  }
  return text::plain_or_quoted(text);
}

std::string head(const RecordOutcome& outcome) {
  const bool update = outcome.old_content.has_value();
  switch (outcome.outcome) {
    case Outcome::kUnchanged: return "unchanged";
    case Outcome::kWritten: return update ? "updated" : "created";
    case Outcome::kRefused: return update ? "refused update" : "refused create";
    case Outcome::kNotSent: return update ? "would update" : "would create";
    case Outcome::kStaleDuplicate: return "stale duplicate";
    case Outcome::kWithheld: return update ? "withheld update" : "withheld create";
  }
  return "";
}

// The settings that a creation gives, those set only, each a name and its
// value: " proxied true ttl 300 comment \"home\"".
std::string settings(const cloudflare::RecordSettings& settings) {
  std::string s;
  if (settings.proxied) s += *settings.proxied ? " proxied true" : " proxied false";
  if (settings.ttl) s += " ttl " + std::to_string(*settings.ttl);
  if (settings.comment) s += " comment " + text::quoted(*settings.comment, SIZE_MAX);
  return s;
}

std::string contents(const RecordOutcome& outcome) {
  if (outcome.outcome == Outcome::kUnchanged || outcome.outcome == Outcome::kStaleDuplicate) {
    return field(outcome.old_content.value_or(outcome.new_content));
  }
  if (!outcome.old_content) return field(outcome.new_content) + settings(outcome.settings);
  return field(*outcome.old_content) + " -> " + field(outcome.new_content);
}

template <typename Item, typename Line>
void print_each(const std::vector<Item>& items, Line line) {
  std::string chunk;
  for (const Item& item : items) {
    chunk += line(item);
    // Tested after a whole line is appended, so a chunk can pass the limit by part of a line but
    // never splits one.
    if (chunk.size() >= kChunkBytes) {
      print_line(chunk);
      chunk.clear();
    }
  }
  if (!chunk.empty()) print_line(chunk);
}

}  // namespace

std::string outcome_line(const RecordOutcome& outcome) {
  return head(outcome) + " " + outcome.type + " " + field(outcome.name) + " " + contents(outcome) +
         "\n";
}

std::string zone_line(const DnsZone& zone) {
  const size_t hosts = zone.dns_entries.size();
  return "zone " + field(zone.name) + " " + std::to_string(hosts) +
         (hosts == 1 ? " host" : " hosts") + "\n";
}

void print_outcomes(const std::vector<RecordOutcome>& outcomes) {
  print_each(outcomes, outcome_line);
}

void print_zones(const std::vector<DnsZone>& zones) { print_each(zones, zone_line); }

void print_run(const RunCounts& counts, bool quiet) {
  if (quiet && counts.outcomes.empty()) return;
  print_outcomes(counts.outcomes);
  print_report(counts.a, counts.aaaa);
}
