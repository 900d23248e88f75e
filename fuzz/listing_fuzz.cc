// Fuzzes the decoding of a listing answer. Whatever the bytes, the decode
// keeps to the checks of checks.h, agrees with the generic JSON reader on
// what is well-formed, ends alike when repeated into a used zone, keeps only
// UTF-8 texts, and gives each record the type kind that its text names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "checks.h"
#include "cloudflare/records.h"
#include "text/utf8.h"

namespace {

using cloudflare::CloudflareDnsEntry;
using cloudflare::CloudflareDnsZone;
using cloudflare::DnsTypeKind;

bool same(const CloudflareDnsEntry& a, const CloudflareDnsEntry& b) {
  return std::tie(a.id, a.name, a.type.kind, a.type.text, a.content) ==
         std::tie(b.id, b.name, b.type.kind, b.type.text, b.content);
}

bool same(const CloudflareDnsZone& a, const CloudflareDnsZone& b) {
  auto same_entry = [](const CloudflareDnsEntry& x, const CloudflareDnsEntry& y) {
    return same(x, y);
  };
  return a.success == b.success &&
         std::equal(a.result.begin(), a.result.end(), b.result.begin(), b.result.end(), same_entry);
}

DnsTypeKind kind_named(std::string_view text) {
  if (text == "A") return DnsTypeKind::A;
  if (text == "AAAA") return DnsTypeKind::AAAA;
  if (text == "TXT") return DnsTypeKind::TXT;
  if (text == "MX") return DnsTypeKind::MX;
  return DnsTypeKind::Other;
}

void check_records(const CloudflareDnsZone& zone) {
  for (const CloudflareDnsEntry& record : zone.result) {
    fuzz::require(text::is_utf8(record.id) && text::is_utf8(record.name) &&
                      text::is_utf8(record.type.text) && text::is_utf8(record.content),
                  "a kept text that is not UTF-8");
    fuzz::require(record.type.kind == kind_named(record.type.text),
                  "a type kind that its text does not name");
  }
}

// A zone that a decode must replace whole.
CloudflareDnsZone used() {
  CloudflareDnsZone zone;
  zone.result.push_back(CloudflareDnsEntry{"r", "h", {DnsTypeKind::MX, "MX"}, "c", 3600});
  zone.success = true;
  return zone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CloudflareDnsZone zone;
  json::DecodeError error = fuzz::sentinel();
  const bool ok = cloudflare::decode_zone(text, &zone, &error);
  fuzz::check_decode(text, ok, error, fuzz::Messages::kRecords);
  fuzz::check_against_parse(text, ok, error);
  CloudflareDnsZone again = used();
  json::DecodeError again_error = fuzz::sentinel();
  fuzz::require(cloudflare::decode_zone(text, &again, &again_error) == ok,
                "a second decode ended otherwise");
  if (!ok) {
    fuzz::require(json::describe(error) == json::describe(again_error),
                  "a second decode failed otherwise");
    return 0;
  }
  fuzz::require(same(zone, again), "a second decode read another zone");
  check_records(zone);
  return 0;
}
