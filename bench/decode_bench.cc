// How fast the decoders read what a run reads: a large provider listing and
// a configuration with many hosts. Run: build/zonekeeper_bench.
#include <benchmark/benchmark.h>

#include <string>

#include "cloudflare/records.h"
#include "config.h"

namespace {

std::string listing(int records) {
  std::string body = R"({"success":true,"errors":[],"messages":[],"result":[)";
  for (int i = 0; i < records; ++i) {
    if (i) body += ',';
    body += R"({"id":"372e67954025e0ba6aaa6d586b9e0b59","zone_id":"023e105f4ecef8ad9ca31a8372d0c353",)"
            R"("zone_name":"example.com","name":"host)" +
            std::to_string(i) +
            R"(.example.com","type":"AAAA","content":"2001:db8:5:6::)" + std::to_string(i) +
            R"(","proxiable":true,"proxied":false,"ttl":1,"locked":false,)"
            R"("meta":{"auto_added":false,"managed_by_apps":false,"source":"primary"},"comment":null,)"
            R"("tags":[],"created_on":"2024-01-01T00:00:00.000000Z","modified_on":"2024-01-01T00:00:00.000000Z"})";
  }
  return body + R"(],"result_info":{"page":1,"per_page":100,"count":1,"total_count":1,"total_pages":1}})";
}

void BM_DecodeListing(benchmark::State& state) {
  const std::string body = listing(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cloudflare::CloudflareDnsZone zone;
    json::DecodeError error;
    benchmark::DoNotOptimize(cloudflare::decode_zone(body, &zone, &error));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeListing)->Arg(100)->Arg(10000);

void BM_DecodeConfig(benchmark::State& state) {
  std::string text = R"({"ipv6_interface":"211:22ff:fe33:4455","zones":[{"email":"user@example.com",)"
                     R"("name":"example.com","id":"023e105f4ecef8ad9ca31a8372d0c353","dns_entries":[)";
  for (int i = 0; i < state.range(0); ++i) {
    if (i) text += ',';
    text += R"({"name":"host)" + std::to_string(i) +
            R"(.example.com","type4":true,"type6":true,"interface":"0:0:0:10"})";
  }
  text += "]}]}";
  for (auto _ : state) {
    DnsConfig config;
    json::DecodeError error;
    benchmark::DoNotOptimize(decode_config(text, &config, &error));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeConfig)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
