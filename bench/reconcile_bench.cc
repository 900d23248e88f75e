// How reconciliation scales: one zone's hosts against its listing, the
// provider answered in memory, from the listing request to the last write.
// Ten times the hosts and records should cost about ten times the time.
#include <benchmark/benchmark.h>

#include <string>

#include "config.h"
#include "heap.h"
#include "in_process_http.h"
#include "listing.h"
#include "reconcile.h"

namespace {

DnsConfig config_of(size_t hosts) {
  DnsConfig config;
  config.api_key = "0123456789abcdef0123456789abcdef01234";
  DnsZone& zone = config.zones.emplace_back();
  zone.email = "user@example.com";
  zone.name = "example.com";
  zone.id = bench::kZoneId;
  for (size_t k = 0; k < hosts; ++k) {
    zone.dns_entries.push_back({bench::record_name(k), true, true, bench::kInterface});
  }
  return config;
}

void BM_Reconcile(benchmark::State& state) {
  const size_t hosts = static_cast<size_t>(state.range(0));
  const std::string body = bench::listing_body(static_cast<size_t>(state.range(1)));
  const DnsConfig config = config_of(hosts);
  const Ips ips{bench::kIp4, bench::kIp6Prefix};
  bench::answer_listings_with(body);
  RunCounts counts;
  for (auto _ : state) counts = reconcile_zones(config, ips);

  bench::start_heap_measurement();
  reconcile_zones(config, ips);
  const size_t peak = bench::stop_heap_measurement();
  state.counters["writes"] = static_cast<double>(counts.a.created + counts.a.updated +
                                                 counts.aaaa.created + counts.aaaa.updated);
  state.counters["unchanged"] = static_cast<double>(counts.a.unchanged + counts.aaaa.unchanged);
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_Reconcile)->Args({1000, 10000})->Args({10000, 100000})->Unit(benchmark::kMillisecond);

}  // namespace
