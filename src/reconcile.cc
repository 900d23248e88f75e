// The requests follow one fixed walk: per zone the listing, then host by
// host its updates in listing order, its A creation, its AAAA creation. An
// index by name keeps the listing order, so a zone costs hosts plus records
// rather than their product. Names and AAAA contents compare by what they
// mean (record_match.h); AAAA contents are written in the provider's own form,
// so that the next run finds them unchanged.
#include "reconcile.h"

#include <cstdint>
#include <source_location>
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

void count(RecordCounts& counts, bool success, uint64_t RecordCounts::*on_success) {
  ++(success ? counts.*on_success : counts.errors);
}

void keep_or_update(Instance& zone, const CloudflareDnsEntry& record, const std::string& content,
                    RecordCounts& counts) {
  if (same_content(record.type.kind == DnsTypeKind::AAAA, record.content, content)) {
    ++counts.unchanged;
    return;
  }
  count(counts, zone.update_entry(record, content), &RecordCounts::updated);
}

void reconcile_host(Instance& zone, const NameIndex& index, const DnsEntry& host, const Ips& ips,
                    RunCounts& counts) {
  bool found_a = false;
  bool found_aaaa = false;
  for (size_t i = first_of(index, host.name); i != kNone; i = index.next[i]) {
    const CloudflareDnsEntry& record = zone.entries()[i];
    if (record.type.kind == DnsTypeKind::A && host.type4) {
      found_a = true;
      keep_or_update(zone, record, ips.ip4, counts.a);
    } else if (record.type.kind == DnsTypeKind::AAAA && host.type6) {
      found_aaaa = true;
      keep_or_update(zone, record, aaaa_content(ips, host), counts.aaaa);
    }
  }
  if (host.type4 && !found_a) {
    count(counts.a, zone.create_entry("A", host.name, ips.ip4), &RecordCounts::created);
  }
  if (host.type6 && !found_aaaa) {
    count(counts.aaaa, zone.create_entry("AAAA", host.name, aaaa_content(ips, host)),
          &RecordCounts::created);
  }
}

}  // namespace

RunCounts reconcile_zones(const DnsConfig& config, const Ips& ips) {
  RunCounts counts;
  for (const DnsZone& zone_config : config.zones) {
    Instance zone(config.api_key, config.api_token);
    zone.load_entries(zone_config.email, zone_config.id);
    const NameIndex index = index_by_name(zone.entries());
    for (const DnsEntry& host : zone_config.dns_entries) {
      reconcile_host(zone, index, host, ips, counts);
    }
  }
  return counts;
}
