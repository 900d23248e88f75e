// The listing's records as field tables for the program's one record
// decoder. A record's type is a variant by name ("A" or {"A": null}); the
// names the program knows get their kind, and any other keeps only its text.
#include "cloudflare/records.h"

#include <utility>

#include "json/record_decoder.h"

namespace cloudflare {
namespace {

CloudflareDnsType type_named(std::string text) {
  static constexpr std::pair<std::string_view, DnsTypeKind> kKnown[] = {{"A", DnsTypeKind::A},
                                                                        {"AAAA", DnsTypeKind::AAAA},
                                                                        {"TXT", DnsTypeKind::TXT},
                                                                        {"MX", DnsTypeKind::MX}};
  CloudflareDnsType type{DnsTypeKind::Other, std::move(text)};
  for (const auto& [name, kind] : kKnown) {
    if (type.text == name) type.kind = kind;
  }
  return type;
}

using json::Presence;

// Listed records carry no zone_id any more, and proxied only for some types;
// the array form keeps their places.
constexpr json::Field kEntryFields[] = {
    {"id", Presence::kRequired, json::string_field<&CloudflareDnsEntry::id>},
    {"zone_id", Presence::kPositional, nullptr},
    {"name", Presence::kRequired, json::string_field<&CloudflareDnsEntry::name>},
    {"type", Presence::kRequired, json::variant_field<&CloudflareDnsEntry::type, type_named>},
    {"content", Presence::kRequired, json::string_field<&CloudflareDnsEntry::content>},
    {"proxied", Presence::kPositional, nullptr},
};
constexpr json::RecordType kEntry{"CloudflareDnsEntry", kEntryFields};

constexpr json::Field kZoneFields[] = {
    {"result", Presence::kRequired, json::list_field<&CloudflareDnsZone::result, kEntry>},
    {"success", Presence::kRequired, json::bool_field<&CloudflareDnsZone::success>},
};
constexpr json::RecordType kZone{"CloudflareDnsZone", kZoneFields};

}  // namespace

bool decode_zone(std::string_view body, CloudflareDnsZone* zone, json::DecodeError* error) {
  *zone = CloudflareDnsZone{};
  return json::decode_record(body, kZone, zone, error);
}

}  // namespace cloudflare
