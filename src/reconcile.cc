// The requests follow one fixed walk: per zone the listing, then host by
// host its updates in listing order, its A look-up and creation, its AAAA
// look-up and creation. Only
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

#include "addresses/ipv6_prefix.h"
#include "cloudflare/instance.h"
#include "fatal.h"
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

// One zone's walk: where its writes go and what is kept of them, and what
// the records created for the host at hand are given.
struct ZoneWalk {
  Instance& zone;
  const ReconcileOptions& options;
  RunCounts& run;
  cloudflare::RecordSettings settings = {};
};

// A record as its outcome tells of it: a listed one, or one to create
// (`listed` is then null, and `settings` what it is given).
struct Subject {
  const char* type;
  const std::string& name;
  const std::string* listed;
  const std::string& wanted;
  const cloudflare::RecordSettings* settings = nullptr;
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
      {outcome, subject.type, subject.name, std::move(old_content), subject.wanted,
       subject.settings ? *subject.settings : cloudflare::RecordSettings{}});
}

Outcome keep_or_update(ZoneWalk& walk, const CloudflareDnsEntry& record, const std::string& content,
                       RecordCounts& counts) {
  const Subject subject{type_text(record.type.kind), record.name, &record.content, content};
  if (same_content(record.type.kind == DnsTypeKind::AAAA, record.content, content)) {
    settle(walk, counts, &RecordCounts::unchanged, Outcome::kUnchanged, subject);
    return Outcome::kUnchanged;
  }
  const Outcome outcome =
      send_unless_dry(walk, [&] { return walk.zone.update_entry(record, content); });
  settle(walk, counts, &RecordCounts::updated, outcome, subject);
  return outcome;
}

// What became of the record kept at the wanted content, as a stale
// duplicate's line tells it.
std::string kept_as(const std::string& type, Outcome kept) {
  switch (kept) {
    case Outcome::kUnchanged:
    case Outcome::kWritten:
      return "another " + type +
             " record of the name holds the current one, so the old one can be deleted at the "
             "provider";
    case Outcome::kNotSent:
      return "another " + type +
             " record of the name would be updated to the current one, so the old one could then "
             "be deleted at the provider";
    case Outcome::kRefused:
    case Outcome::kWithheld:
    case Outcome::kStaleDuplicate: break;
  }
  return "the current one could not be written to another " + type + " record of the name";
}

// A second record of the name and type whose address is stale. Writing it
// too would make it identical to the one kept, which the provider refuses;
// so it stays, and counts as an error, since its address is still published.
// It is told once the kept record's write is settled, as that write went.
void leave_stale(ZoneWalk& walk, const CloudflareDnsEntry& record, const std::string& content,
                 Outcome kept, RecordCounts& counts) {
  const std::string type = type_text(record.type.kind);
  notice("the " + type + " record " + text::quoted(record.id) + " of " + text::quoted(record.name) +
         " holds " + text::quoted(record.content) + ", a stale address: " + kept_as(type, kept));
  settle(walk, counts, &RecordCounts::errors, Outcome::kStaleDuplicate,
         {type_text(record.type.kind), record.name, &record.content, content});
}

void create(ZoneWalk& walk, const char* type, const std::string& name, const std::string& content,
            RecordCounts& counts) {
  const Outcome outcome = send_unless_dry(
      walk, [&] { return walk.zone.create_entry(type, name, content, walk.settings); });
  settle(walk, counts, &RecordCounts::created, outcome,
         {type, name, nullptr, content, &walk.settings});
}

using Records = std::vector<const CloudflareDnsEntry*>;

// One host's records of one type, as the walk meets them. Of several, one is
// kept at the wanted content (the first that holds it already, or else the
// first in listing order) and the others are left as they are.
struct Family {
  DnsTypeKind kind;
  RecordCounts& counts;
  std::optional<std::string> wanted;  // built at the first record, or for the creation
  const CloudflareDnsEntry* kept = nullptr;
  std::optional<Outcome> kept_outcome = std::nullopt;  // once the kept record is settled
  Records stale = {};                                  // met before that, and not told yet
};

// The record of `family` among `records` that is kept at `wanted`: the first
// that holds it, or else the first of all.
const CloudflareDnsEntry* keeper(const Records& records, DnsTypeKind kind,
                                 const std::string& wanted) {
  const CloudflareDnsEntry* kept = nullptr;
  for (const CloudflareDnsEntry* record : records) {
    if (record->type.kind != kind) continue;
    if (same_content(kind == DnsTypeKind::AAAA, record->content, wanted)) return record;
    if (kept == nullptr) kept = record;
  }
  return kept;
}

