// The requests follow one fixed walk: per zone the listing, then host by
// host its updates in listing order, its A creation, its AAAA creation. An
// index by name keeps the listing order, so a zone costs hosts plus records
// rather than their product. Names and AAAA contents compare by what they
// mean (record_match.h); AAAA contents are written in the provider's own form,
// so that the next run finds them unchanged. A dry run's walk differs only
// in that no write goes out.
#include "reconcile.h"

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cloudflare/instance.h"
#include "fatal.h"
#include "ip_text.h"
#include "record_match.h"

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

// A host's AAAA content, built afresh where it is needed; a host without an
// interface stops the run there.
std::string aaaa_content(const Ips& ips, const DnsEntry& host,
                         std::source_location where = std::source_location::current()) {
  if (!host.interface) fatal(kMissingValue, where);
  return canonical_ipv6(ips.ip6 + *host.interface);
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

template <typename Send>
Outcome send_unless_dry(const ZoneWalk& walk, Send send) {
  if (walk.options.dry_run) return Outcome::kNotSent;
  return send() ? Outcome::kWritten : Outcome::kRefused;
}

bool keeps(KeptOutcomes kept, Outcome outcome) {
  return kept == KeptOutcomes::kAll ||
         (kept == KeptOutcomes::kWrites && outcome != Outcome::kUnchanged);
}

// Counts the outcome, under `tally` unless the write was refused, and keeps
// it where asked.
void settle(ZoneWalk& walk, RecordCounts& counts, uint64_t RecordCounts::*tally, Outcome outcome,
            const Subject& subject) {
  ++(outcome == Outcome::kRefused ? counts.errors : counts.*tally);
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

void create(ZoneWalk& walk, const char* type, const std::string& name, const std::string& content,
            RecordCounts& counts) {
  const Outcome outcome =
      send_unless_dry(walk, [&] { return walk.zone.create_entry(type, name, content); });
  settle(walk, counts, &RecordCounts::created, outcome, {type, name, nullptr, content});
}

void reconcile_host(ZoneWalk& walk, const NameIndex& index, const DnsEntry& host, const Ips& ips) {
  bool found_a = false;
  bool found_aaaa = false;
  for (size_t i = first_of(index, host.name); i != kNone; i = index.next[i]) {
    const CloudflareDnsEntry& record = walk.zone.entries()[i];
    if (record.type.kind == DnsTypeKind::A && host.type4) {
      found_a = true;
      keep_or_update(walk, record, ips.ip4, walk.run.a);
    } else if (record.type.kind == DnsTypeKind::AAAA && host.type6) {
      found_aaaa = true;
      keep_or_update(walk, record, aaaa_content(ips, host), walk.run.aaaa);
    }
  }
  if (host.type4 && !found_a) create(walk, "A", host.name, ips.ip4, walk.run.a);
  if (host.type6 && !found_aaaa) {
    create(walk, "AAAA", host.name, aaaa_content(ips, host), walk.run.aaaa);
  }
}

}  // namespace

RunCounts reconcile_zones(const DnsConfig& config, const Ips& ips,
                          const ReconcileOptions& options) {
  RunCounts run;
  for (const DnsZone& zone_config : config.zones) {
    Instance zone(config.api_key, config.api_token);
    zone.load_entries(zone_config.email, zone_config.id);
    const NameIndex index = index_by_name(zone.entries());
    ZoneWalk walk{zone, options, run};
    for (const DnsEntry& host : zone_config.dns_entries) {
      reconcile_host(walk, index, host, ips);
    }
  }
  return run;
}
