// A type is written as a string ("A") or as an object of one member whose
// value is null ({"A": null}); anything else is "expected value".
#include "cloudflare/records.h"

#include "json/record_decoder.h"

namespace cloudflare {
namespace {

bool read_type_name(json::Cursor& c, CloudflareDnsType* type) {
  if (!json::read_string(c, &type->text)) return false;
  static constexpr std::pair<std::string_view, DnsTypeKind> kKnown[] = {{"A", DnsTypeKind::A},
                                                                        {"AAAA", DnsTypeKind::AAAA},
                                                                        {"TXT", DnsTypeKind::TXT},
                                                                        {"MX", DnsTypeKind::MX}};
  type->kind = DnsTypeKind::Other;
  for (const auto& [text, kind] : kKnown) {
    if (type->text == text) type->kind = kind;
  }
  return true;
}

bool read_type_object(json::Cursor& c, CloudflareDnsType* type) {
  if (!json::enter(c)) return false;
  if (json::peek_token(c) != '"') return json::fail_invalid_type(c, "variant identifier");
  if (!read_type_name(c, type) || !json::read_colon(c)) return false;
  if (json::peek_token(c) != 'n') return json::fail_invalid_type(c, "unit");
  ++c.pos;
  if (!json::read_literal(c, "ull")) return false;
  int next = json::peek_token(c);
  if (next != '}')
    return json::fail(c, next == -1 ? "EOF while parsing an object" : "expected value");
  json::read_closing(c);
  json::leave(c);
  return true;
}

bool type_field(json::Cursor& c, void* record) {
  CloudflareDnsType* type = &static_cast<CloudflareDnsEntry*>(record)->type;
  switch (json::peek_token(c)) {
    case '"': return read_type_name(c, type);
    case '{': return read_type_object(c, type);
    case -1: return json::fail_at_next(c, "EOF while parsing a value");
    default: return json::fail_at_next(c, "expected value");
  }
}

using json::Presence;

// Listed records carry no zone_id any more, and proxied only for some types;
// the array form keeps their places.
constexpr json::Field kEntryFields[] = {
    {"id", Presence::kRequired, json::string_field<&CloudflareDnsEntry::id>},
    {"zone_id", Presence::kPositional, nullptr},
    {"name", Presence::kRequired, json::string_field<&CloudflareDnsEntry::name>},
    {"type", Presence::kRequired, type_field},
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
