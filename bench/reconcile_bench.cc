// How reconciliation scales: one zone's hosts against its listing, the
// provider answered in memory, from the listing request to the last write.
// Ten times the hosts and records should cost about ten times the time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "config.h"
#include "heap.h"
#include "in_process_http.h"
#include "listing.h"
#include "reconcile.h"
#include "timing.h"

namespace {

struct Zone {
  DnsConfig config;
  std::string listing;
};

Zone zone_of(size_t hosts, size_t records) {
  Zone zone{{}, bench::listing_body(records)};
  zone.config.api_key = "0123456789abcdef0123456789abcdef01234";
  DnsZone& config = zone.config.zones.emplace_back();
  config.email = "user@example.com";
  config.name = "example.com";
  config.id = bench::kZoneId;
  for (size_t k = 0; k < hosts; ++k) {
    config.dns_entries.push_back({bench::record_name(k), true, true, bench::kInterface});
  }
  return zone;
}

const Ips kIps{bench::kIp4, {{0x2001, 0xdb8, 5, 6}, 4}};  // the groups of bench::kIp6Prefix

RunCounts reconcile(const Zone& zone) {
  bench::answer_listings_with(zone.listing);
  return reconcile_zones(zone.config, kIps);
}

// Both sizes side by side, so that the machine's noise hits them alike: each
// iteration times ten small reconciliations and one large one, about the
// same time, and the figure is the median of the iterations' ratios.
void BM_ReconcileScaling(benchmark::State& state) {
  const Zone small = zone_of(1000, 10000);
  const Zone large = zone_of(10000, 100000);
  reconcile(small);
  reconcile(large);
  std::vector<double> small_ms, large_ms, ratios;
  for (auto _ : state) {
    small_ms.push_back(
        bench::milliseconds(10, [&] { benchmark::DoNotOptimize(reconcile(small)); }));
    large_ms.push_back(bench::milliseconds(1, [&] { benchmark::DoNotOptimize(reconcile(large)); }));
    ratios.push_back(large_ms.back() / small_ms.back());
  }
  state.counters["small_ms"] = bench::median(small_ms);
  state.counters["large_ms"] = bench::median(large_ms);
  state.counters["ratio"] = bench::median(ratios);

  const RunCounts counts = reconcile(large);
  state.counters["large_writes"] = static_cast<double>(counts.a.created + counts.a.updated +
                                                       counts.aaaa.created + counts.aaaa.updated);
  state.counters["large_unchanged"] =
      static_cast<double>(counts.a.unchanged + counts.aaaa.unchanged);
  bench::start_heap_measurement();
  reconcile(large);
  state.counters["large_peak_heap_bytes"] = static_cast<double>(bench::stop_heap_measurement());
  state.counters["large_body_bytes"] = static_cast<double>(large.listing.size());
}
BENCHMARK(BM_ReconcileScaling)->Iterations(25)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace
