// Fuzzes the decoding of config.json. Whatever the bytes, the decode keeps
// to the checks of checks.h, agrees with the generic JSON reader on what is
// well-formed, ends alike when repeated into a used configuration, and keeps
// only UTF-8 texts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "checks.h"
#include "config.h"
#include "text/utf8.h"

namespace {

// Compares member by member, so a member added to DnsEntry has to be added here too, or a
// difference in it goes unnoticed. An optional that is unset differs from one set to an empty
// text.
bool same(const DnsEntry& a, const DnsEntry& b) {
  return std::tie(a.name, a.type4, a.type6, a.interface, a.proxied, a.ttl, a.comment) ==
         std::tie(b.name, b.type4, b.type6, b.interface, b.proxied, b.ttl, b.comment);
}

bool same(const DnsZone& a, const DnsZone& b) {
  // The lambda picks the overload: std::equal cannot deduce its predicate from the overloaded name
  // `same` alone. With both end iterators given, lists of different lengths compare unequal
  // instead of being read past the shorter one's end.
  auto same_entry = [](const DnsEntry& x, const DnsEntry& y) { return same(x, y); };
  return std::tie(a.email, a.name, a.id, a.proxied, a.ttl, a.comment) ==
             std::tie(b.email, b.name, b.id, b.proxied, b.ttl, b.comment) &&
         std::equal(a.dns_entries.begin(), a.dns_entries.end(), b.dns_entries.begin(),
                    b.dns_entries.end(), same_entry);
}

bool same(const DnsConfig& a, const DnsConfig& b) {
  auto same_zone = [](const DnsZone& x, const DnsZone& y) { return same(x, y); };
  return std::tie(a.ipv6_interface, a.api_key, a.ipv4_from_interface, a.ipv6_from_interface,
                  a.api_token) == std::tie(b.ipv6_interface, b.api_key, b.ipv4_from_interface,
                                           b.ipv6_from_interface, b.api_token) &&
         std::equal(a.zones.begin(), a.zones.end(), b.zones.begin(), b.zones.end(), same_zone);
}

void check_texts(const DnsConfig& config) {
  bool utf8 = text::is_utf8(config.ipv6_interface) && text::is_utf8(config.api_key);
  for (const DnsZone& zone : config.zones) {
    // An absent optional is checked as an empty text, which passes.
    utf8 = utf8 && text::is_utf8(zone.email) && text::is_utf8(zone.name) &&
           text::is_utf8(zone.id) && text::is_utf8(zone.comment.value_or(""));
    for (const DnsEntry& host : zone.dns_entries) {
      utf8 = utf8 && text::is_utf8(host.name) && text::is_utf8(host.interface.value_or("")) &&
             text::is_utf8(host.comment.value_or(""));
    }
  }
  fuzz::require(utf8, "a kept text that is not UTF-8");
  // Together with same(), which has already matched api_token, this also shows that the repeated
  // decode cleared the "token" set by used().
  fuzz::require(!config.api_token, "a token from config.json");
}

// A configuration that a decode must replace whole.
DnsConfig used() {
  // Values are set throughout so that leftovers show: if a decode appended to `zones`, a text with
  // one zone would give two here and one in the fresh configuration, and same() would fail.
  DnsConfig config{
      .ipv6_interface = "1:2",
      .api_key = "key",
      .zones = {DnsZone{
          "e", "n", "i", {DnsEntry{"h", true, true, "a:b", true, 300, "c"}}, false, 60, "z"}},
      .ipv4_from_interface = "eth0",
      .ipv6_from_interface = "eth1",
      .api_token = "token"};
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  DnsConfig config;
  json::DecodeError error = fuzz::sentinel();
  const bool ok = decode_config(text, &config, &error);
  fuzz::check_decode(text, ok, error, fuzz::Messages::kRecords);
  fuzz::check_against_parse(text, ok, error);
  DnsConfig again = used();
  json::DecodeError again_error = fuzz::sentinel();
  // Both decodes must agree on success before their results are compared; after a failure only the
  // errors are, not what either configuration holds.
  fuzz::require(decode_config(text, &again, &again_error) == ok, "a second decode ended otherwise");
  if (!ok) {
    fuzz::require(json::describe(error) == json::describe(again_error),
                  "a second decode failed otherwise");
    // Rejected text is an ordinary outcome; a broken check aborts instead of returning.
    return 0;
  }
  fuzz::require(same(config, again), "a second decode read another configuration");
  check_texts(config);
  return 0;
}
