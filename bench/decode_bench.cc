// How fast a listing body becomes records: our decoder (bytes to
// CloudflareDnsZone) beside nlohmann::json (parse to its document) and
// simdjson (parse and walk the records, taking the same six members), on the
// same bodies in the same run; and the heap our decoder needs for the
// largest body.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloudflare/records.h"
#include "config.h"
#include "heap.h"
#include "listing.h"
#include "timing.h"

namespace {

using cloudflare::CloudflareDnsEntry;

const std::string& body_of(int64_t records) {
  static std::map<int64_t, std::string> bodies;
  auto& body = bodies[records];
  if (body.empty()) body = bench::listing_body(static_cast<size_t>(records));
  return body;
}

bool decode_ours(const std::string& body) {
  cloudflare::CloudflareDnsZone zone;
  json::DecodeError error;
  const bool decoded = cloudflare::decode_zone(body, &zone, &error);
  benchmark::DoNotOptimize(zone);
  return decoded;
}

bool decode_nlohmann(const std::string& body) {
  nlohmann::json document = nlohmann::json::parse(body);
  benchmark::DoNotOptimize(document);
  return true;
}

// One record's members into the same record type ours fills. The names are
// compared as they stand, escapes and all, simdjson's fastest way.
simdjson::error_code take_member(simdjson::ondemand::field field, CloudflareDnsEntry* entry) {
  const simdjson::ondemand::raw_json_string key = field.key();
  std::string_view text;
  std::string* target = key == "id"        ? &entry->id
                        : key == "name"    ? &entry->name
                        : key == "type"    ? &entry->type.text
                        : key == "content" ? &entry->content
                                           : nullptr;
  if (target == nullptr) return simdjson::SUCCESS;
  if (auto error = field.value().get_string().get(text)) return error;
  target->assign(text);
  return simdjson::SUCCESS;
}

simdjson::error_code walk(simdjson::ondemand::document& document,
                          std::vector<CloudflareDnsEntry>* entries) {
  simdjson::ondemand::array records;
  if (auto error = document["result"].get_array().get(records)) return error;
  for (auto record : records) {
    simdjson::ondemand::object object;
    if (auto error = record.get_object().get(object)) return error;
    CloudflareDnsEntry& entry = entries->emplace_back();
    for (auto field : object) {
      simdjson::ondemand::field member;
      if (auto error = std::move(field).get(member)) return error;
      if (auto error = take_member(std::move(member), &entry)) return error;
    }
  }
  return simdjson::SUCCESS;
}

// simdjson reads a copy of the body with padding behind it, made once.
struct Simdjson {
  explicit Simdjson(const std::string& body) : padded(body) {}
  simdjson::padded_string padded;
  simdjson::ondemand::parser parser;
};

bool decode_simdjson(Simdjson& simd) {
  std::vector<CloudflareDnsEntry> entries;
  simdjson::ondemand::document document;
  auto error = simd.parser.iterate(simd.padded).get(document);
  if (!error) error = walk(document, &entries);
  benchmark::DoNotOptimize(entries);
  return !error;
}

template <typename Decode>
void throughput(benchmark::State& state, const std::string& body, Decode decode) {
  for (auto _ : state) {
    if (!decode()) state.SkipWithError("the body did not decode");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void BM_ListingOurs(benchmark::State& state) {
  const std::string& body = body_of(state.range(0));
  throughput(state, body, [&] { return decode_ours(body); });
}

void BM_ListingNlohmann(benchmark::State& state) {
  const std::string& body = body_of(state.range(0));
  throughput(state, body, [&] { return decode_nlohmann(body); });
}

void BM_ListingSimdjson(benchmark::State& state) {
  const std::string& body = body_of(state.range(0));
  Simdjson simd(body);
  throughput(state, body, [&] { return decode_simdjson(simd); });
}

// The three decoders one after the other in every iteration, so that the
// machine's noise hits them alike; the ratios are the medians of the
// iterations' ratios.
void BM_ListingRatios(benchmark::State& state) {
  const std::string& body = body_of(state.range(0));
  Simdjson simd(body);
  std::vector<double> over_nlohmann, over_simdjson;
  for (auto _ : state) {
    const double ours = bench::milliseconds(1, [&] { decode_ours(body); });
    const double nlohmann = bench::milliseconds(1, [&] { decode_nlohmann(body); });
    const double simdjson = bench::milliseconds(1, [&] { decode_simdjson(simd); });
    over_nlohmann.push_back(nlohmann / ours);
    over_simdjson.push_back(simdjson / ours);
  }
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.counters["ours_over_nlohmann"] = bench::median(over_nlohmann);
  state.counters["ours_over_simdjson"] = bench::median(over_simdjson);
}

// The most heap live at once while decoding, over the body's size.
void BM_ListingOursPeakHeap(benchmark::State& state) {
  const std::string& body = body_of(state.range(0));
  size_t peak = 0;
  for (auto _ : state) {
    bench::start_heap_measurement();
    decode_ours(body);
    peak = bench::stop_heap_measurement();
  }
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["peak_over_body"] = static_cast<double>(peak) / static_cast<double>(body.size());
}

constexpr int64_t kSizes[] = {1000, 10000, 100000};

void listing_sizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : kSizes) b->Arg(size);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ListingOurs)->Apply(listing_sizes);
BENCHMARK(BM_ListingNlohmann)->Apply(listing_sizes);
BENCHMARK(BM_ListingSimdjson)->Apply(listing_sizes);
BENCHMARK(BM_ListingOursPeakHeap)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
// Rounds enough for a steady median, each size a few seconds.
BENCHMARK(BM_ListingRatios)->Args({1000})->Iterations(300)->Repetitions(1);
BENCHMARK(BM_ListingRatios)->Args({10000})->Iterations(40)->Repetitions(1);
BENCHMARK(BM_ListingRatios)->Args({100000})->Iterations(7)->Repetitions(1);

void BM_Config(benchmark::State& state) {
  std::string text =
      R"({"ipv6_interface":"211:22ff:fe33:4455","zones":[{"email":"user@example.com",)"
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
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Config)->Arg(1000);

}  // namespace
