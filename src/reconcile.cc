// The requests follow one fixed walk: per zone the listing, then host by
// host its updates in listing order, its A creation, its AAAA creation. Only
// the hosts' own A and AAAA records are kept of the listing, so that a large
// zone costs time rather than memory; an index by name keeps the listing
// order, so a zone costs hosts plus records rather than their product. Names and AAAA contents
// compare by what they mean (record_match.h); AAAA contents are written in the provider's own form,
// so that the next run finds them unchanged. A dry run's walk differs only
// in that no write goes out.
#include "reconcile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cloudflare/instance.h"
#include "fatal.h"
#include "ipv6_prefix.h"
#include "record_match.h"
#include "text/quoting.h"

namespace {

using cloudflare::CloudflareDnsEntry;
using cloudflare::DnsTypeKind;
using cloudflare::Instance;

// The zone's listing by name: each name's first position, and from each
// position the next one of the same name, so that walking a name's records
// keeps the listing order. Two allocations for the whole listing rather than
// one per name.
constexpr size_t kNone = SIZE_MAX;
struct NameHash {
  size_t operator()(std::string_view name) const { return dns_name_hash(name); }
};
struct SameName {
  bool operator()(std::string_view a, std::string_view b) const { return same_dns_name(a, b); }
};
struct NameIndex {
  std::unordered_map<std::string_view, size_t, NameHash, SameName> first;
  std::vector<size_t> next;
};

NameIndex index_by_name(const std::vector<CloudflareDnsEntry>& entries) {
  NameIndex index;
  index.first.reserve(entries.size());
  index.next.assign(entries.size(), kNone);
  for (size_t i = entries.size(); i-- > 0;) {
    auto [it, added] = index.first.try_emplace(entries[i].name, i);
    if (!added) {
      index.next[i] = it->second;
      it->second = i;
    }
  }
  return index;
}

size_t first_of(const NameIndex& index, std::string_view name) {
  const auto found = index.first.find(name);
  return found == index.first.end() ? kNone : found->second;
}

// A host's AAAA content. The load refuses a host without an interface that
// fits after the prefix; reconciliation given one anyway stops there.
std::string aaaa_content(const Ips& ips, const DnsEntry& host,
                         std::source_location where = std::source_location::current()) {
  const std::optional<InterfaceId> id =
      host.interface ? parse_interface_id(*host.interface) : std::nullopt;
  if (!id || id->count > 8 - ips.ip6.count) fatal(kMissingValue, where);
  return host_address(ips.ip6, *id);
}

// One zone's walk: where its writes go and what is kept of them.
struct ZoneWalk {
  Instance& zone;
  const ReconcileOptions& options;
  RunCounts& run;
};

// A record as its outcome tells of it: a listed one, or one to create
// (`listed` is then null).
struct Subject {
  const char* type;
  const std::string& name;
  const std::string* listed;
  const std::string& wanted;
};

const char* type_text(DnsTypeKind kind) { return kind == DnsTypeKind::AAAA ? "AAAA" : "A"; }

// Sends a write, unless the run is dry or the provider has limited its rate
// (then nothing more goes out, and the write is withheld). An answer that
// asks to try again later makes the run a temporary failure.
template <typename Send>
Outcome send_unless_dry(const ZoneWalk& walk, Send send) {
  if (walk.options.dry_run) return Outcome::kNotSent;
  if (walk.run.rate_limited) return Outcome::kWithheld;
  switch (send()) {
    case cloudflare::WriteVerdict::kMade: return Outcome::kWritten;
    case cloudflare::WriteVerdict::kRefused: return Outcome::kRefused;
    case cloudflare::WriteVerdict::kRateLimited: walk.run.rate_limited = true; [[fallthrough]];
    case cloudflare::WriteVerdict::kFailed: walk.run.temporary = true;
  }
  return Outcome::kRefused;
}

bool keeps(KeptOutcomes kept, Outcome outcome) {
  switch (kept) {
    case KeptOutcomes::kNone: return false;
    case KeptOutcomes::kWrites:
      return outcome != Outcome::kUnchanged && outcome != Outcome::kStaleDuplicate;
    case KeptOutcomes::kChanges: return outcome != Outcome::kUnchanged;
    case KeptOutcomes::kAll: return true;
  }
  return false;
}

// Counts the outcome, under `tally` unless the write was refused or
// withheld, and keeps it where asked.
void settle(ZoneWalk& walk, RecordCounts& counts, uint64_t RecordCounts::*tally, Outcome outcome,
            const Subject& subject) {
  const bool error = outcome == Outcome::kRefused || outcome == Outcome::kWithheld;
  ++(error ? counts.errors : counts.*tally);
  if (!keeps(walk.options.kept, outcome)) return;
  std::optional<std::string> old_content;
  if (subject.listed != nullptr) old_content = *subject.listed;
  walk.run.outcomes.push_back(
      {outcome, subject.type, subject.name, std::move(old_content), subject.wanted});
}

void keep_or_update(ZoneWalk& walk, const CloudflareDnsEntry& record, const std::string& content,
                    RecordCounts& counts) {
  const Subject subject{type_text(record.type.kind), record.name, &record.content, content};
  if (same_content(record.type.kind == DnsTypeKind::AAAA, record.content, content)) {
    settle(walk, counts, &RecordCounts::unchanged, Outcome::kUnchanged, subject);
    return;
  }
  const Outcome outcome =
      send_unless_dry(walk, [&] { return walk.zone.update_entry(record, content); });
  settle(walk, counts, &RecordCounts::updated, outcome, subject);
}

// A second record of the name and type whose address is stale. Writing it
// too would make it identical to the one kept, which the provider refuses;
// so it stays, and counts as an error, since its address is still published.
void leave_stale(ZoneWalk& walk, const CloudflareDnsEntry& record, const std::string& content,
                 RecordCounts& counts) {
  const std::string type = type_text(record.type.kind);
  notice(
      "the " + type + " record " + text::quoted(record.id) + " of " + text::quoted(record.name) +
      " holds " + text::quoted(record.content) + ", a stale address: another " + type +
      " record of the name holds the current one, so the old one can be deleted at the provider");
  settle(walk, counts, &RecordCounts::errors, Outcome::kStaleDuplicate,
         {type_text(record.type.kind), record.name, &record.content, content});
}

void create(ZoneWalk& walk, const char* type, const std::string& name, const std::string& content,
            RecordCounts& counts) {
  const Outcome outcome =
      send_unless_dry(walk, [&] { return walk.zone.create_entry(type, name, content); });
  settle(walk, counts, &RecordCounts::created, outcome, {type, name, nullptr, content});
}

// One host's records of one type, as the walk meets them. Of several, one is
// kept at the wanted content (the first that holds it already, or else the
// first in listing order) and the others are left as they are.
struct Family {
  DnsTypeKind kind;
  RecordCounts& counts;
  std::optional<std::string> wanted;  // built at the first record, or for the creation
  size_t kept = kNone;
};

// The record of `family` among the host's records from `first` on that is
// kept at `wanted`: the first that holds it, or else the first of all.
size_t keeper(const std::vector<CloudflareDnsEntry>& entries, const NameIndex& index, size_t first,
              DnsTypeKind kind, const std::string& wanted) {
  size_t kept = kNone;
  for (size_t i = first; i != kNone; i = index.next[i]) {
    if (entries[i].type.kind != kind) continue;
    if (same_content(kind == DnsTypeKind::AAAA, entries[i].content, wanted)) return i;
    if (kept == kNone) kept = i;
  }
  return kept;
}

// The listed record at `at`, one of `family`, whose wanted content is known.
void meet(ZoneWalk& walk, const NameIndex& index, size_t first, size_t at, Family& family) {
  const std::vector<CloudflareDnsEntry>& entries = walk.zone.entries();
  const std::string& wanted = *family.wanted;
  if (family.kept == kNone) family.kept = keeper(entries, index, first, family.kind, wanted);
  const CloudflareDnsEntry& record = entries[at];
  if (at == family.kept || same_content(family.kind == DnsTypeKind::AAAA, record.content, wanted)) {
    keep_or_update(walk, record, wanted, family.counts);
  } else {
    leave_stale(walk, record, wanted, family.counts);
  }
}

void reconcile_host(ZoneWalk& walk, const NameIndex& index, const DnsEntry& host, const Ips& ips) {
  Family a{DnsTypeKind::A, walk.run.a, ips.ip4};
  Family aaaa{DnsTypeKind::AAAA, walk.run.aaaa, std::nullopt};
  const size_t first = first_of(index, host.name);
  for (size_t i = first; i != kNone; i = index.next[i]) {
    const DnsTypeKind kind = walk.zone.entries()[i].type.kind;
    if (kind == DnsTypeKind::A && host.type4) {
      meet(walk, index, first, i, a);
    } else if (kind == DnsTypeKind::AAAA && host.type6) {
      if (!aaaa.wanted) aaaa.wanted = aaaa_content(ips, host);
      meet(walk, index, first, i, aaaa);
    }
  }
  if (host.type4 && a.kept == kNone) create(walk, "A", host.name, *a.wanted, a.counts);
  if (host.type6 && aaaa.kept == kNone) {
    create(walk, "AAAA", host.name, aaaa_content(ips, host), aaaa.counts);
  }
}

// Of a listing, only the A and AAAA records of the zone's hosts are kept.
cloudflare::KeepRecord hosts_records(const DnsZone& zone) {
  auto names = std::make_shared<std::unordered_set<std::string, NameHash, SameName>>();
  for (const DnsEntry& host : zone.dns_entries) names->insert(host.name);
  return [names](const CloudflareDnsEntry& record) {
    const DnsTypeKind kind = record.type.kind;
    return (kind == DnsTypeKind::A || kind == DnsTypeKind::AAAA) && names->contains(record.name);
  };
}

}  // namespace

RunCounts reconcile_zones(const DnsConfig& config, const Ips& ips,
                          const ReconcileOptions& options) {
  RunCounts run;
  for (const DnsZone& zone_config : config.zones) {
    if (run.rate_limited) break;  // a zone not listed has no writes to count
    Instance zone(config.api_key, config.api_token);
    zone.load_entries(zone_config.email, zone_config.id, hosts_records(zone_config));
    const NameIndex index = index_by_name(zone.entries());
    ZoneWalk walk{zone, options, run};
    for (const DnsEntry& host : zone_config.dns_entries) {
      reconcile_host(walk, index, host, ips);
    }
  }
  return run;
}

int exit_status(const RunCounts& counts) {
  if (counts.temporary) return kTemporaryExitStatus;
  return counts.a.errors + counts.aaaa.errors > 0 ? kRefusedExitStatus : 0;
}