// `record`, one of `family` among the host's `records`, whose wanted content
// is known.
void meet(ZoneWalk& walk, const Records& records, const CloudflareDnsEntry& record,
          Family& family) {
  const std::string& wanted = *family.wanted;
  if (family.kept == nullptr) family.kept = keeper(records, family.kind, wanted);
  if (&record == family.kept) {
    family.kept_outcome = keep_or_update(walk, record, wanted, family.counts);
    for (const CloudflareDnsEntry* stale : family.stale) {
      leave_stale(walk, *stale, wanted, *family.kept_outcome, family.counts);
    }
    family.stale.clear();
  } else if (same_content(family.kind == DnsTypeKind::AAAA, record.content, wanted)) {
    keep_or_update(walk, record, wanted, family.counts);
  } else if (family.kept_outcome) {
    leave_stale(walk, record, wanted, *family.kept_outcome, family.counts);
  } else {
    family.stale.push_back(&record);
  }
}

// The host's listed records, in listing order.
Records host_records(const ZoneWalk& walk, const NameIndex& index, const std::string& name) {
  Records records;
  for (size_t i = first_of(index, name); i != kNone; i = index.next[i]) {
    records.push_back(&walk.zone.entries()[i]);
  }
  return records;
}

// A family that the listing showed no record of gets one: unless a fresh
// look-up finds some after all (the listing may have missed them while the
// zone changed), which are then handled as if the listing had shown them.
// Once the provider has limited the rate, nothing is asked, and the creation
// is withheld.
void look_up_or_create(ZoneWalk& walk, const std::string& name, Family& family) {
  const char* type = type_text(family.kind);
  if (!walk.run.rate_limited) {
    const std::vector<CloudflareDnsEntry> found =
        walk.zone.look_up(type, name, [&](const CloudflareDnsEntry& record) {
          return record.type.kind == family.kind && same_dns_name(record.name, name);
        });
    if (!found.empty()) {
      Records records;
      for (const CloudflareDnsEntry& record : found) records.push_back(&record);
      for (const CloudflareDnsEntry* record : records) meet(walk, records, *record, family);
      return;
    }
  }
  create(walk, type, name, *family.wanted, family.counts);
}

void reconcile_host(ZoneWalk& walk, const NameIndex& index, const DnsEntry& host, const Ips& ips) {
  Family a{DnsTypeKind::A, walk.run.a, ips.ip4};
  Family aaaa{DnsTypeKind::AAAA, walk.run.aaaa, std::nullopt};
  // A family without an address is passed over as if no host wanted it.
  const bool wants_a = host.type4 && !ips.missing.ipv4;
  const bool wants_aaaa = host.type6 && !ips.missing.ipv6;
  const Records records = host_records(walk, index, host.name);
  for (const CloudflareDnsEntry* record : records) {
    const DnsTypeKind kind = record->type.kind;
    if (kind == DnsTypeKind::A && wants_a) {
      meet(walk, records, *record, a);
    } else if (kind == DnsTypeKind::AAAA && wants_aaaa) {
      if (!aaaa.wanted) aaaa.wanted = aaaa_content(ips, host);
      meet(walk, records, *record, aaaa);
    }
  }
  if (wants_a && a.kept == nullptr) look_up_or_create(walk, host.name, a);
  if (wants_aaaa && aaaa.kept == nullptr) {
    aaaa.wanted = aaaa_content(ips, host);
    look_up_or_create(walk, host.name, aaaa);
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
  run.temporary = ips.missing.ipv4 || ips.missing.ipv6;
  for (const DnsZone& zone_config : config.zones) {
    if (run.rate_limited) break;  // a zone not listed has no writes to count
    Instance zone(config.api_key, config.api_token);
    zone.load_entries(zone_config.email, zone_config.id, hosts_records(zone_config));
    const NameIndex index = index_by_name(zone.entries());
    ZoneWalk walk{zone, options, run};
    for (const DnsEntry& host : zone_config.dns_entries) {
      walk.settings = settings_for(zone_config, host);
      reconcile_host(walk, index, host, ips);
    }
  }
  return run;
}

cloudflare::RecordSettings settings_for(const DnsZone& zone, const DnsEntry& host) {
  return {host.proxied ? host.proxied : zone.proxied, host.ttl ? host.ttl : zone.ttl,
          host.comment ? host.comment : zone.comment};
}

int exit_status(const RunCounts& counts) {
  if (counts.temporary) return kTemporaryExitStatus;
  return counts.a.errors + counts.aaaa.errors > 0 ? kRefusedExitStatus : 0;
}
